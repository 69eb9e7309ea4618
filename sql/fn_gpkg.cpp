// fn_gpkg.cpp -- GeoPackage geometry BLOBs in SQL, and the ST_ functions the
// GeoPackage spatial index triggers call.
//
//     SELECT AsGPB(MakePoint(1, 2, 4326));        -- GeoPackage BLOB
//     SELECT AsText(GeomFromGPB(geom)) FROM t;    -- Nerita BLOB
//     SELECT IsGPB(geom) FROM t;                  -- 1, 0, or -1 if not a BLOB
//     SELECT ST_MinX(geom), ST_IsEmpty(geom) FROM t;
//
// The ST_ names take Nerita and GeoPackage BLOBs alike (the argument layer,
// sql/call.h); ST_MinX .. ST_MaxY, ST_IsEmpty and ST_SRID answer from a
// GeoPackage header's flags and envelope without decoding the WKB body.
#include <string>

#include "encodings/empty_geometry.h"
#include "encodings/gpkg_blob.h"
#include "sql/call.h"
#include "sql/functions.h"

namespace nerita::sql {
namespace {

enum class Bound { MinX, MaxX, MinY, MaxY };

// NULL for an EMPTY geometry, which has no rectangle.
void bound_result(sqlite3_context *ctx, int argc, sqlite3_value **argv, Bound which) {
    Call call(ctx, argc, argv);
    if (!call.read("H")) return call.null();
    const GeometrySummary &s = call.summary(0);
    if (s.empty) return call.null();
    switch (which) {
        case Bound::MinX: return call.double_result(s.min_x);
        case Bound::MaxX: return call.double_result(s.max_x);
        case Bound::MinY: return call.double_result(s.min_y);
        case Bound::MaxY: return call.double_result(s.max_y);
    }
}

const char *const kTypeNames[] = {"GEOMETRYCOLLECTION", "POINT",           "LINESTRING",   "POLYGON",
                                  "MULTIPOINT",         "MULTILINESTRING", "MULTIPOLYGON", "GEOMETRYCOLLECTION"};

}  // namespace

void fn_AsGPB(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    unsigned char *out = nullptr;
    int size = 0;
    if (!encode_gpb(call.geom(0), out, size)) return call.null();
    call.blob_result_malloced(out, size);
}

void fn_GeomFromGPB(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("B")) return call.null();
    std::string error;
    GeomPtr geom = decode_gpb(call.blob(0), size_t(call.blob_bytes(0)), error);
    if (!geom) return call.null();
    unsigned char *out = nullptr;
    int size = 0;
    if (!encode_nerita_blob_full(geom.get(), out, size)) return call.null();
    call.blob_result_malloced(out, size);
}

// 1 when the BLOB is a GeoPackage geometry whose header and body both read.
void fn_IsGPB(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("B")) return call.int_result(-1);
    std::string error;
    const bool ok = decode_gpb(call.blob(0), size_t(call.blob_bytes(0)), error) != nullptr;
    call.int_result(ok ? 1 : 0);
}

void fn_StMinX(sqlite3_context *c, int n, sqlite3_value **v) { bound_result(c, n, v, Bound::MinX); }
void fn_StMaxX(sqlite3_context *c, int n, sqlite3_value **v) { bound_result(c, n, v, Bound::MaxX); }
void fn_StMinY(sqlite3_context *c, int n, sqlite3_value **v) { bound_result(c, n, v, Bound::MinY); }
void fn_StMaxY(sqlite3_context *c, int n, sqlite3_value **v) { bound_result(c, n, v, Bound::MaxY); }

void fn_StIsEmpty(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("H")) return call.null();
    call.int_result(call.summary(0).empty ? 1 : 0);
}

// The uppercase type name a GeoPackage column declares ("POINT" ...).
void fn_StGeometryType(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    const int cls = output_class(call.geom(0));
    call.text_result(kTypeNames[cls >= 1 && cls <= 7 ? cls : 0]);
}

}  // namespace nerita::sql
