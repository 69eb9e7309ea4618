// exif_readable.cpp -- readable texts for 27 well-known EXIF tags
// (orbeExifTagGetHumanReadable): code tables such as Orientation or Flash,
// and formatted values such as "1/250 sec" or "F 2.8".  A tag is rendered
// only when it has the expected type and exactly one value.
//
// Three LightSource texts hold the byte 0x96, the dash of the Windows-1252
// code page, and are returned in that single-byte form.
#include <cmath>
#include <cstdio>
#include <utility>

#include "exif/exif_internal.h"
#include "geometry/support.h"

namespace nerita::exif {
namespace {

// One row of a table that turns a stored number into its text. The text points at a string
// literal, so rows own nothing and need no cleanup.
struct Code {
    unsigned value;
    const char *text;
};

const Code kOrientation[] = {{1, "Normal"},
                             {2, "Mirrored"},
                             {3, "Upsidedown"},
                             {4, "Upsidedown Mirrored"},
                             {5, "90 deg Clockwise Mirrored"},
                             {6, "90 deg Counterclocwise"},
                             {7, "90 deg Counterclocwise Mirrored"},
                             {8, "90 deg Mirrored"}};

const Code kResolutionUnit[] = {{2, "Inches"}, {3, "Centimeters"}};

const Code kExposureProgram[] = {{0, "Not defined"},
                                 {1, "Manual"},
                                 {2, "Normal program"},
                                 {3, "Aperture priority"},
                                 {4, "Shutter priority"},
                                 {5, "Creative program (biased toward depth of field)"},
                                 {6, "Action program (biased toward fast shutter speed)"},
                                 {7, "Portrait mode (for closeup photos with the background out of focus)"},
                                 {8, "Landscape mode (for landscape photos with the background in focus)"}};

// The jump from 6 to 255 is why the tables are searched by value and not indexed by it.
const Code kMeteringMode[] = {
    {1, "Average"}, {2, "Center Weighted Average"}, {3, "Spot"}, {4, "MultiSpot"}, {5, "MultiSegment"}, {6, "Partial"},
    {255, "Other"}};

// The space after each \x96 is needed: a hex escape takes in every hex digit that follows, so
// "\x967100" would be read as one oversized escape. Numbers missing here, such as 5 or 16, yield
// no text.
const Code kLightSource[] = {{0, "Unknown"},
                             {1, "Daylight"},
                             {2, "Fluorescent"},
                             {3, "Tungsten (incandescent light)"},
                             {4, "Flash"},
                             {9, "Fine weather"},
                             {10, "Cloudy weather"},
                             {11, "Daylight fluorescent (D 5700 \x96 7100K)"},
                             {12, "Daylight fluorescent (D 5700 \x96 7100K)"},
                             {13, "Day white fluorescent (N 4600 \x96 5400K)"},
                             {14, "White fluorescent (WW 3200 \x96 3700K)"},
                             {15, "White fluorescent (WW 3200 \x96 3700K)"},
                             {17, "Standard light A"},
                             {18, "Standard light B"},
                             {19, "Standard light C"},
                             {20, "D55"},
                             {21, "D65"},
                             {22, "D75"},
                             {23, "D50"},
                             {24, "ISO studio tungsten"},
                             {255, "other light source"}};

// The whole value is matched, not its separate bits, so each supported combination needs its own
// row: 93 is 89 plus 4, the text of 89 with "Return light not detected" added. A combination
// without a row, such as 8, has no readable text.
const Code kFlash[] = {{0, "No Flash"},
                       {16, "No Flash"},
                       {24, "No Flash"},
                       {32, "No Flash"},
                       {1, "Flash"},
                       {5, "Flash, strobe return light not detected"},
                       {7, "Flash, strobe return light detected"},
                       {9, "Compulsory Flash"},
                       {13, "Compulsory Flash, Return light not detected"},
                       {15, "Compulsory Flash, Return light detected"},
                       {25, "Flash, Auto-Mode"},
                       {29, "Flash, Auto-Mode, Return light not detected"},
                       {31, "Flash, Auto-Mode, Return light detected"},
                       {65, "Red Eye"},
                       {69, "Red Eye, Return light not detected"},
                       {71, "Red Eye, Return light detected"},
                       {73, "Red Eye, Compulsory Flash"},
                       {77, "Red Eye, Compulsory Flash, Return light not detected"},
                       {79, "Red Eye, Compulsory Flash, Return light detected"},
                       {89, "Red Eye, Auto-Mode"},
                       {93, "Red Eye, Auto-Mode, Return light not detected"},
                       {95, "Red Eye, Auto-Mode, Return light detected"}};

const Code kColorSpace[] = {{1, "sRGB"}, {65535, "Uncalibrated"}};

const Code kSensingMethod[] = {{1, "Not defined"},
                               {2, "One Chip Color Area Sensor"},
                               {3, "Two Chip Color Area Sensor"},
                               {4, "Three Chip Color Area Sensor"},
                               {5, "Color Sequential Area Sensor"},
                               {7, "Trilinear Sensor"},
                               {8, "Color Sequential Linear Sensor"}};

const Code kExposureMode[] = {{0, "Auto exposure"}, {1, "Manual exposure"}, {2, "Auto bracket"}};

const Code kWhiteBalance[] = {{0, "Auto"},        {1, "Sunny"}, {2, "Cloudy"}, {3, "Tungsten"},
                              {4, "Fluorescent"}, {5, "Flash"}, {6, "Custom"}, {129, "Manual"}};

const Code kSceneCaptureType[] = {{0, "Standard"}, {1, "Landscape"}, {2, "Portrait"}, {3, "Night scene"}};

const Code kGainControl[] = {
    {0, "None"}, {1, "Low gain up"}, {2, "High gain up"}, {3, "Low gain down"}, {4, "High gain down"}};

// Serves two tags, 41992 and 41994, so a change of wording here shows up in both.
const Code kContrastSharpness[] = {{0, "Normal"}, {1, "Soft"}, {2, "Hard"}};

const Code kSaturation[] = {{0, "Normal"}, {1, "Low saturation"}, {2, "High saturation"}};

const Code kSubjectDistanceRange[] = {{0, "Unknown"}, {1, "Macro"}, {2, "Close view"}, {3, "Distant view"}};

// The array size is deduced, so a row can be added without touching a count. Row order matters
// only for a repeated value, where the first row wins. When no row matches, out keeps its content.
template <size_t N>
bool from_table(const Code (&table)[N], unsigned value, std::string &out) {
    for (const Code &c : table)
        if (c.value == value) {
            out = c.text;
            return true;
        }
    return false;
}

// Needed besides the getters' own checks, because reading index 0 also succeeds on a tag with
// several values. The tag must not be null; human_readable has ruled that out before render runs.
bool single(const orbeExifTag *tag, unsigned short type) { return tag->type == type && tag->count == 1; }

// The one SHORT value of a code-table tag, rendered from its table.
template <size_t N>
bool short_code(const orbeExifTag *tag, const Code (&table)[N], std::string &out) {
    int ok = 0;
    // The cast only satisfies the getter's non-const parameter; nothing is modified. Reading
    // before the check below is harmless, since v is used only when both the type and count test
    // and ok hold.
    const unsigned v = orbeExifTagGetShortValue(const_cast<orbeExifTag *>(tag), 0, &ok);
    return single(tag, ORBE_EXIF_SHORT) && ok && from_table(table, v, out);
}

// The whole formatted text, however long: 2^r for a large APEX value has
// hundreds of digits, and the caller's buffer decides where it is cut.
template <class... Args>
std::string format(const char *fmt, Args... args) {
    char buf[128];
    // The return value is the full length without the NUL, even when the buffer was too small. So
    // 127 characters still fit in buf, while 128 go on to the second pass.
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    if (n <= 0) return std::string();
    if (size_t(n) < sizeof buf) return std::string(buf, size_t(n));
    std::string text(size_t(n), '\0');
    // The size passed is one more than text.size() because snprintf also writes a NUL, which lands
    // on the string's own terminator.
    std::snprintf(text.data(), text.size() + 1, fmt, args...);
    return text;
}

// The rational value of a single RATIONAL (or SRATIONAL) tag; false when the
// tag is not one or the denominator is 0.
bool single_rational(const orbeExifTag *tag, double &r) {
    int ok = 0;
    // This writes r even when the function then returns false, for example the first quotient of a
    // tag with two values. Callers must use r only after a true result.
    r = orbeExifTagGetRationalValue(const_cast<orbeExifTag *>(tag), 0, &ok);
    return single(tag, ORBE_EXIF_RATIONAL) && ok;
}

bool single_srational(const orbeExifTag *tag, double &r) {
    int ok = 0;
    r = orbeExifTagGetSignedRationalValue(const_cast<orbeExifTag *>(tag), 0, &ok);
    return single(tag, ORBE_EXIF_SRATIONAL) && ok;
}

// Leaves v untouched on failure, which lets render try single_long next with the same variable.
// With a count of exactly 1, index 0 is in range once the array exists.
bool single_short(const orbeExifTag *tag, unsigned &v) {
    if (!single(tag, ORBE_EXIF_SHORT) || !tag->short_values) return false;
    v = tag->short_values[0];
    return true;
}

bool single_long(const orbeExifTag *tag, unsigned &v) {
    if (!single(tag, ORBE_EXIF_LONG) || !tag->long_values) return false;
    v = tag->long_values[0];
    return true;
}

// Below one second the reciprocal is shown: 0.004 gives "1/250 sec". From 1.0 up the seconds are
// shown as a whole number, so 2.0 gives "2 sec".
std::string exposure_time(double r) { return r < 1.0 ? format("1/%1.0f sec", 1.0 / r) : format("%1.0f sec", r); }

// Shutter speed as an APEX value: the exposure lasts 1 / 2^r seconds.  2^r
// is computed exactly for whole r so that 8 gives 1/256 sec, not 1/255.
std::string shutter_speed(double r) {
    // Here t is the divisor in 1/t seconds, not the duration: a positive r means a fraction of a
    // second, a negative r a long exposure.
    double t = std::exp2(r);
    // Dropping the fraction first keeps printf from rounding up: r = 6.5 gives 90.5..., shown as
    // "1/90 sec" and not 1/91.
    if (t > 1.0) t = std::floor(t);
    if (t < 1.0) {
        // For t below 1 the duration 1/t exceeds one second, so it is printed as seconds, rounded
        // to the nearest whole with halves going up. With r = -1.5, t is about 0.354 and the
        // inverse about 2.83, which gives "3 sec".
        const double inverse = 1.0 / t;
        double seconds = std::floor(inverse);
        if (inverse - seconds >= 0.5) seconds += 1.0;
        return format("%1.0f sec", seconds);
    }
    // A t of exactly 1 also ends up here, so r = 0 gives "1/1 sec".
    return format("1/%1.0f sec", t);
}

// Converts an APEX aperture to an F number, the square root of 2^r: r = 3 gives 2.83, shown as "F
// 2.8", and r = 4 gives "F 4.0".
std::string aperture(double r) { return format("F %1.1f", std::exp2(r / 2.0)); }

// Picks the rendering by tag number, and the helper for each case enforces the stored type and the
// single value. A false result means that the tag has no readable text, which covers an unlisted
// number, an unexpected type or count, and a code without a row.
bool render(const orbeExifTag *tag, std::string &out) {
    unsigned v = 0;
    double r = 0.0;
    switch (tag->tag_id) {
        case 274: return short_code(tag, kOrientation, out);
        case 296: return short_code(tag, kResolutionUnit, out);
        case 34850: return short_code(tag, kExposureProgram, out);
        case 37383: return short_code(tag, kMeteringMode, out);
        case 37384: return short_code(tag, kLightSource, out);
        case 37385: return short_code(tag, kFlash, out);
        case 40961: return short_code(tag, kColorSpace, out);
        case 41495: return short_code(tag, kSensingMethod, out);
        case 41986: return short_code(tag, kExposureMode, out);
        case 41987: return short_code(tag, kWhiteBalance, out);
        case 41990: return short_code(tag, kSceneCaptureType, out);
        case 41991: return short_code(tag, kGainControl, out);
        case 41992:
        case 41994: return short_code(tag, kContrastSharpness, out);
        case 41993: return short_code(tag, kSaturation, out);
        case 41996: return short_code(tag, kSubjectDistanceRange, out);
        case 34855:
            if (!single_short(tag, v)) return false;
            out = format("%u ISO", v);
            return true;
        case 40962:
        case 40963:
            // Image dimensions may be stored as SHORT or LONG, so both are accepted. At most one
            // of the two calls can succeed, as a tag has one type.
            if (!single_short(tag, v) && !single_long(tag, v)) return false;
            out = format("%u pixels", v);
            return true;
        case 41989:
            if (!single_short(tag, v)) return false;
            out = format("%u mm", v);
            return true;
        case 33434:
            if (!single_rational(tag, r)) return false;
            out = exposure_time(r);
            return true;
        // This value is already an F number and is printed as it is, 28/10 as "F 2.8". The two
        // tags that go through aperture() hold APEX values and need the conversion first.
        case 33437:
            if (!single_rational(tag, r)) return false;
            out = format("F %1.1f", r);
            return true;
        case 37377:
            if (!single_srational(tag, r)) return false;
            out = shutter_speed(r);
            return true;
        case 37378:
        case 37381:
            if (!single_rational(tag, r)) return false;
            out = aperture(r);
            return true;
        // Read as a signed rational because the value may be negative: -1/3 gives "-0.33 EV".
        case 37380:
            if (!single_srational(tag, r)) return false;
            out = format("%1.2f EV", r);
            return true;
        case 37386:
            if (!single_rational(tag, r)) return false;
            out = format("%1.1f mm", r);
            return true;
        default: return false;
    }
}

}  // namespace

// Rendering goes into a local string that is moved to out at the end, so out is unchanged whenever
// the result is false. An empty text, which format returns when snprintf fails, counts as no text.
bool human_readable(const orbeExifTag *tag, std::string &out) {
    if (!tag) return false;
    std::string text;
    if (!render(tag, text) || text.empty()) return false;
    out = std::move(text);
    return true;
}

}  // namespace nerita::exif

// When there is no readable text, str is left as it was and ok becomes 0, so callers should check
// ok before reading the buffer. A text cut to fit len still reports 1.
extern "C" NERITA_API void orbeExifTagGetHumanReadable(orbeExifTag *tag, char *str, int len, int *ok) {
    const bool done = nerita::c_guard(false, [&] {
        std::string text;
        if (!nerita::exif::human_readable(tag, text)) return false;
        nerita::exif::copy_text(text, str, len);
        return true;
    });
    // Set after the guarded call from its result, so ok is written on failure as well; a caller
    // that does not need it may pass null.
    if (ok) *ok = done ? 1 : 0;
}
