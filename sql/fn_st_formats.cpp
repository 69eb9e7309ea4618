// fn_st_formats.cpp -- the ST_ constructors and serializers: full-precision
// WKT, EWKT, WKB/EWKB, GeoJSON, KML and GML, EMPTY geometries included.
//
//   ST_GeomFromText(wkt [, srid]) and the typed ST_PointFromText ...
//   ST_GeomCollFromText; ST_GeomFromWKB(wkb [, srid]) and the typed ...FromWKB;
//   ST_GeomFromEWKT(ewkt), ST_GeomFromEWKB(ewkb), ST_GeomFromGeoJSON(json);
//   ST_AsText(geom [, decimals]), ST_AsBinary(geom), ST_AsEWKT(geom),
//   ST_AsEWKB(geom), ST_AsGeoJSON(geom [, max_decimal_digits]),
//   ST_AsKML(geom [, decimals]), ST_AsGML(geom) / ST_AsGML(version, geom [, decimals])
//
// They run under the strict rules only (sql/call.h): NULL in gives NULL out,
// and a text or BLOB that does not read raises the reader's positioned error
// ("ST_GeomFromText: invalid WKT at character 12: expected a number").
// Without an SRID argument a geometry read from WKT or WKB has SRID -1
// (undefined), as everywhere in the library; EWKT / EWKB carry their own,
// GeoJSON has 4326 unless a legacy "crs" member names another.
//
//     SELECT ST_AsGeoJSON(ST_GeomFromText('POINT(1 2)', 4326));
#include <string>

#include "encodings/empty_geometry.h"
#include "encodings/ewkb.h"
#include "encodings/geojson.h"
#include "encodings/kml_gml.h"
#include "encodings/wkt_full.h"
#include "operations/reproject_cache.h"
#include "sql/call.h"
#include "sql/functions.h"

namespace nerita::sql {
namespace {

constexpr int kAnyType = -1;
// More decimals than any double needs; larger requests are clamped.
constexpr int kMaxDecimals = 340;
constexpr const char *kWgs84 = "+proj=longlat +datum=WGS84 +no_defs";

const char *class_name(int cls) {
    switch (cls) {
        case ORBE_POINT: return "POINT";
        case ORBE_LINESTRING: return "LINESTRING";
        case ORBE_POLYGON: return "POLYGON";
        case ORBE_MULTIPOINT: return "MULTIPOINT";
        case ORBE_MULTILINESTRING: return "MULTILINESTRING";
        case ORBE_MULTIPOLYGON: return "MULTIPOLYGON";
        default: return "GEOMETRYCOLLECTION";
    }
}

// Stores the geometry read by a constructor: the typed forms refuse another
// type, the two-argument forms set the SRID.
void constructed_result(Call &call, GeomPtr geom, int type, int srid_arg) {
    if (type != kAnyType) {
        const int cls = output_class(geom.get());
        if (cls != type)
            return call.raise(std::string("the geometry is a ") + class_name(cls) + ", not a " + class_name(type));
    }
    if (srid_arg >= 0) geom->srid = call.integer(srid_arg);
    call.geometry_result(geom.get());
}

void from_text(sqlite3_context *ctx, int argc, sqlite3_value **argv, int type) {
    Call call(ctx, argc, argv);
    if (!call.read(argc == 2 ? "TI" : "T")) return;
    const char *text = call.text(0);  // before its length, which depends on the conversion
    std::string error;
    GeomPtr geom = read_wkt_full(text, size_t(call.text_bytes(0)), error);
    if (!geom) return call.raise(error);
    constructed_result(call, std::move(geom), type, argc == 2 ? 1 : -1);
}

void from_wkb(sqlite3_context *ctx, int argc, sqlite3_value **argv, int type) {
    Call call(ctx, argc, argv);
    if (!call.read(argc == 2 ? "BI" : "B")) return;
    std::string error;
    GeomPtr geom = read_wkb_full(call.blob(0), size_t(call.blob_bytes(0)), error);
    if (!geom) return call.raise(error);
    constructed_result(call, std::move(geom), type, argc == 2 ? 1 : -1);
}

// Decimals argument at index i (absent: full precision); false when it was
// refused.
bool read_decimals(Call &call, int i, int &decimals) {
    decimals = -1;
    if (call.argc() <= i) return true;
    const sqlite3_int64 v = call.integer64(i);
    if (v < 0) {
        call.raise("argument " + std::to_string(i + 1) + " is not a number of decimals (0 or more)");
        return false;
    }
    decimals = v > kMaxDecimals ? kMaxDecimals : int(v);
    return true;
}

void text_or_raise(Call &call, bool written, const std::string &text) {
    if (!written) return call.raise("the geometry has a coordinate that is not a finite number");
    call.text_result(text);
}

void blob_or_raise(Call &call, bool written, unsigned char *bytes, int size) {
    if (!written) return call.raise("the result is too large");
    call.blob_result_malloced(bytes, size);
}

// The proj4text of srid, quietly ("" when there is none or no table).
std::string definition_of(sqlite3 *db, int srid) {
    Stmt stmt = prepare(db, "SELECT proj4text FROM spatial_ref_sys WHERE srid = ?");
    if (!stmt) return std::string();
    sqlite3_bind_int(stmt.get(), 1, srid);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) return std::string();
    const unsigned char *p = sqlite3_column_text(stmt.get(), 0);
    if (!p) return std::string();
    return std::string(reinterpret_cast<const char *>(p), size_t(sqlite3_column_bytes(stmt.get(), 0)));
}

// Brings geom to WGS 84 longitude / latitude for KML; false (an error
// raised) when its reference system is undefined, unknown or unusable.
bool to_wgs84(Call &call, orbeGeomColl *geom) {
    const int srid = geom->srid;
    if (srid == 4326 || is_empty_geometry(geom)) return true;
    const std::string srid_text = std::to_string(srid);
    if (srid <= 0) {
        call.raise("the geometry's SRID is undefined (" + srid_text + "): KML needs coordinates in WGS 84");
        return false;
    }
    const std::string source = definition_of(call.db(), srid);
    if (source.empty()) {
        call.raise("unknown SRID " + srid_text + ": no definition in spatial_ref_sys to reproject to WGS 84");
        return false;
    }
    switch (reproject_in_place(geom, source, kWgs84)) {
        case Reprojection::done: geom->srid = 4326; return true;
        case Reprojection::rejected_crs:
            call.raise("the definition of SRID " + srid_text + " does not describe a reference system");
            return false;
        case Reprojection::failed_transform:
            call.raise("the coordinates could not be reprojected from SRID " + srid_text + " to WGS 84");
            return false;
    }
    return false;
}

}  // namespace

void fn_ST_GeomFromText(sqlite3_context *c, int n, sqlite3_value **v) { from_text(c, n, v, kAnyType); }
void fn_ST_PointFromText(sqlite3_context *c, int n, sqlite3_value **v) { from_text(c, n, v, ORBE_POINT); }
void fn_ST_LineFromText(sqlite3_context *c, int n, sqlite3_value **v) { from_text(c, n, v, ORBE_LINESTRING); }
void fn_ST_PolyFromText(sqlite3_context *c, int n, sqlite3_value **v) { from_text(c, n, v, ORBE_POLYGON); }
void fn_ST_MPointFromText(sqlite3_context *c, int n, sqlite3_value **v) { from_text(c, n, v, ORBE_MULTIPOINT); }
void fn_ST_MLineFromText(sqlite3_context *c, int n, sqlite3_value **v) { from_text(c, n, v, ORBE_MULTILINESTRING); }
void fn_ST_MPolyFromText(sqlite3_context *c, int n, sqlite3_value **v) { from_text(c, n, v, ORBE_MULTIPOLYGON); }
void fn_ST_GeomCollFromText(sqlite3_context *c, int n, sqlite3_value **v) {
    from_text(c, n, v, ORBE_GEOMETRYCOLLECTION);
}

void fn_ST_GeomFromWKB(sqlite3_context *c, int n, sqlite3_value **v) { from_wkb(c, n, v, kAnyType); }
void fn_ST_PointFromWKB(sqlite3_context *c, int n, sqlite3_value **v) { from_wkb(c, n, v, ORBE_POINT); }
void fn_ST_LineFromWKB(sqlite3_context *c, int n, sqlite3_value **v) { from_wkb(c, n, v, ORBE_LINESTRING); }
void fn_ST_PolyFromWKB(sqlite3_context *c, int n, sqlite3_value **v) { from_wkb(c, n, v, ORBE_POLYGON); }
void fn_ST_MPointFromWKB(sqlite3_context *c, int n, sqlite3_value **v) { from_wkb(c, n, v, ORBE_MULTIPOINT); }
void fn_ST_MLineFromWKB(sqlite3_context *c, int n, sqlite3_value **v) { from_wkb(c, n, v, ORBE_MULTILINESTRING); }
void fn_ST_MPolyFromWKB(sqlite3_context *c, int n, sqlite3_value **v) { from_wkb(c, n, v, ORBE_MULTIPOLYGON); }
void fn_ST_GeomCollFromWKB(sqlite3_context *c, int n, sqlite3_value **v) { from_wkb(c, n, v, ORBE_GEOMETRYCOLLECTION); }

void fn_ST_GeomFromEWKT(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("T")) return;
    const char *text = call.text(0);
    std::string error;
    GeomPtr geom = read_ewkt(text, size_t(call.text_bytes(0)), error);
    if (!geom) return call.raise(error);
    call.geometry_result(geom.get());
}

void fn_ST_GeomFromEWKB(sqlite3_context *c, int n, sqlite3_value **v) { from_wkb(c, n, v, kAnyType); }

void fn_ST_GeomFromGeoJSON(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("T")) return;
    const char *text = call.text(0);
    std::string error;
    GeomPtr geom = read_geojson(text, size_t(call.text_bytes(0)), error);
    if (!geom) return call.raise(error);
    call.geometry_result(geom.get());
}

void fn_ST_AsText(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    int decimals = -1;
    if (!call.read(argc == 2 ? "GI" : "G") || !read_decimals(call, 1, decimals)) return;
    std::string text;
    text_or_raise(call, write_wkt_full(call.geom(0), text, decimals), text);
}

void fn_ST_AsEWKT(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return;
    std::string text;
    text_or_raise(call, write_ewkt(call.geom(0), text), text);
}

void fn_ST_AsBinary(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return;
    unsigned char *bytes = nullptr;
    int size = 0;
    const bool written = write_wkb_full(call.geom(0), bytes, size);
    blob_or_raise(call, written, bytes, size);
}

void fn_ST_AsEWKB(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return;
    unsigned char *bytes = nullptr;
    int size = 0;
    const bool written = write_ewkb(call.geom(0), bytes, size);
    blob_or_raise(call, written, bytes, size);
}

void fn_ST_AsGeoJSON(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    int decimals = -1;
    if (!call.read(argc == 2 ? "GI" : "G") || !read_decimals(call, 1, decimals)) return;
    std::string text;
    text_or_raise(call, write_geojson(call.geom(0), text, decimals), text);
}

void fn_ST_AsKML(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    int decimals = -1;
    if (!call.read(argc == 2 ? "GI" : "G") || !read_decimals(call, 1, decimals)) return;
    if (!to_wgs84(call, call.geom(0))) return;
    std::string text;
    text_or_raise(call, write_kml(call.geom(0), text, decimals), text);
}

// ST_AsGML(geom), ST_AsGML(geom, decimals), ST_AsGML(version, geom [, decimals]):
// an INTEGER first argument is the version (2 or 3; 2 when not given).
void fn_ST_AsGML(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    const bool versioned = argc >= 2 && call.type(0) == SQLITE_INTEGER;
    static const char *const plain[] = {"", "G", "GI"};
    static const char *const with_version[] = {"", "", "IG", "IGI"};
    if (!call.read(versioned ? with_version[argc] : plain[argc])) return;
    const int geom_arg = versioned ? 1 : 0;
    int version = 2;
    if (versioned) {
        const sqlite3_int64 v = call.integer64(0);
        if (v != 2 && v != 3) return call.raise("argument 1 is not a GML version (2 or 3)");
        version = int(v);
    }
    int decimals = -1;
    if (!read_decimals(call, geom_arg + 1, decimals)) return;
    std::string text;
    text_or_raise(call, write_gml(call.geom(geom_arg), text, version, decimals), text);
}

}  // namespace nerita::sql
