// engine.h -- the one way library code reaches the SQLite engine.
//
// Every sqlite3_* call made by the library goes through the routine table
// stored when a connection is initialised (sqlite3ext.h turns the calls into
// table lookups).  Include this header instead of <sqlite3.h> everywhere
// except in the file that implements nerita_init().
#ifndef NERITA_SQL_ENGINE_H
#define NERITA_SQL_ENGINE_H

#include <sqlite3ext.h>

SQLITE_EXTENSION_INIT3

#include <memory>
#include <string>
#include <vector>

namespace nerita::sql {

struct StmtFinalizer {
    void operator()(sqlite3_stmt *s) const noexcept {
        if (s) sqlite3_finalize(s);
    }
};
// Owning handle for a prepared statement.
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Prepares sql on db; a null handle when preparation fails.
inline Stmt prepare(sqlite3 *db, const std::string &sql) {
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &raw, nullptr) != SQLITE_OK) {
        if (raw) sqlite3_finalize(raw);
        return Stmt();
    }
    return Stmt(raw);
}

struct SqliteFree {
    void operator()(void *p) const noexcept {
        if (p) sqlite3_free(p);
    }
};
// Owning handle for memory that the engine allocated (errmsg, mprintf).
using EngineText = std::unique_ptr<char, SqliteFree>;

// ---- quoting (sql/quoting.cpp) ---------------------------------------------

// Names placed into SQL text: a quoted identifier "..." with embedded double
// quotes doubled, and a literal '...' with embedded single quotes doubled.
std::string quote_identifier(const std::string &name);
std::string quote_literal(const std::string &text);
// The same without the enclosing quotes, for names spliced into a longer
// quoted text ("ggi_" + table + "_" + column).
std::string escape_identifier_body(const std::string &name);
std::string escape_literal_body(const std::string &text);
// A LIKE pattern (used with ESCAPE '\') that matches exactly `name`,
// case-insensitively, with its % and _ taken literally.
std::string like_exact(const std::string &name);

// ---- statements (sql/statements.cpp) ---------------------------------------

// Runs one or more statements with sqlite3_exec; on failure error holds the
// engine's text.
bool exec_sql(sqlite3 *db, const std::string &sql, std::string &error);
// Prepares sql, binds texts to ?1, ?2 ... and steps it to the end.
bool exec_bound(sqlite3 *db, const std::string &sql, const std::vector<std::string> &texts, std::string &error);
// Binds texts to ?1, ?2 ... of a prepared statement.
void bind_texts(sqlite3_stmt *stmt, const std::vector<std::string> &texts);

}  // namespace nerita::sql

#endif
