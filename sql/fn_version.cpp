// fn_version.cpp -- "nerita_version", "proj4_version" and "geos_version".
#include <geos_c.h>

#include "nerita/core.h"
#include "sql/functions.h"

namespace nerita::sql {

// Declared here rather than in an included header, so the signature must match the definition in
// nerita::sql or linking fails.
const char *proj_release();

void fn_nerita_version(sqlite3_context *ctx, int, sqlite3_value **) {
    // The -1 makes SQLite measure up to the terminator, and SQLITE_TRANSIENT makes it copy the
    // text before returning.
    sqlite3_result_text(ctx, neritaversion, -1, SQLITE_TRANSIENT);
}

void fn_proj4_version(sqlite3_context *ctx, int, sqlite3_value **) {
    sqlite3_result_text(ctx, proj_release(), -1, SQLITE_TRANSIENT);
}

void fn_geos_version(sqlite3_context *ctx, int, sqlite3_value **) {
    sqlite3_result_text(ctx, GEOSversion(), -1, SQLITE_TRANSIENT);
}

}  // namespace nerita::sql
