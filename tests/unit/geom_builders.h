// geom_builders.h -- small helpers for building geometries in C tests.
#ifndef NERITA_TESTS_GEOM_BUILDERS_H
#define NERITA_TESTS_GEOM_BUILDERS_H

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "nerita.h"

struct CollFree {
    void operator()(orbeGeomColl *g) const { orbeFreeGeomColl(g); }
};
using Coll = std::unique_ptr<orbeGeomColl, CollFree>;

struct BlobFree {
    void operator()(unsigned char *p) const { std::free(p); }
};
using Bytes = std::vector<unsigned char>;

using XY = std::pair<double, double>;

inline void fill(double *coords, std::initializer_list<XY> pts) {
    int i = 0;
    for (auto &p : pts) {
        coords[2 * i] = p.first;
        coords[2 * i + 1] = p.second;
        i++;
    }
}

inline orbeLinestring *add_line(orbeGeomColl *g, std::initializer_list<XY> pts) {
    orbeLinestring *l = orbeAddLinestringToGeomColl(g, int(pts.size()));
    fill(l->coords, pts);
    return l;
}

inline orbePolygon *add_polygon(orbeGeomColl *g, std::initializer_list<XY> ext,
                                std::initializer_list<std::initializer_list<XY>> holes = {}) {
    orbePolygon *p = orbeAddPolygonToGeomColl(g, int(ext.size()), int(holes.size()));
    fill(p->exterior->coords, ext);
    int i = 0;
    for (auto &h : holes) {
        orbeRing *r = orbeAddInteriorRing(p, i++, int(h.size()));
        fill(r->coords, h);
    }
    return p;
}

inline Bytes encode(orbeGeomColl *g) {
    unsigned char *blob = nullptr;
    int size = 0;
    orbeToNeritaBlobWkb(g, &blob, &size);
    Bytes out(blob, blob + size);
    std::free(blob);
    return out;
}

inline Coll decode(const Bytes &b) { return Coll(orbeFromNeritaBlobWkb(b.data(), unsigned(b.size()))); }

inline std::initializer_list<XY> unit_square() {
    static const std::initializer_list<XY> sq = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    return sq;
}

#endif
