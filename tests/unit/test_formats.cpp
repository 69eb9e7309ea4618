// WKB, WKT, SVG and FGF codecs through the C interface: exact bytes and
// texts, the lenient/strict reading rules, round trips of random geometries,
// and random or mutated input that must never crash or read outside its
// buffer (run under the sanitizer build).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "geom_builders.h"

namespace {

// Owns a text buffer that a writer hands back through p and releases it with std::free. A copy
// would free the same buffer twice, so instances stay local. str() turns a null p into "<null>",
// which keeps a refused geometry distinct from one that writes an empty text.
struct Text {
    char *p = nullptr;
    ~Text() { std::free(p); }
    std::string str() const { return p ? std::string(p) : std::string("<null>"); }
};

std::string svg_of(orbeGeomColl *g, int relative, int precision) {
    Text t;
    orbeOutSvg(g, &t.p, relative, precision);
    return t.str();
}

// A null buffer with size 0 becomes an empty vector, and freeing null is harmless, so callers test
// for "nothing written" by size alone.
Bytes wkb_of(orbeGeomColl *g) {
    unsigned char *p = nullptr;
    int size = 0;
    orbeToWkb(g, &p, &size);
    Bytes out(p, p + size);
    std::free(p);
    return out;
}

// Here dims is the FGF dimension code, not a number of axes: 0 writes two doubles per vertex and 3
// writes four. A code the writer refuses shows up as an empty vector.
Bytes fgf_of(orbeGeomColl *g, int dims) {
    unsigned char *p = nullptr;
    int size = 0;
    orbeToFgf(g, &p, &size, dims);
    Bytes out(p, p + size);
    std::free(p);
    return out;
}

// With declared left at 0 the class is up to each writer: WKB gives this single point class 1,
// while WKT wraps it as GEOMETRYCOLLECTION(POINT(1 2)). Tests that expect a plain POINT text pass
// 1.
Coll point(double x, double y, int declared = 0) {
    Coll g(orbeAllocGeomColl());
    orbeAddPointToGeomColl(g.get(), x, y);
    g->declared_type = declared;
    return g;
}

}  // namespace

// ---- WKB ------------------------------------------------------------------------

TEST(Wkb, PointInBothByteOrders) {
    for (bool little : {true, false}) {
        Bytes b = wkb_point(1, 2, little);
        // One byte for the order, four for the class and two doubles of eight: 1 + 4 + 16 = 21.
        ASSERT_EQ(b.size(), 21u);
        Coll g(orbeFromWkb(b.data(), unsigned(b.size())));
        ASSERT_TRUE(g);
        EXPECT_EQ(g->declared_type, 1);
        EXPECT_EQ(g->srid, -1);
        ASSERT_TRUE(g->first_point);
        EXPECT_EQ(g->first_point->x, 1);
        EXPECT_EQ(g->first_point->y, 2);
        EXPECT_FALSE(g->first_point->next);
        EXPECT_EQ(g->min_x, 1);
        EXPECT_EQ(g->max_y, 2);
        // Both inputs give the same bytes when written again, since the geometry doesn't remember
        // the byte order it was read in.
        EXPECT_EQ(wkb_of(g.get()), wkb_point(1, 2));
    }
}

TEST(Wkb, ItemsAreReadInTheOuterByteOrder) {
    // The outer header is little-endian: class 4, two items. Each item then claims the opposite
    // order while its numbers keep the outer one. A reader that obeyed the item byte would take
    // class 1 (01 00 00 00) for 0x01000000 and find no point.
    Bytes b{1};
    put32(b, 4);
    put32(b, 2);
    for (double x : {1.0, 3.0}) {
        b.push_back(0);  // claims big-endian, ignored
        put32(b, 1);
        put64(b, x);
        put64(b, x + 1);
    }
    Coll g(orbeFromWkb(b.data(), unsigned(b.size())));
    ASSERT_TRUE(g);
    EXPECT_EQ(wkt_of(g.get()), "MULTIPOINT(1 2, 3 4)");
}

TEST(Wkb, ShortAndDamagedInput) {
    // The order byte and the class code make five bytes, the least the reader accepts. Four give
    // null; five give a geometry that has its declared type and no items, so callers must be ready
    // for an empty result as well as a null one.
    Bytes four{1, 1, 0, 0};
    EXPECT_EQ(orbeFromWkb(four.data(), 4), nullptr);
    Bytes five{1, 1, 0, 0, 0};
    Coll g(orbeFromWkb(five.data(), 5));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->declared_type, 1);
    EXPECT_FALSE(g->first_point);

    // Unknown class: no items, the code kept as declared type.
    Bytes nine{1, 9, 0, 0, 0, 1, 2, 3};
    Coll u(orbeFromWkb(nine.data(), unsigned(nine.size())));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->declared_type, 9);
    EXPECT_TRUE(orbeIsEmpty(u.get()));

    // A truncated linestring item keeps the point before it.
    Bytes mixed{1};
    put32(mixed, 7);
    put32(mixed, 2);
    Bytes pt = wkb_point(5, 6);
    mixed.insert(mixed.end(), pt.begin(), pt.end());
    // The second item promises 1000000 vertices, 16000000 bytes, with only eight left. The reader
    // drops that item and returns what it had, although the header announced two. The FGF reader
    // is stricter and refuses such a collection whole.
    mixed.push_back(1);
    put32(mixed, 2);
    put32(mixed, 1000000);  // far more vertices than bytes
    put64(mixed, 0);
    Coll part(orbeFromWkb(mixed.data(), unsigned(mixed.size())));
    ASSERT_TRUE(part);
    EXPECT_EQ(wkt_of(part.get()), "GEOMETRYCOLLECTION(POINT(5 6))");

    // Absurd ring counts stop decoding instead of allocating for them.
    Bytes poly{1};
    put32(poly, 3);
    put32(poly, 0x7FFFFFFF);
    put32(poly, 4);
    Coll p(orbeFromWkb(poly.data(), unsigned(poly.size())));
    ASSERT_TRUE(p);
    EXPECT_TRUE(orbeIsEmpty(p.get()));
}

TEST(Wkb, WriterClassesAndSizes) {
    Coll one = point(1, 2, ORBE_MULTIPOINT);
    Bytes b = wkb_of(one.get());
    // A single point declared MULTIPOINT is written as a collection: nine bytes of order, class
    // and item count, then a complete 21-byte point with its own header. The checks below walk
    // those offsets: class at 1, count at 5, the item's order byte at 9.
    ASSERT_EQ(b.size(), 30u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(orbeImport32(&b[1], 1, orbeEndianArch()), 4);
    EXPECT_EQ(orbeImport32(&b[5], 1, orbeEndianArch()), 1);
    EXPECT_EQ(b[9], 1);

    Coll poly(orbeAllocGeomColl());
    add_polygon(poly.get(), {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{{1, 1}, {2, 1}, {2, 2}, {1, 1}}});
    // Header 5, ring count 4, then for each ring a vertex count and 16 bytes per vertex: five
    // vertices make 80 and the four of the hole make 64, 161 bytes in total.
    EXPECT_EQ(wkb_of(poly.get()).size(), 5u + 4 + (4 + 80) + (4 + 64));

    Coll empty(orbeAllocGeomColl());
    // Both outputs start with junk values, to show that the writer resets them when there is
    // nothing to write. wkb_of depends on this, because it builds a range from them and frees the
    // pointer.
    unsigned char *p = reinterpret_cast<unsigned char *>(1);
    int size = 7;
    orbeToWkb(empty.get(), &p, &size);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(orbeToHexWkb(empty.get()), nullptr);
}

TEST(Wkb, HexText) {
    Coll g = point(1, 2);
    Text hex;
    hex.p = orbeToHexWkb(g.get());
    ASSERT_TRUE(hex.p);
    // Two digits for each of the 21 bytes. The first ten are the order byte 01 and class 01000000;
    // then 1.0, which is 3FF0000000000000, appears with its bytes reversed as 000000000000F03F,
    // and 2.0 likewise.
    EXPECT_EQ(std::strlen(hex.p), 42u);
    EXPECT_EQ(std::string(hex.p, 10), "0101000000");
    EXPECT_EQ(std::string(hex.p + 10), "000000000000F03F0000000000000040");
}

// ---- WKT parser -------------------------------------------------------------------

TEST(WktParser, AcceptsAndRejects) {
    // Each pair is an input and the text it gives when parsed and written again, "<null>" meaning
    // refused. A trailing comma adds no vertex, so MULTIPOINT(1 2,3 4,) passes while LINESTRING(1
    // 2,) is still one vertex short. Rings need four vertices but not closure, and the comma
    // between two rings may be missing. Collections come back as points, then lines, then
    // polygons, with nested ones flattened, because items are kept in one list per kind.
    const std::pair<const char *, const char *> cases[] = {
        {"point(1 2)", "POINT(1 2)"},
        {"Point ( 1 2 )", "POINT(1 2)"},
        {" \t\r\nPOINT(1\t\t2)", "POINT(1 2)"},
        {"POINT(1 .5)", "<null>"},  // "1 .5" normalises to "1.5": one number only
        {"POINT(+.5 -0)", "POINT(0.5 -0)"},
        {"POINT(1 5.)", "POINT(1 5)"},
        {"POINT(5. 1)", "<null>"},  // normalises to "5.1"
        {"POINT(1 2 3)", "<null>"},
        {"POINT(1)", "<null>"},
        {"POINT EMPTY", "<null>"},
        {"POINT(1e3 2)", "<null>"},
        {"POINT(1 2)x", "<null>"},
        {"POINT(1.2.3 4)", "<null>"},
        {"POINT(--1 4)", "<null>"},
        {"POINT(1-2 4)", "<null>"},
        {"POINT(1 2);", "<null>"},
        {"POINT(1 2", "<null>"},
        {"POINT((1 2)", "<null>"},
        {"POINT(1 2)(3 4)", "<null>"},
        {"", "<null>"},
        {"POINT()", "<null>"},
        {"POINTS(1 2)", "<null>"},
        {"POINT(\xC3\xA9 2)", "<null>"},
        {"MULTIPOINT(1 2,3 4,)", "MULTIPOINT(1 2, 3 4)"},
        {"MULTIPOINT((1 2),(3 4))", "MULTIPOINT(1 2, 3 4)"},
        {"LINESTRING(1 2,)", "<null>"},
        {"LINESTRING(1 2,3 4)", "LINESTRING(1 2, 3 4)"},
        {"LINESTRING(1 2,3)", "<null>"},
        {"LINESTRING(1 2 3 4)", "<null>"},
        {"LINESTRING(1 2,,3 4)", "<null>"},
        {"POLYGON((0 0,1 0,1 1,0 0))", "POLYGON((0 0, 1 0, 1 1, 0 0))"},
        {"POLYGON((0 0,1 0,0 0))", "<null>"},
        {"POLYGON((0 0,1 0,1 1,0 1))", "POLYGON((0 0, 1 0, 1 1, 0 1))"},
        {"POLYGON((0 0,1 0,1 1,0 0)(0 0,1 0,1 1,0 0))", "POLYGON((0 0, 1 0, 1 1, 0 0), (0 0, 1 0, 1 1, 0 0))"},
        {"POLYGON((0 0,1 0,1 1,0 0),(1 2 3))", "<null>"},
        {"POLYGON(((0 0,1 0,1 1,0 0)))", "<null>"},
        {"MULTILINESTRING((0 0,1 1),(2 2,3 3,))", "MULTILINESTRING((0 0, 1 1), (2 2, 3 3))"},
        {"MULTILINESTRING((0 0,1 1),(2 2))", "<null>"},
        {"MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5),(5 5,6 5,6 6,5 5)))",
         "MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5), (5 5, 6 5, 6 6, 5 5)))"},
        {"MULTIPOLYGON(((0 0,1 0,1 1,0 0)),(1 2))", "<null>"},
        {"MULTIPOLYGON((0 0,1 0,1 1,0 0))", "<null>"},
        {"GEOMETRYCOLLECTION(POINT(1 2),LINESTRING(0 0,1 1))", "GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1))"},
        {"GEOMETRYCOLLECTION(MULTIPOINT(1 2,3 4))", "GEOMETRYCOLLECTION(POINT(1 2), POINT(3 4))"},
        {"GEOMETRYCOLLECTION(POINT(1 2),MULTIPOINT(3 4,5 6))",
         "GEOMETRYCOLLECTION(POINT(1 2), POINT(3 4), POINT(5 6))"},
        {"GEOMETRYCOLLECTION(POLYGON((0 0,1 0,1 1,0 0)),POINT(3 4),LINESTRING(0 0,1 1))",
         "GEOMETRYCOLLECTION(POINT(3 4), LINESTRING(0 0, 1 1), POLYGON((0 0, 1 0, 1 1, 0 0)))"},
        {"GEOMETRYCOLLECTION(GEOMETRYCOLLECTION(POINT(1 2),LINESTRING(0 0,1 1)))",
         "GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1))"},
        {"GEOMETRYCOLLECTION(POINT(1 2),POINT(3))", "<null>"},
        {"GEOMETRYCOLLECTION(POINT(1 2),LINESTRING(0 0))", "<null>"},
        {"GEOMETRYCOLLECTION(POINT(1 2),POLYGON((0 0,1 0,0 0)))", "<null>"},
        {"GEOMETRYCOLLECTION(POINT(1 2))", "GEOMETRYCOLLECTION(POINT(1 2))"},
        {"geometrycollection(point(1 2),point(3 4))", "GEOMETRYCOLLECTION(POINT(1 2), POINT(3 4))"},
    };
    for (const auto &c : cases) EXPECT_EQ(reparse(c.first), c.second) << c.first;
}

TEST(WktParser, DeclaredTypeAndFilter) {
    Coll g(orbeParseWkt("MULTIPOINT(1 2)", -1));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->declared_type, 4);
    EXPECT_EQ(g->srid, -1);
    EXPECT_EQ(g->max_x, 1);
    // The second argument is the one class the caller accepts, with -1 for any. It is compared
    // with the declared class, so 0 matches nothing, not even a valid POINT.
    EXPECT_EQ(reparse("LINESTRING(0 0,1 1)", 1), "<null>");
    EXPECT_EQ(reparse("LINESTRING(0 0,1 1)", 2), "LINESTRING(0 0, 1 1)");
    EXPECT_EQ(reparse("POINT(0 0)", 0), "<null>");
    EXPECT_EQ(orbeParseWkt(nullptr, -1), nullptr);
}

TEST(WktParser, TokensLongerThan255CharactersAreRejected) {
    // 255 ones are about 1.1e254, well below the double limit near 1.8e308, so the longest
    // accepted token still gives a finite coordinate. One more digit is refused for its length,
    // not its value.
    const std::string ok = "POINT(" + std::string(255, '1') + " 2)";
    const std::string too_long = "POINT(" + std::string(256, '1') + " 2)";
    Coll g(orbeParseWkt(ok.c_str(), -1));
    ASSERT_TRUE(g);
    EXPECT_TRUE(std::isfinite(g->first_point->x));
    EXPECT_GT(g->first_point->x, 1e254);
    EXPECT_EQ(orbeParseWkt(too_long.c_str(), -1), nullptr);
    EXPECT_EQ(orbeParseWkt(("POINT(1 2)" + std::string(300, 'x')).c_str(), -1), nullptr);
}

TEST(WktParser, CollectionMembersOwnTheirGroups) {
    // Each member keyword must be followed directly by its own group. A second pair of parentheses
    // around the vertices is tolerated, but a comma between keyword and group leaves the keyword
    // without one and refuses the whole text.
    EXPECT_EQ(reparse("GEOMETRYCOLLECTION(LINESTRING((0 0,1 1)))"), "GEOMETRYCOLLECTION(LINESTRING(0 0, 1 1))");
    EXPECT_EQ(reparse("GEOMETRYCOLLECTION(LINESTRING,(0 0,1 1))"), "<null>");
    EXPECT_EQ(reparse("GEOMETRYCOLLECTION(POLYGON,((0 0,1 0,1 1,0 0)))"), "<null>");
    // Many keywords in front of one group: rejected at once rather than
    // read once per keyword.
    std::string many = "GEOMETRYCOLLECTION(";
    for (int i = 0; i < 200000; i++) many += "LINESTRING,";
    many += "LINESTRING(0 0,1 1))";
    EXPECT_EQ(orbeParseWkt(many.c_str(), -1), nullptr);

    std::string big = "MULTIPOINT(";
    for (int i = 0; i < 200000; i++) big += std::to_string(i) + " " + std::to_string(-i) + ",";
    // The loop leaves a comma at the end, which becomes the closing parenthesis. The last point is
    // the one checked, since it shows that the whole list was read.
    big.back() = ')';
    Coll g(orbeParseWkt(big.c_str(), -1));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->last_point->x, 199999);
}

// ---- WKT and SVG writers ------------------------------------------------------------

TEST(WktWriter, NumbersAndForms) {
    EXPECT_EQ(wkt_of(point(1, 2, 1).get()), "POINT(1 2)");
    EXPECT_EQ(wkt_of(point(1.25, -0.5, 1).get()), "POINT(1.25 -0.5)");
    // Numbers are rounded to six decimals, trailing zeros are dropped and no exponent is used.
    // Rounding 0.0000001 leaves plain 0, while a negative zero keeps its sign.
    EXPECT_EQ(wkt_of(point(0.1234567, 1e6, 1).get()), "POINT(0.123457 1000000)");
    EXPECT_EQ(wkt_of(point(-0.0, 0.0000001, 1).get()), "POINT(-0 0)");
    EXPECT_EQ(wkt_of(point(1, 2, 0).get()), "GEOMETRYCOLLECTION(POINT(1 2))");
    EXPECT_EQ(wkt_of(point(1, 2, 4).get()), "MULTIPOINT(1 2)");

    // Huge magnitudes are written in full, without overflowing anything.
    const std::string big = wkt_of(point(-1.7976931348623157e308, 1, 1).get());
    // The largest double has 309 digits before the decimal point, so the text is the ten fixed
    // characters plus 309, 319 in all. A fixed-size number buffer chosen for ordinary coordinates
    // would not hold it.
    EXPECT_EQ(big.size(), std::string("POINT(- 1)").size() + 309);
    EXPECT_EQ(big.substr(0, 12), "POINT(-17976");

    Coll two(orbeAllocGeomColl());
    orbeAddPointToGeomColl(two.get(), 1, 2);
    orbeAddPointToGeomColl(two.get(), 3, 4);
    two->declared_type = 4;
    EXPECT_EQ(wkt_of(two.get()), "MULTIPOINT(1 2, 3 4)");
    two->declared_type = 7;
    EXPECT_EQ(wkt_of(two.get()), "GEOMETRYCOLLECTION(POINT(1 2), POINT(3 4))");
    // Declared POINT doesn't fit two points. The writer then falls back to GEOMETRYCOLLECTION
    // rather than dropping an item.
    two->declared_type = 1;
    EXPECT_EQ(wkt_of(two.get()), "GEOMETRYCOLLECTION(POINT(1 2), POINT(3 4))");

    Coll mixed(orbeAllocGeomColl());
    add_polygon(mixed.get(), {{0, 0}, {10, 0}, {10, 10}, {0, 0}}, {{{1, 1}, {2, 1}, {2, 2}, {1, 1}}});
    mixed->declared_type = 3;
    EXPECT_EQ(wkt_of(mixed.get()), "POLYGON((0 0, 10 0, 10 10, 0 0), (1 1, 2 1, 2 2, 1 1))");
    // The polygon was added first, yet the point and the line are written before it. Declared type
    // 6 doesn't fit this mixture either, so it is written as a collection.
    add_line(mixed.get(), {{0, 0}, {1, 1}});
    orbeAddPointToGeomColl(mixed.get(), 5, 5);
    mixed->declared_type = 6;
    EXPECT_EQ(wkt_of(mixed.get()),
              "GEOMETRYCOLLECTION(POINT(5 5), LINESTRING(0 0, 1 1), POLYGON((0 0, 10 0, 10 10, 0 0), (1 1, 2 1, 2 2, 1 "
              "1)))");

    Coll lines(orbeAllocGeomColl());
    add_line(lines.get(), {{0, 0}, {1, 1}});
    add_line(lines.get(), {{2, 2}, {3, 3}});
    lines->declared_type = 5;
    EXPECT_EQ(wkt_of(lines.get()), "MULTILINESTRING((0 0, 1 1), (2 2, 3 3))");

    Coll empty(orbeAllocGeomColl());
    EXPECT_EQ(wkt_of(empty.get()), "GEOMETRYCOLLECTION()");
    EXPECT_EQ(wkt_of(nullptr), "<null>");
}

TEST(SvgWriter, PathsAndPoints) {
    // The writer negates y, because the SVG y axis points down; that is why a zero y appears as -0
    // in these texts. For points, relative only switches the attribute names from cx and cy to x
    // and y.
    EXPECT_EQ(svg_of(point(1, 2).get(), 0, 6), "cx=\"1\" cy=\"-2\"");
    EXPECT_EQ(svg_of(point(1, 2).get(), 1, 6), "x=\"1\" y=\"-2\"");
    EXPECT_EQ(svg_of(point(100.4, 2).get(), 0, 0), "cx=\"100\" cy=\"-2\"");
    EXPECT_EQ(svg_of(point(1.23456, 0).get(), 0, 2), "cx=\"1.23\" cy=\"-0\"");
    EXPECT_EQ(svg_of(point(0.5, 0).get(), 0, -1), "cx=\"0.5\" cy=\"-0\"");  // negative: six decimals
    // An enormous precision must neither overflow nor pad the number: trailing zeros are dropped
    // as usual, so 0.5 stays 0.5.
    EXPECT_EQ(svg_of(point(0.5, 0).get(), 0, 1 << 30), "cx=\"0.5\" cy=\"-0\"");
    // The smallest subnormal has exactly 1074 decimals.
    EXPECT_EQ(svg_of(point(std::ldexp(1.0, -1074), 0).get(), 0, 5000).size(),
              std::string("cx=\"0.\" cy=\"-0\"").size() + 1074);

    Coll ring(orbeAllocGeomColl());
    add_polygon(ring.get(), {{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    // The closing vertex isn't written, since z closes the path: four stored vertices give three
    // pairs.
    EXPECT_EQ(svg_of(ring.get(), 0, 6), "M 0 -0 1 -0 1 -1 z ");

    Coll line(orbeAllocGeomColl());
    add_line(line.get(), {{1, 1}, {3, 2}, {4, 4}});
    // In relative form the first vertex stays absolute and each later one is the step from the
    // vertex before it: (1,1) to (3,2) gives 2 -1, and (3,2) to (4,4) gives 1 -2.
    EXPECT_EQ(svg_of(line.get(), 1, 6), "M 1 -1 l 2 -1 1 -2 ");
    EXPECT_EQ(svg_of(line.get(), 0, 6), "M 1 -1 3 -2 4 -4 ");

    Coll pts(orbeAllocGeomColl());
    orbeAddPointToGeomColl(pts.get(), 1, 2);
    orbeAddPointToGeomColl(pts.get(), 3, 4);
    // Points are joined by commas when they are the only items, and by semicolons once a line or
    // polygon is present. Paths end with a space of their own and need no separator between them.
    EXPECT_EQ(svg_of(pts.get(), 0, 6), "cx=\"1\" cy=\"-2\",cx=\"3\" cy=\"-4\"");
    add_line(pts.get(), {{0, 0}, {1, 1}});
    add_polygon(pts.get(), {{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    EXPECT_EQ(svg_of(pts.get(), 0, 6), "cx=\"1\" cy=\"-2\";cx=\"3\" cy=\"-4\";M 0 -0 1 -1 M 0 -0 1 -0 1 -1 z ");

    Coll empty(orbeAllocGeomColl());
    EXPECT_EQ(svg_of(empty.get(), 0, 6), "");
    EXPECT_EQ(svg_of(nullptr, 0, 6), "<null>");
}

// ---- FGF ----------------------------------------------------------------------------

TEST(Fgf, LayoutsAndReadBack) {
    Coll pt = point(1, 2);
    // Class and dimension code take four bytes each, and the two doubles bring it to 24. Code 3
    // adds z and m, written as zeros because the geometry holds only x and y, for 40 bytes.
    Bytes xy = fgf_of(pt.get(), 0);
    ASSERT_EQ(xy.size(), 24u);
    EXPECT_EQ(Bytes(xy.begin(), xy.begin() + 8), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
    Bytes xyzm = fgf_of(pt.get(), 3);
    ASSERT_EQ(xyzm.size(), 40u);
    EXPECT_EQ(orbeImport64(&xyzm[24], 1, orbeEndianArch()), 0.0);
    EXPECT_EQ(orbeImport64(&xyzm[32], 1, orbeEndianArch()), 0.0);
    EXPECT_EQ(fgf_of(pt.get(), 4).size(), 0u);

    Coll two(orbeAllocGeomColl());
    orbeAddPointToGeomColl(two.get(), 1, 2);
    orbeAddPointToGeomColl(two.get(), 3, 4);
    Bytes multi = fgf_of(two.get(), 1);
    // The collection header is a class and a count, eight bytes. Each member has its own
    // eight-byte header and three doubles under dimension code 1: 8 + 2 * (8 + 24) = 72.
    ASSERT_EQ(multi.size(), 72u);
    Coll back(orbeFromFgf(multi.data(), unsigned(multi.size())));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->declared_type, 4);
    EXPECT_EQ(wkt_of(back.get()), "MULTIPOINT(1 2, 3 4)");
}

TEST(Fgf, XyzLinestringKeepsXY) {
    Bytes b;
    put32(b, 2);
    put32(b, 1);
    put32(b, 2);
    // Dimension code 1 means three doubles per vertex. The third ones, 99 and 98, have to be
    // stepped over; a reader with a fixed stride of two would take 99 for the next x.
    for (double v : {1.0, 2.0, 99.0, 3.0, 4.0, 98.0}) put64(b, v);
    Coll g(orbeFromFgf(b.data(), unsigned(b.size())));
    ASSERT_TRUE(g);
    EXPECT_EQ(wkt_of(g.get()), "LINESTRING(1 2, 3 4)");
}

TEST(Fgf, StrictReader) {
    // Builds one item from raw parts: class, dimension code, the counts in sequence and then the
    // doubles 0, 1, 2 and so on. Counts and data are set apart from each other, so a case can
    // promise more than it holds. For a polygon, counts are the number of rings and the size of
    // the first.
    auto item = [](int cls, int dims, std::initializer_list<int> counts, int doubles) {
        Bytes b;
        put32(b, cls);
        put32(b, dims);
        for (int c : counts) put32(b, c);
        for (int i = 0; i < doubles; i++) put64(b, i);
        return b;
    };
    auto readable = [](const Bytes &b) {
        Coll g(orbeFromFgf(b.data(), unsigned(b.size())));
        return bool(g);
    };
    EXPECT_TRUE(readable(item(2, 0, {2}, 4)));
    EXPECT_FALSE(readable(item(2, 0, {1}, 2)));     // one vertex
    EXPECT_FALSE(readable(item(2, 0, {3}, 4)));     // vertices missing
    EXPECT_FALSE(readable(item(3, 0, {1, 3}, 6)));  // three-vertex ring
    EXPECT_TRUE(readable(item(3, 0, {1, 4}, 8)));
    EXPECT_FALSE(readable(item(3, 0, {2, 4}, 8)));  // second ring missing
    EXPECT_FALSE(readable(item(1, 4, {}, 2)));      // dimension code 4
    EXPECT_FALSE(readable(item(8, 0, {}, 2)));      // class code 8
    // At 16 bytes per vertex this count is far beyond 32 bits: the product would wrap to
    // 0xFFFFFFF0, which is -16 as a signed number, and a length check on it would pass.
    EXPECT_FALSE(readable(item(2, 0, {0x7FFFFFFF}, 4)));
    EXPECT_FALSE(readable(item(3, 0, {0x7FFFFFFF, 4}, 8)));
    Bytes three{1, 0, 0};
    EXPECT_EQ(orbeFromFgf(three.data(), 3), nullptr);

    // A collection announcing three members but holding two.
    Bytes gc;
    put32(gc, 7);
    put32(gc, 3);
    Bytes p = item(1, 0, {}, 2);
    Bytes l = item(2, 0, {2}, 4);
    gc.insert(gc.end(), p.begin(), p.end());
    gc.insert(gc.end(), l.begin(), l.end());
    EXPECT_FALSE(readable(gc));
    // Byte 4 is the low byte of the member count, after the four-byte class. With the announced
    // number corrected the same members are accepted, so the count alone caused the refusal.
    gc[4] = 2;  // now it announces two
    EXPECT_TRUE(readable(gc));
    // A multipoint whose member is a linestring.
    Bytes mp;
    put32(mp, 4);
    put32(mp, 1);
    mp.insert(mp.end(), l.begin(), l.end());
    EXPECT_FALSE(readable(mp));
}

// ---- round trips and hostile input ----------------------------------------------------

namespace {

// Builds a geometry of a random class from 1 to 7 and declares it as that class. Rings are random
// and left open, which the codecs accept but a geometry engine might not. Lines get 2 to 5
// vertices and rings 5 to 8, above the minimum the readers enforce, so each result can be read
// back.
Coll random_geometry(std::mt19937 &rng) {
    std::uniform_real_distribution<double> coord(-1e4, 1e4);
    std::uniform_int_distribution<int> small(1, 4);
    // Rounding to six decimals matches what the WKT writer prints, so the text carries the
    // coordinate without losing digits.
    auto r6 = [&] { return std::round(coord(rng) * 1e6) / 1e6; };
    Coll g(orbeAllocGeomColl());
    const int kind = std::uniform_int_distribution<int>(1, 7)(rng);
    auto add_point = [&] { orbeAddPointToGeomColl(g.get(), r6(), r6()); };
    auto add_linestring = [&] {
        const int n = small(rng) + 1;
        orbeLinestring *l = orbeAddLinestringToGeomColl(g.get(), n);
        for (int i = 0; i < 2 * n; i++) l->coords[i] = r6();
    };
    auto add_poly = [&] {
        const int holes = small(rng) - 1;
        orbePolygon *p = orbeAddPolygonToGeomColl(g.get(), 4 + small(rng), holes);
        for (int i = 0; i < 2 * p->exterior->points; i++) p->exterior->coords[i] = r6();
        for (int h = 0; h < holes; h++) {
            orbeRing *ring = orbeAddInteriorRing(p, h, 4 + small(rng));
            for (int i = 0; i < 2 * ring->points; i++) ring->coords[i] = r6();
        }
    };
    // Multi classes and collections get two to five items, the simple classes exactly one.
    const int count = kind >= 4 ? small(rng) + 1 : 1;
    for (int i = 0; i < count; i++) {
        switch (kind) {
            case 1:
            case 4: add_point(); break;
            case 2:
            case 5: add_linestring(); break;
            case 3:
            case 6: add_poly(); break;
            default:
                // small gives 1 to 4, so the remainders are 1, 2, 0 and 1 and lines come up twice
                // as often as points or polygons. A collection may end up with items of a single
                // kind, which only its declared type then tells from a multi class.
                switch (small(rng) % 3) {
                    case 0: add_point(); break;
                    case 1: add_linestring(); break;
                    default: add_poly(); break;
                }
        }
    }
    g->declared_type = kind;
    return g;
}

}  // namespace

TEST(Formats, RoundTripsOfRandomGeometries) {
    std::mt19937 rng(20261221);
    for (int i = 0; i < 300; i++) {
        Coll g = random_geometry(rng);
        const std::string wkt = wkt_of(g.get());
        Coll from_wkt(orbeParseWkt(wkt.c_str(), -1));
        ASSERT_TRUE(from_wkt) << wkt;
        EXPECT_EQ(wkt_of(from_wkt.get()), wkt);

        const Bytes wkb = wkb_of(g.get());
        Coll from_wkb(orbeFromWkb(wkb.data(), unsigned(wkb.size())));
        ASSERT_TRUE(from_wkb);
        EXPECT_EQ(wkb_of(from_wkb.get()), wkb);
        EXPECT_EQ(encode(from_wkb.get()), encode(g.get()));

        // The reader drops z and m and the writer fills them with zeros again, so the bytes match
        // under all four dimension codes.
        for (int dims = 0; dims <= 3; dims++) {
            const Bytes fgf = fgf_of(g.get(), dims);
            Coll from_fgf(orbeFromFgf(fgf.data(), unsigned(fgf.size())));
            ASSERT_TRUE(from_fgf) << wkt;
            EXPECT_EQ(fgf_of(from_fgf.get(), dims), fgf);
            EXPECT_EQ(wkt_of(from_fgf.get()), wkt);
        }
    }
}

// Truncations and byte mutations of valid encodings: whatever comes back must
// be safe to encode again.  The sanitizer build turns any stray read into a
// failure.
TEST(Formats, MutatedInputNeverCrashes) {
    std::mt19937 rng(7);
    for (int i = 0; i < 400; i++) {
        Coll g = random_geometry(rng);
        Bytes inputs[2] = {wkb_of(g.get()), fgf_of(g.get(), i % 4)};
        for (Bytes &in : inputs) {
            for (int m = 0; m < 8; m++) {
                Bytes b = in;
                // The cut can fall anywhere from an empty buffer to the full length. Odd rounds
                // apply it before the bytes are changed; even rounds keep the full length, so
                // damaged counts also meet complete data.
                const size_t cut = std::uniform_int_distribution<size_t>(0, b.size())(rng);
                if (m % 2) b.resize(cut);
                for (int k = 0; k < 3 && !b.empty(); k++)
                    b[std::uniform_int_distribution<size_t>(0, b.size() - 1)(rng)] = static_cast<unsigned char>(rng());
                // Copies on the heap of the exact size, so any overread is caught.
                std::unique_ptr<unsigned char[]> exact(new unsigned char[b.size() + 1]);
                std::memcpy(exact.get(), b.data(), b.size());
                // Both readers get each buffer, so WKB bytes also reach the FGF reader and the
                // other way round. A null result is a proper refusal; anything else is owned by d
                // and run through the writers.
                for (auto *decoded :
                     {orbeFromWkb(exact.get(), unsigned(b.size())), orbeFromFgf(exact.get(), unsigned(b.size()))}) {
                    Coll d(decoded);
                    if (!d) continue;
                    wkt_of(d.get());
                    wkb_of(d.get());
                    encode(d.get());
                }
            }
        }
        std::string wkt = wkt_of(g.get());
        const char alphabet[] = "()(), ,.-+0123456789POINTpoly\t";
        for (int m = 0; m < 8; m++) {
            std::string t = wkt;
            for (int k = 0; k < 3; k++) {
                const size_t at = std::uniform_int_distribution<size_t>(0, t.size() - 1)(rng);
                switch (rng() % 3) {
                    // sizeof counts the terminating zero as well; subtracting one keeps it out of
                    // the draw, as a zero inside the text would end it early at c_str().
                    case 0: t[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
                    case 1: t.erase(at, 1 + rng() % 4); break;
                    default: t.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
                }
                // The next pass draws a position up to t.size() - 1, which would wrap to a huge
                // number on an empty string.
                if (t.empty()) t = "(";
            }
            Coll d(orbeParseWkt(t.c_str(), -1));
            if (d) {
                // Unlike the binary readers, the WKT parser doesn't return a geometry without
                // items: it gives null instead, as for POINT().
                EXPECT_FALSE(orbeIsEmpty(d.get()));
                wkt_of(d.get());
            }
        }
    }
}

// ---- the SQL fast paths between WKB and the Nerita BLOB ----------------------------

#include <sqlite3.h>

namespace {

// Runs a one-argument SQL function on a BLOB; empty for SQL NULL.
class Sql {
public:
    Sql() {
        // The functions under test are not part of SQLite, and nothing registers them once the
        // connection is open, so this has to come before sqlite3_open.
        nerita_init(0);
        sqlite3_open(":memory:", &db_);
    }
    ~Sql() { sqlite3_close(db_); }
    Bytes call(const char *sql, const Bytes &arg) {
        sqlite3_stmt *stmt = nullptr;
        Bytes out;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db_);
            return out;
        }
        // SQLite binds NULL when the pointer is null, and the data() of an empty vector may be
        // null. A real address with length 0 makes it an empty BLOB instead.
        static const unsigned char none = 0;
        sqlite3_bind_blob(stmt, 1, arg.empty() ? &none : arg.data(), int(arg.size()), SQLITE_TRANSIENT);
        // The bytes are copied before the statement is finalized, because the column pointer dies
        // with it. SQL NULL and an empty BLOB both come out as an empty vector.
        if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_BLOB) {
            auto *p = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, 0));
            out.assign(p, p + sqlite3_column_bytes(stmt, 0));
        }
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3 *db_ = nullptr;
};

}  // namespace

// "GeomFromWKB" and "AsBinary" convert without the geometry model; on intact,
// truncated and mutated input they must give exactly the bytes of the model
// path (orbeFromWkb then orbeToNeritaBlobWkb, and back).
TEST(Formats, SqlWkbConversionsMatchTheModel) {
    Sql sql;
    std::mt19937 rng(99);
    int compared = 0;
    for (int i = 0; i < 400; i++) {
        Coll g = random_geometry(rng);
        const Bytes wkb = wkb_of(g.get());
        Bytes blob = encode(g.get());
        for (int m = 0; m < 6; m++) {
            Bytes w = wkb, b = blob;
            if (m > 0) {
                // The cut keeps at least the five header bytes. From that length on orbeFromWkb
                // returns a geometry, and model_g is used below without a null check.
                if (m % 2) w.resize(std::uniform_int_distribution<size_t>(5, w.size())(rng));
                for (int k = 0; k < m - 1; k++) {
                    if (w.size() > 5)
                        w[std::uniform_int_distribution<size_t>(5, w.size() - 1)(rng)] =
                            static_cast<unsigned char>(rng());
                    b[std::uniform_int_distribution<size_t>(39, b.size() - 2)(rng)] = static_cast<unsigned char>(rng());
                }
                // The class bytes stay little-endian, so class 1 now reads as 0x01000000. That is
                // outside 1 to 7, and the SQL function has to answer NULL.
                if (m == 5) w[0] = 0;  // read as big-endian
            }
            Coll model_g(orbeFromWkb(w.data(), unsigned(w.size())));
            // The model reader keeps unknown class codes and returns an empty geometry, where the
            // SQL function answers NULL; this condition bridges that difference. A good header
            // with no readable item needs no case of its own, since encode gives no bytes for a
            // geometry without items.
            const bool header_ok = w[0] <= 1 && model_g->declared_type >= 1 && model_g->declared_type <= 7;
            EXPECT_EQ(sql.call("SELECT GeomFromWKB(?)", w), header_ok ? encode(model_g.get()) : Bytes());

            Coll model_b(orbeFromNeritaBlobWkb(b.data(), unsigned(b.size())));
            EXPECT_EQ(sql.call("SELECT AsBinary(?)", b), model_b ? wkb_of(model_b.get()) : Bytes());
            compared++;
        }
    }
    EXPECT_EQ(compared, 2400);
}
