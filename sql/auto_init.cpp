// auto_init.cpp -- nerita_init(), for hosts that link the library.
//
// This is the one place that calls the engine directly rather than through
// the routine table: no connection exists yet, so there is no table to use.
#include <sqlite3.h>

#include "nerita/core.h"

struct sqlite3_api_routines;

extern "C" int connection_auto_init(sqlite3 *db, char **pzErrMsg, const sqlite3_api_routines *pApi);

namespace nerita::sql {
void print_short_banner();
}

extern "C" void nerita_init(int verbose) {
    sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(connection_auto_init));
    if (verbose) nerita::sql::print_short_banner();
}
