// Affine transforms in place, angle conversion and reprojection through the
// C interface.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "geom_builders.h"

namespace {

// Coordinates in this system are longitude then latitude, in degrees.
const char *kWgs84 = "+proj=longlat +datum=WGS84 +no_defs";
// Zone 32 is centred on 9 degrees east, where the easting is 500000 metres. The expected values
// below rely on this.
const char *kUtm32 = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs";

// A point, a linestring and a polygon with one hole.
Coll mixed() {
    Coll g(orbeAllocGeomColl());
    orbeAddPointToGeomColl(g.get(), 1, 2);
    add_line(g.get(), {{0, 0}, {3, -4}});
    // Rings repeat their first vertex at the end, so the square has five vertices and the
    // triangular hole four.
    add_polygon(g.get(), {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{{4, 4}, {6, 4}, {6, 6}, {4, 4}}});
    return g;
}

// Flattens a collection into x, y pairs: points first, then lines, then each polygon's exterior
// followed by its holes. The expected lists in the tests follow this order.
std::vector<double> all_coords(orbeGeomColl *g) {
    std::vector<double> out;
    for (orbePoint *p = g->first_point; p; p = p->next) out.insert(out.end(), {p->x, p->y});
    // The coords array holds x and y in turn, so a line of n points spans 2 * n doubles.
    for (orbeLinestring *l = g->first_linestring; l; l = l->next)
        out.insert(out.end(), l->coords, l->coords + 2 * l->points);
    for (orbePolygon *p = g->first_polygon; p; p = p->next) {
        out.insert(out.end(), p->exterior->coords, p->exterior->coords + 2 * p->exterior->points);
        for (int i = 0; i < p->num_interiors; i++)
            out.insert(out.end(), p->interiors[i].coords, p->interiors[i].coords + 2 * p->interiors[i].points);
    }
    return out;
}

}  // namespace

TEST(Affine, EveryVertexAndTheRectangle) {
    Coll g = mixed();
    orbeShiftCoords(g.get(), 1, -1);
    // Twelve vertices, each with 1 added to x and 1 taken from y. Small whole numbers are exact in
    // a double, so plain equality works.
    std::vector<double> want = {2, 1, 1, -1, 4, -5, 1, -1, 11, -1, 11, 9, 1, 9, 1, -1, 5, 3, 7, 3, 7, 5, 5, 3};
    EXPECT_EQ(all_coords(g.get()), want);
    // The rectangle must follow the vertices: x ran from 0 to 10, and y from -4, the line's end,
    // to 10.
    EXPECT_EQ(g->min_x, 1);
    EXPECT_EQ(g->min_y, -5);
    EXPECT_EQ(g->max_x, 11);
    EXPECT_EQ(g->max_y, 9);

    // The calls build on each other: the first point goes from (2, 1) to (4, 3), and the top edge
    // from 9 to 27.
    orbeScaleCoords(g.get(), 2, 3);
    EXPECT_EQ(all_coords(g.get())[0], 4);
    EXPECT_EQ(all_coords(g.get())[1], 3);
    EXPECT_EQ(g->max_y, 27);

    // Swapping exchanges the axes of the rectangle as well, so the old max_y of 27 becomes max_x.
    orbeSwapCoords(g.get());
    EXPECT_EQ(all_coords(g.get())[0], 3);
    EXPECT_EQ(all_coords(g.get())[1], 4);
    EXPECT_EQ(g->max_x, 27);

    // A reflected zero becomes -0.0.
    Coll z(orbeAllocGeomColl());
    orbeAddPointToGeomColl(z.get(), 0, 5);
    // The arguments are flags for x and y: only x is negated here.
    orbeReflectCoords(z.get(), 1, 0);
    // The sign bit has to be read directly, because -0.0 compares equal to 0.
    EXPECT_TRUE(std::signbit(z->first_point->x));
    EXPECT_EQ(z->first_point->y, 5);
    // Any nonzero flag means negate and is not a factor: 7 turns 5 into -5, not -35.
    orbeReflectCoords(z.get(), 0, 7);
    EXPECT_EQ(z->first_point->y, -5);
    EXPECT_EQ(z->min_y, -5);

    // Null geometries are ignored.
    orbeShiftCoords(nullptr, 1, 1);
    orbeScaleCoords(nullptr, 1, 1);
    orbeRotateCoords(nullptr, 1);
    orbeReflectCoords(nullptr, 1, 1);
    orbeSwapCoords(nullptr);
}

TEST(Affine, RotationIsClockwiseAboutTheOrigin) {
    Coll g(orbeAllocGeomColl());
    orbeAddPointToGeomColl(g.get(), 1, 0);
    orbeAddPointToGeomColl(g.get(), 0, 1);
    orbeRotateCoords(g.get(), 90);
    // The cosine of 90 degrees in radians is not quite zero in a double, and the tiny remainder is
    // expected exactly, not rounded away.
    EXPECT_EQ(g->first_point->x, 6.123233995736766e-17);
    EXPECT_EQ(g->first_point->y, -1.0);
    EXPECT_EQ(g->first_point->next->x, 1.0);
    EXPECT_EQ(g->first_point->next->y, 6.123233995736766e-17);
}

TEST(Affine, AngleConversion) {
    EXPECT_EQ(orbeDegsToRads(180), 180 * 0.017453292519943295);
    EXPECT_EQ(orbeRadsToDegs(1), 57.29577951308232);
    EXPECT_EQ(orbeRadsToDegs(orbeDegsToRads(0)), 0);
}

TEST(Reproject, PointsLinesAndRingsKeepTheirShape) {
    Coll g(orbeAllocGeomColl());
    // Set so that the -1 checked below shows the result does not inherit the input's srid, while
    // the declared type is carried over.
    g->srid = 4326;
    g->declared_type = ORBE_GEOMETRYCOLLECTION;
    orbeAddPointToGeomColl(g.get(), 10, 50);
    orbeAddPointToGeomColl(g.get(), 9, 45);
    add_line(g.get(), {{9.5, 45.5}, {11, 47}});
    // The hole reaches (10, 50), outside the exterior ring. Only coordinates are converted, so the
    // rings need not form a valid polygon.
    add_polygon(g.get(), {{9, 45}, {12, 44}, {11, 47}, {9, 45}}, {{{9.5, 45.5}, {11, 47}, {10, 50}, {9.5, 45.5}}});
    const std::vector<double> before = all_coords(g.get());

    Coll r(orbeTransform(g.get(), kWgs84, kUtm32));
    ASSERT_TRUE(r);
    EXPECT_EQ(all_coords(g.get()), before) << "the input is not changed";
    EXPECT_EQ(r->srid, -1);
    EXPECT_EQ(r->declared_type, ORBE_GEOMETRYCOLLECTION);
    ASSERT_NE(r->first_polygon, nullptr);
    EXPECT_EQ(r->first_polygon->num_interiors, 1);
    // Reference values from pyproj over the same PROJ.
    const std::vector<double> want = {
        571666.4475034359, 5539109.815298798, 500000.0,          4982950.400226552,  // points
        539063.3923869737, 5038618.076802373, 652049.036943126,  5207105.327141382,  // line
        500000.0,          4982950.400226552, 740526.3210524906, 4876249.126962001,  // exterior
        652049.036943126,  5207105.327141382, 500000.0,          4982950.400226552,
        539063.3923869737, 5038618.076802373, 652049.036943126,  5207105.327141382,  // hole
        571666.4475034359, 5539109.815298798, 539063.3923869737, 5038618.076802373};
    const std::vector<double> got = all_coords(r.get());
    // Stops the test on a length mismatch, because the loop below indexes both vectors by want's
    // size.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-6) << i;
    // The smallest easting comes from the vertices at 9 degrees east, the zone's centre line.
    EXPECT_NEAR(r->min_x, 500000.0, 1e-6);
    EXPECT_NEAR(r->max_y, 5539109.815298798, 1e-6);

    // And back, in degrees, with another spelling of a geographic system.
    Coll back(orbeTransform(r.get(), kUtm32, "+proj=latlong +ellps=WGS84 +towgs84=0,0,0"));
    ASSERT_TRUE(back);
    // The tolerance is now in degrees, hence 1e-9 where metres used 1e-6.
    const std::vector<double> round_trip = all_coords(back.get());
    for (size_t i = 0; i < before.size(); i++) EXPECT_NEAR(round_trip[i], before[i], 1e-9) << i;
}

TEST(Reproject, FailuresGiveAnEmptyCollection) {
    Coll g(orbeAllocGeomColl());
    g->declared_type = ORBE_MULTIPOINT;
    // This point alone could be projected. The result must still be empty, so one bad vertex
    // discards the whole geometry instead of giving a partial one.
    orbeAddPointToGeomColl(g.get(), 10, 50);
    orbeAddPointToGeomColl(g.get(), 10, 100);  // no latitude: cannot be projected

    Coll failed(orbeTransform(g.get(), kWgs84, kUtm32));
    // Failure is reported as an empty collection, not as null, and keeps the declared type.
    ASSERT_TRUE(failed);
    EXPECT_EQ(orbeIsEmpty(failed.get()), 1);
    EXPECT_EQ(failed->first_point, nullptr);
    EXPECT_EQ(failed->declared_type, ORBE_MULTIPOINT);

    // Each text is tried once as the source and once as the target definition.
    for (const char *bad : {"+proj=nosuchprojection", "", "not a definition at all"}) {
        Coll rejected(orbeTransform(g.get(), bad, kUtm32));
        ASSERT_TRUE(rejected);
        EXPECT_EQ(rejected->first_point, nullptr) << bad;
        Coll rejected2(orbeTransform(g.get(), kWgs84, bad));
        ASSERT_TRUE(rejected2);
        EXPECT_EQ(rejected2->first_point, nullptr) << bad;
    }
    Coll no_text(orbeTransform(g.get(), nullptr, kUtm32));
    ASSERT_TRUE(no_text);
    EXPECT_EQ(no_text->first_point, nullptr);
}

TEST(Reproject, ManyDefinitionPairsAndThreads) {
    // More pairs than the per-thread cache keeps, from several threads at
    // once: every answer must still be right.
    auto zone = [](int z) { return "+proj=utm +zone=" + std::to_string(z) + " +datum=WGS84 +units=m +no_defs"; };
    // Failures are counted in the caller's int, and the main thread checks them after the joins.
    auto work = [&](int seed, int &mismatches) {
        // Later rounds ask again for pairs that the other zones may have pushed out of the cache.
        for (int round = 0; round < 3; round++) {
            for (int z = 1; z <= 24; z++) {
                Coll g(orbeAllocGeomColl());
                // Zone 1 gives -177 and zone 24 gives -39. On its central meridian a zone's
                // easting is 500000 at any latitude, so the seed can vary the latitude without
                // changing the expected x.
                const double lon = -183.0 + 6.0 * z;  // the zone's central meridian
                orbeAddPointToGeomColl(g.get(), lon, double(seed));
                Coll r(orbeTransform(g.get(), kWgs84, zone(z).c_str()));
                // A null result, an empty one and a wrong easting all count as a mismatch.
                if (!r || !r->first_point || std::fabs(r->first_point->x - 500000.0) > 1e-6) mismatches++;
            }
        }
    };
    // One slot per thread avoids sharing a counter. The vector has its full size before any thread
    // starts, so the references stay valid.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    // std::thread copies its arguments, so std::ref is needed to pass the slot itself. The
    // latitudes run from 0 to 35 in steps of 5.
    for (int t = 0; t < 8; t++) threads.emplace_back(work, t * 5, std::ref(mismatches[size_t(t)]));
    // The counts may be read only after every join, and destroying a thread that is still joinable
    // would end the program.
    for (auto &t : threads) t.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}
