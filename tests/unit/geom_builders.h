// geom_builders.h -- small helpers for building geometries in C tests.
#ifndef NERITA_TESTS_GEOM_BUILDERS_H
#define NERITA_TESTS_GEOM_BUILDERS_H

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nerita.h"

// Builds geometries and raw WKB bytes from short lists of coordinates, and wraps the library's C
// results in owning C++ types. Pairs pass through fill into the coordinate arrays of a new line or
// ring, stored as x, y, x, y. encode and wkt_of copy the library's buffer and free it before they
// return, while a decoded or parsed collection stays in a Coll, which frees it.
struct CollFree {
    void operator()(orbeGeomColl *g) const { orbeFreeGeomColl(g); }
};
using Coll = std::unique_ptr<orbeGeomColl, CollFree>;

struct BlobFree {
    void operator()(unsigned char *p) const { std::free(p); }
};
using Bytes = std::vector<unsigned char>;

using XY = std::pair<double, double>;

// Nothing checks the room: coords must hold two doubles for each pair. The callers here size the
// array from the same list.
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
        // The index must stay below the hole count given when the polygon was made, which is why
        // both come from the same list.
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
    // Copying an initializer_list does not copy its elements. The static list keeps its array
    // alive after the return; a local one would leave the caller with a dangling pointer.
    static const std::initializer_list<XY> sq = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    return sq;
}

// The WKT the writer gives for g ("<null>" when it gives none).
inline std::string wkt_of(orbeGeomColl *g) {
    char *p = nullptr;
    orbeOutWkt(g, &p);
    std::string s = p ? p : "<null>";
    std::free(p);
    return s;
}

// "<null>" when the text does not parse (with type filter type); else the WKT
// written back.
inline std::string reparse(const std::string &wkt, short type = -1) {
    Coll g(orbeParseWkt(wkt.c_str(), type));
    return g ? wkt_of(g.get()) : "<null>";
}

// Appends v in little-endian (or big-endian) order.
inline void put32(Bytes &b, int32_t v, bool little = true) {
    unsigned char tmp[4];
    orbeExport32(tmp, v, little, orbeEndianArch());
    b.insert(b.end(), tmp, tmp + 4);
}
inline void put64(Bytes &b, double v, bool little = true) {
    unsigned char tmp[8];
    orbeExport64(tmp, v, little, orbeEndianArch());
    b.insert(b.end(), tmp, tmp + 8);
}

inline Bytes wkb_point(double x, double y, bool little = true) {
    // The result is 21 bytes long: 1 for the byte order, 4 for class 1, and 8 for each coordinate.
    Bytes b{static_cast<unsigned char>(little ? 1 : 0)};
    put32(b, 1, little);
    put64(b, x, little);
    put64(b, y, little);
    return b;
}

#endif
