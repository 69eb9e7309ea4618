// Shortest round-trip decimals and the strict number reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "encodings/number_text.h"

using nerita::append_number;
using nerita::append_shortest;
using nerita::read_number;

namespace {

// Formats v into a new string. A refusal is recorded as a test failure, so this suits finite
// values only.
std::string shortest(double v) {
    std::string s;
    EXPECT_TRUE(append_shortest(s, v));
    return s;
}

// Reads s and requires that the reader stops exactly at its end. Text left over or a null result
// for a syntax error fails the check.
double read_back(const std::string &s) {
    double v = 0;
    bool oor;
    const char *end = read_number(s.data(), s.data() + s.size(), v, oor);
    EXPECT_EQ(end, s.data() + s.size()) << s;
    return v;
}

}  // namespace

TEST(FmtNumberText, LayoutOfTypicalValues) {
    // The neighbours show where the layout changes: 1e20 is still written in full but 1e21 gets an
    // exponent, and 0.000001 is plain where 1e-7 is not. Negative zero keeps its sign, and
    // 0.30000000000000004 needs all 17 digits to differ from 0.3.
    const std::pair<double, const char *> cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {123456.789, "123456.789"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1e-6, "0.000001"},
        {1e-7, "1e-7"},
        {5e-324, "5e-324"},
        {1e-300, "1e-300"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.30000000000000004, "0.30000000000000004"},
        {12.0, "12"},
        {1.5e300, "1.5e+300"},
    };
    for (const auto &c : cases) EXPECT_EQ(shortest(c.first), c.second);
}

TEST(FmtNumberText, NonFiniteIsRefused) {
    // The existing x shows that a refused value leaves the string untouched, with no half-written
    // number behind it.
    std::string s = "x";
    EXPECT_FALSE(append_shortest(s, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(append_shortest(s, -std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(append_number(s, std::numeric_limits<double>::infinity(), 3));
    EXPECT_EQ(s, "x");
}

TEST(FmtNumberText, RandomDoublesReadBackExactly) {
    std::mt19937_64 rng(17);
    for (int i = 0; i < 200000; i++) {
        double v;
        // Random bits spread over all exponents, including subnormals, which a uniform range of
        // values would hardly reach.
        const uint64_t bits = rng();
        std::memcpy(&v, &bits, sizeof v);
        // Patterns with all exponent bits set are infinities or NaN, about 1 in 2048, and have no
        // decimal text.
        if (!std::isfinite(v)) continue;
        const std::string s = shortest(v);
        const double back = read_back(s);
        // Comparing the bytes also tells -0 from 0, which == treats as equal.
        ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << s;
        ASSERT_EQ(std::strtod(s.c_str(), nullptr), v) << s;  // any C reader agrees
    }
}

TEST(FmtNumberText, PrecisionCapsDecimals) {
    std::string s;
    append_number(s, 1.23456789, 3);
    s += ' ';
    // The cap of 3 is a maximum, not a fixed width, so 2.0 gives 2; a cap of -1 below means
    // shortest form.
    append_number(s, 2.0, 3);
    s += ' ';
    append_number(s, 0.1, -1);
    EXPECT_EQ(s, "1.235 2 0.1");
}

TEST(FmtNumberText, StrictReaderGrammar) {
    struct Case {
        const char *text;
        bool ok;
        double value;
    };
    // A dangling exponent as in 1e is refused as a whole instead of being read as 1, and a value
    // too large for a double is refused too.
    const Case cases[] = {{"1", true, 1},    {"-1.5", true, -1.5}, {"+2", true, 2},      {".5", true, 0.5},
                          {"5.", true, 5},   {"1e3", true, 1000},  {"1E-2", true, 0.01}, {"inf", false, 0},
                          {"nan", false, 0}, {"0x10", true, 0},    {"e5", false, 0},     {"1e", false, 0},
                          {"-", false, 0},   {".", false, 0},      {"+-1", false, 0},    {"1e400", false, 0}};
    for (const auto &c : cases) {
        // The odd start value exposes a reader that reports success without storing a number.
        double v = -99;
        bool oor = false;
        const char *end = read_number(c.text, c.text + std::strlen(c.text), v, oor);
        // Only null or not null matters here, so a number followed by other text counts as read.
        EXPECT_EQ(end != nullptr, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // "0x10" reads the number 0 and leaves "x10" to the caller.
    const char *hex = "0x10";
    double v;
    bool oor;
    EXPECT_EQ(read_number(hex, hex + 4, v, oor), hex + 1);
    EXPECT_EQ(read_number("1e400", "1e400" + 5, v, oor), nullptr);
    // Overflow and bad syntax both return null; this flag is what tells them apart.
    EXPECT_TRUE(oor);
}
