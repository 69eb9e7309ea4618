// fn_spatial.cpp -- the SQL spatial operations over the geometry engine:
// measures (Area, GLength, Distance), validity tests (IsValid, IsSimple,
// IsRing), the named predicates and Relate, constructive operations
// (Buffer, ConvexHull, Simplify, Boundary, Centroid, PointOnSurface ...),
// overlays, GUnion as scalar and aggregate, polygon building from lines
// (Polygonize, BdPolyFromText and its kin) and BuildRings.
//
//     SELECT Area(Buffer(geom, 10.0)) FROM parcels;
//     SELECT GUnion(geom) FROM parcels GROUP BY owner;
//
// Bad arguments give NULL, or -1 for the tests and predicates; nothing here
// raises an SQL error.
#include <cstring>
#include <string>

#include "geometry/byte_reader.h"
#include "geometry/model_internal.h"
#include "nerita/dynamic_line.h"
#include "nerita/encodings.h"
#include "operations/geos_ops.h"
#include "operations/prepared_cache.h"
#include "sql/call.h"
#include "sql/functions.h"

namespace nerita::sql {
namespace {

using Overlay = orbeGeomColl *(*)(orbeGeomColl *, orbeGeomColl *);
using Unary = orbeGeomColl *(*)(orbeGeomColl *);
using WithTolerance = orbeGeomColl *(*)(orbeGeomColl *, double);

// The strict rules take only the engine's yes or no; -1 (an argument the
// engine cannot take) and 2 (an engine exception) are raised.
void test_answer(const Call &call, int answer) {
    if ((answer < 0 || answer > 1) && call.strict()) return call.raise_engine_error();
    call.int_result(answer);
}

// The BLOB bytes of argument i, or null when it is no BLOB (the cache is
// not asked; read() then answers for the argument).
const unsigned char *blob_or_null(const Call &call, int i, size_t &size) {
    size = 0;
    if (i >= call.argc() || call.type(i) != SQLITE_BLOB) return nullptr;
    size = size_t(call.blob_bytes(i));
    return call.blob(i);
}

geos_ops::PreparedArg prepared_arg(Call &call, int i) {
    geos_ops::PreparedArg arg;
    arg.point = call.point(i, arg.x, arg.y);
    if (!arg.point) arg.geom = call.take_geom(i);
    return arg;
}

}  // namespace

bool kept_geometry_test(Call &call, geos_ops::PreparedTest test, bool (*distance)(const Call &, double &),
                        int &answer) {
    size_t a_size, b_size;
    const unsigned char *a = blob_or_null(call, 0, a_size), *b = blob_or_null(call, 1, b_size);
    geos_ops::PreparedCall cached(a, a_size, b, b_size, call.strict());
    call.lend(0, cached.kept(0));
    call.lend(1, cached.kept(1));
    // Beside a kept argument the other is often a point: it is then read
    // without being decoded.
    const int place = cached.kept(0) ? 0 : cached.kept(1) ? 1 : 2;
    static const char *const kinds[3] = {"GP", "PG", "GG"}, *const with_distance[3] = {"GPR", "PGR", "GGR"};
    if (!call.read(distance ? with_distance[place] : kinds[place])) return false;
    double d = 0;
    if (distance && !distance(call, d)) return false;
    answer = cached.test(test, prepared_arg(call, 0), prepared_arg(call, 1), d);
    return true;
}

namespace {

// A predicate with a prepared form: an argument that repeats from call to
// call (the outer geometry of a join) is decoded and prepared once, and
// later calls with its bytes neither decode nor rebuild it.
void prepared_predicate(sqlite3_context *ctx, int argc, sqlite3_value **argv, geos_ops::PreparedTest test) {
    Call call(ctx, argc, argv);
    int answer = -1;
    if (!kept_geometry_test(call, test, nullptr, answer)) return call.int_result(-1);
    test_answer(call, answer);
}

// Hands a bridge answer back; a null or empty answer gives NULL.
void geometry_answer(const Call &call, orbeGeomColl *answer) {
    GeomPtr owned(answer);
    call.geometry_result(owned.get());
}

void overlay(sqlite3_context *ctx, int argc, sqlite3_value **argv, Overlay op) {
    Call call(ctx, argc, argv);
    if (!call.read("GG")) return call.null();
    geometry_answer(call, op(call.geom(0), call.geom(1)));
}

void unary(sqlite3_context *ctx, int argc, sqlite3_value **argv, Unary op) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    geometry_answer(call, op(call.geom(0)));
}

void with_tolerance(sqlite3_context *ctx, int argc, sqlite3_value **argv, WithTolerance op) {
    Call call(ctx, argc, argv);
    if (!call.read("GR")) return call.null();
    geometry_answer(call, op(call.geom(0), call.real(1)));
}

void measure(sqlite3_context *ctx, int argc, sqlite3_value **argv, int (*op)(orbeGeomColl *, double *)) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    double value = 0.0;
    if (!op(call.geom(0), &value)) return call.strict() ? call.raise_engine_error() : call.null();
    call.double_result(value);
}

void flag(sqlite3_context *ctx, int argc, sqlite3_value **argv, int (*test)(orbeGeomColl *)) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.int_result(-1);
    test_answer(call, test(call.geom(0)));
}

// A POINT with the input's SRID built from a point answer of the bridge.
void point_answer(sqlite3_context *ctx, int argc, sqlite3_value **argv, int (*op)(orbeGeomColl *, double *, double *)) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    double x = 0.0, y = 0.0;
    if (!op(call.geom(0), &x, &y)) return call.null();
    GeomPtr pt(orbeAllocGeomColl());
    if (!pt || !orbeAddPointToGeomColl(pt.get(), x, y)) return call.null();
    pt->srid = call.geom(0)->srid;
    call.geometry_result(pt.get());
}

bool only_linestrings(const orbeGeomColl *geom) {
    int points, lines, polygons;
    count_items(geom, points, lines, polygons);
    return lines > 0 && points == 0 && polygons == 0;
}

bool all_closed(const orbeGeomColl *geom) {
    for (const orbeLinestring *l = geom->first_linestring; l; l = l->next) {
        if (l->points <= 0) return false;
        const double *c = l->coords;
        const int last = 2 * (l->points - 1);
        if (!(c[0] == c[last] && c[1] == c[last + 1])) return false;
    }
    return true;
}

// The answer of the polygon builders: the lines must be closed ones only.
void build_polygons(const Call &call, GeomPtr lines, int force_multi) {
    if (!lines) return call.null();
    lines->srid = call.argc() > 1 ? call.integer(1) : -1;
    if (!only_linestrings(lines.get()) || !all_closed(lines.get())) return call.null();
    geometry_answer(call, geos_ops::polygonize(lines.get(), force_multi));
}

void bd_from_text(sqlite3_context *ctx, int argc, sqlite3_value **argv, int force_multi) {
    Call call(ctx, argc, argv);
    if (!call.read(argc > 1 ? "TI" : "T")) return call.null();
    build_polygons(call, GeomPtr(orbeParseWkt(call.text(0), -1)), force_multi);
}

// At least 5 bytes, a byte-order mark of 0 or 1 and a class code from 1 to 7.
bool wkb_header_ok(const unsigned char *wkb, int size) {
    if (!wkb || size <= 4 || (wkb[0] != 0 && wkb[0] != 1)) return false;
    const int cls = load_i32(wkb + 1, wkb[0] != 0);
    return cls >= ORBE_POINT && cls <= ORBE_GEOMETRYCOLLECTION;
}

void bd_from_wkb(sqlite3_context *ctx, int argc, sqlite3_value **argv, int force_multi) {
    Call call(ctx, argc, argv);
    if (!call.read(argc > 1 ? "BI" : "B")) return call.null();
    const unsigned char *wkb = call.blob(0);
    const int size = call.blob_bytes(0);
    if (!wkb_header_ok(wkb, size)) return call.null();
    build_polygons(call, GeomPtr(orbeFromWkb(wkb, unsigned(size))), force_multi);
}

// Nine characters of T, F, *, 0, 1 or 2 (either case).
bool is_relate_pattern(const char *text, int bytes) {
    if (!text || bytes != 9) return false;
    for (int i = 0; i < 9; i++)
        if (!std::strchr("TFtf*012", text[i]) || text[i] == '\0') return false;
    return true;
}

bool has_items(const orbeGeomColl *geom) { return geom->first_point || geom->first_linestring || geom->first_polygon; }

// The running union of the GUnion aggregate; `failed` is set once the
// engine could not combine a row, and the aggregate then answers NULL.
struct UnionState {
    orbeGeomColl *geom;
    int failed;
};

}  // namespace

void fn_BuildRings(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G") || !only_linestrings(call.geom(0))) return call.null();
    GeomPtr input = call.take_geom(0);
    GeomPtr rings(orbeBuildRings(input.get()));
    input.reset();
    call.geometry_result(rings.get());
}

void fn_Equals(sqlite3_context *c, int n, sqlite3_value **v) {
    prepared_predicate(c, n, v, geos_ops::PreparedTest::Equals);
}
void fn_Intersects(sqlite3_context *c, int n, sqlite3_value **v) {
    prepared_predicate(c, n, v, geos_ops::PreparedTest::Intersects);
}
void fn_Disjoint(sqlite3_context *c, int n, sqlite3_value **v) {
    prepared_predicate(c, n, v, geos_ops::PreparedTest::Disjoint);
}
void fn_Overlaps(sqlite3_context *c, int n, sqlite3_value **v) {
    prepared_predicate(c, n, v, geos_ops::PreparedTest::Overlaps);
}
void fn_Crosses(sqlite3_context *c, int n, sqlite3_value **v) {
    prepared_predicate(c, n, v, geos_ops::PreparedTest::Crosses);
}
void fn_Touches(sqlite3_context *c, int n, sqlite3_value **v) {
    prepared_predicate(c, n, v, geos_ops::PreparedTest::Touches);
}
void fn_Within(sqlite3_context *c, int n, sqlite3_value **v) {
    prepared_predicate(c, n, v, geos_ops::PreparedTest::Within);
}
void fn_Contains(sqlite3_context *c, int n, sqlite3_value **v) {
    prepared_predicate(c, n, v, geos_ops::PreparedTest::Contains);
}
void fn_Covers(sqlite3_context *c, int n, sqlite3_value **v) {
    prepared_predicate(c, n, v, geos_ops::PreparedTest::Covers);
}
void fn_CoveredBy(sqlite3_context *c, int n, sqlite3_value **v) {
    prepared_predicate(c, n, v, geos_ops::PreparedTest::CoveredBy);
}

void fn_Relate(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GGT")) return call.int_result(-1);
    if (call.strict() && !is_relate_pattern(call.text(2), call.text_bytes(2)))
        return call.raise("argument 3 is not a DE-9IM pattern (nine of T F * 0 1 2)");
    test_answer(call, geos_ops::relate(call.geom(0), call.geom(1), call.text(2)));
}

void fn_Distance(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GG")) return call.null();
    double dist = 0.0;
    if (!geos_ops::distance(call.geom(0), call.geom(1), &dist))
        return call.strict() ? call.raise_engine_error() : call.null();
    call.double_result(dist);
}

void fn_Area(sqlite3_context *c, int n, sqlite3_value **v) { measure(c, n, v, geos_ops::area); }
void fn_GLength(sqlite3_context *c, int n, sqlite3_value **v) { measure(c, n, v, geos_ops::length); }

void fn_IsValid(sqlite3_context *c, int n, sqlite3_value **v) { flag(c, n, v, geos_ops::is_valid); }
void fn_IsSimple(sqlite3_context *c, int n, sqlite3_value **v) { flag(c, n, v, geos_ops::is_simple); }

void fn_IsRing(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.int_result(-1);
    const orbeLinestring *line = single_linestring(call.geom(0));
    if (!line && call.strict()) return call.raise("argument 1 is not a linestring");
    test_answer(call, geos_ops::is_ring(line));
}

void fn_Intersection(sqlite3_context *c, int n, sqlite3_value **v) { overlay(c, n, v, geos_ops::intersection); }
void fn_Difference(sqlite3_context *c, int n, sqlite3_value **v) { overlay(c, n, v, geos_ops::difference); }
void fn_SymDifference(sqlite3_context *c, int n, sqlite3_value **v) { overlay(c, n, v, geos_ops::sym_difference); }
void fn_GUnion(sqlite3_context *c, int n, sqlite3_value **v) { overlay(c, n, v, geos_ops::union_of); }

void fn_Simplify(sqlite3_context *c, int n, sqlite3_value **v) { with_tolerance(c, n, v, geos_ops::simplify); }
void fn_SimplifyPreserveTopology(sqlite3_context *c, int n, sqlite3_value **v) {
    with_tolerance(c, n, v, geos_ops::simplify_preserve_topology);
}

void fn_Buffer(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GR")) return call.null();
    geometry_answer(call, geos_ops::buffer(call.geom(0), call.real(1), 30));
}

void fn_ConvexHull(sqlite3_context *c, int n, sqlite3_value **v) { unary(c, n, v, geos_ops::convex_hull); }
void fn_Boundary(sqlite3_context *c, int n, sqlite3_value **v) { unary(c, n, v, geos_ops::boundary); }

void fn_Centroid(sqlite3_context *c, int n, sqlite3_value **v) { point_answer(c, n, v, geos_ops::centroid); }
void fn_PointOnSurface(sqlite3_context *c, int n, sqlite3_value **v) {
    point_answer(c, n, v, geos_ops::point_on_surface);
}

void fn_Polygonize(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read(argc > 1 ? "GI" : "G")) return call.null();
    const int force_multi = argc > 1 ? call.integer(1) : 0;
    if (!only_linestrings(call.geom(0)))
        return call.strict() ? call.raise("argument 1 holds items that are not linestrings") : call.null();
    // kept: unlike the Bd*Poly builders, no closure check: open lines go to the
    // engine as they are; pinned by test_polygonize_and_build_rings
    // (test_spatial_ops.py).
    GeomPtr input = call.take_geom(0);
    GeomPtr answer(geos_ops::polygonize(input.get(), force_multi));
    input.reset();
    call.geometry_result(answer.get());
}

void fn_BdPolyFromText(sqlite3_context *c, int n, sqlite3_value **v) { bd_from_text(c, n, v, 0); }
void fn_BdMPolyFromText(sqlite3_context *c, int n, sqlite3_value **v) { bd_from_text(c, n, v, 1); }
void fn_BdPolyFromWKB(sqlite3_context *c, int n, sqlite3_value **v) { bd_from_wkb(c, n, v, 0); }
void fn_BdMPolyFromWKB(sqlite3_context *c, int n, sqlite3_value **v) { bd_from_wkb(c, n, v, 1); }

void fn_GUnion_step(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    auto *state = static_cast<UnionState *>(sqlite3_aggregate_context(ctx, sizeof(UnionState)));
    if (!state || state->failed) return;
    // NULL rows add nothing, under both faces' rules.
    if (argc > 0 && sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
    Call call(ctx, argc, argv);
    if (!call.read("G")) return;
    if (call.strict() && state->geom && state->geom->srid != call.geom(0)->srid)
        return call.raise(different_srids(state->geom->srid, call.geom(0)->srid));
    // A geometry with no items adds nothing, and a running union that came
    // out empty (two empty points, say) holds nothing yet: the engine could
    // take neither, and neither may turn the whole aggregate into NULL.
    if (!has_items(call.geom(0))) return;
    if (!state->geom || !has_items(state->geom)) {
        orbeFreeGeomColl(state->geom);
        state->geom = call.take_geom(0).release();
        return;
    }
    GeomPtr previous(state->geom);
    state->geom = geos_ops::union_of(previous.get(), call.geom(0));
    if (!state->geom) state->failed = 1;
}

void fn_GUnion_final(sqlite3_context *ctx) {
    auto *state = static_cast<UnionState *>(sqlite3_aggregate_context(ctx, 0));
    if (!state) return sqlite3_result_null(ctx);
    GeomPtr geom(state->geom);
    state->geom = nullptr;
    Call call(ctx, 0, nullptr);
    call.geometry_result(state->failed ? nullptr : geom.get());
}

}  // namespace nerita::sql
