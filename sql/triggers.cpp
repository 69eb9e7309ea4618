// triggers.cpp -- the triggers that guard and index registered geometry
// columns, and the SQL functions that switch a column's index kind:
//
//     SELECT CreateSpatialIndex('roads', 'geom');   -- R*Tree idx_roads_geom
//     SELECT CreateMbrCache('roads', 'geom');       -- MbrCache cache_roads_geom
//     SELECT DisableSpatialIndex('roads', 'geom');  -- maintenance triggers off
//     SELECT RebuildGeometryTriggers('roads', 'geom');
//
// updateTableTriggers() writes, for each matching geometry_columns row, the
// ggi_/ggu_ type and SRID checks and either the gii_/giu_/gid_ R*Tree
// triggers or the gci_/gcu_/gcd_ MBR-cache triggers, then builds the index
// or cache table.  Names go into the statements escaped for their place;
// the catalogue lookups bind them.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sql/call.h"
#include "sql/functions.h"
#include "sql/metadata.h"

namespace nerita::sql {
namespace {

// Where a name pattern sits in a lookup: table = ?1, column = ?2.
const char *const kMatchNames =
    " WHERE f_table_name LIKE ?1 ESCAPE '\\' AND f_geometry_column LIKE ?2 ESCAPE '\\'";

struct Registered {
    std::string table, column;
    int enabled = 0;
};

struct PendingWork {
    bool index_wanted = false;
    bool cache_wanted = false;
    std::string table, column;
};

// The statements of one column.  `id` places a name inside "...", `lit`
// inside '...'.
class ColumnSql {
public:
    ColumnSql(const std::string &table, const std::string &column)
        : table_(table), column_(column), t_(escape_identifier_body(table)), c_(escape_identifier_body(column)),
          tl_(escape_literal_body(table)), cl_(escape_literal_body(column)) {}

    // The object's name escaped for a place inside "...".
    std::string object(const char *prefix) const { return std::string(prefix) + t_ + "_" + c_; }
    // The object's name itself, as the catalogue stores it.
    std::string name(const char *prefix) const { return std::string(prefix) + table_ + "_" + column_; }

    std::string drop_trigger(const char *prefix) const {
        return "DROP TRIGGER IF EXISTS \"" + object(prefix) + "\"";
    }

    std::string trigger_head(const char *prefix, const char *when) const {
        return "CREATE TRIGGER \"" + object(prefix) + "\" " + when + " ON \"" + t_ + "\"\nFOR EACH ROW BEGIN\n";
    }

    std::string constraint(bool on_insert) const {
        return trigger_head(on_insert ? "ggi_" : "ggu_", on_insert ? "BEFORE INSERT" : "BEFORE UPDATE") +
               "SELECT RAISE(ROLLBACK, '\"" + tl_ + "\".\"" + cl_ +
               "\" violates Geometry constraint [geom-type or SRID not allowed]')\n" +
               (on_insert ? "WHERE (SELECT type FROM geometry_columns\n"
                          : "WHERE (SELECT \"type\" FROM \"geometry_columns\"\n") +
               "WHERE f_table_name = '" + tl_ + "' AND f_geometry_column = '" + cl_ + "'\n" +
               "AND GeometryConstraints(NEW.\"" + c_ + "\", type, srid) = 1) IS NULL;\n" + "END;";
    }

    std::string bound(const char *fn) const { return std::string(fn) + "(NEW.\"" + c_ + "\")"; }

    std::string index_insert() const {
        return trigger_head("gii_", "AFTER INSERT") + "INSERT INTO \"" + object("idx_") +
               "\" (pkid, xmin, xmax, ymin, ymax) VALUES (NEW.ROWID,\n" + bound("MbrMinX") + ", " +
               bound("MbrMaxX") + ", " + bound("MbrMinY") + ", " + bound("MbrMaxY") + ");\n" + "END;";
    }

    std::string index_update() const {
        return trigger_head("giu_", "AFTER UPDATE") + "UPDATE \"" + object("idx_") + "\" SET " +
               "\"xmin\" = " + bound("MbrMinX") + ", " + "\"xmax\" = " + bound("MbrMaxX") + ", " +
               "\"ymin\" = " + bound("MbrMinY") + ", " + "\"ymax\" = " + bound("MbrMaxY") + "\n" +
               "WHERE \"pkid\" = NEW.ROWID;\n" + "END;";
    }

    std::string index_delete() const {
        return trigger_head("gid_", "AFTER DELETE") + "DELETE FROM \"" + object("idx_") +
               "\" WHERE pkid = OLD.ROWID;\n" + "END;";
    }

    std::string cache_insert() const {
        return trigger_head("gci_", "AFTER INSERT") + "INSERT INTO \"" + object("cache_") +
               "\" (rowid, mbr) VALUES (NEW.ROWID,\nBuildMbrFilter(" + bound("MbrMinX") + ", " +
               bound("MbrMinY") + ", " + bound("MbrMaxX") + ", " + bound("MbrMaxY") + "));\n" + "END;";
    }

    std::string cache_update() const {
        return trigger_head("gcu_", "AFTER UPDATE") + "UPDATE \"" + object("cache_") + "\" SET " +
               "\"mbr\" = BuildMbrFilter(" + bound("MbrMinX") + ", " + bound("MbrMinY") + ", " +
               bound("MbrMaxX") + ", " + bound("MbrMaxY") + ")\n" + "WHERE \"rowid\" = NEW.ROWID;\n" + "END;";
    }

    std::string cache_delete() const {
        return trigger_head("gcd_", "AFTER DELETE") + "DELETE FROM \"" + object("cache_") +
               "\" WHERE \"rowid\" = OLD.ROWID;\n" + "END;";
    }

    std::string create_index() const {
        return "CREATE VIRTUAL TABLE \"" + object("idx_") + "\" USING rtree(\npkid, xmin, xmax, ymin, ymax)";
    }

    std::string empty_index() const { return "DELETE FROM \"" + object("idx_") + "\""; }

    std::string fill_index() const {
        return "INSERT INTO \"" + object("idx_") + "\" (\"pkid\", \"xmin\", \"xmax\", \"ymin\", \"ymax\") " +
               "SELECT ROWID, MbrMinX(\"" + c_ + "\"), MbrMaxX(\"" + c_ + "\"), MbrMinY(\"" + c_ +
               "\"), MbrMaxY(\"" + c_ + "\") FROM \"" + t_ + "\"";
    }

    std::string drop_cache() const { return "DROP TABLE \"" + object("cache_") + "\""; }

private:
    std::string table_, column_, t_, c_, tl_, cl_;
};

// A module argument as written after USING MbrCache(...): a plain
// identifier stays bare; any other name is written as a quoted identifier,
// which the module unquotes, so that no name can end the argument list.
std::string module_argument(const std::string &name) {
    bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
    for (char c : name) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!word) plain = false;
    }
    return plain ? name : "\"" + escape_identifier_body(name) + "\"";
}

std::string create_cache(const std::string &table, const std::string &column) {
    return "CREATE VIRTUAL TABLE \"" + ColumnSql(table, column).object("cache_") + "\" USING MbrCache(" +
           module_argument(table) + ", " + module_argument(column) + ")\n";
}

// Whether `name` is a virtual table of `module` (lower case), judged by its
// CREATE statement: only such a table may be refilled or replaced, never a
// table of the user's that happens to carry the name.
bool is_virtual_table_of(sqlite3 *db, const std::string &name, const std::string &module) {
    Stmt stmt = prepare(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?1)");
    if (!stmt) return false;
    bind_texts(stmt.get(), {name});
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) return false;
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 0));
    std::string sql = text ? text : "";
    for (char &c : sql)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return sql.rfind("create virtual table", 0) == 0 && sql.find(" using " + module + "(") != std::string::npos;
}

std::string column_text(sqlite3_stmt *stmt, int i) {
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
    return t ? t : "";
}

// The geometry_columns rows matching table and column; false on failure.
bool registered_columns(sqlite3 *db, const std::string &table, const std::string &column,
                        std::vector<Registered> &rows, std::string &error) {
    Stmt stmt = prepare(db,
                        std::string("SELECT f_table_name, f_geometry_column, type, srid, spatial_index_enabled "
                                    "FROM geometry_columns") +
                            kMatchNames);
    if (!stmt) {
        error = sqlite3_errmsg(db);
        return false;
    }
    bind_texts(stmt.get(), {like_exact(table), like_exact(column)});
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        Registered r;
        r.table = column_text(stmt.get(), 0);
        r.column = column_text(stmt.get(), 1);
        r.enabled = std::atoi(column_text(stmt.get(), 4).c_str());
        rows.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
    }
    return true;
}

// Writes the triggers of one column; false (error set) at the first failure.
bool write_triggers(sqlite3 *db, const Registered &r, std::vector<PendingWork> &pending, std::string &error) {
    const ColumnSql sql(r.table, r.column);
    for (const char *prefix : {"gti_", "gtu_", "gsi_", "gsu_"})
        if (!exec_sql(db, sql.drop_trigger(prefix), error)) return false;
    if (!exec_sql(db, sql.drop_trigger("ggi_"), error) || !exec_sql(db, sql.constraint(true), error)) return false;
    if (!exec_sql(db, sql.drop_trigger("ggu_"), error) || !exec_sql(db, sql.constraint(false), error)) return false;

    PendingWork work;
    work.index_wanted = r.enabled == kIndexRTree;
    work.cache_wanted = r.enabled == kIndexMbrCache;
    work.table = r.table;
    work.column = r.column;
    pending.push_back(std::move(work));

    struct Kind {
        const char *prefix;
        std::string create;
        bool wanted;
    };
    const Kind kinds[] = {
        {"gii_", sql.index_insert(), r.enabled == kIndexRTree},
        {"giu_", sql.index_update(), r.enabled == kIndexRTree},
        {"gid_", sql.index_delete(), r.enabled == kIndexRTree},
        {"gci_", sql.cache_insert(), r.enabled == kIndexMbrCache},
        {"gcu_", sql.cache_update(), r.enabled == kIndexMbrCache},
        {"gcd_", sql.cache_delete(), r.enabled == kIndexMbrCache},
    };
    for (const Kind &k : kinds) {
        if (!exec_sql(db, sql.drop_trigger(k.prefix), error)) return false;
        if (k.wanted && !exec_sql(db, k.create, error)) return false;
    }
    return true;
}

// Builds the R*Tree index: an idx_ R*Tree left behind by an earlier index is
// emptied and refilled, so that it matches every row again.
bool build_index(sqlite3 *db, const PendingWork &work, std::string &error) {
    const ColumnSql sql(work.table, work.column);
    if (is_virtual_table_of(db, sql.name("idx_"), "rtree")) {
        if (!exec_sql(db, sql.empty_index(), error)) return false;
    } else if (!exec_sql(db, sql.create_index(), error)) {
        return false;
    }
    std::string fill_error;
    if (!exec_sql(db, sql.fill_index(), fill_error))
        std::fprintf(stderr, "buildSpatialIndex error: \"%s\"\n", fill_error.c_str());
    return true;
}

// Creates the cache table; an MbrCache table left behind by an earlier cache
// is dropped first, so that the new one loads the current rows.
bool build_cache(sqlite3 *db, const PendingWork &work, std::string &error) {
    const ColumnSql sql(work.table, work.column);
    if (is_virtual_table_of(db, sql.name("cache_"), "mbrcache") && !exec_sql(db, sql.drop_cache(), error))
        return false;
    return exec_sql(db, create_cache(work.table, work.column), error);
}

bool update_triggers(sqlite3 *db, const std::string &table, const std::string &column, std::string &error) {
    std::vector<Registered> rows;
    if (!registered_columns(db, table, column, rows, error)) return false;
    std::vector<PendingWork> pending;
    for (const Registered &r : rows)
        if (!write_triggers(db, r, pending, error)) return false;
    for (const PendingWork &work : pending) {
        if (work.index_wanted && !build_index(db, work, error)) return false;
        if (work.cache_wanted && !build_cache(db, work, error)) return false;
    }
    return true;
}

// The two TEXT arguments of the index functions; writes the argument
// message of `fn` and answers 0 when one is not TEXT.
bool read_names(const Call &call, const char *fn) {
    for (int i = 0; i < 2; i++) {
        if (call.type(i) == SQLITE_TEXT) continue;
        std::fprintf(stderr, "%s() error: argument %d [%s] is not of the String type\n", fn, i + 1,
                     i == 0 ? "table_name" : "column_name");
        call.int_result(0);
        return false;
    }
    return true;
}

struct IndexSwitch {
    const char *fn;
    const char *set_clause;
    const char *state_test;
    const char *no_row_tail;
};

void switch_index(sqlite3_context *ctx, int argc, sqlite3_value **argv, const IndexSwitch &s) {
    Call call(ctx, argc, argv);
    if (!read_names(call, s.fn)) return;
    const std::string table = call.text(0), column = call.text(1);
    sqlite3 *db = call.db();
    std::string error;
    const std::string sql = std::string("UPDATE geometry_columns SET ") + s.set_clause + kMatchNames + s.state_test;
    if (!exec_bound(db, sql, {like_exact(table), like_exact(column)}, error)) {
        std::fprintf(stderr, "%s() error: \"%s\"\n", s.fn, error.c_str());
        return call.int_result(0);
    }
    if (sqlite3_changes(db) == 0) {
        std::fprintf(stderr, "%s() error: either \"%s\".\"%s\" isn't a Geometry column or %s\n", s.fn,
                     table.c_str(), column.c_str(), s.no_row_tail);
        return call.int_result(0);
    }
    updateTableTriggers(db, table, column);
    call.int_result(1);
}

}  // namespace

void updateTableTriggers(sqlite3 *db, const std::string &table, const std::string &column) {
    std::string error;
    if (!update_triggers(db, table, column, error))
        std::fprintf(stderr, "updateTableTriggers: \"%s\"\n", error.c_str());
}

void fn_RebuildGeometryTriggers(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!read_names(call, "RebuildGeometryTriggers")) return;
    const std::string table = call.text(0), column = call.text(1);
    sqlite3 *db = call.db();
    Stmt stmt = prepare(db, std::string("SELECT f_table_name FROM geometry_columns") + kMatchNames);
    int rc = SQLITE_ERROR;
    if (stmt) {
        bind_texts(stmt.get(), {like_exact(table), like_exact(column)});
        rc = sqlite3_step(stmt.get());
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        std::fprintf(stderr, "RebuildGeometryTriggers() error: \"%s\"\n", sqlite3_errmsg(db));
        return call.int_result(0);
    }
    stmt.reset();
    if (rc == SQLITE_DONE) {
        std::fprintf(stderr, "RebuildGeometryTriggers() error: \"%s\".\"%s\" isn't a Geometry column\n",
                     table.c_str(), column.c_str());
        return call.int_result(0);
    }
    updateTableTriggers(db, table, column);
    call.int_result(1);
}

void fn_DisableSpatialIndex(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    switch_index(ctx, argc, argv,
                 {"DisableSpatialIndex", "spatial_index_enabled = 0", " AND spatial_index_enabled <> 0",
                  "no SpatialIndex is defined"});
}

void fn_CreateMbrCache(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    switch_index(ctx, argc, argv,
                 {"CreateMbrCache", "spatial_index_enabled = 2", " AND spatial_index_enabled = 0",
                  "a SpatialIndex is already defined"});
}

void fn_CreateSpatialIndex(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    switch_index(ctx, argc, argv,
                 {"CreateSpatialIndex", "spatial_index_enabled = 1", " AND spatial_index_enabled = 0",
                  "a SpatialIndex is already defined"});
}

}  // namespace nerita::sql
