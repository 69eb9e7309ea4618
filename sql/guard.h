// guard.h -- wrappers that keep C++ exceptions from crossing an SQLite
// callback.  The registry registers guarded<fn> instead of fn itself; a
// function that throws (out of memory, typically) answers SQL NULL.
#ifndef NERITA_SQL_GUARD_H
#define NERITA_SQL_GUARD_H

#include "sql/engine.h"

namespace nerita::sql {

template <void (*F)(sqlite3_context *, int, sqlite3_value **)>
void guarded(sqlite3_context *ctx, int argc, sqlite3_value **argv) noexcept {
    try {
        F(ctx, argc, argv);
    } catch (...) {
        sqlite3_result_null(ctx);
    }
}

template <void (*F)(sqlite3_context *)>
void guarded_final(sqlite3_context *ctx) noexcept {
    try {
        F(ctx);
    } catch (...) {
        sqlite3_result_null(ctx);
    }
}

}  // namespace nerita::sql

#endif
