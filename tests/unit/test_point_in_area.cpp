// PointInArea against the engine: on polygons whose vertices sit on a grid,
// every grid point (vertices, points on edges and on horizontal edges, points
// level with vertices) and random points between must get the location the
// engine's prepared polygon gives (Contains for the interior, Intersects for
// interior or boundary), wherever PointInArea is sure.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include <geos_c.h>

#include "operations/point_in_area.h"

namespace {

using nerita::geos_ops::PointInArea;

class PointInAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        h = GEOS_init_r();
        reader = GEOSWKTReader_create_r(h);
    }
    void TearDown() override {
        GEOSWKTReader_destroy_r(h, reader);
        GEOS_finish_r(h);
    }
    GEOSGeometry *read(const std::string &wkt) { return GEOSWKTReader_read_r(h, reader, wkt.c_str()); }

    // Locates (x, y) both ways; returns the number of points PointInArea was sure of.
    void expect_engine_answers(GEOSGeometry *area, double x, double y, const PointInArea &where, int &sure) {
        const PointInArea::Location got = where.locate(x, y);
        if (got == PointInArea::Location::Unsure) return;
        sure++;
        const GEOSPreparedGeometry *prepared = GEOSPrepare_r(h, area);
        GEOSGeometry *pt = GEOSGeom_createPointFromXY_r(h, x, y);
        const bool interior = GEOSPreparedContains_r(h, prepared, pt) == 1;
        const bool touching = GEOSPreparedIntersects_r(h, prepared, pt) == 1;
        GEOSGeom_destroy_r(h, pt);
        GEOSPreparedGeom_destroy_r(h, prepared);
        const PointInArea::Location want = interior   ? PointInArea::Location::Interior
                                           : touching ? PointInArea::Location::Boundary
                                                      : PointInArea::Location::Exterior;
        EXPECT_EQ(int(got), int(want)) << x << " " << y;
    }

    GEOSContextHandle_t h = nullptr;
    GEOSWKTReader *reader = nullptr;
};

TEST_F(PointInAreaTest, GridPolygonsAnswerAsTheEngine) {
    const char *areas[] = {
        "POLYGON((0 0, 4 2, 8 0, 12 2, 16 0, 16 6, 12 4, 8 6, 4 4, 0 6, 0 0))",
        "POLYGON((0 0, 20 0, 20 20, 0 20, 0 0), (5 5, 15 5, 15 15, 5 15, 5 5))",
        "POLYGON((0 0, 10 0, 10 10, 0 10, 0 0))",
        "POLYGON((8 0, 10 6, 16 6, 11 10, 13 16, 8 12, 3 16, 5 10, 0 6, 6 6, 8 0))",
        "MULTIPOLYGON(((0 0, 10 0, 10 10, 0 10, 0 0)), ((10 10, 20 10, 20 20, 10 20, 10 10)))",
        "POLYGON((0 0, 3 0, 3 1, 2 1, 2 2, 3 2, 3 3, 0 3, 0 2, 1 2, 1 1, 0 1, 0 0))",
    };
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-2, 22);
    for (const char *wkt : areas) {
        GEOSGeometry *area = read(wkt);
        ASSERT_TRUE(area) << wkt;
        ASSERT_EQ(GEOSisValid_r(h, area), 1) << wkt;
        PointInArea where;
        ASSERT_TRUE(where.build(h, area)) << wkt;
        int sure = 0, tried = 0;
        for (int i = -2; i <= 44; i++)
            for (int j = -2; j <= 44; j++, tried++) expect_engine_answers(area, i / 2.0, j / 2.0, where, sure);
        for (int k = 0; k < 2000; k++, tried++) expect_engine_answers(area, u(rng), u(rng), where, sure);
        EXPECT_GT(sure, tried * 9 / 10) << wkt;  // the engine is asked only near edges
        GEOSGeom_destroy_r(h, area);
    }
}

TEST_F(PointInAreaTest, OnlyPolygonalAreasAreBuilt) {
    for (const char *wkt : {"POINT(1 1)", "LINESTRING(0 0, 1 1)", "GEOMETRYCOLLECTION(POLYGON((0 0, 1 0, 1 1, 0 0)))",
                            "POLYGON EMPTY"}) {
        GEOSGeometry *g = read(wkt);
        ASSERT_TRUE(g) << wkt;
        PointInArea where;
        EXPECT_FALSE(where.build(h, g)) << wkt;
        EXPECT_EQ(int(where.locate(0.5, 0.25)), int(PointInArea::Location::Unsure)) << wkt;
        GEOSGeom_destroy_r(h, g);
    }
}

}  // namespace
