// Placeholder implementations: every function answers SQL NULL until
// its subsystem lands.
#include "sql/functions.h"
#include "sql/stub.h"

namespace nerita::sql {

NERITA_SQL_STUB(fn_IsGeometryBlob)
NERITA_SQL_STUB(fn_IsZipBlob)
NERITA_SQL_STUB(fn_IsPdfBlob)
NERITA_SQL_STUB(fn_IsWaveletBlob)
NERITA_SQL_STUB(fn_IsTiffBlob)
NERITA_SQL_STUB(fn_IsGifBlob)
NERITA_SQL_STUB(fn_IsPngBlob)
NERITA_SQL_STUB(fn_IsJpegBlob)
NERITA_SQL_STUB(fn_IsExifBlob)
NERITA_SQL_STUB(fn_IsExifGpsBlob)
NERITA_SQL_STUB(fn_GeomFromExifGpsBlob)

}  // namespace nerita::sql
