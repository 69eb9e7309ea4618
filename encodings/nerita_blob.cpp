// nerita_blob.cpp -- the Nerita BLOB, the value of every geometry column:
// the header checks and readers, the decoder and the encoder.  The layout is
// in encodings/nerita_blob_layout.h.
#include <climits>
#include <cmath>

#include "encodings/body_codec.h"
#include "encodings/nerita_blob.h"
#include "encodings/nerita_blob_layout.h"
#include "geometry/byte_reader.h"
#include "geometry/model_internal.h"
#include "geometry/rect.h"
#include "geometry/support.h"

namespace nerita {

// Looks at the marker bytes and the byte order only; the class code and the body are not examined.
bool nerita_blob_header_ok(const unsigned char *blob, size_t size) {
    // Comes first because the tests below index fixed offsets and size - 1. At least 45 bytes are
    // needed, which also covers every header field, the class code ending at byte 42.
    if (!blob || size <= blob::kShortestRejected) return false;
    if (blob[0] != blob::kStart || blob[size - 1] != blob::kEnd || blob[blob::kMbrEndAt] != blob::kMbrEnd) return false;
    // Other values are refused here, so the readers need only compare with kLittleEndian and can
    // take the rest as big-endian.
    const unsigned char order = blob[blob::kByteOrderAt];
    return order == blob::kBigEndian || order == blob::kLittleEndian;
}

bool nerita_blob_mbr(const unsigned char *blob, size_t size, double &min_x, double &min_y, double &max_x,
                     double &max_y) {
    // The outputs are left untouched on failure. On success they are the stored bounds, not
    // compared with the body.
    if (!nerita_blob_header_ok(blob, size)) return false;
    const bool little = blob[blob::kByteOrderAt] == blob::kLittleEndian;
    min_x = load_f64(blob + blob::kMinXAt, little);
    min_y = load_f64(blob + blob::kMinYAt, little);
    max_x = load_f64(blob + blob::kMaxXAt, little);
    max_y = load_f64(blob + blob::kMaxYAt, little);
    return true;
}

bool nerita_blob_srid(const unsigned char *blob, size_t size, int &srid) {
    if (!nerita_blob_header_ok(blob, size)) return false;
    srid = load_i32(blob + blob::kSridAt, blob[blob::kByteOrderAt] == blob::kLittleEndian);
    return true;
}

bool nerita_blob_class(const unsigned char *blob, size_t size, int &cls) {
    if (!nerita_blob_header_ok(blob, size)) return false;
    // The code is passed on as stored, without a range check.
    cls = load_i32(blob + blob::kClassAt, blob[blob::kByteOrderAt] == blob::kLittleEndian);
    return true;
}

bool nerita_blob_point(const unsigned char *blob, size_t size, int &srid, double &x, double &y) {
    int cls = 0;
    // The size must be exactly 43 + 16 + 1 = 60, so the coordinates at 43 and 51 and the end
    // marker at 59 are all inside the BLOB.
    if (size != blob::kPointBlobSize || !nerita_blob_class(blob, size, cls) || cls != ORBE_POINT) return false;
    const bool little = blob[blob::kByteOrderAt] == blob::kLittleEndian;
    // Read into locals first, so that srid, x and y change only when every test has passed.
    const double px = load_f64(blob + blob::kPointAt, little), py = load_f64(blob + blob::kPointAt + 8, little);
    if (!std::isfinite(px) || !std::isfinite(py)) return false;
    srid = load_i32(blob + blob::kSridAt, little);
    x = px;
    y = py;
    return true;
}

GeomPtr decode_nerita_blob(const unsigned char *blob, size_t size) {
    if (!nerita_blob_header_ok(blob, size)) return nullptr;
    GeomPtr geom(orbeAllocGeomColl());
    // Thrown rather than returned, which keeps a null result for failed header checks.
    if (!geom) throw std::bad_alloc();
    const bool little = blob[blob::kByteOrderAt] == blob::kLittleEndian;
    ByteReader r(blob, size, little);
    r.seek(blob::kSridAt);
    geom->srid = r.i32();
    // Jumps over the rectangle. Reading the class leaves the reader at 39 + 4 = 43, the start of
    // the body, so body::read needs no seek of its own.
    r.seek(blob::kClassAt);
    const int cls = r.i32();
    geom->endian_arch = static_cast<unsigned char>(orbeEndianArch());
    geom->endian = little ? 1 : 0;
    // Only the pointer is stored, so it is valid no longer than the caller's bytes.
    geom->blob = blob;
    geom->size = static_cast<uint32_t>(size);
    geom->offset = uint32_t(blob::kBodyAt);
    body::read(r, geom.get(), cls, body::Nested::skipped);
    // Moves from the start of the body to where the reader stopped; it must be taken before the
    // seek back to the rectangle.
    geom->offset = static_cast<uint32_t>(r.offset());
    r.seek(blob::kMinXAt);
    // Read after the body, so the header's rectangle is what the geometry ends up with.
    geom->min_x = r.f64();
    geom->min_y = r.f64();
    geom->max_x = r.f64();
    geom->max_y = r.f64();
    // Codes outside 1 to 7 are recorded as 0: class 6 stays 6, class 9 becomes 0.
    geom->declared_type = (cls >= 1 && cls <= 7) ? cls : 0;
    return geom;
}

bool encode_nerita_blob(orbeGeomColl *geom, unsigned char *&out, int &out_size) {
    out = nullptr;
    out_size = 0;
    const int cls = encoding_class(geom);
    if (cls == ORBE_NONE) return false;

    const size_t body_size = body::bytes(geom, cls);
    // Header, body and end marker. The limit is tested before allocating because out_size is an
    // int.
    const size_t total = blob::kBodyAt + body_size + 1;
    if (total > size_t(INT_MAX)) return false;

    auto *out_blob = static_cast<unsigned char *>(xmalloc(total));
    // The writer is given no size, so body::write must produce exactly the body_size bytes counted
    // above.
    ByteWriter w(out_blob);
    blob::write_header(w, geom->srid, {geom->min_x, geom->min_y, geom->max_x, geom->max_y}, cls);
    body::write(w, geom, cls, blob::kEntity);
    w.u8(blob::kEnd);
    out = out_blob;
    out_size = int(total);
    return true;
}

}  // namespace nerita

extern "C" {

void orbeToNeritaBlobWkb(orbeGeomColl *geom, unsigned char **result, int *size) {
    // Each output that was given is cleared even when the other is null. The encoder's false is
    // not passed on; the caller sees it as a null result with size 0.
    if (result) *result = nullptr;
    if (size) *size = 0;
    if (!result || !size) return;
    nerita::c_guard_void([&] { nerita::encode_nerita_blob(geom, *result, *size); });
}

orbeGeomColl *orbeFromNeritaBlobWkb(const unsigned char *blob, unsigned int size) {
    // release() hands the geometry over to the caller, who must free it.
    return nerita::c_guard<orbeGeomColl *>(nullptr, [&] { return nerita::decode_nerita_blob(blob, size).release(); });
}

// Builds a polygon from the header's rectangle alone, without decoding the body.
orbeGeomColl *orbeFromNeritaBlobMbr(const unsigned char *blob, unsigned int size) {
    return nerita::c_guard<orbeGeomColl *>(nullptr, [&]() -> orbeGeomColl * {
        double minx, miny, maxx, maxy;
        if (!nerita::nerita_blob_mbr(blob, size, minx, miny, maxx, maxy)) return nullptr;
        nerita::GeomPtr geom(orbeAllocGeomColl());
        if (!geom) return nullptr;
        // Five vertices, the first repeated to close the ring, and no interior rings. GeomPtr
        // frees the collection if this fails.
        orbePolygon *polyg = orbeAddPolygonToGeomColl(geom.get(), 5, 0);
        if (!polyg) return nullptr;
        nerita::rectangle_ring(minx, miny, maxx, maxy, polyg->exterior->coords);
        return geom.release();
    });
}

}  // extern "C"
