// statements.cpp -- running SQL text with or without bound texts, for the
// metadata, registration and index functions (declared in sql/engine.h).
#include <string>
#include <vector>

#include "sql/engine.h"

namespace nerita::sql {

// Leaves error untouched on success, so callers may test it for emptiness after several calls.
bool exec_sql(sqlite3 *db, const std::string &sql, std::string &error) {
    char *raw = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &raw);
    EngineText msg(raw);
    if (rc == SQLITE_OK) return true;
    // raw can still be null after a failure, so the connection's own message stands in.
    error = msg ? msg.get() : sqlite3_errmsg(db);
    return false;
}

// texts[0] goes to ?1, since SQLite counts parameters from 1. SQLITE_TRANSIENT makes SQLite copy
// the bytes, so a caller may pass a temporary list such as {name}.
void bind_texts(sqlite3_stmt *stmt, const std::vector<std::string> &texts) {
    for (size_t i = 0; i < texts.size(); i++)
        sqlite3_bind_text(stmt, int(i + 1), texts[i].data(), int(texts[i].size()), SQLITE_TRANSIENT);
}

bool exec_bound(sqlite3 *db, const std::string &sql, const std::vector<std::string> &texts, std::string &error) {
    Stmt stmt = prepare(db, sql);
    if (!stmt) {
        error = sqlite3_errmsg(db);
        return false;
    }
    bind_texts(stmt.get(), texts);
    int rc;
    // Any result rows are discarded; stepping on to SQLITE_DONE makes the statement run to its
    // end.
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {}
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
    }
    return true;
}

}  // namespace nerita::sql
