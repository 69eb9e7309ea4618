/*
** nerita/operations.h -- affine transforms, reprojection and the geometry-engine operations.
*/
#ifndef NERITA_OPERATIONS_H
#define NERITA_OPERATIONS_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- geometry-engine operations ---------------------------------------------
** Every function accepts null geometries and then answers its failure value.
** New collections belong to the caller (orbeFreeGeomColl).  The inputs keep
** their contents; only their rectangles are recomputed.
*/

/* Constructive operations: a new geometry with the (first) input's SRID, or
   null on failure. */
NERITA_API orbeGeomColl *orbeGeomCollBuffer(orbeGeomColl *geom, double radius, int points);
NERITA_API orbeGeomColl *orbeConvexHull(orbeGeomColl *geom);
NERITA_API orbeGeomColl *orbeGeomCollSimplify(orbeGeomColl *geom, double tolerance);
NERITA_API orbeGeomColl *orbeGeomCollSimplifyPreserveTopology(orbeGeomColl *geom, double tolerance);
NERITA_API orbeGeomColl *orbeBoundary(orbeGeomColl *geom);
NERITA_API orbeGeomColl *orbeGeometryIntersection(orbeGeomColl *geom1, orbeGeomColl *geom2);
NERITA_API orbeGeomColl *orbeGeometryDifference(orbeGeomColl *geom1, orbeGeomColl *geom2);
NERITA_API orbeGeomColl *orbeGeometrySymDifference(orbeGeomColl *geom1, orbeGeomColl *geom2);
/* A single POINT, LINESTRING or POLYGON answer is declared MULTI... when
   geom1 is declared so. */
NERITA_API orbeGeomColl *orbeGeometryUnion(orbeGeomColl *geom1, orbeGeomColl *geom2);

/* 1 with *x, *y set when the engine answers a point; else 0. */
NERITA_API int orbeGetPointOnSurface(orbeGeomColl *geom, double *x, double *y);
NERITA_API int orbeGeomCollCentroid(orbeGeomColl *geom, double *x, double *y);

/* 1 true, 0 false, -1 on null input or engine exception. */
NERITA_API int orbeIsValid(orbeGeomColl *geom);
NERITA_API int orbeIsSimple(orbeGeomColl *geom);
NERITA_API int orbeIsRing(orbeLinestring *line);

/* Non-zero with the out value set on success; 0 (out value untouched) on
   failure or null input. */
NERITA_API int orbeGeomCollDistance(orbeGeomColl *geom1, orbeGeomColl *geom2, double *dist);
NERITA_API int orbeGeomCollArea(orbeGeomColl *geom, double *area);
NERITA_API int orbeGeomCollLength(orbeGeomColl *geom, double *length);

/* 1 true, 0 false, 2 when the engine raised an exception, -1 on null input. */
NERITA_API int orbeGeomCollRelate(orbeGeomColl *geom1, orbeGeomColl *geom2, const char *pattern);
NERITA_API int orbeGeomCollEquals(orbeGeomColl *geom1, orbeGeomColl *geom2);
NERITA_API int orbeGeomCollIntersects(orbeGeomColl *geom1, orbeGeomColl *geom2);
NERITA_API int orbeGeomCollDisjoint(orbeGeomColl *geom1, orbeGeomColl *geom2);
NERITA_API int orbeGeomCollOverlaps(orbeGeomColl *geom1, orbeGeomColl *geom2);
NERITA_API int orbeGeomCollCrosses(orbeGeomColl *geom1, orbeGeomColl *geom2);
NERITA_API int orbeGeomCollTouches(orbeGeomColl *geom1, orbeGeomColl *geom2);
NERITA_API int orbeGeomCollWithin(orbeGeomColl *geom1, orbeGeomColl *geom2);
NERITA_API int orbeGeomCollContains(orbeGeomColl *geom1, orbeGeomColl *geom2);

/* Polygons formed by the linestrings of geom (its points and polygons are
   ignored), with geom's SRID; declared POLYGON when exactly one polygon
   results and force_multi is 0, else MULTIPOLYGON.  Null on failure or when
   the answer holds anything but polygons. */
NERITA_API orbeGeomColl *orbePolygonize(orbeGeomColl *geom, int force_multi);

#ifdef __cplusplus
}
#endif

#endif
