// geom_build.h -- building a geometry from coordinates read by the strict
// readers of the modern formats (full WKT, WKB/EWKB, GeoJSON), with the
// checks they share: a linestring needs 2 points, a ring 4 points and the
// same first and last point.  Allocation failures throw std::bad_alloc.
#ifndef NERITA_ENCODINGS_GEOM_BUILD_H
#define NERITA_ENCODINGS_GEOM_BUILD_H

#include <vector>

#include "geometry/support.h"

namespace nerita {

// Largest vertex count of one linestring or ring (the model counts in int32).
constexpr size_t kMaxVertices = size_t(INT32_MAX) / 2;

// What is wrong with n vertices as a linestring or a ring; null when fine.
const char *linestring_fault(int n);
const char *ring_fault(const double *coords, int n);

void add_point(orbeGeomColl *geom, double x, double y);
// coords holds 2n doubles.
void add_linestring(orbeGeomColl *geom, const double *coords, int n);
// The rings one after another in coords (exterior first); ring_sizes gives
// the vertex count of each.  Nothing is added when ring_sizes is empty.
void add_polygon(orbeGeomColl *geom, const std::vector<double> &coords, const std::vector<int> &ring_sizes);

}  // namespace nerita

#endif
