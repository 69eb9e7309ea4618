// geos_bridge.cpp -- the orbe functions that delegate topology to the GEOS
// engine: buffers, hulls, simplification, boundaries, overlays, validity
// tests, the named predicates and relate patterns, measures, centroids and
// polygonization.  Each call hands its arguments to the calling thread's
// engine context, runs one engine operation and brings the answer back into
// the model; no engine object outlives the call.  The SQL functions such as
// Intersects(), Buffer(), Area() and GUnion() are built on these.
#include <cmath>
#include <vector>

#include "geometry/model_internal.h"
#include "nerita/operations.h"
#include "operations/geos_context.h"
#include "operations/geos_convert.h"

using nerita::c_guard;
using nerita::GeomPtr;
using nerita::GeosPtr;

namespace {

// One geometry-valued operation: null input or an argument the engine
// cannot take gives null; the answer gets the first argument's SRID.
template <class Op>
orbeGeomColl *unary_geometry(orbeGeomColl *geom, Op op) {
    if (!geom) return nullptr;
    return c_guard<orbeGeomColl *>(nullptr, [&]() -> orbeGeomColl * {
        GEOSContextHandle_t h = nerita::geos_handle();
        GeosPtr g = nerita::to_geos(h, geom);
        if (!g) return nullptr;
        GeosPtr answer = nerita::geos_ptr(h, op(h, g.get()));
        g.reset();
        if (!answer) return nullptr;
        GeomPtr out = nerita::from_geos(h, answer.get());
        if (!out) return nullptr;
        out->srid = geom->srid;
        return out.release();
    });
}

template <class Op>
orbeGeomColl *binary_geometry(orbeGeomColl *a, orbeGeomColl *b, Op op) {
    if (!a || !b) return nullptr;
    return c_guard<orbeGeomColl *>(nullptr, [&]() -> orbeGeomColl * {
        GEOSContextHandle_t h = nerita::geos_handle();
        GeosPtr ga = nerita::to_geos(h, a);
        if (!ga) return nullptr;
        GeosPtr gb = nerita::to_geos(h, b);
        if (!gb) return nullptr;
        GeosPtr answer = nerita::geos_ptr(h, op(h, ga.get(), gb.get()));
        ga.reset();
        gb.reset();
        if (!answer) return nullptr;
        GeomPtr out = nerita::from_geos(h, answer.get());
        if (!out) return nullptr;
        out->srid = a->srid;
        return out.release();
    });
}

// A test on two geometries: the engine's 0, 1 or 2; -1 when an argument is
// null or cannot be handed to the engine.
template <class Op>
int binary_test(orbeGeomColl *a, orbeGeomColl *b, Op op) {
    if (!a || !b) return -1;
    return c_guard(-1, [&] {
        GEOSContextHandle_t h = nerita::geos_handle();
        GeosPtr ga = nerita::to_geos(h, a);
        if (!ga) return -1;
        GeosPtr gb = nerita::to_geos(h, b);
        if (!gb) return -1;
        return int(static_cast<signed char>(op(h, ga.get(), gb.get())));
    });
}

// A test on one engine geometry: 1, 0, or -1 for the engine's exception 2.
int unary_flag(GEOSContextHandle_t h, GeosPtr g, char (*test)(GEOSContextHandle_t, const GEOSGeometry *)) {
    if (!g) return -1;
    const int r = int(static_cast<signed char>(test(h, g.get())));
    return r == 2 ? -1 : r;
}

int unary_test(orbeGeomColl *geom, char (*test)(GEOSContextHandle_t, const GEOSGeometry *)) {
    if (!geom) return -1;
    return c_guard(-1, [&] {
        GEOSContextHandle_t h = nerita::geos_handle();
        return unary_flag(h, nerita::to_geos(h, geom), test);
    });
}

int unary_measure(orbeGeomColl *geom, double *out,
                  int (*measure)(GEOSContextHandle_t, const GEOSGeometry *, double *)) {
    if (!geom) return 0;
    return c_guard(0, [&] {
        GEOSContextHandle_t h = nerita::geos_handle();
        GeosPtr g = nerita::to_geos(h, geom);
        if (!g) return 0;
        double value = 0.0;
        const int ok = measure(h, g.get(), &value);
        if (ok && out) *out = value;
        return ok;
    });
}

// A point answer (centroid, point on surface): 1 and its coordinates when
// the engine's answer holds a point.
int point_answer(orbeGeomColl *geom, double *x, double *y,
                 GEOSGeometry *(*op)(GEOSContextHandle_t, const GEOSGeometry *)) {
    if (!geom) return 0;
    return c_guard(0, [&] {
        GEOSContextHandle_t h = nerita::geos_handle();
        GeosPtr g = nerita::to_geos(h, geom);
        if (!g) return 0;
        GeosPtr answer = nerita::geos_ptr(h, op(h, g.get()));
        g.reset();
        if (!answer) return 0;
        GeomPtr pt = nerita::from_geos(h, answer.get());
        if (!pt || !pt->first_point) return 0;
        if (x) *x = pt->first_point->x;
        if (y) *y = pt->first_point->y;
        return 1;
    });
}

// A single item declared as the multi-form when the first operand of the
// union was declared so.
void keep_multi_declaration(orbeGeomColl *answer, const orbeGeomColl *a) {
    if (answer->declared_type == ORBE_POINT && a->declared_type == ORBE_MULTIPOINT)
        answer->declared_type = ORBE_MULTIPOINT;
    else if (answer->declared_type == ORBE_LINESTRING && a->declared_type == ORBE_MULTILINESTRING)
        answer->declared_type = ORBE_MULTILINESTRING;
    else if (answer->declared_type == ORBE_POLYGON && a->declared_type == ORBE_MULTIPOLYGON)
        answer->declared_type = ORBE_MULTIPOLYGON;
}

orbeGeomColl *polygonize(orbeGeomColl *geom, int force_multi) {
    GEOSContextHandle_t h = nerita::geos_handle();
    if (!h) return nullptr;
    std::vector<GeosPtr> lines;
    for (const orbeLinestring *l = geom->first_linestring; l; l = l->next) {
        lines.push_back(nerita::linestring_to_geos(h, l));
        if (!lines.back()) return nullptr;
    }
    std::vector<const GEOSGeometry *> raw;
    raw.reserve(lines.size());
    for (auto &l : lines) raw.push_back(l.get());
    GeosPtr answer = nerita::geos_ptr(h, GEOSPolygonize_r(h, raw.empty() ? nullptr : raw.data(), unsigned(raw.size())));
    raw.clear();
    lines.clear();
    if (!answer) return nullptr;
    GeomPtr out = nerita::from_geos(h, answer.get());
    if (!out || out->first_point || out->first_linestring) return nullptr;
    out->srid = geom->srid;
    int points, linestrings, polygons;
    nerita::count_items(out.get(), points, linestrings, polygons);
    out->declared_type = (polygons == 1 && !force_multi) ? ORBE_POLYGON : ORBE_MULTIPOLYGON;
    return out.release();
}

}  // namespace

extern "C" {

orbeGeomColl *orbeGeomCollBuffer(orbeGeomColl *geom, double radius, int points) {
    return unary_geometry(geom, [&](GEOSContextHandle_t h, const GEOSGeometry *g) {
        return GEOSBuffer_r(h, g, radius, points);
    });
}

orbeGeomColl *orbeConvexHull(orbeGeomColl *geom) { return unary_geometry(geom, GEOSConvexHull_r); }

orbeGeomColl *orbeGeomCollSimplify(orbeGeomColl *geom, double tolerance) {
    return unary_geometry(geom, [&](GEOSContextHandle_t h, const GEOSGeometry *g) {
        return GEOSSimplify_r(h, g, tolerance);
    });
}

orbeGeomColl *orbeGeomCollSimplifyPreserveTopology(orbeGeomColl *geom, double tolerance) {
    return unary_geometry(geom, [&](GEOSContextHandle_t h, const GEOSGeometry *g) {
        return GEOSTopologyPreserveSimplify_r(h, g, tolerance);
    });
}

orbeGeomColl *orbeBoundary(orbeGeomColl *geom) { return unary_geometry(geom, GEOSBoundary_r); }

orbeGeomColl *orbeGeometryIntersection(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return binary_geometry(geom1, geom2, GEOSIntersection_r);
}

orbeGeomColl *orbeGeometryDifference(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return binary_geometry(geom1, geom2, GEOSDifference_r);
}

orbeGeomColl *orbeGeometrySymDifference(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return binary_geometry(geom1, geom2, GEOSSymDifference_r);
}

orbeGeomColl *orbeGeometryUnion(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    orbeGeomColl *answer = binary_geometry(geom1, geom2, GEOSUnion_r);
    if (answer) keep_multi_declaration(answer, geom1);
    return answer;
}

int orbeGetPointOnSurface(orbeGeomColl *geom, double *x, double *y) {
    return point_answer(geom, x, y, GEOSPointOnSurface_r);
}

int orbeGeomCollCentroid(orbeGeomColl *geom, double *x, double *y) {
    return point_answer(geom, x, y, GEOSGetCentroid_r);
}

int orbeIsValid(orbeGeomColl *geom) { return unary_test(geom, GEOSisValid_r); }

int orbeIsSimple(orbeGeomColl *geom) { return unary_test(geom, GEOSisSimple_r); }

int orbeIsRing(orbeLinestring *line) {
    if (!line) return -1;
    return c_guard(-1, [&] {
        GEOSContextHandle_t h = nerita::geos_handle();
        if (!h) return -1;
        return unary_flag(h, nerita::linestring_to_geos(h, line), GEOSisRing_r);
    });
}

int orbeGeomCollDistance(orbeGeomColl *geom1, orbeGeomColl *geom2, double *dist) {
    if (!geom1 || !geom2) return 0;
    return c_guard(0, [&] {
        GEOSContextHandle_t h = nerita::geos_handle();
        GeosPtr a = nerita::to_geos(h, geom1);
        if (!a) return 0;
        GeosPtr b = nerita::to_geos(h, geom2);
        if (!b) return 0;
        double value = 0.0;
        const int ok = GEOSDistance_r(h, a.get(), b.get(), &value);
        if (ok && dist) *dist = value;
        return ok;
    });
}

int orbeGeomCollArea(orbeGeomColl *geom, double *area) { return unary_measure(geom, area, GEOSArea_r); }

int orbeGeomCollLength(orbeGeomColl *geom, double *length) { return unary_measure(geom, length, GEOSLength_r); }

int orbeGeomCollRelate(orbeGeomColl *geom1, orbeGeomColl *geom2, const char *pattern) {
    if (!pattern) return -1;
    return binary_test(geom1, geom2, [&](GEOSContextHandle_t h, const GEOSGeometry *a, const GEOSGeometry *b) {
        return GEOSRelatePattern_r(h, a, b, pattern);
    });
}

int orbeGeomCollEquals(orbeGeomColl *geom1, orbeGeomColl *geom2) { return binary_test(geom1, geom2, GEOSEquals_r); }

int orbeGeomCollIntersects(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return binary_test(geom1, geom2, GEOSIntersects_r);
}

int orbeGeomCollDisjoint(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return binary_test(geom1, geom2, GEOSDisjoint_r);
}

int orbeGeomCollOverlaps(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return binary_test(geom1, geom2, GEOSOverlaps_r);
}

int orbeGeomCollCrosses(orbeGeomColl *geom1, orbeGeomColl *geom2) { return binary_test(geom1, geom2, GEOSCrosses_r); }

int orbeGeomCollTouches(orbeGeomColl *geom1, orbeGeomColl *geom2) { return binary_test(geom1, geom2, GEOSTouches_r); }

int orbeGeomCollWithin(orbeGeomColl *geom1, orbeGeomColl *geom2) { return binary_test(geom1, geom2, GEOSWithin_r); }

int orbeGeomCollContains(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return binary_test(geom1, geom2, GEOSContains_r);
}

orbeGeomColl *orbePolygonize(orbeGeomColl *geom, int force_multi) {
    if (!geom) return nullptr;
    return c_guard<orbeGeomColl *>(nullptr, [&] { return polygonize(geom, force_multi); });
}

}  // extern "C"
