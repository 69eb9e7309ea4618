// Placeholder implementations: every function answers SQL NULL until
// its subsystem lands.
#include "sql/functions.h"
#include "sql/stub.h"

namespace nerita::sql {

NERITA_SQL_STUB(fn_ShiftCoords)
NERITA_SQL_STUB(fn_ReflectCoords)
NERITA_SQL_STUB(fn_ScaleCoords)
NERITA_SQL_STUB(fn_RotateCoords)
NERITA_SQL_STUB(fn_Transform)
NERITA_SQL_STUB(fn_SwapCoords)

}  // namespace nerita::sql
