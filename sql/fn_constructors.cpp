// Placeholder implementations: every function answers SQL NULL until
// its subsystem lands.
#include "sql/functions.h"
#include "sql/stub.h"

namespace nerita::sql {

NERITA_SQL_STUB(fn_AsText)
NERITA_SQL_STUB(fn_AsBinary)
NERITA_SQL_STUB(fn_AsSvg)
NERITA_SQL_STUB(fn_AsFGF)
NERITA_SQL_STUB(fn_GeomFromText)
NERITA_SQL_STUB(fn_PointFromText)
NERITA_SQL_STUB(fn_LineFromText)
NERITA_SQL_STUB(fn_PolyFromText)
NERITA_SQL_STUB(fn_MPointFromText)
NERITA_SQL_STUB(fn_MLineFromText)
NERITA_SQL_STUB(fn_MPolyFromText)
NERITA_SQL_STUB(fn_GeomCollFromText)
NERITA_SQL_STUB(fn_GeomFromWKB)
NERITA_SQL_STUB(fn_PointFromWKB)
NERITA_SQL_STUB(fn_LineFromWKB)
NERITA_SQL_STUB(fn_PolyFromWKB)
NERITA_SQL_STUB(fn_MPointFromWKB)
NERITA_SQL_STUB(fn_MLineFromWKB)
NERITA_SQL_STUB(fn_MPolyFromWKB)
NERITA_SQL_STUB(fn_GeomCollFromWKB)
NERITA_SQL_STUB(fn_GeomFromFGF)

}  // namespace nerita::sql
