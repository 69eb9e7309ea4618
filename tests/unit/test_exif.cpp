// EXIF parser and accessors, readable values, GPS positions and blob type
// detection, on images built in memory (both byte orders, hostile layouts).
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "exif_builder.h"
#include "geom_builders.h"

namespace {

// The pointer belongs to the list, so a tag fetched here must not be used after its TagList is
// gone.
orbeExifTag *by_id(const TagList &l, uint16_t id) { return orbeGetExifTagById(l.get(), id); }

// The buffer starts as "untouched", so a name getter that writes nothing gives that word and not
// stray bytes. len is passed on as the buffer size and must stay within the 128 bytes of buf.
std::string name_of(orbeExifTag *tag, int len = 128) {
    char buf[128] = "untouched";
    orbeExifTagGetName(tag, buf, len);
    return buf;
}

}  // namespace

TEST(ExifParse, BothByteOrdersGiveTheSameValues) {
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        TagList l = parse(jpeg_with(sample_tiff(little)));
        ASSERT_TRUE(l);
        // IFD0 (with its two pointers), then the Exif IFD, then the GPS IFD.
        ASSERT_EQ(orbeGetExifTagsCount(l.get()), 16 + 4 + 4);
        // Positions follow reading order: 0 to 15 are IFD0, 16 to 19 the Exif IFD and 20 to 23 the
        // GPS IFD. With 24 tags, position 24 is the first one past the end and gives null, as -1
        // does.
        EXPECT_EQ(orbeExifTagGetId(orbeGetExifTagByPos(l.get(), 0)), 271);
        EXPECT_EQ(orbeExifTagGetId(orbeGetExifTagByPos(l.get(), 16)), 33434);
        EXPECT_TRUE(orbeIsExifGpsTag(orbeGetExifTagByPos(l.get(), 20)));
        EXPECT_EQ(orbeGetExifTagByPos(l.get(), 24), nullptr);
        EXPECT_EQ(orbeGetExifTagByPos(l.get(), -1), nullptr);

        int ok = 0;
        char text[64];
        // "Nerita" needs more than the four value bytes of an entry, so it is read through an
        // offset. "Cam" fits in the entry itself even with a closing NUL, which makes the two
        // strings cover both storage forms.
        orbeExifTagGetStringValue(by_id(l, 271), text, sizeof text, &ok);
        EXPECT_EQ(ok, 1);
        EXPECT_STREQ(text, "Nerita");
        orbeExifTagGetStringValue(by_id(l, 272), text, sizeof text, &ok);
        EXPECT_STREQ(text, "Cam");
        EXPECT_EQ(orbeExifTagGetShortValue(by_id(l, 274), 0, &ok), 6);
        EXPECT_EQ(orbeExifTagGetRationalValue(by_id(l, 282), 0, &ok), 72.0);

        // 250 and 0x80 are both above 127. A getter that went through a signed char would give -6
        // and -128 here, so these values prove that bytes come back unsigned.
        orbeExifTag *b = by_id(l, 0x9C9B);
        EXPECT_EQ(orbeExifTagGetNumValues(b), 5);
        EXPECT_EQ(orbeExifTagGetByteValue(b, 3, &ok), 250);
        EXPECT_EQ(orbeExifTagGetByteValue(by_id(l, 0x9C9C), 0, &ok), 0x80);
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(orbeExifTagGetSignedShortValue(by_id(l, 0x9C9D), 0, &ok), -2);
        EXPECT_EQ(orbeExifTagGetSignedShortValue(by_id(l, 0x9C9D), 1, &ok), 300);
        EXPECT_EQ(orbeExifTagGetSignedLongValue(by_id(l, 0x9C9E), 0, &ok), -7);
        // The index picks a whole fraction, and the getters with 1 and 2 in their names return its
        // numerator and denominator. The second fraction is 5/-2: its minus sign stays on the
        // denominator, since the parts are handed out as stored.
        orbeExifTag *sr = by_id(l, 0x9C9F);
        EXPECT_EQ(orbeExifTagGetSignedRational1Value(sr, 1, &ok), 5);
        EXPECT_EQ(orbeExifTagGetSignedRational2Value(sr, 1, &ok), -2);
        EXPECT_DOUBLE_EQ(orbeExifTagGetSignedRationalValue(sr, 0, &ok), -1.0 / 3);
        // -0.25 is exact in binary, so plain equality holds. -1e300 is beyond the range of a float
        // and 4000000000 beyond that of a signed 32-bit int, so a detour through a narrower type
        // would change them.
        EXPECT_EQ(orbeExifTagGetFloatValue(by_id(l, 0x9CA0), 1, &ok), -0.25f);
        EXPECT_EQ(orbeExifTagGetDoubleValue(by_id(l, 0x9CA1), 1, &ok), -1e300);
        EXPECT_EQ(orbeExifTagGetLongValue(by_id(l, 0x9CA2), 0, &ok), 4000000000u);

        // An entry of a type the parser does not know stays in the list with its type and count.
        // Its four value bytes remain in offset_raw in file order, unswapped: 0x01020304 is 4 3 2
        // 1 in an II file and 1 2 3 4 in an MM file.
        orbeExifTag *unknown = by_id(l, 0x9CA3);
        EXPECT_EQ(orbeExifTagGetValueType(unknown), 99);
        EXPECT_EQ(orbeExifTagGetNumValues(unknown), 3);
        const unsigned char raw_le[] = {4, 3, 2, 1}, raw_be[] = {1, 2, 3, 4};
        EXPECT_EQ(std::memcmp(unknown->offset_raw, little ? raw_le : raw_be, 4), 0);

        EXPECT_EQ(orbeExifTagGetShortValue(by_id(l, 34855), 0, &ok), 200);
        EXPECT_EQ(orbeExifTagGetByteValue(by_id(l, 36864), 1, &ok), '2');
        orbeExifTag *lat = orbeGetExifGpsTagById(l.get(), 2);
        EXPECT_EQ(orbeExifTagGetRational1Value(lat, 1, &ok), 30u);
        EXPECT_EQ(orbeExifTagGetRational2Value(lat, 1, &ok), 1u);
    }
}

TEST(ExifParse, RejectsWhatIsNotAJpegWithExif) {
    // All the patches assume this little-endian image: magic 43 is written as {43, 0}, and {0, 42}
    // is the big-endian spelling of 42, which reads as 10752 in this order.
    const Bytes good = jpeg_with(sample_tiff(true));
    // t is the index of the byte order mark. Going back from it, t - 2 holds the two zero bytes
    // after "Exif" and t - 8 the segment length, which JPEG stores high byte first whatever the
    // TIFF order.
    const size_t t = tiff_start(good);
    // Each call starts from a fresh copy of the good image, so one case carries one defect. Bytes
    // are overwritten and not inserted, which keeps the offsets valid; at plus the number of new
    // bytes must stay within the image.
    auto patched = [&](size_t at, std::initializer_list<unsigned char> v) {
        Bytes b = good;
        std::copy(v.begin(), v.end(), b.begin() + long(at));
        return b;
    };
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    Bytes plain = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xFF, 0xD9};
    // XMP uses the same APP1 marker, FF E1, as EXIF. The marker alone therefore cannot decide, and
    // the identifier after the segment length has to be compared.
    Bytes xmp = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x20};
    for (char c : std::string("http://ns.adobe.com/xap/1.0/")) xmp.push_back(uint8_t(c));
    xmp.insert(xmp.end(), {0, 0, 0, 0, 0xFF, 0xD9});
    struct Case {
        const char *what;
        Bytes bytes;
    } cases[] = {
        {"PNG", png},
        {"JPEG without EXIF", plain},
        {"APP1 with XMP", xmp},
        {"13 bytes", Bytes(good.begin(), good.begin() + 13)},
        {"no SOI", patched(0, {0xFF, 0xD9})},
        {"byte order IM", patched(t, {'I', 'M'})},
        {"magic 43", patched(t + 2, {43, 0})},
        {"magic in the other byte order", patched(t + 2, {0, 42})},
        {"segment length past the end", patched(t - 8, {0xFF, 0xF0})},
        {"Exif without its two zero bytes", patched(t - 2, {0, 1})},
        {"TIFF header cut off", Bytes(good.begin(), good.begin() + long(t) + 5)},
    };
    for (const Case &c : cases) EXPECT_FALSE(parse(c.bytes)) << c.what;
    EXPECT_EQ(orbeGetExifTags(nullptr, 100), nullptr);
    EXPECT_EQ(orbeGetExifTags(good.data(), -1), nullptr);
    // The unpatched image must still parse; otherwise the rejections above could come from a
    // broken base image and would prove nothing about the patches.
    EXPECT_TRUE(parse(good));
}

TEST(ExifParse, EmptyIfdGivesAnEmptyList) {
    for (bool little : {true, false}) {
        Tiff t;
        t.little = little;
        TagList l = parse(jpeg_with(t, /*jfif=*/false));
        // An IFD with no entries is a success with an empty list, which callers can tell from the
        // null result of a rejected image. No position array exists then, so the lookup by
        // position has to check its range before it indexes.
        ASSERT_TRUE(l);
        EXPECT_EQ(orbeGetExifTagsCount(l.get()), 0);
        EXPECT_EQ(l->by_position, nullptr);
        EXPECT_EQ(l->first, nullptr);
        EXPECT_EQ(orbeGetExifTagByPos(l.get(), 0), nullptr);
    }
}

TEST(ExifParse, GpsAndOrdinaryTagsWithOneNumberAreToldApart) {
    TagList l = parse(jpeg_with(sample_tiff(false)));
    ASSERT_TRUE(l);
    // Number 1 occurs twice in the sample: as a SHORT in IFD0 and as an ASCII value in the GPS
    // IFD. The gps flag of the record, not the number, decides which lookup finds it and which
    // name table applies.
    orbeExifTag *plain = orbeGetExifTagById(l.get(), 1);
    orbeExifTag *gps = orbeGetExifGpsTagById(l.get(), 1);
    ASSERT_TRUE(plain && gps);
    EXPECT_EQ(orbeExifTagGetValueType(plain), ORBE_EXIF_SHORT);
    EXPECT_FALSE(orbeIsExifGpsTag(plain));
    EXPECT_EQ(orbeExifTagGetValueType(gps), ORBE_EXIF_ASCII);
    EXPECT_TRUE(orbeIsExifGpsTag(gps));
    EXPECT_EQ(name_of(plain), "UNKNOWN");
    EXPECT_EQ(name_of(gps), "GPSLatitudeRef");
    // 274 exists in IFD0, but the GPS lookup must not fall back to ordinary tags.
    EXPECT_EQ(orbeGetExifGpsTagById(l.get(), 274), nullptr);
}

TEST(ExifParse, PointersAreFollowedWhereverTheyAre) {
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        // IFD0 holds 274 and its two pointers, so the Exif IFD (two entries)
        // starts after three entries and the third IFD after the Exif IFD.
        const uint32_t exif_at = 8 + 2 + 12 * 3 + 4;
        // An IFD takes 2 bytes for its entry count, 12 for each entry and 4 for the next-IFD
        // offset, and IFD0 starts after the 8-byte header. That puts the Exif IFD at 8 + 2 + 36 +
        // 4 = 50 and the third IFD at 50 + 2 + 24 + 4 = 80.
        const uint32_t third_at = exif_at + 2 + 12 * 2 + 4;
        Tiff t;
        t.little = little;
        t.ifd0 = {shorts(274, {1})};
        t.exif = {shorts(34855, {100}), raw_field(34665, ORBE_EXIF_LONG, 1, third_at)};
        t.gps = {shorts(41992, {1})};

        // An Exif IFD pointer inside the Exif IFD is followed too; the GPS
        // pointer of IFD0 then leads to an IFD already read.
        TagList nested = parse(jpeg_with(t));
        ASSERT_TRUE(nested);
        // 3 + 2 + 1 tags: the third IFD counts once although two pointers name it. The Exif
        // pointer reaches it first, so its tag is recorded as an ordinary one, and the later GPS
        // pointer neither adds it again nor changes its flag.
        EXPECT_EQ(orbeGetExifTagsCount(nested.get()), 6);
        orbeExifTag *contrast = orbeGetExifTagById(nested.get(), 41992);
        ASSERT_TRUE(contrast);
        EXPECT_FALSE(orbeIsExifGpsTag(contrast));
        EXPECT_EQ(orbeGetExifTagByPos(nested.get(), 5), contrast);

        // A GPS pointer held in the Exif IFD instead of IFD0 is followed:
        // renumber IFD0's pointer and make the Exif IFD's one a GPS pointer.
        t.exif[1] = raw_field(34853, ORBE_EXIF_LONG, 1, third_at);
        t.gps = {ascii(1, "S"), rationals(2, {{45, 1}, {30, 1}, {0, 1}}), ascii(3, "W"),
                 rationals(4, {{9, 1}, {15, 1}, {36, 1}})};
        Bytes tiff = t.build();
        // The offset 8 + 2 + 24 = 34 is the tag number of IFD0's third entry, the GPS pointer that
        // the builder adds. As 0x9999 it still counts as a tag but leads nowhere, so the GPS IFD
        // can be reached only through the Exif IFD.
        t.put(tiff, 8 + 2 + 12 * 2, 2, 0x9999);
        const Bytes photo = jpeg_with(tiff);
        TagList moved = parse(photo);
        ASSERT_TRUE(moved);
        EXPECT_EQ(orbeGetExifTagsCount(moved.get()), 3 + 2 + 4);
        EXPECT_TRUE(orbeGetExifGpsTagById(moved.get(), 2));
        // Position 4 is the second entry of the Exif IFD, after IFD0's three tags. It is the one
        // tag left with number 34853 once IFD0's pointer is renumbered.
        EXPECT_EQ(orbeGetExifTagById(moved.get(), 34853), moved->by_position[4]);
        double lon = 0, lat = 0;
        ASSERT_EQ(orbeGetGpsCoords(photo.data(), int(photo.size()), &lon, &lat), 1);
        EXPECT_NEAR(lat, -45.5, 1e-12);
        EXPECT_NEAR(lon, -9.26, 1e-12);
    }
}

TEST(ExifParse, TheIfdAfterIfd0IsNotRead) {
    Tiff t;
    t.ifd0 = {shorts(274, {1})};
    Bytes tiff = t.build();
    // A thumbnail IFD after the values, named by IFD0's next-IFD offset.
    const uint32_t ifd1_at = uint32_t(tiff.size());
    // Room for an IFD with one entry: its count, 12 bytes of entry and a next-IFD offset that
    // stays 0. The writes below fill in tag 256 as a single SHORT of 64, held in the entry itself,
    // so this is a valid IFD that is skipped for its place and not for an error.
    tiff.resize(tiff.size() + 2 + 12 + 4, 0);
    t.put(tiff, ifd1_at, 2, 1);
    t.put(tiff, ifd1_at + 2, 2, 256);
    t.put(tiff, ifd1_at + 4, 2, ORBE_EXIF_SHORT);
    t.put(tiff, ifd1_at + 6, 4, 1);
    t.put(tiff, ifd1_at + 10, 2, 64);
    // IFD0 has one entry and no pointers, so its next-IFD offset lies at 8 + 2 + 12 = 22.
    t.put(tiff, 8 + 2 + 12, 4, ifd1_at);
    TagList l = parse(jpeg_with(tiff));
    ASSERT_TRUE(l);
    EXPECT_EQ(orbeGetExifTagsCount(l.get()), 1);
    EXPECT_FALSE(orbeGetExifTagById(l.get(), 256));
}

TEST(ExifNames, TablesAndBuffers) {
    TagList l = parse(jpeg_with(sample_tiff(true)));
    ASSERT_TRUE(l);
    // Lookup by name ignores case and spans ordinary and GPS tags. A known name whose tag is
    // absent gives null, while "UNKNOWN" matches a tag that has no name in the tables, here number
    // 1 of IFD0.
    EXPECT_EQ(orbeGetExifTagByName(l.get(), "GPSLatitude"), orbeGetExifGpsTagById(l.get(), 2));
    EXPECT_EQ(orbeGetExifTagByName(l.get(), "gpslatitude"), orbeGetExifGpsTagById(l.get(), 2));
    EXPECT_EQ(orbeGetExifTagByName(l.get(), "exif ifd pointer"), by_id(l, 34665));
    EXPECT_EQ(orbeGetExifTagByName(l.get(), "Make"), by_id(l, 271));
    EXPECT_EQ(orbeGetExifTagByName(l.get(), "FlashEnergy"), nullptr);
    EXPECT_EQ(orbeGetExifTagByName(l.get(), "UNKNOWN"), by_id(l, 1));

    // The name depends on tag_id and gps alone, so a zeroed record with these two fields set is
    // enough and no image is needed.
    orbeExifTag tag{};
    tag.tag_id = 256;
    EXPECT_EQ(name_of(&tag), "ImageWidth");
    // The length includes the closing NUL. "ImageWidth" has 10 characters, so 11 bytes hold it
    // whole, 10 bytes keep nine characters, 5 keep four and 1 leaves an empty string.
    EXPECT_EQ(name_of(&tag, 5), "Imag");
    EXPECT_EQ(name_of(&tag, 11), "ImageWidth");
    EXPECT_EQ(name_of(&tag, 10), "ImageWidt");
    EXPECT_EQ(name_of(&tag, 1), "");
    // The edges of the ordinary table and its oddities: two numbers share the name FlashEnergy,
    // 42017 comes right after the last number checked with a name, and 0 has no name here though
    // it has one among the GPS tags.
    const std::pair<int, const char *> plain[] = {
        {11, "ACDComment"},       {33723, "IPTC/NAA"}, {37387, "FlashEnergy"}, {41483, "FlashEnergy"},
        {42016, "ImageUniqueID"}, {42017, "UNKNOWN"},  {0, "UNKNOWN"},         {40965, "Interoperability IFD Pointer"}};
    for (auto &[id, name] : plain) {
        tag.tag_id = uint16_t(id);
        EXPECT_EQ(name_of(&tag), name) << id;
    }
    // The same record now uses the GPS table: 11 turns from ACDComment into GPSDOP, and 256 from
    // ImageWidth into UNKNOWN. 30 and 31 check the upper end of that table.
    tag.gps = 1;
    const std::pair<int, const char *> gps[] = {
        {0, "GPSVersionID"}, {11, "GPSDOP"}, {30, "GPSDifferential"}, {31, "UNKNOWN"}, {256, "UNKNOWN"}};
    for (auto &[id, name] : gps) {
        tag.tag_id = uint16_t(id);
        EXPECT_EQ(name_of(&tag), name) << id;
    }
}

TEST(ExifGetters, WrongTypeOrIndexFails) {
    TagList l = parse(jpeg_with(sample_tiff(true)));
    ASSERT_TRUE(l);
    orbeExifTag *orientation = by_id(l, 274);
    // 7 is neither success nor failure, so a following check for 0 or 1 proves that the getter
    // really wrote the flag. It is set again before calls whose result could otherwise be left
    // over from the previous one.
    int ok = 7;
    // The tag holds one value, so index 1 is the first invalid one.
    EXPECT_EQ(orbeExifTagGetShortValue(orientation, 1, &ok), 0);
    EXPECT_EQ(ok, 0);
    ok = 7;
    EXPECT_EQ(orbeExifTagGetShortValue(orientation, -1, &ok), 0);
    EXPECT_EQ(ok, 0);
    ok = 7;
    // Getters do not convert between types: a SHORT cannot be read as a LONG or a BYTE, nor a
    // FLOAT as a double, even though the value would fit.
    EXPECT_EQ(orbeExifTagGetLongValue(orientation, 0, &ok), 0u);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(orbeExifTagGetByteValue(orientation, 0, &ok), 0);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(orbeExifTagGetDoubleValue(by_id(l, 0x9CA0), 0, &ok), 0.0);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(orbeExifTagGetByteValue(by_id(l, 0x9CA3), 0, &ok), 0);  // unknown type
    EXPECT_EQ(ok, 0);

    // A failed string read leaves the caller's buffer as it was. A cut one is still a success: 5
    // bytes take "2026" and the NUL, with the flag at 1.
    char buf[8] = "keep";
    orbeExifTagGetStringValue(orientation, buf, sizeof buf, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_STREQ(buf, "keep");
    orbeExifTagGetStringValue(by_id(l, 36867), buf, 5, &ok);  // "2026:12:21 09:30:00"
    EXPECT_EQ(ok, 1);
    EXPECT_STREQ(buf, "2026");

    // ASCII values are kept as their count bytes plus a NUL, whether the
    // file ends them with one or not; the text ends at its first NUL.
    Tiff texts;
    // The counts are 3, 5, 5 and 0, with no NUL added at the end. "Cam" lies in its entry and
    // "Hello" behind an offset, so both paths have to add the terminator, and a count of 0 has to
    // give an empty text and not a failure.
    texts.ifd0 = {bytes(271, ORBE_EXIF_ASCII, {'C', 'a', 'm'}), bytes(272, ORBE_EXIF_ASCII, {'H', 'e', 'l', 'l', 'o'}),
                  bytes(305, ORBE_EXIF_ASCII, {'a', 'b', 0, 'c', 'd'}), bytes(306, ORBE_EXIF_ASCII, {})};
    TagList s = parse(jpeg_with(texts));
    ASSERT_TRUE(s);
    const std::pair<uint16_t, const char *> stored[] = {{271, "Cam"}, {272, "Hello"}, {305, "ab"}, {306, ""}};
    for (auto &[id, text] : stored) {
        char out[16] = "dirty";
        ok = 7;
        orbeExifTagGetStringValue(by_id(s, id), out, sizeof out, &ok);
        EXPECT_EQ(ok, 1) << id;
        EXPECT_STREQ(out, text) << id;
    }
    // The inner NUL shortens the text but not the stored value. The count stays 5, and the
    // comparison covers six bytes: the five from the file and the NUL added after them.
    EXPECT_EQ(orbeExifTagGetNumValues(by_id(s, 305)), 5);
    EXPECT_EQ(std::memcmp(by_id(s, 305)->string_value, "ab\0cd\0", 6), 0);
    EXPECT_EQ(orbeExifTagGetByteValue(by_id(s, 272), 0, &ok), 0);  // text is not a BYTE value
    EXPECT_EQ(ok, 0);

    // A rational with a zero denominator has no value but keeps its parts.
    Tiff t;
    // 5/0 and -5/0 check both rational types. The combined getter reports failure and returns 0.0
    // instead of dividing, while the numerator getter still succeeds with 5.
    t.ifd0 = {rationals(282, {{5, 0}}), rationals(283, {{-5, 0}}, ORBE_EXIF_SRATIONAL)};
    TagList z = parse(jpeg_with(t));
    ASSERT_TRUE(z);
    ok = 7;
    EXPECT_EQ(orbeExifTagGetRationalValue(by_id(z, 282), 0, &ok), 0.0);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(orbeExifTagGetRational1Value(by_id(z, 282), 0, &ok), 5u);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(orbeExifTagGetSignedRationalValue(by_id(z, 283), 0, &ok), 0.0);
    EXPECT_EQ(ok, 0);
}

// ---- hostile layouts ---------------------------------------------------------

TEST(ExifHostile, IfdPointersLeadingBackAreNotFollowedAgain) {
    for (bool little : {true, false}) {
        // IFD0 points at itself as its Exif IFD and as its GPS IFD.
        Tiff self;
        self.little = little;
        // Offset 8 is where IFD0 itself begins. Its three entries are counted once, and the two
        // pointers stay in the list as tags although they are not followed.
        self.ifd0 = {shorts(274, {1}), raw_field(34665, ORBE_EXIF_LONG, 1, 8), raw_field(34853, ORBE_EXIF_LONG, 1, 8)};
        TagList a = parse(jpeg_with(self));
        ASSERT_TRUE(a);
        EXPECT_EQ(orbeGetExifTagsCount(a.get()), 3);

        // The Exif IFD points back at IFD0, at itself and into its own table.
        Tiff loop = sample_tiff(little);
        // IFD0 has 16 entries with its two pointers, so the Exif IFD starts at 8 + 2 + 192 + 4 =
        // 206. This holds only while sample_tiff keeps that number of entries.
        const uint32_t exif_at = 8 + 2 + 12 * 16 + 4;
        loop.exif.push_back(raw_field(34665, ORBE_EXIF_LONG, 1, 8));
        loop.exif.push_back(raw_field(34665, ORBE_EXIF_LONG, 1, exif_at));
        // 14 bytes in, past the count and the first entry, lies the second entry. Read as an IFD,
        // its tag number would be taken for an entry count.
        loop.exif.push_back(raw_field(34665, ORBE_EXIF_LONG, 1, exif_at + 14));
        loop.exif.push_back(raw_field(34853, ORBE_EXIF_LONG, 1, 8));
        TagList b = parse(jpeg_with(loop));
        ASSERT_TRUE(b);
        // The Exif IFD has its own four entries plus the four pointers added here, each kept as a
        // tag. Reading any table twice would raise the total.
        EXPECT_EQ(orbeGetExifTagsCount(b.get()), 16 + 8 + 4);
        int gps = 0;
        // Walks the linked list instead of the position array. The flag is 1 for a GPS tag, so the
        // sum counts them; following the GPS pointer back to IFD0 would bring in more than the
        // four real ones.
        for (orbeExifTag *t = b->first; t; t = t->next) gps += t->gps;
        EXPECT_EQ(gps, 4);
    }
}

TEST(ExifHostile, OffsetsAndCountsOutsideTheBytesAreLeftOut) {
    Tiff t;
    t.little = false;
    // Sizes must be worked out in more than 32 bits. 0x20000001 rationals of 8 bytes are 2^32 + 8
    // bytes, which would wrap to a harmless-looking 8, and 0xFFFFFFFF longs would wrap to
    // 0xFFFFFFFC. A bad entry is dropped by itself and the ones after it are still read.
    t.ifd0 = {shorts(274, {3}),
              raw_field(271, ORBE_EXIF_ASCII, 40, 0x7FFFFFF0u),          // values past the end
              raw_field(272, ORBE_EXIF_DOUBLE, 0xFFFF, 16),              // 512 KiB of doubles
              raw_field(305, ORBE_EXIF_RATIONAL, 0x20000001u, 8),        // count too large for the record
              raw_field(306, ORBE_EXIF_LONG, 0xFFFFFFFFu, 0xFFFFFFFFu),  // size overflows 32 bits
              raw_field(34665, ORBE_EXIF_LONG, 1, 0xFFFFFFFEu),          // Exif IFD outside
              raw_field(34853, ORBE_EXIF_LONG, 1, 0),                    // GPS IFD over the header
              with_count(shorts(296, {2, 2}), 1)};
    TagList l = parse(jpeg_with(t));
    ASSERT_TRUE(l);
    // Kept: the Orientation, the two pointers and the last one (its count read
    // as 1, value inline).
    EXPECT_EQ(orbeGetExifTagsCount(l.get()), 4);
    EXPECT_TRUE(by_id(l, 274));
    EXPECT_FALSE(by_id(l, 271));
    EXPECT_FALSE(by_id(l, 272));
    EXPECT_FALSE(by_id(l, 305));
    EXPECT_FALSE(by_id(l, 306));
    int ok = 0;
    EXPECT_EQ(orbeExifTagGetShortValue(by_id(l, 296), 0, &ok), 2);

    // Entries that all point at one large array: copying it again would
    // need more bytes than the block has, so only the first one is kept.
    Tiff shared;
    // The values of the first entry start at 8 + 2 + 36 + 4 = 50, where the other two point as
    // well. The block is about 450 bytes long, so one copy of 400 fits and a second would bring
    // the total to 800.
    shared.ifd0 = {bytes(37500, ORBE_EXIF_UNDEFINED, std::vector<unsigned>(400, 7)),
                   raw_field(37510, ORBE_EXIF_UNDEFINED, 400, 8 + 2 + 3 * 12 + 4),
                   raw_field(37511, ORBE_EXIF_UNDEFINED, 400, 8 + 2 + 3 * 12 + 4)};
    TagList once = parse(jpeg_with(shared));
    ASSERT_TRUE(once);
    EXPECT_EQ(orbeGetExifTagsCount(once.get()), 1);
    EXPECT_EQ(orbeExifTagGetByteValue(by_id(once, 37500), 399, &ok), 7);

    // An IFD whose entry table runs past the end is not read; one that ends
    // exactly at the end is.
    Tiff small;
    small.ifd0 = {shorts(274, {1}), shorts(296, {2})};
    Bytes tiff = small.build();
    Bytes b = jpeg_with(tiff);
    const size_t start = tiff_start(b);
    // This is the low byte of the little-endian entry count. 200 entries would need 2400 bytes,
    // far more than the image has. The header is still valid, so the result is an empty list and
    // not a null one.
    b[start + 8] = 200;  // IFD0 claims 200 entries
    TagList cut = parse(b);
    ASSERT_TRUE(cut);
    EXPECT_EQ(orbeGetExifTagsCount(cut.get()), 0);

    // Cut the block right after the entry table; the segment length claims
    // less than that so that the length check still passes.
    Bytes exact(b.begin(), b.begin() + long(start) + 8 + 2 + 24);
    // With the count back at 2, the table ends exactly at the last byte and the next-IFD offset is
    // missing, so the parser may not demand those four bytes. The segment really spans 2 + 6 + 34
    // = 42 bytes from its length field; the length written is 40.
    exact[start + 8] = 2;
    exact[start - 8] = 0;
    exact[start - 7] = 40;
    TagList whole = parse(exact);
    ASSERT_TRUE(whole);
    EXPECT_EQ(orbeGetExifTagsCount(whole.get()), 2);
}

// ---- readable values -------------------------------------------------------------

namespace {

// One input and its expected text. The 64-bit values hold both 4000000000 and negative numbers,
// and an empty text means that the call has to fail.
struct ReadableCase {
    uint16_t tag;
    uint16_t type;
    std::vector<int64_t> values;  // rationals: numerator, denominator pairs
    std::optional<std::string> text;
};

// A tag record built by hand, its arrays kept alive by the case.
struct HandTag {
    // Zeroed first, so the array pointers of other types stay null. The pointers set later lead
    // into this object's own vectors; a copy would still point into the original, so use the
    // object where it was built.
    orbeExifTag tag{};
    std::vector<unsigned short> u16;
    std::vector<unsigned int> u32a, u32b;
    std::vector<int> s32a, s32b;

    explicit HandTag(const ReadableCase &c) {
        tag.tag_id = c.tag;
        tag.type = c.type;
        const bool rational = c.type == ORBE_EXIF_RATIONAL || c.type == ORBE_EXIF_SRATIONAL;
        // Rationals are listed as numerator and denominator pairs, so their count is half the
        // number of values: {1, 250} is one value.
        tag.count = uint16_t(rational ? c.values.size() / 2 : c.values.size());
        for (size_t i = 0; i < c.values.size(); i++) {
            // Every value goes into all the forms, whatever the type. Even indexes feed the
            // numerator vectors and odd ones the denominators. A LONG case therefore carries a
            // single value, because a second one would land in u32b, which LONG does not use.
            u16.push_back(uint16_t(c.values[i]));
            (i % 2 ? u32b : u32a).push_back(uint32_t(c.values[i]));
            (i % 2 ? s32b : s32a).push_back(int(c.values[i]));
        }
        // The pointers are taken only after the loop, since push_back may move a vector's storage
        // while it grows.
        if (c.type == ORBE_EXIF_SHORT) tag.short_values = u16.data();
        if (c.type == ORBE_EXIF_LONG) tag.long_values = u32a.data();
        if (c.type == ORBE_EXIF_RATIONAL) {
            tag.rational_numerators = u32a.data();
            tag.rational_denominators = u32b.data();
        }
        if (c.type == ORBE_EXIF_SRATIONAL) {
            tag.srational_numerators = s32a.data();
            tag.srational_denominators = s32b.data();
        }
    }
};

constexpr uint16_t S = ORBE_EXIF_SHORT, L = ORBE_EXIF_LONG, R = ORBE_EXIF_RATIONAL, SR = ORBE_EXIF_SRATIONAL;

}  // namespace

TEST(ExifReadable, RendersTheWellKnownTags) {
    const std::optional<std::string> none;
    // Exposure values are powers of two: shutter speed 8 gives 1/2^8 = 1/256 sec, aperture 4 gives
    // 2^(4/2) = F 4.0 and 3 gives 2^1.5 = 2.83, shown as F 2.8, while 33437 is the plain quotient
    // 28/10. Cases without text have an unlisted code, another type, a second value or a zero
    // denominator. The dash is the single byte 0x96, and the space after it ends the hex escape.
    const ReadableCase cases[] = {
        {274, S, {1}, "Normal"},
        {274, S, {6}, "90 deg Counterclocwise"},
        {274, S, {8}, "90 deg Mirrored"},
        {274, S, {9}, none},
        {274, S, {1, 1}, none},
        {274, L, {1}, none},
        {296, S, {3}, "Centimeters"},
        {34850, S, {7}, "Portrait mode (for closeup photos with the background out of focus)"},
        {37383, S, {255}, "Other"},
        {37384, S, {3}, "Tungsten (incandescent light)"},
        {37384, S, {11}, "Daylight fluorescent (D 5700 \x96 7100K)"},
        {37384, S, {12}, "Daylight fluorescent (D 5700 \x96 7100K)"},
        {37384, S, {13}, "Day white fluorescent (N 4600 \x96 5400K)"},
        {37384, S, {15}, "White fluorescent (WW 3200 \x96 3700K)"},
        {37384, S, {16}, none},
        {37385, S, {2}, none},
        {37385, S, {24}, "No Flash"},
        {37385, S, {95}, "Red Eye, Auto-Mode, Return light detected"},
        {40961, S, {65535}, "Uncalibrated"},
        {41495, S, {7}, "Trilinear Sensor"},
        {41495, S, {6}, none},
        {41986, S, {2}, "Auto bracket"},
        {41987, S, {129}, "Manual"},
        {41990, S, {3}, "Night scene"},
        {41991, S, {4}, "High gain down"},
        {41992, S, {1}, "Soft"},
        {41994, S, {2}, "Hard"},
        {41993, S, {2}, "High saturation"},
        {41996, S, {1}, "Macro"},
        {34855, S, {400}, "400 ISO"},
        {40962, S, {640}, "640 pixels"},
        {40963, L, {4000000000LL}, "4000000000 pixels"},
        {40962, R, {640, 1}, none},
        {41989, S, {28}, "28 mm"},
        {33434, R, {1, 250}, "1/250 sec"},
        {33434, R, {2, 1}, "2 sec"},
        {33434, R, {1, 0}, none},
        {33434, SR, {1, 250}, none},
        {33437, R, {28, 10}, "F 2.8"},
        {37377, SR, {8, 1}, "1/256 sec"},
        {37377, SR, {-1, 1}, "2 sec"},
        {37377, SR, {-3, 2}, "3 sec"},  // 2^1.5 = 2.83 seconds, rounded
        {37377, R, {8, 1}, none},
        {37378, R, {4, 1}, "F 4.0"},
        {37381, R, {3, 1}, "F 2.8"},
        {37380, SR, {-1, 2}, "-0.50 EV"},
        {37380, SR, {1, 0}, none},
        {37386, R, {35, 1}, "35.0 mm"},
        {271, S, {1}, none},
    };
    for (const ReadableCase &c : cases) {
        HandTag h(c);
        // On failure the buffer must still hold this word, so a renderer may not write before it
        // knows that the value is usable.
        char buf[128] = "untouched";
        int ok = 7;
        orbeExifTagGetHumanReadable(&h.tag, buf, sizeof buf, &ok);
        if (c.text) {
            EXPECT_EQ(ok, 1) << c.tag;
            EXPECT_EQ(std::string(buf), *c.text) << c.tag;
        } else {
            EXPECT_EQ(ok, 0) << c.tag << " gave " << buf;
            EXPECT_STREQ(buf, "untouched");
        }
    }
}

TEST(ExifReadable, CutsToTheBuffer) {
    // The temporary case may vanish after this line because HandTag copies the values into its own
    // vectors.
    HandTag h(ReadableCase{274, S, {1}, {}});
    char buf[4];
    int ok = 0;
    orbeExifTagGetHumanReadable(&h.tag, buf, sizeof buf, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_STREQ(buf, "Nor");
    // A tag read from an image renders too.
    TagList l = parse(jpeg_with(sample_tiff(false)));
    ASSERT_TRUE(l);
    char text[32];
    orbeExifTagGetHumanReadable(by_id(l, 33434), text, sizeof text, &ok);
    EXPECT_STREQ(text, "1/250 sec");
    orbeExifTagGetHumanReadable(nullptr, text, sizeof text, &ok);
    EXPECT_EQ(ok, 0);
}

TEST(ExifReadable, LongTextsComeWholeIntoALargeBuffer) {
    // 2^1000 written out has 302 digits.
    const std::string digits = [] {
        char buf[400];
        // The digits come from the same kind of formatting at run time, so the long number need
        // not be spelled out here.
        std::snprintf(buf, sizeof buf, "%1.0f", std::ldexp(1.0, 1000));
        return std::string(buf);
    }();
    ASSERT_EQ(digits.size(), 302u);
    // Shutter speed 1000 gives 1/2^1000, and aperture 2000 gives 2^(2000/2), the same number; both
    // stay below the double limit of about 2^1024. The texts have 308 and 306 characters, so they
    // fit in 512 bytes but not in 200.
    const std::pair<ReadableCase, std::string> cases[] = {
        {{37377, SR, {1000, 1}, {}}, "1/" + digits + " sec"},
        {{37378, R, {2000, 1}, {}}, "F " + digits + ".0"},
    };
    for (auto &[c, text] : cases) {
        HandTag h(c);
        char buf[512];
        int ok = 0;
        orbeExifTagGetHumanReadable(&h.tag, buf, sizeof buf, &ok);
        EXPECT_EQ(ok, 1) << c.tag;
        EXPECT_EQ(std::string(buf), text) << c.tag;
        char small[200];
        orbeExifTagGetHumanReadable(&h.tag, small, sizeof small, &ok);
        // A 200-byte buffer keeps the first 199 characters and the NUL, so the cut falls inside
        // the digits.
        EXPECT_EQ(std::string(small), text.substr(0, 199)) << c.tag;
    }
}

// ---- GPS positions -------------------------------------------------------------

namespace {

// A null reference or an empty list leaves that tag out. With all four left out, no GPS entries
// exist at all, while the tag in IFD0 keeps the image a valid EXIF one.
Tiff gps_tiff(bool little, const char *lat_ref, std::vector<std::pair<int64_t, int64_t>> lat, const char *lon_ref,
              std::vector<std::pair<int64_t, int64_t>> lon) {
    Tiff t;
    t.little = little;
    t.ifd0 = {ascii(271, "Nerita")};
    if (lat_ref) t.gps.push_back(ascii(1, lat_ref));
    if (!lat.empty()) t.gps.push_back(rationals(2, lat));
    if (lon_ref) t.gps.push_back(ascii(3, lon_ref));
    if (!lon.empty()) t.gps.push_back(rationals(4, lon));
    return t;
}

// Degrees, minutes and seconds as fractions: 45 + 30/60 = 45.5. The next constant is 9 + 15/60 +
// 36/3600 = 9.26.
const std::vector<std::pair<int64_t, int64_t>> k45_30_0 = {{45, 1}, {30, 1}, {0, 1}};
const std::vector<std::pair<int64_t, int64_t>> k9_15_36 = {{9, 1}, {15, 1}, {36, 1}};

}  // namespace

TEST(ExifGps, PositionsInEveryHemisphere) {
    // The angles are stored without a sign, and S or W makes them negative. Where the other
    // reference is valid, an unknown or absent one leaves its coordinate positive, as "X" does for
    // the latitude and the null for the longitude.
    struct Case {
        const char *lat_ref, *lon_ref;
        double lat, lon;
    } cases[] = {{"N", "E", 45.5, 9.26},
                 {"S", "W", -45.5, -9.26},
                 {"S", "E", -45.5, 9.26},
                 {"N", "W", 45.5, -9.26},
                 // one valid reference is enough
                 {"X", "W", 45.5, -9.26},
                 {"S", nullptr, -45.5, 9.26}};
    for (bool little : {true, false})
        for (const Case &c : cases) {
            Bytes b = jpeg_with(gps_tiff(little, c.lat_ref, k45_30_0, c.lon_ref, k9_15_36));
            double lon = 0, lat = 0;
            ASSERT_EQ(orbeGetGpsCoords(b.data(), int(b.size()), &lon, &lat), 1) << c.lat_ref;
            EXPECT_NEAR(lat, c.lat, 1e-12);
            EXPECT_NEAR(lon, c.lon, 1e-12);
            EXPECT_EQ(orbeGuessBlobType(b.data(), int(b.size())), ORBE_BLOB_EXIF_GPS);
        }
}

TEST(ExifGps, MicrodegreeRounding) {
    // 10° 0' 0.0018'' is 10.0000005°: half a millionth rounds up.
    Bytes b = jpeg_with(gps_tiff(true, "N", {{10, 1}, {0, 1}, {18, 10000}}, "E", {{0, 1}, {0, 1}, {17, 10000}}));
    double lon = 0, lat = 0;
    ASSERT_EQ(orbeGetGpsCoords(b.data(), int(b.size()), &lon, &lat), 1);
    // Coordinates are rounded to six decimals. The tolerance is far finer than that step, so the
    // unrounded 10.0000005 would miss the expected value by 5e-7 and fail.
    EXPECT_NEAR(lat, 10.000001, 1e-12);
    EXPECT_NEAR(lon, 0.0, 1e-12);  // 0.00000047° rounds down
}

TEST(ExifGps, LaterTagsOverwriteEarlierOnes) {
    // Each case lists only latitude tags, in file order; a fixed longitude is appended below. In
    // the second case 45 replaces 10, but 30/0 is skipped, so the earlier 20 minutes remain and
    // the result is 45 + 20/60.
    struct Case {
        const char *what;
        std::vector<Field> gps;
        double lat;
    } cases[] = {
        {"a second latitude and reference",
         {ascii(1, "N"), rationals(2, {{10, 1}, {0, 1}, {0, 1}}), ascii(1, "S"), rationals(2, k45_30_0)},
         -45.5},
        // Only the values with a denominator are taken from the later tag.
        {"a second latitude with a zero denominator",
         {ascii(1, "N"), rationals(2, {{10, 1}, {20, 1}, {0, 1}}), rationals(2, {{45, 1}, {30, 0}, {0, 1}})},
         45.0 + 20.0 / 60},
        // A tag of another shape is not a latitude and changes nothing.
        {"a second latitude with two values",
         {ascii(1, "N"), rationals(2, k45_30_0), rationals(2, {{10, 1}, {0, 1}})},
         45.5},
        {"a reference that is not ASCII",
         {ascii(1, "S"), rationals(2, k45_30_0), bytes(1, ORBE_EXIF_BYTE, {'N'})},
         -45.5},
    };
    for (bool little : {true, false})
        for (Case &c : cases) {
            Tiff t;
            t.little = little;
            t.ifd0 = {ascii(271, "Nerita")};
            t.gps = c.gps;
            t.gps.push_back(ascii(3, "E"));
            t.gps.push_back(rationals(4, k9_15_36));
            const Bytes b = jpeg_with(t);
            double lon = 0, lat = 0;
            ASSERT_EQ(orbeGetGpsCoords(b.data(), int(b.size()), &lon, &lat), 1) << c.what;
            // 45 + 20/60 has no end in decimals and comes back rounded to 45.333333, about 3.3e-7
            // away. Half a millionth is the largest error that rounding can cause.
            EXPECT_NEAR(lat, c.lat, 5e-7) << c.what;
            EXPECT_NEAR(lon, 9.26, 1e-12) << c.what;
        }
}

TEST(ExifGps, UnusablePositions) {
    const std::vector<std::pair<int64_t, int64_t>> two = {{45, 1}, {30, 1}};
    // Unlike in the overwriting case, no earlier latitude supplies the minutes here, so the
    // position stays incomplete.
    const std::vector<std::pair<int64_t, int64_t>> zero_den = {{45, 1}, {30, 0}, {0, 1}};
    struct Case {
        const char *what;
        Tiff tiff;
    } cases[] = {
        {"latitude with 2 values", gps_tiff(true, "N", two, "E", k9_15_36)},
        {"zero denominator", gps_tiff(false, "N", zero_den, "E", k9_15_36)},
        {"no valid reference", gps_tiff(true, "n", k45_30_0, "e", k9_15_36)},
        {"no references", gps_tiff(true, nullptr, k45_30_0, nullptr, k9_15_36)},
        {"no longitude", gps_tiff(true, "N", k45_30_0, "E", {})},
        {"no GPS IFD", gps_tiff(true, nullptr, {}, nullptr, {})},
    };
    for (const Case &c : cases) {
        Bytes b = jpeg_with(c.tiff);
        // The two functions fail differently: the coordinates keep what the caller had in them,
        // but the text buffer is emptied.
        double lon = 123, lat = 456;
        EXPECT_EQ(orbeGetGpsCoords(b.data(), int(b.size()), &lon, &lat), 0) << c.what;
        EXPECT_EQ(lon, 123);
        EXPECT_EQ(lat, 456);
        char text[64] = "dirty";
        EXPECT_EQ(orbeGetGpsLatLong(b.data(), int(b.size()), text, sizeof text), 0) << c.what;
        EXPECT_STREQ(text, "");
    }
    double lon, lat;
    EXPECT_EQ(orbeGetGpsCoords(nullptr, 10, &lon, &lat), 0);
    // Ordinary tags numbered like the GPS ones are not a position.
    Tiff plain;
    // The same numbers, types and values as a real position, but placed in IFD0. Only tags read
    // through a GPS pointer count, so the blob is plain EXIF.
    plain.ifd0 = {ascii(1, "N"), rationals(2, k45_30_0), ascii(3, "E"), rationals(4, k9_15_36)};
    Bytes b = jpeg_with(plain);
    EXPECT_EQ(orbeGetGpsCoords(b.data(), int(b.size()), &lon, &lat), 0);
    EXPECT_EQ(orbeGuessBlobType(b.data(), int(b.size())), ORBE_BLOB_EXIF);
}

TEST(ExifGps, ReadableText) {
    Bytes b = jpeg_with(gps_tiff(false, "N", k45_30_0, "E", k9_15_36));
    char text[64];
    ASSERT_EQ(orbeGetGpsLatLong(b.data(), int(b.size()), text, sizeof text), 1);
    // The text shows the stored degrees, minutes and seconds with two decimals each and does not
    // turn them into decimal degrees. A short buffer cuts it, here to nine characters and the NUL,
    // and the call still returns 1.
    EXPECT_STREQ(text, "N 45.00 30.00 0.00 / E 9.00 15.00 36.00");
    char small[10];
    ASSERT_EQ(orbeGetGpsLatLong(b.data(), int(b.size()), small, sizeof small), 1);
    EXPECT_STREQ(small, "N 45.00 3");

    // The southern and western hemispheres, seconds with decimals.
    Bytes sw = jpeg_with(gps_tiff(true, "S", {{33, 1}, {51, 1}, {2412, 100}}, "W", {{70, 1}, {40, 1}, {125, 10}}));
    ASSERT_EQ(orbeGetGpsLatLong(sw.data(), int(sw.size()), text, sizeof text), 1);
    EXPECT_STREQ(text, "S 33.00 51.00 24.12 / W 70.00 40.00 12.50");
    double lon = 0, lat = 0;
    ASSERT_EQ(orbeGetGpsCoords(sw.data(), int(sw.size()), &lon, &lat), 1);
    // 33 + 51/60 + 24.12/3600 = 33.8567 exactly, while 70 + 40/60 + 12.5/3600 = 70.6701388... is
    // rounded to 70.670139. Both are negative for S and W.
    EXPECT_NEAR(lat, -33.8567, 1e-12);
    EXPECT_NEAR(lon, -70.670139, 1e-12);
}

// ---- blob types ----------------------------------------------------------------------

TEST(BlobType, LeadingAndTrailingBytes) {
    // The closing NUL of a literal is not copied, so the blob is as long as its text. Where a NUL
    // belongs to the format, as in the wavelet marks, it is appended explicitly.
    auto text = [](const std::string &s) { return Bytes(s.begin(), s.end()); };
    Bytes wavelet = text(std::string("StartWaveletsImage$$") + '\0' + "body" + "$$EndWaveletsImage" + '\0');
    Bytes wavelet_no_end = text(std::string("StartWaveletsImage$$") + '\0' + "body body body body");
    Coll g(orbeAllocGeomColl());
    orbeAddPointToGeomColl(g.get(), 1, 2);
    Bytes geometry = encode(g.get());
    Bytes geometry_bad_end = geometry;
    // Only the last byte differs from the valid geometry, so the end mark alone causes the
    // refusal.
    geometry_bad_end.back() = 0xFD;
    const Bytes wkb = {0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x40};
    // Each of these four blobs meets one JPEG rule and misses the others: an FF D8 start with an
    // FF D9 end, the FF D8 FF E0 start, "Exif" at index 6 and "JFIF" at index 6. The Exif one has
    // XX where the byte order belongs, so it falls back to plain JPEG.
    Bytes jpeg_plain = {0xFF, 0xD8, 0x00, 0x01, 0x02, 0xFF, 0xD9};
    Bytes jfif_start = {0xFF, 0xD8, 0xFF, 0xE0, 0x00};
    Bytes exif_at_6 = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 0, 0};
    Bytes jfif_at_6 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'J', 'F', 'I', 'F', 0};
    Bytes no_gps = jpeg_with(Tiff{true, {shorts(274, {1})}, {rationals(33434, {{1, 60}})}, {}});
    // Payloads that pass two tests: the earlier test decides.
    auto with_at_6 = [](Bytes b, const char *mark) {
        // Copies the four letters without a NUL over bytes 6 to 9, so the blob needs at least 10
        // bytes. The argument is taken by value and the caller's blob stays unchanged.
        std::memcpy(&b[6], mark, 4);
        return b;
    };
    Bytes geometry_shaped(45, 0);
    // The few bytes that mark a geometry: 1 at index 1, 0x7C at 38 and 0xFE at the very end. 45
    // bytes is the least length. The 44-byte variant moves its end mark to index 43, so only its
    // length is wrong.
    geometry_shaped[1] = 1, geometry_shaped[38] = 0x7C, geometry_shaped[44] = 0xFE;
    Bytes geometry_shaped_44(44, 0);
    geometry_shaped_44[1] = 1, geometry_shaped_44[38] = 0x7C, geometry_shaped_44[43] = 0xFE;
    Bytes geometry_order_2 = geometry_shaped;
    geometry_order_2[1] = 2;
    Bytes with_gps = jpeg_with(sample_tiff(true));
    // A signature with nothing after it is not enough: four TIFF bytes, "GIF89a" or the eight PNG
    // bytes alone give 0. The last cases fix the order of the tests: TIFF, PDF, ZIP and GIF
    // signatures win over a mark at index 6, and that mark wins over the shape of a geometry.
    struct Case {
        const char *what;
        Bytes bytes;
        int type;
    } cases[] = {
        {"one byte", {0x47}, 0},
        {"%PDF- alone", text("%PDF-"), 0},
        {"%PDF-1", text("%PDF-1"), ORBE_BLOB_PDF},
        {"II TIFF", {0x49, 0x49, 0x2A, 0x00, 0x08}, ORBE_BLOB_TIFF},
        {"MM TIFF", {0x4D, 0x4D, 0x00, 0x2A, 0x00}, ORBE_BLOB_TIFF},
        {"four TIFF bytes", {0x49, 0x49, 0x2A, 0x00}, 0},
        {"ZIP", {0x50, 0x4B, 0x03, 0x04, 0x14}, ORBE_BLOB_ZIP},
        {"GIF87a", text("GIF87a;"), ORBE_BLOB_GIF},
        {"GIF89a", text("GIF89a;"), ORBE_BLOB_GIF},
        {"GIF89a alone", text("GIF89a"), 0},
        {"PNG", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00}, ORBE_BLOB_PNG},
        {"PNG signature alone", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, 0},
        {"wavelet", wavelet, ORBE_BLOB_WAVELET},
        {"wavelet without end", wavelet_no_end, 0},
        {"JPEG ending FF D9", jpeg_plain, ORBE_BLOB_JPEG},
        {"JPEG starting FF D8 FF E0", jfif_start, ORBE_BLOB_JPEG},
        {"Exif at 6, not parsable", exif_at_6, ORBE_BLOB_JPEG},
        {"JFIF at 6 without SOI", jfif_at_6, ORBE_BLOB_JPEG},
        {"EXIF without GPS", no_gps, ORBE_BLOB_EXIF},
        {"EXIF with GPS", with_gps, ORBE_BLOB_EXIF_GPS},
        {"Nerita BLOB", geometry, ORBE_BLOB_GEOMETRY},
        {"Nerita BLOB with a bad end", geometry_bad_end, 0},
        {"WKB", wkb, 0},
        {"JFIF at 6 in 10 bytes", Bytes(jfif_at_6.begin(), jfif_at_6.end() - 1), 0},
        {"45 bytes shaped like a Nerita BLOB", geometry_shaped, ORBE_BLOB_GEOMETRY},
        {"44 bytes shaped like a Nerita BLOB", geometry_shaped_44, 0},
        {"Nerita BLOB with byte order 2", geometry_order_2, 0},
        {"TIFF with JFIF at 6", with_at_6({0x49, 0x49, 0x2A, 0x00, 0, 0, 0, 0, 0, 0, 0}, "JFIF"), ORBE_BLOB_TIFF},
        {"PDF with Exif at 6", text("%PDF-1Exif\n"), ORBE_BLOB_PDF},
        {"ZIP with JFIF at 6", with_at_6({0x50, 0x4B, 0x03, 0x04, 0, 0, 0, 0, 0, 0, 0}, "JFIF"), ORBE_BLOB_ZIP},
        {"GIF with JFIF at 6", text("GIF89aJFIF;"), ORBE_BLOB_GIF},
        {"JPEG with a Nerita BLOB's shape", with_at_6(geometry, "Exif"), ORBE_BLOB_JPEG},
    };
    for (const Case &c : cases) EXPECT_EQ(orbeGuessBlobType(c.bytes.data(), int(c.bytes.size())), c.type) << c.what;
    // A null pointer gives 0 even with a positive size, and a size of zero or less gives 0 even
    // for a valid blob.
    EXPECT_EQ(orbeGuessBlobType(nullptr, 10), 0);
    EXPECT_EQ(orbeGuessBlobType(geometry.data(), 0), 0);
    EXPECT_EQ(orbeGuessBlobType(geometry.data(), -5), 0);
}
