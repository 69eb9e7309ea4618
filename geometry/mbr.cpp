// mbr.cpp -- the seven MBR predicates of the C interface, over the
// rectangles of two geometries (orbeMbrsIntersects ...).  The rectangle
// tests themselves are in geometry/rect.h; the point, rectangle and filter
// BLOB builders are in encodings/mbr_blob.cpp.
#include "nerita/mbr.h"
#include "geometry/rect.h"
#include "geometry/support.h"

namespace nerita {
namespace {

Rect rect_of(const orbeGeomColl *g) { return {g->min_x, g->min_y, g->max_x, g->max_y}; }

template <class P>
int predicate(orbeGeomColl *a, orbeGeomColl *b, P test) {
    if (!a || !b) return 0;
    return test(rect_of(a), rect_of(b)) ? 1 : 0;
}

}  // namespace
}  // namespace nerita

extern "C" {

int orbeMbrsEqual(orbeGeomColl *a, orbeGeomColl *b) { return nerita::predicate(a, b, nerita::rect::equal); }
int orbeMbrsDisjoint(orbeGeomColl *a, orbeGeomColl *b) { return nerita::predicate(a, b, nerita::rect::disjoint); }
int orbeMbrsTouches(orbeGeomColl *a, orbeGeomColl *b) { return nerita::predicate(a, b, nerita::rect::touches); }
int orbeMbrsIntersects(orbeGeomColl *a, orbeGeomColl *b) { return nerita::predicate(a, b, nerita::rect::intersects); }
int orbeMbrsOverlaps(orbeGeomColl *a, orbeGeomColl *b) { return nerita::predicate(a, b, nerita::rect::overlaps); }
int orbeMbrsContains(orbeGeomColl *a, orbeGeomColl *b) { return nerita::predicate(a, b, nerita::rect::contains); }
int orbeMbrsWithin(orbeGeomColl *a, orbeGeomColl *b) { return nerita::predicate(a, b, nerita::rect::within); }

}  // extern "C"
