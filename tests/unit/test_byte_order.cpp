// Byte-order helpers at aligned and odd addresses, in both orders.
#include <gtest/gtest.h>

#include <cstring>

#include "nerita.h"

// Checks the 16, 32 and 64 bit import and export helpers against byte patterns written by hand,
// and the rounding and absolute value helpers at their edge values. The last two arguments of a
// byte-order helper are the order of the bytes, 1 for little-endian, and that of the host, which
// must be little-endian here.
TEST(ByteOrder, IntegersAndDoubles) {
    const int arch = orbeEndianArch();
    EXPECT_EQ(arch, 1);
    unsigned char buf[16] = {0};
    // Offsets 0 and 1 are neighbours, so one of them is an odd address wherever the buffer starts.
    for (int at : {0, 1, 3}) {
        unsigned char *p = buf + at;
        p[0] = 0xFF;
        p[1] = 0xFF;
        // The result must keep its sign: FF FF is -1 and not 65535.
        EXPECT_EQ(orbeImport16(p, 1, arch), -1);
        EXPECT_EQ(orbeImport16(p, 0, arch), -1);
        p[0] = 1;
        p[1] = 2;
        EXPECT_EQ(orbeImport16(p, 1, arch), 0x0201);
        EXPECT_EQ(orbeImport16(p, 0, arch), 0x0102);
        const unsigned char most_negative[4] = {0, 0, 0, 0x80};
        std::memcpy(p, most_negative, 4);
        EXPECT_EQ(orbeImport32(p, 1, arch), INT32_MIN);
        orbeExport32(p, 1, 0, arch);
        EXPECT_EQ(p[3], 1);
        EXPECT_EQ(p[0], 0);
        orbeExport16(p, 0x0102, 0, arch);
        EXPECT_EQ(p[0], 1);
        EXPECT_EQ(p[1], 2);
        orbeExport16(p, 0x0102, 1, arch);
        EXPECT_EQ(p[0], 2);
        orbeExport64(p, 1.0, 1, arch);
        const unsigned char le[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
        EXPECT_EQ(std::memcmp(p, le, 8), 0);
        EXPECT_EQ(orbeImport64(p, 1, arch), 1.0);
        orbeExport64(p, 1.0, 0, arch);
        const unsigned char be[8] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(p, be, 8), 0);
        EXPECT_EQ(orbeImport64(p, 0, arch), 1.0);
    }
}

TEST(MathHelpers, RoundAndAbs) {
    EXPECT_EQ(math_round(0.49999), 0.0);
    // Halves go up, not away from zero: -2.5 gives -2, where std::round gives -3.
    EXPECT_EQ(math_round(0.5), 1.0);
    EXPECT_EQ(math_round(-0.5), 0.0);
    EXPECT_EQ(math_round(-1.5), -1.0);
    EXPECT_EQ(math_round(2.5), 3.0);
    EXPECT_EQ(math_round(-2.5), -2.0);
    EXPECT_EQ(math_llabs(-5), 5);
    EXPECT_EQ(math_llabs(7), 7);
    // The positive value does not fit in 64 bits, so the result stays negative.
    EXPECT_EQ(math_llabs(INT64_MIN), INT64_MIN);
    EXPECT_STREQ(nerita_version(), "2.3.1");
    EXPECT_STREQ(neritaversion, "2.3.1");
}
