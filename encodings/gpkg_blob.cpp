// gpkg_blob.cpp -- reader and writer of the GeoPackage geometry BLOB (see
// gpkg_blob.h); the WKB body is the strict reader's and writer's of ewkb.h.
#include "encodings/gpkg_blob.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "encodings/empty_geometry.h"
#include "encodings/ewkb.h"

namespace nerita {
namespace {

// Converts between geometries and a blob made of a fixed header, an optional envelope and a WKB
// body. Decoding parses the header first, because its flags give the byte order and the envelope
// length, and so where the body starts. Encoding writes the body first, since the envelope comes
// from the rectangle computed on the way. Reading accepts both byte orders in the header; writing
// produces little-endian headers only.
constexpr size_t kFixedHeader = 8;  // magic, version, flags, srs_id
// Indexed by envelope kind, in bytes of 8-byte doubles: none, XY, XYZ, XYM, XYZM.
constexpr size_t kEnvelopeBytes[] = {0, 32, 48, 48, 64};

uint32_t load_u32(const unsigned char *p, bool little) {
    if (little) return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

double load_double(const unsigned char *p, bool little) {
    uint64_t bits = 0;
    // Assembles the value from least to most significant byte, so the result does not depend on
    // the host's byte order or on the alignment of p.
    for (int i = 0; i < 8; i++) bits |= uint64_t(p[little ? i : 7 - i]) << (8 * i);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void store_u32_le(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void store_double_le(unsigned char *p, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; i++) p[i] = static_cast<unsigned char>(bits >> (8 * i));
}

bool fail(std::string &error, const char *why) {
    error = std::string("invalid GeoPackage geometry: ") + why;
    return false;
}

}  // namespace

bool looks_like_gpb(const unsigned char *data, size_t size) {
    return data && size >= 2 && data[0] == 'G' && data[1] == 'P';
}

bool read_gpb_header(const unsigned char *data, size_t size, GpbHeader &h, std::string &error) {
    if (!looks_like_gpb(data, size)) return fail(error, "no GP magic");
    if (size < kFixedHeader) return fail(error, "header truncated");
    h.version = data[2];
    if (h.version != 0) return fail(error, "unknown version");
    const unsigned flags = data[3];
    if (flags & 0x20) return fail(error, "extended geometry types are not supported");
    h.empty = (flags & 0x10) != 0;
    // Three bits can hold 0 to 7, but the size table ends at 4, so the range check must come
    // before the lookup. Flags 0x03 give kind 1, little-endian.
    h.envelope_kind = int((flags >> 1) & 0x07);
    h.little_endian = (flags & 0x01) != 0;
    if (h.envelope_kind > 4) return fail(error, "invalid envelope kind");
    h.srs_id = int32_t(load_u32(data + 4, h.little_endian));
    const size_t envelope = kEnvelopeBytes[h.envelope_kind];
    // The subtraction cannot wrap because size is already known to be at least 8.
    if (size - kFixedHeader < envelope) return fail(error, "envelope truncated");
    // Only the X and Y ranges are kept; Z or M ranges in larger envelopes are skipped through
    // header_size. For kind 0 the rectangle fields are left untouched.
    if (h.envelope_kind > 0) {
        const unsigned char *e = data + kFixedHeader;
        h.min_x = load_double(e, h.little_endian);
        h.max_x = load_double(e + 8, h.little_endian);
        h.min_y = load_double(e + 16, h.little_endian);
        h.max_y = load_double(e + 24, h.little_endian);
    }
    h.header_size = kFixedHeader + envelope;
    if (h.header_size >= size) return fail(error, "no WKB geometry after the header");
    return true;
}

GeomPtr decode_gpb(const unsigned char *data, size_t size, std::string &error) {
    GpbHeader h;
    if (!read_gpb_header(data, size, h, error)) return nullptr;
    std::string wkb_error;
    GeomPtr geom = read_wkb_full(data + h.header_size, size - h.header_size, wkb_error);
    if (!geom) {
        error = "invalid GeoPackage geometry: " + wkb_error;
        return nullptr;
    }
    // The header's srs_id replaces any SRID the body reader has set.
    geom->srid = h.srs_id;
    return geom;
}

// On success the caller receives a malloc'ed block in out; on failure out stays null and out_size
// 0.
bool encode_gpb(orbeGeomColl *geom, unsigned char *&out, int &out_size) {
    out = nullptr;
    out_size = 0;
    unsigned char *wkb = nullptr;
    int wkb_size = 0;
    if (!write_wkb_full(geom, wkb, wkb_size)) return false;  // also recomputes the rectangle
    MallocPtr<unsigned char> body(wkb);
    const bool empty = is_empty_geometry(geom);
    const size_t header = kFixedHeader + (empty ? 0 : 32);
    // The total must fit the int out_size. Subtracting the header from INT_MAX keeps the test
    // itself from overflowing.
    if (size_t(wkb_size) > size_t(INT_MAX) - header) return false;
    const size_t total = header + size_t(wkb_size);
    auto *blob = static_cast<unsigned char *>(std::malloc(total));
    if (!blob) throw std::bad_alloc();
    blob[0] = 'G';
    blob[1] = 'P';
    blob[2] = 0;
    blob[3] = static_cast<unsigned char>(empty ? 0x11 : 0x03);  // little-endian; empty or XY envelope
    store_u32_le(blob + 4, uint32_t(geom->srid));
    // The envelope order is min x, max x, min y, max y, ending at byte 40, where the body of a
    // non-empty geometry starts.
    if (!empty) {
        store_double_le(blob + 8, geom->min_x);
        store_double_le(blob + 16, geom->max_x);
        store_double_le(blob + 24, geom->min_y);
        store_double_le(blob + 32, geom->max_y);
    }
    std::memcpy(blob + header, body.get(), size_t(wkb_size));
    out = blob;
    out_size = int(total);
    return true;
}

}  // namespace nerita
