// Placeholder implementations: every function answers SQL NULL until
// its subsystem lands.
#include "sql/functions.h"
#include "sql/stub.h"

namespace nerita::sql {

NERITA_SQL_STUB(fn_Dimension)
NERITA_SQL_STUB(fn_GeometryType)
NERITA_SQL_STUB(fn_GeometryAliasType)
NERITA_SQL_STUB(fn_SRID)
NERITA_SQL_STUB(fn_IsEmpty)
NERITA_SQL_STUB(fn_IsClosed)
NERITA_SQL_STUB(fn_Envelope)
NERITA_SQL_STUB(fn_X)
NERITA_SQL_STUB(fn_Y)
NERITA_SQL_STUB(fn_NumPoints)
NERITA_SQL_STUB(fn_StartPoint)
NERITA_SQL_STUB(fn_EndPoint)
NERITA_SQL_STUB(fn_ExteriorRing)
NERITA_SQL_STUB(fn_NumInteriorRing)
NERITA_SQL_STUB(fn_NumGeometries)
NERITA_SQL_STUB(fn_SetSRID)
NERITA_SQL_STUB(fn_PointN)
NERITA_SQL_STUB(fn_InteriorRingN)
NERITA_SQL_STUB(fn_GeometryN)

}  // namespace nerita::sql
