// wkb.cpp -- Well-Known Binary (2D OGC layout) reader and writer.
//
// WKB is the exchange format of the library: "AsBinary" writes it, the
// "...FromWKB" constructors read it (after checkWkbHeader), and the bridge to
// the geometry engine passes every geometry through it.  The reader is
// lenient by design: a truncated body keeps the items read so far, and the
// items of a multi-geometry are read in the byte order of the outer header.
// An item that is itself a multi-geometry or a collection is read as its
// parts, in order (the model is flat); nesting deeper than kMaxNesting gives
// no geometry at all.
#include "encodings/wkb.h"

#include "encodings/body_codec.h"

#include <climits>

#include "geometry/byte_reader.h"
#include "geometry/model_internal.h"
#include "nerita/encodings.h"

namespace nerita {
namespace {

constexpr size_t kHeader = 5;  // byte order + class code

constexpr unsigned char kLittleEndianMark = 0x01;

}  // namespace

int checkWkbHeader(const unsigned char *blob, int size, int type) {
    if (!blob || size <= 4) return 0;
    if (blob[0] != 0x00 && blob[0] != 0x01) return 0;
    const int cls = load_i32(blob + 1, blob[0] == 0x01);
    if (cls < ORBE_POINT || cls > ORBE_GEOMETRYCOLLECTION) return 0;
    if (type < 0) return 1;
    return cls == type ? 1 : 0;
}

GeomPtr decode_wkb(const unsigned char *blob, size_t size) {
    if (!blob || size < kHeader) return nullptr;
    const bool little = blob[0] == 0x01;
    ByteReader r(blob, size, little);
    r.seek(1);
    const int cls = r.i32();
    GeomPtr geom(orbeAllocGeomColl());
    if (!geom) throw std::bad_alloc();
    geom->srid = -1;
    geom->endian_arch = static_cast<unsigned char>(orbeEndianArch());
    geom->endian = little ? 1 : 0;
    geom->blob = blob;
    geom->size = static_cast<uint32_t>(size > UINT32_MAX ? UINT32_MAX : size);
    geom->offset = uint32_t(kHeader);
    // Collections inside a collection are read as their parts; nesting past
    // the limit is refused as a whole.
    if (!body::read(r, geom.get(), cls, body::Nested::expanded)) return nullptr;
    geom->offset = static_cast<uint32_t>(r.offset());
    orbeMbrGeometry(geom.get());
    geom->declared_type = cls;
    return geom;
}

bool encode_wkb(orbeGeomColl *geom, unsigned char *&out, int &out_size) {
    out = nullptr;
    out_size = 0;
    const int cls = encoding_class(geom);
    if (cls == ORBE_NONE) return false;

    const size_t total = kHeader + body::bytes(geom, cls);
    if (total > size_t(INT_MAX)) return false;

    auto *wkb = static_cast<unsigned char *>(xmalloc(total));
    ByteWriter w(wkb);
    w.u8(kLittleEndianMark);
    w.i32(cls);
    body::write(w, geom, cls, kLittleEndianMark);
    out = wkb;
    out_size = int(total);
    return true;
}

}  // namespace nerita

extern "C" {

orbeGeomColl *orbeFromWkb(const unsigned char *blob, unsigned int size) {
    return nerita::c_guard<orbeGeomColl *>(nullptr, [&] { return nerita::decode_wkb(blob, size).release(); });
}

void orbeToWkb(orbeGeomColl *geom, unsigned char **result, int *size) {
    if (result) *result = nullptr;
    if (size) *size = 0;
    if (!result || !size) return;
    nerita::c_guard_void([&] { nerita::encode_wkb(geom, *result, *size); });
}

char *orbeToHexWkb(orbeGeomColl *geom) {
    return nerita::c_guard<char *>(nullptr, [&]() -> char * {
        unsigned char *wkb = nullptr;
        int size = 0;
        if (!nerita::encode_wkb(geom, wkb, size)) return nullptr;
        nerita::MallocPtr<unsigned char> owned(wkb);
        static const char digits[] = "0123456789ABCDEF";
        char *hex = static_cast<char *>(nerita::xmalloc(size_t(size) * 2 + 1));
        for (int i = 0; i < size; i++) {
            hex[2 * i] = digits[wkb[i] >> 4];
            hex[2 * i + 1] = digits[wkb[i] & 0x0F];
        }
        hex[size_t(size) * 2] = '\0';
        return hex;
    });
}

}  // extern "C"
