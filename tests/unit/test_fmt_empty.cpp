// EMPTY geometries: what each reader makes of them, what every writer
// writes, and the BLOB form that the classic decoder reads back unchanged.
#include "fmt_helpers.h"

#include "encodings/empty_geometry.h"
#include "encodings/ewkb.h"
#include "encodings/geojson.h"
#include "encodings/kml_gml.h"
#include "encodings/nerita_blob.h"

using namespace fmt_test;

namespace {

// Indexed by the declared type, 1 to 7, so the order must follow the type codes. Slot 0 only fills
// the place of a type that has no name of its own.
const char *const kEmptyWkt[] = {nullptr,
                                 "POINT EMPTY",
                                 "LINESTRING EMPTY",
                                 "POLYGON EMPTY",
                                 "MULTIPOINT EMPTY",
                                 "MULTILINESTRING EMPTY",
                                 "MULTIPOLYGON EMPTY",
                                 "GEOMETRYCOLLECTION EMPTY"};

// Upper case, two digits a byte, high half first: 0x0F gives "0F". The expected strings in the
// tests must use the same case.
std::string hex(const unsigned char *b, int n) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < n; i++) s += d[b[i] >> 4], s += d[b[i] & 15];
    return s;
}

}  // namespace

// Takes each type through WKT, GeoJSON and WKB and back. The expected tables share the indexing of
// kEmptyWkt, with an unused slot 0.
TEST(FmtEmpty, EveryWriterForEveryType) {
    const char *geojson[] = {nullptr,
                             R"({"type":"Point","coordinates":[]})",
                             R"({"type":"LineString","coordinates":[]})",
                             R"({"type":"Polygon","coordinates":[]})",
                             R"({"type":"MultiPoint","coordinates":[]})",
                             R"({"type":"MultiLineString","coordinates":[]})",
                             R"({"type":"MultiPolygon","coordinates":[]})",
                             R"({"type":"GeometryCollection","geometries":[]})"};
    // A point has no count that could be zero, so its empty form carries two NaN coordinates and
    // takes 21 bytes. The other types end in a zero count and take 9.
    const char *wkb[] = {nullptr,
                         "0101000000000000000000F87F000000000000F87F",
                         "010200000000000000",
                         "010300000000000000",
                         "010400000000000000",
                         "010500000000000000",
                         "010600000000000000",
                         "010700000000000000"};
    for (int cls = 1; cls <= 7; cls++) {
        auto g = wkt(kEmptyWkt[cls]);
        ASSERT_TRUE(g);
        EXPECT_TRUE(nerita::is_empty_geometry(g.get()));
        EXPECT_EQ(g->declared_type, cls);
        EXPECT_EQ(to_wkt(g.get()), kEmptyWkt[cls]);
        std::string json;
        ASSERT_TRUE(nerita::write_geojson(g.get(), json));
        EXPECT_EQ(json, geojson[cls]);
        unsigned char *bytes;
        int size;
        // The writer hands over a buffer that the caller must release with std::free. It is kept
        // until the reader below has used it.
        ASSERT_TRUE(nerita::write_wkb_full(g.get(), bytes, size));
        EXPECT_EQ(hex(bytes, size), wkb[cls]);
        // ... and each reads back as the same EMPTY geometry.
        std::string error;
        auto from_wkb = nerita::read_wkb_full(bytes, size_t(size), error);
        std::free(bytes);
        ASSERT_TRUE(from_wkb) << error;
        EXPECT_EQ(to_wkt(from_wkb.get()), kEmptyWkt[cls]);
        auto from_json = nerita::read_geojson(json.data(), json.size(), error);
        ASSERT_TRUE(from_json) << error;
        EXPECT_EQ(to_wkt(from_json.get()), kEmptyWkt[cls]);
    }
    // With neither items nor a declared type, the writer falls back to a geometry collection.
    nerita::GeomPtr none(orbeAllocGeomColl());  // declared type 0
    EXPECT_EQ(to_wkt(none.get()), "GEOMETRYCOLLECTION EMPTY");
}

// The size is the same for all seven types, and the type is found in the byte at offset 39. A
// change to this layout would break blobs that the classic decoder has to read.
TEST(FmtEmpty, BlobFormReadByTheClassicDecoder) {
    for (int cls = 1; cls <= 7; cls++) {
        auto g = wkt(kEmptyWkt[cls]);
        g->srid = 4326;
        unsigned char *blob;
        int size;
        ASSERT_TRUE(nerita::encode_nerita_blob_full(g.get(), blob, size));
        ASSERT_EQ(size, nerita::kEmptyBlobSize);
        EXPECT_EQ(blob[39], cls);
        EXPECT_EQ(blob[43], 0x00);
        EXPECT_EQ(blob[44], 0xFE);
        // The exported classic decoder: no items, SRID and type kept.
        orbeGeomColl *back = orbeFromNeritaBlobWkb(blob, unsigned(size));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(orbeIsEmpty(back), 1);
        EXPECT_EQ(back->declared_type, cls);
        EXPECT_EQ(back->srid, 4326);
        // This is the largest finite double, a minimum that no vertex has lowered.
        EXPECT_EQ(back->min_x, 1.7976931348623157e308);
        // The type worked out from the items is 0 because there are none, while declared_type
        // still holds cls. Code that needs the type of an EMPTY geometry must therefore look at
        // declared_type.
        EXPECT_EQ(orbeGeometryType(back), 0);
        EXPECT_EQ(to_wkt(back), kEmptyWkt[cls]);
        // The decoded collection has its own release function, unlike the blob, which goes to
        // std::free.
        orbeFreeGeomColl(back);
        int header_class = 0;
        EXPECT_TRUE(nerita::nerita_blob_class(blob, size_t(size), header_class));
        EXPECT_EQ(header_class, cls);
        std::free(blob);
    }
    // Geometries with items keep the classic encoding byte for byte.
    auto g = wkt("POINT(1 2)");
    // Both encoders get the same geometry. Comparing the hex strings checks length and content at
    // once and shows the differing bytes when it fails.
    unsigned char *a, *b;
    int na, nb;
    ASSERT_TRUE(nerita::encode_nerita_blob_full(g.get(), a, na));
    ASSERT_TRUE(nerita::encode_nerita_blob(g.get(), b, nb));
    EXPECT_EQ(hex(a, na), hex(b, nb));
    std::free(a);
    std::free(b);
}

TEST(FmtEmpty, EmptyMembersAreDropped) {
    // Each pair is the input and the text expected back. When every member is empty, the outer
    // type stays: MULTIPOINT(EMPTY, EMPTY) becomes MULTIPOINT EMPTY, not a general collection.
    const std::pair<const char *, const char *> cases[] = {
        {"GEOMETRYCOLLECTION(POINT EMPTY, POINT(1 2))", "GEOMETRYCOLLECTION(POINT(1 2))"},
        {"MULTIPOINT(EMPTY, (1 2))", "MULTIPOINT((1 2))"},
        {"MULTIPOINT(EMPTY, EMPTY)", "MULTIPOINT EMPTY"},
        {"MULTILINESTRING(EMPTY, (0 0, 1 1))", "MULTILINESTRING((0 0, 1 1))"},
        {"MULTIPOLYGON(EMPTY)", "MULTIPOLYGON EMPTY"},
        {"GEOMETRYCOLLECTION(LINESTRING EMPTY, GEOMETRYCOLLECTION EMPTY)", "GEOMETRYCOLLECTION EMPTY"},
    };
    for (const auto &c : cases) {
        auto g = wkt(c.first);
        ASSERT_TRUE(g);
        EXPECT_EQ(to_wkt(g.get()), c.second);
    }
}

TEST(FmtEmpty, EmptyItemsFromOtherPathsAreWrittenAsEmpty) {
    // The classic WKB reader keeps POINT EMPTY as a NaN point; a zero-count
    // linestring body gives a linestring of no vertices.
    nerita::GeomPtr g(orbeAllocGeomColl());
    // Items added directly do not go through the WKT reader, so nothing drops them and the writers
    // have to recognise emptiness themselves.
    orbeAddPointToGeomColl(g.get(), std::nan(""), std::nan(""));
    EXPECT_EQ(to_wkt(g.get()), "POINT EMPTY");
    // A second item of another kind changes the outer form. The lone NaN point was written as
    // POINT EMPTY, and now both stand as members of a collection.
    orbeAddLinestringToGeomColl(g.get(), 0);
    EXPECT_EQ(to_wkt(g.get()), "GEOMETRYCOLLECTION(POINT EMPTY, LINESTRING EMPTY)");
    std::string json;
    ASSERT_TRUE(nerita::write_geojson(g.get(), json));
    EXPECT_EQ(json, R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[]},)"
                    R"({"type":"LineString","coordinates":[]}]})");
    nerita::GeomPtr lines(orbeAllocGeomColl());
    // The declared type makes the writer use the MULTILINESTRING form, where members are written
    // without their own type name, so the empty one is just EMPTY.
    lines->declared_type = ORBE_MULTILINESTRING;
    orbeAddLinestringToGeomColl(lines.get(), 0);
    orbeLinestring *l = orbeAddLinestringToGeomColl(lines.get(), 2);
    // Coordinates lie as x, y pairs, so indexes 0 and 1 are the first vertex and 2 and 3 the
    // second. They are filled in before anything reads the line.
    l->coords[0] = l->coords[1] = 0;
    l->coords[2] = l->coords[3] = 1;
    EXPECT_EQ(to_wkt(lines.get()), "MULTILINESTRING(EMPTY, (0 0, 1 1))");
    // The WKT written reads back (the empty member is dropped).
    EXPECT_EQ(to_wkt(wkt(to_wkt(lines.get())).get()), "MULTILINESTRING((0 0, 1 1))");
}

// KML output keeps neither the type nor the SRID of an empty polygon, so it cannot be turned back
// into one. GML keeps both, and versions 2 and 3 give the same text here.
TEST(FmtEmpty, KmlAndGml) {
    auto g = wkt("POLYGON EMPTY");
    g->srid = 4326;
    std::string kml, gml2, gml3;
    ASSERT_TRUE(nerita::write_kml(g.get(), kml));
    ASSERT_TRUE(nerita::write_gml(g.get(), gml2, 2));
    ASSERT_TRUE(nerita::write_gml(g.get(), gml3, 3));
    EXPECT_EQ(kml, "<MultiGeometry/>");
    EXPECT_EQ(gml2, "<gml:Polygon srsName=\"EPSG:4326\"/>");
    EXPECT_EQ(gml3, "<gml:Polygon srsName=\"EPSG:4326\"/>");
}
