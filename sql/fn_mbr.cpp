// Placeholder implementations: every function answers SQL NULL until
// its subsystem lands.
#include "sql/functions.h"
#include "sql/stub.h"

namespace nerita::sql {

NERITA_SQL_STUB(fn_MBRContains)
NERITA_SQL_STUB(fn_MBRDisjoint)
NERITA_SQL_STUB(fn_MBREqual)
NERITA_SQL_STUB(fn_MBRIntersects)
NERITA_SQL_STUB(fn_MBROverlaps)
NERITA_SQL_STUB(fn_MBRTouches)
NERITA_SQL_STUB(fn_MBRWithin)
NERITA_SQL_STUB(fn_BuildMbr)
NERITA_SQL_STUB(fn_BuildCircleMbr)
NERITA_SQL_STUB(fn_MbrMinX)
NERITA_SQL_STUB(fn_MbrMaxX)
NERITA_SQL_STUB(fn_MbrMinY)
NERITA_SQL_STUB(fn_MbrMaxY)
NERITA_SQL_STUB(fn_MakePoint)
NERITA_SQL_STUB(fn_BuildMbrFilter)
NERITA_SQL_STUB(fn_FilterMbrWithin)
NERITA_SQL_STUB(fn_FilterMbrContains)
NERITA_SQL_STUB(fn_FilterMbrIntersects)

}  // namespace nerita::sql
