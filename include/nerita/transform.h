/*
** nerita/transform.h -- affine transforms of a geometry's coordinates,
** angle conversion, and reprojection between two coordinate reference
** systems given as definition texts ("+proj=..." parameters).
**
** The affine functions change the geometry in place and recompute its
** bounding rectangle; a null geometry is ignored.  orbeTransform() leaves its
** input alone and returns a new collection that the caller releases with
** orbeFreeGeomColl().
*/
#ifndef NERITA_TRANSFORM_H
#define NERITA_TRANSFORM_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* X += shift_x, Y += shift_y. */
NERITA_API void orbeShiftCoords(orbeGeomColl *geom, double shift_x, double shift_y);
/* X *= scale_x, Y *= scale_y. */
NERITA_API void orbeScaleCoords(orbeGeomColl *geom, double scale_x, double scale_y);
/* Rotation about the origin; a positive angle (degrees) turns clockwise. */
NERITA_API void orbeRotateCoords(orbeGeomColl *geom, double angle);
/* X = -X when x_axis is non-zero, Y = -Y when y_axis is non-zero. */
NERITA_API void orbeReflectCoords(orbeGeomColl *geom, int x_axis, int y_axis);
/* Exchanges X and Y of every vertex. */
NERITA_API void orbeSwapCoords(orbeGeomColl *geom);

NERITA_API double orbeRadsToDegs(double rads);
NERITA_API double orbeDegsToRads(double degs);

/* Reprojects geom from the reference system of proj_from to that of proj_to
   (geographic coordinates in degrees, longitude as X).  Never null except
   when memory runs out: a definition that the projection library rejects,
   or a vertex it cannot transform, gives an empty collection.  The result's
   SRID is -1; the caller sets it. */
NERITA_API orbeGeomColl *orbeTransform(orbeGeomColl *geom, const char *proj_from, const char *proj_to);

#ifdef __cplusplus
}
#endif

#endif /* NERITA_TRANSFORM_H */
