// metadata.cpp -- the native spatial metadata tables.
//
//     SELECT InitSpatialMetaData();     -- creates spatial_ref_sys,
//                                       -- geometry_columns, their triggers,
//                                       -- index and view
//     SELECT CheckSpatialMetaData();    -- 0 none, 1 native, 2 FDO layout
//     SELECT GeometryConstraints(geom, 'POINT', 4326);  -- used by triggers
//
// Also the shared checks declared in metadata.h.
#include "sql/metadata.h"

#include <strings.h>

#include <cstring>
#include <set>

#include "encodings/nerita_blob.h"
#include "sql/call.h"
#include "sql/functions.h"
#include "sql/report.h"

namespace nerita::sql {

// ---- shared checks ---------------------------------------------------------

bool read_name(const Call &call, int i, std::string &name) {
    // The name is built from the byte count, not up to the first NUL, so that the search below can
    // see an embedded one: 'ab', NUL, 'c' gives a four-byte name and the result false. A null text
    // pointer gives an empty name and true, so a caller that needs a non-empty name has to test
    // for that itself. The name is filled in either way.
    const char *text = call.text(i);
    const int bytes = call.text_bytes(i);
    name.assign(text ? text : "", text ? size_t(bytes) : 0);
    return name.find('\0') == std::string::npos;
}

namespace {

// Row 0 is the native layout, row 1 the FDO one; the order within a row is the SQL argument order,
// which the checks below index by. The rows differ at index 3, where the geometry type is text in
// one and an integer in the other, and at index 5.
constexpr NamedArgument kRegistrationArguments[2][kRegistrationArgs] = {
    {{"table_name", 'T'},
     {"column_name", 'T'},
     {"SRID", 'I'},
     {"geometry_type", 'T'},
     {"dimension", 'I'},
     {"not null", 'I'}},
    {{"table_name", 'T'},
     {"column_name", 'T'},
     {"SRID", 'I'},
     {"geometry_type", 'I'},
     {"dimension", 'I'},
     {"geometry_format", 'T'}},
};

}  // namespace

// Any layout other than FDO, kLayoutNone included, gets the native row.
const NamedArgument *registration_arguments(int layout) { return kRegistrationArguments[layout == kLayoutFdo ? 1 : 0]; }

// Reports a mismatch but leaves the SQL result unset, so the caller must answer the call when this
// returns false. The reported position counts from 1 while i counts from 0.
bool argument_kind_fits(const Call &call, const char *fn, const NamedArgument *args, int i) {
    if (kind_matches(args[i].kind, call.type(i))) return true;
    report(Message::ArgumentKind, fn, i + 1, args[i].name, args[i].kind == 'I' ? "Integer" : "String");
    return false;
}

void report_nul_argument(const char *fn, int layout, int i) {
    report(layout == kLayoutFdo ? Message::ArgumentContainsNul : Message::ArgumentHoldsNul, fn, i + 1,
           registration_arguments(layout)[i].name);
}

// On false the message is reported and the SQL result is already 0, so the caller just returns; on
// true the result is still to be set. Using the native row works for both layouts because its
// first two entries, names and kinds, equal those of the FDO row.
bool read_name_arguments(const Call &call, const char *fn, std::string &table, std::string &column) {
    const NamedArgument *args = registration_arguments(kLayoutNative);
    std::string *names[] = {&table, &column};
    for (int i = 0; i < 2; i++) {
        if (!argument_kind_fits(call, fn, args, i)) {
            call.int_result(0);
            return false;
        }
        // The kind is tested first, so that a value of the wrong type is reported as such before
        // its text is examined.
        if (!read_name(call, i, *names[i])) {
            report_nul_argument(fn, kLayoutNative, i);
            call.int_result(0);
            return false;
        }
    }
    return true;
}

// Looks for a table, not a view, in the main database only. LIKE ignores ASCII case by default, so
// 'Roads' finds a table created as 'roads', and name receives the stored spelling. error is set
// only with Lookup::Failed; with Lookup::Missing name is left as it was.
Lookup find_table(sqlite3 *db, const std::string &table, std::string &name, std::string &error) {
    Stmt stmt = prepare(db, "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name LIKE ?1 ESCAPE '\\'");
    if (!stmt) {
        error = sqlite3_errmsg(db);
        return Lookup::Failed;
    }
    bind_texts(stmt.get(), {like_exact(table)});
    bool found = false;
    int rc;
    // Stepping on to the end, instead of stopping at the first row, lets the test after the loop
    // tell a completed search from one that broke off.
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        const auto *n = reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 0));
        // The byte count is read after the text, since it then describes the UTF-8 form that the
        // pointer refers to.
        name.assign(n ? n : "", n ? size_t(sqlite3_column_bytes(stmt.get(), 0)) : 0);
        found = true;
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return Lookup::Failed;
    }
    return found ? Lookup::Found : Lookup::Missing;
}

// Answers the SQL call for the two unsuccessful outcomes: NULL when the search itself failed, 0
// when the table does not exist. For Lookup::Found nothing is set and the caller carries on.
void report_lookup(const Call &call, const char *fn, Lookup lookup, const std::string &table,
                   const std::string &error) {
    switch (lookup) {
        case Lookup::Found: return;
        case Lookup::Failed: report(Message::Failure, fn, error); return call.null();
        case Lookup::Missing: report(Message::TableMissing, fn, table); return call.int_result(0);
    }
}

namespace {

// Folds A to Z only and leaves other bytes alone, whatever the locale, which is how SQLite
// compares identifiers.
std::string ascii_lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// A NULL column becomes an empty string, so callers cannot tell the two apart.
std::string column_string(sqlite3_stmt *stmt, int i) {
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
    return t ? std::string(t, size_t(sqlite3_column_bytes(stmt, i))) : std::string();
}

}  // namespace

// Finds a name by which the rowid can still be addressed, as a user column called like an alias
// hides it. With a column "RowID", taken holds "rowid" and the answer is "_ROWID_". nullptr means
// a WITHOUT ROWID table, all three names in use, or a query that could not be prepared. The table
// must exist: an unknown one has no columns and would yield "ROWID". The returned string is a
// literal and is not to be freed.
const char *rowid_alias(sqlite3 *db, const std::string &table, const std::string &schema) {
    Stmt list = prepare(db, "SELECT wr FROM pragma_table_list WHERE schema = ?2 AND name = ?1 COLLATE NOCASE");
    if (!list) return nullptr;
    bind_texts(list.get(), {table, schema});
    if (sqlite3_step(list.get()) == SQLITE_ROW && sqlite3_column_int(list.get(), 0) != 0) return nullptr;
    // table_xinfo, unlike table_info, also lists hidden and generated columns, which can hide an
    // alias as well.
    Stmt info = prepare(db, "SELECT name FROM pragma_table_xinfo(?1, ?2)");
    if (!info) return nullptr;
    bind_texts(info.get(), {table, schema});
    std::set<std::string> taken;
    while (sqlite3_step(info.get()) == SQLITE_ROW) taken.insert(ascii_lower(column_string(info.get(), 0)));
    for (const char *alias : {"ROWID", "_ROWID_", "OID"})
        if (!taken.count(ascii_lower(alias))) return alias;
    return nullptr;
}

// Tells whether another registered geometry column gives the same joined name. Table "a_b" with
// column "c" and table "a" with column "b_c" both give "a_b_c", so different pairs can collide.
// False stands for no collision and for a failed query alike; error tells them apart and is not
// cleared here, so it must be empty on entry.
bool derived_names_taken(sqlite3 *db, const std::string &table, const std::string &column,
                         std::pair<std::string, std::string> &other, std::string &error) {
    other = {};
    Stmt stmt = prepare(db, "SELECT f_table_name, f_geometry_column FROM main.geometry_columns");
    if (!stmt) {
        error = sqlite3_errmsg(db);
        return false;
    }
    const std::string t = ascii_lower(table), c = ascii_lower(column), key = t + "_" + c;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        const std::string ot = ascii_lower(column_string(stmt.get(), 0));
        const std::string oc = ascii_lower(column_string(stmt.get(), 1));
        // The pair being asked about may be registered already, and its own row is no collision.
        if (ot + "_" + oc != key || (ot == t && oc == c)) continue;
        // Read again from the row to hand back the spelling as stored, not the lower-cased copies.
        other = {column_string(stmt.get(), 0), column_string(stmt.get(), 1)};
        return true;
    }
    if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
    return false;
}

// The savepoint's name is the library's own, so that it cannot meet one of
// the caller's.
Savepoint::Savepoint(sqlite3 *db) : db_(db) { open_ = exec_sql(db_, "SAVEPOINT nerita_metadata_call", error_); }

// The constructor cannot return a failure, so it keeps the message and this hands it out; call it
// before doing work that relies on the rollback.
bool Savepoint::open(std::string &error) const {
    if (!open_) error = error_;
    return open_;
}

// Keeps the work done since the constructor. If RELEASE fails, open_ stays true and the destructor
// still rolls back. Without an open savepoint this returns false.
bool Savepoint::release(std::string &error) {
    if (!open_) return open(error);
    if (!exec_sql(db_, "RELEASE nerita_metadata_call", error)) return false;
    open_ = false;
    return true;
}

// Undoes the work unless release() succeeded, so an early return in the caller needs no cleanup of
// its own.
Savepoint::~Savepoint() {
    if (!open_) return;
    std::string ignored;
    exec_sql(db_, "ROLLBACK TO nerita_metadata_call", ignored);
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack; only RELEASE removes
    // it.
    exec_sql(db_, "RELEASE nerita_metadata_call", ignored);
}

namespace {

struct TypeName {
    const char *name;
    int code;
};

const TypeName kGeometryTypes[] = {
    {"POINT", ORBE_POINT},
    {"LINESTRING", ORBE_LINESTRING},
    {"POLYGON", ORBE_POLYGON},
    {"MULTIPOINT", ORBE_MULTIPOINT},
    {"MULTILINESTRING", ORBE_MULTILINESTRING},
    {"MULTIPOLYGON", ORBE_MULTIPOLYGON},
    {"GEOMETRYCOLLECTION", ORBE_GEOMETRYCOLLECTION},
    {"GEOMETRY", kAnyGeometry},
};

}  // namespace

// The whole name must match, in any case: "point" is accepted, "POINT Z" is not. code is untouched
// on false.
bool geometry_type_code(const char *name, int &code) {
    if (!name) return false;
    for (const TypeName &t : kGeometryTypes) {
        if (strcasecmp(name, t.name) == 0) {
            code = t.code;
            return true;
        }
    }
    return false;
}

// Gives the upper-case spelling of the table, or nullptr for a code that is not in it.
const char *geometry_type_name(int code) {
    for (const TypeName &t : kGeometryTypes)
        if (t.code == code) return t.name;
    return nullptr;
}

// ---- layout test -----------------------------------------------------------

namespace {

// Lower-cased column names of a table; false when the pragma fails.
bool table_columns(sqlite3 *db, const char *quoted_table, std::set<std::string> &names) {
    // The name is pasted into the statement as it stands, so it must arrive already quoted. A
    // table that does not exist produces no rows and no error: the result is then true with an
    // empty set.
    Stmt stmt = prepare(db, std::string("PRAGMA table_info(") + quoted_table + ")");
    if (!stmt) return false;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 1));
        if (!name) continue;
        std::string lower(name);
        for (char &c : lower)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        names.insert(lower);
    }
    return rc == SQLITE_DONE;
}

}  // namespace

int checkSpatialMetaData(sqlite3 *db) {
    std::set<std::string> geo, srs;
    if (!table_columns(db, "\"geometry_columns\"", geo)) return kLayoutNone;
    const auto has_geo = [&](const char *n) { return geo.count(n) > 0; };
    const bool common =
        has_geo("f_table_name") && has_geo("f_geometry_column") && has_geo("coord_dimension") && has_geo("srid");
    // These two pairs of columns separate the layouts, as the four in common occur in both.
    const bool native = common && has_geo("type") && has_geo("spatial_index_enabled");
    const bool fdo = common && has_geo("geometry_type") && has_geo("geometry_format");
    if (!table_columns(db, "\"spatial_ref_sys\"", srs) || srs.empty()) return kLayoutNone;
    const auto has_srs = [&](const char *n) { return srs.count(n) > 0; };
    if (!has_srs("auth_name") || !has_srs("srid")) return kLayoutNone;
    // Native is tested first and wins if the tables carry the columns of both layouts.
    if (has_srs("ref_sys_name") && has_srs("auth_srid") && has_srs("proj4text") && native) return kLayoutNative;
    if (has_srs("srtext") && has_srs("auth_srid") && fdo) return kLayoutFdo;
    return kLayoutNone;
}

// ---- SQL functions ---------------------------------------------------------

namespace {

// kept: the statements are the classic data model to the byte (the double
// spaces, and NEW."srid" quoted in the insert trigger only), as existing
// databases store it; pinned by test_init_creates_the_seven_objects_once.
const char *const kNativeMetadata[] = {
    "CREATE TABLE spatial_ref_sys (\n"
    "srid INTEGER NOT NULL PRIMARY KEY,\n"
    "auth_name VARCHAR(256) NOT NULL,\n"
    "auth_srid INTEGER NOT NULL,\n"
    "ref_sys_name VARCHAR(256),\n"
    "proj4text VARCHAR(2048) NOT NULL)",

    "CREATE TRIGGER fkd_refsys_geocols BEFORE DELETE ON spatial_ref_sys\n"
    "FOR EACH ROW BEGIN\n"
    "SELECT RAISE(ROLLBACK, 'delete on table ''spatial_ref_sys'' violates constraint: "
    "''geometry_columns.srid''')\n"
    "WHERE (SELECT srid FROM geometry_columns WHERE srid = OLD.srid) IS NOT NULL;\n"
    "END;",

    "CREATE TABLE geometry_columns (\n"
    "f_table_name VARCHAR(256) NOT NULL,\n"
    "f_geometry_column VARCHAR(256) NOT NULL,\n"
    "type VARCHAR(30) NOT NULL,\n"
    "coord_dimension INTEGER NOT NULL,\n"
    "srid INTEGER,\n"
    "spatial_index_enabled INTEGER NOT NULL)",

    "CREATE TRIGGER fki_geocols_refsys BEFORE INSERT ON geometry_columns\n"
    "FOR EACH ROW BEGIN\n"
    "SELECT RAISE(ROLLBACK, 'insert on table ''geometry_columns'' violates constraint: "
    "''spatial_ref_sys.srid''')\n"
    "WHERE  NEW.\"srid\" IS NOT NULL\n"
    "AND (SELECT srid FROM spatial_ref_sys WHERE srid = NEW.srid) IS NULL;\n"
    "END;",

    "CREATE TRIGGER fku_geocols_refsys BEFORE UPDATE ON geometry_columns\n"
    "FOR EACH ROW BEGIN\n"
    "SELECT RAISE(ROLLBACK, 'update on table ''geometry_columns'' violates constraint: "
    "''spatial_ref_sys.srid''')\n"
    "WHERE  NEW.srid IS NOT NULL\n"
    "AND (SELECT srid FROM spatial_ref_sys WHERE srid = NEW.srid) IS NULL;\n"
    "END;",

    "CREATE UNIQUE INDEX idx_geocols ON geometry_columns\n"
    "(f_table_name, f_geometry_column)",

    "CREATE VIEW geom_cols_ref_sys AS\n"
    "SELECT  f_table_name, f_geometry_column, type,\n"
    "coord_dimension, spatial_ref_sys.srid AS srid,\n"
    "auth_name, auth_srid, ref_sys_name, proj4text\n"
    "FROM geometry_columns, spatial_ref_sys\n"
    "WHERE geometry_columns.srid = spatial_ref_sys.srid",
};

}  // namespace

// Runs the statements in list order and stops at the first failure. The first trigger may name
// geometry_columns before that table exists, since SQLite resolves a trigger's body when it fires,
// not when it is created.
void fn_InitSpatialMetaData(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    for (const char *sql : kNativeMetadata) {
        std::string error;
        // None of the statements says IF NOT EXISTS, so a second call fails at the first table and
        // answers 0.
        if (!exec_sql(call.db(), sql, error)) {
            // kept: the classic line misspells the function "InitSpatiaMetaData";
            // pinned by test_init_creates_the_seven_objects_once.
            report(Message::Error, "InitSpatiaMetaData", error);
            return call.int_result(0);
        }
    }
    call.int_result(1);
}

void fn_CheckSpatialMetaData(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    call.int_result(checkSpatialMetaData(call.db()));
}

// GeometryConstraints(geometry BLOB or NULL, geometry_type TEXT, srid INTEGER):
// 1 accepted, 0 refused, -1 invalid arguments.
void fn_GeometryConstraints(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    const int geom_type = call.type(0);
    // NULL is let through here because a geometry column may be empty; other non-BLOB values are
    // invalid arguments, not refused geometries.
    if ((geom_type != SQLITE_BLOB && geom_type != SQLITE_NULL) || !call.read("*TI")) return call.int_result(-1);
    bool has_geometry = false;
    int srid = 0, cls = 0;
    // A zero-length BLOB is treated like NULL: has_geometry stays false and the header is not
    // read.
    if (geom_type == SQLITE_BLOB && call.blob_bytes(0) > 0) {
        const unsigned char *b = call.blob(0);
        const size_t n = size_t(call.blob_bytes(0));
        if (!nerita_blob_srid(b, n, srid) || !nerita_blob_class(b, n, cls)) return call.int_result(-1);
        has_geometry = true;
    }
    int code = 0;
    // The type name is checked before the missing geometry is accepted, so a misspelt type in a
    // trigger answers -1 even for NULL.
    if (!geometry_type_code(call.text(1), code)) return call.int_result(-1);
    if (!has_geometry) return call.int_result(1);
    // Both must agree: for 'POINT' and 4326, a point with SRID 4326 gives 1, while the same point
    // with SRID 0 gives 0.
    call.int_result(srid == call.integer(2) && geometry_class_fits(code, cls) ? 1 : 0);
}

}  // namespace nerita::sql
