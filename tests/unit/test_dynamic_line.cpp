// Dynamic lines (editable point lists) and ring assembly.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geom_builders.h"

namespace {

// Tests the doubly linked point list under edits, copies, splits and joins, and then the building
// of closed rings from separate lines. Expected contents are plain lists of pairs: points turns a
// dynamic line into such a list and checks its links on the way, and lines_of does the same for
// the lines of a collection. Lines and collections that the library returns go straight into an
// owning pointer, so each test frees its own results.
struct LineFree {
    void operator()(orbeDynamicLine *l) const { orbeFreeDynamicLine(l); }
};
using DLine = std::unique_ptr<orbeDynamicLine, LineFree>;

DLine make(std::initializer_list<XY> pts) {
    std::vector<double> c;
    for (auto &p : pts) {
        c.push_back(p.first);
        c.push_back(p.second);
    }
    // The count is in points, not doubles: three pairs fill six doubles and pass 3.
    return DLine(orbeCreateDynamicLine(c.data(), int(pts.size())));
}

// The points walked forward, checked against the walk backward so that the
// prev links and the ends stay consistent with the next links.
std::vector<XY> points(const orbeDynamicLine *l) {
    std::vector<XY> fwd, back;
    const orbePoint *last = nullptr;
    for (const orbePoint *p = l->first_point; p; p = p->next) {
        fwd.push_back({p->x, p->y});
        last = p;
    }
    // For an empty line last stays null, so last_point must be null too.
    EXPECT_EQ(last, l->last_point);
    // Each point goes in at the front, so the backward walk ends up in forward order and can be
    // compared directly.
    for (const orbePoint *p = l->last_point; p; p = p->prev) back.insert(back.begin(), {p->x, p->y});
    EXPECT_EQ(fwd, back);
    if (l->first_point) {
        EXPECT_EQ(l->first_point->prev, nullptr);
    }
    if (l->last_point) {
        EXPECT_EQ(l->last_point->next, nullptr);
    }
    return fwd;
}

using Pts = std::vector<XY>;

std::vector<Pts> lines_of(const orbeGeomColl *g) {
    std::vector<Pts> out;
    for (const orbeLinestring *l = g->first_linestring; l; l = l->next) {
        Pts p;
        for (int i = 0; i < l->points; i++) p.push_back({l->coords[2 * i], l->coords[2 * i + 1]});
        out.push_back(p);
    }
    return out;
}

}  // namespace

TEST(DynamicLine, EditingKeepsLinksAndEnds) {
    DLine l(orbeAllocDynamicLine());
    EXPECT_EQ(l->first_point, nullptr);
    orbePoint *a = orbeAppendPointToDynamicLine(l.get(), 1, 1);
    EXPECT_EQ(l->first_point, a);
    EXPECT_EQ(l->last_point, a);
    orbePoint *z = orbePrependPointToDynamicLine(l.get(), 0, 0);
    orbePoint *c = orbeAppendPointToDynamicLine(l.get(), 3, 3);
    orbeDynamicLineInsertAfter(l.get(), a, 2, 2);
    // Inserting after the last point must move last_point, and inserting before the first must
    // move first_point. The insertion after a, in the middle, leaves both ends alone.
    orbePoint *end = orbeDynamicLineInsertAfter(l.get(), c, 4, 4);
    EXPECT_EQ(l->last_point, end);
    orbePoint *start = orbeDynamicLineInsertBefore(l.get(), z, -1, -1);
    EXPECT_EQ(l->first_point, start);
    orbeDynamicLineInsertBefore(l.get(), c, 2.5, 2.5);
    EXPECT_EQ(points(l.get()), (Pts{{-1, -1}, {0, 0}, {1, 1}, {2, 2}, {2.5, 2.5}, {3, 3}, {4, 4}}));

    // The first, the last and a middle point are removed, since each needs different links mended.
    // The three pointers are not used after this.
    orbeDynamicLineDeletePoint(l.get(), start);
    orbeDynamicLineDeletePoint(l.get(), end);
    orbeDynamicLineDeletePoint(l.get(), a);
    EXPECT_EQ(points(l.get()), (Pts{{0, 0}, {2, 2}, {2.5, 2.5}, {3, 3}}));

    // Positions count from 0, so with four points 3 is the last, and both 4 and -1 give null.
    EXPECT_EQ(orbeDynamicLineFindByPos(l.get(), 0), l->first_point);
    EXPECT_EQ(orbeDynamicLineFindByPos(l.get(), 3), l->last_point);
    EXPECT_EQ(orbeDynamicLineFindByPos(l.get(), 4), nullptr);
    EXPECT_EQ(orbeDynamicLineFindByPos(l.get(), -1), nullptr);
    EXPECT_EQ(orbeDynamicLineFindByCoords(l.get(), 2.5, 2.5), l->first_point->next->next);
    EXPECT_EQ(orbeDynamicLineFindByCoords(l.get(), 2.5, 2.6), nullptr);

    // Four points are left. Two go from the front and two from the back, so the final call removes
    // a point that is both first and last and must clear both ends.
    orbeDynamicLineDeletePoint(l.get(), l->first_point);
    orbeDynamicLineDeletePoint(l.get(), l->first_point);
    orbeDynamicLineDeletePoint(l.get(), l->last_point);
    orbeDynamicLineDeletePoint(l.get(), l->last_point);
    EXPECT_EQ(l->first_point, nullptr);
    EXPECT_EQ(l->last_point, nullptr);
}

TEST(DynamicLine, CopiesSplitsAndJoins) {
    DLine l = make({{0, 0}, {1, 1}, {2, 2}});
    DLine rev(orbeReverseDynamicLine(l.get()));
    EXPECT_EQ(points(rev.get()), (Pts{{2, 2}, {1, 1}, {0, 0}}));
    EXPECT_EQ(points(l.get()), (Pts{{0, 0}, {1, 1}, {2, 2}}));
    DLine copy(orbeCloneDynamicLine(l.get()));
    EXPECT_EQ(points(copy.get()), points(l.get()));
    // The copy needs points of its own, because both lines are freed at the end of the test.
    EXPECT_NE(copy->first_point, l->first_point);

    DLine a = make({{0, 0}, {5, 5}});
    DLine b = make({{1, 1}, {2, 2}});
    // Joining before the last point of a puts b between its two points, the same result as joining
    // after the first. Each join returns a new line, and the checks below show that a and b keep
    // their points.
    DLine before(orbeDynamicLineJoinBefore(a.get(), a->last_point, b.get()));
    EXPECT_EQ(points(before.get()), (Pts{{0, 0}, {1, 1}, {2, 2}, {5, 5}}));
    DLine after(orbeDynamicLineJoinAfter(a.get(), a->first_point, b.get()));
    EXPECT_EQ(points(after.get()), (Pts{{0, 0}, {1, 1}, {2, 2}, {5, 5}}));
    DLine after_end(orbeDynamicLineJoinAfter(a.get(), a->last_point, b.get()));
    EXPECT_EQ(points(after_end.get()), (Pts{{0, 0}, {5, 5}, {1, 1}, {2, 2}}));
    EXPECT_EQ(points(a.get()), (Pts{{0, 0}, {5, 5}}));
    EXPECT_EQ(points(b.get()), (Pts{{1, 1}, {2, 2}}));

    DLine s = make({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    // The returned line takes the points before position 2, and s keeps the split point and the
    // rest.
    DLine head(orbeDynamicLineSplitBefore(s.get(), orbeDynamicLineFindByPos(s.get(), 2)));
    EXPECT_EQ(points(head.get()), (Pts{{0, 0}, {1, 1}}));
    EXPECT_EQ(points(s.get()), (Pts{{2, 2}, {3, 3}}));
    // Here the split point also stays in s, but the returned line is the part behind it.
    DLine tail(orbeDynamicLineSplitAfter(s.get(), s->first_point));
    EXPECT_EQ(points(tail.get()), (Pts{{3, 3}}));
    EXPECT_EQ(points(s.get()), (Pts{{2, 2}}));
}

TEST(BuildRings, JoinsChainsByTheFourRules) {
    struct Case {
        const char *name;
        std::vector<Pts> lines;
        std::vector<Pts> rings;  // empty: null answer
    };
    const Pts square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    const Pts far_square = {{5, 5}, {6, 5}, {6, 6}, {5, 5}};
    // In the start to start case the chain begins as (0,0), (1,0). The second line also starts at
    // (0,0), so it goes in front reversed and gives (0,1), (0,0), (1,0). The third starts at (1,0)
    // and closes the ring at (0,1). A shared end is stored once. Order matters: a stray line after
    // the square is dropped, but one before it makes the answer null. A NaN is not equal even to
    // itself, so the line with NaN at both ends does not count as closed.
    const std::vector<Case> cases = {
        {"end to start", {{{0, 0}, {1, 0}, {1, 1}}, {{1, 1}, {0, 1}, {0, 0}}}, {square}},
        {"end to end, reversed", {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {0, 1}, {1, 1}}}, {square}},
        {"start to start, prepended reversed",
         {{{0, 0}, {1, 0}}, {{0, 0}, {0, 1}}, {{1, 0}, {1, 1}, {0, 1}}},
         {{{0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
        {"end to start, prepended in order",
         {{{0, 0}, {1, 0}}, {{0, 1}, {0, 0}}, {{1, 0}, {1, 1}, {0, 1}}},
         {{{0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
        {"closing piece appended",
         {{{1, 0}, {1, 1}, {0, 1}, {0, 0}}, {{0, 0}, {1, 0}}},
         {{{1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}}}},
        {"two closed squares", {square, far_square}, {square, far_square}},
        {"three parts in any order",
         {{{1, 1}, {0, 1}}, {{0, 0}, {1, 0}}, {{0, 1}, {0, 0}}, {{1, 0}, {1, 1}}},
         {{{1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}}}},
        {"one open line", {{{0, 0}, {1, 1}}}, {}},
        {"square then stray line", {square, {{7, 7}, {8, 8}}}, {square}},
        {"stray line then square", {{{7, 7}, {8, 8}}, square}, {}},
        {"NaN ends never meet", {{{NAN, 0}, {1, 0}, {NAN, 0}}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Coll g(orbeAllocGeomColl());
        // A set value shows whether the result takes over the srid of its input.
        g->srid = 32632;
        for (const auto &pts : c.lines) {
            orbeLinestring *l = orbeAddLinestringToGeomColl(g.get(), int(pts.size()));
            for (size_t i = 0; i < pts.size(); i++) {
                l->coords[2 * i] = pts[i].first;
                l->coords[2 * i + 1] = pts[i].second;
            }
        }
        Coll rings(orbeBuildRings(g.get()));
        if (c.rings.empty()) {
            EXPECT_EQ(rings, nullptr);
            continue;
        }
        ASSERT_NE(rings, nullptr);
        EXPECT_EQ(rings->srid, 32632);
        // This compares the order of the rings, their direction and their starting vertex, not
        // just their shape.
        EXPECT_EQ(lines_of(rings.get()), c.rings);
    }
}

TEST(BuildRings, RefusesMixedOrEmptyInput) {
    Coll with_point(orbeAllocGeomColl());
    // A closed square alone would give a ring, so the null answer is due to the point added next.
    // The polygon case below works the same way.
    add_line(with_point.get(), unit_square());
    orbeAddPointToGeomColl(with_point.get(), 0, 0);
    EXPECT_EQ(orbeBuildRings(with_point.get()), nullptr);
    Coll with_polygon(orbeAllocGeomColl());
    add_line(with_polygon.get(), unit_square());
    add_polygon(with_polygon.get(), unit_square());
    EXPECT_EQ(orbeBuildRings(with_polygon.get()), nullptr);
    Coll empty(orbeAllocGeomColl());
    EXPECT_EQ(orbeBuildRings(empty.get()), nullptr);
    EXPECT_EQ(orbeBuildRings(nullptr), nullptr);
    Coll zero_vertices(orbeAllocGeomColl());
    // A line without vertices has no ends to compare. It makes the whole answer null, even with a
    // closed square beside it.
    orbeAddLinestringToGeomColl(zero_vertices.get(), 0);
    add_line(zero_vertices.get(), unit_square());
    EXPECT_EQ(orbeBuildRings(zero_vertices.get()), nullptr);
}
