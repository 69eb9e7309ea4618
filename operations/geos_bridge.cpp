// geos_bridge.cpp -- the orbe functions that delegate topology to the GEOS
// engine: buffers, hulls, simplification, boundaries, overlays, validity
// tests, the named predicates and relate patterns, measures, centroids and
// polygonization, parameterised buffers, DE-9IM matrices and area
// building; and for the ST_ functions make-valid and validity reasons,
// distance-within, nearest points, Hausdorff / Frechet / greatest distances,
// interpolation and projection along lines, line merging, offset curves,
// densifying, reversal, noding, snapping, shared paths, concave hulls,
// Voronoi diagrams, Delaunay triangulations and precision reduction.  Each
// call hands its arguments to the calling thread's
// engine context, runs one engine operation and brings the answer back into
// the model; no engine object outlives the call.  The SQL functions such as
// Intersects(), Buffer(), Area() and GUnion() are built on these.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/model_internal.h"
#include "nerita/operations.h"
#include "operations/geos_context.h"
#include "operations/geos_convert.h"
#include "operations/geos_ops.h"

namespace nerita::geos_ops {
namespace {

// One geometry-valued operation: null input or an argument the engine
// cannot take gives null; the answer gets the first argument's SRID.
template <class Op>
orbeGeomColl *unary_geometry(orbeGeomColl *geom, Op op) {
    if (!geom) return nullptr;
    // The lambda names its return type because it returns both nullptr and a pointer, which type
    // deduction would reject.
    return c_guard<orbeGeomColl *>(nullptr, [&]() -> orbeGeomColl * {
        GEOSContextHandle_t h = geos_handle();
        GeosPtr g = to_geos(h, geom);
        if (!g) return nullptr;
        GeosPtr answer = geos_ptr(h, op(h, g.get()));
        // The engine's copy of the input goes before the answer is converted back, so a large
        // input does not sit in memory beside both forms of the answer.
        g.reset();
        if (!answer) return nullptr;
        GeomPtr out = from_geos(h, answer.get());
        if (!out) return nullptr;
        // This replaces whatever SRID came back with the answer, so the result matches the input
        // geometry even when the engine step carried none.
        out->srid = geom->srid;
        return out.release();
    });
}

// The two-operand form of unary_geometry. Either null, or either conversion failing, gives null.
// The SRIDs of a and b are not compared; the answer takes a's. Operands reach op in the order
// given, which matters for operations such as difference and snap.
template <class Op>
orbeGeomColl *binary_geometry(orbeGeomColl *a, orbeGeomColl *b, Op op) {
    if (!a || !b) return nullptr;
    return c_guard<orbeGeomColl *>(nullptr, [&]() -> orbeGeomColl * {
        GEOSContextHandle_t h = geos_handle();
        GeosPtr ga = to_geos(h, a);
        if (!ga) return nullptr;
        GeosPtr gb = to_geos(h, b);
        if (!gb) return nullptr;
        GeosPtr answer = geos_ptr(h, op(h, ga.get(), gb.get()));
        // Both input copies can go here because the engine's answer is an independent geometry
        // that does not point into them.
        ga.reset();
        gb.reset();
        if (!answer) return nullptr;
        GeomPtr out = from_geos(h, answer.get());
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
    // Unlike unary_flag, this leaves the engine's 2 (an exception inside the predicate) as it is,
    // so a caller can see four results: 1, 0, 2 and -1. Testing the result for non-zero would
    // therefore take both failure values for a yes.
    return c_guard(-1, [&] {
        GEOSContextHandle_t h = geos_handle();
        GeosPtr ga = to_geos(h, a);
        if (!ga) return -1;
        GeosPtr gb = to_geos(h, b);
        if (!gb) return -1;
        // Going through signed char gives the same number whether plain char is signed or unsigned
        // on the platform.
        return int(static_cast<signed char>(op(h, ga.get(), gb.get())));
    });
}

// A test on one engine geometry: 1, 0, or -1 for the engine's exception 2.
int unary_flag(GEOSContextHandle_t h, GeosPtr g, char (*test)(GEOSContextHandle_t, const GEOSGeometry *)) {
    // The geometry is taken by value, so a failed conversion can be passed straight in and gives
    // -1, and a good one is released when this function returns.
    if (!g) return -1;
    const int r = int(static_cast<signed char>(test(h, g.get())));
    return r == 2 ? -1 : r;
}

// Runs one engine predicate on a whole collection. A null input, a failed conversion and an engine
// exception all end as -1, so they cannot be told apart here.
int unary_test(orbeGeomColl *geom, char (*test)(GEOSContextHandle_t, const GEOSGeometry *)) {
    if (!geom) return -1;
    return c_guard(-1, [&] {
        GEOSContextHandle_t h = geos_handle();
        return unary_flag(h, to_geos(h, geom), test);
    });
}

// Returns the engine's success flag, not the measure. The measure goes to out on success alone,
// and out may be null when the caller wants just the flag.
int unary_measure(orbeGeomColl *geom, double *out,
                  int (*measure)(GEOSContextHandle_t, const GEOSGeometry *, double *)) {
    if (!geom) return 0;
    return c_guard(0, [&] {
        GEOSContextHandle_t h = geos_handle();
        GeosPtr g = to_geos(h, geom);
        if (!g) return 0;
        // The engine writes to this local first, so a failed measurement leaves the caller's
        // variable as it was.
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
        GEOSContextHandle_t h = geos_handle();
        GeosPtr g = to_geos(h, geom);
        if (!g) return 0;
        GeosPtr answer = geos_ptr(h, op(h, g.get()));
        g.reset();
        if (!answer) return 0;
        GeomPtr pt = from_geos(h, answer.get());
        // An answer that holds no point, as can happen for an empty input, counts as failure and
        // leaves x and y unwritten.
        if (!pt || !pt->first_point) return 0;
        if (x) *x = pt->first_point->x;
        if (y) *y = pt->first_point->y;
        return 1;
    });
}

// A single item declared as the multi-form when the first operand of the
// union was declared so.
void keep_multi_declaration(orbeGeomColl *answer, const orbeGeomColl *a) {
    // The union of a MULTIPOINT and a POINT at the same place is one point; with the MULTIPOINT
    // first it is declared MULTIPOINT, with the POINT first it is not touched here. Only the
    // declared type changes, not the items, and an answer of another kind than a is left alone.
    if (answer->declared_type == ORBE_POINT && a->declared_type == ORBE_MULTIPOINT)
        answer->declared_type = ORBE_MULTIPOINT;
    else if (answer->declared_type == ORBE_LINESTRING && a->declared_type == ORBE_MULTILINESTRING)
        answer->declared_type = ORBE_MULTILINESTRING;
    else if (answer->declared_type == ORBE_POLYGON && a->declared_type == ORBE_MULTIPOLYGON)
        answer->declared_type = ORBE_MULTIPOLYGON;
}

// Builds polygons from the linestrings of a collection; its points and polygons are not looked at.
// Must run under c_guard, as polygonize() does, because the vectors can throw.
orbeGeomColl *polygonize_lines(const orbeGeomColl *geom, int force_multi) {
    GEOSContextHandle_t h = geos_handle();
    // The handle is tested here because a collection without linestrings skips the loop and would
    // go directly to the engine call.
    if (!h) return nullptr;
    std::vector<GeosPtr> lines;
    for (const orbeLinestring *l = geom->first_linestring; l; l = l->next) {
        lines.push_back(linestring_to_geos(h, l));
        // One linestring that cannot be converted fails the whole call; those already converted
        // are released with the vector.
        if (!lines.back()) return nullptr;
    }
    // These are borrowed pointers for the engine's array argument. Ownership stays in lines, which
    // must live until GEOSPolygonize_r has returned.
    std::vector<const GEOSGeometry *> raw;
    raw.reserve(lines.size());
    for (auto &l : lines) raw.push_back(l.get());
    GeosPtr answer = geos_ptr(h, GEOSPolygonize_r(h, raw.empty() ? nullptr : raw.data(), unsigned(raw.size())));
    // The borrowed pointers are dropped before their owners, so raw never holds dangling entries.
    // Freeing the lines here also keeps them from overlapping with the conversion of the answer.
    raw.clear();
    lines.clear();
    if (!answer) return nullptr;
    GeomPtr out = from_geos(h, answer.get());
    // A polygonizer's answer should hold polygons alone, so one that brings points or linestrings
    // is refused instead of being declared a polygon type.
    if (!out || out->first_point || out->first_linestring) return nullptr;
    out->srid = geom->srid;
    int points, linestrings, polygons;
    count_items(out.get(), points, linestrings, polygons);
    // One polygon with force_multi 0 is declared POLYGON; one polygon with force_multi 1, or three
    // polygons with either setting, is declared MULTIPOLYGON.
    out->declared_type = (polygons == 1 && !force_multi) ? ORBE_POLYGON : ORBE_MULTIPOLYGON;
    return out.release();
}

}  // namespace

// The engine takes points as the number of segments per quarter circle: 8 around a single point
// gives a ring of 32 segments. A negative radius shrinks polygons and can leave an empty answer.
orbeGeomColl *buffer(orbeGeomColl *geom, double radius, int points) {
    return unary_geometry(
        geom, [&](GEOSContextHandle_t h, const GEOSGeometry *g) { return GEOSBuffer_r(h, g, radius, points); });
}

// Engine functions whose parameters are just the handle and the geometry fit Op directly and need
// no lambda.
orbeGeomColl *convex_hull(orbeGeomColl *geom) { return unary_geometry(geom, GEOSConvexHull_r); }

// This simplifier treats lines and rings one by one, so the result may cross itself or lose small
// parts; simplify_preserve_topology avoids that at a higher cost.
orbeGeomColl *simplify(orbeGeomColl *geom, double tolerance) {
    return unary_geometry(
        geom, [&](GEOSContextHandle_t h, const GEOSGeometry *g) { return GEOSSimplify_r(h, g, tolerance); });
}

// The engine's topology-preserving simplifier indexes segments in a quadtree
// whose cell sizes are powers of two; for an extent near the largest double
// the cell size overflows and the engine never returns.  Such geometries get
// the failure value instead.
namespace {

// Doubles end just below 2^1024, so a limit of 2^1020 leaves a factor of 16 for cell sizes that
// are rounded up to larger powers of two.
const double kQuadtreeSafeExtent = std::ldexp(1.0, 1020);

// True when both the width and the height of g lie below limit. The getters report failure for an
// empty geometry, which is let through.
bool extent_within(GEOSContextHandle_t h, const GEOSGeometry *g, double limit) {
    double x0, x1, y0, y1;
    if (!GEOSGeom_getXMin_r(h, g, &x0) || !GEOSGeom_getXMax_r(h, g, &x1) || !GEOSGeom_getYMin_r(h, g, &y0) ||
        !GEOSGeom_getYMax_r(h, g, &y1))
        return true;  // empty: nothing to index
    // An extent too large for a double also fails the test: from -1e308 to 1e308 the difference
    // overflows to infinity, which is not below the limit. A NaN difference compares false and is
    // refused too.
    return x1 - x0 < limit && y1 - y0 < limit;
}

}  // namespace

orbeGeomColl *simplify_preserve_topology(orbeGeomColl *geom, double tolerance) {
    return unary_geometry(geom, [&](GEOSContextHandle_t h, const GEOSGeometry *g) -> GEOSGeometry * {
        // A null from the operation takes the same way out of unary_geometry as an engine failure,
        // so the caller gets null in both cases.
        if (!extent_within(h, g, kQuadtreeSafeExtent)) return nullptr;
        return GEOSTopologyPreserveSimplify_r(h, g, tolerance);
    });
}

orbeGeomColl *boundary(orbeGeomColl *geom) { return unary_geometry(geom, GEOSBoundary_r); }

orbeGeomColl *intersection(orbeGeomColl *a, orbeGeomColl *b) { return binary_geometry(a, b, GEOSIntersection_r); }

// The order counts here: this is the part of a outside b. Intersection, union and symmetric
// difference cover the same area with the operands exchanged.
orbeGeomColl *difference(orbeGeomColl *a, orbeGeomColl *b) { return binary_geometry(a, b, GEOSDifference_r); }

orbeGeomColl *sym_difference(orbeGeomColl *a, orbeGeomColl *b) { return binary_geometry(a, b, GEOSSymDifference_r); }

orbeGeomColl *union_of(orbeGeomColl *a, orbeGeomColl *b) {
    orbeGeomColl *answer = binary_geometry(a, b, GEOSUnion_r);
    // The other overlays keep the declared type that the conversion gave them; union alone carries
    // over a's multi-form.
    if (answer) keep_multi_declaration(answer, a);
    return answer;
}

// The point lies on the geometry itself, whereas centroid() can fall outside it, for example in
// the opening of a C-shaped polygon.
int point_on_surface(orbeGeomColl *geom, double *x, double *y) {
    return point_answer(geom, x, y, GEOSPointOnSurface_r);
}

int centroid(orbeGeomColl *geom, double *x, double *y) { return point_answer(geom, x, y, GEOSGetCentroid_r); }

// A NaN or infinite coordinate is never valid; the engine is not handed one.
int is_valid(orbeGeomColl *geom) {
    // A null geometry passes this test by and gets -1 from unary_test, so "invalid" (0) and "no
    // geometry" (-1) stay apart.
    if (geom && has_non_finite_coordinate(geom)) return 0;
    return unary_test(geom, GEOSisValid_r);
}

int is_simple(orbeGeomColl *geom) { return unary_test(geom, GEOSisSimple_r); }

// Takes a bare linestring instead of a collection, hence its own guard and handle check in place
// of unary_test. A ring must be both closed and simple, so a closed figure of eight gives 0.
int is_ring(const orbeLinestring *line) {
    if (!line) return -1;
    return c_guard(-1, [&] {
        GEOSContextHandle_t h = geos_handle();
        if (!h) return -1;
        return unary_flag(h, linestring_to_geos(h, line), GEOSisRing_r);
    });
}

// Points and lines have area 0 and still return 1, so a zero in value is not a sign of failure.
int area(orbeGeomColl *geom, double *value) { return unary_measure(geom, value, GEOSArea_r); }

// For polygons the engine's length is the perimeter, with the rings of the holes included.
int length(orbeGeomColl *geom, double *value) { return unary_measure(geom, value, GEOSLength_r); }

// The pattern has nine places, each T, F, *, 0, 1 or 2; "T*F**F***" asks whether a lies within b.
// A null pattern gives -1 like a null geometry, while a pattern the engine rejects comes back as
// its 2.
int relate(orbeGeomColl *a, orbeGeomColl *b, const char *pattern) {
    if (!pattern) return -1;
    return binary_test(a, b, [&](GEOSContextHandle_t h, const GEOSGeometry *ga, const GEOSGeometry *gb) {
        return GEOSRelatePattern_r(h, ga, gb, pattern);
    });
}

// Equality is of the point sets, so two rings with different start vertices or directions are
// equal.
int equals(orbeGeomColl *a, orbeGeomColl *b) { return binary_test(a, b, GEOSEquals_r); }
int intersects(orbeGeomColl *a, orbeGeomColl *b) { return binary_test(a, b, GEOSIntersects_r); }
// The opposite of intersects() for results 0 and 1 only. On failure both give the same 2 or -1, so
// neither may be replaced by negating the other.
int disjoint(orbeGeomColl *a, orbeGeomColl *b) { return binary_test(a, b, GEOSDisjoint_r); }
int overlaps(orbeGeomColl *a, orbeGeomColl *b) { return binary_test(a, b, GEOSOverlaps_r); }
int crosses(orbeGeomColl *a, orbeGeomColl *b) { return binary_test(a, b, GEOSCrosses_r); }
int touches(orbeGeomColl *a, orbeGeomColl *b) { return binary_test(a, b, GEOSTouches_r); }
// A point on a polygon's boundary is not within it, because the interiors must meet; covered_by()
// accepts that point. contains() and covers() are the same two tests with the operands exchanged.
int within(orbeGeomColl *a, orbeGeomColl *b) { return binary_test(a, b, GEOSWithin_r); }
int contains(orbeGeomColl *a, orbeGeomColl *b) { return binary_test(a, b, GEOSContains_r); }
int covers(orbeGeomColl *a, orbeGeomColl *b) { return binary_test(a, b, GEOSCovers_r); }
int covered_by(orbeGeomColl *a, orbeGeomColl *b) { return binary_test(a, b, GEOSCoveredBy_r); }

orbeGeomColl *polygonize(const orbeGeomColl *geom, int force_multi) {
    if (!geom) return nullptr;
    return c_guard<orbeGeomColl *>(nullptr, [&] { return polygonize_lines(geom, force_multi); });
}

// The style goes to the engine through a parameter object that is created, filled and destroyed
// inside this one operation.
orbeGeomColl *buffer_with_style(orbeGeomColl *geom, double radius, const BufferStyle &style) {
    return unary_geometry(geom, [&](GEOSContextHandle_t h, const GEOSGeometry *g) -> GEOSGeometry * {
        GEOSBufferParams *params = GEOSBufferParams_create_r(h);
        if (!params) return nullptr;
        GEOSGeometry *answer = nullptr;
        // The setters return 0 when they refuse a value; the chain then stops and answer stays
        // null. The cap and join styles are cast straight to int, so their enum values must equal
        // the engine's own codes.
        if (GEOSBufferParams_setQuadrantSegments_r(h, params, style.quadrant_segments) &&
            GEOSBufferParams_setEndCapStyle_r(h, params, int(style.cap)) &&
            GEOSBufferParams_setJoinStyle_r(h, params, int(style.join)) &&
            GEOSBufferParams_setMitreLimit_r(h, params, style.mitre_limit) &&
            GEOSBufferParams_setSingleSided_r(h, params, style.single_sided ? 1 : 0))
            answer = GEOSBufferWithParams_r(h, g, params, radius);
        // Reached whether or not the settings were accepted, so the parameter object is freed on
        // both paths.
        GEOSBufferParams_destroy_r(h, params);
        return answer;
    });
}

// Fills matrix with the nine relation characters and a closing zero byte. When it returns false,
// matrix has not been written.
bool relate_matrix(orbeGeomColl *a, orbeGeomColl *b, char matrix[10]) {
    if (!a || !b) return false;
    return c_guard(false, [&] {
        GEOSContextHandle_t h = geos_handle();
        GeosPtr ga = to_geos(h, a);
        if (!ga) return false;
        GeosPtr gb = to_geos(h, b);
        if (!gb) return false;
        char *answer = GEOSRelate_r(h, ga.get(), gb.get());
        if (!answer) return false;
        // Nine characters plus the zero byte make the 10 bytes copied, exactly the size of the
        // caller's array. Text of another length is refused, and the engine's string is freed
        // either way.
        const bool ok = std::strlen(answer) == 9;
        if (ok) std::memcpy(matrix, answer, 10);
        GEOSFree_r(h, answer);
        return ok;
    });
}

// Works from linework rather than finished polygons: a ring inside another becomes a hole in the
// resulting area.
orbeGeomColl *build_area(orbeGeomColl *geom) { return unary_geometry(geom, GEOSBuildArea_r); }

// ---- validity, nearness, lines and constructions ---------------------------

orbeGeomColl *make_valid(orbeGeomColl *geom) { return unary_geometry(geom, GEOSMakeValid_r); }

namespace {

// A text the engine allocated, taken over as a std::string.
bool take_engine_text(GEOSContextHandle_t h, char *text, std::string &out) {
    // Without text, out keeps its contents and nothing is freed. Otherwise the string is copied
    // before the engine's memory is given back, and text must not be used afterwards.
    if (!text) return false;
    out = text;
    GEOSFree_r(h, text);
    return true;
}

}  // namespace

// A return of 1 means that reason was filled in, not that the geometry is valid; for a valid one
// the engine supplies a text saying so.
int is_valid_reason(orbeGeomColl *geom, std::string &reason) {
    if (!geom) return 0;
    if (has_non_finite_coordinate(geom)) {
        reason = "Invalid Coordinate";
        return 1;
    }
    return c_guard(0, [&] {
        GEOSContextHandle_t h = geos_handle();
        GeosPtr g = to_geos(h, geom);
        if (!g) return 0;
        return take_engine_text(h, GEOSisValidReason_r(h, g.get()), reason) ? 1 : 0;
    });
}

// The return value tells whether the test could be made, and valid holds its verdict. x and y are
// set only when the engine names a place, so callers should initialise them; the branch for
// non-finite coordinates leaves them alone.
int is_valid_detail(orbeGeomColl *geom, int &valid, std::string &reason, double &x, double &y) {
    if (!geom) return 0;
    if (has_non_finite_coordinate(geom)) {
        valid = 0;
        reason = "Invalid Coordinate";
        return 1;
    }
    return c_guard(0, [&] {
        GEOSContextHandle_t h = geos_handle();
        GeosPtr g = to_geos(h, geom);
        if (!g) return 0;
        char *text = nullptr;
        GEOSGeometry *where = nullptr;
        const char r = GEOSisValidDetail_r(h, g.get(), 0, &text, &where);
        // Taking ownership before r is examined means the location is released on the failure
        // return as well.
        GeosPtr location = geos_ptr(h, where);
        if (r == 2) {
            if (text) GEOSFree_r(h, text);
            return 0;
        }
        valid = r == 1;
        // The engine may give no text, as for a valid geometry; clearing first keeps an old reason
        // from surviving in the caller's string.
        reason.clear();
        if (text) take_engine_text(h, text, reason);
        // An empty point has no coordinates to read, so it is treated like no location at all.
        if (location && !GEOSisEmpty_r(h, location.get())) {
            GEOSGeomGetX_r(h, location.get(), &x);
            GEOSGeomGetY_r(h, location.get(), &y);
        }
        return 1;
    });
}

// The first pair in xy lies on a and the second on b. For the point (0,0) and a line from (3,-1)
// to (3,1) the result is 0, 0, 3, 0.
int nearest_points(orbeGeomColl *a, orbeGeomColl *b, double xy[4]) {
    if (!a || !b) return 0;
    return c_guard(0, [&] {
        GEOSContextHandle_t h = geos_handle();
        GeosPtr ga = to_geos(h, a);
        if (!ga) return 0;
        GeosPtr gb = to_geos(h, b);
        if (!gb) return 0;
        GEOSCoordSequence *seq = GEOSNearestPoints_r(h, ga.get(), gb.get());
        if (!seq) return 0;
        const int ok =
            GEOSCoordSeq_getXY_r(h, seq, 0, &xy[0], &xy[1]) && GEOSCoordSeq_getXY_r(h, seq, 1, &xy[2], &xy[3]);
        // The sequence belongs to this call, so it is destroyed after both reads, even when one of
        // them failed. In that case xy may be partly written.
        GEOSCoordSeq_destroy_r(h, seq);
        return ok ? 1 : 0;
    });
}

namespace {

// The two-geometry form of unary_measure: the result is the success flag, and out, which may be
// null, is written on success alone.
template <class Op>
int binary_measure(orbeGeomColl *a, orbeGeomColl *b, double *out, Op op) {
    if (!a || !b) return 0;
    return c_guard(0, [&] {
        GEOSContextHandle_t h = geos_handle();
        GeosPtr ga = to_geos(h, a);
        if (!ga) return 0;
        GeosPtr gb = to_geos(h, b);
        if (!gb) return 0;
        double value = 0.0;
        const int ok = op(h, ga.get(), gb.get(), &value);
        if (ok && out) *out = value;
        return ok;
    });
}

// Every vertex of a collection, appended to xy as x, y pairs.
void append_vertices(const orbeGeomColl *geom, std::vector<double> &xy) {
    for (const orbePoint *p = geom->first_point; p; p = p->next) {
        xy.push_back(p->x);
        xy.push_back(p->y);
    }
    // Coordinates are stored as x, y pairs, so 3 points append 6 numbers. Linestrings and points
    // matter here because the hull of vertices on one line is a line, and the hull of a single
    // place is a point.
    for (const orbeLinestring *l = geom->first_linestring; l; l = l->next)
        xy.insert(xy.end(), l->coords, l->coords + 2 * size_t(l->points));
    // Holes are left out: the caller passes convex hulls, which have none.
    for (const orbePolygon *p = geom->first_polygon; p; p = p->next)
        if (p->exterior)
            xy.insert(xy.end(), p->exterior->coords, p->exterior->coords + 2 * size_t(p->exterior->points));
}

// The vertices of the convex hull: the farthest points of two geometries
// are vertices of their hulls.
bool hull_vertices(GEOSContextHandle_t h, orbeGeomColl *geom, std::vector<double> &xy) {
    GeosPtr g = to_geos(h, geom);
    if (!g) return false;
    GeosPtr hull = geos_ptr(h, GEOSConvexHull_r(h, g.get()));
    g.reset();
    if (!hull) return false;
    GeomPtr out = from_geos(h, hull.get());
    if (!out) return false;
    append_vertices(out.get(), xy);
    // An empty geometry has a hull without vertices; reporting that as failure keeps max_distance
    // from answering 0 for it.
    return !xy.empty();
}

}  // namespace

int distance(orbeGeomColl *a, orbeGeomColl *b, double *dist) { return binary_measure(a, b, dist, GEOSDistance_r); }

int hausdorff_distance(orbeGeomColl *a, orbeGeomColl *b, double densify, double *value) {
    return binary_measure(a, b, value,
                          [&](GEOSContextHandle_t h, const GEOSGeometry *ga, const GEOSGeometry *gb, double *v) {
                              // densify is the fraction of a segment at which extra points are
                              // placed: 0.25 cuts each segment into four. Zero, a negative number
                              // or NaN selects the plain form, which compares the existing
                              // vertices.
                              return densify > 0 ? GEOSHausdorffDistanceDensify_r(h, ga, gb, densify, v)
                                                 : GEOSHausdorffDistance_r(h, ga, gb, v);
                          });
}

// Unlike the Hausdorff distance, this follows the order of the vertices, so reversing one of two
// lines can change the result.
int frechet_distance(orbeGeomColl *a, orbeGeomColl *b, double densify, double *value) {
    return binary_measure(a, b, value,
                          [&](GEOSContextHandle_t h, const GEOSGeometry *ga, const GEOSGeometry *gb, double *v) {
                              return densify > 0 ? GEOSFrechetDistanceDensify_r(h, ga, gb, densify, v)
                                                 : GEOSFrechetDistance_r(h, ga, gb, v);
                          });
}

// Compares hull vertices in pairs, so the time grows with the product of the two hulls' vertex
// counts, not with those of the full geometries.
int max_distance(orbeGeomColl *a, orbeGeomColl *b, double *value) {
    if (!a || !b) return 0;
    return c_guard(0, [&] {
        GEOSContextHandle_t h = geos_handle();
        std::vector<double> va, vb;
        if (!hull_vertices(h, a, va) || !hull_vertices(h, b, vb)) return 0;
        double best = 0.0;
        // The step of 2 walks x, y pairs. For the point (0,0) and a line from (3,0) to (3,4) the
        // pairs give 3 and 5, so best ends at 5.
        for (size_t i = 0; i < va.size(); i += 2)
            for (size_t j = 0; j < vb.size(); j += 2)
                best = std::max(best, std::hypot(va[i] - vb[j], va[i + 1] - vb[j + 1]));
        if (value) *value = best;
        return 1;
    });
}

// The fraction is of the whole length: 0 is the start, 0.5 the middle and 1 the end, whatever the
// spacing of the vertices.
orbeGeomColl *interpolate_normalized(orbeGeomColl *line, double fraction) {
    return unary_geometry(line, [&](GEOSContextHandle_t h, const GEOSGeometry *g) {
        return GEOSInterpolateNormalized_r(h, g, fraction);
    });
}

// The inverse of interpolate_normalized: turns the place on the line nearest to pt into a fraction
// of its length. On a line from (0,0) to (10,0) the point (4,3) projects to 4, giving 4 / 10 =
// 0.4.
int project_normalized(orbeGeomColl *line, orbeGeomColl *pt, double *fraction) {
    return binary_measure(line, pt, fraction,
                          [](GEOSContextHandle_t h, const GEOSGeometry *gl, const GEOSGeometry *gp, double *v) {
                              double length = 0.0;
                              if (!GEOSLength_r(h, gl, &length)) return 0;
                              // Without this case the division below would be 0 / 0 and store a
                              // NaN as a success.
                              if (length == 0.0) {  // a line of one place: every point projects to its start
                                  *v = 0.0;
                                  return 1;
                              }
                              const double at = GEOSProject_r(h, gl, gp);
                              if (at < 0) return 0;  // the engine's failure value
                              *v = at / length;
                              return 1;
                          });
}

// Lines are joined where exactly two ends meet; where three or more meet, they stay separate.
orbeGeomColl *line_merge(orbeGeomColl *geom) { return unary_geometry(geom, GEOSLineMerge_r); }

// A positive distance lays the curve to the left of the line's direction, a negative one to the
// right. join is passed on as the engine's own numeric code.
orbeGeomColl *offset_curve(orbeGeomColl *geom, double distance, int quadsegs, int join, double mitre_limit) {
    return unary_geometry(geom, [&](GEOSContextHandle_t h, const GEOSGeometry *g) {
        return GEOSOffsetCurve_r(h, g, distance, quadsegs, join, mitre_limit);
    });
}

// Segments are cut into equal parts no longer than the maximum: a segment of length 10 with a
// maximum of 3 becomes four parts of 2.5.
orbeGeomColl *densify(orbeGeomColl *geom, double max_segment_length) {
    return unary_geometry(
        geom, [&](GEOSContextHandle_t h, const GEOSGeometry *g) { return GEOSDensify_r(h, g, max_segment_length); });
}

orbeGeomColl *reverse(orbeGeomColl *geom) { return unary_geometry(geom, GEOSReverse_r); }

// Splits lines where they meet, so two lines that cross once come back as four pieces.
orbeGeomColl *node(orbeGeomColl *geom) { return unary_geometry(geom, GEOSNode_r); }

// The answer is a with its vertices and segments drawn to b's vertices within tolerance; b serves
// as the target and is not part of the result.
orbeGeomColl *snap(orbeGeomColl *a, orbeGeomColl *b, double tolerance) {
    return binary_geometry(a, b, [&](GEOSContextHandle_t h, const GEOSGeometry *ga, const GEOSGeometry *gb) {
        return GEOSSnap_r(h, ga, gb, tolerance);
    });
}

orbeGeomColl *shared_paths(orbeGeomColl *a, orbeGeomColl *b) { return binary_geometry(a, b, GEOSSharedPaths_r); }

orbeGeomColl *concave_hull(orbeGeomColl *geom, double ratio, int allow_holes) {
    return unary_geometry(geom, [&](GEOSContextHandle_t h, const GEOSGeometry *g) {
        // The engine expects 0 or 1, so any non-zero allow_holes is reduced to 1. A ratio of 1
        // gives the convex hull, and smaller ratios follow the shape more closely.
        return GEOSConcaveHull_r(h, g, ratio, unsigned(allow_holes != 0));
    });
}

orbeGeomColl *voronoi(orbeGeomColl *geom, orbeGeomColl *envelope, double tolerance, int only_edges) {
    // The envelope is optional, but binary_geometry treats a null operand as failure, so that case
    // takes the one-geometry path and lets the engine choose the extent. An envelope that is given
    // but cannot be converted still makes the result null.
    if (!envelope)
        return unary_geometry(geom, [&](GEOSContextHandle_t h, const GEOSGeometry *g) {
            return GEOSVoronoiDiagram_r(h, g, nullptr, tolerance, only_edges);
        });
    return binary_geometry(geom, envelope, [&](GEOSContextHandle_t h, const GEOSGeometry *g, const GEOSGeometry *env) {
        return GEOSVoronoiDiagram_r(h, g, env, tolerance, only_edges);
    });
}

orbeGeomColl *delaunay(orbeGeomColl *geom, double tolerance, int only_edges) {
    return unary_geometry(geom, [&](GEOSContextHandle_t h, const GEOSGeometry *g) {
        return GEOSDelaunayTriangulation_r(h, g, tolerance, only_edges);
    });
}

orbeGeomColl *reduce_precision(orbeGeomColl *geom, double grid_size) {
    return unary_geometry(geom, [&](GEOSContextHandle_t h, const GEOSGeometry *g) {
        // With flags 0 the engine rounds to the grid and keeps the result valid, so parts thinner
        // than a cell can vanish. A grid of 0.1 moves 1.23 to 1.2; a grid of 0 means full double
        // precision.
        return GEOSGeom_setPrecision_r(h, g, grid_size, 0);
    });
}

}  // namespace nerita::geos_ops

// ---- the exported functions ------------------------------------------------
// Handing a geometry to the engine refreshes its rectangles, as encoding it
// would; the inputs are otherwise left as they are.

namespace {

// Returns the same pointer, so it can wrap an argument in place, and passes null on for the
// operation to reject. It writes to the caller's geometry, which is why these inputs are not
// const.
orbeGeomColl *refreshed(orbeGeomColl *geom) {
    if (geom) orbeMbrGeometry(geom);
    return geom;
}

}  // namespace

namespace ops = nerita::geos_ops;

extern "C" {

orbeGeomColl *orbeGeomCollBuffer(orbeGeomColl *geom, double radius, int points) {
    return ops::buffer(refreshed(geom), radius, points);
}
orbeGeomColl *orbeConvexHull(orbeGeomColl *geom) { return ops::convex_hull(refreshed(geom)); }
orbeGeomColl *orbeGeomCollSimplify(orbeGeomColl *geom, double tolerance) {
    return ops::simplify(refreshed(geom), tolerance);
}
orbeGeomColl *orbeGeomCollSimplifyPreserveTopology(orbeGeomColl *geom, double tolerance) {
    return ops::simplify_preserve_topology(refreshed(geom), tolerance);
}
orbeGeomColl *orbeBoundary(orbeGeomColl *geom) { return ops::boundary(refreshed(geom)); }
orbeGeomColl *orbeGeometryIntersection(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return ops::intersection(refreshed(geom1), refreshed(geom2));
}
orbeGeomColl *orbeGeometryDifference(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return ops::difference(refreshed(geom1), refreshed(geom2));
}
orbeGeomColl *orbeGeometrySymDifference(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return ops::sym_difference(refreshed(geom1), refreshed(geom2));
}
orbeGeomColl *orbeGeometryUnion(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return ops::union_of(refreshed(geom1), refreshed(geom2));
}
int orbeGetPointOnSurface(orbeGeomColl *geom, double *x, double *y) {
    return ops::point_on_surface(refreshed(geom), x, y);
}
int orbeGeomCollCentroid(orbeGeomColl *geom, double *x, double *y) { return ops::centroid(refreshed(geom), x, y); }
int orbeIsValid(orbeGeomColl *geom) { return ops::is_valid(refreshed(geom)); }
int orbeIsSimple(orbeGeomColl *geom) { return ops::is_simple(refreshed(geom)); }
// A single linestring is not a collection, so there is nothing here for refreshed() to work on.
int orbeIsRing(orbeLinestring *line) { return ops::is_ring(line); }
int orbeGeomCollDistance(orbeGeomColl *geom1, orbeGeomColl *geom2, double *dist) {
    return ops::distance(refreshed(geom1), refreshed(geom2), dist);
}
int orbeGeomCollArea(orbeGeomColl *geom, double *area) { return ops::area(refreshed(geom), area); }
int orbeGeomCollLength(orbeGeomColl *geom, double *length) { return ops::length(refreshed(geom), length); }
int orbeGeomCollRelate(orbeGeomColl *geom1, orbeGeomColl *geom2, const char *pattern) {
    return ops::relate(refreshed(geom1), refreshed(geom2), pattern);
}
// This predicate and those below hand out binary_test's codes unchanged, so C callers should
// compare with 1 rather than test for non-zero.
int orbeGeomCollEquals(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return ops::equals(refreshed(geom1), refreshed(geom2));
}
int orbeGeomCollIntersects(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return ops::intersects(refreshed(geom1), refreshed(geom2));
}
int orbeGeomCollDisjoint(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return ops::disjoint(refreshed(geom1), refreshed(geom2));
}
int orbeGeomCollOverlaps(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return ops::overlaps(refreshed(geom1), refreshed(geom2));
}
int orbeGeomCollCrosses(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return ops::crosses(refreshed(geom1), refreshed(geom2));
}
int orbeGeomCollTouches(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return ops::touches(refreshed(geom1), refreshed(geom2));
}
int orbeGeomCollWithin(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return ops::within(refreshed(geom1), refreshed(geom2));
}
int orbeGeomCollContains(orbeGeomColl *geom1, orbeGeomColl *geom2) {
    return ops::contains(refreshed(geom1), refreshed(geom2));
}
// Passed on without refreshed(), since polygonize() takes a const collection and reads just its
// linestrings.
orbeGeomColl *orbePolygonize(orbeGeomColl *geom, int force_multi) { return ops::polygonize(geom, force_multi); }

}  // extern "C"
