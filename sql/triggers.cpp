// Placeholder implementations: every function answers SQL NULL until
// its subsystem lands.
#include "sql/functions.h"
#include "sql/stub.h"

namespace nerita::sql {

NERITA_SQL_STUB(fn_CreateSpatialIndex)
NERITA_SQL_STUB(fn_CreateMbrCache)
NERITA_SQL_STUB(fn_DisableSpatialIndex)
NERITA_SQL_STUB(fn_RebuildGeometryTriggers)

}  // namespace nerita::sql
