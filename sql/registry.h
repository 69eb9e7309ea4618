// registry.h -- the table of SQL function registrations.
//
// One row per registration (name, argument count, registration flags,
// implementation).  The
// entry points walk the table in order; a marker row says where the geometry
// engine is initialised (after "Transform", before the engine-backed
// functions).
#ifndef NERITA_SQL_REGISTRY_H
#define NERITA_SQL_REGISTRY_H

#include <cstddef>

#include "sql/engine.h"

namespace nerita::sql {

using ScalarFn = void (*)(sqlite3_context *, int, sqlite3_value **);
using FinalFn = void (*)(sqlite3_context *);

struct FunctionRow {
    const char *name;  // null on the marker row
    int nargs;
    int flags;         // SQLITE_DETERMINISTIC / SQLITE_INNOCUOUS, or 0
    ScalarFn scalar;   // scalar implementation, or the aggregate's step
    FinalFn final;     // aggregates only
};

extern const FunctionRow kFunctionRegistry[];
extern const size_t kFunctionRegistrySize;

// Registers every row on db and initialises the geometry engine at the
// marker row; stops at the first registration the engine refuses and
// returns its result code (SQLITE_OK when every row is registered).
int register_functions(sqlite3 *db);

}  // namespace nerita::sql

#endif
