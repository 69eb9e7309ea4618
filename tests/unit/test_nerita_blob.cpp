// Nerita BLOB: exact layouts, decoder rules on damaged input, and random /
// mutated BLOBs that must never crash or read outside the buffer (run this
// under the sanitizer build).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <random>

#include "geom_builders.h"

namespace {

// Neither reader checks bounds, so a test that reads near the end of a BLOB has to establish its
// size first.
double read_double(const Bytes &b, size_t at) { return orbeImport64(b.data() + at, 1, 1); }
int read_int(const Bytes &b, size_t at) { return orbeImport32(b.data() + at, 1, 1); }

// Holds two points, a line and a polygon with two holes, so one BLOB takes a decoder through
// points, lines, rings and interior rings. The rectangle comes from different members: min_x -1
// from the second point, max_x and max_y 10 from the polygon. Encoded it takes 376 bytes: 43 up to
// the class code, 4 for the entity count, 2 * 21 for the points, 57 for the line, 229 for the
// polygon and 1 end marker.
Coll sample_collection() {
    Coll g(orbeAllocGeomColl());
    g->srid = 32632;
    orbeAddPointToGeomColl(g.get(), 1, 2);
    orbeAddPointToGeomColl(g.get(), -1, 7);
    add_line(g.get(), {{0, 0}, {3, 4}, {5, 5}});
    add_polygon(g.get(), {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
                {{{1, 1}, {2, 1}, {2, 2}, {1, 1}}, {{5, 5}, {6, 5}, {6, 6}, {5, 5}}});
    return g;
}

}  // namespace

TEST(NeritaBlob, PointLayout) {
    Coll g(orbeAllocGeomColl());
    g->srid = 4326;
    orbeAddPointToGeomColl(g.get(), 1, 2);
    Bytes b = encode(g.get());
    // This is an ASSERT because the reads below index the buffer directly. The total is 43 bytes
    // up to and including the class code, 16 for the coordinates and 1 end marker.
    ASSERT_EQ(b.size(), 60u);
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0x01);
    EXPECT_EQ(read_int(b, 2), 4326);
    // 4326 is 0x10E6, so in little-endian order the low byte 0xE6 comes first. This pins the byte
    // order without going through the import helper.
    EXPECT_EQ(b[2], 0xE6);
    EXPECT_EQ(b[3], 0x10);
    // The rectangle is stored as min_x, min_y, max_x, max_y. For a single point both corners are
    // that point.
    EXPECT_EQ(read_double(b, 6), 1);
    EXPECT_EQ(read_double(b, 14), 2);
    EXPECT_EQ(read_double(b, 22), 1);
    EXPECT_EQ(read_double(b, 30), 2);
    EXPECT_EQ(b[38], 0x7C);
    EXPECT_EQ(read_int(b, 39), 1);
    EXPECT_EQ(read_double(b, 43), 1);
    EXPECT_EQ(read_double(b, 51), 2);
    EXPECT_EQ(b[59], 0xFE);
}

TEST(NeritaBlob, MultiAndPolygonSizes) {
    Coll one(orbeAllocGeomColl());
    // The declared type makes a lone point a multipoint: class 4, an entity count, then a marker
    // byte and code before the coordinates. That is 43 + 4 + 21 + 1 = 69 bytes, against 60 for the
    // plain point.
    one->declared_type = ORBE_MULTIPOINT;
    orbeAddPointToGeomColl(one.get(), 1, 2);
    Bytes b1 = encode(one.get());
    EXPECT_EQ(b1.size(), 69u);
    EXPECT_EQ(read_int(b1, 39), 4);

    orbeAddPointToGeomColl(one.get(), 3, 4);
    Bytes b2 = encode(one.get());
    ASSERT_EQ(b2.size(), 90u);
    EXPECT_EQ(read_int(b2, 39), 4);
    EXPECT_EQ(read_int(b2, 43), 2);
    // Each point entity takes 21 bytes: marker, 4-byte code and 16 bytes of coordinates. The first
    // starts at 47, the second at 68, and the end marker lands at 89.
    EXPECT_EQ(b2[47], 0x69);
    EXPECT_EQ(read_int(b2, 48), 1);
    EXPECT_EQ(b2[68], 0x69);
    EXPECT_EQ(b2[89], 0xFE);

    Coll poly(orbeAllocGeomColl());
    add_polygon(poly.get(), {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, {{{1, 1}, {2, 1}, {2, 2}, {1, 1}}});
    Bytes b3 = encode(poly.get());
    // 43 up to the class code, 4 for the ring count, 4 + 5 * 16 for the exterior, 4 + 4 * 16 for
    // the hole and 1 end marker make 200.
    EXPECT_EQ(b3.size(), 200u);
    EXPECT_EQ(read_int(b3, 43), 2);

    Coll empty(orbeAllocGeomColl());
    // Both outputs start with wrong values, so the checks prove that the encoder overwrites them
    // for an empty collection instead of leaving them alone.
    unsigned char *out = reinterpret_cast<unsigned char *>(1);
    int size = 99;
    orbeToNeritaBlobWkb(empty.get(), &out, &size);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(size, 0);
}

TEST(NeritaBlob, RoundTripKeepsOrderSridAndMbr) {
    Coll g = sample_collection();
    Bytes b = encode(g.get());
    EXPECT_EQ(read_int(b, 39), 7);
    Coll d = decode(b);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->srid, 32632);
    EXPECT_EQ(d->declared_type, 7);
    EXPECT_EQ(d->min_x, -1);
    EXPECT_EQ(d->max_y, 10);
    EXPECT_EQ(d->first_point->next->y, 7);
    EXPECT_EQ(d->first_linestring->points, 3);
    EXPECT_EQ(d->first_polygon->num_interiors, 2);
    EXPECT_EQ(d->first_polygon->interiors[1].coords[0], 5);
    // Encoding the decoded collection must give the same bytes again, which also covers members
    // and coordinates not checked one by one above.
    EXPECT_EQ(encode(d.get()), b);
}

TEST(NeritaBlob, BigEndianTwinDecodesAlike) {
    Coll g = sample_collection();
    Bytes le = encode(g.get());
    // Rewrite every number big-endian, walking the known layout.
    Bytes be = le;
    be[1] = 0x00;
    // Reverses n bytes in the big-endian copy only. Counts and codes are read from the untouched
    // little-endian original, because in the copy they may already be reversed.
    auto swap = [&](size_t at, size_t n) { std::reverse(be.begin() + long(at), be.begin() + long(at + n)); };
    swap(2, 4);
    for (size_t at = 6; at < 38; at += 8) swap(at, 8);
    swap(39, 4);
    size_t off = 43;
    swap(off, 4);
    int entities = read_int(le, off);
    off += 4;
    for (int e = 0; e < entities; e++) {
        // The entity marker is a single byte and has no byte order, so it is stepped over.
        off += 1;
        int cls = read_int(le, off);
        swap(off, 4);
        off += 4;
        auto ring = [&] {
            int n = read_int(le, off);
            swap(off, 4);
            off += 4;
            // A ring or line of n vertices holds 2 * n doubles, and each is reversed on its own so
            // that x stays before y.
            for (int i = 0; i < 2 * n; i++, off += 8) swap(off, 8);
        };
        if (cls == 1) {
            swap(off, 8);
            swap(off + 8, 8);
            off += 16;
        } else if (cls == 2) {
            ring();
        } else {
            int r = read_int(le, off);
            swap(off, 4);
            off += 4;
            for (int i = 0; i < r; i++) ring();
        }
    }
    // The walk has to stop exactly on the end marker. Any other offset means that the wrong bytes
    // were reversed and the twin is not a valid BLOB.
    ASSERT_EQ(off, le.size() - 1);
    Coll d = decode(be);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->srid, 32632);
    // The rectangle comes from the header, read in the BLOB's own order.
    EXPECT_EQ(d->min_x, -1);
    EXPECT_EQ(d->min_y, 0);
    EXPECT_EQ(d->max_x, 10);
    EXPECT_EQ(d->max_y, 10);
    Coll m(orbeFromNeritaBlobMbr(be.data(), unsigned(be.size())));
    ASSERT_TRUE(m);
    const double want[10] = {-1, 0, 10, 0, 10, 10, -1, 10, -1, 0};
    for (int i = 0; i < 10; i++) EXPECT_EQ(m->first_polygon->exterior->coords[i], want[i]);
    // The encoder writes little-endian whatever order the input had, so the result equals the
    // original and not the twin.
    EXPECT_EQ(encode(d.get()), le);
}

TEST(NeritaBlob, HeaderChecksAndPartialBodies) {
    Coll g(orbeAllocGeomColl());
    orbeAddPointToGeomColl(g.get(), 1, 2);
    const Bytes good = encode(g.get());
    auto damaged = [&](size_t at, unsigned char v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    // One damaged byte is enough for rejection: in turn the start byte, the end marker, the marker
    // after the rectangle and a byte-order flag that is neither 0 nor 1.
    EXPECT_FALSE(decode(damaged(0, 1)));
    EXPECT_FALSE(decode(damaged(59, 0)));
    EXPECT_FALSE(decode(damaged(38, 0)));
    EXPECT_FALSE(decode(damaged(1, 2)));
    EXPECT_FALSE(decode(Bytes(good.begin(), good.begin() + 44)));
    EXPECT_EQ(orbeFromNeritaBlobWkb(nullptr, 100), nullptr);

    // 45 bytes, class 1: the point does not fit, the collection stays empty.
    Bytes short_point(good.begin(), good.begin() + 45);
    // The cut leaves one body byte at 43. The end marker has to be put back at 44, or the BLOB
    // would be refused before its body is looked at.
    short_point[44] = 0xFE;
    Coll sp = decode(short_point);
    ASSERT_TRUE(sp);
    EXPECT_EQ(orbeIsEmpty(sp.get()), 1);
    EXPECT_EQ(sp->declared_type, 1);

    Bytes unknown = good;
    // An unknown class code, unlike a damaged marker, does not reject the BLOB: the result is an
    // empty collection with declared type 0.
    orbeExport32(unknown.data() + 39, 9, 1, 1);
    Coll u = decode(unknown);
    ASSERT_TRUE(u);
    EXPECT_EQ(orbeIsEmpty(u.get()), 1);
    EXPECT_EQ(u->declared_type, 0);
}

TEST(NeritaBlob, UnknownEntityCodeIsNotSkippedWhole) {
    // Multipoint of two entities; the first entity's code is damaged to 9, so
    // decoding goes on right after that code and reads garbage as the next
    // entity, never outside the buffer.
    Coll g(orbeAllocGeomColl());
    orbeAddPointToGeomColl(g.get(), 1, 2);
    orbeAddPointToGeomColl(g.get(), 3, 4);
    Bytes b = encode(g.get());
    // Offset 48 is the first entity's code: the entity count takes 43 to 46 and the marker byte is
    // at 47.
    orbeExport32(b.data() + 48, 9, 1, 1);
    Coll d = decode(b);
    ASSERT_TRUE(d);
    // The type comes from the intact class code at 39. Nothing is asserted about the members,
    // since they are decoded from misaligned bytes.
    EXPECT_EQ(d->declared_type, 4);
}

TEST(NeritaBlob, HugeCountsStopDecoding) {
    Coll g(orbeAllocGeomColl());
    add_polygon(g.get(), unit_square());
    Bytes b = encode(g.get());
    // The counts cover negative values and products that overflow: (1 << 28) vertices of 16 bytes
    // are 2^32 bytes, which wraps to 0 in 32 bits and would then seem to fit.
    for (int count : {INT32_MAX, INT32_MIN, -1, 1 << 28}) {
        Bytes ring_count = b;
        orbeExport32(ring_count.data() + 43, count, 1, 1);
        Coll d1 = decode(ring_count);
        ASSERT_TRUE(d1);
        // An impossible ring count drops the whole polygon, although its exterior is intact. An
        // impossible vertex count in the exterior, at 47, has the same effect.
        EXPECT_EQ(d1->first_polygon, nullptr);
        Bytes vertex_count = b;
        orbeExport32(vertex_count.data() + 47, count, 1, 1);
        Coll d2 = decode(vertex_count);
        ASSERT_TRUE(d2);
        EXPECT_EQ(d2->first_polygon, nullptr);
    }
}

TEST(NeritaBlob, MbrOnlyDecoder) {
    Coll g(orbeAllocGeomColl());
    g->srid = 4326;
    add_line(g.get(), {{1, 2}, {5, 3}});
    Bytes b = encode(g.get());
    Coll m(orbeFromNeritaBlobMbr(b.data(), unsigned(b.size())));
    ASSERT_TRUE(m);
    // Only the rectangle is taken from the header. The SRID 4326 is not passed on, and the
    // collection's own min_x does not receive the rectangle's value.
    EXPECT_EQ(m->srid, -1);
    EXPECT_EQ(m->declared_type, 0);
    EXPECT_EQ(m->min_x, DBL_MAX);
    const orbeRing *r = m->first_polygon->exterior;
    ASSERT_EQ(r->points, 5);
    // The rectangle becomes a closed ring of five vertices, counter-clockwise from (min_x, min_y).
    const double want[10] = {1, 2, 5, 2, 5, 3, 1, 3, 1, 2};
    for (int i = 0; i < 10; i++) EXPECT_EQ(r->coords[i], want[i]);
    b[38] = 0;
    EXPECT_EQ(orbeFromNeritaBlobMbr(b.data(), unsigned(b.size())), nullptr);
}

TEST(NeritaBlob, RandomAndMutatedInputNeverCrash) {
    std::mt19937 rng(12345);
    Coll g = sample_collection();
    const Bytes good = encode(g.get());
    for (int round = 0; round < 20000; round++) {
        Bytes b = good;
        const int edits = 1 + int(rng() % 6);
        for (int e = 0; e < edits; e++) b[rng() % b.size()] = static_cast<unsigned char>(rng());
        // Cuts a quarter of the inputs to between 45 and 375 bytes, so counts that were right now
        // announce more than is left.
        if (rng() % 4 == 0) b.resize(45 + rng() % (b.size() - 45));
        b.back() = 0xFE;
        // Random edits often break the header, and then the body is never reached. Half of the
        // rounds repair it and pick either byte order, so that the damage further in is decoded.
        if (rng() % 2) {
            b[0] = 0;
            b[38] = 0x7C;
            b[1] = rng() % 2;
        }
        Coll d = decode(b);
        if (d) {
            // Whatever the decoder accepts must also be fit to encode, including partly filled
            // members.
            Bytes again = encode(d.get());
            (void)again;
        }
        Coll m(orbeFromNeritaBlobMbr(b.data(), unsigned(b.size())));
    }
    for (int round = 0; round < 5000; round++) {
        Bytes b(45 + rng() % 200);
        for (auto &c : b) c = static_cast<unsigned char>(rng());
        b[0] = 0;
        b[1] = 1;
        b[38] = 0x7C;
        b.back() = 0xFE;
        // Class codes run from 1 to 8, one beyond the collection code 7. With a valid header the
        // decoder must return a collection however senseless the body is.
        orbeExport32(b.data() + 39, 1 + int(rng() % 8), 1, 1);
        Coll d = decode(b);
        EXPECT_TRUE(d);
    }
}

namespace {

// A hand-made little-endian BLOB: header with a zero rectangle, class code,
// the given body bytes, end marker.
struct BlobBuilder {
    Bytes b;
    explicit BlobBuilder(int cls) {
        // The 39 zero bytes are the header up to the marker at 38. SRID and rectangle stay zero,
        // and the class code follows at 39.
        b.assign(39, 0);
        b[1] = 1;
        b[38] = 0x7C;
        i32(cls);
    }
    BlobBuilder &u8(unsigned char v) {
        b.push_back(v);
        return *this;
    }
    BlobBuilder &i32(int v) {
        unsigned char p[4];
        orbeExport32(p, v, 1, orbeEndianArch());
        b.insert(b.end(), p, p + 4);
        return *this;
    }
    BlobBuilder &f64(double v) {
        unsigned char p[8];
        orbeExport64(p, v, 1, orbeEndianArch());
        b.insert(b.end(), p, p + 8);
        return *this;
    }
    Bytes done() {
        // The end marker goes on a copy, so the builder itself stays open for more bytes.
        Bytes out = b;
        out.push_back(0xFE);
        return out;
    }
};

int count_points(const orbeGeomColl *g) {
    int n = 0;
    for (auto *p = g->first_point; p; p = p->next) n++;
    return n;
}

}  // namespace

TEST(NeritaBlob, EntityThatDoesNotFitEndsOnlyThatEntity) {
    // Entity 1 announces more vertices than remain: it is dropped, and the
    // next entity is read right after its vertex count.
    Bytes line_too_long = BlobBuilder(7).i32(2).u8(0x69).i32(2).i32(1000).u8(0x69).i32(1).f64(3).f64(4).done();
    Coll a = decode(line_too_long);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->first_linestring, nullptr);
    ASSERT_EQ(count_points(a.get()), 1);
    EXPECT_EQ(a->first_point->x, 3);
    EXPECT_EQ(a->first_point->y, 4);
    EXPECT_EQ(a->declared_type, 7);
    // The header's rectangle is all zeros, so max_x stays 0 although the point has x = 3.
    EXPECT_EQ(a->max_x, 0);  // the stored rectangle, not the decoded point's

    // A polygon whose second ring does not fit keeps its exterior and an
    // empty interior slot; the point after that ring's count is still read.
    BlobBuilder poly(6);
    poly.i32(2).u8(0x69).i32(3).i32(2).i32(4);
    for (double v : {0., 0., 1., 0., 1., 1., 0., 0.}) poly.f64(v);
    // 500 vertices would need 8000 bytes, far more than the point entity that follows.
    poly.i32(500).u8(0x69).i32(1).f64(9).f64(8);
    Coll p = decode(poly.done());
    ASSERT_TRUE(p);
    ASSERT_NE(p->first_polygon, nullptr);
    EXPECT_EQ(p->first_polygon->exterior->points, 4);
    ASSERT_EQ(p->first_polygon->num_interiors, 1);
    EXPECT_EQ(p->first_polygon->interiors[0].points, 0);
    EXPECT_EQ(p->first_polygon->interiors[0].coords, nullptr);
    ASSERT_EQ(count_points(p.get()), 1);
    EXPECT_EQ(p->first_point->x, 9);

    // A point entity with fewer than 16 bytes left adds nothing, and the
    // bytes that are left are read as the next entity.
    Bytes short_point = BlobBuilder(4).i32(3).u8(0x69).i32(1).u8(0x69).i32(2).i32(0).done();
    Coll s = decode(short_point);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->first_point, nullptr);
    ASSERT_NE(s->first_linestring, nullptr);
    EXPECT_EQ(s->first_linestring->points, 0);
}

TEST(NeritaBlob, PartialPolygonKeepsEmptySlots) {
    // Three rings announced, the third does not fit: exterior and first hole
    // decoded, the last slot stays empty; re-encoding writes it with 0 vertices.
    BlobBuilder b(3);
    b.i32(3).i32(4);
    for (double v : {0., 0., 4., 0., 4., 4., 0., 0.}) b.f64(v);
    b.i32(3);
    for (double v : {1., 1., 2., 1., 1., 1.}) b.f64(v);
    b.i32(7);
    Coll d = decode(b.done());
    ASSERT_TRUE(d);
    ASSERT_NE(d->first_polygon, nullptr);
    ASSERT_EQ(d->first_polygon->num_interiors, 2);
    EXPECT_EQ(d->first_polygon->interiors[0].points, 3);
    EXPECT_EQ(d->first_polygon->interiors[1].points, 0);
    const Bytes again = encode(d.get());
    // 48 is 43 up to the class code, 4 for the ring count and 1 end marker. The exterior, the
    // first hole and the bare vertex count of the empty slot bring it to 172.
    EXPECT_EQ(again.size(), 48u + (4 + 64) + (4 + 48) + 4);
    EXPECT_EQ(read_int(again, 43), 3);
}
