/*
** nerita/encodings.h -- WKB, WKT, SVG and FGF readers and writers.
**
** Every buffer or text returned through an out-pointer is malloc()ed and
** belongs to the caller (release it with free()).
*/
#ifndef NERITA_ENCODINGS_H
#define NERITA_ENCODINGS_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* WKB: a new collection (SRID -1), null only when size is below 5. */
NERITA_API orbeGeomColl *orbeFromWkb(const unsigned char *blob, unsigned int size);
/* Little-endian WKB of geom; *result null and *size 0 when geom has no items. */
NERITA_API void orbeToWkb(orbeGeomColl *geom, unsigned char **result, int *size);
/* Upper-case hexadecimal WKB text; null when geom has no items. */
NERITA_API char *orbeToHexWkb(orbeGeomColl *geom);

/* WKT: a new collection, or null when the text is not acceptable; type is a
   type code the text must have, or a negative value for any type. */
NERITA_API orbeGeomColl *orbeParseWkt(const char *text, short type);
/* WKT text of geom; *result null when geom is null. */
NERITA_API void orbeOutWkt(orbeGeomColl *geom, char **result);
/* SVG path data of geom (relative when relative is 1), numbers with
   precision decimals; *result null when geom is null. */
NERITA_API void orbeOutSvg(orbeGeomColl *geom, char **result, int relative, int precision);

/* FGF: a new collection, or null when the data is not acceptable FGF. */
NERITA_API orbeGeomColl *orbeFromFgf(const unsigned char *blob, unsigned int size);
/* FGF of geom with the given dimension code; null and 0 when geom has no items. */
NERITA_API void orbeToFgf(orbeGeomColl *geom, unsigned char **result, int *size, int coord_dims);

#ifdef __cplusplus
}
#endif

#endif
