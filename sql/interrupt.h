// interrupt.h -- whether the statement that called an SQL function has been
// interrupted (sqlite3_interrupt), for the guard that lets long engine
// operations stop (see EngineInterruptScope in operations/geos_context.h).
#ifndef NERITA_SQL_INTERRUPT_H
#define NERITA_SQL_INTERRUPT_H

#include "sql/engine.h"

namespace nerita::sql {

// Probe state of one SQL function call.  On an engine that has
// sqlite3_is_interrupted (3.41 and later) that is the whole test.  Older
// engines have no call that reads the flag, so the probe steps a trivial
// statement of its own on the connection: the engine answers SQLITE_INTERRUPT
// to any statement of an interrupted connection while its statements run.
class ConnectionInterruptProbe {
public:
    explicit ConnectionInterruptProbe(sqlite3_context *ctx) noexcept : ctx_(ctx) {}
    // Inline: most calls never probe, and then there is nothing to finalise.
    ~ConnectionInterruptProbe() {
        if (stmt_) sqlite3_finalize(stmt_);
    }
    ConnectionInterruptProbe(const ConnectionInterruptProbe &) = delete;
    ConnectionInterruptProbe &operator=(const ConnectionInterruptProbe &) = delete;

    // The EngineInterruptScope probe; data is a ConnectionInterruptProbe.
    static bool interrupted(void *data) noexcept;

private:
    bool test() noexcept;
    sqlite3_context *ctx_;
    sqlite3_stmt *stmt_ = nullptr;
};

}  // namespace nerita::sql

#endif
