// geos_convert.cpp -- builds engine geometries from the model's coordinate
// arrays and reads the engine's answers back into the model (see
// geos_convert.h for the rules both directions keep); every engine-backed
// SQL function (Intersects, Buffer, Area ...) passes through here.
#include "operations/geos_convert.h"

#include <climits>
#include <cmath>
#include <vector>

#include "geometry/model_internal.h"
#include "nerita/encodings.h"

namespace nerita {
namespace {

// ---- model to engine ---------------------------------------------------------
//
// The engine is not safe with every geometry a BLOB can hold: coordinates
// that are NaN or infinite make some of its operations crash or loop for
// ever, and so do empty parts inside a collection (an empty point in a
// MULTIPOINT, an empty line in a MULTILINESTRING, an empty hole).  So a
// geometry with a non-finite coordinate is not handed over at all (the
// operation gives its failure value), and empty parts, which add nothing to
// the geometry, are left out.  A point of two NaN coordinates is the empty
// point, as in WKB.

bool is_empty_point(const orbePoint *p) { return std::isnan(p->x) && std::isnan(p->y); }

bool all_finite(const double *coords, int n) {
    for (int i = 0; coords && i < 2 * n; i++)
        if (!std::isfinite(coords[i])) return false;
    return true;
}

bool is_empty_polygon(const orbePolygon *polyg) {
    if (polyg->exterior && polyg->exterior->points > 0) return false;
    for (int i = 0; i < polyg->num_interiors; i++)
        if (polyg->interiors[i].points > 0) return false;
    return true;
}

GEOSCoordSequence *coord_seq(GEOSContextHandle_t h, const double *coords, int n) {
    if (n <= 0 || !coords) return GEOSCoordSeq_create_r(h, 0, 2);
    if (!all_finite(coords, n)) return nullptr;
    return GEOSCoordSeq_copyFromBuffer_r(h, coords, unsigned(n), 0, 0);
}

GeosPtr point_to_geos(GEOSContextHandle_t h, const orbePoint *p) {
    if (is_empty_point(p)) return geos_ptr(h, GEOSGeom_createEmptyPoint_r(h));
    if (!std::isfinite(p->x) || !std::isfinite(p->y)) return geos_ptr(h, nullptr);
    return geos_ptr(h, GEOSGeom_createPointFromXY_r(h, p->x, p->y));
}

GeosPtr ring_to_geos(GEOSContextHandle_t h, const orbeRing *ring) {
    GEOSCoordSequence *seq = coord_seq(h, ring->coords, ring->points);
    if (!seq) return geos_ptr(h, nullptr);
    // The engine owns the sequence from here on, even when it refuses the ring.
    return geos_ptr(h, GEOSGeom_createLinearRing_r(h, seq));
}

GeosPtr polygon_to_geos(GEOSContextHandle_t h, const orbePolygon *polyg) {
    GeosPtr shell = ring_to_geos(h, polyg->exterior);
    if (!shell) return shell;
    std::vector<GeosPtr> holes;
    holes.reserve(size_t(polyg->num_interiors > 0 ? polyg->num_interiors : 0));
    for (int i = 0; i < polyg->num_interiors; i++) {
        if (polyg->interiors[i].points <= 0) continue;
        holes.push_back(ring_to_geos(h, &polyg->interiors[i]));
        if (!holes.back()) return geos_ptr(h, nullptr);
    }
    std::vector<GEOSGeometry *> raw;
    raw.reserve(holes.size());
    for (auto &hole : holes) raw.push_back(hole.release());
    return geos_ptr(
        h, GEOSGeom_createPolygon_r(h, shell.release(), raw.empty() ? nullptr : raw.data(), unsigned(raw.size())));
}

// The non-empty items in the order their WKB would list them: points,
// linestrings, polygons.
bool collect_parts(GEOSContextHandle_t h, const orbeGeomColl *geom, std::vector<GeosPtr> &parts) {
    for (const orbePoint *p = geom->first_point; p; p = p->next) {
        if (is_empty_point(p)) continue;
        parts.push_back(point_to_geos(h, p));
        if (!parts.back()) return false;
    }
    for (const orbeLinestring *l = geom->first_linestring; l; l = l->next) {
        if (l->points <= 0) continue;
        parts.push_back(linestring_to_geos(h, l));
        if (!parts.back()) return false;
    }
    for (const orbePolygon *g = geom->first_polygon; g; g = g->next) {
        if (is_empty_polygon(g)) continue;
        parts.push_back(polygon_to_geos(h, g));
        if (!parts.back()) return false;
    }
    return true;
}

int geos_collection_type(int cls) {
    switch (cls) {
        case ORBE_MULTIPOINT: return GEOS_MULTIPOINT;
        case ORBE_MULTILINESTRING: return GEOS_MULTILINESTRING;
        case ORBE_MULTIPOLYGON: return GEOS_MULTIPOLYGON;
        default: return GEOS_GEOMETRYCOLLECTION;
    }
}

// ---- engine to model ---------------------------------------------------------

int wkb_class(int type_id) {
    switch (type_id) {
        case GEOS_POINT: return ORBE_POINT;
        case GEOS_LINESTRING:
        case GEOS_LINEARRING: return ORBE_LINESTRING;
        case GEOS_POLYGON: return ORBE_POLYGON;
        case GEOS_MULTIPOINT: return ORBE_MULTIPOINT;
        case GEOS_MULTILINESTRING: return ORBE_MULTILINESTRING;
        case GEOS_MULTIPOLYGON: return ORBE_MULTIPOLYGON;
        case GEOS_GEOMETRYCOLLECTION: return ORBE_GEOMETRYCOLLECTION;
        default: return ORBE_NONE;
    }
}

// Number of vertices of a line or ring, copied into a fresh coordinate array
// by fill().
int seq_size(GEOSContextHandle_t h, const GEOSGeometry *g, const GEOSCoordSequence *&seq) {
    seq = GEOSGeom_getCoordSeq_r(h, g);
    unsigned n = 0;
    if (!seq || !GEOSCoordSeq_getSize_r(h, seq, &n) || n > unsigned(INT_MAX / 2)) throw std::bad_alloc();
    return int(n);
}

void fill(GEOSContextHandle_t h, const GEOSCoordSequence *seq, double *coords, int n) {
    if (n > 0 && !GEOSCoordSeq_copyToBuffer_r(h, seq, coords, 0, 0)) throw std::bad_alloc();
}

void add_line(GEOSContextHandle_t h, orbeGeomColl *out, const GEOSGeometry *g) {
    const GEOSCoordSequence *seq;
    const int n = seq_size(h, g, seq);
    orbeLinestring *line = orbeAddLinestringToGeomColl(out, n);
    if (!line) throw std::bad_alloc();
    fill(h, seq, line->coords, n);
}

void add_polygon(GEOSContextHandle_t h, orbeGeomColl *out, const GEOSGeometry *g) {
    const GEOSGeometry *shell = GEOSGetExteriorRing_r(h, g);
    const int holes = GEOSGetNumInteriorRings_r(h, g);
    if (!shell || holes < 0) throw std::bad_alloc();
    const GEOSCoordSequence *seq;
    const int n = seq_size(h, shell, seq);
    orbePolygon *polyg = orbeAddPolygonToGeomColl(out, n, holes);
    if (!polyg) throw std::bad_alloc();
    fill(h, seq, polyg->exterior->coords, n);
    for (int i = 0; i < holes; i++) {
        const GEOSGeometry *hole = GEOSGetInteriorRingN_r(h, g, i);
        if (!hole) throw std::bad_alloc();
        const int v = seq_size(h, hole, seq);
        orbeRing *ring = orbeAddInteriorRing(polyg, i, v);
        if (!ring) throw std::bad_alloc();
        fill(h, seq, ring->coords, v);
    }
}

// Appends one point, linestring or polygon; empty parts are left out.
void add_simple(GEOSContextHandle_t h, orbeGeomColl *out, const GEOSGeometry *g) {
    if (GEOSisEmpty_r(h, g) != 0) return;
    switch (GEOSGeomTypeId_r(h, g)) {
        case GEOS_POINT: {
            double x, y;
            if (!GEOSGeomGetX_r(h, g, &x) || !GEOSGeomGetY_r(h, g, &y)) throw std::bad_alloc();
            if (!orbeAddPointToGeomColl(out, x, y)) throw std::bad_alloc();
            break;
        }
        case GEOS_LINESTRING:
        case GEOS_LINEARRING: add_line(h, out, g); break;
        case GEOS_POLYGON: add_polygon(h, out, g); break;
        default: break;
    }
}

bool has_nested_collection(GEOSContextHandle_t h, const GEOSGeometry *g, int n) {
    for (int i = 0; i < n; i++) {
        const GEOSGeometry *part = GEOSGetGeometryN_r(h, g, i);
        if (part && GEOSGeomTypeId_r(h, part) >= GEOS_MULTIPOINT) return true;
    }
    return false;
}

GeomPtr from_geos_wkb(GEOSContextHandle_t h, const GEOSGeometry *g) {
    size_t size = 0;
    unsigned char *wkb = GEOSGeomToWKB_buf_r(h, g, &size);
    if (!wkb) return nullptr;
    GeomPtr out(size <= UINT_MAX ? orbeFromWkb(wkb, unsigned(size)) : nullptr);
    GEOSFree_r(h, wkb);
    return out;
}

}  // namespace

bool has_non_finite_coordinate(const orbeGeomColl *geom) {
    for (const orbePoint *p = geom->first_point; p; p = p->next)
        if (!is_empty_point(p) && (!std::isfinite(p->x) || !std::isfinite(p->y))) return true;
    for (const orbeLinestring *l = geom->first_linestring; l; l = l->next)
        if (!all_finite(l->coords, l->points)) return true;
    for (const orbePolygon *g = geom->first_polygon; g; g = g->next) {
        if (g->exterior && !all_finite(g->exterior->coords, g->exterior->points)) return true;
        for (int i = 0; i < g->num_interiors; i++)
            if (!all_finite(g->interiors[i].coords, g->interiors[i].points)) return true;
    }
    return false;
}

GeosPtr linestring_to_geos(GEOSContextHandle_t h, const orbeLinestring *line) {
    GEOSCoordSequence *seq = coord_seq(h, line->coords, line->points);
    if (!seq) return geos_ptr(h, nullptr);
    return geos_ptr(h, GEOSGeom_createLineString_r(h, seq));
}

GeosPtr to_geos(GEOSContextHandle_t h, orbeGeomColl *geom) {
    if (!h || !geom) return geos_ptr(h, nullptr);
    int points, lines, polygons;
    count_items(geom, points, lines, polygons);
    if (points + lines + polygons == 0) return geos_ptr(h, nullptr);
    const int cls = class_for(points, lines, polygons, geom->declared_type);
    switch (cls) {
        case ORBE_POINT: return point_to_geos(h, geom->first_point);
        case ORBE_LINESTRING: return linestring_to_geos(h, geom->first_linestring);
        case ORBE_POLYGON: return polygon_to_geos(h, geom->first_polygon);
        default: break;
    }
    std::vector<GeosPtr> parts;
    parts.reserve(size_t(points + lines + polygons));
    if (!collect_parts(h, geom, parts)) return geos_ptr(h, nullptr);
    std::vector<GEOSGeometry *> raw;
    raw.reserve(parts.size());
    for (auto &part : parts) raw.push_back(part.release());
    if (raw.empty()) return geos_ptr(h, GEOSGeom_createEmptyCollection_r(h, geos_collection_type(cls)));
    // The engine takes the parts over whether or not it builds the collection.
    return geos_ptr(h, GEOSGeom_createCollection_r(h, geos_collection_type(cls), raw.data(), unsigned(raw.size())));
}

GeomPtr from_geos(GEOSContextHandle_t h, const GEOSGeometry *g) {
    if (!h || !g) return nullptr;
    const int cls = wkb_class(GEOSGeomTypeId_r(h, g));
    if (cls >= ORBE_MULTIPOINT && GEOSisEmpty_r(h, g) == 0) {
        const int n = GEOSGetNumGeometries_r(h, g);
        if (n < 0) return nullptr;
        if (has_nested_collection(h, g, n)) return from_geos_wkb(h, g);
    }
    GeomPtr out(orbeAllocGeomColl());
    if (!out) throw std::bad_alloc();
    out->declared_type = cls;
    if (cls >= ORBE_MULTIPOINT) {
        const int n = GEOSGetNumGeometries_r(h, g);
        for (int i = 0; i < n; i++) {
            const GEOSGeometry *part = GEOSGetGeometryN_r(h, g, i);
            if (part) add_simple(h, out.get(), part);
        }
    } else {
        add_simple(h, out.get(), g);
    }
    orbeMbrGeometry(out.get());
    return out;
}

}  // namespace nerita
