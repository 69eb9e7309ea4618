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

}  // namespace nerita::vtables

#endif
