// KML and GML 2/3 elements: the forms, the srsName, the precision.
#include "fmt_helpers.h"

#include "encodings/kml_gml.h"

using namespace fmt_test;

// Runs each WKT geometry through the three writers and compares complete strings, so element
// names, separators and nesting are all fixed.
TEST(FmtKmlGml, Forms) {
    // One input with its three expected outputs; the pointers refer to string literals and own
    // nothing.
    struct Case {
        const char *wkt;
        const char *kml, *gml2, *gml3;
    };
    // KML and GML 2 put a comma inside a coordinate pair and a space between pairs, while GML 3
    // separates all numbers by spaces. The first ring of a polygon becomes the outer boundary and
    // later rings become inner ones. KML uses MultiGeometry for the multilinestring as well as for
    // the collection, whereas GML names them apart and changes MultiLineString to MultiCurve in
    // version 3.
    const Case cases[] = {
        {"POINT(1 0.1)", "<Point><coordinates>1,0.1</coordinates></Point>",
         "<gml:Point><gml:coordinates>1,0.1</gml:coordinates></gml:Point>",
         "<gml:Point><gml:pos>1 0.1</gml:pos></gml:Point>"},
        {"LINESTRING(0 0, 1e21 2)", "<LineString><coordinates>0,0 1e+21,2</coordinates></LineString>",
         "<gml:LineString><gml:coordinates>0,0 1e+21,2</gml:coordinates></gml:LineString>",
         "<gml:LineString><gml:posList>0 0 1e+21 2</gml:posList></gml:LineString>"},
        {"POLYGON((0 0, 4 0, 4 4, 0 0), (1 1, 2 1, 2 2, 1 1))",
         "<Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 4,0 4,4 "
         "0,0</coordinates></LinearRing></outerBoundaryIs>"
         "<innerBoundaryIs><LinearRing><coordinates>1,1 2,1 2,2 "
         "1,1</coordinates></LinearRing></innerBoundaryIs></Polygon>",
         "<gml:Polygon><gml:outerBoundaryIs><gml:LinearRing><gml:coordinates>0,0 4,0 4,4 0,0</gml:coordinates>"
         "</gml:LinearRing></gml:outerBoundaryIs><gml:innerBoundaryIs><gml:LinearRing><gml:coordinates>1,1 2,1 2,2 1,1"
         "</gml:coordinates></gml:LinearRing></gml:innerBoundaryIs></gml:Polygon>",
         "<gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>0 0 4 0 4 4 0 0</gml:posList></gml:LinearRing>"
         "</gml:exterior><gml:interior><gml:LinearRing><gml:posList>1 1 2 1 2 2 1 1</gml:posList></gml:LinearRing>"
         "</gml:interior></gml:Polygon>"},
        {"MULTILINESTRING((0 0, 1 1))",
         "<MultiGeometry><LineString><coordinates>0,0 1,1</coordinates></LineString></MultiGeometry>",
         "<gml:MultiLineString><gml:lineStringMember><gml:LineString><gml:coordinates>0,0 1,1</gml:coordinates>"
         "</gml:LineString></gml:lineStringMember></gml:MultiLineString>",
         "<gml:MultiCurve><gml:curveMember><gml:LineString><gml:posList>0 0 1 1</gml:posList></gml:LineString>"
         "</gml:curveMember></gml:MultiCurve>"},
        {"GEOMETRYCOLLECTION(POINT(1 2), POLYGON((0 0, 1 0, 1 1, 0 0)))",
         "<MultiGeometry><Point><coordinates>1,2</coordinates></Point><Polygon><outerBoundaryIs><LinearRing>"
         "<coordinates>0,0 1,0 1,1 0,0</coordinates></LinearRing></outerBoundaryIs></Polygon></MultiGeometry>",
         "<gml:MultiGeometry><gml:geometryMember><gml:Point><gml:coordinates>1,2</gml:coordinates></gml:Point>"
         "</gml:geometryMember><gml:geometryMember><gml:Polygon><gml:outerBoundaryIs><gml:LinearRing><gml:coordinates>"
         "0,0 1,0 1,1 0,0</gml:coordinates></gml:LinearRing></gml:outerBoundaryIs></gml:Polygon></gml:geometryMember>"
         "</gml:MultiGeometry>",
         "<gml:MultiGeometry><gml:geometryMember><gml:Point><gml:pos>1 2</gml:pos></gml:Point></gml:geometryMember>"
         "<gml:geometryMember><gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>0 0 1 0 1 1 0 0</gml:posList>"
         "</gml:LinearRing></gml:exterior></gml:Polygon></gml:geometryMember></gml:MultiGeometry>"},
    };
    for (const auto &c : cases) {
        auto g = wkt(c.wkt);
        // Fresh strings in each round keep the output of one case out of the next comparison.
        std::string kml, gml2, gml3;
        // A writer that reports failure ends the test here, before its output is compared.
        ASSERT_TRUE(nerita::write_kml(g.get(), kml));
        ASSERT_TRUE(nerita::write_gml(g.get(), gml2, 2));
        ASSERT_TRUE(nerita::write_gml(g.get(), gml3, 3));
        EXPECT_EQ(kml, c.kml);
        EXPECT_EQ(gml2, c.gml2);
        EXPECT_EQ(gml3, c.gml3);
    }
}

TEST(FmtKmlGml, SrsNameOnTheOuterElementAndPrecision) {
    auto g = wkt("MULTIPOINT((1.23456 2), (3 4))");
    // The SRID is set by hand because the WKT text has no place for one.
    g->srid = 32632;
    std::string gml;
    // The arguments after the output are the GML version, 3, and the cap on decimals, 2. So
    // 1.23456 becomes 1.23, while 2 stays 2 without padding zeros.
    ASSERT_TRUE(nerita::write_gml(g.get(), gml, 3, 2));
    // srsName stands on the outer MultiPoint alone; the member points must not repeat it.
    EXPECT_EQ(gml,
              "<gml:MultiPoint srsName=\"EPSG:32632\"><gml:pointMember><gml:Point><gml:pos>1.23 2</gml:pos>"
              "</gml:Point></gml:pointMember><gml:pointMember><gml:Point><gml:pos>3 4</gml:pos></gml:Point>"
              "</gml:pointMember></gml:MultiPoint>");
    auto p = wkt("POINT(1 2)");
    p->srid = 4326;
    std::string gml2, kml;
    // Without a precision argument the shortest decimals are written. The point is itself the
    // outer element here, so it carries the srsName in GML 2 as well.
    ASSERT_TRUE(nerita::write_gml(p.get(), gml2, 2));
    EXPECT_EQ(gml2, "<gml:Point srsName=\"EPSG:4326\"><gml:coordinates>1,2</gml:coordinates></gml:Point>");
    // NaN is stored directly in the model because the WKT reader accepts no such number. The
    // writer has to return false for it; what is left in kml is not checked.
    p->first_point->x = std::nan("");
    EXPECT_FALSE(nerita::write_kml(p.get(), kml));
}
