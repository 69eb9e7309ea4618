// virtual_shape.cpp -- placeholder: the VirtualShape module is registered once its
// subsystem lands.
#include "nerita/core.h"
#include "sql/engine.h"

extern "C" int sqlite3VirtualShapeInit(sqlite3 *) { return 0; }
