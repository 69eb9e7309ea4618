// registry.h -- the table of SQL function registrations.
//
// One row per registration (name, argument count, implementation).  The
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

// Which rules a registration follows: the classic names answer NULL (or
// their own no-answer value) for bad input; the ST_ names raise SQL errors
// (see sql/call.h).
enum class Dialect { Classic, Strict };

struct FunctionRow {
    const char *name;  // null on the marker row
    int nargs;
    ScalarFn scalar;   // scalar implementation, or the aggregate's step
    FinalFn final;     // aggregates only
    Dialect dialect = Dialect::Classic;
};

extern const FunctionRow kFunctionRegistry[];
extern const size_t kFunctionRegistrySize;

// Registers every row on db (failures are ignored) and initialises the
// geometry engine at the marker row.
void register_functions(sqlite3 *db);

}  // namespace nerita::sql

#endif
