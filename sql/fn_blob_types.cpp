// fn_blob_types.cpp -- the BLOB type predicates ("IsGeometryBlob",
// "IsJpegBlob", "IsExifGpsBlob" ...) and "GeomFromExifGpsBlob", which turns
// the GPS position of a photograph into a POINT with SRID 4326.
//
//     SELECT IsExifGpsBlob(photo), AsText(GeomFromExifGpsBlob(photo)) FROM pictures;
//
// A predicate answers 1 or 0 for a BLOB and -1 for any other argument.
#include "exif/exif_internal.h"
#include "sql/call.h"
#include "sql/functions.h"

namespace nerita::sql {
namespace {

// The blob type code of the argument, or -1 when it is not a BLOB.
int argument_blob_type(Call &call) {
    if (!call.read("B")) return -1;
    const int size = call.blob_bytes(0);
    return size > 0 ? exif::guess_blob_type(call.blob(0), size_t(size)) : ORBE_BLOB_UNKNOWN;
}

template <int... Codes>
void answer_blob_kind(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    const int type = argument_blob_type(call);
    if (type < 0) return call.int_result(-1);
    call.int_result(((type == Codes) || ...) ? 1 : 0);
}

}  // namespace

void fn_IsGeometryBlob(sqlite3_context *c, int n, sqlite3_value **v) { answer_blob_kind<ORBE_BLOB_GEOMETRY>(c, n, v); }
void fn_IsZipBlob(sqlite3_context *c, int n, sqlite3_value **v) { answer_blob_kind<ORBE_BLOB_ZIP>(c, n, v); }
void fn_IsPdfBlob(sqlite3_context *c, int n, sqlite3_value **v) { answer_blob_kind<ORBE_BLOB_PDF>(c, n, v); }
void fn_IsWaveletBlob(sqlite3_context *c, int n, sqlite3_value **v) { answer_blob_kind<ORBE_BLOB_WAVELET>(c, n, v); }
void fn_IsTiffBlob(sqlite3_context *c, int n, sqlite3_value **v) { answer_blob_kind<ORBE_BLOB_TIFF>(c, n, v); }
void fn_IsGifBlob(sqlite3_context *c, int n, sqlite3_value **v) { answer_blob_kind<ORBE_BLOB_GIF>(c, n, v); }
void fn_IsPngBlob(sqlite3_context *c, int n, sqlite3_value **v) { answer_blob_kind<ORBE_BLOB_PNG>(c, n, v); }
void fn_IsJpegBlob(sqlite3_context *c, int n, sqlite3_value **v) {
    answer_blob_kind<ORBE_BLOB_JPEG, ORBE_BLOB_EXIF, ORBE_BLOB_EXIF_GPS>(c, n, v);
}
void fn_IsExifBlob(sqlite3_context *c, int n, sqlite3_value **v) {
    answer_blob_kind<ORBE_BLOB_EXIF, ORBE_BLOB_EXIF_GPS>(c, n, v);
}
void fn_IsExifGpsBlob(sqlite3_context *c, int n, sqlite3_value **v) { answer_blob_kind<ORBE_BLOB_EXIF_GPS>(c, n, v); }

void fn_GeomFromExifGpsBlob(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("B")) return call.null();
    const int size = call.blob_bytes(0);
    exif::GpsPosition pos;
    if (size <= 0 || !exif::read_gps_position(call.blob(0), size_t(size), pos)) return call.null();
    GeomPtr geom(orbeAllocGeomColl());
    if (!geom || !orbeAddPointToGeomColl(geom.get(), pos.longitude, pos.latitude)) return call.null();
    geom->srid = 4326;
    call.geometry_result(geom.get());
}

}  // namespace nerita::sql
