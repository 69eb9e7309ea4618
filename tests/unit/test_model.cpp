// Geometry model: allocation defaults, classification, equality, rectangles,
// cloning and the ring-taking builders.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "geom_builders.h"

// The bounds start inverted, minimum at DBL_MAX and maximum at -DBL_MAX, so the first ordinary
// vertex replaces them all. An empty collection and a null pointer are treated alike: empty, with
// dimension -1.
TEST(Model, NewCollectionDefaults) {
    Coll g(orbeAllocGeomColl());
    EXPECT_EQ(g->srid, -1);
    EXPECT_EQ(g->declared_type, 0);
    EXPECT_EQ(g->min_x, DBL_MAX);
    EXPECT_EQ(g->max_y, -DBL_MAX);
    EXPECT_EQ(orbeDimension(g.get()), -1);
    EXPECT_EQ(orbeGeometryType(g.get()), 0);
    EXPECT_EQ(orbeGeometryAliasType(g.get()), 0);
    EXPECT_EQ(orbeIsEmpty(g.get()), 1);
    EXPECT_EQ(orbeIsEmpty(nullptr), 1);
    EXPECT_EQ(orbeDimension(nullptr), -1);
}

// The declared type wins only where the contents allow it: one point declared 4 or 7 keeps that
// type, but declared 3 it falls back to 1. The alias ignores the declaration and gives the multi
// form even for a single element, so one point is always 4 here. The dimension is that of the
// highest element: point and line give 1, point and polygon give 2.
TEST(Model, TypeFollowsCountsAndDeclaredType) {
    struct Case {
        int points, lines, polygons, declared, type, alias, dimension;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 1, 4, 0}, {1, 0, 0, 4, 4, 4, 0}, {1, 0, 0, 3, 1, 4, 0}, {1, 0, 0, 7, 7, 4, 0},
        {2, 0, 0, 0, 4, 4, 0}, {2, 0, 0, 7, 7, 4, 0}, {0, 1, 0, 5, 5, 5, 1}, {0, 2, 0, 2, 5, 5, 1},
        {0, 0, 1, 6, 6, 6, 2}, {0, 0, 2, 3, 6, 6, 2}, {1, 1, 0, 1, 7, 7, 1}, {1, 0, 1, 4, 7, 7, 2},
    };
    for (const Case &c : cases) {
        Coll g(orbeAllocGeomColl());
        for (int i = 0; i < c.points; i++) orbeAddPointToGeomColl(g.get(), i, i);
        for (int i = 0; i < c.lines; i++) add_line(g.get(), {{0, 0}, {1, 1}});
        for (int i = 0; i < c.polygons; i++) add_polygon(g.get(), unit_square());
        g->declared_type = c.declared;
        // The rows have no names, so the counts and the declared type are added to each failure
        // message.
        SCOPED_TRACE(testing::Message() << c.points << "/" << c.lines << "/" << c.polygons << " d=" << c.declared);
        EXPECT_EQ(orbeGeometryType(g.get()), c.type);
        EXPECT_EQ(orbeGeometryAliasType(g.get()), c.alias);
        EXPECT_EQ(orbeDimension(g.get()), c.dimension);
        EXPECT_EQ(orbeIsEmpty(g.get()), 0);
    }
}

TEST(Model, ClosedAndEquality) {
    Coll g(orbeAllocGeomColl());
    // First and last vertex coincide, yet the line isn't closed, because two vertices are too few
    // to enclose anything.
    orbeLinestring *two = add_line(g.get(), {{1, 1}, {1, 1}});
    orbeLinestring *closed = add_line(g.get(), {{0, 0}, {1, 1}, {0, 0}});
    orbeLinestring *other = add_line(g.get(), {{0, 0}, {1, 1}, {1, 1}});
    orbeLinestring *reversed = add_line(g.get(), {{0, 0}, {1, 1}, {0, 0}});
    EXPECT_EQ(orbeIsClosed(two), 0);
    EXPECT_EQ(orbeIsClosed(closed), 1);
    EXPECT_EQ(orbeIsClosed(nullptr), 0);
    // Both lines have three vertices and use just (0,0) and (1,1), so each vertex of one is found
    // in the other. Neither order nor the number of repeats matters, and a closed line can equal
    // an open one.
    EXPECT_EQ(orbeLinestringEquals(closed, other), 1);  // membership only
    EXPECT_EQ(orbeLinestringEquals(other, closed), 1);
    EXPECT_EQ(orbeLinestringEquals(closed, reversed), 1);
    // Here the vertex counts differ, 2 against 3, and (0,0) is missing from the first line.
    EXPECT_EQ(orbeLinestringEquals(two, closed), 0);

    Coll p(orbeAllocGeomColl());
    // b runs through the same exterior and hole as a in the opposite direction and is equal. c has
    // (3,3) in its hole where a has (2,2), and d has no hole, so both differ from a.
    orbePolygon *a =
        add_polygon(p.get(), {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{{1, 1}, {2, 1}, {2, 2}, {1, 1}}});
    orbePolygon *b =
        add_polygon(p.get(), {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}, {{{1, 1}, {2, 2}, {2, 1}, {1, 1}}});
    orbePolygon *c =
        add_polygon(p.get(), {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}, {{{1, 1}, {3, 3}, {2, 1}, {1, 1}}});
    orbePolygon *d = add_polygon(p.get(), {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}});
    EXPECT_EQ(orbePolygonEquals(a, b), 1);
    EXPECT_EQ(orbePolygonEquals(a, c), 0);
    EXPECT_EQ(orbePolygonEquals(a, d), 0);
}

TEST(Model, RectanglesUseExteriorRingAndSkipNaN) {
    Coll g(orbeAllocGeomColl());
    // The hole deliberately reaches to 5, outside the exterior ring. A maximum of 1 therefore
    // proves that holes aren't looked at.
    add_polygon(g.get(), unit_square(), {{{0.5, 0.5}, {5, 0.5}, {5, 5}, {0.5, 0.5}}});
    // Each coordinate is judged by itself: the NaN x is skipped, while the y of -3 still lowers
    // min_y.
    orbeAddPointToGeomColl(g.get(), NAN, -3);
    orbeMbrGeometry(g.get());
    EXPECT_EQ(g->min_x, 0);
    EXPECT_EQ(g->max_x, 1);
    EXPECT_EQ(g->min_y, -3);
    EXPECT_EQ(g->max_y, 1);
}

TEST(Model, CloneDropsDeclaredTypeAndCopiesDeeply) {
    Coll g(orbeAllocGeomColl());
    g->srid = 4326;
    g->declared_type = ORBE_MULTIPOINT;
    orbeAddPointToGeomColl(g.get(), 1, 2);
    add_polygon(g.get(), unit_square(), {{{0.2, 0.2}, {0.4, 0.2}, {0.4, 0.4}, {0.2, 0.2}}});
    Coll c(orbeCloneGeomColl(g.get()));
    EXPECT_EQ(c->srid, 4326);
    EXPECT_EQ(c->declared_type, 0);
    // Bounds aren't carried over or computed by cloning; a caller who needs them must run
    // orbeMbrGeometry on the clone.
    EXPECT_EQ(c->min_x, DBL_MAX);
    ASSERT_NE(c->first_polygon, nullptr);
    // Different coordinate arrays, so changing or freeing one geometry leaves the other intact.
    EXPECT_NE(c->first_polygon->exterior->coords, g->first_polygon->exterior->coords);
    EXPECT_EQ(orbePolygonEquals(c->first_polygon, g->first_polygon), 1);
    EXPECT_EQ(c->first_polygon->interiors[0].points, 4);

    // Shows what dropping the declaration means: the same single point is a MULTIPOINT in the
    // source and a plain POINT in the clone.
    Coll single(orbeAllocGeomColl());
    single->declared_type = ORBE_MULTIPOINT;
    orbeAddPointToGeomColl(single.get(), 1, 2);
    Coll clone(orbeCloneGeomColl(single.get()));
    EXPECT_EQ(orbeGeometryType(single.get()), ORBE_MULTIPOINT);
    EXPECT_EQ(orbeGeometryType(clone.get()), ORBE_POINT);
    EXPECT_EQ(orbeCloneGeomColl(nullptr), nullptr);
}

// orbeAddRingToPolyg takes the ring over, while orbeInsertInteriorRing and orbeCreatePolygon copy
// it. Mixing these up leads to a double free or a leak.
TEST(Model, RingBuildersTakeOverOrCopy) {
    orbePolygon *p = orbeAllocPolygon(5, 0);
    EXPECT_EQ(p->interiors, nullptr);
    orbeRing *first = orbeAllocRing(4);
    orbeAddRingToPolyg(p, first);
    EXPECT_EQ(p->interiors, first);  // the record itself becomes the array
    EXPECT_EQ(p->num_interiors, 1);
    orbeRing *second = orbeAllocRing(3);
    // Saved before the call because the ring record belongs to the polygon afterwards and must not
    // be read through second any more. The coordinate array itself moves into slot 1 without being
    // copied.
    double *second_coords = second->coords;
    orbeAddRingToPolyg(p, second);
    EXPECT_EQ(p->num_interiors, 2);
    EXPECT_EQ(p->interiors[1].coords, second_coords);
    EXPECT_EQ(p->interiors[1].points, 3);

    orbeRing *kept = orbeAllocRing(4);
    fill(kept->coords, {{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    orbeInsertInteriorRing(p, kept);
    EXPECT_EQ(p->num_interiors, 3);
    EXPECT_NE(p->interiors[2].coords, kept->coords);
    // Coordinates are stored as x, y pairs, so index 2 is the x of the second vertex.
    EXPECT_EQ(p->interiors[2].coords[2], 1.0);
    // The polygon holds its own copy, so the caller still has to free this ring. first and second
    // must not be freed here, as they go with p.
    orbeFreeRing(kept);

    orbeRing *ext = orbeAllocRing(5);
    fill(ext->coords, unit_square());
    orbePolygon *created = orbeCreatePolygon(ext);
    EXPECT_NE(created->exterior, ext);
    EXPECT_EQ(created->exterior->coords[2], 1.0);
    // The new polygon and ext have separate exteriors, and each needs its own free.
    orbeFreePolygon(created);
    orbeFreeRing(ext);
    orbeFreePolygon(p);

    EXPECT_EQ(orbeAddInteriorRing(nullptr, 0, 3), nullptr);
    // With one slot allocated, 0 is the only valid position and 1 is the first beyond it.
    orbePolygon *q = orbeAllocPolygon(4, 1);
    EXPECT_EQ(orbeAddInteriorRing(q, 1, 3), nullptr);  // slot out of range
    orbeFreePolygon(q);
}

namespace {

// The rectangle rule written out vertex by vertex: a bound moves only when a
// coordinate is strictly beyond it.
void reference_mbr(const std::vector<double> &c, double out[4]) {
    out[0] = out[1] = DBL_MAX;
    out[2] = out[3] = -DBL_MAX;
    // Writing the test as i + 1 < size avoids subtracting from an unsigned size, which would wrap
    // around for an empty vector.
    for (size_t i = 0; i + 1 < c.size(); i += 2) {
        // Comparisons with NaN are false, so NaN never moves a bound. Neither does 0.0 after -0.0,
        // since the two compare equal, and the sign seen first stays.
        if (out[0] > c[i]) out[0] = c[i];
        if (out[1] > c[i + 1]) out[1] = c[i + 1];
        if (out[2] < c[i]) out[2] = c[i];
        if (out[3] < c[i + 1]) out[3] = c[i + 1];
    }
}

// With ==, 0.0 and -0.0 would pass as equal and the rule about the first zero could not be tested.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(Model, RectangleMatchesVertexByVertexRule) {
    // Signed zeros: of two equal bounds the first vertex seen wins, whatever
    // its position in the array; NaN anywhere, including first, is ignored.
    const std::vector<std::vector<double>> fixed = {
        {-0.0, -0.0, 0.0, 0.0},
        {0.0, 0.0, -0.0, -0.0},
        {1, 1, -0.0, 0.0, 0.0, -0.0, 2, 2, 3, 3},
        {NAN, NAN, 4, 5},
        {NAN, 1, 2, NAN, 3, 3},
        {7, 8},
        {},
    };
    std::vector<std::vector<double>> cases = fixed;
    // A fixed seed gives the same 300 cases on every run, so a failure can be repeated.
    unsigned seed = 7;
    // DBL_MAX equals the starting minimum and INFINITY lies beyond it. A line with nothing but
    // INFINITY keeps min_x at DBL_MAX, because DBL_MAX > INFINITY is false, while max_x becomes
    // INFINITY.
    const double pool[] = {-0.0, 0.0, NAN, 1.5, -1.5, INFINITY, -INFINITY, DBL_MAX};
    for (int k = 0; k < 300; k++) {
        // From 0 to 8 vertices, so empty lines as well as odd and even counts come up repeatedly.
        std::vector<double> c(2 * (k % 9));
        // The shift binds tighter than the mask, so bits 16 to 18 of the new seed give an index
        // from 0 to 7, exactly the size of pool. The low bits of such a generator repeat quickly.
        // Unsigned overflow wraps and is well defined.
        for (double &v : c) v = pool[(seed = seed * 1103515245u + 12345u) >> 16 & 7];
        cases.push_back(c);
    }
    for (const auto &c : cases) {
        const int n = int(c.size() / 2);
        orbeLinestring *line = orbeAllocLinestring(n);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (n) std::memcpy(line->coords, c.data(), c.size() * sizeof(double));
        orbeMbrLinestring(line);
        double want[4];
        reference_mbr(c, want);
        const double got[4] = {line->min_x, line->min_y, line->max_x, line->max_y};
        for (int i = 0; i < 4; i++)
            EXPECT_TRUE(same_bits(got[i], want[i]))
                << "bound " << i << " of " << n << " vertices: " << got[i] << " instead of " << want[i];
        orbeFreeLinestring(line);
    }
}

TEST(Model, AllocationDefaultsAndListOrder) {
    orbeRing *ring = orbeAllocRing(4);
    EXPECT_EQ(ring->points, 4);
    EXPECT_EQ(ring->clockwise, 0);
    EXPECT_EQ(ring->next, nullptr);
    EXPECT_EQ(ring->link, nullptr);
    EXPECT_EQ(ring->min_x, DBL_MAX);
    EXPECT_EQ(ring->max_x, -DBL_MAX);

    orbePolygon *p = orbeAllocPolygon(5, 2);
    EXPECT_EQ(p->num_interiors, 2);
    EXPECT_EQ(p->next_interior, 0);
    EXPECT_EQ(p->exterior->points, 5);
    // The two slots asked for exist and are counted in num_interiors at once, but hold no
    // coordinates until they are filled. Code that walks the holes has to cope with points of 0
    // and null coords.
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(p->interiors[i].points, 0);
        EXPECT_EQ(p->interiors[i].coords, nullptr);
        EXPECT_EQ(p->interiors[i].next, nullptr);
        EXPECT_EQ(p->interiors[i].link, nullptr);
    }
    orbePolygon *copy = orbeClonePolygon(p);  // empty slots clone as empty slots
    EXPECT_EQ(copy->num_interiors, 2);
    EXPECT_EQ(copy->interiors[1].points, 0);
    orbeFreePolygon(copy);
    orbeFreePolygon(p);
    EXPECT_EQ(orbeClonePolygon(nullptr), nullptr);
    EXPECT_EQ(orbeCloneRing(nullptr), nullptr);
    EXPECT_EQ(orbeCloneLinestring(nullptr), nullptr);

    Coll g(orbeAllocGeomColl());
    EXPECT_EQ(g->offset, 0u);
    EXPECT_EQ(g->first_point, nullptr);
    EXPECT_EQ(g->last_polygon, nullptr);
    // New elements go to the end of the list, so iteration follows insertion order, and the
    // returned pointer is the list node itself.
    orbePoint *a = orbeAddPointToGeomColl(g.get(), 1, 1);
    orbePoint *b = orbeAddPointToGeomColl(g.get(), 2, 2);
    EXPECT_EQ(g->first_point, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(g->last_point, b);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(a->prev, nullptr);

    fill(ring->coords, {{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    orbePolygon *first = orbeAddPolygonToGeomColl(g.get(), 4, 0);
    // The ring becomes the exterior without a copy, which is why this test never frees it. Its
    // bounds are not computed, so min_x is still at its starting value.
    orbePolygon *taken = orbeInsertPolygonInGeomColl(g.get(), ring);  // ring now owned by g
    EXPECT_EQ(taken->exterior, ring);
    EXPECT_EQ(taken->num_interiors, 0);
    EXPECT_EQ(taken->interiors, nullptr);
    EXPECT_EQ(taken->min_x, DBL_MAX);
    EXPECT_EQ(g->first_polygon, first);
    EXPECT_EQ(first->next, taken);
    EXPECT_EQ(g->last_polygon, taken);

    orbeLinestring *line = orbeAllocLinestring(2);
    fill(line->coords, {{5, 5}, {6, 6}});
    // The line now belongs to g as well; only the clone made below has to be freed by hand.
    orbeInsertLinestringInGeomColl(g.get(), line);
    EXPECT_EQ(g->first_linestring, line);
    orbeLinestring *clone = orbeCloneLinestring(line);
    EXPECT_EQ(clone->points, 2);
    EXPECT_EQ(clone->coords[3], 6.0);
    EXPECT_EQ(clone->min_x, DBL_MAX);
    orbeFreeLinestring(clone);
}
