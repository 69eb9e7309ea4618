// test_rectangle_fold.cpp -- the rectangle of a line's vertices equals the
// plain in-order fold, bit for bit (NaN skipped, of 0.0 and -0.0 the first
// seen kept), for every vertex count and mix of special values.  Built
// twice: against the library (its SSE2 path on x86) and with the geometry
// model compiled in under NERITA_NO_SSE2 (the portable path), so both paths
// are held to the same answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "nerita/core.h"

namespace {

struct Rect {
    double min_x, min_y, max_x, max_y;
};

Rect reference_fold(const std::vector<double> &c) {
    Rect r{1.7976931348623157e308, 1.7976931348623157e308, -1.7976931348623157e308, -1.7976931348623157e308};
    for (size_t i = 0; i + 1 < c.size(); i += 2) {
        if (r.min_x > c[i]) r.min_x = c[i];
        if (r.min_y > c[i + 1]) r.min_y = c[i + 1];
        if (r.max_x < c[i]) r.max_x = c[i];
        if (r.max_y < c[i + 1]) r.max_y = c[i + 1];
    }
    return r;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_fold(const std::vector<double> &coords) {
    const int n = int(coords.size() / 2);
    orbeLinestring *line = orbeAllocLinestring(n);
    ASSERT_NE(line, nullptr);
    if (n > 0) std::memcpy(line->coords, coords.data(), coords.size() * sizeof(double));
    orbeMbrLinestring(line);
    const Rect want = reference_fold(coords);
    EXPECT_TRUE(same_bits(line->min_x, want.min_x)) << n << ": " << line->min_x << " vs " << want.min_x;
    EXPECT_TRUE(same_bits(line->min_y, want.min_y)) << n << ": " << line->min_y << " vs " << want.min_y;
    EXPECT_TRUE(same_bits(line->max_x, want.max_x)) << n << ": " << line->max_x << " vs " << want.max_x;
    EXPECT_TRUE(same_bits(line->max_y, want.max_y)) << n << ": " << line->max_y << " vs " << want.max_y;
    orbeFreeLinestring(line);
}

TEST(RectangleFold, EqualsThePlainFold) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double special[] = {0.0, -0.0, nan, 1.0, -1.0, 1e308, -1e308, 5.5};
    std::mt19937 rng(15);
    std::uniform_int_distribution<int> pick(0, 7);
    std::uniform_real_distribution<double> any(-100.0, 100.0);
    for (int n = 0; n <= 17; n++) {
        for (int round = 0; round < 200; round++) {
            std::vector<double> coords(size_t(2 * n));
            for (double &v : coords) v = round % 2 ? special[pick(rng)] : any(rng);
            expect_fold(coords);
        }
    }
    // The signed-zero ties that decide by vertex order.
    expect_fold({0.0, -0.0, -0.0, 0.0});
    expect_fold({-0.0, 0.0, 1.0, 1.0, 0.0, -0.0});
    expect_fold({nan, nan, -0.0, 0.0, 0.0, -0.0, nan, 2.0});
}

}  // namespace
