// Rectangles: exact BLOB layouts of the builders, the filter MBR BLOB
// round trip and its rejections, the predicates on edge-sharing, degenerate
// and nested rectangles, and the header bound readers on damaged input.
#include <gtest/gtest.h>

#include <cmath>

#include "geom_builders.h"

namespace {

// The builders hand over a malloc buffer that the caller must free. After this call the bytes live
// only in the vector and blob must not be used again.
Bytes take(unsigned char *blob, int size) {
    Bytes out(blob, blob + size);
    std::free(blob);
    return out;
}

// The 1 says the stored data is little-endian, matching order byte 0x01 at offset 1, while
// orbeEndianArch() describes the host. The same expectations therefore hold on hosts of either
// byte order.
double at_double(const Bytes &b, size_t off) { return orbeImport64(b.data() + off, 1, orbeEndianArch()); }
int at_int(const Bytes &b, size_t off) { return orbeImport32(b.data() + off, 1, orbeEndianArch()); }

// Sets the four bounds and adds no vertices, so the predicates have only these numbers to work
// with. Nothing is sorted or checked here, which lets a NaN bound through.
Coll rect(double x1, double y1, double x2, double y2) {
    Coll g(orbeAllocGeomColl());
    g->min_x = x1;
    g->min_y = y1;
    g->max_x = x2;
    g->max_y = y2;
    return g;
}

}  // namespace

// The 60 bytes are start and order bytes (2), SRID (4), four bounds (32), the 0x7C marker (1),
// type (4), x and y (16) and the end byte (1). The minimum and maximum corners repeat the point
// itself.
TEST(Mbr, PointBlobLayout) {
    unsigned char *blob = nullptr;
    int size = 0;
    orbeMakePoint(1.5, 2, 4326, &blob, &size);
    Bytes b = take(blob, size);
    ASSERT_EQ(b.size(), 60u);
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0x01);
    EXPECT_EQ(at_int(b, 2), 4326);
    EXPECT_EQ(at_double(b, 6), 1.5);
    EXPECT_EQ(at_double(b, 14), 2.0);
    EXPECT_EQ(at_double(b, 22), 1.5);
    EXPECT_EQ(at_double(b, 30), 2.0);
    EXPECT_EQ(b[38], 0x7C);
    EXPECT_EQ(at_int(b, 39), 1);
    EXPECT_EQ(at_double(b, 43), 1.5);
    EXPECT_EQ(at_double(b, 51), 2.0);
    EXPECT_EQ(b[59], 0xFE);
    Coll g(orbeFromNeritaBlobWkb(b.data(), unsigned(b.size())));
    ASSERT_TRUE(g);
    EXPECT_EQ(orbeGeometryType(g.get()), ORBE_POINT);
}

// Opposite corners may be given in either order: (10,20)-(0,5) and (0,5)-(10,20) must give
// identical bytes.
TEST(Mbr, RectangleBlobNormalisesCorners) {
    unsigned char *b1 = nullptr, *b2 = nullptr;
    int s1 = 0, s2 = 0;
    orbeBuildMbr(10, 20, 0, 5, -1, &b1, &s1);
    orbeBuildMbr(0, 5, 10, 20, -1, &b2, &s2);
    Bytes a = take(b1, s1), b = take(b2, s2);
    // 43 bytes up to and including the type, 4 for the ring count, 4 for the vertex count, 80 for
    // five vertices and 1 end byte make 132.
    ASSERT_EQ(a.size(), 132u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(at_int(a, 2), -1);
    EXPECT_EQ(at_int(a, 39), 3);
    EXPECT_EQ(at_int(a, 43), 1);
    EXPECT_EQ(at_int(a, 47), 5);
    // The ring starts at the minimum corner, runs counterclockwise and repeats its first vertex,
    // hence five vertices for four corners. The last double starts at 51 + 72 = 123, just before
    // the end byte at 131.
    const double ring[10] = {0, 5, 10, 5, 10, 20, 0, 20, 0, 5};
    for (int i = 0; i < 10; i++) EXPECT_EQ(at_double(a, 51 + 8 * size_t(i)), ring[i]) << i;
    EXPECT_EQ(a[131], 0xFE);
    Coll g(orbeFromNeritaBlobWkb(a.data(), unsigned(a.size())));
    ASSERT_TRUE(g);
    EXPECT_EQ(orbeGeometryType(g.get()), ORBE_POLYGON);
}

// A radius of -2 around (0,0) only swaps the corners, and sorting them gives -2..2 on both axes
// again. Comparing whole BLOBs covers the SRID as well.
TEST(Mbr, CircleWithNegativeRadiusIsTheSameSquare) {
    unsigned char *b1 = nullptr, *b2 = nullptr;
    int s1 = 0, s2 = 0;
    orbeBuildCircleMbr(0, 0, -2, 7, &b1, &s1);
    orbeBuildMbr(-2, -2, 2, 2, 7, &b2, &s2);
    EXPECT_EQ(take(b1, s1), take(b2, s2));
}

// The last two cases pass modes the builder doesn't know, 0x41 and 0, and both are written as
// 0x4A, the byte for FilterWithin. The parser returns the written byte, so the requested value is
// lost.
TEST(Mbr, FilterBlobRoundTripAndModes) {
    const struct {
        int mode, written;
    } cases[] = {{FilterWithin, 0x4A}, {FilterContains, 0x4D}, {FilterIntersects, 0x4F},
                 {FilterBuild, 0x59},  {0x41, 0x4A},           {0, 0x4A}};
    for (const auto &c : cases) {
        unsigned char *blob = nullptr;
        int size = 0;
        orbeBuildFilterMbr(5, 8, -1, 2, c.mode, &blob, &size);
        Bytes b = take(blob, size);
        ASSERT_EQ(b.size(), 37u);
        // The mode byte is repeated before, between and after the four doubles: 5 + 4 * 8 = 37
        // bytes, with a mode byte every 9.
        for (size_t off : {0, 9, 18, 27, 36}) EXPECT_EQ(b[off], c.written) << off;
        double minx = 0, miny = 0, maxx = 0, maxy = 0;
        int mode = 0;
        ASSERT_EQ(orbeParseFilterMbr(b.data(), 37, &minx, &miny, &maxx, &maxy, &mode), 1);
        EXPECT_EQ(minx, -1);
        EXPECT_EQ(miny, 2);
        EXPECT_EQ(maxx, 5);
        EXPECT_EQ(maxy, 8);
        EXPECT_EQ(mode, c.written);
    }
}

TEST(Mbr, FilterParserRejectsDamagedBlobsWithoutWriting) {
    unsigned char *blob = nullptr;
    int size = 0;
    orbeBuildFilterMbr(0, 0, 1, 1, FilterIntersects, &blob, &size);
    const Bytes good = take(blob, size);
    std::vector<Bytes> bad;
    Bytes b = good;
    b[36] = 0x4A;  // last mode byte differs
    bad.push_back(b);
    b = good;
    // All five bytes agree here, so only the check of the mode value itself can reject the BLOB.
    // The builder would have replaced 0x41, the parser refuses it.
    for (size_t off : {0, 9, 18, 27, 36}) b[off] = 0x41;  // consistent but unknown mode
    bad.push_back(b);
    b = good;
    // 0x59 is a valid mode, but it disagrees with the 0x4F at the other four places.
    b[18] = 0x59;
    bad.push_back(b);
    bad.push_back(Bytes(good.begin(), good.end() - 1));  // 36 bytes
    b = good;
    // The first 37 bytes are still a valid filter, so this shows that the size must match exactly
    // and not just be large enough.
    b.push_back(0x4F);  // 38 bytes
    bad.push_back(b);
    for (const Bytes &x : bad) {
        // One variable stands in for all four bounds, so a write to any of them before the
        // rejection would change the 42.
        double v = 42;
        int mode = 42;
        EXPECT_EQ(orbeParseFilterMbr(x.data(), int(x.size()), &v, &v, &v, &v, &mode), 0);
        EXPECT_EQ(v, 42);
        EXPECT_EQ(mode, 42);
    }
    // The null BLOB has to be refused before any output is written, since the output pointers are
    // null too.
    EXPECT_EQ(orbeParseFilterMbr(nullptr, 37, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(Mbr, Predicates) {
    struct Case {
        const char *what;
        double a[4], b[4];
        // Results read from a to b: contains means a contains b, and within means a lies within b.
        int contains, disjoint, equal, intersects, overlaps, touches, within;
    };
    // Contact along an edge counts as disjoint, and intersects is the opposite of disjoint in
    // every row. Touches needs just one equal bound, so rectangles 4 apart touch through their
    // common MinY of 0. Overlaps depends on the order: 1 for small against big, 0 for big against
    // small. Comparisons with NaN are false, so the NaN row is not disjoint and therefore
    // intersects.
    const Case cases[] = {
        {"shared edge x=1", {0, 0, 1, 1}, {1, 0, 2, 1}, 0, 1, 0, 0, 0, 1, 0},
        {"point with itself", {3, 3, 3, 3}, {3, 3, 3, 3}, 1, 1, 1, 0, 0, 1, 1},
        {"far apart, equal MinY", {0, 0, 1, 1}, {5, 0, 6, 1}, 0, 1, 0, 0, 0, 1, 0},
        {"small inside big", {2, 2, 3, 3}, {0, 0, 10, 10}, 0, 0, 0, 1, 1, 0, 1},
        {"big around small", {0, 0, 10, 10}, {2, 2, 3, 3}, 1, 0, 0, 1, 0, 0, 0},
        {"crossing", {0, 0, 2, 2}, {1, 1, 3, 3}, 0, 0, 0, 1, 1, 0, 0},
        {"NaN bound", {NAN, 0, 1, 1}, {0, 0, 1, 1}, 0, 0, 0, 1, 1, 1, 0},
    };
    for (const Case &c : cases) {
        Coll a = rect(c.a[0], c.a[1], c.a[2], c.a[3]);
        Coll b = rect(c.b[0], c.b[1], c.b[2], c.b[3]);
        EXPECT_EQ(orbeMbrsContains(a.get(), b.get()), c.contains) << c.what;
        EXPECT_EQ(orbeMbrsDisjoint(a.get(), b.get()), c.disjoint) << c.what;
        EXPECT_EQ(orbeMbrsEqual(a.get(), b.get()), c.equal) << c.what;
        EXPECT_EQ(orbeMbrsIntersects(a.get(), b.get()), c.intersects) << c.what;
        EXPECT_EQ(orbeMbrsOverlaps(a.get(), b.get()), c.overlaps) << c.what;
        EXPECT_EQ(orbeMbrsTouches(a.get(), b.get()), c.touches) << c.what;
        EXPECT_EQ(orbeMbrsWithin(a.get(), b.get()), c.within) << c.what;
    }
}

TEST(Mbr, HeaderBoundReaders) {
    Coll g(orbeAllocGeomColl());
    // The first vertex holds the minimum x and the maximum y, the second the other two, so a
    // reader that mixes up bounds returns a visibly wrong number.
    add_line(g.get(), {{-3, 4}, {7, -1}});
    Bytes b = encode(g.get());
    double v = 0;
    ASSERT_EQ(orbeGetMbrMinX(b.data(), unsigned(b.size()), &v), 1);
    EXPECT_EQ(v, -3);
    ASSERT_EQ(orbeGetMbrMaxX(b.data(), unsigned(b.size()), &v), 1);
    EXPECT_EQ(v, 7);
    ASSERT_EQ(orbeGetMbrMinY(b.data(), unsigned(b.size()), &v), 1);
    EXPECT_EQ(v, -1);
    ASSERT_EQ(orbeGetMbrMaxY(b.data(), unsigned(b.size()), &v), 1);
    EXPECT_EQ(v, 4);

    // Big-endian header: the bound is read in the BLOB's own order.
    Bytes be = b;
    be[1] = 0x00;
    // Only the four doubles at 6, 14, 22 and 30 are reversed; SRID and body keep their old order,
    // which the bound reader must not mind.
    for (size_t off = 6; off < 38; off += 8) std::reverse(be.begin() + long(off), be.begin() + long(off) + 8);
    ASSERT_EQ(orbeGetMbrMinX(be.data(), unsigned(be.size()), &v), 1);
    EXPECT_EQ(v, -3);

    Bytes damaged = b;
    // Offset 38 holds the 0x7C marker that closes the header.
    damaged[38] = 0x00;
    Bytes short_blob(b.begin(), b.begin() + 44);
    // With a proper end byte in place and the header intact, the length of 44 is the only reason
    // left to reject it.
    short_blob.back() = 0xFE;
    Bytes bad_order = b;
    // The order byte may be 0x00 or 0x01 and nothing else.
    bad_order[1] = 0x02;
    for (const Bytes &x : {damaged, short_blob, bad_order}) {
        v = 42;
        EXPECT_EQ(orbeGetMbrMinX(x.data(), unsigned(x.size()), &v), 0);
        EXPECT_EQ(v, 42);
    }
}
