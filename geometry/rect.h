// rect.h -- an axis-aligned rectangle, the seven rectangle predicates of the
// MBR functions and the closed ring that draws a rectangle as a polygon.
//
// The predicates compare the four bounds exactly as given (a NaN bound
// compares false), so the MBR SQL functions can hand them the rectangle of a
// BLOB header as stored:
//
//     Rect a{0, 0, 10, 10}, b{10, 0, 20, 10};
//     rect::disjoint(a, b);  // true: a shared edge does not intersect
#ifndef NERITA_GEOMETRY_RECT_H
#define NERITA_GEOMETRY_RECT_H

namespace nerita {

struct Rect {
    double min_x, min_y, max_x, max_y;
};

// The closed five-vertex ring of the rectangle, from (min_x min_y)
// counter-clockwise: the exterior ring of BuildMbr, Envelope and the header
// rectangle as a polygon.
inline void rectangle_ring(double min_x, double min_y, double max_x, double max_y, double ring[10]) {
    const double xy[10] = {min_x, min_y, max_x, min_y, max_x, max_y, min_x, max_y, min_x, min_y};
    for (int i = 0; i < 10; i++) ring[i] = xy[i];
}

namespace rect {

inline bool equal(const Rect &a, const Rect &b) {
    return a.min_x == b.min_x && a.min_y == b.min_y && a.max_x == b.max_x && a.max_y == b.max_y;
}

// kept: rectangles that only share an edge or a corner count as disjoint
// (and so do not intersect); pinned by Mbr.Predicates.
inline bool disjoint(const Rect &a, const Rect &b) {
    return a.min_x >= b.max_x || a.min_y >= b.max_y || b.min_x >= a.max_x || b.min_y >= a.max_y;
}

inline bool intersects(const Rect &a, const Rect &b) { return !disjoint(a, b); }

// kept: "touches" is any one bound equal, whatever the rest; pinned by
// tests/unit/test_mbr.cpp.
inline bool touches(const Rect &a, const Rect &b) {
    return a.min_x == b.min_x || a.min_y == b.min_y || a.max_x == b.max_x || a.max_y == b.max_y;
}

inline bool between(double lo, double v, double hi) { return lo <= v && v <= hi; }

// kept: not symmetric, a small rectangle inside a big one overlaps it;
// pinned by Mbr.Predicates.
inline bool overlaps(const Rect &a, const Rect &b) {
    if (disjoint(a, b)) return false;
    return between(b.min_x, a.min_x, b.max_x) || between(b.min_x, a.max_x, b.max_x) ||
           between(b.min_y, a.min_y, b.max_y) || between(b.min_y, a.max_y, b.max_y);
}

// a contains b, borders included.
inline bool contains(const Rect &a, const Rect &b) {
    return between(a.min_x, b.min_x, a.max_x) && between(a.min_x, b.max_x, a.max_x) &&
           between(a.min_y, b.min_y, a.max_y) && between(a.min_y, b.max_y, a.max_y);
}

inline bool within(const Rect &a, const Rect &b) { return contains(b, a); }

}  // namespace rect
}  // namespace nerita

#endif
