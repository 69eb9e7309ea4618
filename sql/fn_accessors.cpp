// fn_accessors.cpp -- SQL functions that read properties of a geometry and
// extract its parts.
//
//   Dimension, GeometryType, GeometryAliasType, SRID, SetSRID, IsEmpty,
//   IsClosed, Envelope, X, Y, NumPoints, StartPoint, EndPoint, PointN,
//   ExteriorRing, NumInteriorRing(s), InteriorRingN, NumGeometries, GeometryN
//
// Parts come back as new geometries carrying the input's SRID (except
// "Envelope", whose polygon has SRID -1).  The linestring functions serve a
// geometry that holds exactly one linestring and nothing else, the ring
// functions one that holds exactly one polygon, "X" and "Y" exactly one
// point; anything else gives NULL (ST_X and ST_Y, under the strict rules,
// raise an error for anything but one point).
#include "encodings/empty_geometry.h"
#include "encodings/nerita_blob.h"
#include "geometry/model_internal.h"
#include "geometry/rect.h"
#include "sql/call.h"
#include "sql/functions.h"

namespace nerita::sql {
namespace {

const char *type_name(int type) {
    switch (type) {
        case ORBE_POINT: return "POINT";
        case ORBE_LINESTRING: return "LINESTRING";
        case ORBE_POLYGON: return "POLYGON";
        case ORBE_MULTIPOINT: return "MULTIPOINT";
        case ORBE_MULTILINESTRING: return "MULTILINESTRING";
        case ORBE_MULTIPOLYGON: return "MULTIPOLYGON";
        case ORBE_GEOMETRYCOLLECTION: return "GEOMETRYCOLLECTION";
        default: return nullptr;
    }
}

void type_name_result(Call &call, int type) {
    const char *name = type_name(type);
    if (!name) return call.null();
    call.text_result(name);
}

GeomPtr new_geometry(int srid) {
    GeomPtr geom(orbeAllocGeomColl());
    if (!geom) throw std::bad_alloc();
    geom->srid = srid;
    return geom;
}

void point_result(Call &call, int srid, double x, double y) {
    GeomPtr out = new_geometry(srid);
    if (!orbeAddPointToGeomColl(out.get(), x, y)) throw std::bad_alloc();
    call.geometry_result(out.get());
}

void linestring_result(Call &call, int srid, const double *coords, int n) {
    GeomPtr out = new_geometry(srid);
    orbeLinestring *line = orbeAddLinestringToGeomColl(out.get(), n);
    if (!line) throw std::bad_alloc();
    if (n > 0) std::memcpy(line->coords, coords, coord_bytes(n));
    call.geometry_result(out.get());
}

void copy_polygon(orbeGeomColl *into, const orbePolygon *g) {
    const orbeRing *ext = g->exterior;
    orbePolygon *copy = orbeAddPolygonToGeomColl(into, ext ? ext->points : 0, g->num_interiors);
    if (!copy) throw std::bad_alloc();
    if (ext && ext->points > 0) std::memcpy(copy->exterior->coords, ext->coords, coord_bytes(ext->points));
    for (int i = 0; i < g->num_interiors; i++) {
        const orbeRing &hole = g->interiors[i];
        orbeRing *ring = orbeAddInteriorRing(copy, i, hole.points);
        if (!ring) throw std::bad_alloc();
        if (hole.points > 0) std::memcpy(ring->coords, hole.coords, coord_bytes(hole.points));
    }
}

// The geometry's only point, when it holds one point and nothing else.
const orbePoint *single_point(const orbeGeomColl *geom) {
    int p, l, g;
    count_items(geom, p, l, g);
    return p == 1 && l == 0 && g == 0 ? geom->first_point : nullptr;
}

void vertex_result(Call &call, int index_from_zero) {
    const orbeGeomColl *geom = call.geom(0);
    const orbeLinestring *line = single_linestring(geom);
    if (!line || index_from_zero < 0 || index_from_zero >= line->points) return call.null();
    point_result(call, geom->srid, line->coords[2 * index_from_zero], line->coords[2 * index_from_zero + 1]);
}

}  // namespace

void fn_Dimension(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    call.int_result(orbeDimension(call.geom(0)));
}

void fn_GeometryType(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    type_name_result(call, orbeGeometryType(call.geom(0)));
}

void fn_GeometryAliasType(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    type_name_result(call, orbeGeometryAliasType(call.geom(0)));
}

// 'H': a GeoPackage BLOB answers from its header (sql/call.h).
// The classic name reads the header only: a Nerita BLOB whose header passes
// always decodes (the body reader takes what the bytes hold), so the header
// decides NULL against a value exactly as a full decode would.
void fn_SRID(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.strict()) {
        int srid = 0;
        if (argc < 1 || call.type(0) != SQLITE_BLOB) return call.null();
        const unsigned char *blob = call.blob(0);
        const int size = call.blob_bytes(0);
        if (size <= 0 || !nerita_blob_srid(blob, size_t(size), srid)) return call.null();
        return call.int_result(srid);
    }
    if (!call.read("H")) return call.null();
    call.int_result(call.summary(0).srid);
}

void fn_SetSRID(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GI")) return call.null();
    orbeGeomColl *geom = call.geom(0);
    geom->srid = call.integer(1);
    call.geometry_result(geom);
}

// -1 for a value that is not a BLOB, 1 for a BLOB that is not a geometry.
void fn_IsEmpty(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.strict() && (argc < 1 || call.type(0) != SQLITE_BLOB)) return call.int_result(-1);
    if (!call.read("G")) return call.int_result(1);  // strict: already NULL or raised
    // 1 too when every item stands for an EMPTY member (POINT EMPTY read
    // from WKB as two NaN coordinates, a linestring without vertices).
    call.int_result(only_empty_members(call.geom(0)));
}

// -1 for a value that is not a geometry BLOB; 0 unless the geometry is one
// closed linestring.
void fn_IsClosed(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.int_result(-1);
    call.int_result(orbeIsClosed(single_linestring(call.geom(0))));
}

void fn_Envelope(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    orbeGeomColl *geom = call.geom(0);
    if (orbeIsEmpty(geom)) return call.null();
    orbeMbrGeometry(geom);
    GeomPtr out = new_geometry(-1);
    orbePolygon *box = orbeAddPolygonToGeomColl(out.get(), 5, 0);
    if (!box) throw std::bad_alloc();
    rectangle_ring(geom->min_x, geom->min_y, geom->max_x, geom->max_y, box->exterior->coords);
    call.geometry_result(out.get());
}

void fn_X(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    const orbePoint *p = single_point(call.geom(0));
    if (!p) return call.strict() ? call.raise("argument 1 is not a point") : call.null();
    call.double_result(p->x);
}

void fn_Y(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    const orbePoint *p = single_point(call.geom(0));
    if (!p) return call.strict() ? call.raise("argument 1 is not a point") : call.null();
    call.double_result(p->y);
}

void fn_NumPoints(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    const orbeLinestring *line = single_linestring(call.geom(0));
    if (!line) return call.null();
    call.int_result(line->points);
}

void fn_StartPoint(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    vertex_result(call, 0);
}

void fn_EndPoint(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    const orbeLinestring *line = single_linestring(call.geom(0));
    if (!line) return call.null();
    vertex_result(call, line->points - 1);
}

void fn_PointN(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GI")) return call.null();
    const long n = call.integer(1);
    vertex_result(call, n >= 1 ? int(n - 1) : -1);
}

void fn_ExteriorRing(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    const orbePolygon *polyg = single_polygon(call.geom(0));
    if (!polyg || !polyg->exterior) return call.null();
    linestring_result(call, call.geom(0)->srid, polyg->exterior->coords, polyg->exterior->points);
}

void fn_NumInteriorRing(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    const orbePolygon *polyg = single_polygon(call.geom(0));
    if (!polyg) return call.null();
    call.int_result(polyg->num_interiors);
}

void fn_InteriorRingN(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GI")) return call.null();
    const orbePolygon *polyg = single_polygon(call.geom(0));
    const int n = call.integer(1);
    if (!polyg || n < 1 || n > polyg->num_interiors) return call.null();
    const orbeRing &ring = polyg->interiors[n - 1];
    linestring_result(call, call.geom(0)->srid, ring.coords, ring.points);
}

void fn_NumGeometries(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    int p, l, g;
    count_items(call.geom(0), p, l, g);
    call.int_result(p + l + g);
}

// Items are numbered from 1 over the points, then the linestrings, then the
// polygons.
void fn_GeometryN(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GI")) return call.null();
    const orbeGeomColl *geom = call.geom(0);
    int n = call.integer(1);
    if (n < 1) return call.null();
    for (const orbePoint *p = geom->first_point; p; p = p->next)
        if (--n == 0) return point_result(call, geom->srid, p->x, p->y);
    for (const orbeLinestring *l = geom->first_linestring; l; l = l->next)
        if (--n == 0) return linestring_result(call, geom->srid, l->coords, l->points);
    for (const orbePolygon *g = geom->first_polygon; g; g = g->next) {
        if (--n == 0) {
            GeomPtr out = new_geometry(geom->srid);
            copy_polygon(out.get(), g);
            return call.geometry_result(out.get());
        }
    }
    call.null();
}

}  // namespace nerita::sql
