// EXIF on real photographs: JPEGs drawn by ImageMagick and tagged by
// exiftool (tests/exif_fixtures.py) must read as exiftool reads them, and
// random or mutated JPEG/EXIF blobs must never crash, hang or read outside
// their bytes (run this under the sanitizer build).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "exif_builder.h"

namespace fs = std::filesystem;

namespace {

// The fixture photographs in a temporary directory, removed afterwards.
class Photos {
public:
    // Each early return leaves made_ false, so a missing variable, a failed mkdtemp and a failing
    // script all look the same to made(); source_known() tells the first case apart.
    Photos() {
        const char *src = std::getenv("NERITA_SOURCE_DIR");
        if (!src) return;
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/nerita-exif-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        // Set before the script runs, so that the destructor also removes a directory that a
        // failing script left half filled.
        dir_ = tmpl;
        const std::string cmd = "/usr/bin/python3 " + std::string(src) + "/tests/exif_fixtures.py " + dir_.string();
        // std::system returns the shell's wait status, and zero means that the script ran and
        // exited with 0.
        made_ = std::system(cmd.c_str()) == 0;
    }
    // dir_ stays empty when no directory was made, and then nothing is removed. The error_code
    // overload reports a failed removal in ec, which is ignored, where the plain overload would
    // throw out of a destructor and end the process.
    ~Photos() {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    bool made() const { return made_; }
    // Lets a test skip when the source tree is not named, yet fail when it is named and the
    // fixtures could not be made.
    bool source_known() const { return std::getenv("NERITA_SOURCE_DIR") != nullptr; }

    // A file that cannot be opened gives empty Bytes and no error, so a wrong name shows up only
    // in the checks made on the result.
    Bytes read(const std::string &name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // One expected value from the manifest. For group POSITION, id is 0 and value holds "latitude
    // longitude"; for other groups, id is the tag number and value is exiftool's text.
    struct Row {
        std::string file, group, value;
        unsigned id;
    };
    // Splits each line at its first three tabs into file, group, id and value. Lines with fewer
    // than three fields are skipped, and an absent value stays empty. A POSITION line has the
    // latitude where others have the id, so the fields "45.5" and "9.26" are joined to "45.5
    // 9.26".
    std::vector<Row> manifest() const {
        std::vector<Row> rows;
        std::ifstream in(dir_ / "manifest.tsv");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            Row r;
            std::string id;
            if (!std::getline(s, r.file, '\t') || !std::getline(s, r.group, '\t') || !std::getline(s, id, '\t'))
                continue;
            std::getline(s, r.value);
            if (r.group == "POSITION") {
                r.value = id + " " + r.value;  // latitude, longitude
                r.id = 0;
            } else {
                // std::stoul throws on text that does not start with a number, so a malformed id
                // ends the test with an exception instead of comparing the wrong tag.
                r.id = unsigned(std::stoul(id));
            }
            rows.push_back(r);
        }
        return rows;
    }

    // Call this only when made() is true: directory_iterator throws on the empty path that dir_
    // holds when no directory exists. The order of the names is unspecified.
    std::vector<std::string> images() const {
        std::vector<std::string> names;
        for (auto &e : fs::directory_iterator(dir_))
            if (e.path().extension() != ".tsv") names.push_back(e.path().filename().string());
        return names;
    }

private:
    fs::path dir_;
    bool made_ = false;
};

// Reads text as a list of numbers separated by blanks or colons. "1:2:3" gives {1, 2, 3}, while
// "2.8 mm" stops at the m before the end of the text and gives an empty list. The argument is
// taken by value because the colons are replaced in it.
std::vector<double> numbers(std::string text) {
    for (char &c : text)
        if (c == ':') c = ' ';
    std::istringstream s(text);
    std::vector<double> out;
    double v;
    while (s >> v) out.push_back(v);
    if (!s.eof()) out.clear();  // not a list of numbers
    return out;
}

// The tag's values as numbers, converted as exiftool converts them.
std::vector<double> values_of(orbeExifTag *tag, bool gps) {
    std::vector<double> v;
    // ok is reset for each value, so a type that the switch does not list leaves it 0 and fails
    // the check below instead of passing as a zero.
    for (int i = 0; i < orbeExifTagGetNumValues(tag); i++) {
        int ok = 0;
        double x = 0;
        switch (orbeExifTagGetValueType(tag)) {
            case ORBE_EXIF_BYTE:
            case ORBE_EXIF_UNDEFINED: x = orbeExifTagGetByteValue(tag, i, &ok); break;
            case ORBE_EXIF_SHORT: x = orbeExifTagGetShortValue(tag, i, &ok); break;
            case ORBE_EXIF_LONG: x = orbeExifTagGetLongValue(tag, i, &ok); break;
            case ORBE_EXIF_RATIONAL: x = orbeExifTagGetRationalValue(tag, i, &ok); break;
            case ORBE_EXIF_SSHORT: x = orbeExifTagGetSignedShortValue(tag, i, &ok); break;
            case ORBE_EXIF_SLONG: x = orbeExifTagGetSignedLongValue(tag, i, &ok); break;
            case ORBE_EXIF_SRATIONAL: x = orbeExifTagGetSignedRationalValue(tag, i, &ok); break;
            case ORBE_EXIF_FLOAT: x = orbeExifTagGetFloatValue(tag, i, &ok); break;
            case ORBE_EXIF_DOUBLE: x = orbeExifTagGetDoubleValue(tag, i, &ok); break;
            default: break;
        }
        EXPECT_EQ(ok, 1);
        v.push_back(x);
    }
    // GPS tags have their own numbering, so the conversions look at gps before id. Degrees,
    // minutes and seconds become one decimal number: {9, 15, 36} gives 9 + 0.25 + 0.01 = 9.26.
    const unsigned id = orbeExifTagGetId(tag);
    if (gps && (id == 2 || id == 4) && v.size() == 3) return {v[0] + v[1] / 60 + v[2] / 3600};
    // A stored 8 gives 2^-8, which is 1/256 second. For the two apertures below, a stored 4 gives
    // 2^(4/2), which is F 4.
    if (!gps && id == 37377 && v.size() == 1) return {std::exp2(-v[0])};                      // APEX to seconds
    if (!gps && (id == 37378 || id == 37381) && v.size() == 1) return {std::exp2(v[0] / 2)};  // APEX to F
    return v;
}

// Chooses the comparison by the tag's stored type: text is compared exactly, everything else as
// numbers within a tolerance. The ASSERT inside returns from this helper only, so the calling test
// goes on to its next row.
void expect_same_as_exiftool(orbeExifTag *tag, const Photos::Row &row) {
    const std::string where = row.file + " " + row.group + " " + std::to_string(row.id);
    const int type = orbeExifTagGetValueType(tag);
    if (type == ORBE_EXIF_ASCII) {
        char text[256];
        int ok = 0;
        orbeExifTagGetStringValue(tag, text, sizeof text, &ok);
        EXPECT_EQ(ok, 1) << where;
        EXPECT_EQ(std::string(text), row.value) << where;
        return;
    }
    const std::vector<double> expected = numbers(row.value);
    // A difference in count shows that the row is text and not a list of bytes. "0232" parses as
    // the single number 232 while the tag has four values, so the raw bytes are compared as a
    // string, with the length taken from count because no terminator is assumed.
    if (type == ORBE_EXIF_UNDEFINED && expected.size() != orbeExifTagGetNumValues(tag)) {
        // exiftool shows version-like bytes ("0232") as text
        std::string text(reinterpret_cast<const char *>(tag->byte_values), tag->count);
        EXPECT_EQ(text, row.value) << where;
        return;
    }
    // The tolerance below is relative for large values and absolute for small ones: an expected
    // 1000 allows a difference of 0.001, and anything below 1 allows 0.000001.
    const std::vector<double> got = values_of(tag, row.group == "GPS");
    ASSERT_EQ(got.size(), expected.size()) << where << " value " << row.value;
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], expected[i], 1e-6 * std::max(1.0, std::fabs(expected[i]))) << where;
}

// Returns "(none)" when the tag has no rendering, so that a failed comparison shows this instead
// of an empty or stale buffer.
std::string readable(orbeExifTag *tag) {
    char text[128] = "";
    int ok = 0;
    orbeExifTagGetHumanReadable(tag, text, sizeof text, &ok);
    return ok ? text : "(none)";
}

}  // namespace

TEST(ExifPhotos, ReadAsExiftoolReadsThem) {
    Photos photos;
    if (!photos.source_known()) GTEST_SKIP() << "NERITA_SOURCE_DIR is not set";
    ASSERT_TRUE(photos.made()) << "tests/exif_fixtures.py failed";
    // The bytes and the parsed list are kept per file, because many manifest rows name the same
    // photograph and it should be read and parsed only once.
    std::map<std::string, TagList> lists;
    std::map<std::string, Bytes> files;
    std::map<std::string, int> compared;
    for (const Photos::Row &row : photos.manifest()) {
        if (!files.count(row.file)) {
            files[row.file] = photos.read(row.file);
            lists[row.file] = parse(files[row.file]);
        }
        const Bytes &b = files[row.file];
        orbeExifTagList *list = lists[row.file].get();
        ASSERT_TRUE(list) << row.file;
        // The position is checked through the call that takes the whole blob, not through the tag
        // list. It returns longitude before latitude, while the row has latitude first.
        if (row.group == "POSITION") {
            const std::vector<double> pos = numbers(row.value);
            ASSERT_EQ(pos.size(), 2u);
            double lon = 0, lat = 0;
            ASSERT_EQ(orbeGetGpsCoords(b.data(), int(b.size()), &lon, &lat), 1) << row.file;
            EXPECT_NEAR(lat, pos[0], 1e-6) << row.file;
            EXPECT_NEAR(lon, pos[1], 1e-6) << row.file;
            compared[row.file]++;
            continue;
        }
        // The group picks the lookup, since the same number can name one tag in the GPS block and
        // another outside it.
        orbeExifTag *tag = row.group == "GPS" ? orbeGetExifGpsTagById(list, uint16_t(row.id))
                                              : orbeGetExifTagById(list, uint16_t(row.id));
        ASSERT_TRUE(tag) << row.file << " lacks " << row.group << " " << row.id;
        expect_same_as_exiftool(tag, row);
        compared[row.file]++;
    }
    // Without these two checks an empty or shortened manifest would pass, because the loop above
    // would compare little or nothing. A change to the fixtures that adds or drops a tagged file
    // must change the 6.
    ASSERT_EQ(compared.size(), 6u);
    for (auto &[file, n] : compared) EXPECT_GE(n, 35) << file;

    // The renderings of what exiftool wrote.
    orbeExifTagList *l = lists["gps_sw_mm.jpg"].get();
    // These are compared byte for byte with the library's output, so spelling and spacing count.
    // In the 37384 text the space after \x96 also ends the hex escape, which would otherwise take
    // in any hex digits that followed.
    const std::pair<unsigned, const char *> shown[] = {{274, "90 deg Counterclocwise"},
                                                       {296, "Inches"},
                                                       {33434, "1/250 sec"},
                                                       {33437, "F 2.8"},
                                                       {34850, "Aperture priority"},
                                                       {34855, "200 ISO"},
                                                       {37377, "1/256 sec"},
                                                       {37378, "F 4.0"},
                                                       {37380, "-0.50 EV"},
                                                       {37383, "MultiSegment"},
                                                       {37384, "Daylight fluorescent (D 5700 \x96 7100K)"},
                                                       {37385, "No Flash"},
                                                       {37386, "35.0 mm"},
                                                       {40961, "Uncalibrated"},
                                                       {40962, "32 pixels"},
                                                       {40963, "24 pixels"},
                                                       {41495, "One Chip Color Area Sensor"},
                                                       {41989, "50 mm"},
                                                       {41996, "Distant view"}};
    for (auto &[id, text] : shown) EXPECT_EQ(readable(orbeGetExifTagById(l, uint16_t(id))), text) << id;

    // A file without EXIF must be recognised by its container alone. xmp.jpg carries metadata of
    // another kind and is still expected to count as a plain JPEG, and the parser must return no
    // list for it.
    const std::pair<const char *, int> kinds[] = {
        {"gps_ne_ii.jpg", ORBE_BLOB_EXIF_GPS}, {"gps_sw_mm.jpg", ORBE_BLOB_EXIF_GPS}, {"exif_ii.jpg", ORBE_BLOB_EXIF},
        {"exif_mm.jpg", ORBE_BLOB_EXIF},       {"plain.jpg", ORBE_BLOB_JPEG},         {"xmp.jpg", ORBE_BLOB_JPEG},
        {"image.png", ORBE_BLOB_PNG},          {"image.gif", ORBE_BLOB_GIF},          {"image.tif", ORBE_BLOB_TIFF}};
    for (auto &[name, kind] : kinds) {
        const Bytes b = photos.read(name);
        EXPECT_EQ(orbeGuessBlobType(b.data(), int(b.size())), kind) << name;
    }
    EXPECT_FALSE(parse(photos.read("plain.jpg")));
    EXPECT_FALSE(parse(photos.read("xmp.jpg")));
    char text[64];
    const Bytes ne = photos.read("gps_ne_ii.jpg");
    ASSERT_EQ(orbeGetGpsLatLong(ne.data(), int(ne.size()), text, sizeof text), 1);
    EXPECT_STREQ(text, "N 45.00 30.00 0.00 / E 9.00 15.00 36.00");
}

// ---- random and mutated blobs ---------------------------------------------------

namespace {

// Runs every reader over the bytes; the sanitizers catch what goes wrong.
// Results are summed into a volatile so that no call is optimised away.
volatile double g_sink = 0;

// Takes whatever converts to double, so booleans, integers and floating values share one sink. The
// sum may overflow or become NaN, which does not matter because no check reads it.
template <class T>
void use(T v) {
    g_sink = g_sink + double(v);
}

// The calls that take raw bytes come first, because they must cope with any input; the tag
// functions need a parsed list, and most noise ends at the null check.
void exercise(const Bytes &b) {
    const int n = int(b.size());
    use(orbeGuessBlobType(b.data(), n));
    double lon, lat;
    use(orbeGetGpsCoords(b.data(), n, &lon, &lat));
    char text[64];
    use(orbeGetGpsLatLong(b.data(), n, text, sizeof text));
    TagList l = parse(b);
    if (!l) return;
    for (int pos = 0; pos < orbeGetExifTagsCount(l.get()); pos++) {
        orbeExifTag *t = orbeGetExifTagByPos(l.get(), pos);
        ASSERT_TRUE(t);
        int ok;
        // Runs from one below the first index to one past the last, so a tag with 3 values is
        // asked for -1 to 3. Each getter is called whatever the tag's type, which also covers
        // requests for the wrong type.
        for (int i = -1; i <= int(orbeExifTagGetNumValues(t)); i++) {
            use(orbeExifTagGetByteValue(t, i, &ok));
            use(orbeExifTagGetShortValue(t, i, &ok));
            use(orbeExifTagGetLongValue(t, i, &ok));
            use(orbeExifTagGetRational1Value(t, i, &ok));
            use(orbeExifTagGetRational2Value(t, i, &ok));
            use(orbeExifTagGetRationalValue(t, i, &ok));
            use(orbeExifTagGetSignedShortValue(t, i, &ok));
            use(orbeExifTagGetSignedLongValue(t, i, &ok));
            use(orbeExifTagGetSignedRational1Value(t, i, &ok));
            use(orbeExifTagGetSignedRational2Value(t, i, &ok));
            use(orbeExifTagGetSignedRationalValue(t, i, &ok));
            use(orbeExifTagGetFloatValue(t, i, &ok));
            use(orbeExifTagGetDoubleValue(t, i, &ok));
        }
        orbeExifTagGetStringValue(t, text, sizeof text, &ok);
        orbeExifTagGetHumanReadable(t, text, sizeof text, &ok);
        orbeExifTagGetName(t, text, sizeof text);
        // Both lookups get the id of every tag, so each is also asked for ids that belong to the
        // other group.
        use(orbeGetExifTagById(l.get(), t->tag_id) != nullptr);
        use(orbeGetExifGpsTagById(l.get(), t->tag_id) != nullptr);
    }
    use(orbeGetExifTagByName(l.get(), "GPSLatitude") != nullptr);
}

// Mutations that tend to reach the parser's checks: bytes, 16- and 32-bit
// words set to edge values, truncation, and swapped byte-order marks.
Bytes mutate(const Bytes &seed, std::mt19937 &rng) {
    Bytes b = seed;
    // Gives an index from 0 to n - 1. For n = 0 it gives 0, since n - 1 would wrap to a huge
    // bound; callers must still make sure that index 0 exists.
    auto pick = [&](size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; };
    // Most mutations land in the first KiB, where the EXIF block lives.
    auto position = [&]() { return pick(rng() % 10 ? std::min<size_t>(b.size(), 1024) : b.size()); };
    // Small counts, the limits of each width and values near the top of 32 bits, where a sum can
    // wrap: 0xFFFFFFF8 + 8 is 0 in 32-bit arithmetic.
    const uint32_t edge[] = {0, 1, 2, 8, 0x7F, 0xFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFF8};
    const int rounds = 1 + int(rng() % 4);
    // Emptiness is tested before every round because a truncation can leave no bytes, and the next
    // round would then index into nothing.
    for (int r = 0; r < rounds && !b.empty(); r++) {
        switch (rng() % 5) {
            case 0: b[position()] = uint8_t(rng()); break;
            case 1: {
                const size_t at = position();
                const uint32_t v = rng() % 2 ? edge[pick(std::size(edge))] : uint32_t(rng() % 512);
                // Written low byte first and cut off at the end of the blob. In a big-endian blob
                // the same bytes read differently: 0x10000 is stored as 00 00 01 00 and reads
                // there as 256.
                for (size_t i = 0; i < 4 && at + i < b.size(); i++) b[at + i] = uint8_t(v >> (8 * i));
                break;
            }
            // The + 1 makes the full length possible, so a blob of 10 bytes is cut to any length
            // from 0 to 10.
            case 2: b.resize(pick(b.size() + 1)); break;
            case 3: {
                // An earlier round may have cut off or damaged the header, hence the checks. Only
                // the mark changes, so every word after it is then read in the opposite order.
                const size_t t = tiff_start(b);
                if (t && t + 1 < b.size()) b[t] = b[t + 1] = (b[t] == 'I' ? 'M' : 'I');
                break;
            }
            default: {
                // Touches 1 to 16 bytes and flips exactly one bit in each, so every byte touched
                // really changes.
                const size_t at = position(), len = 1 + pick(16);
                for (size_t i = 0; i < len && at + i < b.size(); i++) b[at + i] ^= uint8_t(1u << (rng() % 8));
            }
        }
    }
    return b;
}

}  // namespace

// The three built seeds need neither Python nor the source tree, so the test still has work when
// no photographs could be made.
TEST(ExifFuzz, RandomAndMutatedBlobsAreSafe) {
    std::vector<Bytes> seeds = {jpeg_with(sample_tiff(true)), jpeg_with(sample_tiff(false)),
                                jpeg_with(sample_tiff(true), false)};
    Photos photos;
    if (photos.made())
        for (const std::string &name : photos.images()) seeds.push_back(photos.read(name));
    // A fixed seed repeats the same sequence in every run. With photographs present, the directory
    // order also decides which mutations each one receives.
    std::mt19937 rng(20261221);
    for (const Bytes &seed : seeds) {
        exercise(seed);
        // Each mutation starts from the untouched seed, so damage does not pile up over the 3000
        // rounds.
        for (int i = 0; i < 3000; i++) exercise(mutate(seed, rng));
    }
    // Random bytes behind a plausible start.
    const unsigned char head[] = {0xFF, 0xD8, 0xFF, 0xE1, 0x01, 0x00, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
    for (int i = 0; i < 5000; i++) {
        Bytes b(head, head + sizeof head);
        // Odd rounds change the byte order to II and swap the two bytes that hold 42 to match, so
        // both orders get past the start.
        if (i % 2) b[12] = b[13] = 'I', b[14] = 42, b[15] = 0;
        const size_t extra = rng() % 600;
        // About three bytes in four are below 16, which makes small counts, types and offsets far
        // more common than evenly spread bytes would.
        for (size_t k = 0; k < extra; k++) b.push_back(uint8_t(rng() % 4 ? rng() % 16 : rng()));
        exercise(b);
        // Pure noise of 0 to 63 bytes, so the empty blob is covered as well.
        Bytes noise(rng() % 64);
        for (auto &c : noise) c = uint8_t(rng());
        exercise(noise);
    }
}
