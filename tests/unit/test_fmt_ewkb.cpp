// WKB/EWKB for the ST_ functions: exact bytes, round trips, the refused
// forms with their errors, and hostile or truncated input.
#include "fmt_helpers.h"

#include <vector>

#include "encodings/ewkb.h"

using namespace fmt_test;

namespace {

// Turns two digits at a time into a byte. An odd digit at the end is ignored, empty text gives no
// bytes, and a pair that does not start with a hex digit makes std::stoul throw.
std::vector<unsigned char> unhex(const std::string &h) {
    std::vector<unsigned char> b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back((unsigned char)std::stoul(h.substr(i, 2), nullptr, 16));
    return b;
}

// Expects the bytes to be refused and returns the reader's message. If they are accepted, the
// failure is recorded here.
std::string read_error(const std::vector<unsigned char> &b) {
    std::string error;
    EXPECT_FALSE(nerita::read_wkb_full(b.data(), b.size(), error));
    return error;
}

}  // namespace

TEST(FmtEwkb, EwkbCarriesTheSrid) {
    auto g = wkt("POINT(1 2)");
    g->srid = 4326;
    unsigned char *b;
    int n;
    ASSERT_TRUE(nerita::write_ewkb(g.get(), b, n));
    std::vector<unsigned char> bytes(b, b + n);
    std::free(b);
    // 4326 is 0x10E6, stored low byte first as E6100000. It stands between the type and the
    // coordinates, and the 20 in the type's last byte announces it.
    EXPECT_EQ(bytes, unhex("0101000020E6100000000000000000F03F0000000000000040"));
    std::string error;
    auto back = nerita::read_wkb_full(bytes.data(), bytes.size(), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->srid, 4326);
    EXPECT_EQ(to_wkt(back.get()), "POINT(1 2)");
    // Plain WKB: no flag, SRID unknown.
    ASSERT_TRUE(nerita::write_wkb_full(g.get(), b, n));
    // One byte of order, four of type and two coordinates of eight make 21; the SRID would add
    // four more.
    EXPECT_EQ(n, 21);
    back = nerita::read_wkb_full(b, size_t(n), error);
    std::free(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->srid, -1);
}

TEST(FmtEwkb, RandomGeometriesRoundTrip) {
    std::mt19937_64 rng(99);
    for (int i = 0; i < 1000; i++) {
        auto g = random_geometry(rng);
        // Ranges from 0 to 39999. Zero is included on purpose of the check below, where an SRID
        // that is not positive must come back as -1.
        g->srid = int(rng() % 40000);
        unsigned char *b;
        int n;
        ASSERT_TRUE(nerita::write_ewkb(g.get(), b, n));
        std::string error;
        auto back = nerita::read_wkb_full(b, size_t(n), error);
        ASSERT_TRUE(back) << error;
        expect_same_coordinates(g.get(), back.get());
        EXPECT_EQ(back->srid, g->srid > 0 ? g->srid : -1);
        EXPECT_EQ(to_wkt(back.get()), to_wkt(g.get()));
        // Every truncation is refused cleanly.
        for (int cut = 0; cut < n; cut += 1 + n / 16) EXPECT_FALSE(nerita::read_wkb_full(b, size_t(cut), error)) << cut;
        // Freed last because the truncated reads still use the buffer. Their step grows with the
        // size: 25 bytes give a step of 2, so lengths 0, 2, 4 and so on up to 24 are tried.
        std::free(b);
    }
}

TEST(FmtEwkb, BigEndianItemsAndMixedOrders) {
    // MULTIPOINT, little-endian outside, one big-endian point inside.
    auto b = unhex(
        "010400000002000000"
        "000000000140000000000000004008000000000000"
        "0101000000000000000000F03F0000000000000040");
    std::string error;
    // Each member has its own order byte, so the reader must switch for the first point and switch
    // back for the second. The members keep their order in the input.
    auto g = nerita::read_wkb_full(b.data(), b.size(), error);
    ASSERT_TRUE(g) << error;
    EXPECT_EQ(to_wkt(g.get()), "MULTIPOINT((2 3), (1 2))");
}

TEST(FmtEwkb, RefusedForms) {
    // The offset in a message is where the refused field starts: 0 is the order byte, 1 the type,
    // and 5 the count or the first coordinate. Inside a multi-geometry, 9 bytes of outer header
    // put the member's type at byte 10. The huge counts must be refused because the data cannot
    // hold them.
    const std::pair<const char *, const char *> cases[] = {
        {"01010000A0E6100000000000000000F03F00000000000000400000000000000840",
         "invalid WKB at byte 1: Z and M coordinates are not supported"},
        {"0101000040000000000000F03F00000000000000400000000000000840",
         "invalid WKB at byte 1: Z and M coordinates are not supported"},
        {"01E9030000000000000000F03F00000000000000400000000000000840",
         "invalid WKB at byte 1: Z and M coordinates are not supported"},                // ISO 1001
        {"01BF0B0000", "invalid WKB at byte 1: Z and M coordinates are not supported"},  // ISO 3007
        {"0109000000", "invalid WKB at byte 1: unknown geometry type"},
        {"0201000000", "invalid WKB at byte 0: unknown byte order"},
        {"", "invalid WKB at byte 0: data ends inside the geometry"},
        {"010100000000000000", "invalid WKB at byte 5: data ends inside the geometry"},
        {"0101000000000000000000F03F000000000000004000", "invalid WKB at byte 21: unexpected bytes after the geometry"},
        {"0102000000FFFFFF7F", "invalid WKB at byte 5: count larger than the data"},
        {"0103000000FFFFFFFF", "invalid WKB at byte 5: count larger than the data"},
        {"0107000000FFFFFF7F01", "invalid WKB at byte 5: count larger than the data"},
        {"010200000001000000000000000000F03F0000000000000040",
         "invalid WKB at byte 5: a linestring needs at least 2 points"},
        {"010400000001000000010200000000000000", "invalid WKB at byte 10: wrong geometry type inside a multi-geometry"},
        {"0103000000010000000400000000000000000000000000000000000000000000000000F03F0000000000000000000000000000F03F00"
         "0000000000F03F000000000000F03F0000000000000000",
         "invalid WKB at byte 9: a polygon ring is not closed"},
    };
    for (const auto &c : cases) EXPECT_EQ(read_error(unhex(c.first)), c.second) << c.first;
}

// Builds 40 collections, each holding one member, around an empty one. The counts are all correct
// and the data is complete, so the depth of 41 is the only reason to refuse it.
TEST(FmtEwkb, NestingIsBounded) {
    std::vector<unsigned char> b;
    for (int i = 0; i < 40; i++) {
        const unsigned char gc[] = {1, 7, 0, 0, 0, 1, 0, 0, 0};
        b.insert(b.end(), gc, gc + sizeof gc);
    }
    const unsigned char empty_gc[] = {1, 7, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), empty_gc, empty_gc + sizeof empty_gc);
    // Only part of the message is compared, which leaves the offset, and so the exact limit, open
    // to change.
    EXPECT_NE(read_error(b).find("nested too deeply"), std::string::npos);
}

TEST(FmtEwkb, RandomBytesNeverCrash) {
    std::mt19937_64 rng(5);
    auto g = wkt("GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1), POLYGON((0 0, 1 0, 1 1, 0 0)))");
    unsigned char *b;
    int n;
    ASSERT_TRUE(nerita::write_wkb_full(g.get(), b, n));
    // The bytes are copied so that the writer's buffer can be freed at once and each round can
    // start from the unchanged original.
    std::vector<unsigned char> base(b, b + n);
    std::free(b);
    for (int i = 0; i < 20000; i++) {
        std::vector<unsigned char> m = base;
        // The three positions may coincide, and a new byte may equal the old one, so some rounds
        // still hold valid WKB.
        for (int k = 0; k < 3; k++) m[rng() % m.size()] = (unsigned char)rng();
        std::string error;
        auto r = nerita::read_wkb_full(m.data(), m.size(), error);
        if (!r) {
            // Both outcomes are allowed, but a refusal must name a position. Searching backwards
            // from index 0 can match only at the start, so this tests the prefix.
            EXPECT_EQ(error.rfind("invalid WKB at byte ", 0), 0u);
        }
    }
}
