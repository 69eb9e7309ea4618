// fdo_metadata.cpp -- the FDO metadata layout and its SQL functions.
//
//     SELECT InitFDOSpatialMetaData();
//     SELECT AddFDOGeometryColumn('roads', 'geom', 4326, 2, 2, 'WKB');
//     SELECT RecoverFDOGeometryColumn('roads', 'geom', 4326, 2, 2, 'WKB');
//     SELECT DiscardFDOGeometryColumn('roads', 'geom');
//     SELECT AutoFDOStart();   -- one VirtualFDO wrapper fdo_<table> per table
//     SELECT AutoFDOStop();
//
// Geometries of this layout live in plain columns as WKT text, WKB or FGF;
// they get no triggers, index or cache.  Failures write one line on standard
// error and answer 0.  Names go into statements as quoted identifiers or as
// bound parameters (catalogue lookups use an escaped LIKE pattern, so a name
// matches itself case-insensitively and nothing else).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "geometry/support.h"
#include "nerita/encodings.h"
#include "sql/call.h"
#include "sql/functions.h"
#include "sql/metadata.h"

namespace nerita::sql {
namespace {

const char *const kFdoTables[] = {
    "CREATE TABLE spatial_ref_sys (\n"
    "srid INTEGER PRIMARY KEY,\n"
    "auth_name TEXT,\n"
    "auth_srid INTEGER,\n"
    "srtext TEXT)",
    "CREATE TABLE geometry_columns (\n"
    "f_table_name TEXT,\n"
    "f_geometry_column TEXT,\n"
    "geometry_type INTEGER,\n"
    "coord_dimension INTEGER,\n"
    "srid INTEGER,\n"
    "geometry_format TEXT)",
};

std::string text_arg(const Call &call, int i) {
    const char *t = call.text(i);
    return t ? t : "";
}

// The arguments of Add/RecoverFDOGeometryColumn, checked in order.
struct FdoColumnArgs {
    std::string table, column, format;
    int srid = -1, type = 0, dims = 0;
};

bool read_fdo_column_args(const Call &call, const char *fn, FdoColumnArgs &out) {
    static const struct {
        int kind;
        const char *what;
    } expected[] = {
        {SQLITE_TEXT, "argument 1 [table_name] is not of the String type"},
        {SQLITE_TEXT, "argument 2 [column_name] is not of the String type"},
        {SQLITE_INTEGER, "argument 3 [SRID] is not of the Integer type"},
        {SQLITE_INTEGER, "argument 4 [geometry_type] is not of the Integer type"},
        {SQLITE_INTEGER, "argument 5 [dimension] is not of the Integer type"},
        {SQLITE_TEXT, "argument 6 [geometry_format] is not of the String type"},
    };
    for (int i = 0; i < 6; i++) {
        if (call.type(i) != expected[i].kind) {
            std::fprintf(stderr, "%s() error: %s\n", fn, expected[i].what);
            return false;
        }
    }
    out.table = text_arg(call, 0);
    out.column = text_arg(call, 1);
    out.srid = call.integer(2);
    out.type = call.integer(3);
    out.dims = call.integer(4);
    const std::string format = text_arg(call, 5);
    if (out.type < 1 || out.type > 7) {
        std::fprintf(stderr, "%s() error: argument 4 [geometry_type] has an illegal value\n", fn);
        return false;
    }
    if (out.dims < 2 || out.dims > 4) {
        std::fprintf(stderr, "%s() error: argument 5 [dimension] current version only accepts dimension=2,3,4\n", fn);
        return false;
    }
    for (const char *known : {"WKT", "WKB", "FGF"})
        if (strcasecmp(format.c_str(), known) == 0) out.format = known;
    if (out.format.empty()) {
        std::fprintf(stderr, "%s() error: argument 6 [geometry_format] has to be one of: WKT,WKB,FGF\n", fn);
        return false;
    }
    return true;
}

enum class Lookup { kFound, kMissing, kFailed };

// The table's name as the catalogue spells it (the last match).
Lookup find_table(sqlite3 *db, const std::string &table, std::string &catalogue_name, std::string &error) {
    Stmt q = prepare(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE ? ESCAPE '\\'");
    if (!q) {
        error = sqlite3_errmsg(db);
        return Lookup::kFailed;
    }
    const std::string pattern = like_exact(table);
    sqlite3_bind_text(q.get(), 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
    bool found = false;
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        const unsigned char *name = sqlite3_column_text(q.get(), 0);
        catalogue_name = name ? reinterpret_cast<const char *>(name) : "";
        found = true;
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return Lookup::kFailed;
    }
    return found ? Lookup::kFound : Lookup::kMissing;
}

bool register_fdo_column(sqlite3 *db, const std::string &catalogue_name, const FdoColumnArgs &a, std::string &error) {
    Stmt ins = prepare(db,
                       "INSERT INTO geometry_columns (f_table_name, f_geometry_column, geometry_type, "
                       "coord_dimension, srid, geometry_format) VALUES (?, ?, ?, ?, ?, ?)");
    if (!ins) {
        error = sqlite3_errmsg(db);
        return false;
    }
    sqlite3_bind_text(ins.get(), 1, catalogue_name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins.get(), 2, a.column.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins.get(), 3, a.type);
    sqlite3_bind_int(ins.get(), 4, a.dims);
    sqlite3_bind_int(ins.get(), 5, a.srid > 0 ? a.srid : -1);
    sqlite3_bind_text(ins.get(), 6, a.format.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(ins.get()) != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
    }
    return true;
}

// A stored value is valid when it is NULL, or decodes in the column's format
// to a geometry of the registered type (the formats carry no SRID: the
// registered one is what the wrapper gives them).
bool valid_stored_value(const FdoColumnArgs &a, sqlite3_stmt *q) {
    const int type = sqlite3_column_type(q, 0);
    if (type == SQLITE_NULL) return true;
    GeomPtr geom;
    if (a.format == "WKT") {
        if (type != SQLITE_TEXT) return false;
        geom.reset(orbeParseWkt(reinterpret_cast<const char *>(sqlite3_column_text(q, 0)), -1));
    } else {
        if (type != SQLITE_BLOB) return false;
        const auto *bytes = static_cast<const unsigned char *>(sqlite3_column_blob(q, 0));
        const int size = sqlite3_column_bytes(q, 0);
        if (!bytes || size <= 0) return false;
        geom.reset(a.format == "WKB" ? orbeFromWkb(bytes, unsigned(size)) : orbeFromFgf(bytes, unsigned(size)));
    }
    return geom && orbeGeometryType(geom.get()) == a.type;
}

bool validate_fdo_column(sqlite3 *db, const FdoColumnArgs &a) {
    // The column is qualified by the table: a bare "name" that is no column
    // would be read as a string literal, and an empty table would then
    // register a column it does not have.
    const std::string table = quote_identifier(a.table);
    Stmt q = prepare(db, "SELECT " + table + "." + quote_identifier(a.column) + " FROM " + table);
    if (!q) {
        std::fprintf(stderr, "recoverFDOGeomColumn: error %d \"%s\"\n", sqlite3_errcode(db), sqlite3_errmsg(db));
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW)
        if (!valid_stored_value(a, q.get())) return false;
    if (rc != SQLITE_DONE) {
        std::fprintf(stderr, "recoverFDOGeomColumn: error %d \"%s\"\n", sqlite3_errcode(db), sqlite3_errmsg(db));
        return false;
    }
    return true;
}

// The distinct table names registered in the FDO geometry_columns, or false
// when the database is not in the FDO layout.
bool fdo_tables(sqlite3 *db, std::vector<std::string> &names) {
    if (checkSpatialMetaData(db) != kLayoutFdo) return false;
    Stmt q = prepare(db, "SELECT DISTINCT f_table_name FROM geometry_columns");
    if (!q) return false;
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        const unsigned char *name = sqlite3_column_text(q.get(), 0);
        if (name) names.emplace_back(reinterpret_cast<const char *>(name));
    }
    return rc == SQLITE_DONE;
}

bool exec_quiet(sqlite3 *db, const std::string &sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Whether text, from offset i on, starts with word (ASCII case ignored) not
// followed by an identifier character.
bool word_at(const std::string &text, size_t i, const char *word) {
    const size_t n = std::strlen(word);
    if (i + n > text.size() || strncasecmp(text.c_str() + i, word, n) != 0) return false;
    const unsigned char next = i + n < text.size() ? static_cast<unsigned char>(text[i + n]) : ' ';
    return !(std::isalnum(next) || next == '_');
}

// Whether a CREATE statement of sqlite_master creates a VirtualFDO table:
// "CREATE VIRTUAL TABLE" ... "USING" "VirtualFDO".
bool creates_virtual_fdo(const std::string &sql) {
    if (strncasecmp(sql.c_str(), "CREATE VIRTUAL TABLE", 20) != 0) return false;
    for (size_t i = 20; i < sql.size(); i++) {
        if (!std::isspace(static_cast<unsigned char>(sql[i - 1])) || !word_at(sql, i, "USING")) continue;
        size_t j = i + 5;
        while (j < sql.size() && std::isspace(static_cast<unsigned char>(sql[j]))) j++;
        if (word_at(sql, j, "VirtualFDO")) return true;
    }
    return false;
}

// The wrapper of table t: its name and the two statements of AutoFDOStart,
// both on the main database (where CREATE VIRTUAL TABLE puts it).
struct Wrapper {
    std::string name, drop, create;
    explicit Wrapper(const std::string &t)
        : name("fdo_" + t),
          drop("DROP TABLE IF EXISTS main." + quote_identifier(name)),
          create("CREATE VIRTUAL TABLE main." + quote_identifier(name) + " USING VirtualFDO(" + quote_identifier(t) +
                 ")") {}
};

// Whether the wrapper's name may be dropped: no table of that name exists in
// the main database, or it is a VirtualFDO table.  A table that merely bears
// the name (a real table fdo_x, itself registered as an FDO table, say, or a
// virtual table of another module) is never dropped.
bool wrapper_name_free(sqlite3 *db, const Wrapper &w) {
    Stmt q = prepare(db, "SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name LIKE ? ESCAPE '\\'");
    if (!q) return false;
    const std::string pattern = like_exact(w.name);
    sqlite3_bind_text(q.get(), 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        const char *sql = reinterpret_cast<const char *>(sqlite3_column_text(q.get(), 0));
        if (!sql || !creates_virtual_fdo(sql)) return false;
    }
    return rc == SQLITE_DONE;
}

// The first steps of Add/RecoverFDOGeometryColumn: the argument checks, then
// the table lookup (name receives the catalogue's spelling).  On failure
// writes the function's line, sets its result (0, or NULL when the lookup
// itself failed) and returns false.
bool start_column_call(const Call &call, const char *fn, FdoColumnArgs &a, std::string &name) {
    if (!read_fdo_column_args(call, fn, a)) {
        call.int_result(0);
        return false;
    }
    const std::string &table = a.table;
    std::string error;
    switch (find_table(call.db(), table, name, error)) {
        case Lookup::kFailed:
            std::fprintf(stderr, "%s: \"%s\"\n", fn, error.c_str());
            call.null();
            return false;
        case Lookup::kMissing:
            std::fprintf(stderr, "%s() error: table '%s' does not exists\n", fn, table.c_str());
            call.int_result(0);
            return false;
        case Lookup::kFound: break;
    }
    return true;
}

}  // namespace

void fn_InitFDOSpatialMetaData(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    std::string error;
    for (const char *sql : kFdoTables) {
        if (!exec_sql(call.db(), sql, error)) {
            std::fprintf(stderr, "InitFDOSpatiaMetaData() error: \"%s\"\n", error.c_str());
            return call.int_result(0);
        }
    }
    call.int_result(1);
}

void fn_AddFDOGeometryColumn(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    FdoColumnArgs a;
    std::string name, error;
    if (!start_column_call(call, "AddFDOGeometryColumn", a, name)) return;
    const std::string alter =
        "ALTER TABLE " + quote_identifier(a.table) + " ADD COLUMN " + quote_identifier(a.column) + " BLOB";
    if (!exec_sql(call.db(), alter, error) || !register_fdo_column(call.db(), name, a, error)) {
        std::fprintf(stderr, "AddFDOGeometryColumn() error: \"%s\"\n", error.c_str());
        return call.int_result(0);
    }
    call.int_result(1);
}

void fn_RecoverFDOGeometryColumn(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    FdoColumnArgs a;
    std::string name, error;
    if (!start_column_call(call, "RecoverFDOGeometryColumn", a, name)) return;
    if (!validate_fdo_column(call.db(), a)) {
        std::fprintf(stderr, "RecoverFDOGeometryColumn(): validation failed\n");
        return call.int_result(0);
    }
    if (!register_fdo_column(call.db(), name, a, error)) {
        std::fprintf(stderr, "RecoverFDOGeometryColumn() error: \"%s\"\n", error.c_str());
        return call.int_result(0);
    }
    call.int_result(1);
}

void fn_DiscardFDOGeometryColumn(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (call.type(0) != SQLITE_TEXT) {
        std::fprintf(stderr, "DiscardFDOGeometryColumn() error: argument 1 [table_name] is not of the String type\n");
        return call.int_result(0);
    }
    if (call.type(1) != SQLITE_TEXT) {
        std::fprintf(stderr, "DiscardFDOGeometryColumn() error: argument 2 [column_name] is not of the String type\n");
        return call.int_result(0);
    }
    Stmt del = prepare(call.db(),
                       "DELETE FROM geometry_columns WHERE f_table_name LIKE ? ESCAPE '\\' "
                       "AND f_geometry_column LIKE ? ESCAPE '\\'");
    bool ok = false;
    if (del) {
        const std::string table = like_exact(text_arg(call, 0)), column = like_exact(text_arg(call, 1));
        sqlite3_bind_text(del.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(del.get(), 2, column.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(del.get()) == SQLITE_DONE;
    }
    if (!ok) {
        std::fprintf(stderr, "DiscardFDOGeometryColumn() error: \"%s\"\n", sqlite3_errmsg(call.db()));
        return call.int_result(0);
    }
    call.int_result(1);
}

void fn_AutoFDOStart(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    std::vector<std::string> names;
    if (!fdo_tables(call.db(), names)) return call.int_result(0);
    int count = 0;
    for (const std::string &t : names) {
        const Wrapper w(t);
        if (!wrapper_name_free(call.db(), w) || !exec_quiet(call.db(), w.drop)) break;
        if (!exec_quiet(call.db(), w.create)) break;
        count++;
    }
    call.int_result(count);
}

void fn_AutoFDOStop(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    std::vector<std::string> names;
    if (!fdo_tables(call.db(), names)) return call.int_result(0);
    int count = 0;
    for (const std::string &t : names) {
        const Wrapper w(t);
        if (!wrapper_name_free(call.db(), w) || !exec_quiet(call.db(), w.drop)) break;
        count++;
    }
    call.int_result(count);
}

}  // namespace nerita::sql
