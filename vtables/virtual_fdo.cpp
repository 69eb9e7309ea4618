// virtual_fdo.cpp -- placeholder: the VirtualFDO module is registered once its
// subsystem lands.
#include "nerita/core.h"
#include "sql/engine.h"

extern "C" int sqlite3VirtualFDOInit(sqlite3 *) { return 0; }
