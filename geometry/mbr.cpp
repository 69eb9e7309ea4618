// mbr.cpp -- rectangles without vertices: the seven MBR predicates, the
// point / rectangle / filter MBR BLOB builders, the filter MBR BLOB parser
// and the four header bound readers.  The SQL functions MakePoint, BuildMbr,
// MbrMinX, MBRIntersects ... (sql/fn_mbr.cpp) and the MbrCache module are
// built on these.
#include <algorithm>
#include <cstring>

#include "encodings/nerita_blob.h"
#include "geometry/support.h"
#include "nerita/mbr.h"

namespace nerita {
namespace {

struct Rect {
    double min_x, min_y, max_x, max_y;
};

Rect rect_of(const orbeGeomColl *g) { return {g->min_x, g->min_y, g->max_x, g->max_y}; }

bool equal(const Rect &a, const Rect &b) {
    return a.min_x == b.min_x && a.min_y == b.min_y && a.max_x == b.max_x && a.max_y == b.max_y;
}

// Rectangles that only share an edge or a corner count as disjoint.
bool disjoint(const Rect &a, const Rect &b) {
    return a.min_x >= b.max_x || a.min_y >= b.max_y || b.min_x >= a.max_x || b.min_y >= a.max_y;
}

bool touches(const Rect &a, const Rect &b) {
    return a.min_x == b.min_x || a.min_y == b.min_y || a.max_x == b.max_x || a.max_y == b.max_y;
}

bool between(double lo, double v, double hi) { return lo <= v && v <= hi; }

// Not symmetric: a small rectangle inside a big one overlaps it.
bool overlaps(const Rect &a, const Rect &b) {
    if (disjoint(a, b)) return false;
    return between(b.min_x, a.min_x, b.max_x) || between(b.min_x, a.max_x, b.max_x) ||
           between(b.min_y, a.min_y, b.max_y) || between(b.min_y, a.max_y, b.max_y);
}

// a contains b, borders included.
bool contains(const Rect &a, const Rect &b) {
    return between(a.min_x, b.min_x, a.max_x) && between(a.min_x, b.max_x, a.max_x) &&
           between(a.min_y, b.min_y, a.max_y) && between(a.min_y, b.max_y, a.max_y);
}

template <class P>
int predicate(orbeGeomColl *a, orbeGeomColl *b, P test) {
    if (!a || !b) return 0;
    return test(rect_of(a), rect_of(b)) ? 1 : 0;
}

// Little-endian writers at a byte offset.
void put_double(unsigned char *p, double v) { orbeExport64(p, v, 1, orbeEndianArch()); }
void put_int(unsigned char *p, int v) { orbeExport32(p, v, 1, orbeEndianArch()); }

// The 39-byte header shared by the point and rectangle BLOBs.
void put_header(unsigned char *p, int srid, double min_x, double min_y, double max_x, double max_y) {
    p[0] = 0x00;
    p[1] = 0x01;
    put_int(p + 2, srid);
    put_double(p + 6, min_x);
    put_double(p + 14, min_y);
    put_double(p + 22, max_x);
    put_double(p + 30, max_y);
    p[38] = 0x7C;
}

void clear_out(unsigned char **result, int *size) {
    if (result) *result = nullptr;
    if (size) *size = 0;
}

void make_point(double x, double y, int srid, unsigned char **result, int *size) {
    constexpr int kSize = 60;
    auto *p = static_cast<unsigned char *>(xmalloc(kSize));
    put_header(p, srid, x, y, x, y);
    put_int(p + 39, ORBE_POINT);
    put_double(p + 43, x);
    put_double(p + 51, y);
    p[59] = 0xFE;
    *result = p;
    *size = kSize;
}

void build_mbr(double x1, double y1, double x2, double y2, int srid, unsigned char **result, int *size) {
    constexpr int kSize = 132;
    const double min_x = std::min(x1, x2), max_x = std::max(x1, x2);
    const double min_y = std::min(y1, y2), max_y = std::max(y1, y2);
    auto *p = static_cast<unsigned char *>(xmalloc(kSize));
    put_header(p, srid, min_x, min_y, max_x, max_y);
    put_int(p + 39, ORBE_POLYGON);
    put_int(p + 43, 1);
    put_int(p + 47, 5);
    const double ring[10] = {min_x, min_y, max_x, min_y, max_x, max_y, min_x, max_y, min_x, min_y};
    for (int i = 0; i < 10; i++) put_double(p + 51 + 8 * i, ring[i]);
    p[131] = 0xFE;
    *result = p;
    *size = kSize;
}

void build_filter(double x1, double y1, double x2, double y2, int mode, unsigned char **result, int *size) {
    constexpr int kSize = 37;
    if (mode != FilterContains && mode != FilterIntersects && mode != FilterBuild) mode = FilterWithin;
    const double bounds[4] = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    auto *p = static_cast<unsigned char *>(xmalloc(kSize));
    for (int i = 0; i < 4; i++) {
        p[9 * i] = static_cast<unsigned char>(mode);
        put_double(p + 9 * i + 1, bounds[i]);
    }
    p[36] = static_cast<unsigned char>(mode);
    *result = p;
    *size = kSize;
}

bool is_filter_mode(unsigned char m) {
    return m == FilterWithin || m == FilterContains || m == FilterIntersects || m == FilterBuild;
}

// offset: 6 MinX, 14 MinY, 22 MaxX, 30 MaxY.
int header_bound(const unsigned char *blob, unsigned int size, size_t offset, double *value) {
    if (!nerita_blob_header_ok(blob, size)) return 0;
    const double v = orbeImport64(blob + offset, blob[1], orbeEndianArch());
    if (value) *value = v;
    return 1;
}

}  // namespace
}  // namespace nerita

using nerita::c_guard_void;

extern "C" {

int orbeMbrsEqual(orbeGeomColl *a, orbeGeomColl *b) { return nerita::predicate(a, b, nerita::equal); }
int orbeMbrsDisjoint(orbeGeomColl *a, orbeGeomColl *b) { return nerita::predicate(a, b, nerita::disjoint); }
int orbeMbrsTouches(orbeGeomColl *a, orbeGeomColl *b) { return nerita::predicate(a, b, nerita::touches); }
int orbeMbrsIntersects(orbeGeomColl *a, orbeGeomColl *b) {
    return nerita::predicate(a, b, [](const nerita::Rect &x, const nerita::Rect &y) { return !nerita::disjoint(x, y); });
}
int orbeMbrsOverlaps(orbeGeomColl *a, orbeGeomColl *b) { return nerita::predicate(a, b, nerita::overlaps); }
int orbeMbrsContains(orbeGeomColl *a, orbeGeomColl *b) { return nerita::predicate(a, b, nerita::contains); }
int orbeMbrsWithin(orbeGeomColl *a, orbeGeomColl *b) {
    return nerita::predicate(a, b, [](const nerita::Rect &x, const nerita::Rect &y) { return nerita::contains(y, x); });
}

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
    c_guard_void([&] { nerita::build_mbr(x - radius, y - radius, x + radius, y + radius, srid, result, size); });
}

void orbeBuildFilterMbr(double x1, double y1, double x2, double y2, int mode, unsigned char **result, int *size) {
    if (!result || !size) return;
    nerita::clear_out(result, size);
    c_guard_void([&] { nerita::build_filter(x1, y1, x2, y2, mode, result, size); });
}

int orbeParseFilterMbr(const unsigned char *blob, int size, double *minx, double *miny, double *maxx, double *maxy,
                       int *mode) {
    if (!blob || size != 37) return 0;
    const unsigned char m = blob[0];
    if (!nerita::is_filter_mode(m)) return 0;
    if (blob[9] != m || blob[18] != m || blob[27] != m || blob[36] != m) return 0;
    const int arch = orbeEndianArch();
    if (minx) *minx = orbeImport64(blob + 1, 1, arch);
    if (miny) *miny = orbeImport64(blob + 10, 1, arch);
    if (maxx) *maxx = orbeImport64(blob + 19, 1, arch);
    if (maxy) *maxy = orbeImport64(blob + 28, 1, arch);
    if (mode) *mode = m;
    return 1;
}

int orbeGetMbrMinX(const unsigned char *blob, unsigned int size, double *value) {
    return nerita::header_bound(blob, size, 6, value);
}
int orbeGetMbrMinY(const unsigned char *blob, unsigned int size, double *value) {
    return nerita::header_bound(blob, size, 14, value);
}
int orbeGetMbrMaxX(const unsigned char *blob, unsigned int size, double *value) {
    return nerita::header_bound(blob, size, 22, value);
}
int orbeGetMbrMaxY(const unsigned char *blob, unsigned int size, double *value) {
    return nerita::header_bound(blob, size, 30, value);
}

}  // extern "C"
