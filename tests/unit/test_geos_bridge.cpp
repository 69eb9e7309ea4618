// The geometry-engine bridge: result conventions, SRIDs and declared types
// of the answers, refusals of geometries the engine cannot take, and calls
// from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "geom_builders.h"

namespace {

// The ring is stored as given, closed or not, so tests can also build rings that the engine
// refuses. Declared 0 leaves the class to follow from the items.
Coll polygon(std::initializer_list<XY> ext, int srid = -1, int declared = 0) {
    Coll g(orbeAllocGeomColl());
    add_polygon(g.get(), ext);
    g->srid = srid;
    g->declared_type = declared;
    return g;
}

// Repeats the first corner as the fifth vertex, because the engine refuses an open ring.
Coll square(double x0, double y0, double size, int srid = -1) {
    return polygon({{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}, {x0, y0}}, srid);
}

Coll line(std::initializer_list<XY> pts, int srid = -1) {
    Coll g(orbeAllocGeomColl());
    add_line(g.get(), pts);
    g->srid = srid;
    return g;
}

Coll points(std::initializer_list<XY> pts, int declared = 0) {
    Coll g(orbeAllocGeomColl());
    for (auto &p : pts) orbeAddPointToGeomColl(g.get(), p.first, p.second);
    g->declared_type = declared;
    return g;
}

// Counts what is really in the three lists and ignores the declared type, which an empty answer
// can still carry. g must not be null, hence the null assertions before each use on an answer.
int count(const orbeGeomColl *g, int &pts, int &lines, int &polys) {
    pts = lines = polys = 0;
    for (auto *p = g->first_point; p; p = p->next) pts++;
    for (auto *l = g->first_linestring; l; l = l->next) lines++;
    for (auto *p = g->first_polygon; p; p = p->next) polys++;
    return pts + lines + polys;
}

int items(const orbeGeomColl *g) {
    int p, l, q;
    return count(g, p, l, q);
}

}  // namespace

// Every function answers its failure value for null input, for a collection
// with no items, for a geometry the engine refuses (an unclosed ring, a line
// of one vertex) and for one it is not safe with (a NaN or infinite
// coordinate, on which some engine operations crash or never return),
// without a crash.
TEST(GeosBridge, FailureValuesForInputTheEngineCannotTake) {
    Coll empty(orbeAllocGeomColl());
    Coll short_ring = polygon({{0, 0}, {1, 0}, {0, 0}});
    Coll open_ring = polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    Coll one_vertex = line({{3, 3}});
    Coll nan_x = points({{NAN, 1}});
    Coll inf_line = line({{0, 0}, {INFINITY, 1}});
    Coll nan_vertex = polygon({{0, 0}, {NAN, 0}, {4, 4}, {0, 0}});
    Coll good = square(0, 0, 1);
    // orbeIsValid: -1 when it cannot tell, 0 for a non-finite coordinate,
    // which is never valid.
    struct Bad {
        const char *name;
        orbeGeomColl *g;
        int valid;
    } bad[] = {{"null", nullptr, -1},
               {"no items", empty.get(), -1},
               {"open ring", open_ring.get(), -1},
               {"one vertex", one_vertex.get(), -1},
               {"NaN x", nan_x.get(), 0},
               {"infinite vertex", inf_line.get(), 0},
               {"NaN vertex", nan_vertex.get(), 0}};
    for (const Bad &c : bad) {
        SCOPED_TRACE(c.name);
        orbeGeomColl *g = c.g;
        // The outputs start at 42 so that the checks at the end of the loop can show that failed
        // calls leave them alone. v is shared by distance, area and length, so one check covers
        // all three.
        double v = 42.0, x = 42.0, y = 42.0;
        EXPECT_EQ(orbeGeomCollBuffer(g, 1.0, 8), nullptr);
        EXPECT_EQ(orbeConvexHull(g), nullptr);
        EXPECT_EQ(orbeGeomCollSimplify(g, 0.1), nullptr);
        EXPECT_EQ(orbeGeomCollSimplifyPreserveTopology(g, 0.1), nullptr);
        EXPECT_EQ(orbeBoundary(g), nullptr);
        // The bad operand is first in some calls and second in others, so a check made on one side
        // only would be noticed.
        EXPECT_EQ(orbeGeometryIntersection(g, good.get()), nullptr);
        EXPECT_EQ(orbeGeometryDifference(good.get(), g), nullptr);
        EXPECT_EQ(orbeGeometrySymDifference(g, good.get()), nullptr);
        EXPECT_EQ(orbeGeometryUnion(good.get(), g), nullptr);
        EXPECT_EQ(orbeGetPointOnSurface(g, &x, &y), 0);
        EXPECT_EQ(orbeGeomCollCentroid(g, &x, &y), 0);
        EXPECT_EQ(orbeIsValid(g), c.valid);
        EXPECT_EQ(orbeIsSimple(g), -1);
        EXPECT_EQ(orbeGeomCollDistance(g, good.get(), &v), 0);
        EXPECT_EQ(orbeGeomCollArea(g, &v), 0);
        EXPECT_EQ(orbeGeomCollLength(g, &v), 0);
        EXPECT_EQ(v, 42.0);
        EXPECT_EQ(x, 42.0);
        // Yes-or-no tests have their own failure value: -1 for input that can't be taken, apart
        // from 0 for "no" and from the 2 that a rejected pattern gives.
        EXPECT_EQ(orbeGeomCollRelate(g, good.get(), "T********"), -1);
        EXPECT_EQ(orbeGeomCollEquals(g, good.get()), -1);
        EXPECT_EQ(orbeGeomCollIntersects(good.get(), g), -1);
        EXPECT_EQ(orbeGeomCollDisjoint(g, good.get()), -1);
        EXPECT_EQ(orbeGeomCollOverlaps(g, good.get()), -1);
        EXPECT_EQ(orbeGeomCollCrosses(g, good.get()), -1);
        EXPECT_EQ(orbeGeomCollTouches(g, good.get()), -1);
        EXPECT_EQ(orbeGeomCollWithin(g, good.get()), -1);
        EXPECT_EQ(orbeGeomCollContains(g, good.get()), -1);
    }
    EXPECT_EQ(orbePolygonize(nullptr, 0), nullptr);
    EXPECT_EQ(orbePolygonize(one_vertex.get(), 0), nullptr);
    EXPECT_EQ(orbePolygonize(inf_line.get(), 0), nullptr);
    EXPECT_EQ(orbeIsRing(nullptr), -1);
    EXPECT_EQ(orbeIsRing(inf_line->first_linestring), -1);
    EXPECT_EQ(orbeGeomCollRelate(good.get(), good.get(), nullptr), -1);
    // A closed ring of three vertices is taken, and found invalid.
    EXPECT_EQ(orbeIsValid(short_ring.get()), 0);
}

TEST(GeosBridge, TestsMeasuresAndPoints) {
    Coll a = square(0, 0, 10, 4326);
    Coll b = square(5, 5, 10);
    Coll far = square(100, 0, 1);
    EXPECT_EQ(orbeGeomCollIntersects(a.get(), b.get()), 1);
    EXPECT_EQ(orbeGeomCollOverlaps(a.get(), b.get()), 1);
    EXPECT_EQ(orbeGeomCollDisjoint(a.get(), far.get()), 1);
    EXPECT_EQ(orbeGeomCollContains(a.get(), b.get()), 0);
    EXPECT_EQ(orbeGeomCollEquals(a.get(), a.get()), 1);
    // The nine digits compare interior, boundary and exterior of a with those of b. The squares
    // share an area (2), their boundaries cross in two points (0 in the middle), and the remaining
    // pairs meet along lines or areas.
    EXPECT_EQ(orbeGeomCollRelate(a.get(), b.get(), "212101212"), 1);
    EXPECT_EQ(orbeGeomCollRelate(a.get(), b.get(), "T********"), 1);
    EXPECT_EQ(orbeGeomCollRelate(a.get(), far.get(), "T********"), 0);
    // A pattern the engine rejects raises an exception there: the test gives 2.
    EXPECT_EQ(orbeGeomCollRelate(a.get(), b.get(), "T*"), 2);

    double v = 0;
    // Measures return non-zero on success and write the result through the pointer. The length of
    // a polygon is its perimeter, 4 * 10, and the distance is the gap from x = 10 to x = 100.
    EXPECT_NE(orbeGeomCollArea(a.get(), &v), 0);
    EXPECT_EQ(v, 100.0);
    EXPECT_NE(orbeGeomCollLength(a.get(), &v), 0);
    EXPECT_EQ(v, 40.0);
    EXPECT_NE(orbeGeomCollDistance(a.get(), far.get(), &v), 0);
    EXPECT_EQ(v, 90.0);
    double x = 0, y = 0;
    EXPECT_EQ(orbeGeomCollCentroid(a.get(), &x, &y), 1);
    EXPECT_EQ(x, 5.0);
    EXPECT_EQ(y, 5.0);
    Coll l = line({{0, 0}, {4, 0}});
    EXPECT_EQ(orbeGetPointOnSurface(l.get(), &x, &y), 1);
    // Any point on the segment is a right answer, so x is left unchecked.
    EXPECT_EQ(y, 0.0);

    // The two diagonals meet at (5,5), which makes the ring cross itself although it is closed.
    // The line named cross below does the same at (1,1).
    Coll bowtie = polygon({{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 0}});
    EXPECT_EQ(orbeIsValid(a.get()), 1);
    EXPECT_EQ(orbeIsValid(bowtie.get()), 0);
    Coll cross = line({{0, 0}, {2, 2}, {2, 0}, {0, 2}});
    EXPECT_EQ(orbeIsSimple(cross.get()), 0);
    EXPECT_EQ(orbeIsSimple(l.get()), 1);

    Coll ring = line({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    // A ring has to be closed and simple: l is open, and cross is both open and self-crossing.
    EXPECT_EQ(orbeIsRing(ring->first_linestring), 1);
    EXPECT_EQ(orbeIsRing(l->first_linestring), 0);
    EXPECT_EQ(orbeIsRing(cross->first_linestring), 0);
}

TEST(GeosBridge, AnswersCarryTheFirstSridAndInputsKeepTheirContents) {
    Coll a = square(0, 0, 10, 4326);
    Coll b = square(5, 5, 10, 3003);
    // At x = 77 the stale rectangle lies beyond b, which ends at 15, so an intersection that
    // relied on it would find nothing in common.
    a->min_x = a->max_x = 77;  // stale rectangle: recomputed, contents kept
    Coll inter(orbeGeometryIntersection(a.get(), b.get()));
    ASSERT_NE(inter, nullptr);
    EXPECT_EQ(inter->srid, 4326);
    EXPECT_EQ(inter->declared_type, ORBE_POLYGON);
    EXPECT_EQ(inter->min_x, 5.0);
    EXPECT_EQ(inter->max_y, 10.0);
    EXPECT_EQ(a->min_x, 0.0);
    EXPECT_EQ(a->max_x, 10.0);
    EXPECT_EQ(a->first_polygon->exterior->points, 5);
    // With the operands swapped the SRID comes from b. The area is 100 less the shared 5 by 5
    // corner, 75.
    Coll diff(orbeGeometryDifference(b.get(), a.get()));
    ASSERT_NE(diff, nullptr);
    EXPECT_EQ(diff->srid, 3003);
    double area = 0;
    orbeGeomCollArea(diff.get(), &area);
    EXPECT_EQ(area, 75.0);
    Coll buf(orbeGeomCollBuffer(a.get(), 1.0, 30));
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf->srid, 4326);
    // With 30 segments to a quarter circle each of the four corners contributes 31 vertices, and
    // the closing one makes 125.
    EXPECT_EQ(buf->first_polygon->exterior->points, 4 * 30 + 5);
    Coll hull(orbeConvexHull(b.get()));
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->srid, 3003);
    Coll boundary(orbeBoundary(a.get()));
    ASSERT_NE(boundary, nullptr);
    EXPECT_EQ(boundary->declared_type, ORBE_LINESTRING);
    EXPECT_EQ(boundary->first_linestring->points, 5);
    // The bumps of 0.01 are below the tolerance of 0.1, so only the two end points remain.
    Coll wavy = line({{0, 0}, {1, 0.01}, {2, 0}, {3, 0.01}, {4, 0}}, 9);
    Coll simple(orbeGeomCollSimplify(wavy.get(), 0.1));
    ASSERT_NE(simple, nullptr);
    EXPECT_EQ(simple->srid, 9);
    EXPECT_EQ(simple->first_linestring->points, 2);
    Coll kept(orbeGeomCollSimplifyPreserveTopology(wavy.get(), 0.1));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->first_linestring->points, 2);
}

// Empty answers of the engine (which it may type as POINT EMPTY or
// LINESTRING EMPTY) come back as collections with no items, never as a
// point of NaN coordinates or a line of no vertex.
TEST(GeosBridge, EmptyAnswersHaveNoItems) {
    Coll a = square(0, 0, 1);
    Coll far = square(10, 10, 1);
    Coll l1 = line({{0, 0}, {1, 1}});
    Coll l2 = line({{5, 5}, {6, 7}});
    Coll p1 = points({{0, 0}});
    Coll p2 = points({{3, 3}});
    struct Case {
        orbeGeomColl *a, *b;
    } cases[] = {{a.get(), far.get()}, {l1.get(), l2.get()}, {p1.get(), p2.get()}, {p2.get(), a.get()}};
    for (auto &c : cases) {
        Coll inter(orbeGeometryIntersection(c.a, c.b));
        // Null would mean failure. An empty answer is a real collection, and encoding it gives no
        // bytes.
        ASSERT_NE(inter, nullptr);
        EXPECT_EQ(items(inter.get()), 0);
        EXPECT_EQ(encode(inter.get()).size(), 0u);
    }
    Coll self(orbeGeometryDifference(a.get(), a.get()));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(items(self.get()), 0);
    // A point has no boundary, so the engine answers with an empty geometry.
    Coll pt_boundary(orbeBoundary(p1.get()));
    ASSERT_NE(pt_boundary, nullptr);
    EXPECT_EQ(items(pt_boundary.get()), 0);
}

TEST(GeosBridge, UnionKeepsTheFirstOperandsMultiDeclaration) {
    struct Case {
        int a_declared;
        int expected;
    } cases[] = {{ORBE_MULTIPOINT, ORBE_MULTIPOINT}, {ORBE_POINT, ORBE_POINT}, {0, ORBE_POINT}};
    for (auto &c : cases) {
        Coll a = points({{1, 1}}, c.a_declared);
        Coll b = points({{1, 1}});
        Coll u(orbeGeometryUnion(a.get(), b.get()));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->declared_type, c.expected);
        EXPECT_EQ(encode(u.get())[39], c.expected);
    }
    Coll mp = polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}, 7, ORBE_MULTIPOLYGON);
    // inner lies wholly inside mp, so the union is one polygon and MULTIPOLYGON can only come from
    // the declaration of mp. The intersection of the same two at the end stays a POLYGON.
    Coll inner = square(0.5, 0.5, 1);
    Coll u(orbeGeometryUnion(mp.get(), inner.get()));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->declared_type, ORBE_MULTIPOLYGON);
    EXPECT_EQ(u->srid, 7);
    Coll ml(orbeAllocGeomColl());
    add_line(ml.get(), {{0, 0}, {1, 0}});
    ml->declared_type = ORBE_MULTILINESTRING;
    Coll l = line({{1, 0}, {2, 0}});
    Coll ul(orbeGeometryUnion(ml.get(), l.get()));
    ASSERT_NE(ul, nullptr);
    EXPECT_EQ(ul->declared_type, ORBE_MULTILINESTRING);
    // The other overlays keep the engine's own type.
    Coll inter(orbeGeometryIntersection(mp.get(), inner.get()));
    ASSERT_NE(inter, nullptr);
    EXPECT_EQ(inter->declared_type, ORBE_POLYGON);
}

// Items go to the engine in the class their encoding would have: one point
// declared MULTIPOINT or GEOMETRYCOLLECTION is a collection there.
TEST(GeosBridge, DeclaredTypeChoosesTheEngineClass) {
    Coll single = points({{1, 1}});
    Coll multi = points({{1, 1}}, ORBE_MULTIPOINT);
    Coll coll = points({{1, 1}}, ORBE_GEOMETRYCOLLECTION);
    Coll hull_single(orbeConvexHull(single.get()));
    ASSERT_NE(hull_single, nullptr);
    EXPECT_EQ(hull_single->declared_type, ORBE_POINT);
    // Simplify hands a collection back as a collection.
    Coll s_coll(orbeGeomCollSimplify(coll.get(), 0));
    ASSERT_NE(s_coll, nullptr);
    EXPECT_EQ(s_coll->declared_type, ORBE_GEOMETRYCOLLECTION);
    // Two equal points are not simple as a MULTIPOINT.
    Coll twice = points({{1, 1}, {1, 1}});
    EXPECT_EQ(orbeIsSimple(twice.get()), 0);
    // A mixed collection keeps its points, lines and polygons.
    Coll mixed(orbeAllocGeomColl());
    orbeAddPointToGeomColl(mixed.get(), 50, 50);
    add_line(mixed.get(), {{20, 20}, {30, 30}});
    add_polygon(mixed.get(), unit_square(), {{{0.2, 0.2}, {0.4, 0.2}, {0.4, 0.4}, {0.2, 0.2}}});
    // Tolerance 0 removes nothing here, so the call serves as a trip into the engine and back that
    // shows whether items or holes get lost.
    Coll copy(orbeGeomCollSimplify(mixed.get(), 0));
    ASSERT_NE(copy, nullptr);
    int p, l, g;
    count(copy.get(), p, l, g);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(g, 1);
    EXPECT_EQ(copy->first_polygon->num_interiors, 1);
    EXPECT_EQ(copy->first_polygon->interiors[0].points, 4);
    EXPECT_EQ(copy->declared_type, ORBE_GEOMETRYCOLLECTION);
}

TEST(GeosBridge, Polygonize) {
    Coll sq(orbeAllocGeomColl());
    add_line(sq.get(), unit_square());
    orbeAddPointToGeomColl(sq.get(), 9, 9);  // points and polygons are ignored
    sq->srid = 4326;
    Coll one(orbePolygonize(sq.get(), 0));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->srid, 4326);
    EXPECT_EQ(one->declared_type, ORBE_POLYGON);
    EXPECT_EQ(items(one.get()), 1);
    // The second argument forces the multi form: one face is still declared, and encoded, as
    // MULTIPOLYGON.
    Coll forced(orbePolygonize(sq.get(), 1));
    ASSERT_NE(forced, nullptr);
    EXPECT_EQ(forced->declared_type, ORBE_MULTIPOLYGON);
    EXPECT_EQ(encode(forced.get())[39], ORBE_MULTIPOLYGON);

    Coll two(orbeAllocGeomColl());
    add_line(two.get(), unit_square());
    add_line(two.get(), {{5, 5}, {6, 5}, {6, 6}, {5, 5}});
    Coll faces(orbePolygonize(two.get(), 0));
    ASSERT_NE(faces, nullptr);
    EXPECT_EQ(faces->declared_type, ORBE_MULTIPOLYGON);

    // An open line encloses no face. That is an answer, not a failure: a collection without items
    // that keeps the SRID and is declared MULTIPOLYGON.
    Coll open = line({{0, 0}, {1, 0}, {1, 1}}, 5);
    Coll none(orbePolygonize(open.get(), 0));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(items(none.get()), 0);
    EXPECT_EQ(none->declared_type, ORBE_MULTIPOLYGON);
    EXPECT_EQ(none->srid, 5);
    // Polygonize also accepts a collection with no lines at all and answers with an empty one,
    // where most other calls give null for a geometry without items.
    Coll nothing(orbeAllocGeomColl());
    Coll no_lines(orbePolygonize(nothing.get(), 0));
    ASSERT_NE(no_lines, nullptr);
    EXPECT_EQ(items(no_lines.get()), 0);
}

// Eight threads call the bridge at once; each compares every answer with the
// one computed before the threads started.  Each call builds its own inputs:
// the bridge refreshes the rectangles of what it is given.
TEST(GeosBridge, ThreadsCallTheEngineAtOnce) {
    // Runs one fixed set of calls and reports the results through its arguments. A null answer is
    // recorded as -1, so a call that fails in a thread counts as a mismatch and isn't
    // dereferenced.
    auto snapshot = [](int &inter_points, double &buf_area, int &valid, int &touches) {
        Coll a = square(0, 0, 10);
        Coll b = square(5, 5, 10);
        Coll bowtie = polygon({{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 0}});
        Coll inter(orbeGeometryIntersection(a.get(), b.get()));
        inter_points = inter ? inter->first_polygon->exterior->points : -1;
        Coll buf(orbeGeomCollBuffer(b.get(), 2.5, 8));
        buf_area = -1;
        if (buf) orbeGeomCollArea(buf.get(), &buf_area);
        valid = orbeIsValid(bowtie.get());
        touches = orbeGeomCollTouches(a.get(), b.get());
    };
    int e_points, e_valid, e_touches;
    double e_area;
    // The expected values are computed while no other thread runs. The threads then only read
    // them, and they are joined before these locals go out of scope.
    snapshot(e_points, e_area, e_valid, e_touches);
    std::atomic<long> wrong{0}, calls{0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&] {
            while (std::chrono::steady_clock::now() < until) {
                int p, v, to;
                double area;
                snapshot(p, area, v, to);
                // The areas are compared exactly, which is fair because each round repeats the
                // same arithmetic on the same inputs. Mismatches are only counted here and checked
                // after the join.
                if (p != e_points || area != e_area || v != e_valid || to != e_touches) wrong++;
                calls++;
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // More than eight rounds for eight threads, so the test can't pass with its threads having
    // done nothing.
    EXPECT_GT(calls.load(), 8);
}
