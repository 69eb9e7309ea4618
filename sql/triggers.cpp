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
// the catalogue lookups bind them.  The table and column arguments of the
// four functions are LIKE patterns ('%', '%' names every registered
// column); each call runs in one savepoint and leaves nothing behind when
// it fails.
//
// Rows whose geometry is NULL (or has no readable header) have no entry in
// the index or the cache: the insert triggers fire only when MbrMinX(NEW.g)
// is not NULL, and the update triggers update or add the entry of a row
// with a geometry and delete the entry of a row without one.
#include <cstdlib>
#include <vector>

#include "sql/call.h"
#include "sql/functions.h"
#include "sql/metadata.h"
#include "sql/report.h"

namespace nerita::sql {
namespace {

// Where the name patterns sit in a lookup: table = ?1, column = ?2.
const char *const kMatchPatterns = " WHERE f_table_name LIKE ?1 AND f_geometry_column LIKE ?2";
const char *const kMatchExact = " WHERE f_table_name = ?1 AND f_geometry_column = ?2";

struct Registered {
    std::string table, column;
    int enabled = 0;
    std::string rowid = "ROWID";  // the alias the index and cache triggers read
};

struct PendingWork {
    bool index_wanted = false;
    bool cache_wanted = false;
    std::string table, column, rowid;
};

// The statements of one column.  `object` places a name inside "...";
// `tl_`/`cl_` are the names escaped for '...'.  Triggers and tables are
// created in main (a trigger's body then resolves its tables in main too).
class ColumnSql {
public:
    ColumnSql(const std::string &table, const std::string &column, const std::string &rowid = "ROWID")
        : table_(table), column_(column), rowid_(rowid), t_(escape_identifier_body(table)),
          c_(escape_identifier_body(column)), tl_(escape_literal_body(table)), cl_(escape_literal_body(column)) {}

    // The object's name escaped for a place inside "...".
    std::string object(const char *prefix) const { return std::string(prefix) + t_ + "_" + c_; }
    // The object's name itself, as the catalogue stores it.
    std::string name(const char *prefix) const { return std::string(prefix) + table_ + "_" + column_; }

    std::string drop_trigger(const char *prefix) const {
        return "DROP TRIGGER IF EXISTS main.\"" + object(prefix) + "\"";
    }

    std::string trigger_head(const char *prefix, const char *when, const std::string &condition = "") const {
        return "CREATE TRIGGER main.\"" + object(prefix) + "\" " + when + " ON \"" + t_ + "\"\nFOR EACH ROW " +
               (condition.empty() ? "" : "WHEN " + condition + " ") + "BEGIN\n";
    }

    // kept: the INSERT and UPDATE checks spell their subquery differently
    // (bare and quoted names), as the classic triggers stored in existing
    // databases do; pinned by test_add_geometry_column (test_spatial_tables.py).
    std::string constraint(const char *prefix, bool on_insert) const {
        return trigger_head(prefix, on_insert ? "BEFORE INSERT" : "BEFORE UPDATE") + "SELECT RAISE(ROLLBACK, '\"" +
               tl_ + "\".\"" + cl_ + "\" violates Geometry constraint [geom-type or SRID not allowed]')\n" +
               (on_insert ? "WHERE (SELECT type FROM geometry_columns\n"
                          : "WHERE (SELECT \"type\" FROM \"geometry_columns\"\n") +
               "WHERE f_table_name = '" + tl_ + "' AND f_geometry_column = '" + cl_ + "'\n" +
               "AND GeometryConstraints(NEW.\"" + c_ + "\", type, srid) = 1) IS NULL;\n" + "END;";
    }

    std::string bound(const char *fn) const { return std::string(fn) + "(NEW.\"" + c_ + "\")"; }
    // Whether the new row has a rectangle: no entry is kept for one without.
    std::string has_mbr() const { return bound("MbrMinX") + " IS NOT NULL"; }
    std::string has_no_mbr() const { return bound("MbrMinX") + " IS NULL"; }
    std::string new_rowid() const { return "NEW." + rowid_; }
    std::string old_rowid() const { return "OLD." + rowid_; }

    std::string index_bounds() const {
        return bound("MbrMinX") + ", " + bound("MbrMaxX") + ", " + bound("MbrMinY") + ", " + bound("MbrMaxY");
    }
    std::string cache_filter() const {
        return "BuildMbrFilter(" + bound("MbrMinX") + ", " + bound("MbrMinY") + ", " + bound("MbrMaxX") + ", " +
               bound("MbrMaxY") + ")";
    }

    std::string index_insert(const char *prefix) const {
        return trigger_head(prefix, "AFTER INSERT", has_mbr()) + "INSERT INTO \"" + object("idx_") +
               "\" (pkid, xmin, xmax, ymin, ymax) VALUES (" + new_rowid() + ",\n" + index_bounds() + ");\n" + "END;";
    }

    // Replace the entry, or add it when the row had none (its geometry was
    // NULL); remove it when the geometry becomes NULL.  The DELETE comes
    // last: the R*Tree refuses a write while a read cursor of the same
    // trigger program still points into it, and the INSERT opens none.
    std::string index_update(const char *prefix) const {
        return trigger_head(prefix, "AFTER UPDATE") + "INSERT OR REPLACE INTO \"" + object("idx_") +
               "\" (pkid, xmin, xmax, ymin, ymax) SELECT " + new_rowid() + ",\n" + index_bounds() + "\nWHERE " +
               has_mbr() + ";\n" + "DELETE FROM \"" + object("idx_") + "\" WHERE pkid = " + new_rowid() + " AND " +
               has_no_mbr() + ";\n" + "END;";
    }

    std::string index_delete(const char *prefix) const {
        return trigger_head(prefix, "AFTER DELETE") + "DELETE FROM \"" + object("idx_") +
               "\" WHERE pkid = " + old_rowid() + ";\n" + "END;";
    }

    std::string cache_insert(const char *prefix) const {
        return trigger_head(prefix, "AFTER INSERT", has_mbr()) + "INSERT INTO \"" + object("cache_") +
               "\" (rowid, mbr) VALUES (" + new_rowid() + ",\n" + cache_filter() + ");\n" + "END;";
    }

    // As index_update(); the cache ignores an insert of a rowid it holds
    // already, so the INSERT adds only a missing entry.
    std::string cache_update(const char *prefix) const {
        return trigger_head(prefix, "AFTER UPDATE") + "UPDATE \"" + object("cache_") + "\" SET " +
               "\"mbr\" = " + cache_filter() + "\n" + "WHERE \"rowid\" = " + new_rowid() + " AND " + has_mbr() + ";\n" +
               "INSERT INTO \"" + object("cache_") + "\" (rowid, mbr) SELECT " + new_rowid() + ",\n" + cache_filter() +
               "\nWHERE " + has_mbr() + ";\n" + "DELETE FROM \"" + object("cache_") +
               "\" WHERE \"rowid\" = " + new_rowid() + " AND " + has_no_mbr() + ";\n" + "END;";
    }

    std::string cache_delete(const char *prefix) const {
        return trigger_head(prefix, "AFTER DELETE") + "DELETE FROM \"" + object("cache_") +
               "\" WHERE \"rowid\" = " + old_rowid() + ";\n" + "END;";
    }

    // The CREATE TRIGGER statement of a trigger of kColumnTriggers (none for
    // the legacy kind, which is only dropped).
    std::string create_trigger(const ColumnTrigger &t) const {
        const char *p = t.prefix;
        const bool insert = t.event == TriggerEvent::Insert, update = t.event == TriggerEvent::Update;
        switch (t.kind) {
            case TriggerKind::Constraint: return constraint(p, insert);
            case TriggerKind::Index: return insert ? index_insert(p) : update ? index_update(p) : index_delete(p);
            case TriggerKind::Cache: return insert ? cache_insert(p) : update ? cache_update(p) : cache_delete(p);
            case TriggerKind::Legacy: break;
        }
        return std::string();
    }

    std::string create_index() const {
        return "CREATE VIRTUAL TABLE main.\"" + object("idx_") + "\" USING rtree(\npkid, xmin, xmax, ymin, ymax)";
    }

    std::string empty_index() const { return "DELETE FROM main.\"" + object("idx_") + "\""; }

    // Rows without a rectangle get no entry.
    std::string fill_index() const {
        return "INSERT INTO main.\"" + object("idx_") + "\" (\"pkid\", \"xmin\", \"xmax\", \"ymin\", \"ymax\") " +
               "SELECT " + rowid_ + ", MbrMinX(\"" + c_ + "\"), MbrMaxX(\"" + c_ + "\"), MbrMinY(\"" + c_ +
               "\"), MbrMaxY(\"" + c_ + "\") FROM main.\"" + t_ + "\" WHERE MbrMinX(\"" + c_ + "\") IS NOT NULL";
    }

    std::string drop_cache() const { return "DROP TABLE main.\"" + object("cache_") + "\""; }

private:
    std::string table_, column_, rowid_, t_, c_, tl_, cl_;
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
    return "CREATE VIRTUAL TABLE main.\"" + ColumnSql(table, column).object("cache_") + "\" USING MbrCache(" +
           module_argument(table) + ", " + module_argument(column) + ")\n";
}

std::string column_text(sqlite3_stmt *stmt, int i) {
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
    return t ? std::string(t, size_t(sqlite3_column_bytes(stmt, i))) : std::string();
}

std::string lower_ascii(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// What holds a name in main: nothing, a virtual table of the module wanted
// (shaped as the library builds it), or anything else.
enum class Holder { Nothing, Ours, Foreign };

// The module named after USING in a CREATE VIRTUAL TABLE text (lower case),
// or "" for any other statement.
std::string virtual_module(const std::string &create_sql) {
    const std::string sql = lower_ascii(create_sql);
    if (sql.rfind("create virtual table", 0) != 0) return "";
    size_t at = sql.find(" using ");
    if (at == std::string::npos) return "";
    at += 7;
    while (at < sql.size() && (sql[at] == ' ' || sql[at] == '\n' || sql[at] == '\t')) at++;
    size_t end = at;
    while (end < sql.size() &&
           ((sql[end] >= 'a' && sql[end] <= 'z') || (sql[end] >= '0' && sql[end] <= '9') || sql[end] == '_'))
        end++;
    return sql.substr(at, end - at);
}

// Who holds `name` in main: only an R*Tree with the index's five columns
// may be refilled, only an MbrCache table replaced, never a table, view or
// index of the user's that happens to carry the name.
Holder holder_of(sqlite3 *db, const std::string &name, const char *module, std::string &error) {
    Stmt stmt = prepare(db,
                        "SELECT type, sql FROM main.sqlite_master WHERE name = ?1 COLLATE NOCASE "
                        "AND type IN ('table', 'view', 'index')");
    if (!stmt) {
        error = sqlite3_errmsg(db);
        return Holder::Foreign;
    }
    bind_texts(stmt.get(), {name});
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) return Holder::Nothing;
    if (rc != SQLITE_ROW) {
        error = sqlite3_errmsg(db);
        return Holder::Foreign;
    }
    if (column_text(stmt.get(), 0) != "table" || virtual_module(column_text(stmt.get(), 1)) != module)
        return Holder::Foreign;
    if (std::string(module) != "rtree") return Holder::Ours;
    Stmt info = prepare(db, "SELECT group_concat(lower(name), ',') FROM pragma_table_info(?1, 'main')");
    if (!info) {
        error = sqlite3_errmsg(db);
        return Holder::Foreign;
    }
    bind_texts(info.get(), {name});
    if (sqlite3_step(info.get()) != SQLITE_ROW) return Holder::Foreign;
    return column_text(info.get(), 0) == "pkid,xmin,xmax,ymin,ymax" ? Holder::Ours : Holder::Foreign;
}

// The geometry_columns rows matching table and column; false on failure.
bool registered_columns(sqlite3 *db, const std::string &table, const std::string &column, NameMatch match,
                        std::vector<Registered> &rows, std::string &error) {
    Stmt stmt = prepare(db, std::string("SELECT f_table_name, f_geometry_column, type, srid, spatial_index_enabled "
                                        "FROM main.geometry_columns") +
                                (match == NameMatch::Pattern ? kMatchPatterns : kMatchExact));
    if (!stmt) {
        error = sqlite3_errmsg(db);
        return false;
    }
    bind_texts(stmt.get(), {table, column});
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

enum class Check { Pass, Refused, Failed };

// The refusals, checked for every matching column before anything is
// written; each writes its "<fn>() error: " line.
Check check_column(sqlite3 *db, Registered &r, const char *fn, std::string &error) {
    std::pair<std::string, std::string> other;
    if (derived_names_taken(db, r.table, r.column, other, error)) {
        report(Message::NamesShared, fn, r.table, r.column, other.first, other.second);
        return Check::Refused;
    }
    if (!error.empty()) return Check::Failed;
    if (r.enabled != kIndexRTree && r.enabled != kIndexMbrCache) return Check::Pass;
    const char *alias = rowid_alias(db, r.table);
    if (!alias) {
        report(Message::NoRowidAlias, fn, r.table);
        return Check::Refused;
    }
    r.rowid = alias;
    const bool index = r.enabled == kIndexRTree;
    const std::string name = ColumnSql(r.table, r.column).name(index ? "idx_" : "cache_");
    const Holder holder = holder_of(db, name, index ? "rtree" : "mbrcache", error);
    if (!error.empty()) return Check::Failed;
    if (holder == Holder::Foreign) {
        report(Message::NameTakenByOther, fn, name, index ? "an R*Tree spatial index" : "an MbrCache table");
        return Check::Refused;
    }
    return Check::Pass;
}

// Whether a column whose spatial_index_enabled is `enabled` carries the
// triggers of `kind`.
bool trigger_wanted(TriggerKind kind, int enabled) {
    switch (kind) {
        case TriggerKind::Constraint: return true;
        case TriggerKind::Index: return enabled == kIndexRTree;
        case TriggerKind::Cache: return enabled == kIndexMbrCache;
        case TriggerKind::Legacy: return false;
    }
    return false;
}

// Writes the triggers of one column, kind by kind: each trigger of the
// table is dropped, and created again when the column's state wants it.
// False (error set) at the first failure.
bool write_triggers(sqlite3 *db, const Registered &r, std::vector<PendingWork> &pending, std::string &error) {
    const ColumnSql sql(r.table, r.column, r.rowid);
    for (TriggerKind kind : {TriggerKind::Legacy, TriggerKind::Constraint, TriggerKind::Index, TriggerKind::Cache}) {
        const bool wanted = trigger_wanted(kind, r.enabled);
        for (const ColumnTrigger &trigger : kColumnTriggers) {
            if (trigger.kind != kind) continue;
            if (!exec_sql(db, sql.drop_trigger(trigger.prefix), error)) return false;
            if (wanted && !exec_sql(db, sql.create_trigger(trigger), error)) return false;
        }
    }
    PendingWork work;
    work.index_wanted = r.enabled == kIndexRTree;
    work.cache_wanted = r.enabled == kIndexMbrCache;
    work.table = r.table;
    work.column = r.column;
    work.rowid = r.rowid;
    pending.push_back(std::move(work));
    return true;
}

enum class Build { Done, Failed, FillFailed };

// A fill writes R*Tree nodes all over the index; with the whole index in the
// page cache each node is written out once.  The connection's own cache
// size comes back afterwards, whatever the fill answered.
constexpr int kFillCacheKiB = 256 * 1024;

bool fill_with_large_cache(sqlite3 *db, const std::string &fill, std::string &error) {
    Stmt read = prepare(db, "PRAGMA main.cache_size");
    const bool known = read && sqlite3_step(read.get()) == SQLITE_ROW;
    const sqlite3_int64 saved = known ? sqlite3_column_int64(read.get(), 0) : 0;
    read.reset();
    // A setting above the fill's (pages > 0 or a larger KiB budget) stays.
    const bool enlarge = known && saved < 0 && -saved < kFillCacheKiB;
    std::string ignored;
    if (enlarge) exec_sql(db, "PRAGMA main.cache_size = -" + std::to_string(kFillCacheKiB), ignored);
    const bool ok = exec_sql(db, fill, error);
    if (enlarge) exec_sql(db, "PRAGMA main.cache_size = " + std::to_string(saved), ignored);
    return ok;
}

// Builds the R*Tree index: an idx_ R*Tree left behind by an earlier index is
// emptied and refilled, so that it matches every row again.
Build build_index(sqlite3 *db, const PendingWork &work, std::string &error) {
    const ColumnSql sql(work.table, work.column, work.rowid);
    const Holder holder = holder_of(db, sql.name("idx_"), "rtree", error);
    if (!error.empty()) return Build::Failed;
    if (holder == Holder::Ours) {
        if (!exec_sql(db, sql.empty_index(), error)) return Build::Failed;
    } else if (!exec_sql(db, sql.create_index(), error)) {
        return Build::Failed;
    }
    return fill_with_large_cache(db, sql.fill_index(), error) ? Build::Done : Build::FillFailed;
}

// Creates the cache table; an MbrCache table left behind by an earlier cache
// is dropped first, so that the new one loads the current rows.
bool build_cache(sqlite3 *db, const PendingWork &work, std::string &error) {
    const ColumnSql sql(work.table, work.column);
    const Holder holder = holder_of(db, sql.name("cache_"), "mbrcache", error);
    if (!error.empty()) return false;
    if (holder == Holder::Ours && !exec_sql(db, sql.drop_cache(), error)) return false;
    return exec_sql(db, create_cache(work.table, work.column), error);
}

// The builder's work once the savepoint is open; false when it failed, with
// its line written.
bool update_triggers(sqlite3 *db, const std::string &table, const std::string &column, NameMatch match,
                     const char *fn) {
    std::string error;
    std::vector<Registered> rows;
    if (!registered_columns(db, table, column, match, rows, error)) {
        report(Message::Failure, "updateTableTriggers", error);
        return false;
    }
    for (Registered &r : rows) {
        switch (check_column(db, r, fn, error)) {
            case Check::Pass: break;
            case Check::Refused: return false;
            case Check::Failed: report(Message::Failure, "updateTableTriggers", error); return false;
        }
    }
    std::vector<PendingWork> pending;
    for (const Registered &r : rows) {
        if (!write_triggers(db, r, pending, error)) {
            report(Message::Failure, "updateTableTriggers", error);
            return false;
        }
    }
    for (const PendingWork &work : pending) {
        if (work.index_wanted) {
            switch (build_index(db, work, error)) {
                case Build::Done: break;
                case Build::FillFailed: report(Message::IndexFill, error); return false;
                case Build::Failed: report(Message::Failure, "updateTableTriggers", error); return false;
            }
        }
        if (work.cache_wanted && !build_cache(db, work, error)) {
            report(Message::Failure, "updateTableTriggers", error);
            return false;
        }
    }
    return true;
}

struct IndexSwitch {
    const char *fn;
    const char *set_clause;
    const char *state_test;
    const char *no_row_tail;
};

// One index call: the UPDATE of spatial_index_enabled and the builder, in
// one savepoint that is rolled back when any step fails.
void switch_index(sqlite3_context *ctx, int argc, sqlite3_value **argv, const IndexSwitch &s) {
    Call call(ctx, argc, argv);
    std::string table, column;
    if (!read_name_arguments(call, s.fn, table, column)) return;
    sqlite3 *db = call.db();
    std::string error;
    Savepoint savepoint(db);
    const std::string sql =
        std::string("UPDATE main.geometry_columns SET ") + s.set_clause + kMatchPatterns + s.state_test;
    if (!savepoint.open(error) || !exec_bound(db, sql, {table, column}, error)) {
        report(Message::Error, s.fn, error);
        return call.int_result(0);
    }
    if (sqlite3_changes(db) == 0) {
        report(Message::NotGeometryColumnOr, s.fn, table, column, s.no_row_tail);
        return call.int_result(0);
    }
    if (!updateTableTriggers(db, table, column, NameMatch::Pattern, s.fn)) return call.int_result(0);
    if (!savepoint.release(error)) {
        report(Message::Error, s.fn, error);
        return call.int_result(0);
    }
    call.int_result(1);
}

}  // namespace

bool updateTableTriggers(sqlite3 *db, const std::string &table, const std::string &column, NameMatch match,
                         const char *fn) {
    std::string error;
    Savepoint savepoint(db);
    if (!savepoint.open(error)) {
        report(Message::Failure, "updateTableTriggers", error);
        return false;
    }
    if (!update_triggers(db, table, column, match, fn)) return false;
    if (!savepoint.release(error)) {
        report(Message::Failure, "updateTableTriggers", error);
        return false;
    }
    return true;
}

void fn_RebuildGeometryTriggers(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    std::string table, column;
    if (!read_name_arguments(call, "RebuildGeometryTriggers", table, column)) return;
    sqlite3 *db = call.db();
    Stmt stmt = prepare(db, std::string("SELECT f_table_name FROM main.geometry_columns") + kMatchPatterns);
    int rc = SQLITE_ERROR;
    if (stmt) {
        bind_texts(stmt.get(), {table, column});
        rc = sqlite3_step(stmt.get());
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        report(Message::Error, "RebuildGeometryTriggers", sqlite3_errmsg(db));
        return call.int_result(0);
    }
    stmt.reset();
    if (rc == SQLITE_DONE) {
        report(Message::NotGeometryColumn, "RebuildGeometryTriggers", table, column);
        return call.int_result(0);
    }
    call.int_result(updateTableTriggers(db, table, column, NameMatch::Pattern, "RebuildGeometryTriggers") ? 1 : 0);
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
