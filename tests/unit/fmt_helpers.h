// Shared helpers of the format tests: reading WKT into a geometry and
// writing it back, and random geometries with arbitrary coordinates.
#ifndef NERITA_TESTS_FMT_HELPERS_H
#define NERITA_TESTS_FMT_HELPERS_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "encodings/wkt_full.h"

namespace fmt_test {

// Converts between WKT text and geometries for the format tests, makes geometries with random
// coordinates, and compares two geometries bit for bit. A conversion that goes the wrong way is
// recorded as a test failure but does not stop the helper, so wkt can still hand a null pointer to
// its caller. random_geometry takes each coordinate from random_double, and
// expect_same_coordinates checks such a geometry against what a format gave back.
inline nerita::GeomPtr wkt(const std::string &text) {
    std::string error;
    nerita::GeomPtr g = nerita::read_wkt_full(text.data(), text.size(), error);
    EXPECT_TRUE(g) << text << ": " << error;
    return g;
}

// The message is returned even if the text was read after all; the recorded failure then tells the
// two cases apart.
inline std::string wkt_error(const std::string &text) {
    std::string error;
    nerita::GeomPtr g = nerita::read_wkt_full(text.data(), text.size(), error);
    EXPECT_FALSE(g) << text;
    return error;
}

inline std::string to_wkt(const orbeGeomColl *g) {
    std::string out;
    EXPECT_TRUE(nerita::write_wkt_full(g, out));
    return out;
}

// A finite double from anywhere in the range, special values included.
inline double random_double(std::mt19937_64 &rng) {
    static const double specials[] = {1e-300, 0.1, -0.0, 1e21, 5e-324, -5e-324, 1.7976931348623157e308, 0.0, 1e-7};
    // About one draw in four takes a listed value. Random bits would hardly ever give -0.0 or
    // 5e-324, the smallest subnormal, and these are easily lost in a text format.
    if (rng() % 4 == 0) return specials[rng() % (sizeof specials / sizeof *specials)];
    // Bits with a full exponent mean infinity or NaN. That is one pattern in 2048, so the loop
    // rarely runs twice.
    for (;;) {
        double v;
        const uint64_t bits = rng();
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) return v;
    }
}

// Comparing bytes tells -0.0 from 0.0, which == calls equal.
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every coordinate of a and b, in list order, has the same bits.
inline void expect_same_coordinates(const orbeGeomColl *a, const orbeGeomColl *b) {
    const orbePoint *p = a->first_point, *q = b->first_point;
    for (; p && q; p = p->next, q = q->next) {
        EXPECT_TRUE(same_bits(p->x, q->x)) << p->x << " " << q->x;
        EXPECT_TRUE(same_bits(p->y, q->y));
    }
    // The loop stops at the end of the shorter list, so a point left over on either side means
    // that the counts differ.
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(q, nullptr);
    const orbeLinestring *l = a->first_linestring, *m = b->first_linestring;
    for (; l && m; l = l->next, m = m->next) {
        // The counts must match before the loop indexes both arrays. ASSERT leaves only this
        // helper; the calling test runs on.
        ASSERT_EQ(l->points, m->points);
        for (int i = 0; i < 2 * l->points; i++) EXPECT_TRUE(same_bits(l->coords[i], m->coords[i]));
    }
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(m, nullptr);
    const orbePolygon *g = a->first_polygon, *h = b->first_polygon;
    for (; g && h; g = g->next, h = h->next) {
        ASSERT_EQ(g->num_interiors, h->num_interiors);
        ASSERT_EQ(g->exterior->points, h->exterior->points);
        for (int i = 0; i < 2 * g->exterior->points; i++)
            EXPECT_TRUE(same_bits(g->exterior->coords[i], h->exterior->coords[i]));
        for (int r = 0; r < g->num_interiors; r++) {
            ASSERT_EQ(g->interiors[r].points, h->interiors[r].points);
            for (int i = 0; i < 2 * g->interiors[r].points; i++)
                EXPECT_TRUE(same_bits(g->interiors[r].coords[i], h->interiors[r].coords[i]));
        }
    }
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(h, nullptr);
}

// A random geometry of a random type with random coordinates (rings closed).
inline nerita::GeomPtr random_geometry(std::mt19937_64 &rng) {
    nerita::GeomPtr g(orbeAllocGeomColl());
    // Classes 1 to 3 are single items, 4 to 6 their multi forms, and 7 a mixed collection.
    const int cls = 1 + int(rng() % 7);
    g->declared_type = cls;
    auto line = [&](int n) {
        orbeLinestring *l = orbeAddLinestringToGeomColl(g.get(), n);
        for (int i = 0; i < 2 * n; i++) l->coords[i] = random_double(rng);
    };
    auto fill_ring = [&](orbeRing *r) {
        // The last vertex is left out here and then copied from the first. With 4 points, indexes
        // 0 to 5 are random, and 6 and 7 repeat 0 and 1.
        for (int i = 0; i < 2 * r->points - 2; i++) r->coords[i] = random_double(rng);
        r->coords[2 * r->points - 2] = r->coords[0];
        r->coords[2 * r->points - 1] = r->coords[1];
    };
    auto polygon = [&] {
        const int holes = int(rng() % 3);
        // A closed ring needs at least 4 points, a triangle with its first vertex repeated. The
        // exterior gets 4 to 7 points, each hole 4 to 6.
        orbePolygon *p = orbeAddPolygonToGeomColl(g.get(), 4 + int(rng() % 4), holes);
        fill_ring(p->exterior);
        for (int h = 0; h < holes; h++) fill_ring(orbeAddInteriorRing(p, h, 4 + int(rng() % 3)));
    };
    const int count = cls <= 3 ? 1 : 1 + int(rng() % 4);
    for (int i = 0; i < count; i++) {
        // A collection draws a new kind for each item, while a multi class keeps one: class 5
        // gives 5 - 3 = 2, so all its items are lines.
        const int kind = cls == 7 ? 1 + int(rng() % 3) : cls <= 3 ? cls : cls - 3;
        if (kind == 1) orbeAddPointToGeomColl(g.get(), random_double(rng), random_double(rng));
        if (kind == 2) line(2 + int(rng() % 5));
        if (kind == 3) polygon();
    }
    return g;
}

}  // namespace fmt_test

#endif
