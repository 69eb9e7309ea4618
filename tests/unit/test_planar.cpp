// Planar measures computed without the geometry engine.
#include <gtest/gtest.h>

#include <cfloat>

#include "geom_builders.h"

namespace {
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
    EXPECT_EQ(x, -DBL_MAX);
    orbeClockwise(cw);
    orbeClockwise(ccw);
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
    EXPECT_EQ(orbeIsPointOnRingSurface(sq, 0, 0.5), 1);
    EXPECT_EQ(orbeIsPointOnRingSurface(sq, 1, 0.5), 0);
    orbeFreeRing(sq);
    Coll g(orbeAllocGeomColl());
    orbePolygon *p = add_polygon(g.get(), {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
                                 {{{4, 4}, {6, 4}, {6, 6}, {4, 6}, {4, 4}}});
    EXPECT_EQ(orbeIsPointOnPolygonSurface(p, 5, 5), 0);
    EXPECT_EQ(orbeIsPointOnPolygonSurface(p, 2, 2), 1);
    EXPECT_EQ(orbeIsPointOnPolygonSurface(p, 12, 2), 0);
}

TEST(Planar, DistanceAndIntersection) {
    double line[4] = {0, 0, 10, 0};
    EXPECT_DOUBLE_EQ(orbeMinDistance(5, 3, line, 2), 3.0);
    EXPECT_DOUBLE_EQ(orbeMinDistance(-4, 3, line, 2), 5.0);
    EXPECT_EQ(orbeMinDistance(0, 0, line, 1), DBL_MAX);
    double x = -7, y = -7;
    EXPECT_EQ(orbeIntersect(&x, &y, 0, 0, 2, 2, 0, 2, 2, 0), 1);
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_DOUBLE_EQ(y, 1);
    x = y = -7;
    EXPECT_EQ(orbeIntersect(&x, &y, 0, 0, 1, 1, 1, 1, 2, 0), 0);
    EXPECT_EQ(orbeIntersect(&x, &y, 0, 0, 2, 2, 0, 1, 2, 3), 0);
    EXPECT_EQ(x, -7);
    EXPECT_EQ(orbeIntersect(&x, &y, 1, -1, 1, 3, 0, 0, 2, 2), 1);  // vertical A
    EXPECT_DOUBLE_EQ(y, 1);
}
