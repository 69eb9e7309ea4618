// The shapefile writer's file layouts byte by byte (main headers of .shp and
// .shx, the .dbf header and descriptors, record and index entries), the
// extent it reports, the orientation it leaves in the caller's polygons and
// texts cut to their field width.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "geom_builders.h"
#include "shapefile_fixture.h"

namespace fs = std::filesystem;

namespace {


// Writes shapefiles through the library, loads the files from disk and checks them at fixed byte
// offsets; some are also read back through the library's reader. A test opens a writer, passes
// entities to it, flushes the headers, and only then looks at the bytes. Each test declares its
// temporary folder before its handles, so the handles are destroyed while the folder still exists.
int32_t be32(const Bytes &b, size_t at) {
    // Each byte is widened to uint32_t first. As a plain int, a byte of 0x80 or more shifted by 24
    // would not fit.
    return int32_t(uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]));
}
int32_t le32(const Bytes &b, size_t at) {
    return int32_t(uint32_t(b[at + 3]) << 24 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 1]) << 8 | uint32_t(b[at]));
}
int le16(const Bytes &b, size_t at) { return b[at] | b[at + 1] << 8; }
double le_double(const Bytes &b, size_t at) {
    double d;
    // A copy is needed because the offset may be unaligned: the box starts at byte 36, which is
    // not a multiple of 8.
    std::memcpy(&d, &b[at], 8);  // the test host is little-endian
    return d;
}

// A std::string must not be built from a null pointer, so a handle without an error gives an empty
// text.
std::string error_of(const orbeShapefile *h) { return h->last_error ? h->last_error : ""; }

Handle open_writer(const std::string &base, int cls, orbeDbfList *fields, const char *target = "UTF-8") {
    Handle h(orbeAllocShapefile());
    orbeOpenShpWrite(h.get(), base.c_str(), cls, fields, "UTF-8", target);
    // ASSERT cannot be used in a function that returns a value, so a handle that failed to open is
    // still returned.
    EXPECT_EQ(h->valid, 1) << error_of(h.get());
    return h;
}

// Writes one entity with the given geometry (owned by the handle's list
// until the next entity); returns the writer's result.
int write(orbeShapefile *h, orbeGeomColl *geom) {
    // The reset must come before the assignment: it clears the previous entity's geometry, and
    // done afterwards it would take the new one.
    orbeResetDbfEntity(h->dbf);
    h->dbf->geometry = geom;
    return orbeWriteShpEntity(h, h->dbf);
}

}  // namespace

TEST(ShapefileWriterLayout, MainHeadersRecordsAndIndex) {
    TempDir dir;
    const std::string base = dir.base("lines");
    Handle h = open_writer(base, ORBE_LINESTRING, orbeAllocDbfList());
    orbeGeomColl *two = orbeAllocGeomColl();
    add_line(two, {{1, 2}, {3, 4}});
    add_line(two, {{-5, 0}, {0, 7}, {2, 2}});
    ASSERT_EQ(write(h.get(), two), 1);
    ASSERT_EQ(write(h.get(), nullptr), 1);  // a null shape
    // A rejected geometry must not widen the extent of the headers.
    orbeGeomColl *far = orbeAllocGeomColl();
    orbeAddPointToGeomColl(far, 1000, -1000);
    EXPECT_EQ(write(h.get(), far), 0);
    EXPECT_EQ(error_of(h.get()), "a LINESTRING is expected, but there is no LINESTRING in geometry");
    orbeFlushShpHeaders(h.get());

    const Bytes shp = slurp(base + ".shp"), shx = slurp(base + ".shx");
    // Line record: 22 + 2 parts * 2 + 5 points * 8 = 66 words; null: 2 words.
    const int line_words = 22 + 2 * 2 + 8 * 5;
    // A word is 2 bytes, so the file has 100 + 8 + 132 + 8 + 4 = 252 bytes. The rejected point
    // adds no record to it.
    ASSERT_EQ(shp.size(), size_t(100 + 8 + 2 * line_words + 8 + 4));
    ASSERT_EQ(shx.size(), 100u + 2 * 8);
    struct Header {
        const char *file;
        const Bytes &bytes;
    };
    for (const Header &f : {Header{"shp", shp}, Header{"shx", shx}}) {
        SCOPED_TRACE(f.file);
        const Bytes &b = f.bytes;
        EXPECT_EQ(be32(b, 0), 9994);
        for (size_t at = 4; at < 24; at += 4) EXPECT_EQ(be32(b, at), 0) << at;
        // The length field counts 16-bit words and includes the header: 252 bytes give 126 for
        // .shp, and 116 bytes give 58 for .shx.
        EXPECT_EQ(be32(b, 24), int32_t(b.size() / 2));
        EXPECT_EQ(le32(b, 28), 1000);
        EXPECT_EQ(le32(b, 32), 3);
        // The box covers the five line points, x from -5 to 3 and y from 0 to 7. Had the rejected
        // point counted, the lowest y would be -1000 and the highest x 1000.
        EXPECT_EQ(le_double(b, 36), -5);
        EXPECT_EQ(le_double(b, 44), 0);
        EXPECT_EQ(le_double(b, 52), 3);
        EXPECT_EQ(le_double(b, 60), 7);
        for (size_t at = 68; at < 100; at += 8) EXPECT_EQ(le_double(b, at), 0) << at;
    }
    // Index: offsets and content lengths in words.
    EXPECT_EQ(be32(shx, 100), 50);
    EXPECT_EQ(be32(shx, 104), line_words);
    // A content length leaves out the record's own 8-byte header, so the offset adds 4 words for
    // it: 50 + 4 + 66 = 120 words, which is byte 240.
    EXPECT_EQ(be32(shx, 108), 50 + 4 + line_words);
    EXPECT_EQ(be32(shx, 112), 2);
    // Records numbered from 1; the line record's box, counts and part starts.
    EXPECT_EQ(be32(shp, 100), 1);
    EXPECT_EQ(be32(shp, 104), line_words);
    EXPECT_EQ(le32(shp, 108), 3);
    EXPECT_EQ(le_double(shp, 112), -5);
    EXPECT_EQ(le_double(shp, 136), 7);
    // Two parts and five points in all. The part starts that follow are point indexes, so the
    // second line starts at 2, after the two points of the first.
    EXPECT_EQ(le32(shp, 144), 2);
    EXPECT_EQ(le32(shp, 148), 5);
    EXPECT_EQ(le32(shp, 152), 0);
    EXPECT_EQ(le32(shp, 156), 2);
    // This is byte 240, the same place that the index gives as 120 words. A null record's content
    // is only the 4-byte shape type 0, hence its length of 2 words.
    const size_t null_at = 100 + 8 + 2 * size_t(line_words);
    EXPECT_EQ(be32(shp, null_at), 2);
    EXPECT_EQ(be32(shp, null_at + 4), 2);
    EXPECT_EQ(le32(shp, null_at + 8), 0);
}

TEST(ShapefileWriterLayout, DbfHeaderAndDescriptors) {
    TempDir dir;
    const std::string base = dir.base("attrs");
    orbeDbfList *fields = orbeAllocDbfList();
    // Caller offsets are ignored: each field follows the one before.
    orbeAddDbfField(fields, "label", 'C', 99, 7, 0);
    orbeAddDbfField(fields, "amount", 'N', 0, 9, 3);
    Handle h = open_writer(base, ORBE_POINT, fields);
    for (int i = 0; i < 3; i++) {
        orbeGeomColl *g = orbeAllocGeomColl();
        orbeAddPointToGeomColl(g, i, i);
        ASSERT_EQ(write(h.get(), g), 1);
    }
    orbeFlushShpHeaders(h.get());
    const Bytes dbf = slurp(base + ".dbf");
    // The header is 32 bytes, 32 more for each field and one end byte, 97 in all. A record is the
    // deletion flag and both field widths, 17 bytes.
    const int header = 32 + 2 * 32 + 1, record = 1 + 7 + 9;
    // 97 + 3 * 17 + 1 = 149 bytes; the last one is the end mark checked below.
    ASSERT_EQ(dbf.size(), size_t(header + 3 * record + 1));
    EXPECT_EQ(dbf[0], 3);
    EXPECT_EQ(dbf[1], 1);
    EXPECT_EQ(dbf[2], 1);
    EXPECT_EQ(dbf[3], 1);
    EXPECT_EQ(le32(dbf, 4), 3);
    EXPECT_EQ(le16(dbf, 8), header);
    EXPECT_EQ(le16(dbf, 10), record);
    for (size_t at = 12; at < 32; at++) EXPECT_EQ(dbf[at], 0) << at;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&dbf[32])), "label");
    // Within a 32-byte descriptor the type is at 11, the width at 16 and the decimals at 17. The
    // second descriptor starts at byte 64.
    EXPECT_EQ(dbf[32 + 11], 'C');
    EXPECT_EQ(dbf[32 + 16], 7);
    EXPECT_EQ(dbf[64 + 11], 'N');
    EXPECT_EQ(dbf[64 + 16], 9);
    EXPECT_EQ(dbf[64 + 17], 3);
    // Samples of descriptor bytes that must stay zero. Byte 64 + 31 is the last one before the
    // 0x0D that ends the header.
    for (size_t at : {size_t(32 + 12), size_t(32 + 18), size_t(64 + 31)}) EXPECT_EQ(dbf[at], 0) << at;
    EXPECT_EQ(dbf[size_t(header) - 1], 0x0D);
    EXPECT_EQ(dbf[size_t(header)], ' ');  // deletion flag of the first record
    EXPECT_EQ(dbf.back(), 0x1A);
    // The field was added with offset 0; it now holds 7, the width of the label field. The
    // deletion flag is not counted.
    EXPECT_EQ(h->dbf->first->next->offset, 7u);
}

TEST(ShapefileWriterLayout, CallerPolygonLeftInWrittenOrientation) {
    TempDir dir;
    Handle h = open_writer(dir.base("orient"), ORBE_POLYGON, orbeAllocDbfList());
    orbeGeomColl *g = orbeAllocGeomColl();
    // Counter-clockwise exterior, clockwise hole.
    orbePolygon *p = add_polygon(g, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
                                 {{{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}}});
    ASSERT_EQ(write(h.get(), g), 1);
    // The flags are worked out again from the present coordinates, so the checks test the vertices
    // and not a flag left from earlier.
    orbeClockwise(p->exterior);
    orbeClockwise(&p->interiors[0]);
    EXPECT_EQ(p->exterior->clockwise, 1);
    EXPECT_EQ(p->interiors[0].clockwise, 0);
    // Same vertices, reversed order.
    EXPECT_EQ(p->exterior->coords[2], 0);
    EXPECT_EQ(p->exterior->coords[3], 10);
    // The hole was given as (2,2), (2,4), (4,4), (4,2). Reversed, its second vertex is (4,2), just
    // as the second vertex of the exterior went from (10,0) to (0,10).
    EXPECT_EQ(p->interiors[0].coords[2], 4);
    EXPECT_EQ(p->interiors[0].coords[3], 2);
}

TEST(ShapefileWriterLayout, TextsCutAfterTheirLastWholeCharacter) {
    TempDir dir;
    struct Case {
        const char *target;
        const char *text;
        int width;
        std::string stored;  // field bytes in the file
        const char *read;    // read back to UTF-8
    };
    // The width counts bytes in the file's encoding. Three two-byte letters in a width of 5 leave
    // room for two, and a blank fills the fifth byte. The three-byte sign after "ab" does not fit
    // in the 2 bytes left, so both become blanks. In CP1252 each letter takes one byte, so a width
    // of 2 holds two.
    const std::vector<Case> cases = {
        {"UTF-8", "\xc3\xa9\xc3\xa9\xc3\xa9", 5, "\xc3\xa9\xc3\xa9 ", "\xc3\xa9\xc3\xa9"},
        {"UTF-8", "ab\xe2\x82\xac", 4, "ab  ", "ab"},
        {"UTF-8", "abcdefgh", 5, "abcde", "abcde"},
        {"CP1252", "\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xe9\xe9", "\xc3\xa9\xc3\xa9"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string base = dir.base("cut" + std::to_string(n++));
        orbeDbfList *fields = orbeAllocDbfList();
        orbeAddDbfField(fields, "t", 'C', 0, static_cast<unsigned char>(c.width), 0);
        {
            // The inner block destroys the writer before the file is loaded and opened again.
            Handle h = open_writer(base, ORBE_POINT, fields, c.target);
            orbeGeomColl *g = orbeAllocGeomColl();
            orbeAddPointToGeomColl(g, 0, 0);
            orbeResetDbfEntity(h->dbf);
            orbeSetStrValue(h->dbf->first, c.text);
            h->dbf->geometry = g;
            ASSERT_EQ(orbeWriteShpEntity(h.get(), h->dbf), 1) << error_of(h.get());
            orbeFlushShpHeaders(h.get());
        }
        const Bytes dbf = slurp(base + ".dbf");
        // The first record's text is at byte 66, after the 32-byte header, one descriptor, the end
        // byte and the deletion flag.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&dbf[32 + 32 + 1 + 1]), size_t(c.width)), c.stored);
        Handle r(orbeAllocShapefile());
        // The encodings are swapped compared with writing: the file's own comes first, then the
        // one wanted in memory.
        orbeOpenShpRead(r.get(), base.c_str(), c.target, "UTF-8");
        ASSERT_EQ(r->valid, 1) << error_of(r.get());
        ASSERT_EQ(orbeReadShpEntity(r.get(), 0, -1), 1) << error_of(r.get());
        // The padding blanks are gone after reading: the stored "ab" with two blanks comes back as
        // "ab".
        EXPECT_STREQ(r->dbf->first->value->text, c.read);
    }
}

// Part start indexes may repeat: the part between them is empty.  Such a
// record reads, analyses and encodes without touching memory it does not own.
TEST(ShapefileReaderParts, RepeatedPartStartsGiveEmptyParts) {
    TempDir dir;
    struct Case {
        int cls;
        int second_start;  // patched start index of the second part
        int first_points, second_points;
    };
    // The lines have 2 + 3 = 5 points and the polygons 5 + 4 = 9. A second start of 0 leaves the
    // first part empty and gives the second everything; a start equal to the total does the
    // reverse.
    const std::vector<Case> cases = {
        {ORBE_LINESTRING, 0, 0, 5}, {ORBE_LINESTRING, 5, 5, 0},
        {ORBE_POLYGON, 0, 0, 9},    {ORBE_POLYGON, 9, 9, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        const std::string base = dir.base("parts" + std::to_string(n++));
        {
            Handle h = open_writer(base, c.cls, orbeAllocDbfList());
            orbeGeomColl *g = orbeAllocGeomColl();
            if (c.cls == ORBE_LINESTRING) {
                add_line(g, {{0, 0}, {1, 1}});
                add_line(g, {{2, 2}, {3, 3}, {4, 4}});
            } else {
                add_polygon(g, {{0, 0}, {0, 9}, {9, 9}, {9, 0}, {0, 0}});
                add_polygon(g, {{20, 20}, {20, 29}, {29, 29}, {20, 20}});
            }
            ASSERT_EQ(write(h.get(), g), 1);
            orbeFlushShpHeaders(h.get());
        }
        Bytes shp = slurp(base + ".shp");
        // The second part start is at byte 156: 100 for the file header, 8 for the record header,
        // then type 4, box 32, two counts 8 and the first start 4. It is stored low byte first, so
        // 9 becomes 09 00 00 00.
        for (int i = 0; i < 4; i++) shp[156 + size_t(i)] = static_cast<unsigned char>(c.second_start >> (8 * i));
        // The stream is a temporary, closed at the end of this statement, so the patched bytes are
        // on file before the reader opens it.
        std::ofstream(base + ".shp", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(shp.data()), std::streamsize(shp.size()));

        Handle r(orbeAllocShapefile());
        orbeOpenShpRead(r.get(), base.c_str(), "UTF-8", "UTF-8");
        ASSERT_EQ(r->valid, 1);
        orbeShpAnalyze(r.get());
        ASSERT_EQ(orbeReadShpEntity(r.get(), 0, -1), 1) << error_of(r.get());
        orbeGeomColl *g = r->dbf->geometry;
        ASSERT_NE(g, nullptr);
        if (c.cls == ORBE_LINESTRING) {
            ASSERT_NE(g->first_linestring, nullptr);
            ASSERT_NE(g->first_linestring->next, nullptr);
            EXPECT_EQ(g->first_linestring->points, c.first_points);
            EXPECT_EQ(g->first_linestring->next->points, c.second_points);
        } else {
            // The first ring always starts a polygon, even when empty; a
            // later clockwise ring starts another, an empty one (not
            // clockwise) becomes a hole.
            orbePolygon *p = g->first_polygon;
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->exterior->points, c.first_points);
            if (c.second_points == 0) {
                ASSERT_EQ(p->num_interiors, 1);
                EXPECT_EQ(p->interiors[0].points, 0);
                EXPECT_EQ(r->effective_type, ORBE_POLYGON);
            } else {
                ASSERT_NE(p->next, nullptr);
                // Both written rings are clockwise, so the nine vertices taken as one ring are
                // clockwise too and start a second polygon after the empty one.
                EXPECT_EQ(p->next->exterior->points, c.second_points);
                EXPECT_EQ(r->effective_type, ORBE_MULTIPOLYGON);
            }
        }
        (void)encode(g);
    }
}
