// mbr_blob.cpp -- BLOBs built from numbers alone: the point and rectangle
// Nerita BLOBs of MakePoint, BuildMbr and BuildCircleMbr, the 37-byte filter
// MBR BLOB of the MbrCache module (FilterMbrWithin ..., BuildMbrFilter) and
// its parser, and the four header bound readers of MbrMinX ... MbrMaxY.
//
// The filter BLOB is four (mode byte, little-endian double) pairs, MinX,
// MinY, MaxX, MaxY, and a fifth mode byte: 37 bytes, the mode repeated five
// times.
#include <algorithm>

#include "encodings/nerita_blob.h"
#include "encodings/nerita_blob_layout.h"
#include "geometry/byte_reader.h"
#include "geometry/rect.h"
#include "geometry/support.h"
#include "nerita/mbr.h"

namespace nerita {
namespace {

constexpr int kFilterBlobSize = 37;

void clear_out(unsigned char **result, int *size) {
    if (result) *result = nullptr;
    if (size) *size = 0;
}

void make_point(double x, double y, int srid, unsigned char **result, int *size) {
    auto *p = static_cast<unsigned char *>(xmalloc(blob::kPointBlobSize));
    ByteWriter w(p);
    blob::write_header(w, srid, {x, y, x, y}, ORBE_POINT);
    w.f64(x);
    w.f64(y);
    w.u8(blob::kEnd);
    *result = p;
    *size = int(blob::kPointBlobSize);
}

void build_mbr(double x1, double y1, double x2, double y2, int srid, unsigned char **result, int *size) {
    const Rect r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    auto *p = static_cast<unsigned char *>(xmalloc(blob::kRectangleBlobSize));
    ByteWriter w(p);
    blob::write_header(w, srid, r, ORBE_POLYGON);
    w.i32(1);  // rings
    w.i32(5);  // vertices
    double ring[10];
    rectangle_ring(r.min_x, r.min_y, r.max_x, r.max_y, ring);
    w.vertices(ring, 5);
    w.u8(blob::kEnd);
    *result = p;
    *size = int(blob::kRectangleBlobSize);
}

void build_filter(double x1, double y1, double x2, double y2, int mode, unsigned char **result, int *size) {
    // kept: an unknown mode is written as FilterWithin, not refused; pinned
    // by Mbr.FilterBlobRoundTripAndModes.
    if (mode != FilterContains && mode != FilterIntersects && mode != FilterBuild) mode = FilterWithin;
    const double bounds[4] = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    auto *p = static_cast<unsigned char *>(xmalloc(kFilterBlobSize));
    ByteWriter w(p);
    for (double bound : bounds) {
        w.u8(static_cast<unsigned char>(mode));
        w.f64(bound);
    }
    w.u8(static_cast<unsigned char>(mode));
    *result = p;
    *size = kFilterBlobSize;
}

bool is_filter_mode(unsigned char m) {
    return m == FilterWithin || m == FilterContains || m == FilterIntersects || m == FilterBuild;
}

// offset: one of blob::kMinXAt ... blob::kMaxYAt.
int header_bound(const unsigned char *b, unsigned int size, size_t offset, double *value) {
    if (!nerita_blob_header_ok(b, size)) return 0;
    const double v = load_f64(b + offset, b[blob::kByteOrderAt] == blob::kLittleEndian);
    if (value) *value = v;
    return 1;
}

}  // namespace
}  // namespace nerita

using nerita::c_guard_void;

extern "C" {

void orbeMakePoint(double x, double y, int srid, unsigned char **result, int *size) {
    if (!result || !size) return;
    nerita::clear_out(result, size);
    c_guard_void([&] { nerita::make_point(x, y, srid, result, size); });
}

void orbeBuildMbr(double x1, double y1, double x2, double y2, int srid, unsigned char **result, int *size) {
    if (!result || !size) return;
    nerita::clear_out(result, size);
    c_guard_void([&] { nerita::build_mbr(x1, y1, x2, y2, srid, result, size); });
}

void orbeBuildCircleMbr(double x, double y, double radius, int srid, unsigned char **result, int *size) {
    if (!result || !size) return;
    nerita::clear_out(result, size);
    // kept: a negative radius gives the same square, the corners being
    // sorted; pinned by Mbr.CircleWithNegativeRadiusIsTheSameSquare.
    c_guard_void([&] { nerita::build_mbr(x - radius, y - radius, x + radius, y + radius, srid, result, size); });
}

void orbeBuildFilterMbr(double x1, double y1, double x2, double y2, int mode, unsigned char **result, int *size) {
    if (!result || !size) return;
    nerita::clear_out(result, size);
    c_guard_void([&] { nerita::build_filter(x1, y1, x2, y2, mode, result, size); });
}

int orbeParseFilterMbr(const unsigned char *blob, int size, double *minx, double *miny, double *maxx, double *maxy,
                       int *mode) {
    if (!blob || size != nerita::kFilterBlobSize) return 0;
    const unsigned char m = blob[0];
    if (!nerita::is_filter_mode(m)) return 0;
    if (blob[9] != m || blob[18] != m || blob[27] != m || blob[36] != m) return 0;
    if (minx) *minx = nerita::load_f64(blob + 1, true);
    if (miny) *miny = nerita::load_f64(blob + 10, true);
    if (maxx) *maxx = nerita::load_f64(blob + 19, true);
    if (maxy) *maxy = nerita::load_f64(blob + 28, true);
    if (mode) *mode = m;
    return 1;
}

int orbeGetMbrMinX(const unsigned char *blob, unsigned int size, double *value) {
    return nerita::header_bound(blob, size, nerita::blob::kMinXAt, value);
}
int orbeGetMbrMinY(const unsigned char *blob, unsigned int size, double *value) {
    return nerita::header_bound(blob, size, nerita::blob::kMinYAt, value);
}
int orbeGetMbrMaxX(const unsigned char *blob, unsigned int size, double *value) {
    return nerita::header_bound(blob, size, nerita::blob::kMaxXAt, value);
}
int orbeGetMbrMaxY(const unsigned char *blob, unsigned int size, double *value) {
    return nerita::header_bound(blob, size, nerita::blob::kMaxYAt, value);
}

}  // extern "C"
