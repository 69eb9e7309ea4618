// DBF records, the shapefile writer and reader through the C interface:
// round trips, the value rules of each field type, every error text, and
// damaged files that must fail cleanly.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include <sqlite3.h>

#include "geom_builders.h"
#include "shapefile_fixture.h"

namespace fs = std::filesystem;

namespace {

// Drives the orbe functions on files in a temporary directory. Most tests write a small shapefile
// through write_file or open_writer, compare its bytes or patch them with slurp and spit, then
// read it back through open_reader. A handle carries one field list, h->dbf, which serves as the
// current record for writing and reading, so values and geometry taken from it last only until the
// next reset or read. Writing follows a fixed order: open, fill and write each entity, flush the
// headers, and only then look at the files. field_at walks the linked fields from 0 and gives null
// past the end.
orbeDbfField *field_at(orbeDbfList *list, int i) {
    orbeDbfField *f = list->first;
    while (f && i-- > 0) f = f->next;
    return f;
}

// Returns the handle even if the open failed; callers check valid and last_error themselves, which
// lets the error tests use it too.
Handle open_reader(const std::string &base, const char *charset = "UTF-8") {
    Handle h(orbeAllocShapefile());
    orbeOpenShpRead(h.get(), base.c_str(), charset, "UTF-8");
    return h;
}

// Maps a null last_error to "", so comparing with an empty string means that no error is set.
std::string error_of(const orbeShapefile *h) { return h->last_error ? h->last_error : ""; }

// Writes a point file with the given fields; fill(list, i) sets the values
// and geometry of entity i.
template <class Fill>
void write_file(const std::string &base, int cls, orbeDbfList *fields, int count, Fill fill,
                const char *target = "UTF-8") {
    Handle h(orbeAllocShapefile());
    orbeOpenShpWrite(h.get(), base.c_str(), cls, fields, "UTF-8", target);
    // A fatal assertion leaves only this helper, not the calling test.
    ASSERT_EQ(h->valid, 1) << error_of(h.get());
    for (int i = 0; i < count; i++) {
        // Clears the previous entity. Without it, a field that fill leaves alone would repeat its
        // last value, such as the flag that the point test sets only for entity 0.
        orbeResetDbfEntity(h->dbf);
        fill(h->dbf, i);
        ASSERT_EQ(orbeWriteShpEntity(h.get(), h->dbf), 1) << error_of(h.get());
    }
    // The headers hold the file length, the extent and the record count, which are known only
    // after the last entity.
    orbeFlushShpHeaders(h.get());
}

// The caller takes over the new geometry, usually by storing it in a field list.
orbeGeomColl *point(double x, double y) {
    orbeGeomColl *g = orbeAllocGeomColl();
    orbeAddPointToGeomColl(g, x, y);
    return g;
}

int32_t be32(const Bytes &b, size_t at) {
    // Each byte is widened to unsigned before the shift, as a byte of 0x80 or more shifted by 24
    // would not fit a signed int. Bytes 00 00 27 0A give 9994.
    return int32_t(uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]));
}
int32_t le32(const Bytes &b, size_t at) {
    // The same with the lowest byte first: E8 03 00 00 gives 1000.
    return int32_t(uint32_t(b[at + 3]) << 24 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 1]) << 8 | uint32_t(b[at]));
}
int le16(const Bytes &b, size_t at) { return b[at] | b[at + 1] << 8; }
double le_double(const Bytes &b, size_t at) {
    double d;
    // Copied rather than read through a cast pointer, since offsets such as 36 and 44 are not
    // multiples of 8 and a double may need alignment.
    std::memcpy(&d, &b[at], 8);  // the test host is little-endian
    return d;
}

Handle open_writer(const std::string &base, int cls, orbeDbfList *fields, const char *target = "UTF-8") {
    Handle h(orbeAllocShapefile());
    orbeOpenShpWrite(h.get(), base.c_str(), cls, fields, "UTF-8", target);
    // Not a fatal assertion, because those need a void function and this one returns the handle.
    // Unlike write_file it leaves the file open, so the caller can try rejected entities and must
    // flush the headers.
    EXPECT_EQ(h->valid, 1) << error_of(h.get());
    return h;
}

// Writes one entity with the given geometry (owned by the handle's list
// until the next entity); returns the writer's result.
int write(orbeShapefile *h, orbeGeomColl *geom) {
    // The reset comes first because it drops the geometry in the list; after the assignment it
    // would drop the new one. A null geometry is written as a null shape.
    orbeResetDbfEntity(h->dbf);
    h->dbf->geometry = geom;
    return orbeWriteShpEntity(h, h->dbf);
}

}  // namespace

// Exercises the field list alone, without a file: adding, replacing, cloning, resetting and
// freeing.
TEST(DbfList, ValidityValuesResetAndClone) {
    EXPECT_EQ(orbeIsValidDbfList(nullptr), 0);
    orbeDbfList *list = orbeAllocDbfList();
    EXPECT_EQ(orbeIsValidDbfList(list), 1);
    EXPECT_EQ(orbeAddDbfField(nullptr, "x", 'C', 0, 1, 0), nullptr);
    orbeDbfField *name = orbeAddDbfField(list, "name", 'C', 0, 10, 0);
    // The offset 10 is the width of the field before it.
    orbeDbfField *count = orbeAddDbfField(list, "count", 'N', 10, 5, 0);
    EXPECT_EQ(list->first, name);
    EXPECT_EQ(list->last, count);
    EXPECT_EQ(orbeIsValidDbfList(list), 1);

    // Values replace each other; a text is copied.
    std::string text = "abc";
    orbeSetIntValue(name, 5);
    // Replaces the integer set just above. Changing the source string afterwards shows that the
    // field keeps its own copy.
    orbeSetStrValue(name, text.c_str());
    text[0] = 'X';
    ASSERT_EQ(name->value->kind, ORBE_TEXT_VALUE);
    EXPECT_STREQ(name->value->text, "abc");
    orbeSetDoubleValue(count, 2.5);
    // A null value is still a value object of its own kind, unlike the missing value that a reset
    // leaves.
    orbeSetNullValue(count);
    EXPECT_EQ(count->value->kind, ORBE_NULL_VALUE);

    list->row_id = 7;
    list->geometry = point(1, 2);
    // The clone is deep: geometry and texts sit at new addresses, so both lists can be freed
    // separately below.
    orbeDbfList *copy = orbeCloneDbfEntity(list);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->row_id, 7);
    ASSERT_NE(copy->geometry, nullptr);
    EXPECT_NE(copy->geometry, list->geometry);
    EXPECT_EQ(copy->geometry->first_point->y, 2);
    EXPECT_STREQ(field_at(copy, 0)->value->text, "abc");
    EXPECT_NE(field_at(copy, 0)->value->text, name->value->text);
    EXPECT_EQ(field_at(copy, 1)->value->kind, ORBE_NULL_VALUE);
    EXPECT_EQ(field_at(copy, 1)->offset, 10u);

    // Reset leaves no value at all and no geometry; clones of such fields
    // have no values either.
    orbeResetDbfEntity(list);
    EXPECT_EQ(list->geometry, nullptr);
    EXPECT_EQ(name->value, nullptr);
    EXPECT_EQ(count->value, nullptr);
    orbeDbfList *bare = orbeCloneDbfEntity(list);
    EXPECT_EQ(field_at(bare, 0)->value, nullptr);
    EXPECT_EQ(bare->geometry, nullptr);

    orbeValue odd{};
    // A kind that the library does not know is cloned as a null value rather than copied as it is.
    odd.kind = 9;
    orbeValue *c = orbeCloneValue(&odd);
    EXPECT_EQ(c->kind, ORBE_NULL_VALUE);
    orbeFreeValue(c);
    orbeFreeValue(nullptr);

    // Adding a field of type M succeeds, but makes the whole list invalid.
    orbeAddDbfField(list, "memo", 'M', 15, 10, 0);
    EXPECT_EQ(orbeIsValidDbfList(list), 0);
    orbeResetDbfEntity(copy);
    orbeFreeDbfList(copy);
    orbeFreeDbfList(bare);
    orbeFreeDbfList(list);
    orbeFreeDbfList(nullptr);
}

TEST(Shapefile, PointFileLayoutAndValues) {
    TempDir tmp;
    const std::string base = tmp.base("pts");
    orbeDbfList *fields = orbeAllocDbfList();
    // A descriptor stores ten characters of the name, so this one is found in the file as
    // name_is_to.
    orbeAddDbfField(fields, "name_is_too_long", 'C', 0, 12, 0);
    // Two decimals in five characters: 3.14159 is stored as 3.14, while 123456 has six digits and
    // cannot be stored, so it reads back as null.
    orbeAddDbfField(fields, "num", 'N', 0, 5, 2);
    orbeAddDbfField(fields, "day", 'D', 0, 8, 0);
    orbeAddDbfField(fields, "flag", 'L', 0, 1, 0);
    orbeAddDbfField(fields, "fl", 'F', 0, 10, 2);
    orbeAddDbfField(fields, "whole", 'N', 0, 18, 0);
    write_file(base, ORBE_POINT, fields, 2, [](orbeDbfList *l, int i) {
        orbeSetStrValue(field_at(l, 0), i ? "  " : "h\xc3\xa9llo");
        if (i == 0)
            orbeSetDoubleValue(field_at(l, 1), 3.14159);
        else
            orbeSetIntValue(field_at(l, 1), 123456);
        orbeSetStrValue(field_at(l, 2), "20080229");
        // A nonzero integer in a logical field is written as Y and read as 1. Entity 1 leaves the
        // field without a value.
        if (i == 0) orbeSetIntValue(field_at(l, 3), 7);
        orbeSetDoubleValue(field_at(l, 4), 1.5);
        orbeSetIntValue(field_at(l, 5), -42);
        l->geometry = point(i + 0.5, -i);
    });
    // A point record takes 28 bytes: 8 of header, 4 of shape type and 16 of coordinates. Two of
    // them after the 100-byte header make 156.
    EXPECT_EQ(slurp(base + ".shp").size(), 100u + 2 * 28);
    EXPECT_EQ(slurp(base + ".shx").size(), 100u + 2 * 8);
    const Bytes shp = slurp(base + ".shp");
    // The header counts the file length in 16-bit words: 156 / 2 = 78.
    EXPECT_EQ((shp[24] << 24) | (shp[25] << 16) | (shp[26] << 8) | shp[27], 78);
    const Bytes dbf = slurp(base + ".dbf");
    EXPECT_EQ(dbf.back(), 0x1A);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&dbf[32])), "name_is_to");

    Handle h = open_reader(base);
    ASSERT_EQ(h->valid, 1) << error_of(h.get());
    EXPECT_EQ(h->shape, 1);
    EXPECT_EQ(h->effective_type, ORBE_POINT);
    ASSERT_EQ(orbeReadShpEntity(h.get(), 0, 4326), 1);
    orbeDbfList *l = h->dbf;
    EXPECT_EQ(l->row_id, 0);
    ASSERT_NE(l->geometry, nullptr);
    EXPECT_EQ(l->geometry->srid, 4326);
    EXPECT_EQ(l->geometry->declared_type, ORBE_POINT);
    EXPECT_EQ(l->geometry->first_point->x, 0.5);
    EXPECT_STREQ(field_at(l, 0)->value->text, "h\xc3\xa9llo");
    EXPECT_EQ(field_at(l, 1)->value->kind, ORBE_DOUBLE_VALUE);
    EXPECT_DOUBLE_EQ(field_at(l, 1)->value->double_value, 3.14);
    // Dates come back as Julian day numbers, which change at noon, so midnight ends in .5.
    EXPECT_DOUBLE_EQ(field_at(l, 2)->value->double_value, 2454525.5);  // 29 Feb 2008 exists
    EXPECT_EQ(field_at(l, 3)->value->int_value, 1);
    EXPECT_EQ(field_at(l, 4)->value->kind, ORBE_NULL_VALUE);  // F fields are written as zero bytes
    EXPECT_EQ(field_at(l, 5)->value->kind, ORBE_INT_VALUE);
    EXPECT_EQ(field_at(l, 5)->value->int_value, -42);

    // The read refills the same list, so l now shows entity 1 and the values of entity 0 are gone.
    ASSERT_EQ(orbeReadShpEntity(h.get(), 1, -1), 1);
    EXPECT_STREQ(field_at(l, 0)->value->text, "");            // blanks read as an empty text
    EXPECT_EQ(field_at(l, 1)->value->kind, ORBE_NULL_VALUE);  // 123456 does not fit in 5
    EXPECT_EQ(field_at(l, 3)->value->int_value, 0);           // '?' for no value
    // The end of the file, and beyond it, is not an error.
    for (int n : {2, 3, 1000000, -1}) {
        // A read past the end also returns 0, as a failure does; the null last_error is what tells
        // them apart.
        EXPECT_EQ(orbeReadShpEntity(h.get(), n, -1), 0) << n;
        EXPECT_EQ(h->last_error, nullptr);
    }
    // A field lies after the header, the one-byte deletion flag and its own offset. Here that is
    // 225 + 1 + 25 = 251, and the same field of the next record is 55 bytes further on.
    const size_t flag_at = size_t(h->dbf_header_size) + 1 + field_at(l, 3)->offset;
    EXPECT_EQ(dbf[flag_at], 'Y');
    EXPECT_EQ(dbf[flag_at + size_t(h->dbf_record_length)], '?');
}

// The columns are created as C fields, so the writer stores the texts as they stand; changing the
// type bytes afterwards makes the reader parse texts that the number and date writers would not
// produce.
TEST(Shapefile, DbfValueRules) {
    // Field texts written raw into a hand-built .dbf next to a valid point file.
    TempDir tmp;
    const std::string base = tmp.base("vals");
    orbeDbfList *fields = orbeAllocDbfList();
    orbeAddDbfField(fields, "d", 'C', 0, 8, 0);
    orbeAddDbfField(fields, "f", 'C', 0, 20, 0);
    orbeAddDbfField(fields, "n19", 'C', 0, 19, 0);
    orbeAddDbfField(fields, "n18", 'C', 0, 18, 0);
    orbeAddDbfField(fields, "c", 'C', 0, 4, 0);
    struct Row {
        const char *d, *f, *n19, *n18, *c;
    };
    // The first column mixes real dates with 29 February 1900 (no leap year), 30 February, 31
    // April, a date in 2401 and plain letters. Those five must all read as null.
    const std::vector<Row> rows = {
        {"20080229", "1.25", "19", "18", "ab"}, {"19000229", "", "", "", ""},
        {"19000230", "2.5e3", "-7", "-7", "x"}, {"19000101", "     ", "1", "1", "y"},
        {"20091231", "7", "2", "2", "z"},       {"20090431", "1", "3", "3", "q"},
        {"24010101", "1", "4", "4", "w"},       {"abcdefgh", "1", "5", "5", "e"},
    };
    write_file(base, ORBE_POINT, fields, int(rows.size()), [&](orbeDbfList *l, int i) {
        orbeSetStrValue(field_at(l, 0), rows[size_t(i)].d);
        orbeSetStrValue(field_at(l, 1), rows[size_t(i)].f);
        orbeSetStrValue(field_at(l, 2), rows[size_t(i)].n19);
        orbeSetStrValue(field_at(l, 3), rows[size_t(i)].n18);
        orbeSetStrValue(field_at(l, 4), rows[size_t(i)].c);
        l->geometry = point(i, i);
    });
    // Retype the descriptors: D, F (width 10 and 20 both read), N 19, N 18.
    Bytes dbf = slurp(base + ".dbf");
    // Descriptors are 32 bytes each, start at 32 and hold the type at byte 11. The fifth, at 160,
    // stays a C field.
    dbf[32 + 11] = 'D';
    dbf[64 + 11] = 'F';
    dbf[96 + 11] = 'N';
    dbf[128 + 11] = 'N';
    // The header is 193 bytes and a record 70, so the byte at 193 + 3 * 70 = 403 is the deletion
    // flag of record 3.
    const size_t header = 32 + 32 * 5 + 1;
    const size_t record = 1 + 8 + 20 + 19 + 18 + 4;
    dbf[header + 3 * record] = '*';                       // deleted records are read like any other
    dbf[header + 1 * record + 1 + 8 + 20 + 19 + 18] = 0;  // first byte NUL: null
    spit(base + ".dbf", dbf);

    Handle h = open_reader(base);
    ASSERT_EQ(h->valid, 1) << error_of(h.get());
    // Reads the row again on each call and returns a pointer into the reader's list, so a result
    // must be used before the next call.
    auto value = [&](int row, int f) {
        EXPECT_EQ(orbeReadShpEntity(h.get(), row, -1), 1);
        return field_at(h->dbf, f)->value;
    };
    // Dates.
    EXPECT_DOUBLE_EQ(value(0, 0)->double_value, 2454525.5);
    EXPECT_EQ(value(1, 0)->kind, ORBE_NULL_VALUE);
    EXPECT_EQ(value(2, 0)->kind, ORBE_NULL_VALUE);
    EXPECT_DOUBLE_EQ(value(3, 0)->double_value, 2415020.5);
    EXPECT_DOUBLE_EQ(value(4, 0)->double_value, 2455196.5);
    EXPECT_EQ(value(5, 0)->kind, ORBE_NULL_VALUE);
    EXPECT_EQ(value(6, 0)->kind, ORBE_NULL_VALUE);
    EXPECT_EQ(value(7, 0)->kind, ORBE_NULL_VALUE);
    // F fields read as doubles whatever their width; blanks read as 0.
    EXPECT_EQ(value(0, 1)->kind, ORBE_DOUBLE_VALUE);
    EXPECT_DOUBLE_EQ(value(0, 1)->double_value, 1.25);
    EXPECT_DOUBLE_EQ(value(2, 1)->double_value, 2500);
    EXPECT_DOUBLE_EQ(value(3, 1)->double_value, 0);
    // N without decimals: double when wider than 18, integer otherwise.
    EXPECT_EQ(value(2, 2)->kind, ORBE_DOUBLE_VALUE);
    // Eighteen digits always fit a 64-bit integer and nineteen may not. The same text -7 is
    // therefore a double in the 19-wide column and an integer in the 18-wide one.
    EXPECT_DOUBLE_EQ(value(2, 2)->double_value, -7);
    EXPECT_EQ(value(2, 3)->kind, ORBE_INT_VALUE);
    EXPECT_EQ(value(2, 3)->int_value, -7);
    EXPECT_EQ(value(1, 3)->kind, ORBE_INT_VALUE);  // blank N reads as 0
    EXPECT_EQ(value(1, 3)->int_value, 0);
    EXPECT_EQ(value(1, 4)->kind, ORBE_NULL_VALUE);
    EXPECT_STREQ(value(3, 4)->text, "y");
}

// Rings are written in shapefile orientation, exteriors clockwise and holes counter-clockwise, and
// the reader uses that orientation to group them into polygons again.
TEST(Shapefile, PolygonsOrientationAndAnalysis) {
    TempDir tmp;
    const std::string base = tmp.base("poly");
    Coll kept;
    write_file(base, ORBE_POLYGON, orbeAllocDbfList(), 2, [&](orbeDbfList *l, int i) {
        orbeGeomColl *g = orbeAllocGeomColl();
        if (i == 0) {
            // Counter-clockwise exterior with a clockwise hole, then a second polygon.
            add_polygon(g, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}}});
            add_polygon(g, {{20, 20}, {30, 20}, {30, 30}, {20, 20}});
        } else {
            add_polygon(g, unit_square());
        }
        l->geometry = g;
        if (i == 0) kept.reset(g);
    });
    // The caller's geometry was left in the written orientation; the handle
    // released it, so the saved pointer must not be freed again.
    (void)kept.release();

    Handle h = open_reader(base);
    ASSERT_EQ(h->valid, 1);
    // Before an analysis a polygon file counts as MULTIPOLYGON, because one record may hold
    // several outer rings.
    EXPECT_EQ(h->effective_type, ORBE_MULTIPOLYGON);
    ASSERT_EQ(orbeReadShpEntity(h.get(), 0, -1), 1);
    orbeGeomColl *g = h->dbf->geometry;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->declared_type, ORBE_MULTIPOLYGON);
    orbePolygon *p1 = g->first_polygon;
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p1->next, nullptr);
    EXPECT_EQ(p1->next->next, nullptr);
    EXPECT_EQ(p1->num_interiors, 1);
    EXPECT_EQ(p1->next->num_interiors, 0);
    // Recomputes the ring's clockwise flag from its coordinates, so the check below does not rest
    // on a flag left by the reader.
    orbeClockwise(p1->exterior);
    orbeClockwise(&p1->interiors[0]);
    EXPECT_EQ(p1->exterior->clockwise, 1);
    EXPECT_EQ(p1->interiors[0].clockwise, 0);
    // Coordinates are stored flat as x, y pairs, so indexes 2 and 3 are the second vertex.
    EXPECT_EQ(p1->exterior->coords[2], 0);  // (0,0) then (0,10): reversed
    EXPECT_EQ(p1->exterior->coords[3], 10);
    // Record 0 has two outer rings, so the analysis must keep the multi type.
    orbeShpAnalyze(h.get());
    EXPECT_EQ(h->effective_type, ORBE_MULTIPOLYGON);

    // One outer ring per record: POLYGON after the analysis.
    const std::string single = tmp.base("single");
    write_file(single, ORBE_POLYGON, orbeAllocDbfList(), 3, [&](orbeDbfList *l, int i) {
        if (i == 1) return;  // a null shape does not count
        orbeGeomColl *g = orbeAllocGeomColl();
        // The hole is already counter-clockwise. The record has two rings but one outer ring, so
        // it still counts as a single polygon.
        add_polygon(g, unit_square(), {{{0.2, 0.2}, {0.4, 0.2}, {0.4, 0.4}, {0.2, 0.2}}});
        l->geometry = g;
    });
    Handle s = open_reader(single);
    orbeShpAnalyze(s.get());
    EXPECT_EQ(s->effective_type, ORBE_POLYGON);
    ASSERT_EQ(orbeReadShpEntity(s.get(), 0, -1), 1);
    // The read after the analysis gives the geometry the type the analysis settled on, not the
    // multi type a polygon file starts with.
    EXPECT_EQ(s->dbf->geometry->declared_type, ORBE_POLYGON);
    EXPECT_EQ(s->dbf->geometry->first_polygon->num_interiors, 1);
    ASSERT_EQ(orbeReadShpEntity(s.get(), 1, -1), 1);
    EXPECT_EQ(s->dbf->geometry, nullptr);
}

TEST(Shapefile, LinesAndMultipoints) {
    TempDir tmp;
    const std::string lines = tmp.base("lines");
    write_file(lines, ORBE_LINESTRING, orbeAllocDbfList(), 2, [&](orbeDbfList *l, int i) {
        orbeGeomColl *g = orbeAllocGeomColl();
        // Only the last y depends on the record, so the value 1 in coords[5] below shows that
        // record 1 was read and not record 0.
        add_line(g, {{0, 0}, {1, 1}, {2, i}});
        l->geometry = g;
    });
    Handle h = open_reader(lines);
    ASSERT_EQ(orbeReadShpEntity(h.get(), 1, -1), 1);
    EXPECT_EQ(h->dbf->geometry->declared_type, ORBE_MULTILINESTRING);
    orbeShpAnalyze(h.get());
    EXPECT_EQ(h->effective_type, ORBE_LINESTRING);
    // The analysis changes the type given to geometries read from then on, so the record is read
    // again to see LINESTRING in place of MULTILINESTRING.
    ASSERT_EQ(orbeReadShpEntity(h.get(), 1, -1), 1);
    orbeLinestring *line = h->dbf->geometry->first_linestring;
    EXPECT_EQ(h->dbf->geometry->declared_type, ORBE_LINESTRING);
    ASSERT_EQ(line->points, 3);
    EXPECT_EQ(line->coords[5], 1);

    const std::string multi = tmp.base("multi");
    write_file(multi, ORBE_LINESTRING, orbeAllocDbfList(), 1, [&](orbeDbfList *l, int) {
        orbeGeomColl *g = orbeAllocGeomColl();
        add_line(g, {{0, 0}, {1, 1}});
        add_line(g, {{5, 5}, {6, 6}, {7, 5}});
        l->geometry = g;
    });
    Handle m = open_reader(multi);
    // One record with two lines is enough to keep the whole file at MULTILINESTRING.
    orbeShpAnalyze(m.get());
    EXPECT_EQ(m->effective_type, ORBE_MULTILINESTRING);
    ASSERT_EQ(orbeReadShpEntity(m.get(), 0, -1), 1);
    ASSERT_NE(m->dbf->geometry->first_linestring->next, nullptr);
    EXPECT_EQ(m->dbf->geometry->first_linestring->next->points, 3);

    const std::string mp = tmp.base("mp");
    write_file(mp, ORBE_MULTIPOINT, orbeAllocDbfList(), 1, [&](orbeDbfList *l, int) {
        orbeGeomColl *g = point(1, 2);
        orbeAddPointToGeomColl(g, 3, 4);
        l->geometry = g;
    });
    Handle p = open_reader(mp);
    ASSERT_EQ(orbeReadShpEntity(p.get(), 0, 3003), 1);
    EXPECT_EQ(p->dbf->geometry->declared_type, ORBE_MULTIPOINT);
    EXPECT_EQ(p->dbf->geometry->last_point->y, 4);
}

TEST(Shapefile, WriterFailures) {
    TempDir tmp;
    // A null message marks the one class that accepts the line written in each case.
    struct Case {
        int cls;
        const char *message;
    };
    const std::vector<Case> cases = {
        {ORBE_POINT, "a POINT is expected, but there is no POINT in geometry"},
        {ORBE_LINESTRING, nullptr},
        {ORBE_POLYGON, "a POLYGON is expected, but there is no POLYGON in geometry"},
        {ORBE_MULTIPOINT, "a MULTIPOINT is expected, but there is no POINT/MULTIPOINT in geometry"},
    };
    for (const Case &c : cases) {
        const std::string base = tmp.base("w" + std::to_string(c.cls));
        Handle h(orbeAllocShapefile());
        orbeOpenShpWrite(h.get(), base.c_str(), c.cls, orbeAllocDbfList(), "UTF-8", "UTF-8");
        ASSERT_EQ(h->valid, 1);
        orbeGeomColl *g = orbeAllocGeomColl();
        add_line(g, {{0, 0}, {1, 1}});
        // The same line goes to all four classes, so three of them find no geometry of their own
        // kind.
        h->dbf->geometry = g;
        EXPECT_EQ(orbeWriteShpEntity(h.get(), h->dbf), c.message ? 0 : 1);
        if (c.message) {
            EXPECT_EQ(error_of(h.get()), c.message);
        }
        orbeFlushShpHeaders(h.get());
        // A rejected entity leaves just the 100-byte header. The accepted one adds 88 bytes:
        // record header 8, type 4, box 32, two counts 8, one part start 4 and two points 32.
        EXPECT_EQ(slurp(base + ".shp").size(), c.message ? 100u : 100u + 8 + 4 + 32 + 8 + 4 + 32);
    }

    // A text the target charset cannot hold fails the entity; nothing is written.
    const std::string ascii = tmp.base("ascii");
    orbeDbfList *fields = orbeAllocDbfList();
    orbeAddDbfField(fields, "t", 'C', 0, 10, 0);
    Handle h(orbeAllocShapefile());
    orbeOpenShpWrite(h.get(), ascii.c_str(), ORBE_POINT, fields, "UTF-8", "ASCII");
    orbeSetStrValue(h->dbf->first, "caf\xc3\xa9");
    h->dbf->geometry = point(0, 0);
    EXPECT_EQ(orbeWriteShpEntity(h.get(), h->dbf), 0);
    EXPECT_EQ(error_of(h.get()), "Invalid character sequence");
    orbeFlushShpHeaders(h.get());
    // No index entry was added, so a text that cannot be converted stops the entity before its
    // record is indexed.
    EXPECT_EQ(slurp(ascii + ".shx").size(), 100u);

    // Open failures.
    Handle n(orbeAllocShapefile());
    // The same handle goes through three failed opens in a row, each replacing the last error. The
    // charset messages end in a newline and the path message does not, and the comparison is
    // exact.
    orbeOpenShpWrite(n.get(), tmp.base("x").c_str(), ORBE_POINT, nullptr, nullptr, "UTF-8");
    EXPECT_EQ(error_of(n.get()), "a NULL charset-name was passed\n");
    orbeOpenShpWrite(n.get(), tmp.base("x").c_str(), ORBE_POINT, nullptr, "UTF-8", "NO-SUCH-CHARSET");
    EXPECT_EQ(error_of(n.get()), "conversion from 'UTF-8' to 'NO-SUCH-CHARSET' not available\n");
    orbeOpenShpWrite(n.get(), "/nonexistent/dir/x", ORBE_POINT, nullptr, "UTF-8", "UTF-8");
    EXPECT_EQ(error_of(n.get()), "unable to open '/nonexistent/dir/x.shx' for writing: No such file or directory");
    EXPECT_EQ(n->valid, 0);
    // This handle is still open from the charset case, so a second open is refused even for its
    // own path.
    orbeOpenShpWrite(h.get(), ascii.c_str(), ORBE_POINT, nullptr, "UTF-8", "UTF-8");
    EXPECT_EQ(error_of(h.get()), "attempting to reopen an already opened Shapefile\n");
}

TEST(Shapefile, LongTextsPathsAndManyFields) {
    TempDir tmp;
    // A directory path far beyond 1024 bytes.
    fs::path dir = tmp.base("");
    // Six names of 200 characters pass 1200 bytes in total while each stays below the usual limit
    // of 255 for one name.
    for (int i = 0; i < 6; i++) dir /= std::string(200, char('a' + i));
    fs::create_directories(dir);
    const std::string base = (dir / "long").string();
    ASSERT_GT(base.size(), 1200u);

    orbeDbfList *fields = orbeAllocDbfList();
    // A record takes 1 + 200 * 254 = 50801 bytes. That fits the unsigned 16-bit length in the .dbf
    // header but would turn negative if read as signed.
    for (int i = 0; i < 200; i++) orbeAddDbfField(fields, ("f" + std::to_string(i)).c_str(), 'C', 0, 254, 0);
    const std::string long_text(5000, 'x');
    std::string accents;
    // The text fills the field exactly once it is converted, so a writer that measured the UTF-8
    // bytes would cut it in half.
    for (int i = 0; i < 254; i++) accents += "\xc3\xa9";  // 508 UTF-8 bytes, 254 in CP1252
    write_file(
        base, ORBE_POINT, fields, 2,
        [&](orbeDbfList *l, int) {
            int i = 0;
            // Even fields get the accents and odd ones 5000 letters, which must come back cut to
            // 254. Fields 0 and 199 below cover both kinds.
            for (orbeDbfField *f = l->first; f; f = f->next, i++)
                orbeSetStrValue(f, i % 2 ? long_text.c_str() : accents.c_str());
            l->geometry = point(1, 1);
        },
        "CP1252");
    Handle h = open_reader(base, "CP1252");
    ASSERT_EQ(h->valid, 1) << error_of(h.get());
    ASSERT_EQ(orbeReadShpEntity(h.get(), 1, -1), 1);
    EXPECT_EQ(std::string(field_at(h->dbf, 0)->value->text), accents);
    EXPECT_EQ(std::string(field_at(h->dbf, 199)->value->text), std::string(254, 'x'));

    // A path that does not exist is reported in full.
    Handle missing = open_reader(base + "_none");
    // The message must hold the whole path, so it cannot come from a fixed buffer of about a
    // thousand bytes.
    EXPECT_EQ(error_of(missing.get()), "unable to open '" + base + "_none.shx' for reading: No such file or directory");
}

TEST(Shapefile, ReaderErrorTexts) {
    TempDir tmp;
    const std::string base = tmp.base("good");
    orbeDbfList *fields = orbeAllocDbfList();
    orbeAddDbfField(fields, "t", 'C', 0, 10, 0);
    write_file(base, ORBE_POINT, fields, 3, [](orbeDbfList *l, int i) {
        orbeSetStrValue(l->first, "ok");
        l->geometry = point(i, i);
    });
    Bytes dbf = slurp(base + ".dbf");
    // The header is 65 bytes and a record 11, so 65 + 11 + 1 = 77 is the first text byte of record
    // 1, just after its deletion flag.
    dbf[32 + 32 + 1 + 11 + 1] = 0x81;  // record 1: a byte with no character in CP1252
    spit(base + ".dbf", dbf);
    const Bytes shp = slurp(base + ".shp"), shx = slurp(base + ".shx");
    const std::string corrupted = "'" + base + "' is corrupted / has invalid format";

    {
        Handle h(orbeAllocShapefile());
        orbeOpenShpRead(h.get(), base.c_str(), nullptr, "UTF-8");
        EXPECT_EQ(error_of(h.get()), "a NULL charset-name was passed\n");
        // A failed open leaves the handle usable: the third attempt on it succeeds, and only the
        // fourth is refused because the file is then open.
        orbeOpenShpRead(h.get(), base.c_str(), "NOPE", "UTF-8");
        EXPECT_EQ(error_of(h.get()), "conversion from 'NOPE' to 'UTF-8' not available\n");
        orbeOpenShpRead(h.get(), base.c_str(), "CP1252", "UTF-8");
        ASSERT_EQ(h->valid, 1);
        orbeOpenShpRead(h.get(), base.c_str(), "CP1252", "UTF-8");
        EXPECT_EQ(error_of(h.get()), "attempting to reopen an already opened Shapefile\n");
        // 0x81 has no character in CP1252.
        EXPECT_EQ(orbeReadShpEntity(h.get(), 1, -1), 0);
        EXPECT_EQ(error_of(h.get()), "Invalid character sequence");
        EXPECT_EQ(orbeReadShpEntity(h.get(), 2, -1), 1);  // later reads still work
        // A good read clears the error of the failed one before it, so last_error speaks for the
        // latest read.
        EXPECT_EQ(h->last_error, nullptr);
    }

    struct Case {
        const char *what;
        // Takes the bytes of .shp, .shx and .dbf in that order and changes one of them.
        std::function<void(Bytes &, Bytes &, Bytes &)> damage;
        std::string open_error;  // empty: the open succeeds and entity 0 fails
        std::string read_error;
    };
    const std::string unsupported_shape = "'" + base + "' shape=31 is not supported";
    const std::string unsupported_types = "'" + base + ".dbf' contains unsupported data types";
    // Damage to a main header, the .dbf header or its descriptors shows at the open; damage to a
    // record or an index entry shows at the read. Cutting the .dbf to 70 bytes keeps its 65-byte
    // header whole, so the open passes and record 0 fails. A record length of 5 cannot hold the
    // flag and ten characters, so that fails at once.
    const std::vector<Case> cases = {
        {"shx code", [](Bytes &, Bytes &x, Bytes &) { x[3] = 0; }, corrupted, ""},
        {"shp code", [](Bytes &s, Bytes &, Bytes &) { s[2] = 1; }, corrupted, ""},
        {"short shx", [](Bytes &, Bytes &x, Bytes &) { x.resize(50); }, corrupted, ""},
        {"shape type", [](Bytes &s, Bytes &, Bytes &) { s[32] = 31; }, unsupported_shape, ""},
        {"dbf memo version", [](Bytes &, Bytes &, Bytes &d) { d[0] = 0x83; }, corrupted, ""},
        {"dbf type", [](Bytes &, Bytes &, Bytes &d) { d[32 + 11] = 'M'; }, unsupported_types, ""},
        {"short descriptors", [](Bytes &, Bytes &, Bytes &d) { d.resize(40); }, corrupted, ""},
        {"record shorter than fields", [](Bytes &, Bytes &, Bytes &d) { d[10] = 5; }, corrupted, ""},
        {"record type", [](Bytes &s, Bytes &, Bytes &) { s[108] = 8; }, "", corrupted},
        {"index past the end", [](Bytes &, Bytes &x, Bytes &) { x[100] = 0x40; }, "", corrupted},
        {"truncated dbf", [](Bytes &, Bytes &, Bytes &d) { d.resize(70); }, "", corrupted},
        {"truncated point", [](Bytes &s, Bytes &, Bytes &) { s.resize(115); }, "", corrupted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh copies for each case, and all three files are written again, so damage from one
        // case does not carry over to the next.
        Bytes s = shp, x = shx, d = dbf;
        c.damage(s, x, d);
        spit(base + ".shp", s);
        spit(base + ".shx", x);
        spit(base + ".dbf", d);
        Handle h = open_reader(base);
        EXPECT_EQ(error_of(h.get()), c.open_error);
        EXPECT_EQ(h->valid, c.open_error.empty() ? 1 : 0);
        if (h->valid) {
            EXPECT_EQ(orbeReadShpEntity(h.get(), 0, -1), 0);
            EXPECT_EQ(error_of(h.get()), c.read_error);
        }
    }
}

// Checks survival rather than results: a damaged file may open or not, and its records may read or
// not, but nothing may crash.
TEST(Shapefile, DamagedFilesNeverCrash) {
    TempDir tmp;
    const std::string base = tmp.base("fuzz");
    orbeDbfList *fields = orbeAllocDbfList();
    orbeAddDbfField(fields, "t", 'C', 0, 6, 0);
    orbeAddDbfField(fields, "n", 'N', 0, 4, 0);
    write_file(base, ORBE_POLYGON, fields, 4, [](orbeDbfList *l, int i) {
        orbeSetStrValue(l->first, "abc");
        orbeSetIntValue(l->first->next, i);
        orbeGeomColl *g = orbeAllocGeomColl();
        add_polygon(g, {{0, 0}, {0, 9}, {9, 9}, {9, 0}, {0, 0}}, {{{1, 1}, {2, 1}, {2, 2}, {1, 1}}});
        if (i % 2) add_polygon(g, {{20, 20}, {20, 29}, {29, 29}, {20, 20}});
        l->geometry = g;
    });
    const Bytes files[3] = {slurp(base + ".shp"), slurp(base + ".shx"), slurp(base + ".dbf")};
    const char *ext[3] = {".shp", ".shx", ".dbf"};
    // The fixed seed makes a failing round repeat on the next run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 600; round++) {
        Bytes damaged[3] = {files[0], files[1], files[2]};
        // The file changes with each round and the kind of damage every three rounds, so nine
        // rounds cover all pairs. Round 4, for example, flips bytes in the .shx.
        const int which = round % 3;
        Bytes &b = damaged[which];
        switch (round / 3 % 3) {
            case 0:  // truncation
                // The + 1 lets the new size reach the full length, so the cases run from an empty
                // file to an untouched one.
                b.resize(rng() % (b.size() + 1));
                break;
            case 1:  // flipped bytes
                for (int k = 0; k < 1 + int(rng() % 8); k++) b[rng() % b.size()] = static_cast<unsigned char>(rng());
                break;
            default:  // random garbage after a valid-looking header
                // The first 36 bytes stay. In .shp and .shx they hold the file code, length,
                // version and shape type; in .dbf the 32-byte header and the start of the first
                // field's name. This lets the damage get past the first checks.
                for (size_t k = 36; k < b.size(); k++) b[k] = static_cast<unsigned char>(rng());
                break;
        }
        for (int k = 0; k < 3; k++) spit(base + ext[k], damaged[k]);
        Handle h = open_reader(base);
        if (!h->valid) {
            // A refused open must always say why.
            EXPECT_NE(h->last_error, nullptr);
            continue;
        }
        orbeShpAnalyze(h.get());
        // Six reads on a file written with four records also go past its end.
        for (int n = 0; n < 6; n++) orbeReadShpEntity(h.get(), n, -1);
    }
}

// The table through a real connection, in a binary that checks for leaks
// under the sanitizers: every geometry and value read is released.
TEST(VirtualShape, ScanJoinAndDisconnectReleaseEverything) {
    TempDir tmp;
    const std::string base = tmp.base("vt");
    orbeDbfList *fields = orbeAllocDbfList();
    orbeAddDbfField(fields, "name", 'C', 0, 8, 0);
    write_file(base, ORBE_LINESTRING, fields, 3, [](orbeDbfList *l, int i) {
        // The names n0, n1 and n2 make each joined pair recognisable in the result.
        orbeSetStrValue(l->first, ("n" + std::to_string(i)).c_str());
        orbeGeomColl *g = orbeAllocGeomColl();
        add_line(g, {{0, 0}, {1, double(i)}});
        l->geometry = g;
    });
    // Comes before the connection is opened, which needs the library's VirtualShape module.
    nerita_init(0);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // The path is put into a quoted SQL literal, so it must not contain an apostrophe.
    const std::string sql = "CREATE VIRTUAL TABLE vt USING VirtualShape('" + base + "', 'CP1252', 4326);";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    // The self-join reads the table through two cursors at once. Of the nine pairs, three have
    // a.PKUID below b.PKUID. Summing the geometry lengths makes the scan produce the geometries as
    // well as the names.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT group_concat(a.name || b.name), sum(length(a.Geometry)) FROM vt a, vt b "
                                 "WHERE a.PKUID < b.PKUID",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), "n0n1,n0n2,n1n2");
    // The statement goes first, since an open one would block the DROP and keep the connection
    // from closing.
    sqlite3_finalize(stmt);
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE vt", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Counts and offsets inside a record that do not fit the record or the file.
TEST(Shapefile, MalformedPartsAreCorrupted) {
    TempDir tmp;
    const std::string base = tmp.base("parts");
    write_file(base, ORBE_LINESTRING, orbeAllocDbfList(), 1, [](orbeDbfList *l, int) {
        orbeGeomColl *g = orbeAllocGeomColl();
        add_line(g, {{0, 0}, {1, 1}});
        // Two points in the first line and three in the second give the part starts 0 and 2, the
        // values the cases below overwrite.
        add_line(g, {{2, 2}, {3, 3}, {4, 4}});
        l->geometry = g;
    });
    const Bytes shp = slurp(base + ".shp"), shx = slurp(base + ".shx");
    auto put32 = [](Bytes &b, size_t at, uint32_t v, bool big) {
        // Record headers and index entries store the highest byte first, record contents the
        // lowest. For i = 0 the shift is 24 or 0 accordingly.
        for (int i = 0; i < 4; i++) b[at + size_t(i)] = static_cast<unsigned char>(v >> (big ? 24 - 8 * i : 8 * i));
    };
    // Record at 100: header (8), type (4), box (32), parts count at 144,
    // points count at 148, part starts at 152 and 156.
    struct Case {
        const char *what;
        size_t at;
        uint32_t value;
        bool big;
        bool in_shx;
    };
    // The intact record has 2 parts, 5 points and a content of 66 words. A content of 10 words is
    // 20 bytes, less than the 36 that type and box need. The largest values overflow 32-bit
    // arithmetic once they are multiplied into bytes, and those with the top bit set are negative
    // as signed numbers.
    const std::vector<Case> cases = {
        {"huge parts count", 144, 0x7FFFFFFF, false, false},
        {"negative parts count", 144, 0xFFFFFFFF, false, false},
        {"huge points count", 148, 0x7FFFFFFF, false, false},
        {"negative points count", 148, 0x80000000, false, false},
        {"part start past the points", 156, 99, false, false},
        {"part start going back", 156, 0xFFFFFFFF, false, false},
        {"huge content length", 104, 0x7FFFFFFF, true, false},
        {"content shorter than a box", 104, 10, true, false},
        {"negative record offset", 100, 0xFFFFFFF0, true, true},
        {"record offset past the end", 100, 0x10000000, true, true},
    };
    const std::string corrupted = "'" + base + "' is corrupted / has invalid format";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes s = shp, x = shx;
        put32(c.in_shx ? x : s, c.at, c.value, c.big);
        spit(base + ".shp", s);
        spit(base + ".shx", x);
        Handle h = open_reader(base);
        // The main headers are untouched, so the open succeeds and the damage must be caught when
        // the record is read.
        ASSERT_EQ(h->valid, 1);
        // The analysis goes through the same record and has to survive it too; the read after it
        // must still report the error.
        orbeShpAnalyze(h.get());
        EXPECT_EQ(orbeReadShpEntity(h.get(), 0, -1), 0);
        EXPECT_EQ(error_of(h.get()), corrupted);
        EXPECT_LE(h->shp_buffer_size, 1024);  // no allocation sized by a bogus length
    }
}

// A full disk: each of the three files in turn is /dev/full.  Buffered
// writes fail only when the buffer goes out, so the failure shows at a later
// write, the flush or the close; wherever it shows, it is kept, later writes
// refuse, and the close answers 0 with the reason.
TEST(Shapefile, WriterReportsFullDisk) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const char *ext : {".shp", ".shx", ".dbf"}) {
        SCOPED_TRACE(ext);
        TempDir tmp;
        const std::string base = tmp.base("full");
        // The link is made before the open, so the writer follows it and sends that one file to
        // the device.
        std::filesystem::create_symlink("/dev/full", base + ext);
        orbeDbfList *fields = orbeAllocDbfList();
        orbeAddDbfField(fields, "n", 'N', 0, 10, 0);
        Handle h(orbeAllocShapefile());
        orbeOpenShpWrite(h.get(), base.c_str(), ORBE_POINT, fields, "UTF-8", "UTF-8");
        ASSERT_EQ(h->valid, 1);
        // The headers written by the open are still in the stdio buffer, so nothing has failed
        // yet.
        EXPECT_EQ(orbeShpWriteError(h.get()), nullptr);
        int written = 0;
        for (int i = 0; i < 5000; i++) {
            orbeSetIntValue(h->dbf->first, i);
            h->dbf->geometry = point(i, i);
            const int ok = orbeWriteShpEntity(h.get(), h->dbf);
            // This loop does not reset the entity, so it frees each geometry itself and clears the
            // pointer, which keeps the list from holding freed memory.
            orbeFreeGeomColl(h->dbf->geometry);
            h->dbf->geometry = nullptr;
            if (!ok) break;
            written++;
        }
        // The index grows slowest, by 8 bytes a record, and still reaches 40000 bytes, far beyond
        // a usual buffer of a few thousand.
        EXPECT_LT(written, 5000);  // 5000 records are more than a stdio buffer
        ASSERT_NE(orbeShpWriteError(h.get()), nullptr);
        // The message names the file that failed, not just the base path, and ends with the
        // system's text for the error.
        const std::string expected = "unable to write '" + base + ext + "': No space left on device";
        EXPECT_EQ(std::string(orbeShpWriteError(h.get())), expected);
        EXPECT_EQ(error_of(h.get()), expected);
        // Once failed, always failed.
        h->dbf->geometry = point(0, 0);
        EXPECT_EQ(orbeWriteShpEntity(h.get(), h->dbf), 0);
        orbeFreeGeomColl(h->dbf->geometry);
        h->dbf->geometry = nullptr;
        // Flushing after the failure must not replace the first error, which the close below still
        // has to report.
        orbeFlushShpHeaders(h.get());
        EXPECT_EQ(orbeCloseShpWrite(h.get()), 0);
        EXPECT_EQ(error_of(h.get()), expected);
    }

    // A small file fails only at the flush or the close.
    TempDir tmp;
    const std::string base = tmp.base("late");
    std::filesystem::create_symlink("/dev/full", base + ".dbf");
    Handle h(orbeAllocShapefile());
    orbeOpenShpWrite(h.get(), base.c_str(), ORBE_POINT, orbeAllocDbfList(), "UTF-8", "UTF-8");
    h->dbf->geometry = point(1, 2);
    // The record fits in the buffer, so the write returns 1 although the disk takes nothing.
    // Success of a write alone does not mean that the data is stored.
    EXPECT_EQ(orbeWriteShpEntity(h.get(), h->dbf), 1);
    orbeFreeGeomColl(h->dbf->geometry);
    h->dbf->geometry = nullptr;
    orbeFlushShpHeaders(h.get());
    EXPECT_NE(orbeShpWriteError(h.get()), nullptr);
    EXPECT_EQ(orbeCloseShpWrite(h.get()), 0);

    // A sound file closes with 1 and reads back; a closed handle writes nothing.
    const std::string good = tmp.base("good");
    Handle g(orbeAllocShapefile());
    orbeOpenShpWrite(g.get(), good.c_str(), ORBE_POINT, orbeAllocDbfList(), "UTF-8", "UTF-8");
    g->dbf->geometry = point(1, 2);
    EXPECT_EQ(orbeWriteShpEntity(g.get(), g->dbf), 1);
    orbeFlushShpHeaders(g.get());
    // The close answers 1 only if all earlier output went through, so this is the result a caller
    // has to check.
    EXPECT_EQ(orbeCloseShpWrite(g.get()), 1);
    EXPECT_EQ(orbeShpWriteError(g.get()), nullptr);
    EXPECT_EQ(orbeWriteShpEntity(g.get(), g->dbf), 0);
    // The refused write leaves the geometry in the list, and the test frees it as the loop above
    // does.
    orbeFreeGeomColl(g->dbf->geometry);
    g->dbf->geometry = nullptr;
    // 100 bytes of header and one point record of 28: the write after the close added nothing.
    EXPECT_EQ(slurp(good + ".shp").size(), 128u);
    // Closing does not make a handle free for another file; it still counts as opened.
    orbeOpenShpWrite(g.get(), good.c_str(), ORBE_POINT, nullptr, "UTF-8", "UTF-8");
    EXPECT_EQ(error_of(g.get()), "attempting to reopen an already opened Shapefile\n");
}

// Numbers in .dbf files are read and written the same whatever LC_NUMERIC
// the host has set: here a German locale (decimal comma), built for the test
// with localedef since hosts rarely have one installed.
TEST(Shapefile, NumbersIgnoreTheLocale) {
    TempDir tmp;
    const std::string locales = tmp.base("locales");
    std::filesystem::create_directory(locales);
    const std::string build = "localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 >/dev/null 2>&1";
    // localedef may be missing or may fail without output, so both its exit status and the
    // resulting directory are checked.
    if (std::system(build.c_str()) != 0 || !std::filesystem::exists(locales + "/de_DE.UTF-8"))
        GTEST_SKIP() << "cannot build a de_DE locale";

    // Texts in an N field with decimals, read as atof reads them in the C
    // locale (which is how the expected values are computed).
    const std::vector<std::string> texts = {
        "12.5", " -3.25", "+7",  "1e3", "0x1A", "0x.8p1", "1e999", "-1e999", "1e-999", "0.000e-999",
        "abc",  "--1",    "+-1", "inf", ".5",   "5.",     "1,5",   "  ",     "4.2e",   "123456789012345678"};
    std::vector<double> expected;
    // strtod follows LC_NUMERIC itself, so these values must be computed here, before the locale
    // changes. Afterwards 12.5 would stop at the point and give 12.
    for (const std::string &t : texts) expected.push_back(std::strtod(t.c_str(), nullptr));

    const std::string base = tmp.base("numbers");
    orbeDbfList *fields = orbeAllocDbfList();
    orbeAddDbfField(fields, "txt", 'C', 0, 20, 0);
    orbeAddDbfField(fields, "num", 'N', 20, 12, 3);
    // Copied into a string, because a later setlocale call may overwrite the text that the pointer
    // refers to.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // Must be set before setlocale, which uses it to find the locale just built.
    setenv("LOCPATH", locales.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    write_file(base, ORBE_POINT, fields, int(texts.size()), [&](orbeDbfList *e, int i) {
        orbeSetStrValue(e->first, texts[size_t(i)].c_str());
        // Quarters are exact in binary and fit three decimals, so the values can be compared for
        // equality after the round trip.
        orbeSetDoubleValue(e->first->next, i + 0.25);
        e->geometry = point(0, 0);
    });
    // The text column becomes a number column with decimals.
    Bytes dbf = slurp(base + ".dbf");
    // Byte 11 of a descriptor is the type and byte 17 the number of decimals. With decimals the
    // column reads as doubles.
    dbf[32 + 11] = 'N';
    dbf[32 + 17] = 2;
    spit(base + ".dbf", dbf);

    Handle h(orbeAllocShapefile());
    orbeOpenShpRead(h.get(), base.c_str(), "UTF-8", "UTF-8");
    ASSERT_EQ(h->valid, 1) << error_of(h.get());
    for (size_t i = 0; i < texts.size(); i++) {
        SCOPED_TRACE(texts[i]);
        ASSERT_EQ(orbeReadShpEntity(h.get(), int(i), -1), 1) << error_of(h.get());
        const orbeValue *v = h->dbf->first->value;
        ASSERT_EQ(v->kind, ORBE_DOUBLE_VALUE);
        // NaN does not equal itself, so it would need its own check; infinities compare as usual.
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(v->double_value));
        else
            EXPECT_EQ(v->double_value, expected[i]);
        const orbeValue *n = h->dbf->first->next->value;
        ASSERT_EQ(n->kind, ORBE_DOUBLE_VALUE);
        EXPECT_EQ(n->double_value, double(i) + 0.25);
    }
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_NUMERIC, saved.c_str());
    unsetenv("LOCPATH");
    // The written digits carry a point: "       2.250" would be "2,250".
    const Bytes written = slurp(base + ".dbf");
    // With a 97-byte header and 33-byte records, the number of record 2 starts at 97 + 66 + 21 =
    // 184. Its first five bytes hold 2.25 with three decimals.
    const size_t header = 32 + 2 * 32 + 1, record = 1 + 20 + 12;
    EXPECT_EQ(
        std::string(written.begin() + long(header + 2 * record + 21), written.begin() + long(header + 2 * record + 26)),
        "2.250");
}

// The writer's file layouts byte by byte (main headers of .shp and .shx, the
// .dbf header and descriptors, record and index entries), the extent it
// reports, the orientation it leaves in the caller's polygons and texts cut
// to their field width.
TEST(ShapefileWriterLayout, MainHeadersRecordsAndIndex) {
    TempDir dir;
    const std::string base = dir.base("lines");
    Handle h = open_writer(base, ORBE_LINESTRING, orbeAllocDbfList());
    orbeGeomColl *two = orbeAllocGeomColl();
    add_line(two, {{1, 2}, {3, 4}});
    // Together the two lines span x from -5 to 3 and y from 0 to 7, the box expected in both
    // headers and in the record.
    add_line(two, {{-5, 0}, {0, 7}, {2, 2}});
    ASSERT_EQ(write(h.get(), two), 1);
    ASSERT_EQ(write(h.get(), nullptr), 1);  // a null shape
    // A rejected geometry must not widen the extent of the headers.
    orbeGeomColl *far = orbeAllocGeomColl();
    // Had this point been counted, the box in the headers would reach x = 1000 and y = -1000.
    orbeAddPointToGeomColl(far, 1000, -1000);
    EXPECT_EQ(write(h.get(), far), 0);
    EXPECT_EQ(error_of(h.get()), "a LINESTRING is expected, but there is no LINESTRING in geometry");
    // The handle stays open, so the files can be compared only after this call has written the
    // headers.
    orbeFlushShpHeaders(h.get());

    const Bytes shp = slurp(base + ".shp"), shx = slurp(base + ".shx");
    // Line record: 22 + 2 parts * 2 + 5 points * 8 = 66 words; null: 2 words.
    const int line_words = 22 + 2 * 2 + 8 * 5;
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
        // Both files share one header layout but state their own length: 252 / 2 = 126 words for
        // .shp and 116 / 2 = 58 for .shx.
        EXPECT_EQ(be32(b, 24), int32_t(b.size() / 2));
        EXPECT_EQ(le32(b, 28), 1000);
        EXPECT_EQ(le32(b, 32), 3);
        EXPECT_EQ(le_double(b, 36), -5);
        EXPECT_EQ(le_double(b, 44), 0);
        EXPECT_EQ(le_double(b, 52), 3);
        EXPECT_EQ(le_double(b, 60), 7);
        // The Z and M ranges stay zero in a file with plain x, y shapes.
        for (size_t at = 68; at < 100; at += 8) EXPECT_EQ(le_double(b, at), 0) << at;
    }
    // Index: offsets and content lengths in words.
    EXPECT_EQ(be32(shx, 100), 50);
    EXPECT_EQ(be32(shx, 104), line_words);
    // A record header takes 4 words that the content length leaves out, so the second record
    // starts at 50 + 4 + 66 = 120 words, or byte 240.
    EXPECT_EQ(be32(shx, 108), 50 + 4 + line_words);
    EXPECT_EQ(be32(shx, 112), 2);
    // Records numbered from 1; the line record's box, counts and part starts.
    EXPECT_EQ(be32(shp, 100), 1);
    EXPECT_EQ(be32(shp, 104), line_words);
    EXPECT_EQ(le32(shp, 108), 3);
    EXPECT_EQ(le_double(shp, 112), -5);
    EXPECT_EQ(le_double(shp, 136), 7);
    EXPECT_EQ(le32(shp, 144), 2);
    EXPECT_EQ(le32(shp, 148), 5);
    // Part starts count points, not bytes: the second line begins at point 2.
    EXPECT_EQ(le32(shp, 152), 0);
    EXPECT_EQ(le32(shp, 156), 2);
    const size_t null_at = 100 + 8 + 2 * size_t(line_words);
    EXPECT_EQ(be32(shp, null_at), 2);
    EXPECT_EQ(be32(shp, null_at + 4), 2);
    // A null shape is just a type of 0, so its content is 4 bytes.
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
    // 97 bytes of header and three records of 17, the deletion flag included, plus the end mark
    // make 149 bytes.
    const int header = 32 + 2 * 32 + 1, record = 1 + 7 + 9;
    ASSERT_EQ(dbf.size(), size_t(header + 3 * record + 1));
    EXPECT_EQ(dbf[0], 3);
    // The three date bytes are constants and not the current day, so the same input gives the same
    // file on any day.
    EXPECT_EQ(dbf[1], 1);
    EXPECT_EQ(dbf[2], 1);
    EXPECT_EQ(dbf[3], 1);
    EXPECT_EQ(le32(dbf, 4), 3);
    EXPECT_EQ(le16(dbf, 8), header);
    EXPECT_EQ(le16(dbf, 10), record);
    for (size_t at = 12; at < 32; at++) EXPECT_EQ(dbf[at], 0) << at;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&dbf[32])), "label");
    EXPECT_EQ(dbf[32 + 11], 'C');
    EXPECT_EQ(dbf[32 + 16], 7);
    EXPECT_EQ(dbf[64 + 11], 'N');
    EXPECT_EQ(dbf[64 + 16], 9);
    EXPECT_EQ(dbf[64 + 17], 3);
    // A sample of the descriptor bytes that carry no information here; they must be zero and not
    // leftover memory.
    for (size_t at : {size_t(32 + 12), size_t(32 + 18), size_t(64 + 31)}) EXPECT_EQ(dbf[at], 0) << at;
    // The mark after the last descriptor, at index 96, is the final byte of the header.
    EXPECT_EQ(dbf[size_t(header) - 1], 0x0D);
    EXPECT_EQ(dbf[size_t(header)], ' ');  // deletion flag of the first record
    EXPECT_EQ(dbf.back(), 0x1A);
    // The writer stores the computed offset in the list. It counts from the first field and leaves
    // out the deletion flag, so the second field is at 7.
    EXPECT_EQ(h->dbf->first->next->offset, 7u);
}

TEST(ShapefileWriterLayout, CallerPolygonLeftInWrittenOrientation) {
    TempDir dir;
    Handle h = open_writer(dir.base("orient"), ORBE_POLYGON, orbeAllocDbfList());
    orbeGeomColl *g = orbeAllocGeomColl();
    // Counter-clockwise exterior, clockwise hole.
    orbePolygon *p =
        add_polygon(g, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}}});
    // p stays usable after the write, since the handle's list keeps the geometry until the next
    // entity.
    ASSERT_EQ(write(h.get(), g), 1);
    orbeClockwise(p->exterior);
    orbeClockwise(&p->interiors[0]);
    EXPECT_EQ(p->exterior->clockwise, 1);
    EXPECT_EQ(p->interiors[0].clockwise, 0);
    // Same vertices, reversed order.
    EXPECT_EQ(p->exterior->coords[2], 0);
    EXPECT_EQ(p->exterior->coords[3], 10);
    // The hole's second vertex was (2, 4); after the reversal it is (4, 2).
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
    // Three accented letters take 6 bytes in UTF-8. Width 5 would split the third, so two are kept
    // and a blank fills the rest. In CP1252 each takes one byte, so width 2 holds two: the text is
    // converted first and cut afterwards.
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
            // The inner block ends the writer before the file is read back.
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
        // The text of the first record starts at 32 + 32 + 1 + 1 = 66. Field bytes have no
        // terminator, so the length is given.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&dbf[32 + 32 + 1 + 1]), size_t(c.width)), c.stored);
        Handle r(orbeAllocShapefile());
        orbeOpenShpRead(r.get(), base.c_str(), c.target, "UTF-8");
        ASSERT_EQ(r->valid, 1) << error_of(r.get());
        ASSERT_EQ(orbeReadShpEntity(r.get(), 0, -1), 1) << error_of(r.get());
        // The blanks that fill up the field are dropped on reading: the stored "ab  " comes back
        // as "ab".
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
    // The lines have 2 + 3 = 5 points and the polygons 5 + 4 = 9. A second start of 0 gives all
    // points to the second part, and a start equal to the total gives all of them to the first.
    const std::vector<Case> cases = {
        {ORBE_LINESTRING, 0, 0, 5},
        {ORBE_LINESTRING, 5, 5, 0},
        {ORBE_POLYGON, 0, 0, 9},
        {ORBE_POLYGON, 9, 9, 0},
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
        // The second part start lies at byte 156, lowest byte first. The counts and lengths stay
        // as written, so only the split between the parts changes.
        for (int i = 0; i < 4; i++) shp[156 + size_t(i)] = static_cast<unsigned char>(c.second_start >> (8 * i));
        std::ofstream(base + ".shp", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(shp.data()), std::streamsize(shp.size()));

        Handle r(orbeAllocShapefile());
        orbeOpenShpRead(r.get(), base.c_str(), "UTF-8", "UTF-8");
        ASSERT_EQ(r->valid, 1);
        // Runs before the read so that effective_type reflects the patched record when it is
        // checked below.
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
                // The empty ring counts as a hole and not as a second outer ring, so the analysis
                // finds a single polygon.
                EXPECT_EQ(r->effective_type, ORBE_POLYGON);
            } else {
                ASSERT_NE(p->next, nullptr);
                EXPECT_EQ(p->next->exterior->points, c.second_points);
                EXPECT_EQ(r->effective_type, ORBE_MULTIPOLYGON);
            }
        }
        (void)encode(g);
    }
}
