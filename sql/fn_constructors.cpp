// fn_constructors.cpp -- SQL functions that move geometries between the
// Nerita BLOB and the exchange formats.
//
//   GeomFromText(wkt [, srid]) and the typed "...FromText" families
//   GeomFromWKB(wkb [, srid]) and the typed "...FromWKB" families
//   GeomFromFGF(fgf [, srid])
//   AsText(geom), AsBinary(geom), AsSvg(geom [, relative [, precision]]),
//   AsFGF(geom, coord_dims)
//
// A typed family ("PointFromText", "MPolyFromWKB" ...) accepts only input of
// its own type and gives NULL for anything else; without an SRID argument
// the geometry's SRID is -1.  AsText gives NULL for an EMPTY geometry and
// for one holding an EMPTY member (see encodings/empty_geometry.h): classic
// WKT has no form for them.
#include <cstdio>
#include <string>

#include "encodings/empty_geometry.h"
#include "encodings/fgf.h"
#include "encodings/wkb.h"
#include "encodings/wkt.h"
#include "sql/call.h"
#include "sql/functions.h"
#include "sql/report.h"

namespace nerita::sql {
namespace {

constexpr int kAnyType = -1;
constexpr int kSvgDecimals = 6;
constexpr int kSvgMaxDecimals = 15;

// Sets the SRID of the two-argument forms and returns the geometry.
void finish_constructed(Call &call, orbeGeomColl *geom) {
    if (call.argc() == 2) geom->srid = call.integer(1);
    call.geometry_result(geom);
}

void from_text(sqlite3_context *ctx, int argc, sqlite3_value **argv, int type) {
    Call call(ctx, argc, argv);
    if (!call.read(argc == 2 ? "TI" : "T")) return call.null();
    const char *wkt = call.text(0);  // before its length, which depends on the conversion
    GeomPtr geom = parse_wkt(wkt, size_t(call.text_bytes(0)), type);
    if (!geom) return call.null();
    finish_constructed(call, geom.get());
}

// A transcoder's result: copied from the thread's buffer by the engine, or
// handed over when it was malloc()ed; NULL when there is none.
void transcoded_result(const Call &call, const ScratchResult &r) {
    if (!r.data) return call.null();
    if (r.owned) return call.blob_result_malloced(r.data, r.size);
    call.blob_result(r.data, r.size);
}

void from_wkb(sqlite3_context *ctx, int argc, sqlite3_value **argv, int type) {
    Call call(ctx, argc, argv);
    // Kinds are tested without Call::read: nothing here needs decoding.
    if (call.type(0) != SQLITE_BLOB || (argc == 2 && call.type(1) != SQLITE_INTEGER)) return call.null();
    const unsigned char *wkb = call.blob(0);
    const int size = call.blob_bytes(0);
    if (!checkWkbHeader(wkb, size, type)) return call.null();
    // Straight to the Nerita BLOB: the same bytes as decoding and encoding.
    ScratchResult blob;
    wkb_to_nerita_blob(wkb, size_t(size), argc == 2 ? call.integer(1) : -1, blob);
    transcoded_result(call, blob);
}

}  // namespace

void fn_GeomFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv) { from_text(ctx, argc, argv, kAnyType); }
void fn_PointFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv) { from_text(ctx, argc, argv, ORBE_POINT); }
void fn_LineFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    from_text(ctx, argc, argv, ORBE_LINESTRING);
}
void fn_PolyFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv) { from_text(ctx, argc, argv, ORBE_POLYGON); }
void fn_MPointFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    from_text(ctx, argc, argv, ORBE_MULTIPOINT);
}
void fn_MLineFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    from_text(ctx, argc, argv, ORBE_MULTILINESTRING);
}
void fn_MPolyFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    from_text(ctx, argc, argv, ORBE_MULTIPOLYGON);
}
void fn_GeomCollFromText(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    from_text(ctx, argc, argv, ORBE_GEOMETRYCOLLECTION);
}

void fn_GeomFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv) { from_wkb(ctx, argc, argv, kAnyType); }
void fn_PointFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv) { from_wkb(ctx, argc, argv, ORBE_POINT); }
void fn_LineFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    from_wkb(ctx, argc, argv, ORBE_LINESTRING);
}
void fn_PolyFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv) { from_wkb(ctx, argc, argv, ORBE_POLYGON); }
void fn_MPointFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    from_wkb(ctx, argc, argv, ORBE_MULTIPOINT);
}
void fn_MLineFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    from_wkb(ctx, argc, argv, ORBE_MULTILINESTRING);
}
void fn_MPolyFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    from_wkb(ctx, argc, argv, ORBE_MULTIPOLYGON);
}
void fn_GeomCollFromWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    from_wkb(ctx, argc, argv, ORBE_GEOMETRYCOLLECTION);
}

void fn_GeomFromFGF(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read(argc == 2 ? "BI" : "B")) return call.null();
    const int size = call.blob_bytes(0);
    GeomPtr geom = decode_fgf(call.blob(0), size > 0 ? size_t(size) : 0);
    if (!geom) return call.null();
    finish_constructed(call, geom.get());
}

void fn_AsText(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    // An EMPTY geometry, or one holding an EMPTY member (a point of two NaN
    // coordinates, a linestring or ring without vertices, as WKB can give),
    // has no classic WKT: NULL rather than text no reader takes.
    if (has_empty_member(call.geom(0))) return call.null();
    std::string wkt;
    write_wkt(call.geom(0), wkt);
    call.text_result(wkt);
}

void fn_AsBinary(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (call.type(0) != SQLITE_BLOB) return call.null();
    // Straight from the Nerita BLOB: the same bytes as decoding and encoding.
    const int size = call.blob_bytes(0);
    ScratchResult wkb;
    nerita_blob_to_wkb(call.blob(0), size > 0 ? size_t(size) : 0, wkb);
    transcoded_result(call, wkb);
}

// AsSvg(geom [, relative [, precision]]): relative moves when relative > 0;
// precision is clamped to 0 .. 15 decimals (6 when not given).
void fn_AsSvg(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    static const char *const kinds[] = {"G", "G", "GI", "GII"};
    if (argc < 1 || argc > 3 || !call.read(kinds[argc])) return call.null();
    const bool relative = argc >= 2 && call.integer(1) > 0;
    int precision = argc == 3 ? call.integer(2) : kSvgDecimals;
    if (precision < 0) precision = 0;
    if (precision > kSvgMaxDecimals) precision = kSvgMaxDecimals;
    std::string svg;
    write_svg(call.geom(0), svg, relative, precision);
    call.text_result(svg);
}

// AsFGF(geom, coord_dims): the only function here that explains a refusal,
// with one line on standard error.
void fn_AsFGF(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (argc != 2 || call.type(0) != SQLITE_BLOB) return call.null();
    if (call.type(1) != SQLITE_INTEGER) {
        report(Message::FgfCoordsKind);
        return call.null();
    }
    const int coord_dims = call.integer(1);
    if (coord_dims < kFgfXY || coord_dims > kFgfXYZM) {
        report(Message::FgfCoordsRange);
        return call.null();
    }
    if (!call.read("G")) return call.null();
    unsigned char *fgf = nullptr;
    int size = 0;
    encode_fgf(call.geom(0), fgf, size, coord_dims);
    call.blob_result_malloced(fgf, size);
}

}  // namespace nerita::sql
