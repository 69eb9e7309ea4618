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

// Which rules a registration follows: the classic names answer NULL (or
// their own no-answer value) for bad input; the ST_ names raise SQL errors
// (see sql/call.h).
enum class Dialect { Classic, Strict };

// The reference entry of a row (docs/functions.md is generated from them):
// the call as a user writes it, one line saying what it answers, and an
// example query with the text of its answer (the test suite runs it).  A row
// that leaves it empty joins the entry of the nearest earlier documented row
// with the same implementation and rules (an alias, a further argument
// count), or else of the same name and rules; a row that joins none fails
// the docs test (tools/docs/nerita_gen_docs.cpp, scripts/gen-docs).
// The answer's text: NULL, an integer in decimal, a real as the shortest
// text that reads back to the same double (2.0, 0.1), a text as it is; a
// BLOB answer is wrapped in the example (AsText, hex()).
struct FunctionDoc {
    const char *signature;  // "ST_Buffer(geom, distance [, params])"
    const char *summary;
    const char *example;  // "SELECT ..." (may be null)
    const char *answer;   // the example's answer as text; "NULL" for NULL
};

struct FunctionRow {
    const char *name;  // null on the marker row
    int nargs;
    int flags;        // SQLITE_DETERMINISTIC / SQLITE_INNOCUOUS, or 0
    ScalarFn scalar;  // scalar implementation, or the aggregate's step
    FinalFn final;    // aggregates only
    Dialect dialect;
    FunctionDoc doc = {};  // an alias or a further argument count may leave it empty
};

extern const FunctionRow kFunctionRegistry[];
extern const size_t kFunctionRegistrySize;

// The table-valued functions (eponymous virtual tables, registered with the
// modules) have no row above; their reference entries are listed here, in
// the same form, for the generator and the docs test.
struct TableFunctionDoc {
    const char *name;
    FunctionDoc doc;
};
extern const TableFunctionDoc kTableFunctionDocs[];
extern const size_t kTableFunctionDocsSize;

// Registers every row on db and initialises the geometry engine at the
// marker row; stops at the first registration the engine refuses and
// returns its result code (SQLITE_OK when every row is registered).
int register_functions(sqlite3 *db);

}  // namespace nerita::sql

#endif
