// model.cpp -- the in-memory geometry model: allocation, release, cloning,
// list building, bounding rectangles and classification of orbeGeomColl
// records.  Every other subsystem builds and reads geometries through these
// functions; the SQL accessors ("GeometryType", "Dimension", "IsEmpty" ...)
// are thin layers over the classification functions here.
#include <cmath>

// The rectangle fold has an SSE2 path on x86 (always there on x86-64) and a
// portable one everywhere else; NERITA_NO_SSE2 selects the portable one on
// x86 too (the portable-build test compiles this file so).
#if !defined(NERITA_NO_SSE2) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define NERITA_FOLD_SSE2 1
#include <emmintrin.h>
#endif

#include "geometry/model_internal.h"
#include "geometry/support.h"

using nerita::c_guard;
using nerita::c_guard_void;
using nerita::coord_bytes;
using nerita::set_empty_mbr;
using nerita::xalloc_record;
using nerita::xmalloc;

namespace {

// Goes through xmalloc, which asks for one byte when the size is 0, so even an array of no
// vertices gets a real block that free() accepts. The values are uninitialised and must be written
// before they are read.
double *alloc_coords(int n) { return static_cast<double *>(xmalloc(coord_bytes(n))); }

// dst must already have room for n vertices. The guards keep memcpy away from null pointers, so an
// empty or coordinate-less source leaves dst as it was.
void copy_coords(double *dst, const double *src, int n) {
    if (n > 0 && dst && src) std::memcpy(dst, src, coord_bytes(n));
}

// The plain fold: a vertex replaces a bound only when it is strictly beyond
// it, so NaN changes nothing and, of two equal values (0.0 and -0.0), the
// first one seen stays.
template <class T>
void fold_vertices_in_order(T *r, const double *coords, int n) {
    // Starting from the inverted empty rectangle lets the first ordinary vertex replace all four
    // bounds, and leaves that empty rectangle as the result when n is 0 or negative.
    nerita::set_empty_mbr(r);
    for (int i = 0; i < n; i++) {
        const double x = coords[2 * i];
        const double y = coords[2 * i + 1];
        if (r->min_x > x) r->min_x = x;
        if (r->min_y > y) r->min_y = y;
        if (r->max_x < x) r->max_x = x;
        if (r->max_y < y) r->max_y = y;
    }
}

#ifdef NERITA_FOLD_SSE2

// True when two lanes hold equal values with different bit patterns (only
// 0.0 against -0.0): which one the plain fold keeps depends on the order in
// which they were seen.
bool lanes_tie(__m128d a, __m128d b) {
    // The lanes are stored to memory because == cannot tell 0.0 from -0.0; the sign bit has to be
    // looked at separately.
    double va[2], vb[2];
    _mm_storeu_pd(va, a);
    _mm_storeu_pd(vb, b);
    for (int k = 0; k < 2; k++)
        if (va[k] == vb[k] && std::signbit(va[k]) != std::signbit(vb[k])) return true;
    return false;
}

// Folds the vertices of a coordinate array into a rectangle, with the same
// result as fold_vertices_in_order.  The (x, y) pairs are folded two lanes at
// a time with SSE2 min/max, whose "keep the second operand unless the first
// is strictly beyond it" rule gives exactly that NaN behaviour; two
// accumulator pairs keep the loop from waiting on one dependency chain.  When
// the two accumulators end on a signed-zero tie, the order of the vertices
// decides, and the plain fold is run instead.
template <class T>
void fold_vertices(T *r, const double *coords, int n) {
    // Both accumulator pairs start at the empty rectangle, so with no vertices the code below
    // yields the same bounds as set_empty_mbr. The accumulators can never become NaN, because they
    // start finite and a NaN input lane is always passed over.
    __m128d lo0 = _mm_set1_pd(nerita::kEmptyMin), lo1 = lo0;
    __m128d hi0 = _mm_set1_pd(nerita::kEmptyMax), hi1 = hi0;
    int i = 0;
    // Handles two vertices per round, even indexes in pair 0 and odd ones in pair 1. With n = 5
    // the rounds start at i = 0 and 2, and vertex 4 is left for the step after the loop.
    for (; i + 1 < n; i += 2) {
        const __m128d a = _mm_loadu_pd(coords + 2 * i);
        const __m128d b = _mm_loadu_pd(coords + 2 * i + 2);
        // The operand order matters: the new vertex comes first and the accumulator second,
        // because these instructions return the second operand for NaN and for equal zeros.
        // Swapping them would let a NaN vertex into the bounds and would let a later zero replace
        // an earlier one.
        lo0 = _mm_min_pd(a, lo0);
        hi0 = _mm_max_pd(a, hi0);
        lo1 = _mm_min_pd(b, lo1);
        hi1 = _mm_max_pd(b, hi1);
    }
    // An odd vertex count leaves one vertex over, which goes into pair 0. The loop condition i + 1
    // < n keeps the second load of a round from reading past the array here.
    if (i < n) {
        const __m128d a = _mm_loadu_pd(coords + 2 * i);
        lo0 = _mm_min_pd(a, lo0);
        hi0 = _mm_max_pd(a, hi0);
    }
    // Each accumulator keeps its own first zero, but merging loses which of the two was seen
    // first. For x values 5.0, -0.0, 0.0 the minima are 0.0 in pair 0 and -0.0 in pair 1; the
    // plain fold, which starts over from the empty rectangle, keeps the -0.0 of vertex 1.
    if (lanes_tie(lo0, lo1) || lanes_tie(hi0, hi1)) {
        fold_vertices_in_order(r, coords, n);
        return;
    }
    double lo[2], hi[2];
    // With ties ruled out, the order of the two operands no longer affects the result. Lane 0
    // holds x and lane 1 holds y.
    _mm_storeu_pd(lo, _mm_min_pd(lo0, lo1));
    _mm_storeu_pd(hi, _mm_max_pd(hi0, hi1));
    r->min_x = lo[0];
    r->min_y = lo[1];
    r->max_x = hi[0];
    r->max_y = hi[1];
}

#else

// Portable build: the plain fold.
template <class T>
void fold_vertices(T *r, const double *coords, int n) {
    fold_vertices_in_order(r, coords, n);
}

#endif  // NERITA_FOLD_SSE2

// Adds at the tail in constant time, so a list keeps the order in which items were added. It needs
// first and last to be both null or both set. The item's own next link is cleared, so an item that
// is still part of another list must not be passed in.
template <class T>
void append(T *&first, T *&last, T *item) {
    item->next = nullptr;
    if (!first) first = item;
    if (last) last->next = item;
    last = item;
}

// Expects a zeroed record. The coordinates are the one thing here that can fail, and the record
// itself is left for the caller to free in that case.
void init_ring(orbeRing *ring, int n) {
    ring->points = n;
    ring->coords = alloc_coords(n);
    ring->clockwise = 0;
    set_empty_mbr(ring);
    ring->next = nullptr;
    ring->link = nullptr;
}

// Returns a ring with n uninitialised vertices or throws without leaking. The handler frees just
// the record, because an exception means that the coordinate block was never obtained.
orbeRing *alloc_ring(int n) {
    orbeRing *ring = xalloc_record<orbeRing>();
    try {
        init_ring(ring, n);
    } catch (...) {
        std::free(ring);
        throw;
    }
    return ring;
}

// Follows the same pattern as alloc_ring. The exception is passed on so that c_guard, in the
// exported function, can count it and turn it into null.
orbeLinestring *alloc_linestring(int n) {
    orbeLinestring *line = xalloc_record<orbeLinestring>();
    try {
        line->coords = alloc_coords(n);
    } catch (...) {
        std::free(line);
        throw;
    }
    line->points = n;
    set_empty_mbr(line);
    line->next = nullptr;
    return line;
}

// Builds a polygon with an exterior of n vertices and k zeroed interior slots. A slot has no
// coordinates until it is filled, and a k of 0 or less leaves the interiors array null. The
// exterior always exists afterwards, even for n = 0.
orbePolygon *alloc_polygon(int n, int k) {
    orbePolygon *polyg = xalloc_record<orbePolygon>();
    set_empty_mbr(polyg);
    try {
        polyg->exterior = alloc_ring(n);
        if (k > 0) polyg->interiors = static_cast<orbeRing *>(nerita::xcalloc(size_t(k), sizeof(orbeRing)));
    } catch (...) {
        // If alloc_ring was what failed, exterior is still null from the zeroed record, and
        // orbeFreeRing accepts that.
        orbeFreeRing(polyg->exterior);
        std::free(polyg);
        throw;
    }
    polyg->num_interiors = k > 0 ? k : 0;
    polyg->next_interior = 0;
    polyg->next = nullptr;
    return polyg;
}

// Replaces the interiors array by one that is one slot longer; returns the new
// (zeroed) last slot.
orbeRing *grow_interiors(orbePolygon *polyg) {
    // Growing from 2 to 3 interiors copies slots 0 and 1 and returns slot 2. The new array is
    // obtained before the old one is touched, so a throw leaves the polygon unchanged. The memcpy
    // carries the coordinate pointers over, which is why the old array is freed without its
    // coordinates. Pointers to slots obtained earlier are invalid after this call.
    const size_t old_count = polyg->num_interiors > 0 ? size_t(polyg->num_interiors) : 0;
    auto *slots = static_cast<orbeRing *>(nerita::xcalloc(old_count + 1, sizeof(orbeRing)));
    if (old_count) std::memcpy(slots, polyg->interiors, old_count * sizeof(orbeRing));
    std::free(polyg->interiors);
    polyg->interiors = slots;
    polyg->num_interiors = int32_t(old_count + 1);
    return &slots[old_count];
}

}  // namespace

namespace nerita {

// Comparing first with last proves there is exactly one linestring without walking the list. The
// result still belongs to the collection.
orbeLinestring *single_linestring(const orbeGeomColl *geom) {
    if (!geom || geom->first_point || geom->first_polygon) return nullptr;
    if (geom->first_linestring && geom->first_linestring == geom->last_linestring) return geom->first_linestring;
    return nullptr;
}

// Works like single_linestring, with the other two lists required to be empty. The result still
// belongs to the collection.
orbePolygon *single_polygon(const orbeGeomColl *geom) {
    if (!geom || geom->first_point || geom->first_linestring) return nullptr;
    if (geom->first_polygon && geom->first_polygon == geom->last_polygon) return geom->first_polygon;
    return nullptr;
}

// Linear search with ==, so 0.0 matches -0.0, and a vertex with a NaN coordinate matches nothing,
// itself included.
int has_coordinate(const double *coords, int n, double x, double y) {
    for (int i = 0; i < n; i++)
        if (coords[2 * i] == x && coords[2 * i + 1] == y) return 1;
    return 0;
}

// Walks all three lists, so the cost grows with the number of items. The counts are set to zero
// before the null check, so a null geometry reports three zeros.
void count_items(const orbeGeomColl *geom, int &points, int &lines, int &polygons) {
    points = lines = polygons = 0;
    if (!geom) return;
    for (auto *p = geom->first_point; p; p = p->next) points++;
    for (auto *l = geom->first_linestring; l; l = l->next) lines++;
    for (auto *g = geom->first_polygon; g; g = g->next) polygons++;
}

// The kinds present come first, then the declared type, then the count. Two points give
// ORBE_MULTIPOINT whatever multi or single type was declared; one point gives ORBE_POINT unless
// ORBE_MULTIPOINT was declared. A declared collection stays one with a single item, but an empty
// geometry is ORBE_NONE even then.
int class_for(int points, int lines, int polygons, int declared) {
    const int kinds = (points > 0) + (lines > 0) + (polygons > 0);
    if (kinds == 0) return ORBE_NONE;
    if (kinds > 1) return ORBE_GEOMETRYCOLLECTION;
    const int count = points + lines + polygons;
    const int single = points ? ORBE_POINT : lines ? ORBE_LINESTRING : ORBE_POLYGON;
    // Relies on the numbering of the type codes, where each multi type is its single type plus 3:
    // ORBE_POLYGON 3 becomes ORBE_MULTIPOLYGON 6.
    const int multi = single + 3;
    if (declared == ORBE_GEOMETRYCOLLECTION) return ORBE_GEOMETRYCOLLECTION;
    if (count == 1) return declared == multi ? multi : single;
    return multi;
}

// Changes geom: its own rectangle and those of its linestrings, polygons and exterior rings are
// refreshed as a side effect, so an encoder can read them right after this call.
int encoding_class(orbeGeomColl *geom) {
    if (!geom) return ORBE_NONE;
    orbeMbrGeometry(geom);
    int points, lines, polygons;
    count_items(geom, points, lines, polygons);
    return class_for(points, lines, polygons, geom->declared_type);
}

}  // namespace nerita

extern "C" {

// The record comes zeroed, so both links are null and the point can be appended to a list at once.
orbePoint *orbeAllocPoint(double x, double y) {
    return c_guard<orbePoint *>(nullptr, [&] {
        orbePoint *p = xalloc_record<orbePoint>();
        p->x = x;
        p->y = y;
        return p;
    });
}

void orbeFreePoint(orbePoint *p) { std::free(p); }

orbeLinestring *orbeAllocLinestring(int vert) {
    return c_guard<orbeLinestring *>(nullptr, [&] { return alloc_linestring(vert); });
}

void orbeFreeLinestring(orbeLinestring *line) {
    if (!line) return;
    std::free(line->coords);
    std::free(line);
}

// A deep copy that belongs to the caller. It is not linked into any list, and its rectangle is the
// empty one until orbeMbrLinestring is run on it.
orbeLinestring *orbeCloneLinestring(orbeLinestring *line) {
    if (!line) return nullptr;
    return c_guard<orbeLinestring *>(nullptr, [&] {
        orbeLinestring *copy = alloc_linestring(line->points);
        copy_coords(copy->coords, line->coords, line->points);
        return copy;
    });
}

orbeRing *orbeAllocRing(int vert) {
    return c_guard<orbeRing *>(nullptr, [&] { return alloc_ring(vert); });
}

void orbeFreeRing(orbeRing *ring) {
    if (!ring) return;
    std::free(ring->coords);
    std::free(ring);
}

// Copies the vertices alone: the copy has clockwise 0, null links and an empty rectangle, whatever
// the source holds.
orbeRing *orbeCloneRing(orbeRing *ring) {
    if (!ring) return nullptr;
    return c_guard<orbeRing *>(nullptr, [&] {
        orbeRing *copy = alloc_ring(ring->points);
        copy_coords(copy->coords, ring->coords, ring->points);
        return copy;
    });
}

orbePolygon *orbeAllocPolygon(int vert, int excl) {
    return c_guard<orbePolygon *>(nullptr, [&] { return alloc_polygon(vert, excl); });
}

// Copies the ring's vertices into a new exterior, so the caller still owns ring.
// orbeInsertPolygonInGeomColl, by contrast, takes the ring over.
orbePolygon *orbeCreatePolygon(orbeRing *ring) {
    if (!ring) return nullptr;
    return c_guard<orbePolygon *>(nullptr, [&] {
        orbePolygon *polyg = alloc_polygon(ring->points, 0);
        copy_coords(polyg->exterior->coords, ring->coords, ring->points);
        return polyg;
    });
}

// The interiors are held by value in one array, so each gives up its coordinates and the array is
// freed once; calling orbeFreeRing on a slot would free memory inside that block. Slots that were
// never filled have null coordinates, which free() ignores. The polygon must already be out of any
// list that is still in use.
void orbeFreePolygon(orbePolygon *polyg) {
    if (!polyg) return;
    orbeFreeRing(polyg->exterior);
    for (int i = 0; i < polyg->num_interiors; i++) std::free(polyg->interiors[i].coords);
    std::free(polyg->interiors);
    std::free(polyg);
}

orbePolygon *orbeClonePolygon(orbePolygon *polyg) {
    if (!polyg) return nullptr;
    return c_guard<orbePolygon *>(nullptr, [&] {
        const orbeRing *ext = polyg->exterior;
        // A source without an exterior yields a copy with an exterior of zero vertices, not a null
        // one.
        orbePolygon *copy = alloc_polygon(ext ? ext->points : 0, polyg->num_interiors);
        if (ext) copy_coords(copy->exterior->coords, ext->coords, ext->points);
        try {
            for (int i = 0; i < polyg->num_interiors; i++) {
                const orbeRing &src = polyg->interiors[i];
                orbeRing &dst = copy->interiors[i];
                dst.points = src.points;
                dst.coords = alloc_coords(src.points);
                copy_coords(dst.coords, src.coords, src.points);
            }
        } catch (...) {
            // Works on a half-filled copy because the slots not yet reached are still zeroed.
            orbeFreePolygon(copy);
            throw;
        }
        return copy;
    });
}

// The zeroed record already has three empty lists; only the fields whose starting value is not
// zero really need setting, such as srid at -1 and the inverted rectangle.
orbeGeomColl *orbeAllocGeomColl(void) {
    return c_guard<orbeGeomColl *>(nullptr, [] {
        orbeGeomColl *p = xalloc_record<orbeGeomColl>();
        p->srid = -1;
        p->endian_arch = static_cast<unsigned char>(orbeEndianArch());
        set_empty_mbr(p);
        p->declared_type = 0;
        return p;
    });
}

// Frees every item still in the three lists, so pointers returned by the add functions die with
// the collection. Each next link is read before its item is freed. The blob pointer is left alone
// because the collection does not own it.
void orbeFreeGeomColl(orbeGeomColl *coll) {
    if (!coll) return;
    for (orbePoint *p = coll->first_point; p;) {
        orbePoint *n = p->next;
        orbeFreePoint(p);
        p = n;
    }
    for (orbeLinestring *l = coll->first_linestring; l;) {
        orbeLinestring *n = l->next;
        orbeFreeLinestring(l);
        l = n;
    }
    for (orbePolygon *g = coll->first_polygon; g;) {
        orbePolygon *n = g->next;
        orbeFreePolygon(g);
        g = n;
    }
    std::free(coll);
}

orbeGeomColl *orbeCloneGeomColl(orbeGeomColl *coll) {
    if (!coll) return nullptr;
    return c_guard<orbeGeomColl *>(nullptr, [&] {
        // The owning handle releases the partial copy, with everything appended so far, if a later
        // step throws. The functions called below report failure as null, which is turned back
        // into bad_alloc here. One shortage may thus be counted more than once, which is harmless
        // to callers that only compare two readings of the counter.
        nerita::GeomPtr copy(orbeAllocGeomColl());
        if (!copy) throw std::bad_alloc();
        copy->srid = coll->srid;
        for (orbePoint *p = coll->first_point; p; p = p->next)
            if (!orbeAddPointToGeomColl(copy.get(), p->x, p->y)) throw std::bad_alloc();
        for (orbeLinestring *l = coll->first_linestring; l; l = l->next) {
            orbeLinestring *c = orbeCloneLinestring(l);
            if (!c) throw std::bad_alloc();
            append(copy->first_linestring, copy->last_linestring, c);
        }
        for (orbePolygon *g = coll->first_polygon; g; g = g->next) {
            orbePolygon *c = orbeClonePolygon(g);
            if (!c) throw std::bad_alloc();
            append(copy->first_polygon, copy->last_polygon, c);
        }
        return copy.release();
    });
}

orbePoint *orbeAddPointToGeomColl(orbeGeomColl *coll, double x, double y) {
    if (!coll) return nullptr;
    orbePoint *p = orbeAllocPoint(x, y);
    if (p) append(coll->first_point, coll->last_point, p);
    return p;
}

// The new linestring is owned by the collection, and its vertices are uninitialised: the caller
// fills coords through the returned pointer. On failure the collection is unchanged.
orbeLinestring *orbeAddLinestringToGeomColl(orbeGeomColl *coll, int vert) {
    if (!coll) return nullptr;
    orbeLinestring *line = orbeAllocLinestring(vert);
    if (line) append(coll->first_linestring, coll->last_linestring, line);
    return line;
}

// Links the record itself without copying it. The collection owns it from then on, so the caller
// must not free it or insert it a second time.
void orbeInsertLinestringInGeomColl(orbeGeomColl *coll, orbeLinestring *line) {
    if (!coll || !line) return;
    append(coll->first_linestring, coll->last_linestring, line);
}

orbePolygon *orbeAddPolygonToGeomColl(orbeGeomColl *coll, int vert, int interiors) {
    if (!coll) return nullptr;
    orbePolygon *polyg = orbeAllocPolygon(vert, interiors);
    if (polyg) append(coll->first_polygon, coll->last_polygon, polyg);
    return polyg;
}

// Takes ownership of ring on success. The record allocation is the only step that can fail and
// comes before the ring is attached, so after a null result the ring still belongs to the caller.
orbePolygon *orbeInsertPolygonInGeomColl(orbeGeomColl *coll, orbeRing *ring) {
    if (!coll || !ring) return nullptr;
    return c_guard<orbePolygon *>(nullptr, [&] {
        orbePolygon *polyg = xalloc_record<orbePolygon>();
        polyg->exterior = ring;
        polyg->num_interiors = 0;
        polyg->interiors = nullptr;
        polyg->next_interior = 0;
        set_empty_mbr(polyg);
        append(coll->first_polygon, coll->last_polygon, polyg);
        return polyg;
    });
}

// Fills one of the slots reserved by the interiors count given at allocation; it never enlarges
// the array. The returned pointer leads into that array, so it must not be freed and becomes
// invalid when the array is replaced by a longer one.
orbeRing *orbeAddInteriorRing(orbePolygon *polyg, int pos, int vert) {
    if (!polyg || pos < 0 || pos >= polyg->num_interiors) return nullptr;
    return c_guard<orbeRing *>(nullptr, [&] {
        orbeRing *slot = &polyg->interiors[pos];
        slot->coords = alloc_coords(vert);
        slot->points = vert;
        return slot;
    });
}

// Appends a copy of ring, which stays the caller's. There is no return value, so a failure shows
// only in an unchanged num_interiors and in the allocation failure counter.
void orbeInsertInteriorRing(orbePolygon *polyg, orbeRing *ring) {
    if (!polyg || !ring) return;
    c_guard_void([&] {
        // The coordinates are obtained before the array grows; in the opposite order, a failure
        // would leave the polygon with an extra slot that has no vertices.
        double *coords = alloc_coords(ring->points);
        copy_coords(coords, ring->coords, ring->points);
        orbeRing *slot;
        try {
            slot = grow_interiors(polyg);
        } catch (...) {
            std::free(coords);
            throw;
        }
        slot->points = ring->points;
        slot->coords = coords;
        set_empty_mbr(slot);
    });
}

// Moves ring into the polygon, unlike orbeInsertInteriorRing. The record must be a heap block of
// its own, since it is either adopted as the array or freed; after success the caller must not use
// or free it in either case. If growing fails, ring is untouched and still the caller's.
void orbeAddRingToPolyg(orbePolygon *polyg, orbeRing *ring) {
    if (!polyg || !ring) return;
    if (!polyg->interiors) {
        polyg->interiors = ring;  // the ring record itself becomes the one-slot array
        polyg->num_interiors = 1;
        return;
    }
    c_guard_void([&] {
        orbeRing *slot = grow_interiors(polyg);
        *slot = *ring;
        std::free(ring);  // its coordinates now belong to the slot
    });
}

void orbeMbrLinestring(orbeLinestring *line) {
    if (line) fold_vertices(line, line->coords, line->points);
}

void orbeMbrRing(orbeRing *ring) {
    if (ring) fold_vertices(ring, ring->coords, ring->points);
}

// Only the exterior counts, as the holes of a polygon lie inside it. The rectangles of the
// interior rings are not updated here. Without an exterior the polygon keeps the empty rectangle.
void orbeMbrPolygon(orbePolygon *polyg) {
    if (!polyg) return;
    set_empty_mbr(polyg);
    orbeRing *ext = polyg->exterior;
    if (!ext) return;
    orbeMbrRing(ext);
    polyg->min_x = ext->min_x;
    polyg->min_y = ext->min_y;
    polyg->max_x = ext->max_x;
    polyg->max_y = ext->max_y;
}

// Recomputes from the vertices upwards, so the results reflect any coordinates changed since the
// last call. An item without vertices adds nothing: its minima are the largest double and its
// maxima the lowest, and neither is strictly beyond a bound of the collection.
void orbeMbrGeometry(orbeGeomColl *geom) {
    if (!geom) return;
    set_empty_mbr(geom);
    auto fold = [geom](double minx, double miny, double maxx, double maxy) {
        if (geom->min_x > minx) geom->min_x = minx;
        if (geom->min_y > miny) geom->min_y = miny;
        if (geom->max_x < maxx) geom->max_x = maxx;
        if (geom->max_y < maxy) geom->max_y = maxy;
    };
    for (orbePoint *p = geom->first_point; p; p = p->next) fold(p->x, p->y, p->x, p->y);
    for (orbeLinestring *l = geom->first_linestring; l; l = l->next) {
        orbeMbrLinestring(l);
        fold(l->min_x, l->min_y, l->max_x, l->max_y);
    }
    for (orbePolygon *g = geom->first_polygon; g; g = g->next) {
        orbeMbrPolygon(g);
        fold(g->min_x, g->min_y, g->max_x, g->max_y);
    }
}

// The highest dimension present wins, so a collection of a polygon and some points gives 2. Null
// and empty geometries both give -1.
int orbeDimension(orbeGeomColl *geom) {
    if (!geom) return -1;
    if (geom->first_polygon) return 2;
    if (geom->first_linestring) return 1;
    if (geom->first_point) return 0;
    return -1;
}

int orbeGeometryType(orbeGeomColl *geom) {
    int p, l, g;
    nerita::count_items(geom, p, l, g);
    return nerita::class_for(p, l, g, geom ? geom->declared_type : 0);
}

// Differs from orbeGeometryType in ignoring both the declared type and the item count: a single
// point already gives ORBE_MULTIPOINT.
int orbeGeometryAliasType(orbeGeomColl *geom) {
    int p, l, g;
    nerita::count_items(geom, p, l, g);
    const int kinds = (p > 0) + (l > 0) + (g > 0);
    if (kinds == 0) return ORBE_NONE;
    if (kinds > 1) return ORBE_GEOMETRYCOLLECTION;
    return p ? ORBE_MULTIPOINT : l ? ORBE_MULTILINESTRING : ORBE_MULTIPOLYGON;
}

// Looks at items, not vertices: a collection holding one linestring of zero points is not empty.
int orbeIsEmpty(orbeGeomColl *geom) {
    if (!geom) return 1;
    return !geom->first_point && !geom->first_linestring && !geom->first_polygon;
}

// The end points are compared exactly, with no tolerance. For (0,0), (1,0), (0,0) last is 2, so
// c[0] and c[1] are compared with c[4] and c[5] and the line is closed. Fewer than three vertices
// never count as closed.
int orbeIsClosed(orbeLinestring *line) {
    if (!line || line->points < 3) return 0;
    const double *c = line->coords;
    const int last = line->points - 1;
    return c[0] == c[2 * last] && c[1] == c[2 * last + 1];
}

// Looks up each vertex by value and not by position, so a line equals its own reverse. The cost
// grows with the square of the vertex count.
int orbeLinestringEquals(orbeLinestring *line1, orbeLinestring *line2) {
    if (!line1 || !line2) return 0;
    if (line1->points != line2->points) return 0;
    if (line1->points <= 0) return 1;
    for (int i = 0; i < line1->points; i++)
        if (!nerita::has_coordinate(line2->coords, line2->points, line1->coords[2 * i], line1->coords[2 * i + 1]))
            return 0;
    return 1;
}

int orbePolygonEquals(orbePolygon *polyg1, orbePolygon *polyg2) {
    if (!polyg1 || !polyg2 || !polyg1->exterior || !polyg2->exterior) return 0;
    if (polyg1->num_interiors != polyg2->num_interiors) return 0;
    const orbeRing *e1 = polyg1->exterior;
    const orbeRing *e2 = polyg2->exterior;
    if (e1->points != e2->points) return 0;
    // Tests that each vertex of a occurs somewhere in b, so a ring that starts at another vertex
    // or runs the other way still matches.
    auto ring_within = [](const orbeRing &a, const orbeRing &b) {
        for (int i = 0; i < a.points; i++)
            if (!nerita::has_coordinate(b.coords, b.points, a.coords[2 * i], a.coords[2 * i + 1])) return false;
        return true;
    };
    if (!ring_within(*e1, *e2)) return 0;
    for (int i = 0; i < polyg1->num_interiors; i++) {
        const orbeRing &hole = polyg1->interiors[i];
        if (hole.points <= 0) continue;
        bool found = false;
        // Holes are searched for by content, so the two polygons may list them in a different
        // order.
        for (int j = 0; j < polyg2->num_interiors && !found; j++) found = ring_within(hole, polyg2->interiors[j]);
        if (!found) return 0;
    }
    return 1;
}

}  // extern "C"
