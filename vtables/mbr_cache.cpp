// mbr_cache.cpp -- placeholder: the MbrCache module is registered once its
// subsystem lands.
#include "nerita/core.h"
#include "sql/engine.h"

extern "C" int sqlite3MbrCacheInit(sqlite3 *) { return 0; }
