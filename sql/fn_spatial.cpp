// Placeholder implementations: every function answers SQL NULL until
// its subsystem lands.
#include "sql/functions.h"
#include "sql/stub.h"

namespace nerita::sql {

NERITA_SQL_STUB(fn_BuildRings)
NERITA_SQL_STUB(fn_Equals)
NERITA_SQL_STUB(fn_Intersects)
NERITA_SQL_STUB(fn_Disjoint)
NERITA_SQL_STUB(fn_Overlaps)
NERITA_SQL_STUB(fn_Crosses)
NERITA_SQL_STUB(fn_Touches)
NERITA_SQL_STUB(fn_Within)
NERITA_SQL_STUB(fn_Contains)
NERITA_SQL_STUB(fn_Distance)
NERITA_SQL_STUB(fn_Intersection)
NERITA_SQL_STUB(fn_Difference)
NERITA_SQL_STUB(fn_SymDifference)
NERITA_SQL_STUB(fn_Simplify)
NERITA_SQL_STUB(fn_SimplifyPreserveTopology)
NERITA_SQL_STUB(fn_Buffer)
NERITA_SQL_STUB(fn_Relate)
NERITA_SQL_STUB(fn_GUnion)
NERITA_SQL_STUB(fn_Boundary)
NERITA_SQL_STUB(fn_GLength)
NERITA_SQL_STUB(fn_Area)
NERITA_SQL_STUB(fn_Centroid)
NERITA_SQL_STUB(fn_PointOnSurface)
NERITA_SQL_STUB(fn_ConvexHull)
NERITA_SQL_STUB(fn_IsSimple)
NERITA_SQL_STUB(fn_IsRing)
NERITA_SQL_STUB(fn_IsValid)
NERITA_SQL_STUB(fn_BdPolyFromText)
NERITA_SQL_STUB(fn_BdMPolyFromText)
NERITA_SQL_STUB(fn_BdPolyFromWKB)
NERITA_SQL_STUB(fn_BdMPolyFromWKB)
NERITA_SQL_STUB(fn_Polygonize)
NERITA_SQL_STUB(fn_GUnion_step)
NERITA_SQL_STUB_FINAL(fn_GUnion_final)

}  // namespace nerita::sql
