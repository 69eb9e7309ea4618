// guard.h -- wrappers that keep C++ exceptions from crossing an SQLite
// callback.  The registry registers guarded<fn> instead of fn itself.
//
// Out of memory is answered as such (SQLITE_NOMEM), never as a NULL that
// would be written into the user's data: whether the body threw
// std::bad_alloc or a layer below swallowed one (allocation_failures()
// moved during the call), the statement fails with SQLITE_NOMEM.  Any other
// exception gives the classic no-answer result, SQL NULL.
//
// An engine operation of the call stops when the statement is interrupted
// (sqlite3_interrupt); the call then answers SQLITE_INTERRUPT, not the NULL
// of the abandoned operation.
#ifndef NERITA_SQL_GUARD_H
#define NERITA_SQL_GUARD_H

#include <new>

#include "geometry/support.h"
#include "operations/geos_context.h"
#include "sql/engine.h"
#include "sql/interrupt.h"

namespace nerita::sql {

// Runs one call of an SQL function body; see the file comment.
template <class Body>
void run_guarded(sqlite3_context *ctx, Body &&body) noexcept {
    // The one thread-local lookup of the call: after the body, the counters
    // are reached through the scope, which the compiler cannot assume
    // unchanged, so it does not compute the thread-local address again.
    ThreadCounters &counters = thread_counters();
    const unsigned failures_before = counters.allocation_failures;
    ConnectionInterruptProbe probe(ctx);
    EngineInterruptScope scope(&ConnectionInterruptProbe::interrupted, &probe, counters);
    try {
        body();
    } catch (const std::bad_alloc &) {
        ++scope.counters().allocation_failures;
    } catch (...) {
        sqlite3_result_null(ctx);
    }
    if (scope.stopped()) {
        sqlite3_result_error(ctx, "interrupted", -1);
        sqlite3_result_error_code(ctx, SQLITE_INTERRUPT);
    } else if (scope.counters().allocation_failures != failures_before) {
        sqlite3_result_error_nomem(ctx);
    }
}

template <void (*F)(sqlite3_context *, int, sqlite3_value **)>
void guarded(sqlite3_context *ctx, int argc, sqlite3_value **argv) noexcept {
    run_guarded(ctx, [&] { F(ctx, argc, argv); });
}

template <void (*F)(sqlite3_context *)>
void guarded_final(sqlite3_context *ctx) noexcept {
    run_guarded(ctx, [&] { F(ctx); });
}

}  // namespace nerita::sql

#endif
