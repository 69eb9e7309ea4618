// body_codec.cpp -- readers and writers of the geometry bodies that the
// Nerita BLOB and WKB share (see body_codec.h).
#include "encodings/body_codec.h"

#include <new>

#include "geometry/support.h"

namespace nerita::body {
namespace {

constexpr size_t kItemHeader = 5;  // marker + class code

void read_point(ByteReader &r, orbeGeomColl *geom) {
    if (!r.has(16)) return;
    const double x = r.f64();
    const double y = r.f64();
    if (!orbeAddPointToGeomColl(geom, x, y)) throw std::bad_alloc();
}

void read_linestring(ByteReader &r, orbeGeomColl *geom) {
    if (!r.has(4)) return;
    const int n = r.i32();
    if (!r.fits(n, 16)) return;
    orbeLinestring *line = orbeAddLinestringToGeomColl(geom, n);
    if (!line) throw std::bad_alloc();
    r.vertices(line->coords, n);
}

void read_polygon(ByteReader &r, orbeGeomColl *geom) {
    if (!r.has(4)) return;
    const int rings = r.i32();
    // Each ring needs at least its 4-byte vertex count: a ring count larger
    // than that cannot belong to these bytes, and is not allocated for.
    if (rings <= 0 || !r.has(4) || !r.fits(rings, 4)) return;
    orbePolygon *polyg = nullptr;
    for (int i = 0; i < rings; i++) {
        if (!r.has(4)) return;
        const int v = r.i32();
        if (!r.fits(v, 16)) return;
        orbeRing *ring;
        if (i == 0) {
            polyg = orbeAddPolygonToGeomColl(geom, v, rings - 1);
            if (!polyg) throw std::bad_alloc();
            ring = polyg->exterior;
        } else {
            ring = orbeAddInteriorRing(polyg, i - 1, v);
            if (!ring) throw std::bad_alloc();
        }
        r.vertices(ring->coords, v);
    }
}

// The items of a multi-geometry at nesting level depth (the geometry itself
// is level 1).
bool read_items(ByteReader &r, orbeGeomColl *geom, Nested nested, int depth) {
    if (!r.has(4)) return true;
    const int items = r.i32();
    if (items <= 0) return true;
    // Every round uses at least the five bytes of marker and class code, so
    // the loop ends with the bytes whatever the count says.
    for (int i = 0; i < items; i++) {
        if (!r.has(kItemHeader)) return true;
        // The item marker (a WKB item's byte order) is not checked: items,
        // nested ones too, are read in the byte order of the outer header.
        r.skip(1);
        switch (r.i32()) {
            case ORBE_POINT: read_point(r, geom); break;
            case ORBE_LINESTRING: read_linestring(r, geom); break;
            case ORBE_POLYGON: read_polygon(r, geom); break;
            case ORBE_MULTIPOINT:
            case ORBE_MULTILINESTRING:
            case ORBE_MULTIPOLYGON:
            case ORBE_GEOMETRYCOLLECTION:
                if (nested == Nested::skipped) break;
                if (depth >= kMaxNesting || !read_items(r, geom, nested, depth + 1)) return false;
                break;
            default: break;
        }
    }
    return true;
}

size_t vertex_list_bytes(int n) { return 4 + coord_bytes(n); }

size_t polygon_bytes(const orbePolygon *g) {
    size_t total = 4 + vertex_list_bytes(g->exterior ? g->exterior->points : 0);
    for (int i = 0; i < g->num_interiors; i++) total += vertex_list_bytes(g->interiors[i].points);
    return total;
}

void write_vertex_list(ByteWriter &w, const double *coords, int n) {
    w.i32(n > 0 ? n : 0);
    w.vertices(coords, n);
}

void write_polygon(ByteWriter &w, const orbePolygon *g) {
    w.i32(g->num_interiors + 1);
    if (g->exterior)
        write_vertex_list(w, g->exterior->coords, g->exterior->points);
    else
        w.i32(0);
    for (int i = 0; i < g->num_interiors; i++) write_vertex_list(w, g->interiors[i].coords, g->interiors[i].points);
}

}  // namespace

bool read(ByteReader &r, orbeGeomColl *geom, int cls, Nested nested) {
    switch (cls) {
        case ORBE_POINT: read_point(r, geom); break;
        case ORBE_LINESTRING: read_linestring(r, geom); break;
        case ORBE_POLYGON: read_polygon(r, geom); break;
        case ORBE_MULTIPOINT:
        case ORBE_MULTILINESTRING:
        case ORBE_MULTIPOLYGON:
        case ORBE_GEOMETRYCOLLECTION: return read_items(r, geom, nested, 1);
        default: break;
    }
    return true;
}

size_t bytes(const orbeGeomColl *geom, int cls) {
    switch (cls) {
        case ORBE_POINT: return 16;
        case ORBE_LINESTRING: return vertex_list_bytes(geom->first_linestring->points);
        case ORBE_POLYGON: return polygon_bytes(geom->first_polygon);
        default: break;
    }
    size_t total = 4;
    for (auto *p = geom->first_point; p; p = p->next) total += kItemHeader + 16;
    for (auto *l = geom->first_linestring; l; l = l->next) total += kItemHeader + vertex_list_bytes(l->points);
    for (auto *g = geom->first_polygon; g; g = g->next) total += kItemHeader + polygon_bytes(g);
    return total;
}

void write(ByteWriter &w, const orbeGeomColl *geom, int cls, unsigned char item_marker) {
    switch (cls) {
        case ORBE_POINT:
            w.f64(geom->first_point->x);
            w.f64(geom->first_point->y);
            return;
        case ORBE_LINESTRING:
            write_vertex_list(w, geom->first_linestring->coords, geom->first_linestring->points);
            return;
        case ORBE_POLYGON: write_polygon(w, geom->first_polygon); return;
        default: break;
    }
    int items = 0;
    for (auto *p = geom->first_point; p; p = p->next) items++;
    for (auto *l = geom->first_linestring; l; l = l->next) items++;
    for (auto *g = geom->first_polygon; g; g = g->next) items++;
    w.i32(items);
    for (auto *p = geom->first_point; p; p = p->next) {
        w.u8(item_marker);
        w.i32(ORBE_POINT);
        w.f64(p->x);
        w.f64(p->y);
    }
    for (auto *l = geom->first_linestring; l; l = l->next) {
        w.u8(item_marker);
        w.i32(ORBE_LINESTRING);
        write_vertex_list(w, l->coords, l->points);
    }
    for (auto *g = geom->first_polygon; g; g = g->next) {
        w.u8(item_marker);
        w.i32(ORBE_POLYGON);
        write_polygon(w, g);
    }
}

}  // namespace nerita::body
