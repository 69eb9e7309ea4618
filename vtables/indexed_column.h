// indexed_column.h -- what the spatial table-valued functions (SpatialWindow,
// SpatialNearest) know of the registered column they search: its stored
// names, SRID, index kind and rowid alias, read from geometry_columns.
//
//     IndexedColumn col;
//     std::string error;
//     if (!find_indexed_column(db, "SpatialWindow", "roads", "geom", col, error)) ...
//
// A column that is not registered, or has neither an R*Tree index nor an MBR
// cache, gives an error text that says so and names CreateSpatialIndex.
// `schema_version` lets a module keep prepared statements between queries
// and notice when the schema (and so possibly the index) changed.
#ifndef NERITA_VTABLES_INDEXED_COLUMN_H
#define NERITA_VTABLES_INDEXED_COLUMN_H

#include <string>

#include "sql/engine.h"

namespace nerita::vtables {

struct IndexedColumn {
    std::string table;   // as stored in geometry_columns
    std::string column;  // as stored in geometry_columns
    int srid = -1;
    int index_kind = 0;  // spatial_index_enabled: 1 R*Tree, 2 MBR cache
    std::string rowid;   // a name under which the table's rowid reads
};

// Finds table.column (case-insensitive, names taken literally) among the
// registered columns of main.  False with `error` set ("<fn>: ...") when it
// is not registered or carries no index.
bool find_indexed_column(sqlite3 *db, const char *fn, const std::string &table, const std::string &column,
                         IndexedColumn &out, std::string &error);

// The schema version of main, read through a statement kept in `stmt`
// (prepared on first use); -1 when it cannot be read.
int schema_version(sqlite3 *db, sql::Stmt &stmt);

// The name idx_<table>_<column> quoted as an identifier of main, with an
// optional suffix for the R*Tree's own tables ("_node").
std::string index_table(const IndexedColumn &col, const char *suffix = "");

// The plan of a table-valued function over `count` hidden argument columns
// from `first_column`: each needs an equality.  SQLITE_CONSTRAINT when one
// is there but not usable yet (the planner then supplies it first);
// otherwise SQLITE_OK, `at` holding each argument's constraint (-1 when
// absent) and `complete` whether all are there, in which case they feed
// xFilter's argv in argument order and are omitted.
int plan_arguments(sqlite3_index_info *info, int first_column, int count, int *at, bool &complete);

// ---- the R*Tree's node table ------------------------------------------------
//
// idx_<t>_<c>_node in the engine's own layout: a node is a 2-byte depth
// (the root only; 0 when the root is a leaf), a 2-byte cell count, then cells
// of a 64-bit id (a child node or, in a leaf, a rowid) and the rectangle as
// four 32-bit floats (min x, max x, min y, max y), all big-endian.  Node
// contents are outside input: read_index_node checks the sizes.

constexpr int kMaxIndexDepth = 40;      // the R*Tree module's own limit
constexpr size_t kIndexCellBytes = 24;  // id + 2 dimensions * 2 floats

// One node's cells, as read by read_index_node.
struct IndexNode {
    const unsigned char *cells = nullptr;  // count cells of kIndexCellBytes
    size_t count = 0;
    int level = 0;  // 0 for a leaf
};

struct IndexCell {
    sqlite3_int64 id;
    double min_x, max_x, min_y, max_y;  // the floats, widened exactly
};

enum class NodeRead { Found, Missing, Malformed, Failed };

// Reads node `nodeno` through s, a statement "SELECT data FROM <node table>
// WHERE nodeno = ?1"; level is the node's level as its parent tells it, or
// -1 for the root (whose level is its depth).  The cells stay valid until s
// is reset, which the caller does.
NodeRead read_index_node(sqlite3_stmt *s, sqlite3_int64 nodeno, int level, IndexNode &node);

// What a read of node nodeno (at level, -1 for the root) that did not find
// it means for fn's search: false with error set ("<fn>: ..."), or true when
// the search may go on (a missing root is an empty index).
bool node_read_outcome(NodeRead read, int level, const char *fn, sqlite3 *db, std::string &error);

// Cell i (< node.count) of a node.
IndexCell index_cell(const unsigned char *cells, size_t i);

}  // namespace nerita::vtables

#endif
