// dynamic_line.cpp -- editable doubly linked point lists (orbeDynamicLine)
// and orbeBuildRings, which joins open linestrings end to end into closed
// rings.  SQL reaches the ring assembly through BuildRings(geometry).
#include <memory>
#include <vector>

#include "geometry/model_internal.h"
#include "geometry/support.h"
#include "nerita/dynamic_line.h"

using nerita::c_guard;

namespace {

// Keeps points in a doubly linked list whose header stores both ends, and uses such a list as the
// growing chain for ring assembly. Points are inserted through link_between, which keeps
// neighbours and ends consistent. A line owns its points, and DynamicLinePtr frees a half-built
// line when a later allocation throws. Ring assembly seeds a chain with one linestring, joins
// others wherever end coordinates match, copies the chain out once it closes, and then starts
// again with the linestrings still unused.
struct DynamicLineDeleter {
    void operator()(orbeDynamicLine *line) const noexcept { orbeFreeDynamicLine(line); }
};
using DynamicLinePtr = std::unique_ptr<orbeDynamicLine, DynamicLineDeleter>;

// Returns a detached point or throws, so callers change no links until the allocation has
// succeeded.
orbePoint *new_point(double x, double y) {
    orbePoint *p = orbeAllocPoint(x, y);
    if (!p) throw std::bad_alloc();
    p->next = nullptr;
    p->prev = nullptr;
    return p;
}

DynamicLinePtr new_line() {
    DynamicLinePtr line(nerita::xalloc_record<orbeDynamicLine>());
    return line;
}

// Links p between before and after (either may be null) and keeps the ends.
void link_between(orbeDynamicLine *line, orbePoint *before, orbePoint *p, orbePoint *after) {
    p->prev = before;
    p->next = after;
    // A missing neighbour means p becomes that end of the line; in an empty line both are missing,
    // and p becomes first and last.
    if (before)
        before->next = p;
    else
        line->first_point = p;
    if (after)
        after->prev = p;
    else
        line->last_point = p;
}

orbePoint *append(orbeDynamicLine *line, double x, double y) {
    orbePoint *p = new_point(x, y);
    link_between(line, line->last_point, p, nullptr);
    return p;
}

orbePoint *prepend(orbeDynamicLine *line, double x, double y) {
    orbePoint *p = new_point(x, y);
    link_between(line, nullptr, p, line->first_point);
    return p;
}

// Appends copies of the points from `from` up to, not including, `to`.
void append_copies(orbeDynamicLine *out, const orbePoint *from, const orbePoint *to) {
    for (const orbePoint *p = from; p && p != to; p = p->next) append(out, p->x, p->y);
}

// Exact comparison without a tolerance: ends that differ in the last bit do not join, and a NaN
// never matches.
bool same_xy(const orbePoint *p, double x, double y) { return p && p->x == x && p->y == y; }

// ---- ring assembly ------------------------------------------------------------

struct WorkItem {
    // Borrowed from the input geometry, which must outlive the work list; its coordinates are
    // copied into the chain.
    const orbeLinestring *line;
    bool used;
};

// Tries to join the item onto the ends of the chain by the four rules;
// true when it was taken.
bool join_to_chain(orbeDynamicLine *chain, const orbeLinestring *item) {
    const int n = item->points;
    if (n <= 0 || !chain->first_point) return false;
    const double *c = item->coords;
    const double fx = c[0], fy = c[1];
    const double lx = c[2 * (n - 1)], ly = c[2 * (n - 1) + 1];
    const orbePoint *s = chain->first_point;
    const orbePoint *e = chain->last_point;
    // The chain's end is tried before its start. Each rule leaves out the item's matching vertex,
    // which the chain already holds; repeating it would give a doubled point.
    if (same_xy(e, fx, fy)) {
        for (int i = 1; i < n; i++) append(chain, c[2 * i], c[2 * i + 1]);
    } else if (same_xy(e, lx, ly)) {
        // The item runs the wrong way, so it is walked backwards: a chain ending at (4,0) and an
        // item (9,9), (4,0) append just (9,9).
        for (int i = n - 2; i >= 0; i--) append(chain, c[2 * i], c[2 * i + 1]);
    } else if (same_xy(s, fx, fy)) {
        // Prepending in forward order puts the item's last vertex at the front, so the item ends
        // up reversed ahead of the chain.
        for (int i = 1; i < n; i++) prepend(chain, c[2 * i], c[2 * i + 1]);
    } else if (same_xy(s, lx, ly)) {
        // Walking backwards while prepending keeps the item's own direction, with its first vertex
        // becoming the chain's new start.
        for (int i = n - 2; i >= 0; i--) prepend(chain, c[2 * i], c[2 * i + 1]);
    } else {
        return false;
    }
    return true;
}

// Takes the first unused item that starts or extends the chain.
bool take_next(std::vector<WorkItem> &work, DynamicLinePtr &chain) {
    // Each call scans from the beginning again, since a line passed over earlier may fit once the
    // chain has grown. After (0,0)-(1,0), the line (2,0)-(3,0) is skipped, (1,0)-(2,0) is taken,
    // and the next call takes the skipped one.
    for (WorkItem &item : work) {
        if (item.used) continue;
        if (!chain) {
            chain.reset(orbeCreateDynamicLine(item.line->coords, item.line->points));
            if (!chain) throw std::bad_alloc();
        } else if (!join_to_chain(chain.get(), item.line)) {
            continue;
        }
        item.used = true;
        return true;
    }
    return false;
}

bool is_ring(const orbeDynamicLine *chain) {
    const orbePoint *s = chain->first_point;
    const orbePoint *e = chain->last_point;
    return s && e && s->x == e->x && s->y == e->y;
}

// Walks the chain twice, because the linestring must be allocated with its final point count. The
// repeated closing vertex is counted and copied too.
void add_ring(orbeGeomColl *out, const orbeDynamicLine *chain) {
    int n = 0;
    for (const orbePoint *p = chain->first_point; p; p = p->next) n++;
    orbeLinestring *line = orbeAddLinestringToGeomColl(out, n);
    if (!line) throw std::bad_alloc();
    int i = 0;
    for (const orbePoint *p = chain->first_point; p; p = p->next, i++) {
        line->coords[2 * i] = p->x;
        line->coords[2 * i + 1] = p->y;
    }
}

orbeGeomColl *build_rings(const orbeGeomColl *geom) {
    int points, lines, polygons;
    nerita::count_items(geom, points, lines, polygons);
    // Just collections made up of linestrings alone are accepted; a single point or polygon
    // rejects the input.
    if (points || polygons || !lines) return nullptr;
    std::vector<WorkItem> work;
    for (const orbeLinestring *l = geom->first_linestring; l; l = l->next) work.push_back({l, false});
    DynamicLinePtr chain;
    nerita::GeomPtr result;
    while (take_next(work, chain)) {
        // An open chain is kept, so the next take_next call extends it instead of seeding a new
        // one.
        if (!is_ring(chain.get())) continue;
        // Created with the first closed ring, so input that closes none yields null rather than an
        // empty collection.
        if (!result) {
            result.reset(orbeAllocGeomColl());
            if (!result) throw std::bad_alloc();
            result->srid = geom->srid;
        }
        add_ring(result.get(), chain.get());
        // An empty pointer tells take_next to seed a new chain from the first unused line.
        chain.reset();
    }
    // One line that could not be placed makes the whole call return null, and the rings already
    // collected are released with result.
    for (const WorkItem &item : work)
        if (!item.used) return nullptr;
    return result.release();
}

}  // namespace

extern "C" {

orbeDynamicLine *orbeAllocDynamicLine(void) {
    return c_guard<orbeDynamicLine *>(nullptr, [] { return new_line().release(); });
}

void orbeFreeDynamicLine(orbeDynamicLine *line) {
    if (!line) return;
    orbePoint *p = line->first_point;
    while (p) {
        // The link is read before the point that holds it is freed.
        orbePoint *next = p->next;
        orbeFreePoint(p);
        p = next;
    }
    std::free(line);
}

// Reads coords as consecutive x, y pairs. Null coords or a count of zero or less gives an empty
// line, not null.
orbeDynamicLine *orbeCreateDynamicLine(double *coords, int points) {
    return c_guard<orbeDynamicLine *>(nullptr, [&] {
        DynamicLinePtr line = new_line();
        for (int i = 0; coords && i < points; i++) append(line.get(), coords[2 * i], coords[2 * i + 1]);
        return line.release();
    });
}

orbePoint *orbeAppendPointToDynamicLine(orbeDynamicLine *line, double x, double y) {
    if (!line) return nullptr;
    return c_guard<orbePoint *>(nullptr, [&] { return append(line, x, y); });
}

orbePoint *orbePrependPointToDynamicLine(orbeDynamicLine *line, double x, double y) {
    if (!line) return nullptr;
    return c_guard<orbePoint *>(nullptr, [&] { return prepend(line, x, y); });
}

// pt must belong to line, which is not checked; a point of another list would leave the ends of
// line wrong.
orbePoint *orbeDynamicLineInsertAfter(orbeDynamicLine *line, orbePoint *pt, double x, double y) {
    if (!line || !pt) return nullptr;
    return c_guard<orbePoint *>(nullptr, [&] {
        orbePoint *p = new_point(x, y);
        link_between(line, pt, p, pt->next);
        return p;
    });
}

orbePoint *orbeDynamicLineInsertBefore(orbeDynamicLine *line, orbePoint *pt, double x, double y) {
    if (!line || !pt) return nullptr;
    return c_guard<orbePoint *>(nullptr, [&] {
        orbePoint *p = new_point(x, y);
        link_between(line, pt->prev, p, pt);
        return p;
    });
}

// Unlinks the point before freeing it, moving the line's ends where needed; pt is invalid
// afterwards.
void orbeDynamicLineDeletePoint(orbeDynamicLine *line, orbePoint *pt) {
    if (!line || !pt) return;
    if (pt->prev)
        pt->prev->next = pt->next;
    else
        line->first_point = pt->next;
    if (pt->next)
        pt->next->prev = pt->prev;
    else
        line->last_point = pt->prev;
    orbeFreePoint(pt);
}

orbeDynamicLine *orbeCloneDynamicLine(orbeDynamicLine *line) {
    if (!line) return nullptr;
    return c_guard<orbeDynamicLine *>(nullptr, [&] {
        DynamicLinePtr out = new_line();
        append_copies(out.get(), line->first_point, nullptr);
        return out.release();
    });
}

orbeDynamicLine *orbeReverseDynamicLine(orbeDynamicLine *line) {
    if (!line) return nullptr;
    return c_guard<orbeDynamicLine *>(nullptr, [&] {
        DynamicLinePtr out = new_line();
        for (const orbePoint *p = line->last_point; p; p = p->prev) append(out.get(), p->x, p->y);
        return out.release();
    });
}

// Moves points instead of copying them: for A B C D split at C, the result owns A B and line keeps
// C D. Null when pt is first, as nothing precedes it.
orbeDynamicLine *orbeDynamicLineSplitBefore(orbeDynamicLine *line, orbePoint *pt) {
    if (!line || !pt || !pt->prev) return nullptr;
    return c_guard<orbeDynamicLine *>(nullptr, [&] {
        // Allocated before any link changes, so a failure here leaves the original line whole.
        DynamicLinePtr out = new_line();
        out->first_point = line->first_point;
        // Must be read before pt->prev is cleared below.
        out->last_point = pt->prev;
        out->last_point->next = nullptr;
        pt->prev = nullptr;
        line->first_point = pt;
        return out.release();
    });
}

// The result takes the tail: A B C D split at B returns C D and leaves A B in line. Null when pt
// is last.
orbeDynamicLine *orbeDynamicLineSplitAfter(orbeDynamicLine *line, orbePoint *pt) {
    if (!line || !pt || !pt->next) return nullptr;
    return c_guard<orbeDynamicLine *>(nullptr, [&] {
        DynamicLinePtr out = new_line();
        out->first_point = pt->next;
        out->last_point = line->last_point;
        out->first_point->prev = nullptr;
        pt->next = nullptr;
        line->last_point = pt;
        return out.release();
    });
}

// Builds a new line from copies, leaving both inputs unchanged and still owned by the caller.
// Joining X Y to A B C after B gives A B X Y C.
orbeDynamicLine *orbeDynamicLineJoinAfter(orbeDynamicLine *org, orbePoint *pt, orbeDynamicLine *toJoin) {
    if (!org || !pt || !toJoin) return nullptr;
    return c_guard<orbeDynamicLine *>(nullptr, [&] {
        DynamicLinePtr out = new_line();
        // If pt is last, pt->next is null: this copies all of org, and the third call adds
        // nothing.
        append_copies(out.get(), org->first_point, pt->next);
        append_copies(out.get(), toJoin->first_point, nullptr);
        append_copies(out.get(), pt->next, nullptr);
        return out.release();
    });
}

// As above but with pt after the insertion: X Y joined to A B C before B gives A X Y B C.
orbeDynamicLine *orbeDynamicLineJoinBefore(orbeDynamicLine *org, orbePoint *pt, orbeDynamicLine *toJoin) {
    if (!org || !pt || !toJoin) return nullptr;
    return c_guard<orbeDynamicLine *>(nullptr, [&] {
        DynamicLinePtr out = new_line();
        append_copies(out.get(), org->first_point, pt);
        append_copies(out.get(), toJoin->first_point, nullptr);
        append_copies(out.get(), pt, nullptr);
        return out.release();
    });
}

// Returns the match nearest the start, so on a closed ring the shared coordinates find the first
// point, not the last.
orbePoint *orbeDynamicLineFindByCoords(orbeDynamicLine *line, double x, double y) {
    if (!line) return nullptr;
    for (orbePoint *p = line->first_point; p; p = p->next)
        if (p->x == x && p->y == y) return p;
    return nullptr;
}

// Positions count from zero; one past the end yields null because the walk stops at the end of the
// list.
orbePoint *orbeDynamicLineFindByPos(orbeDynamicLine *line, int pos) {
    if (!line || pos < 0) return nullptr;
    orbePoint *p = line->first_point;
    for (int i = 0; p && i < pos; i++) p = p->next;
    return p;
}

// The caller owns the returned collection, which shares no points with geom.
orbeGeomColl *orbeBuildRings(orbeGeomColl *geom) {
    if (!geom) return nullptr;
    return c_guard<orbeGeomColl *>(nullptr, [&] { return build_rings(geom); });
}

}  // extern "C"
