// virtual_network.cpp -- placeholder: the VirtualNetwork module is registered once its
// subsystem lands.
#include "nerita/core.h"
#include "sql/engine.h"

extern "C" int sqlite3VirtualNetworkInit(sqlite3 *) { return 0; }
