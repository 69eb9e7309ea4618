// indexed_column.cpp -- the registered column behind SpatialWindow and
// SpatialNearest (see indexed_column.h).
#include "vtables/indexed_column.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sql/metadata.h"

namespace nerita::vtables {

// Finds a registered geometry column, matches a table-valued function's arguments to the planner's
// constraints, and decodes the nodes of the column's R*Tree. The lookup fills an IndexedColumn,
// from which index_table derives the names of the index tables. A node read goes through
// read_index_node, which checks the BLOB's sizes, and index_cell then decodes cells without
// further checks, so that order matters. A read that finds no node goes to node_read_outcome,
// which separates an empty index from an error. Nothing is kept here between calls: statements and
// results belong to the caller.
bool find_indexed_column(sqlite3 *db, const char *fn, const std::string &table, const std::string &column,
                         IndexedColumn &out, std::string &error) {
    sql::Stmt stmt = sql::prepare(db,
                                  "SELECT f_table_name, f_geometry_column, srid, spatial_index_enabled "
                                  "FROM main.geometry_columns WHERE f_table_name LIKE ?1 ESCAPE '\\' "
                                  "AND f_geometry_column LIKE ?2 ESCAPE '\\'");
    if (!stmt) {
        error = std::string(fn) + ": cannot read geometry_columns: " + sqlite3_errmsg(db);
        return false;
    }
    // LIKE ignores ASCII case but also treats _ and % as wildcards; unescaped, road_a would match
    // roadXa too.
    const std::string t = sql::like_exact(table), c = sql::like_exact(column);
    sqlite3_bind_text(stmt.get(), 1, t.c_str(), int(t.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt.get(), 2, c.c_str(), int(c.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) {
        error = rc == SQLITE_DONE
                    ? std::string(fn) + ": \"" + table + "\".\"" + column + "\" is not a registered geometry column"
                    : std::string(fn) + ": cannot read geometry_columns: " + sqlite3_errmsg(db);
        return false;
    }
    const auto *stored_t = reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 0));
    const auto *stored_c = reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 1));
    // The text belongs to the statement, which is finalized on return, so it is copied here.
    out.table = stored_t ? stored_t : "";
    out.column = stored_c ? stored_c : "";
    out.srid = sqlite3_column_int(stmt.get(), 2);
    out.index_kind = sqlite3_column_int(stmt.get(), 3);
    // Tested after out is filled so the message shows the stored spelling; out therefore holds
    // data even when this returns false.
    if (out.index_kind != sql::kIndexRTree && out.index_kind != sql::kIndexMbrCache) {
        error = std::string(fn) + ": \"" + out.table + "\".\"" + out.column +
                "\" has no spatial index; build one with CreateSpatialIndex('" + sql::escape_literal_body(out.table) +
                "', '" + sql::escape_literal_body(out.column) + "')";
        return false;
    }
    const char *alias = sql::rowid_alias(db, out.table);
    if (!alias) {
        error = std::string(fn) + ": \"" + out.table + "\" has no readable rowid";
        return false;
    }
    out.rowid = alias;
    return true;
}

int schema_version(sqlite3 *db, sql::Stmt &stmt) {
    if (!stmt) stmt = sql::prepare(db, "PRAGMA main.schema_version");
    if (!stmt) return -1;
    const int version = sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int(stmt.get(), 0) : -1;
    // The reset ends the read, so the kept statement holds no transaction open and can be stepped
    // again by the next call.
    sqlite3_reset(stmt.get());
    return version;
}

std::string index_table(const IndexedColumn &col, const char *suffix) {
    // The name is joined first and quoted as a whole: roads, geom and _node give
    // main."idx_roads_geom_node".
    return "main." + sql::quote_identifier("idx_" + col.table + "_" + col.column + suffix);
}

int plan_arguments(sqlite3_index_info *info, int first_column, int count, int *at, bool &complete) {
    for (int k = 0; k < count; k++) at[k] = -1;
    bool unusable = false;
    for (int i = 0; i < info->nConstraint; i++) {
        const auto &c = info->aConstraint[i];
        // With first_column 2 and count 3, column 4 is argument 2, while columns 1 and 5 are
        // skipped.
        const int arg = c.iColumn - first_column;
        if (arg < 0 || arg >= count || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
        if (!c.usable) {
            unusable = true;
            continue;
        }
        // Of two usable equalities on one argument the later wins; the earlier is not omitted, so
        // the engine still checks it.
        at[arg] = i;
    }
    complete = true;
    for (int k = 0; k < count; k++) complete = complete && at[k] >= 0;
    // An unusable constraint matters only if an argument is still unfilled; a usable duplicate may
    // have supplied it.
    if (!complete) return unusable ? SQLITE_CONSTRAINT : SQLITE_OK;
    for (int k = 0; k < count; k++) {
        // argvIndex counts from 1 because 0 means not passed, so argument k arrives as argv[k].
        info->aConstraintUsage[at[k]].argvIndex = k + 1;
        info->aConstraintUsage[at[k]].omit = 1;
    }
    return SQLITE_OK;
}

namespace {

uint32_t big_endian32(const unsigned char *p) {
    // Each byte is widened before its shift; a promoted int would overflow for a top byte of 0x80
    // or more.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

sqlite3_int64 big_endian64(const unsigned char *p) {
    return sqlite3_int64(uint64_t(big_endian32(p)) << 32 | big_endian32(p + 4));
}

double big_endian_float(const unsigned char *p) {
    const uint32_t bits = big_endian32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return double(f);
}

}  // namespace

NodeRead read_index_node(sqlite3_stmt *s, sqlite3_int64 nodeno, int level, IndexNode &node) {
    sqlite3_bind_int64(s, 1, nodeno);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return NodeRead::Missing;
    if (rc != SQLITE_ROW) return NodeRead::Failed;
    const auto *data = static_cast<const unsigned char *>(sqlite3_column_blob(s, 0));
    const size_t size = size_t(std::max(0, sqlite3_column_bytes(s, 0)));
    if (!data || size < 4) return NodeRead::Malformed;
    if (level < 0) level = int(uint32_t(data[0]) << 8 | data[1]);
    if (level > kMaxIndexDepth) return NodeRead::Malformed;
    const size_t count = size_t(data[2]) << 8 | data[3];
    // Dividing avoids overflow: a 100-byte node has room for (100 - 4) / 24 = 4 cells, so a count
    // of 5 is malformed.
    if (count > (size - 4) / kIndexCellBytes) return NodeRead::Malformed;
    node.cells = data + 4;
    node.count = count;
    node.level = level;
    return NodeRead::Found;
}

bool node_read_outcome(NodeRead read, int level, const char *fn, sqlite3 *db, std::string &error) {
    switch (read) {
        case NodeRead::Found: return true;
        case NodeRead::Missing:
            if (level < 0) return true;  // no root: an empty index
            error = std::string(fn) + ": the spatial index misses a node";
            return false;
        case NodeRead::Malformed: error = std::string(fn) + ": malformed spatial index node"; return false;
        // The text is that of the connection's latest call, so db must not be used between the
        // failed read and this.
        case NodeRead::Failed: error = std::string(fn) + ": " + sqlite3_errmsg(db); return false;
    }
    return false;
}

IndexCell index_cell(const unsigned char *cells, size_t i) {
    const unsigned char *c = cells + i * kIndexCellBytes;
    return {big_endian64(c), big_endian_float(c + 8), big_endian_float(c + 12), big_endian_float(c + 16),
            big_endian_float(c + 20)};
}

}  // namespace nerita::vtables
