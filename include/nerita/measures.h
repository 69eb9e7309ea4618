/*
** nerita/measures.h -- planar (Cartesian, unit-less) measures and
** point/ring relations computed without the geometry engine.
*/
#ifndef NERITA_MEASURES_H
#define NERITA_MEASURES_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sum of the n - 1 segment lengths; 0.0 when n <= 1. */
NERITA_API double orbeMeasureLength(double *coords, int vert);
/* Shoelace area, always >= 0; 0.0 for null or fewer than 2 vertices. */
NERITA_API double orbeMeasureArea(orbeRing *ring);
/* Centroid of the ring (signed-area formula, so the sign is kept); both
   outputs -DBL_MAX for a null ring. */
NERITA_API void orbeRingCentroid(orbeRing *ring, double *rx, double *ry);
/* Sets ring->clockwise: 1 for a clockwise ring, 0 otherwise. */
NERITA_API void orbeClockwise(orbeRing *ring);
/* Crossing-number test against the ring (closing vertex ignored). */
NERITA_API int orbeIsPointOnRingSurface(orbeRing *ring, double x, double y);
/* Inside the exterior ring and inside none of the holes. */
NERITA_API int orbeIsPointOnPolygonSurface(orbePolygon *polyg, double x, double y);
/* Distance from (x, y) to the chain of segments; DBL_MAX when n < 2. */
NERITA_API double orbeMinDistance(double x, double y, double *coords, int n_vert);
/* 1 with *xx, *yy set when segments A and B cross in one point, else 0. */
NERITA_API int orbeIntersect(double *xx, double *yy, double x1, double y1, double x2, double y2, double x3, double y3,
                             double x4, double y4);

#ifdef __cplusplus
}
#endif

#endif
