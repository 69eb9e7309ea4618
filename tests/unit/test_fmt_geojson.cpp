// GeoJSON geometry objects: the writer's forms, exact round trips, the
// reader's crs rule, its strict JSON and its errors with positions.
#include "fmt_helpers.h"

#include "encodings/geojson.h"

using namespace fmt_test;

namespace {

// Writes g as GeoJSON text; digits -1 asks for the shortest exact decimals, while 0 or more caps
// the decimals. A failed write is recorded as a test failure but does not stop the caller, which
// then compares whatever is in out.
std::string json_of(const orbeGeomColl *g, int digits = -1) {
    std::string out;
    EXPECT_TRUE(nerita::write_geojson(g, out, digits));
    return out;
}

// Reads text that is expected to be valid. On failure it reports the text with the reader's
// message and still returns the null pointer, so callers use ASSERT_TRUE before they dereference
// it.
nerita::GeomPtr read_json(const std::string &text) {
    std::string error;
    auto g = nerita::read_geojson(text.data(), text.size(), error);
    EXPECT_TRUE(g) << text << ": " << error;
    return g;
}

// The counterpart of read_json for text that must be refused: an accepted text is a test failure,
// and the returned message is what the tests compare.
std::string json_error(const std::string &text) {
    std::string error;
    EXPECT_FALSE(nerita::read_geojson(text.data(), text.size(), error)) << text;
    return error;
}

}  // namespace

TEST(FmtGeoJson, WriterForms) {
    // Each pair is WKT input and the exact GeoJSON text expected, so member order and the absence
    // of spaces are fixed too. A polygon has one array level more than a linestring because its
    // rings are listed, and a multipolygon one more again.
    const std::pair<const char *, const char *> cases[] = {
        {"POINT(1 2)", R"({"type":"Point","coordinates":[1,2]})"},
        {"LINESTRING(0 0, 0.1 1e21)", R"({"type":"LineString","coordinates":[[0,0],[0.1,1e+21]]})"},
        {"POLYGON((0 0, 10 0, 10 10, 0 0), (1 1, 2 1, 2 2, 1 1))",
         R"({"type":"Polygon","coordinates":[[[0,0],[10,0],[10,10],[0,0]],[[1,1],[2,1],[2,2],[1,1]]]})"},
        {"MULTIPOINT(1 2, 3 4)", R"({"type":"MultiPoint","coordinates":[[1,2],[3,4]]})"},
        {"MULTILINESTRING((0 0, 1 1))", R"({"type":"MultiLineString","coordinates":[[[0,0],[1,1]]]})"},
        {"MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)))",
         R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[1,1],[0,0]]]]})"},
        {"GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1))",
         R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1,2]},)"
         R"({"type":"LineString","coordinates":[[0,0],[1,1]]}]})"},
    };
    // The temporary geometry lives until the end of the full expression, so the raw pointer from
    // get() stays valid while json_of runs.
    for (const auto &c : cases) EXPECT_EQ(json_of(wkt(c.first).get()), c.second) << c.first;
    // With 3 digits 1.23456 rounds to 1.235. The tiny negative value rounds to zero but keeps its
    // sign, which gives -0.
    EXPECT_EQ(json_of(wkt("POINT(1.23456 -0.00001)").get(), 3), R"({"type":"Point","coordinates":[1.235,-0]})");
}

TEST(FmtGeoJson, RandomGeometriesRoundTripExactly) {
    // The fixed seed makes the engine deliver the same numbers on each run, so a failure can be
    // repeated.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 1000; i++) {
        auto g = random_geometry(rng);
        const std::string text = json_of(g.get());
        auto back = read_json(text);
        ASSERT_TRUE(back);
        expect_same_coordinates(g.get(), back.get());
        // Writing the result again must give the same text, which also covers what a coordinate
        // comparison may not show, such as the type name and the nesting of the arrays.
        EXPECT_EQ(json_of(back.get()), text);
        // Text without a crs member is read as 4326, the default also checked in the crs table of
        // the next test.
        EXPECT_EQ(back->srid, 4326);
    }
}

TEST(FmtGeoJson, ReaderAcceptsWhitespaceForeignMembersAndCrs) {
    auto g = read_json(
        " { \"bbox\" : [0,0,1,1], \"coordinates\" : [ 1.5 , -2 ], \"type\" : \"Point\" ,"
        " \"x\": {\"deep\": [null, true, false, \"s\\u00e9\\ud83d\\ude00\"]} } ");
    ASSERT_TRUE(g);
    EXPECT_EQ(to_wkt(g.get()), "POINT(1.5 -2)");
    // An EPSG code is taken from the short form and from the URN form, whose version between the
    // two colons is empty. CRS84, a null crs and a missing crs all give 4326.
    const std::pair<const char *, int> crs[] = {
        {R"({"type":"Point","coordinates":[1,2],"crs":{"type":"name","properties":{"name":"EPSG:32632"}}})", 32632},
        {R"({"type":"Point","coordinates":[1,2],"crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::32632"}}})",
         32632},
        {R"({"type":"Point","coordinates":[1,2],"crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:OGC:1.3:CRS84"}}})",
         4326},
        {R"({"type":"Point","coordinates":[1,2],"crs":null})", 4326},
        {R"({"type":"Point","coordinates":[1,2]})", 4326},
    };
    for (const auto &c : crs) {
        auto r = read_json(c.first);
        // ASSERT_TRUE leaves the whole test, not just this round, because the next line would
        // dereference a null pointer.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->srid, c.second) << c.first;
    }
}

TEST(FmtGeoJson, Errors) {
    // Positions count from 1. Syntax errors point at the offending character, while errors about a
    // value point at its start: in the first case the array opens at character 31, and that is
    // reported rather than the third number. For the unclosed polygon, 34 is the bracket of the
    // ring, one after the outer array at 33. The two cases with raw bytes use ordinary literals
    // because \x escapes are not processed inside R"(...)".
    const std::pair<const char *, const char *> cases[] = {
        {R"({"type":"Point","coordinates":[1,2,3]})",
         "invalid GeoJSON at character 31: positions with 3 values (Z) are not supported"},
        {R"({"type":"Point","coordinates":[1,2,3,4]})",
         "invalid GeoJSON at character 31: positions with more than 2 values are not supported"},
        {R"({"type":"Point","coordinates":[1]})", "invalid GeoJSON at character 31: a position needs 2 numbers"},
        {R"({"type":"Point","coordinates":[1,"2"]})", "invalid GeoJSON at character 34: expected a number"},
        {R"({"type":"Point" "coordinates":[1,2]})", "invalid GeoJSON at character 17: expected ',' or '}'"},
        {R"({"type":"Point","coordinates":[1,2],})", "invalid GeoJSON at character 37: expected a member name"},
        {R"({"type":"Point","coordinates":[01,2]})",
         "invalid GeoJSON at character 32: leading zeros are not allowed in JSON numbers"},
        {R"({"type":"Point","coordinates":[NaN,2]})", "invalid GeoJSON at character 32: expected a JSON value"},
        {R"({"type":"Point","coordinates":[1,2]} x)",
         "invalid GeoJSON at character 38: unexpected text after the JSON value"},
        {R"({"type":"Circle","coordinates":[1,2]})", "invalid GeoJSON at character 9: unknown geometry type"},
        {R"({"type":"Feature","geometry":null,"properties":{}})",
         "invalid GeoJSON at character 9: a Feature or FeatureCollection is not a geometry object"},
        {R"({"coordinates":[1,2]})", "invalid GeoJSON at character 1: a geometry object needs a \"type\" member"},
        {R"({"type":"LineString","coordinates":[[0,0]]})",
         "invalid GeoJSON at character 36: a linestring needs at least 2 points"},
        {R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1],[0,1]]]})",
         "invalid GeoJSON at character 34: a polygon ring is not closed"},
        {R"({"type":"Point","coordinates":[1,2],"crs":{"type":"name","properties":{"name":"my crs"}}})",
         "invalid GeoJSON at character 79: unsupported \"crs\": expected an EPSG code"},
        {"{\"type\":\"Po\x01int\"}", "invalid GeoJSON at character 12: control character in a string"},
        {"{\"type\":\"\xC3(\"}", "invalid GeoJSON at character 10: invalid UTF-8 in a string"},
        {R"({"type":"\ud800"})", "invalid GeoJSON at character 16: unpaired surrogate in a \\u escape"},
        {"", "invalid GeoJSON at character 1: expected a JSON value"},
        {"[1,2]", "invalid GeoJSON at character 1: expected a geometry object"},
    };
    for (const auto &c : cases) EXPECT_EQ(json_error(c.first), c.second) << c.first;
}

TEST(FmtGeoJson, NestingIsBounded) {
    // The reader has to give up at its depth bound; recursing once for each of the 100000 brackets
    // could exhaust the stack. Only part of the message is compared, so the exact bound is not
    // fixed here.
    std::string deep(100000, '[');
    EXPECT_NE(json_error(deep).find("JSON nested too deeply"), std::string::npos);
    std::string gc = R"({"type":"Point","coordinates":[1,2]})";
    // Each round adds an object and an array, so with the point's own two levels the text nests 20
    // * 2 + 2 = 42 deep. A lower bound on JSON depth would make the reader refuse it.
    for (int i = 0; i < 20; i++) gc = R"({"type":"GeometryCollection","geometries":[)" + gc + "]}";
    auto g = read_json(gc);
    ASSERT_TRUE(g);
    // The 20 nested collections are flattened into a single one.
    EXPECT_EQ(to_wkt(g.get()), "GEOMETRYCOLLECTION(POINT(1 2))");
}

TEST(FmtGeoJson, MutatedTextNeverCrashes) {
    std::mt19937_64 rng(3);
    const std::string base = json_of(wkt("GEOMETRYCOLLECTION(POINT(1 2), POLYGON((0 0, 1 0, 1 1, 0 0)))").get());
    // Made of JSON punctuation, digits, number signs and some letters of the literals, so that
    // many changes get past the first checks of the parser and reach deeper code.
    const char alphabet[] = "{}[],:\"\\u0123456789eE.-+ ntfl";
    for (int i = 0; i < 20000; i++) {
        std::string m = base;
        // Three overwrites keep the length unchanged. The same position may be hit twice, or a
        // character replaced by itself. The - 1 leaves out the terminating NUL of alphabet.
        for (int k = 0; k < 3; k++) m[rng() % m.size()] = alphabet[rng() % (sizeof alphabet - 1)];
        std::string error;
        auto g = nerita::read_geojson(m.data(), m.size(), error);
        // A changed text may still be valid, so success is accepted; only a refusal is checked,
        // and it must carry a positioned message.
        if (!g) {
            // rfind with start 0 can match only at index 0, which makes this a test for the
            // prefix.
            EXPECT_EQ(error.rfind("invalid GeoJSON at character ", 0), 0u);
        }
    }
}
