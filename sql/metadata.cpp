// Placeholder implementations: every function answers SQL NULL until
// its subsystem lands.
#include "sql/functions.h"
#include "sql/stub.h"

namespace nerita::sql {

NERITA_SQL_STUB(fn_GeometryConstraints)
NERITA_SQL_STUB(fn_CheckSpatialMetaData)
NERITA_SQL_STUB(fn_InitSpatialMetaData)

}  // namespace nerita::sql
