// Numbers in the text formats are read and written without the C library's
// locale-bound conversions, yet give exactly what those give under the "C"
// locale: the WKT writer's "%1.6f" and the SVG writer's "%.*f" with the
// trailing-zero rule (rounding, negative zero, huge and tiny magnitudes,
// NaN and infinities), and the parser's values those of strtod.  Random doubles are compared with snprintf and strtod.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geom_builders.h"

namespace {

// snprintf's fixed-point text with trailing zeros (then the point) removed,
// never the first character.
std::string printf_fixed(double v, int precision) {
    std::vector<char> buf(2000);
    std::snprintf(buf.data(), buf.size(), "%.*f", precision, v);
    std::string s = buf.data();
    if (s.find('.') != std::string::npos) {
        while (s.size() > 1 && s.back() == '0') s.pop_back();
        if (s.size() > 1 && s.back() == '.') s.pop_back();
    }
    return s;
}

std::string wkt_point(double x, double y) {
    Coll g(orbeAllocGeomColl());
    orbeAddPointToGeomColl(g.get(), x, y);
    g->declared_type = ORBE_POINT;
    char *p = nullptr;
    orbeOutWkt(g.get(), &p);
    std::string s = p ? p : "<null>";
    std::free(p);
    return s;
}

std::string svg_point(double x, double y, int precision) {
    Coll g(orbeAllocGeomColl());
    orbeAddPointToGeomColl(g.get(), x, y);
    char *p = nullptr;
    orbeOutSvg(g.get(), &p, 0, precision);
    std::string s = p ? p : "<null>";
    std::free(p);
    return s;
}

double from_bits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Doubles of every kind: random bit patterns (all magnitudes, subnormals,
// NaNs), decimal-looking values near rounding boundaries, exact ties of the
// sixth decimal, and the special values.
std::vector<double> sample_doubles() {
    std::mt19937_64 rng(17);
    std::vector<double> v = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             0.5,
                             1.5,
                             2.5,
                             -2.5,
                             1e6,
                             0.1234567,
                             -1e-7,
                             1e-7,
                             5e-7,
                             0.0000005,
                             0.0078125,
                             -0.0078125,
                             0.2421875,
                             1.0000005,
                             123456.7890125,
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(),
                             1e15,
                             1e16,
                             1e17,
                             9007199254740993.0,
                             4503599627370495.5};
    for (int i = 0; i < 20000; i++) v.push_back(from_bits(rng()));
    std::uniform_int_distribution<int64_t> ints(-2000000000000LL, 2000000000000LL);
    std::uniform_int_distribution<int> exp(-12, 6);
    for (int i = 0; i < 20000; i++) {
        const double d = double(ints(rng)) * std::pow(10.0, exp(rng));
        v.push_back(d);
        v.push_back(std::nextafter(d, 0.0));
        v.push_back(std::nextafter(d, 1e300));
    }
    // Exact binary ties at the sixth and later decimals: k / 2^7 .. k / 2^20.
    for (int i = 0; i < 5000; i++) {
        const int shift = 7 + int(rng() % 14);
        v.push_back(double(int64_t(rng() % 4000000) - 2000000) / double(1 << shift));
    }
    return v;
}

}  // namespace

TEST(NumberText, WktWriterEqualsPrintfSixDecimals) {
    const std::vector<double> values = sample_doubles();
    for (size_t i = 0; i + 1 < values.size(); i += 2) {
        const double x = values[i], y = values[i + 1];
        const std::string expected = "POINT(" + printf_fixed(x, 6) + " " + printf_fixed(y, 6) + ")";
        ASSERT_EQ(wkt_point(x, y), expected) << std::hexfloat << x << " " << y;
    }
    EXPECT_EQ(wkt_point(-1e-7, -0.0), "POINT(-0 -0)");
    EXPECT_EQ(wkt_point(0.0078125, 2.0000005), "POINT(0.007812 2.000001)");
}

TEST(NumberText, SvgWriterEqualsPrintfAtEveryPrecision) {
    const std::vector<double> values = sample_doubles();
    std::mt19937 rng(3);
    for (size_t i = 0; i < values.size(); i += 3) {
        const int precision = int(rng() % 16);
        const double x = values[i];
        const std::string expected =
            "cx=\"" + printf_fixed(x, precision) + "\" cy=\"" + printf_fixed(-x, precision) + "\"";
        ASSERT_EQ(svg_point(x, x, precision), expected) << std::hexfloat << x << " at " << precision;
    }
}

TEST(NumberText, ParserEqualsStrtod) {
    std::mt19937_64 rng(5);
    // Tokens are at most 255 characters, so every number is within the
    // range of a double; the longest ones reach 1e254 and 1e-253.
    std::vector<std::string> tokens = {"0",
                                       "-0",
                                       "+0",
                                       "5.",
                                       ".5",
                                       "+.5",
                                       "-.5",
                                       "0.1",
                                       "-0.000",
                                       "123456789012345678901234567890",
                                       "1" + std::string(254, '0'),
                                       "-9" + std::string(252, '9') + ".",
                                       "0." + std::string(252, '0') + "1",
                                       "-0." + std::string(250, '0') + "17",
                                       "9007199254740993",
                                       "0.1000000000000000055511151231257827021181583404541015625"};
    std::uniform_int_distribution<int> len(1, 30);
    for (int i = 0; i < 20000; i++) {
        std::string t;
        const int sign = int(rng() % 3);
        if (sign == 1) t += '-';
        if (sign == 2) t += '+';
        const int n = len(rng);
        const int point = int(rng() % (n + 2));  // n + 1: no point
        for (int d = 0; d < n; d++) {
            if (d == point) t += '.';
            t += char('0' + rng() % 10);
        }
        tokens.push_back(t);
    }
    for (const std::string &t : tokens) {
        // A space before "." or after a trailing "." joins two numbers
        // ("1 .5" is 1.5), so such a token takes the place where it cannot.
        const bool as_y = t.back() == '.';
        const std::string text = as_y ? "POINT(1 " + t + ")" : "POINT(" + t + " 1)";
        Coll g(orbeParseWkt(text.c_str(), -1));
        ASSERT_TRUE(g) << t;
        const double expected = std::strtod(t.c_str(), nullptr);
        const double got = as_y ? g->first_point->y : g->first_point->x;
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << t << ": " << got << " vs " << expected;
    }
}
