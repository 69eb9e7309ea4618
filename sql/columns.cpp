// Placeholder implementations: every function answers SQL NULL until
// its subsystem lands.
#include "sql/functions.h"
#include "sql/stub.h"

namespace nerita::sql {

NERITA_SQL_STUB(fn_AddGeometryColumn)
NERITA_SQL_STUB(fn_RecoverGeometryColumn)
NERITA_SQL_STUB(fn_DiscardGeometryColumn)

}  // namespace nerita::sql
