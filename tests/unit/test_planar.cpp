// Planar measures computed without the geometry engine.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "geom_builders.h"

namespace {
// The ring belongs to no collection, so the test that asks for it has to release it with
// orbeFreeRing.
orbeRing *ring_of(std::initializer_list<XY> pts) {
    orbeRing *r = orbeAllocRing(int(pts.size()));
    fill(r->coords, pts);
    return r;
}
}  // namespace

TEST(Planar, LengthAreaCentroid) {
    double seg[4] = {0, 0, 3, 4};
    EXPECT_EQ(orbeMeasureLength(seg, 1), 0.0);
    EXPECT_EQ(orbeMeasureLength(seg, 2), 5.0);
    orbeRing *ccw = ring_of(unit_square());
    // The same square in the opposite direction. Area and centroid must not depend on the
    // direction, and only the clockwise flag tells the two apart.
    orbeRing *cw = ring_of({{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}});
    EXPECT_EQ(orbeMeasureArea(ccw), 1.0);
    EXPECT_EQ(orbeMeasureArea(cw), 1.0);
    EXPECT_EQ(orbeMeasureArea(nullptr), 0.0);
    double x = 0, y = 0;
    orbeRingCentroid(ccw, &x, &y);
    EXPECT_DOUBLE_EQ(x, 0.5);
    EXPECT_DOUBLE_EQ(y, 0.5);
    orbeRingCentroid(cw, &x, &y);
    EXPECT_DOUBLE_EQ(x, 0.5);
    EXPECT_DOUBLE_EQ(y, 0.5);
    // The true centroid keeps its sign.
    orbeRing *neg = ring_of({{-3, -3}, {-2, -3}, {-2, -2}, {-3, -2}, {-3, -3}});
    orbeRingCentroid(neg, &x, &y);
    EXPECT_DOUBLE_EQ(x, -2.5);
    EXPECT_DOUBLE_EQ(y, -2.5);
    orbeRingCentroid(nullptr, &x, &y);
    // Without a ring there is no centroid, and x is set to -DBL_MAX to say so.
    EXPECT_EQ(x, -DBL_MAX);
    orbeClockwise(cw);
    orbeClockwise(ccw);
    // orbeClockwise stores its answer in the ring's flag, so it has to run before the flag is
    // read.
    EXPECT_EQ(cw->clockwise, 1);
    EXPECT_EQ(ccw->clockwise, 0);
    orbeFreeRing(ccw);
    orbeFreeRing(cw);
    orbeFreeRing(neg);
}

TEST(Planar, PointInRingAndPolygon) {
    orbeRing *sq = ring_of(unit_square());
    EXPECT_EQ(orbeIsPointOnRingSurface(sq, 0.5, 0.5), 1);
    EXPECT_EQ(orbeIsPointOnRingSurface(sq, 1.5, 0.5), 0);
    // A point on the left edge counts as inside and one on the right edge as outside, so the
    // boundary is not treated evenly.
    EXPECT_EQ(orbeIsPointOnRingSurface(sq, 0, 0.5), 1);
    EXPECT_EQ(orbeIsPointOnRingSurface(sq, 1, 0.5), 0);
    orbeFreeRing(sq);
    Coll g(orbeAllocGeomColl());
    orbePolygon *p =
        add_polygon(g.get(), {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{{4, 4}, {6, 4}, {6, 6}, {4, 6}, {4, 4}}});
    // (5, 5) lies within the exterior but also in the hole from 4 to 6, and the hole wins.
    EXPECT_EQ(orbeIsPointOnPolygonSurface(p, 5, 5), 0);
    EXPECT_EQ(orbeIsPointOnPolygonSurface(p, 2, 2), 1);
    EXPECT_EQ(orbeIsPointOnPolygonSurface(p, 12, 2), 0);
}

TEST(Planar, DistanceAndIntersection) {
    double line[4] = {0, 0, 10, 0};
    EXPECT_DOUBLE_EQ(orbeMinDistance(5, 3, line, 2), 3.0);
    // The foot of the perpendicular would be at x = -4, off the segment, so the nearest place is
    // the vertex (0, 0), at distance 5.
    EXPECT_DOUBLE_EQ(orbeMinDistance(-4, 3, line, 2), 5.0);
    // One vertex is not a line: the result is DBL_MAX even though the point lies exactly on that
    // vertex.
    EXPECT_EQ(orbeMinDistance(0, 0, line, 1), DBL_MAX);
    double x = -7, y = -7;
    EXPECT_EQ(orbeIntersect(&x, &y, 0, 0, 2, 2, 0, 2, 2, 0), 1);
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_DOUBLE_EQ(y, 1);
    x = y = -7;
    // Two segments that merely share an end point, here (1, 1), do not count as crossing.
    EXPECT_EQ(orbeIntersect(&x, &y, 0, 0, 1, 1, 1, 1, 2, 0), 0);
    EXPECT_EQ(orbeIntersect(&x, &y, 0, 0, 2, 2, 0, 1, 2, 3), 0);
    // Without a crossing the outputs keep their old values, which is why they are preset to -7.
    EXPECT_EQ(x, -7);
    EXPECT_EQ(orbeIntersect(&x, &y, 1, -1, 1, 3, 0, 0, 2, 2), 1);  // vertical A
    EXPECT_DOUBLE_EQ(y, 1);
}

TEST(Planar, DegenerateRings) {
    // Fewer than two vertices: no area.  Orientation of an empty ring is 0,
    // of a ring whose area is NaN is 1.
    orbeRing *one = ring_of({{3, 4}});
    EXPECT_EQ(orbeMeasureArea(one), 0.0);
    one->points = 0;
    // The flag is preset to 1 so that the change to 0 can be seen.
    one->clockwise = 1;
    orbeClockwise(one);
    EXPECT_EQ(one->clockwise, 0);
    orbeFreeRing(one);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    orbeRing *with_nan = ring_of({{0, 0}, {nan, 0}, {1, 1}, {0, 0}});
    orbeClockwise(with_nan);
    EXPECT_EQ(with_nan->clockwise, 1);
    orbeFreeRing(with_nan);

    // A ring of zero area has no finite centroid.
    orbeRing *flat = ring_of({{0, 0}, {1, 1}, {2, 2}, {0, 0}});
    // The vertices lie on one line, so the ring encloses nothing.
    double x = 0, y = 0;
    orbeRingCentroid(flat, &x, &y);
    EXPECT_FALSE(std::isfinite(x));
    EXPECT_FALSE(std::isfinite(y));
    orbeFreeRing(flat);

    // Records that claim vertices or holes but hold no arrays are not read.
    orbeRing bare{};
    bare.points = 5;
    orbeRingCentroid(&bare, &x, &y);
    EXPECT_FALSE(std::isfinite(x));
    EXPECT_EQ(orbeMeasureArea(&bare), 0.0);
    EXPECT_EQ(orbeIsPointOnRingSurface(&bare, 0, 0), 0);
    orbeRing *sq = ring_of({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    orbePolygon no_holes{};
    // The polygon only borrows the ring, which is released separately at the end.
    no_holes.exterior = sq;
    no_holes.num_interiors = 3;
    EXPECT_EQ(orbeIsPointOnPolygonSurface(&no_holes, 5, 5), 1);
    EXPECT_EQ(orbeIsPointOnPolygonSurface(nullptr, 5, 5), 0);
    orbeFreeRing(sq);
}

TEST(Planar, DistanceAndIntersectionCornerCases) {
    // Zero-length segments add nothing beyond their vertex.
    double repeated[6] = {0, 0, 0, 0, 10, 0};
    // The first segment has no length and so no direction to project on. The second one still
    // gives the distance 3.
    EXPECT_DOUBLE_EQ(orbeMinDistance(5, 3, repeated, 3), 3.0);
    double dot[4] = {3, 4, 3, 4};
    EXPECT_DOUBLE_EQ(orbeMinDistance(0, 0, dot, 2), 5.0);

    double x = -7, y = -7;
    // Both vertical: parallel.
    EXPECT_EQ(orbeIntersect(&x, &y, 1, 0, 1, 2, 2, -1, 2, 3), 0);
    // B vertical.
    EXPECT_EQ(orbeIntersect(&x, &y, 0, 0, 2, 2, 1.5, -1, 1.5, 3), 1);
    EXPECT_DOUBLE_EQ(x, 1.5);
    EXPECT_DOUBLE_EQ(y, 1.5);
    // Crossing at an end point of B: the bounds are included.
    EXPECT_EQ(orbeIntersect(&x, &y, 0, 0, 2, 2, 1, 1, 3, 0), 1);
    EXPECT_DOUBLE_EQ(x, 1.0);
    EXPECT_DOUBLE_EQ(y, 1.0);
    // Lines that cross outside the segments, and a NaN coordinate.
    x = y = -7;
    // The lines y = x and y = 3 - x / 6 meet at x = 18 / 7, about 2.57: within B, but beyond the
    // end of A at 1.
    EXPECT_EQ(orbeIntersect(&x, &y, 0, 0, 1, 1, 0, 3, 3, 2.5), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(orbeIntersect(&x, &y, 0, 0, 2, 2, 0, 2, nan, 0), 0);
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, -7);
}
