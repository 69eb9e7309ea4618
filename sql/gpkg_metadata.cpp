// gpkg_metadata.cpp -- turning a database into a GeoPackage from SQL.
//
//     SELECT GpkgInit();                                     -- core tables, header fields
//     SELECT GpkgAddGeometryColumn('roads', 'geom', 'LINESTRING', 4326);
//     SELECT GpkgAddSpatialIndex('roads', 'geom');          -- rtree_roads_geom
//     SELECT GpkgInsertEpsgSrs(3857);                        -- from PROJ's database
//
// Each answers 1 on success and raises "<name>: <reason>" otherwise; a failed
// call leaves the database as it was (one savepoint per call).  Names reach
// SQL text quoted (identifiers) or bound (values).  The spatial index's table
// and triggers are the standard's templates word for word; a table or column
// name that is not a plain identifier is placed in them double-quoted.
#include <proj.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "sql/call.h"
#include "sql/functions.h"
#include "sql/metadata.h"

namespace nerita::sql {
namespace {

// The definition that init_gpkg stores for srs_id 4326, held here so that setting up the core
// tables needs no PROJ lookup. The adjacent literals join into one line without breaks.
constexpr const char *kWgs84Wkt =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],"
    "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
    "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AXIS[\"Latitude\",NORTH],"
    "AXIS[\"Longitude\",EAST],AUTHORITY[\"EPSG\",\"4326\"]]";

constexpr const char *kCoreTables = R"SQL(
CREATE TABLE IF NOT EXISTS gpkg_spatial_ref_sys (
  srs_name TEXT NOT NULL,
  srs_id INTEGER PRIMARY KEY,
  organization TEXT NOT NULL,
  organization_coordsys_id INTEGER NOT NULL,
  definition  TEXT NOT NULL,
  description TEXT
);
CREATE TABLE IF NOT EXISTS gpkg_contents (
  table_name TEXT NOT NULL PRIMARY KEY,
  data_type TEXT NOT NULL,
  identifier TEXT UNIQUE,
  description TEXT DEFAULT '',
  last_change DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  min_x DOUBLE,
  min_y DOUBLE,
  max_x DOUBLE,
  max_y DOUBLE,
  srs_id INTEGER,
  CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id)
);
CREATE TABLE IF NOT EXISTS gpkg_geometry_columns (
  table_name TEXT NOT NULL,
  column_name TEXT NOT NULL,
  geometry_type_name TEXT NOT NULL,
  srs_id INTEGER NOT NULL,
  z TINYINT NOT NULL,
  m TINYINT NOT NULL,
  CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name),
  CONSTRAINT uk_gc_table_name UNIQUE (table_name),
  CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name),
  CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id)
);
CREATE TABLE IF NOT EXISTS gpkg_extensions (
  table_name TEXT,
  column_name TEXT,
  extension_name TEXT NOT NULL,
  definition TEXT NOT NULL,
  scope TEXT NOT NULL,
  CONSTRAINT ge_tce UNIQUE (table_name, column_name, extension_name)
);
INSERT OR IGNORE INTO gpkg_spatial_ref_sys VALUES
  ('Undefined cartesian SRS', -1, 'NONE', -1, 'undefined', 'undefined cartesian coordinate reference system'),
  ('Undefined geographic SRS', 0, 'NONE', 0, 'undefined', 'undefined geographic coordinate reference system');
PRAGMA application_id = 1196444487;
PRAGMA user_version = 10400;
)SQL";

// Spatial index triggers: <t>, <c> and <i> are replaced by the names.
constexpr const char *kIndexTriggers[] = {
    R"SQL(CREATE TRIGGER rtree_<t>_<c>_insert AFTER INSERT ON <t>
  WHEN (new.<c> NOT NULL AND NOT ST_IsEmpty(NEW.<c>))
BEGIN
  INSERT OR REPLACE INTO rtree_<t>_<c> VALUES (
    NEW.<i>,
    ST_MinX(NEW.<c>), ST_MaxX(NEW.<c>),
    ST_MinY(NEW.<c>), ST_MaxY(NEW.<c>)
  );
END)SQL",
    R"SQL(CREATE TRIGGER rtree_<t>_<c>_update2 AFTER UPDATE OF <c> ON <t>
  WHEN OLD.<i> = NEW.<i> AND
       (NEW.<c> ISNULL OR ST_IsEmpty(NEW.<c>))
BEGIN
  DELETE FROM rtree_<t>_<c> WHERE id = OLD.<i>;
END)SQL",
    R"SQL(CREATE TRIGGER rtree_<t>_<c>_update4 AFTER UPDATE ON <t>
  WHEN OLD.<i> != NEW.<i> AND
       (NEW.<c> ISNULL OR ST_IsEmpty(NEW.<c>))
BEGIN
  DELETE FROM rtree_<t>_<c> WHERE id IN (OLD.<i>, NEW.<i>);
END)SQL",
    R"SQL(CREATE TRIGGER rtree_<t>_<c>_update5 AFTER UPDATE ON <t>
  WHEN OLD.<i> != NEW.<i> AND
       (NEW.<c> NOTNULL AND NOT ST_IsEmpty(NEW.<c>))
BEGIN
  DELETE FROM rtree_<t>_<c> WHERE id = OLD.<i>;
  INSERT OR REPLACE INTO rtree_<t>_<c> VALUES (
    NEW.<i>,
    ST_MinX(NEW.<c>), ST_MaxX(NEW.<c>),
    ST_MinY(NEW.<c>), ST_MaxY(NEW.<c>)
  );
END)SQL",
    R"SQL(CREATE TRIGGER rtree_<t>_<c>_update6 AFTER UPDATE OF <c> ON <t>
  WHEN OLD.<i> = NEW.<i> AND
       (NEW.<c> NOTNULL AND NOT ST_IsEmpty(NEW.<c>)) AND
       (OLD.<c> NOTNULL AND NOT ST_IsEmpty(OLD.<c>))
BEGIN
  UPDATE rtree_<t>_<c> SET
    minx = ST_MinX(NEW.<c>),
    maxx = ST_MaxX(NEW.<c>),
    miny = ST_MinY(NEW.<c>),
    maxy = ST_MaxY(NEW.<c>)
  WHERE id = NEW.<i>;
END)SQL",
    R"SQL(CREATE TRIGGER rtree_<t>_<c>_update7 AFTER UPDATE OF <c> ON <t>
  WHEN OLD.<i> = NEW.<i> AND
       (NEW.<c> NOTNULL AND NOT ST_IsEmpty(NEW.<c>)) AND
       (OLD.<c> ISNULL OR ST_IsEmpty(OLD.<c>))
BEGIN
  INSERT INTO rtree_<t>_<c> VALUES (
    NEW.<i>,
    ST_MinX(NEW.<c>), ST_MaxX(NEW.<c>),
    ST_MinY(NEW.<c>), ST_MaxY(NEW.<c>)
  );
END)SQL",
    R"SQL(CREATE TRIGGER rtree_<t>_<c>_delete AFTER DELETE ON <t>
  WHEN old.<c> NOT NULL
BEGIN
  DELETE FROM rtree_<t>_<c> WHERE id = OLD.<i>;
END)SQL",
};

// The accepted types, in upper case because add_geometry_column raises its argument to upper case
// before comparing. The type goes into the DDL unquoted, so this list is also what restricts that
// piece of SQL text.
const char *const kGeometryTypes[] = {"GEOMETRY",   "POINT",           "LINESTRING",   "POLYGON",
                                      "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON", "GEOMETRYCOLLECTION"};

// True for a non-empty name of letters, digits and underscores that does not begin with a digit:
// "roads_2" passes, while "2roads", "my roads" and "" do not.
bool plain_identifier(const std::string &name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // have for bytes above 127.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// A name as it goes into a template: bare when it is a plain identifier
// (the standard's text exactly), quoted otherwise.
std::string template_name(const std::string &name) { return plain_identifier(name) ? name : quote_identifier(name); }

// The template with its placeholders replaced in one pass (a name holding
// "<t>" is never read again): rtree_<t>_<c> and the trigger names built on
// it become one name each, <t>, <c> and <i> the table, column and key.
std::string fill_template(const std::string &tmpl, const std::string &t, const std::string &c, const std::string &i) {
    // The empty suffix matches at any position, so it must stay last. Placed earlier it would win
    // over "_insert" and leave that suffix outside the quotes. It also guarantees that the search
    // below ends with a match, so the outer loop moves on.
    static const char *const kSuffixes[] = {"_insert",  "_update2", "_update4", "_update5",
                                            "_update6", "_update7", "_delete",  ""};
    const std::string rtree = "rtree_<t>_<c>";
    std::string out;
    for (size_t at = 0; at < tmpl.size();) {
        // Tested ahead of the single placeholders so that the composite name is quoted as a whole.
        // Filled piece by piece, table "my roads" and column "geom" would give rtree_"my
        // roads"_geom, which is not one identifier.
        if (tmpl.compare(at, rtree.size(), rtree) == 0) {
            for (const char *suffix : kSuffixes) {
                const size_t n = std::strlen(suffix);
                if (tmpl.compare(at + rtree.size(), n, suffix) != 0) continue;
                // For roads and geom with "_insert" this appends rtree_roads_geom_insert bare; for
                // "my roads" the complete name rtree_my roads_geom_insert is quoted once.
                out += template_name("rtree_" + t + "_" + c + suffix);
                at += rtree.size() + n;
                break;
            }
            continue;
        }
        // Stays null when no placeholder starts at this position, and the character is then copied
        // unchanged.
        const std::string *name = nullptr;
        if (tmpl.compare(at, 3, "<t>") == 0)
            name = &t;
        else if (tmpl.compare(at, 3, "<c>") == 0)
            name = &c;
        else if (tmpl.compare(at, 3, "<i>") == 0)
            name = &i;
        if (name) {
            out += template_name(*name);
            // Skips the three characters of the placeholder in the template. The inserted name is
            // in out already and is not scanned.
            at += 3;
        } else {
            out += tmpl[at++];
        }
    }
    return out;
}

// Owns a PROJ context for one scope. Do not copy it: both copies would destroy the same context.
struct ProjContext {
    PJ_CONTEXT *ctx = proj_context_create();
    ~ProjContext() { proj_context_destroy(ctx); }
};
// Owns one PROJ object. Declare it after the ProjContext it was created in, since locals are
// destroyed in reverse order and the object has to go before its context.
struct PjHandle {
    PJ *pj = nullptr;
    ~PjHandle() { proj_destroy(pj); }
};

// The return value says whether the query worked; the answer itself is in exists, which is set
// only on success. Callers must test the two separately.
bool srs_exists(sqlite3 *db, int srs_id, bool &exists, std::string &error) {
    Stmt stmt = prepare(db, "SELECT 1 FROM gpkg_spatial_ref_sys WHERE srs_id = ?");
    if (!stmt) {
        error = sqlite3_errmsg(db);
        return false;
    }
    sqlite3_bind_int(stmt.get(), 1, srs_id);
    const int rc = sqlite3_step(stmt.get());
    // A row means the id is present and SQLITE_DONE means it is not; any other code is a real
    // failure and must not be read as absent.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
    }
    exists = rc == SQLITE_ROW;
    return true;
}

// Adds EPSG:code to gpkg_spatial_ref_sys unless a row of that srs_id exists.
bool insert_epsg_srs(sqlite3 *db, int code, std::string &error) {
    bool exists = false;
    if (!srs_exists(db, code, exists, error)) return false;
    // An existing row wins, even if its definition differs from PROJ's. This also makes repeated
    // calls for one code harmless.
    if (exists) return true;
    ProjContext proj;
    if (!proj.ctx) throw std::bad_alloc();
    // PROJ would otherwise log failed lookups itself; here a null result is turned into the error
    // text instead.
    proj_log_level(proj.ctx, PJ_LOG_NONE);
    const std::string code_text = std::to_string(code);
    PjHandle crs;
    // The category restricts the search to coordinate reference systems, so a code that EPSG uses
    // only for another kind of object, such as an ellipsoid or a unit, is reported as not found.
    crs.pj = proj_create_from_database(proj.ctx, "EPSG", code_text.c_str(), PJ_CATEGORY_CRS, 0, nullptr);
    if (!crs.pj) {
        error = "EPSG:" + code_text + " is not in the EPSG database";
        return false;
    }
    const char *const one_line[] = {"MULTILINE=NO", nullptr};
    const char *wkt = proj_as_wkt(proj.ctx, crs.pj, PJ_WKT1_GDAL, one_line);
    // Some systems cannot be expressed in the older WKT1 form, for which PROJ returns null; the
    // 2019 form is then used. The returned text belongs to crs.pj, so that handle must outlive the
    // bind below.
    if (!wkt) wkt = proj_as_wkt(proj.ctx, crs.pj, PJ_WKT2_2019, one_line);
    const char *name = proj_get_name(crs.pj);
    if (!wkt) {
        error = "EPSG:" + code_text + " has no WKT definition";
        return false;
    }
    // The values follow the column order of the table in kCoreTables. The code is bound twice, as
    // srs_id and as organization_coordsys_id, and the description stays NULL.
    Stmt stmt = prepare(db, "INSERT INTO gpkg_spatial_ref_sys VALUES (?, ?, 'EPSG', ?, ?, NULL)");
    if (!stmt) {
        error = sqlite3_errmsg(db);
        return false;
    }
    // srs_name is NOT NULL in the table, so a system without a name is stored under its code, such
    // as "EPSG:3857".
    const std::string srs_name = name ? name : "EPSG:" + code_text;
    sqlite3_bind_text(stmt.get(), 1, srs_name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt.get(), 2, code);
    sqlite3_bind_int(stmt.get(), 3, code);
    sqlite3_bind_text(stmt.get(), 4, wkt, -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
    }
    return true;
}

// Brings the core tables and the three basic reference systems into being; safe to repeat, which
// is why the calls that need the tables run it first.
bool init_gpkg(sqlite3 *db, std::string &error) {
    if (!exec_sql(db, kCoreTables, error)) return false;
    // Comes after the tables exist. OR IGNORE keeps a 4326 row that is already there, so a
    // definition stored earlier is not replaced.
    return exec_bound(db,
                      "INSERT OR IGNORE INTO gpkg_spatial_ref_sys VALUES ('WGS 84 geodetic', 4326, 'EPSG', 4326, ?, "
                      "'longitude/latitude coordinates in decimal degrees on the WGS 84 spheroid')",
                      {kWgs84Wkt}, error);
}

// One query answering a single text (or nothing).
bool query_text(sqlite3 *db, const std::string &sql, const std::vector<std::string> &args, std::string &out,
                bool &found, std::string &error) {
    // Steps once, so any further rows are ignored.
    Stmt stmt = prepare(db, sql);
    if (!stmt) {
        error = sqlite3_errmsg(db);
        return false;
    }
    bind_texts(stmt.get(), args);
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
    }
    found = rc == SQLITE_ROW;
    if (found) {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 0));
        // An SQL NULL becomes "" with found still true, so found is what tells a null value from a
        // missing row. The text is copied because SQLite's pointer dies with the statement.
        out.assign(t ? t : "");
    }
    return true;
}

// Looks for entries of type table only; a view of the same name does not count as existing. The
// name fetched is thrown away, since found carries the answer.
bool table_exists(sqlite3 *db, const std::string &table, bool &exists, std::string &error) {
    std::string ignored;
    return query_text(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", {table}, ignored, exists,
                      error);
}

// The order matters: reference system first, then the user table, then its gpkg_contents row, then
// its gpkg_geometry_columns row, so that each foreign key finds its parent. A failure at any step
// returns false and leaves the undoing to the savepoint of run_in_savepoint.
bool add_geometry_column(sqlite3 *db, const std::string &table, const std::string &column, std::string type, int srs_id,
                         std::string &error) {
    // type is taken by value so that it can be changed here; "linestring" is then matched and
    // stored as "LINESTRING".
    for (char &ch : type) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    bool known = false;
    for (const char *name : kGeometryTypes) known = known || type == name;
    if (!known) {
        error = "unknown geometry type '" + type + "'";
        return false;
    }
    if (!init_gpkg(db, error)) return false;
    bool exists = false;
    if (!srs_exists(db, srs_id, exists, error)) return false;
    // Ids -1, 0 and 4326 were seeded by init_gpkg and skip this step. Others without a row, such
    // as 3857 on first use, are looked up in PROJ, and an unknown code ends the call before any
    // user table is touched.
    if (!exists && !insert_epsg_srs(db, srs_id, error)) return false;
    if (!table_exists(db, table, exists, error)) return false;
    // An existing table gains the column and keeps its own key; a new one gets fid as INTEGER
    // PRIMARY KEY, which add_spatial_index later needs. The table and column are always quoted
    // here.
    const std::string ddl =
        exists ? "ALTER TABLE " + quote_identifier(table) + " ADD COLUMN " + quote_identifier(column) + " " + type
               : "CREATE TABLE " + quote_identifier(table) + " (fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, " +
                     quote_identifier(column) + " " + type + ")";
    if (!exec_sql(db, ddl, error)) return false;
    const std::string srs = std::to_string(srs_id);
    // table_name is the primary key of gpkg_contents, so a table already listed there, for
    // instance because it has a geometry column, fails at this insert. The column added above is
    // then rolled back. The srs_id is joined in as digits made from an int, so it needs no
    // quoting.
    if (!exec_bound(db,
                    "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) VALUES (?, 'features', ?, " +
                        srs + ")",
                    {table, table}, error))
        return false;
    // The two zeros fill the z and m columns.
    return exec_bound(db, "INSERT INTO gpkg_geometry_columns VALUES (?, ?, ?, " + srs + ", 0, 0)",
                      {table, column, type}, error);
}

// The INTEGER PRIMARY KEY column of the table (the rowid alias).
bool integer_key(sqlite3 *db, const std::string &table, std::string &key, std::string &error) {
    Stmt stmt = prepare(db, "SELECT name, type, pk FROM pragma_table_info(?)");
    if (!stmt) {
        error = sqlite3_errmsg(db);
        return false;
    }
    bind_texts(stmt.get(), {table});
    int keys = 0;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        // pk is 0 for columns outside the primary key and counts from 1 for those inside it.
        if (sqlite3_column_int(stmt.get(), 2) == 0) continue;
        keys++;
        const auto *type = reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 1));
        const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 0));
        // SQLite makes a column the rowid alias only when its declared type is exactly INTEGER, in
        // any letter case; INT does not qualify. The name is copied at once because the next step
        // invalidates the pointer.
        if (type && sqlite3_stricmp(type, "INTEGER") == 0 && name) key = name;
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
    }
    // A key over several columns is refused even if one of them is INTEGER: PRIMARY KEY (a, b)
    // gives keys = 2, and neither column is then the rowid. One TEXT key gives keys = 1 but leaves
    // key empty.
    if (keys != 1 || key.empty()) {
        error = "table '" + table + "' has no INTEGER PRIMARY KEY column";
        return false;
    }
    return true;
}

// Checks the column and the key, creates the R-tree, fills it from existing rows, adds the
// triggers and records the extension. It does not create the core tables, so without
// gpkg_geometry_columns the first query fails with SQLite's own message.
bool add_spatial_index(sqlite3 *db, const std::string &table, const std::string &column, std::string &error) {
    std::string ignored;
    bool found = false;
    if (!query_text(db, "SELECT column_name FROM gpkg_geometry_columns WHERE table_name = ? AND column_name = ?",
                    {table, column}, ignored, found, error))
        return false;
    if (!found) {
        error = "'" + table + "'.'" + column + "' is not a geometry column of gpkg_geometry_columns";
        return false;
    }
    std::string key;
    if (!integer_key(db, table, key, error)) return false;
    const std::string rtree = quote_identifier("rtree_" + table + "_" + column);
    // There is no IF NOT EXISTS, so indexing the same column twice fails here instead of adding to
    // the old index. The column order, minx, maxx, miny, maxy, is the one the fill and the
    // triggers rely on.
    if (!exec_sql(db, "CREATE VIRTUAL TABLE " + rtree + " USING rtree(id, minx, maxx, miny, maxy)", error))
        return false;
    const std::string t = quote_identifier(table), c = quote_identifier(column), i = quote_identifier(key);
    // Brings in rows that existed before the index; the triggers handle later changes only. Null
    // and empty geometries have no bounds and get no entry, the same rule the insert trigger
    // applies.
    if (!exec_sql(db,
                  "INSERT OR REPLACE INTO " + rtree + " SELECT " + i + ", ST_MinX(" + c + "), ST_MaxX(" + c +
                      "), ST_MinY(" + c + "), ST_MaxY(" + c + ") FROM " + t + " WHERE " + c +
                      " NOT NULL AND NOT ST_IsEmpty(" + c + ")",
                  error))
        return false;
    // The unquoted names are passed on, because fill_template does its own quoting and must build
    // the composite names from the raw parts.
    for (const char *tmpl : kIndexTriggers)
        if (!exec_sql(db, fill_template(tmpl, table, column, key), error)) return false;
    return exec_bound(db,
                      "INSERT INTO gpkg_extensions VALUES (?, ?, 'gpkg_rtree_index', "
                      "'http://www.geopackage.org/spec/#extension_rtree', 'write-only')",
                      {table, column}, error);
}

// Runs body inside one savepoint; answers 1 or raises "<name>: <error>".
template <class Body>
void run_in_savepoint(sqlite3_context *ctx, const char *name, Body &&body) {
    // The connection that is running the SQL call, so the work happens inside the caller's own
    // transaction if there is one.
    sqlite3 *db = sqlite3_context_db_handle(ctx);
    std::string error;
    Savepoint savepoint(db);
    // The chain stops at the first step that fails, and that step leaves its reason in error. A
    // failed release counts as failure too, so 1 is answered only once the savepoint has been
    // released.
    if (savepoint.open(error) && body(db, error) && savepoint.release(error)) return sqlite3_result_int(ctx, 1);
    const std::string message = std::string(name) + ": " + error;
    // SQLite copies the message, so the local string may go out of scope afterwards.
    sqlite3_result_error(ctx, message.c_str(), int(message.size()));
}

// For arguments that could not be read. It is called before any savepoint is opened, so there is
// nothing to undo.
void raise_argument(sqlite3_context *ctx, const char *name, const char *what) {
    const std::string message = std::string(name) + ": " + what;
    sqlite3_result_error(ctx, message.c_str(), int(message.size()));
}

}  // namespace

// Ignores its arguments and may be repeated on the same database.
void fn_GpkgInit(sqlite3_context *ctx, int, sqlite3_value **) {
    run_in_savepoint(ctx, "GpkgInit", [](sqlite3 *db, std::string &error) { return init_gpkg(db, error); });
}

void fn_GpkgInsertEpsgSrs(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    // Arguments are checked before the integer is fetched and before the database is touched.
    if (!call.read("I")) return raise_argument(ctx, "GpkgInsertEpsgSrs", "argument 1 is not an integer");
    const int code = call.integer(0);
    run_in_savepoint(ctx, "GpkgInsertEpsgSrs", [code](sqlite3 *db, std::string &error) {
        // The core tables have to come first, since insert_epsg_srs starts by querying
        // gpkg_spatial_ref_sys. If the code is unknown, tables created in this call are rolled
        // back with it.
        return init_gpkg(db, error) && insert_epsg_srs(db, code, error);
    });
}

void fn_GpkgAddGeometryColumn(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    std::string table, column, type;
    // The tests run left to right, so the names are taken only after call.read has accepted all
    // four arguments. Whichever test fails, the caller gets the same message.
    if (!call.read("TTTI") || !read_name(call, 0, table) || !read_name(call, 1, column) || !read_name(call, 2, type))
        return raise_argument(ctx, "GpkgAddGeometryColumn", "expects (table, column, type, srs_id)");
    const int srs_id = call.integer(3);
    // Capturing by reference is sound because the body runs before run_in_savepoint returns, while
    // these locals still exist.
    run_in_savepoint(ctx, "GpkgAddGeometryColumn", [&](sqlite3 *db, std::string &error) {
        return add_geometry_column(db, table, column, type, srs_id, error);
    });
}

void fn_GpkgAddSpatialIndex(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    std::string table, column;
    // Covers the form of the arguments only; whether the table and column are registered is
    // decided inside the savepoint by add_spatial_index, with its own message.
    if (!call.read("TT") || !read_name(call, 0, table) || !read_name(call, 1, column))
        return raise_argument(ctx, "GpkgAddSpatialIndex", "expects (table, column)");
    run_in_savepoint(ctx, "GpkgAddSpatialIndex",
                     [&](sqlite3 *db, std::string &error) { return add_spatial_index(db, table, column, error); });
}

}  // namespace nerita::sql
