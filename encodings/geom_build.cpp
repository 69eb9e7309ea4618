// geom_build.cpp -- appending checked items to a geometry for the strict
// readers (see geom_build.h).
#include "encodings/geom_build.h"

#include <cstring>

namespace nerita {

// Checks and appends geometry parts held as flat x, y double arrays. The two fault functions
// return a static message, or null when the vertices are acceptable, and the add functions copy
// vertices into storage the geometry allocates. The add functions do not call the checks, so a
// caller has to run them first.
const char *linestring_fault(int n) { return n < 2 ? "a linestring needs at least 2 points" : nullptr; }

const char *ring_fault(const double *coords, int n) {
    if (n < 4) return "a polygon ring needs at least 4 points";
    // The last vertex starts at index 2n - 2, so with n = 4 this compares doubles 0 and 1 with 6
    // and 7. The comparison is exact, without tolerance.
    if (coords[0] != coords[2 * n - 2] || coords[1] != coords[2 * n - 1]) return "a polygon ring is not closed";
    return nullptr;
}

void add_point(orbeGeomColl *geom, double x, double y) {
    if (!orbeAddPointToGeomColl(geom, x, y)) throw std::bad_alloc();
}

void add_linestring(orbeGeomColl *geom, const double *coords, int n) {
    orbeLinestring *line = orbeAddLinestringToGeomColl(geom, n);
    if (!line) throw std::bad_alloc();
    std::memcpy(line->coords, coords, coord_bytes(n));
}

void add_polygon(orbeGeomColl *geom, const std::vector<double> &coords, const std::vector<int> &ring_sizes) {
    if (ring_sizes.empty()) return;
    orbePolygon *polyg = orbeAddPolygonToGeomColl(geom, ring_sizes[0], int(ring_sizes.size()) - 1);
    if (!polyg) throw std::bad_alloc();
    const double *src = coords.data();
    std::memcpy(polyg->exterior->coords, src, coord_bytes(ring_sizes[0]));
    src += 2 * size_t(ring_sizes[0]);
    for (size_t i = 1; i < ring_sizes.size(); i++) {
        // Interior rings are numbered from 0 while ring_sizes[0] is the exterior. With sizes {5,
        // 4}, hole 0 is read from coords[10].
        orbeRing *ring = orbeAddInteriorRing(polyg, int(i) - 1, ring_sizes[i]);
        if (!ring) throw std::bad_alloc();
        std::memcpy(ring->coords, src, coord_bytes(ring_sizes[i]));
        src += 2 * size_t(ring_sizes[i]);
    }
}

}  // namespace nerita
