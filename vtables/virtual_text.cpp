// virtual_text.cpp -- placeholder: the VirtualText module is registered once its
// subsystem lands.
#include "nerita/core.h"
#include "sql/engine.h"

extern "C" int sqlite3VirtualTextInit(sqlite3 *) { return 0; }
