// fn_mbr.cpp -- the SQL functions over rectangles: MakePoint, BuildMbr,
// BuildCircleMbr, the filter MBR BLOB builders (FilterMbrWithin ...,
// BuildMbrFilter), the bound readers MbrMinX ... MbrMaxY and the seven MBR
// predicates (MBRContains ... MBRWithin).  All of them read only the header
// of a geometry BLOB, so each call costs the same whatever the geometry size:
//
//     SELECT MBRIntersects(geom, BuildMbr(0, 0, 10, 10)) FROM roads;
//     INSERT INTO cache_roads_geom (rowid, mbr)
//         VALUES (1, BuildMbrFilter(0, 0, 10, 10));
#include "encodings/empty_geometry.h"
#include "encodings/nerita_blob.h"
#include "encodings/nerita_blob_layout.h"
#include "geometry/rect.h"
#include "nerita/mbr.h"
#include "sql/call.h"
#include "sql/functions.h"

namespace nerita::sql {
namespace {

using RectTest = bool (*)(const Rect &, const Rect &);

// The rectangle of a BLOB's header, its four bounds exactly as stored.
bool header_rect(const Call &call, int i, Rect &r) {
    return nerita_blob_mbr(call.blob(i), size_t(call.blob_bytes(i)), r.min_x, r.min_y, r.max_x, r.max_y);
}

// The shared predicate body: first argument must be a BLOB; both must pass
// the header check; NULL otherwise.  kept: the rectangles compared are the
// headers' four bounds exactly as stored, like the index and cache triggers
// read them: recomputing them from the vertices would swap bounds stored the
// wrong way round and drop a NaN bound, which must compare false; pinned by
// test_mbr_functions.py (test_header_only, test_table).
void mbr_predicate(sqlite3_context *ctx, int argc, sqlite3_value **argv, RectTest test) {
    Call call(ctx, argc, argv);
    if (!call.read("B")) return call.null();
    Rect a{}, b{};
    if (!header_rect(call, 0, a)) return call.null();
    if (call.type(1) != SQLITE_BLOB || !header_rect(call, 1, b)) return call.null();
    call.int_result(test(a, b) ? 1 : 0);
}

// A malloc()ed BLOB from one of the builders, or NULL when none was built.
void builder_result(const Call &call, unsigned char *blob, int size) { call.blob_result_malloced(blob, size); }

// SRID argument at index i when present (INTEGER only), else -1.
bool read_srid(const Call &call, int i, int &srid) {
    srid = -1;
    if (call.argc() <= i) return true;
    if (call.type(i) != SQLITE_INTEGER) return false;
    srid = call.integer(i);
    return true;
}

void filter_builder(sqlite3_context *ctx, int argc, sqlite3_value **argv, int mode) {
    Call call(ctx, argc, argv);
    if (!call.read("RRRR")) return call.null();
    unsigned char *blob = nullptr;
    int size = 0;
    orbeBuildFilterMbr(call.real(0), call.real(1), call.real(2), call.real(3), mode, &blob, &size);
    builder_result(call, blob, size);
}

// offset: one of blob::kMinXAt ... blob::kMaxYAt.  The bound is read
// straight from the header: these are the cheapest functions there are, and
// the header checks are the ones orbeGetMbrMinX ... make.
void bound_reader(sqlite3_context *ctx, int argc, sqlite3_value **argv, size_t offset) {
    Call call(ctx, argc, argv);
    if (!call.read("B")) return call.null();
    const unsigned char *blob = call.blob(0);
    const int size = call.blob_bytes(0);
    if (size <= 0 || !nerita_blob_header_ok(blob, size_t(size))) return call.null();
    // An EMPTY geometry has no rectangle: NULL, so that the index and cache
    // triggers (WHEN MbrMinX(...) IS NOT NULL) give it no entry.
    if (is_empty_geometry_blob(blob, size_t(size))) return call.null();
    call.double_result(load_f64(blob + offset, blob[blob::kByteOrderAt] == blob::kLittleEndian));
}

}  // namespace

void fn_MBRContains(sqlite3_context *c, int n, sqlite3_value **v) { mbr_predicate(c, n, v, rect::contains); }
void fn_MBRDisjoint(sqlite3_context *c, int n, sqlite3_value **v) { mbr_predicate(c, n, v, rect::disjoint); }
void fn_MBREqual(sqlite3_context *c, int n, sqlite3_value **v) { mbr_predicate(c, n, v, rect::equal); }
void fn_MBRIntersects(sqlite3_context *c, int n, sqlite3_value **v) { mbr_predicate(c, n, v, rect::intersects); }
void fn_MBROverlaps(sqlite3_context *c, int n, sqlite3_value **v) { mbr_predicate(c, n, v, rect::overlaps); }
void fn_MBRTouches(sqlite3_context *c, int n, sqlite3_value **v) { mbr_predicate(c, n, v, rect::touches); }
void fn_MBRWithin(sqlite3_context *c, int n, sqlite3_value **v) { mbr_predicate(c, n, v, rect::within); }

// MakePoint(x, y [, srid])
void fn_MakePoint(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    int srid = -1;
    if (!call.read(call.strict() && argc > 2 ? "RRI" : "RR") || !read_srid(call, 2, srid)) return call.null();
    unsigned char *blob = nullptr;
    int size = 0;
    orbeMakePoint(call.real(0), call.real(1), srid, &blob, &size);
    builder_result(call, blob, size);
}

// BuildMbr(x1, y1, x2, y2 [, srid])
void fn_BuildMbr(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    int srid = -1;
    if (!call.read(call.strict() && argc > 4 ? "RRRRI" : "RRRR") || !read_srid(call, 4, srid)) return call.null();
    unsigned char *blob = nullptr;
    int size = 0;
    orbeBuildMbr(call.real(0), call.real(1), call.real(2), call.real(3), srid, &blob, &size);
    builder_result(call, blob, size);
}

// BuildCircleMbr(x, y, radius [, srid])
void fn_BuildCircleMbr(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    int srid = -1;
    if (!call.read("RRR") || !read_srid(call, 3, srid)) return call.null();
    unsigned char *blob = nullptr;
    int size = 0;
    orbeBuildCircleMbr(call.real(0), call.real(1), call.real(2), srid, &blob, &size);
    builder_result(call, blob, size);
}

void fn_MbrMinX(sqlite3_context *c, int n, sqlite3_value **v) { bound_reader(c, n, v, blob::kMinXAt); }
void fn_MbrMaxX(sqlite3_context *c, int n, sqlite3_value **v) { bound_reader(c, n, v, blob::kMaxXAt); }
void fn_MbrMinY(sqlite3_context *c, int n, sqlite3_value **v) { bound_reader(c, n, v, blob::kMinYAt); }
void fn_MbrMaxY(sqlite3_context *c, int n, sqlite3_value **v) { bound_reader(c, n, v, blob::kMaxYAt); }

void fn_BuildMbrFilter(sqlite3_context *c, int n, sqlite3_value **v) { filter_builder(c, n, v, FilterBuild); }
void fn_FilterMbrWithin(sqlite3_context *c, int n, sqlite3_value **v) { filter_builder(c, n, v, FilterWithin); }
void fn_FilterMbrContains(sqlite3_context *c, int n, sqlite3_value **v) { filter_builder(c, n, v, FilterContains); }
void fn_FilterMbrIntersects(sqlite3_context *c, int n, sqlite3_value **v) { filter_builder(c, n, v, FilterIntersects); }

}  // namespace nerita::sql
