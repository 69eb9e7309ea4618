// interrupt.cpp -- the connection test behind interruptible engine
// operations: `UPDATE t SET g = Buffer(g, 1)` stops with SQLITE_INTERRUPT
// soon after another thread calls sqlite3_interrupt on the connection.
#include "sql/interrupt.h"

namespace nerita::sql {

bool ConnectionInterruptProbe::interrupted(void *data) noexcept {
    return static_cast<ConnectionInterruptProbe *>(data)->test();
}

bool ConnectionInterruptProbe::test() noexcept {
    sqlite3 *db = sqlite3_context_db_handle(ctx_);
    if (!db) return false;
#if SQLITE_VERSION_NUMBER >= 3041000
    if (sqlite3_libversion_number() >= 3041000) return sqlite3_is_interrupted(db) != 0;
#endif
    // The parser refuses to prepare on an interrupted connection, and a
    // running statement stops at its first jump; both answer SQLITE_INTERRUPT.
    if (!stmt_) {
        const int rc = sqlite3_prepare_v2(db, "SELECT 1", -1, &stmt_, nullptr);
        if (rc != SQLITE_OK) return rc == SQLITE_INTERRUPT;
    }
    const int rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    return rc == SQLITE_INTERRUPT;
}

}  // namespace nerita::sql
