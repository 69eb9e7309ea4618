// nerita_blob.cpp -- the Nerita BLOB, the value of every geometry column.
//
// Layout: a 39-byte header (0x00, byte order, SRID, MinX, MinY, MaxX, MaxY,
// 0x7C), the class code, a WKB-like body and the end marker 0xFE.  The
// rectangle sits at a fixed offset so that "MbrMinX" and the index triggers
// read it without decoding the body.
#include <climits>

#include "encodings/nerita_blob.h"
#include "encodings/body_codec.h"
#include "geometry/byte_reader.h"
#include "geometry/model_internal.h"
#include "geometry/support.h"

namespace nerita {
namespace {

constexpr size_t kBodyOffset = 43;
constexpr unsigned char kEntityMarker = 0x69;

}  // namespace

bool nerita_blob_header_ok(const unsigned char *blob, size_t size) {
    if (!blob || size <= 44) return false;
    if (blob[0] != 0x00 || blob[size - 1] != 0xFE || blob[38] != 0x7C) return false;
    return blob[1] == 0x00 || blob[1] == 0x01;
}

bool nerita_blob_mbr(const unsigned char *blob, size_t size, double &min_x, double &min_y, double &max_x,
                     double &max_y) {
    if (!nerita_blob_header_ok(blob, size)) return false;
    const int little = blob[1];
    const int arch = orbeEndianArch();
    min_x = orbeImport64(blob + 6, little, arch);
    min_y = orbeImport64(blob + 14, little, arch);
    max_x = orbeImport64(blob + 22, little, arch);
    max_y = orbeImport64(blob + 30, little, arch);
    return true;
}

bool nerita_blob_srid(const unsigned char *blob, size_t size, int &srid) {
    if (!nerita_blob_header_ok(blob, size)) return false;
    srid = orbeImport32(blob + 2, blob[1], orbeEndianArch());
    return true;
}

bool nerita_blob_class(const unsigned char *blob, size_t size, int &cls) {
    if (!nerita_blob_header_ok(blob, size)) return false;
    cls = orbeImport32(blob + 39, blob[1], orbeEndianArch());
    return true;
}

GeomPtr decode_nerita_blob(const unsigned char *blob, size_t size) {
    if (!nerita_blob_header_ok(blob, size)) return nullptr;
    GeomPtr geom(orbeAllocGeomColl());
    if (!geom) throw std::bad_alloc();
    const bool little = blob[1] == 0x01;
    ByteReader r(blob, size, little);
    r.seek(2);
    geom->srid = r.i32();
    r.seek(39);
    const int cls = r.i32();
    geom->endian_arch = static_cast<unsigned char>(orbeEndianArch());
    geom->endian = little ? 1 : 0;
    geom->blob = blob;
    geom->size = static_cast<uint32_t>(size);
    geom->offset = uint32_t(kBodyOffset);
    body::read(r, geom.get(), cls, body::Nested::skipped);
    geom->offset = static_cast<uint32_t>(r.offset());
    r.seek(6);
    geom->min_x = r.f64();
    geom->min_y = r.f64();
    geom->max_x = r.f64();
    geom->max_y = r.f64();
    geom->declared_type = (cls >= 1 && cls <= 7) ? cls : 0;
    return geom;
}

bool encode_nerita_blob(orbeGeomColl *geom, unsigned char *&out, int &out_size) {
    out = nullptr;
    out_size = 0;
    const int cls = encoding_class(geom);
    if (cls == ORBE_NONE) return false;

    const size_t body_size = body::bytes(geom, cls);
    const size_t total = kBodyOffset + body_size + 1;
    if (total > size_t(INT_MAX)) return false;

    auto *blob = static_cast<unsigned char *>(xmalloc(total));
    ByteWriter w(blob);
    w.u8(0x00);
    w.u8(0x01);
    w.i32(geom->srid);
    w.f64(geom->min_x);
    w.f64(geom->min_y);
    w.f64(geom->max_x);
    w.f64(geom->max_y);
    w.u8(0x7C);
    w.i32(cls);
    body::write(w, geom, cls, kEntityMarker);
    w.u8(0xFE);
    out = blob;
    out_size = int(total);
    return true;
}

}  // namespace nerita

extern "C" {

void orbeToNeritaBlobWkb(orbeGeomColl *geom, unsigned char **result, int *size) {
    if (result) *result = nullptr;
    if (size) *size = 0;
    if (!result || !size) return;
    nerita::c_guard_void([&] { nerita::encode_nerita_blob(geom, *result, *size); });
}

orbeGeomColl *orbeFromNeritaBlobWkb(const unsigned char *blob, unsigned int size) {
    return nerita::c_guard<orbeGeomColl *>(nullptr, [&] { return nerita::decode_nerita_blob(blob, size).release(); });
}

orbeGeomColl *orbeFromNeritaBlobMbr(const unsigned char *blob, unsigned int size) {
    return nerita::c_guard<orbeGeomColl *>(nullptr, [&]() -> orbeGeomColl * {
        double minx, miny, maxx, maxy;
        if (!nerita::nerita_blob_mbr(blob, size, minx, miny, maxx, maxy)) return nullptr;
        nerita::GeomPtr geom(orbeAllocGeomColl());
        if (!geom) return nullptr;
        orbePolygon *polyg = orbeAddPolygonToGeomColl(geom.get(), 5, 0);
        if (!polyg) return nullptr;
        const double square[10] = {minx, miny, maxx, miny, maxx, maxy, minx, maxy, minx, miny};
        std::memcpy(polyg->exterior->coords, square, sizeof square);
        return geom.release();
    });
}

}  // extern "C"
