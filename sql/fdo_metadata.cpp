// Placeholder implementations: every function answers SQL NULL until
// its subsystem lands.
#include "sql/functions.h"
#include "sql/stub.h"

namespace nerita::sql {

NERITA_SQL_STUB(fn_AutoFDOStart)
NERITA_SQL_STUB(fn_AutoFDOStop)
NERITA_SQL_STUB(fn_InitFDOSpatialMetaData)
NERITA_SQL_STUB(fn_AddFDOGeometryColumn)
NERITA_SQL_STUB(fn_RecoverFDOGeometryColumn)
NERITA_SQL_STUB(fn_DiscardFDOGeometryColumn)

}  // namespace nerita::sql
