// Full-precision WKT and EWKT: the forms written, exact round trips of random
// geometries, the reader's accepted forms and its errors with positions.
#include "fmt_helpers.h"

using namespace fmt_test;

TEST(FmtWktFull, WritesStandardForms) {
    // Each pair is the accepted input and the one form written for it. Keywords may be in lower
    // case and spacing is free, -2.5e3 comes out as -2500, and both spellings of MULTIPOINT end up
    // with parentheses around each point.
    const std::pair<const char *, const char *> cases[] = {
        {"POINT(1 2)", "POINT(1 2)"},
        {"point ( 0.1  -2.5e3 )", "POINT(0.1 -2500)"},
        {"MULTIPOINT(1 2, 3 4)", "MULTIPOINT((1 2), (3 4))"},
        {"MULTIPOINT((1 2), (3 4))", "MULTIPOINT((1 2), (3 4))"},
        {"MULTIPOINT((1 2))", "MULTIPOINT((1 2))"},
        {"LINESTRING(0 0, 1e21 5e-324)", "LINESTRING(0 0, 1e+21 5e-324)"},
        {"MULTILINESTRING((0 0, 1 1), (2 2, 3 3))", "MULTILINESTRING((0 0, 1 1), (2 2, 3 3))"},
        {"POLYGON((0 0, 10 0, 10 10, 0 0), (1 1, 2 1, 2 2, 1 1))",
         "POLYGON((0 0, 10 0, 10 10, 0 0), (1 1, 2 1, 2 2, 1 1))"},
        {"MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))",
         "MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))"},
        {"GEOMETRYCOLLECTION(POINT(1 2))", "GEOMETRYCOLLECTION(POINT(1 2))"},
        // The flat model writes points, then linestrings, then polygons.
        {"GEOMETRYCOLLECTION(LINESTRING(0 0, 1 1), POINT(1 2))",
         "GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1))"},
        // Nested collections are flattened into the outer one.
        {"GEOMETRYCOLLECTION(MULTIPOINT(1 2, 3 4), GEOMETRYCOLLECTION(POINT(5 6)))",
         "GEOMETRYCOLLECTION(POINT(1 2), POINT(3 4), POINT(5 6))"},
    };
    for (const auto &c : cases) {
        auto g = wkt(c.first);
        // Without this stop a refused input would be dereferenced as a null pointer.
        ASSERT_TRUE(g);
        EXPECT_EQ(to_wkt(g.get()), c.second) << c.first;
    }
}

TEST(FmtWktFull, TypeFollowsTheEncodersClass) {
    // Built without a declared type: one point is a POINT (not the classic
    // writer's collection form), several a MULTIPOINT, a mix a collection.
    nerita::GeomPtr g(orbeAllocGeomColl());
    // The same geometry grows through the test, so the order of the steps matters: each
    // expectation depends on the points added and the type declared before it.
    orbeAddPointToGeomColl(g.get(), 1, 2);
    EXPECT_EQ(to_wkt(g.get()), "POINT(1 2)");
    orbeAddPointToGeomColl(g.get(), 3, 4);
    EXPECT_EQ(to_wkt(g.get()), "MULTIPOINT((1 2), (3 4))");
    // A declared collection fits two points, so it overrides the MULTIPOINT that the contents
    // alone would give.
    g->declared_type = ORBE_GEOMETRYCOLLECTION;
    EXPECT_EQ(to_wkt(g.get()), "GEOMETRYCOLLECTION(POINT(1 2), POINT(3 4))");
    g->declared_type = ORBE_POLYGON;  // does not fit the contents: ignored
    EXPECT_EQ(to_wkt(g.get()), "MULTIPOINT((1 2), (3 4))");
    std::string out;
    // The third point has one NaN coordinate, and that is enough to refuse the whole geometry
    // although the other two could be written.
    orbeAddPointToGeomColl(g.get(), std::nan(""), 1);
    EXPECT_FALSE(nerita::write_wkt_full(g.get(), out));  // NaN has no WKT
}

TEST(FmtWktFull, RandomGeometriesRoundTripExactly) {
    std::mt19937_64 rng(1717);
    for (int i = 0; i < 2000; i++) {
        auto g = random_geometry(rng);
        const std::string text = to_wkt(g.get());
        auto back = wkt(text);
        ASSERT_TRUE(back) << text;
        expect_same_coordinates(g.get(), back.get());
        // Equal text after a second pass shows that type and structure survive as well as the
        // numbers.
        EXPECT_EQ(to_wkt(back.get()), text);
    }
}

TEST(FmtWktFull, Precision) {
    auto g = wkt("LINESTRING(0.123456789 1, 2.5 -0.0000001)");
    std::string out;
    // The cap of 3 cuts 0.123456789 to 0.123, leaves 2.5 unpadded, and turns the tiny negative
    // value into -0 with its sign kept.
    ASSERT_TRUE(nerita::write_wkt_full(g.get(), out, 3));
    EXPECT_EQ(out, "LINESTRING(0.123 1, 2.5 -0)");
}

TEST(FmtWktFull, ErrorsNameThePosition) {
    // Positions count from 1, and text that ends too early is reported one past its last
    // character: POINT(1 2 has 9 characters, so the missing parenthesis is at 10. Errors about a
    // list point at its opening parenthesis, which is 11 for LINESTRING and 9 for the ring of a
    // polygon. A separate Z or M is reported where it stands, but a joined one as in POINTZ at the
    // start of the keyword. The ring of 3 points is closed and still too short.
    const std::pair<const char *, const char *> cases[] = {
        {"POINT(1 x)", "invalid WKT at character 9: expected a number"},
        {"", "invalid WKT at character 1: expected a geometry keyword"},
        {"CIRCLE(1 2)", "invalid WKT at character 1: expected a geometry keyword"},
        {"POINT(1 2", "invalid WKT at character 10: expected ')'"},
        {"POINT(1 2) x", "invalid WKT at character 12: unexpected text after the geometry"},
        {"POINT Z (1 2 3)", "invalid WKT at character 7: Z and M coordinates are not supported"},
        {"POINT M (1 2 3)", "invalid WKT at character 7: Z and M coordinates are not supported"},
        {"POINTZ(1 2 3)", "invalid WKT at character 1: Z and M coordinates are not supported"},
        {"LINESTRINGZM(1 2 3 4, 1 2 3 4)", "invalid WKT at character 1: Z and M coordinates are not supported"},
        {"POINT(1 2 3)", "invalid WKT at character 11: Z and M coordinates are not supported"},
        {"MULTIPOINT Z EMPTY", "invalid WKT at character 12: Z and M coordinates are not supported"},
        {"LINESTRING(1 2)", "invalid WKT at character 11: a linestring needs at least 2 points"},
        {"POLYGON((0 0, 1 0, 0 0))", "invalid WKT at character 9: a polygon ring needs at least 4 points"},
        {"POLYGON((0 0, 1 0, 1 1, 0 1))", "invalid WKT at character 9: a polygon ring is not closed"},
        {"POINT(1e999 2)", "invalid WKT at character 7: number out of range"},
        {"POINT(inf 2)", "invalid WKT at character 7: expected a number"},
        {"MULTIPOINT(1 2,)", "invalid WKT at character 16: expected a number"},
        {"GEOMETRYCOLLECTION(POINT(1 2),)", "invalid WKT at character 31: expected a geometry keyword"},
        // Characters, not bytes: the two-byte letter counts once.
        {"POINT(\xC3\xA9 2)", "invalid WKT at character 7: expected a number"},
        {"POINT(1 2)\xC3\xA9 x", "invalid WKT at character 11: unexpected text after the geometry"},
    };
    for (const auto &c : cases) EXPECT_EQ(wkt_error(c.first), c.second) << c.first;
    // The explicit length of 11 keeps the NUL in the string. Built from the literal alone it would
    // end after 10 characters and be valid WKT.
    const std::string with_nul("POINT(1 2)\0", 11);
    EXPECT_EQ(wkt_error(with_nul), "invalid WKT at character 11: unexpected text after the geometry");
}

TEST(FmtWktFull, NestingIsBounded) {
    std::string deep;
    // 31 collections around a point are the deepest form accepted here; one more around the same
    // text, in too_deep, must fail. Changing the reader's bound means changing these counts.
    for (int i = 0; i < 31; i++) deep += "GEOMETRYCOLLECTION(";
    deep += "POINT(1 2)";
    for (int i = 0; i < 31; i++) deep += ")";
    EXPECT_TRUE(wkt(deep));
    const std::string too_deep = "GEOMETRYCOLLECTION(" + deep + ")";
    EXPECT_NE(wkt_error(too_deep).find("nested too deeply"), std::string::npos);
    // A hostile depth far beyond the bound fails at the bound, without recursion trouble.
    std::string hostile;
    // None of these parentheses is closed, so the depth error must be raised on the way down,
    // before the reader gets to the end of the text.
    for (int i = 0; i < 100000; i++) hostile += "GEOMETRYCOLLECTION(";
    EXPECT_NE(wkt_error(hostile).find("nested too deeply"), std::string::npos);
}

TEST(FmtWktFull, Ewkt) {
    std::string error;
    const std::string text = "SRID=4326;POINT(1 2)";
    auto g = nerita::read_ewkt(text.data(), text.size(), error);
    ASSERT_TRUE(g) << error;
    EXPECT_EQ(g->srid, 4326);
    std::string out;
    ASSERT_TRUE(nerita::write_ewkt(g.get(), out));
    EXPECT_EQ(out, "SRID=4326;POINT(1 2)");
    // The prefix may be in lower case with spaces around it, around the equals sign and around the
    // semicolon, and the geometry may be empty.
    const std::string lower = " srid = 32632 ; multipoint empty";
    g = nerita::read_ewkt(lower.data(), lower.size(), error);
    ASSERT_TRUE(g) << error;
    EXPECT_EQ(g->srid, 32632);
    // out still holds the text of the previous write, so it is emptied to keep that out of the
    // next comparison.
    out.clear();
    nerita::write_ewkt(g.get(), out);
    EXPECT_EQ(out, "SRID=32632;MULTIPOINT EMPTY");
    // No prefix: the SRID stays unknown and is not written.
    const std::string plain = "POINT(1 2)";
    g = nerita::read_ewkt(plain.data(), plain.size(), error);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->srid, -1);
    out.clear();
    nerita::write_ewkt(g.get(), out);
    EXPECT_EQ(out, "POINT(1 2)");
    // Faults in the prefix are reported as EWKT and faults in the geometry as WKT, but both count
    // from the start of the whole text. In the last case the prefix takes 10 characters, so the x,
    // ninth in POINT(1 x), is reported at 19. The third number has only digits but does not fit a
    // 32-bit integer.
    const std::pair<const char *, const char *> bad[] = {
        {"SRID=;POINT(1 2)", "invalid EWKT at character 6: expected an SRID number"},
        {"SRID=4326 POINT(1 2)", "invalid EWKT at character 11: expected ';' after the SRID"},
        {"SRID=99999999999;POINT(1 2)", "invalid EWKT at character 6: SRID out of range"},
        {"SRID=4326;POINT(1 x)", "invalid WKT at character 19: expected a number"},
    };
    for (const auto &c : bad) {
        // The same error string serves all cases, so each failing read must replace the earlier
        // message for the next line to match.
        EXPECT_FALSE(nerita::read_ewkt(c.first, std::strlen(c.first), error)) << c.first;
        EXPECT_EQ(error, c.second);
    }
}
