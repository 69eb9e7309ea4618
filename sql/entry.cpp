// entry.cpp -- attaching the library to a connection.
//
// The sqlite3 shell (.load ./libnerita) and other loaders call
// sqlite3_extension_init() on one connection; a host that links the library
// calls nerita_init() (auto_init.cpp) so that every connection opened later
// runs connection_auto_init().  Both run init_connection(): store the routine
// table, set the numeric locale, register the SQL functions and the five
// modules, set the busy timeout.  The first step the engine refuses ends the
// initialisation, and its result code is the entry point's answer.
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <geos_c.h>
#include <proj.h>

#include "nerita/core.h"
#include "sql/engine.h"
#include "sql/functions.h"
#include "sql/registry.h"
#include "vtables/st_dump.h"

SQLITE_EXTENSION_INIT1

// The spatial table-valued functions (vtables/spatial_window.cpp,
// vtables/spatial_nearest.cpp).
extern "C" int sqlite3SpatialWindowInit(sqlite3 *db);
extern "C" int sqlite3SpatialNearestInit(sqlite3 *db);

extern "C" const char neritaversion[] = "2.3.1";

namespace nerita::sql {

const char *proj_release() {
    const char *r = proj_info().release;
    return r ? r : "";
}

namespace {

// kept: the 'VirtualNetwork line lacks its closing quote and the first
// line has no newline of its own (the version runs into "Supported
// Extensions:"), as the classic banner prints them; pinned by
// test_long_banner_from_shell (test_entry.py).
const char *const kExtensionLines[] = {
    "\tSupported Extensions:",
    "\t- 'VirtualShape'\t[direct Shapefile access]",
    "\t- 'VirtualText'\t\t[direct CSV/TXT access]",
    "\t- 'VirtualNetwork\t[Dijkstra shortest path]",
    "\t- 'RTree'\t\t[Spatial Index - R*Tree]",
    "\t- 'MbrCache'\t\t[Spatial Index - MBR cache]",
    "\t- 'VirtualFDO'\t\t[FDO-OGR interoperability]",
    "\t- 'Nerita'\t\t[Spatial SQL - OGC]",
};

void print_long_banner() {
    std::printf("Nerita version ..: %s", neritaversion);
    for (const char *line : kExtensionLines) std::puts(line);
    // kept: the banner goes to standard output, not standard error (pinned
    // by the same test).
    std::printf("PROJ.4 %s\n", proj_release());
    std::fflush(stdout);
    std::printf("GEOS version %s\n", GEOSversion());
    std::fflush(stdout);
}

// Each step answers the engine's result code; the first failure ends the
// initialisation and is what the loader sees.
int attach_everything(sqlite3 *db) {
    int rc = SQLITE_OK;
    note_new_connection();
    try {
        rc = register_functions(db);
    } catch (const std::bad_alloc &) {
        rc = SQLITE_NOMEM;
    } catch (...) {
        rc = SQLITE_ERROR;
    }
    if (rc != SQLITE_OK) return rc;
    using ModuleInit = int (*)(sqlite3 *);
    for (ModuleInit init : {sqlite3VirtualShapeInit, sqlite3VirtualTextInit, sqlite3VirtualNetworkInit,
                            sqlite3MbrCacheInit, sqlite3VirtualFDOInit, sqlite3SpatialWindowInit,
                            sqlite3SpatialNearestInit, nerita::vtables::register_st_dump}) {
        rc = init(db);
        if (rc != SQLITE_OK) return rc;
    }
    // kept: every initialisation sets a five-second busy timeout on the
    // connection, over whatever the host chose before; pinned by
    // test_connection_settings (test_entry.py).
    return sqlite3_busy_timeout(db, 5000);
}

int init_connection(sqlite3 *db, char **pzErrMsg, const sqlite3_api_routines *pApi) {
    SQLITE_EXTENSION_INIT2(pApi);
    // kept: the numeric locale of the whole process, not of this connection,
    // is set to POSIX so that numbers print and parse with a point; pinned
    // by test_connection_settings (test_entry.py).
    std::setlocale(LC_NUMERIC, "POSIX");
    if (pzErrMsg) *pzErrMsg = nullptr;
    const int rc = attach_everything(db);
    if (rc != SQLITE_OK && pzErrMsg)
        *pzErrMsg = sqlite3_mprintf("Nerita: initialisation failed: %s", sqlite3_errstr(rc));
    return rc;
}

}  // namespace

void print_short_banner() {
    std::printf("Nerita version ..: %s", neritaversion);
    // kept: the short banner (nerita_init with verbose output) loses the
    // closing quote of 'VirtualText instead; pinned by
    // test_host_with_nerita_init (test_entry.py).
    for (size_t i = 0; i < sizeof kExtensionLines / sizeof kExtensionLines[0]; i++)
        std::puts(i == 2 ? "\t- 'VirtualText\t\t[direct CSV/TXT access]" : kExtensionLines[i]);
    std::printf("PROJ.4 version ......: %s\n", proj_release());
    std::printf("GEOS version ........: %s\n", GEOSversion());
}

}  // namespace nerita::sql

extern "C" {

// Registered by nerita_init() on the engine's automatic-extension list.
__attribute__((visibility("hidden"))) int connection_auto_init(sqlite3 *db, char **pzErrMsg,
                                                               const sqlite3_api_routines *pApi) {
    return nerita::sql::init_connection(db, pzErrMsg, pApi);
}

int sqlite3_extension_init(sqlite3 *db, char **pzErrMsg, const sqlite3_api_routines *pApi) {
    const int rc = nerita::sql::init_connection(db, pzErrMsg, pApi);
    if (rc != SQLITE_OK) return rc;
    nerita::sql::print_long_banner();
    return SQLITE_OK;
}

const char *nerita_version(void) { return neritaversion; }

int virtualshape_extension_init(sqlite3 *db, char **, const sqlite3_api_routines *) {
    return sqlite3VirtualShapeInit(db);
}
int virtualtext_extension_init(sqlite3 *db, char **, const sqlite3_api_routines *) {
    return sqlite3VirtualTextInit(db);
}
int virtualnetwork_extension_init(sqlite3 *db, char **, const sqlite3_api_routines *) {
    return sqlite3VirtualNetworkInit(db);
}
int mbrcache_extension_init(sqlite3 *db, char **, const sqlite3_api_routines *) { return sqlite3MbrCacheInit(db); }
int virtualfdo_extension_init(sqlite3 *db, char **, const sqlite3_api_routines *) { return sqlite3VirtualFDOInit(db); }

int64_t math_llabs(int64_t value) {
    // The absolute value of the most negative integer does not exist; it is
    // returned unchanged instead of overflowing.
    if (value == INT64_MIN) return value;
    return value < 0 ? -value : value;
}

double math_round(double value) {
    const double f = std::floor(value);
    return std::fabs(value - f) < 0.5 ? f : f + 1.0;
}

}  // extern "C"
