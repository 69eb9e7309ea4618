// prepared_cache.cpp -- the per-thread cache of prepared engine geometries
// behind the binary predicates (see prepared_cache.h).
#include "operations/prepared_cache.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "encodings/gpkg_blob.h"
#include "encodings/nerita_blob.h"
#include "operations/geos_context.h"
#include "operations/geos_convert.h"
#include "operations/geos_ops.h"
#include "operations/point_in_area.h"

namespace nerita::geos_ops {

// Bounds of one thread's cache: a handful of geometries, and no single BLOB
// or total beyond what a join's outer geometries reasonably need.  An entry
// counts its BLOB twice: the bytes and the decoded geometry beside them.
namespace {
constexpr size_t kMaxEntries = 8;
constexpr size_t kMaxEntryBytes = size_t(16) << 20;
constexpr size_t kMaxTotalBytes = size_t(128) << 20;
}  // namespace

struct PreparedEntry {
    std::vector<unsigned char> bytes;
    // Whether the bytes are a GeoPackage BLOB (decoded by a strict call
    // only; a classic call does not read them as a geometry).
    bool gpb = false;
    GeomPtr decoded;
    GEOSGeometry *geom = nullptr;
    const GEOSPreparedGeometry *prepared = nullptr;
    // For a valid Polygon or MultiPolygon: its points located without an
    // engine point (see point_in_area.h).
    PointInArea where;
    size_t cost = 0;  // bytes counted against the cache's bound
    uint64_t last_use = 0;
    bool in_use() const { return geom != nullptr; }
};

namespace {

uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

// A fast 64-bit hash of the bytes, 8 at a time: it only tells whether an
// argument repeats the previous call's, which the byte comparison in
// PreparedThreadCache::add then confirms.
uint64_t hash_bytes(const unsigned char *p, size_t n) {
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 29;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p + i, n - i);
    return mix(h ^ tail);
}

struct Key {
    uint64_t hash = 0;
    size_t size = 0;
    bool valid = false;
    bool same(const Key &o) const { return valid && o.valid && hash == o.hash && size == o.size; }
};

Key key_of(const unsigned char *bytes, size_t size) {
    Key k;
    if (!bytes) return k;
    k.hash = hash_bytes(bytes, size);
    k.size = size;
    k.valid = true;
    return k;
}

using PreparedFn = char (*)(GEOSContextHandle_t, const GEOSPreparedGeometry *, const GEOSGeometry *);

// The prepared predicate answering test(P, other), and the one answering
// test(other, P) (the test with its arguments' roles exchanged).
PreparedFn prepared_fn(PreparedTest test, bool prepared_is_first) {
    switch (test) {
        case PreparedTest::Intersects: return GEOSPreparedIntersects_r;
        case PreparedTest::Disjoint: return GEOSPreparedDisjoint_r;
        case PreparedTest::Touches: return GEOSPreparedTouches_r;
        case PreparedTest::Crosses: return GEOSPreparedCrosses_r;
        case PreparedTest::Overlaps: return GEOSPreparedOverlaps_r;
        case PreparedTest::Contains: return prepared_is_first ? GEOSPreparedContains_r : GEOSPreparedWithin_r;
        case PreparedTest::Within: return prepared_is_first ? GEOSPreparedWithin_r : GEOSPreparedContains_r;
        case PreparedTest::Covers: return prepared_is_first ? GEOSPreparedCovers_r : GEOSPreparedCoveredBy_r;
        case PreparedTest::CoveredBy: return prepared_is_first ? GEOSPreparedCoveredBy_r : GEOSPreparedCovers_r;
    }
    return nullptr;
}

int plain_test(PreparedTest test, orbeGeomColl *a, orbeGeomColl *b) {
    switch (test) {
        case PreparedTest::Intersects: return intersects(a, b);
        case PreparedTest::Disjoint: return disjoint(a, b);
        case PreparedTest::Touches: return touches(a, b);
        case PreparedTest::Crosses: return crosses(a, b);
        case PreparedTest::Overlaps: return overlaps(a, b);
        case PreparedTest::Contains: return contains(a, b);
        case PreparedTest::Within: return within(a, b);
        case PreparedTest::Covers: return covers(a, b);
        case PreparedTest::CoveredBy: return covered_by(a, b);
    }
    return -1;
}

// The coordinates of an argument that the engine takes as one POINT with
// finite coordinates: a bare point, or a decoded geometry of that one item.
bool single_point(const PreparedArg &arg, double &x, double &y) {
    if (arg.point) {
        x = arg.x;
        y = arg.y;
        return true;
    }
    const orbeGeomColl *g = arg.geom.get();
    if (!g || g->declared_type != ORBE_POINT || !g->first_point || g->first_point->next || g->first_linestring ||
        g->first_polygon)
        return false;
    x = g->first_point->x;
    y = g->first_point->y;
    return std::isfinite(x) && std::isfinite(y);
}

// The answer of test(area, point) (area_is_first) or test(point, area) from
// the point's location, as the engine's prepared area answers it; -1 where
// the location is unsure or the test is not one the location decides.
int located_answer(PreparedTest test, bool area_is_first, PointInArea::Location where) {
    using L = PointInArea::Location;
    if (where == L::Unsure) return -1;
    const bool interior = where == L::Interior, exterior = where == L::Exterior;
    switch (test) {
        case PreparedTest::Intersects: return !exterior;
        case PreparedTest::Disjoint: return exterior;
        case PreparedTest::Contains: return area_is_first ? interior : -1;
        case PreparedTest::Within: return area_is_first ? -1 : interior;
        case PreparedTest::Covers: return area_is_first ? !exterior : -1;
        case PreparedTest::CoveredBy: return area_is_first ? -1 : !exterior;
        default: return -1;
    }
}

// Entries live in fixed slots, so an entry found for one argument stays put
// while the other argument's entry is made (eviction spares it).
}  // namespace

std::array<size_t, kMaxEntries> filled(size_t v) {
    std::array<size_t, kMaxEntries> a;
    a.fill(v);
    return a;
}

class PreparedThreadCache {
public:
    PreparedThreadCache() : handle_(geos_handle()) {}
    ~PreparedThreadCache() { clear(); }
    PreparedThreadCache(const PreparedThreadCache &) = delete;
    PreparedThreadCache &operator=(const PreparedThreadCache &) = delete;

    // The entry kept for exactly these bytes.  The sizes filter (one small
    // array, so an argument of another size is turned away at once), the
    // bytes decide; no hash is needed to find an entry.
    PreparedEntry *find(const unsigned char *bytes, size_t size, bool strict) {
        if (!bytes) return nullptr;
        for (size_t i = 0; i < kMaxEntries; i++) {
            if (sizes_[i] != size) continue;
            PreparedEntry &e = slots_[i];
            if (!e.in_use() || (e.gpb && !strict)) continue;
            if (size && std::memcmp(e.bytes.data(), bytes, size) != 0) continue;
            e.last_use = ++clock_;
            return &e;
        }
        return nullptr;
    }

    // Prepares geom (decoded from bytes) and keeps it, never in the slot of
    // `keep`; null (geom left with the caller) when the engine cannot take
    // it or it is too large to keep.  An invalid geometry is kept without a
    // prepared form (the plain test answers for it: the prepared tests do
    // not raise the engine's exceptions on invalid input, and the answers
    // must not differ).
    PreparedEntry *add(const unsigned char *bytes, size_t size, GeomPtr &geom, const PreparedEntry *keep) {
        if (!handle_ || !geom || size > kMaxEntryBytes) return nullptr;
        GeosPtr g = to_geos(handle_, geom.get());
        if (!g) return nullptr;
        const GEOSPreparedGeometry *prepared = nullptr;
        PointInArea where;
        if (GEOSisValid_r(handle_, g.get()) == 1) {
            prepared = GEOSPrepare_r(handle_, g.get());
            if (!prepared) return nullptr;
            where.build(handle_, g.get());
        }
        const size_t cost = 2 * size + where.bytes();
        std::vector<unsigned char> copy(bytes, bytes + size);
        while (total_ + cost > kMaxTotalBytes) {
            PreparedEntry *victim = oldest_except(keep, false);
            if (!victim) break;
            release(*victim);
        }
        PreparedEntry *slot = total_ + cost <= kMaxTotalBytes ? oldest_except(keep, true) : nullptr;
        if (!slot) {
            if (prepared) GEOSPreparedGeom_destroy_r(handle_, prepared);
            return nullptr;
        }
        release(*slot);
        sizes_[size_t(slot - slots_.data())] = size;
        slot->gpb = looks_like_gpb(bytes, size);
        slot->bytes = std::move(copy);
        slot->decoded = std::move(geom);
        slot->geom = g.release();
        slot->prepared = prepared;
        slot->where = std::move(where);
        slot->cost = cost;
        slot->last_use = ++clock_;
        total_ += cost;
        return slot;
    }

    void clear() {
        for (PreparedEntry &e : slots_) release(e);
        last_[0] = last_[1] = Key();
    }

    GEOSContextHandle_t handle() const { return handle_; }
    // The keys of the previous call's arguments that were not kept.
    std::array<Key, 2> last_;

private:
    // The least recently used entry other than keep; with take_empty, an
    // empty slot first.
    PreparedEntry *oldest_except(const PreparedEntry *keep, bool take_empty) {
        PreparedEntry *best = nullptr;
        for (PreparedEntry &e : slots_) {
            if (&e == keep) continue;
            if (!e.in_use()) {
                if (take_empty) return &e;
                continue;
            }
            if (!best || e.last_use < best->last_use) best = &e;
        }
        return best;
    }

    void release(PreparedEntry &e) {
        if (!e.in_use()) return;
        if (e.prepared) GEOSPreparedGeom_destroy_r(handle_, e.prepared);
        GEOSGeom_destroy_r(handle_, e.geom);
        total_ -= e.cost;
        sizes_[size_t(&e - slots_.data())] = kNoSize;
        e.bytes = std::vector<unsigned char>();
        e.decoded.reset();
        e.geom = nullptr;
        e.prepared = nullptr;
        e.where = PointInArea();
        e.cost = 0;
        e.gpb = false;
        e.last_use = 0;
    }

    GEOSContextHandle_t handle_;
    std::array<PreparedEntry, kMaxEntries> slots_;
    // The BLOB size of each slot's entry; kNoSize for an empty slot.
    static constexpr size_t kNoSize = ~size_t(0);
    std::array<size_t, kMaxEntries> sizes_ = filled(kNoSize);
    size_t total_ = 0;
    uint64_t clock_ = 0;
};

namespace {

// Not inlined: the address of a thread-local object is looked up again at
// each use once inlined, and a call reads it once.
[[gnu::noinline]] PreparedThreadCache &thread_cache() {
    thread_local PreparedThreadCache cache;
    return cache;
}

}  // namespace

PreparedCall::PreparedCall(const unsigned char *a_bytes, size_t a_size, const unsigned char *b_bytes, size_t b_size,
                           bool strict)
    : cache_(thread_cache()), bytes_{a_bytes, b_bytes}, size_{a_size, b_size}, entry_{nullptr, nullptr} {
    entry_[0] = cache_.find(a_bytes, a_size, strict);
    entry_[1] = cache_.find(b_bytes, b_size, strict);
}

orbeGeomColl *PreparedCall::kept(int i) const {
    if (i < 0 || i > 1 || !entry_[i]) return nullptr;
    return entry_[i]->decoded.get();
}

int PreparedCall::test(PreparedTest test, PreparedArg a, PreparedArg b) {
    PreparedThreadCache &cache = cache_;
    PreparedArg arg[2] = {std::move(a), std::move(b)};
    for (int i = 0; i < 2; i++)
        if (!entry_[i] && !arg[i].point && !arg[i].geom) return -1;
    auto polygonal = [&](int i) {
        return entry_[i] ? entry_[i]->decoded->first_polygon != nullptr
                         : !arg[i].point && arg[i].geom->first_polygon != nullptr;
    };
    // An argument not kept is kept now when its bytes came on the previous
    // call as well (in either place), or at once when it is a polygon
    // against a point or a line: its prepared form answers this very call,
    // and validating and preparing a polygon costs less than the full
    // relate of the plain test it replaces.  The other argument's entry is
    // spared.
    Key key[2];
    for (int i = 0; i < 2; i++) {
        if (entry_[i]) continue;
        // A point read bare is never kept: its prepared form would only
        // answer against points and lines.
        if (arg[i].point) continue;
        const bool at_once = polygonal(i) && !polygonal(1 - i);
        if (!at_once) {
            key[i] = key_of(bytes_[i], size_[i]);
            if (!key[i].same(cache.last_[0]) && !key[i].same(cache.last_[1])) continue;
        }
        if (!materialise(arg[i], i)) return -1;
        entry_[i] = cache.add(bytes_[i], size_[i], arg[i].geom, entry_[1 - i]);
        if (entry_[i]) key[i] = Key();
    }
    cache.last_ = {key[0], key[1]};
    // The prepared form answers for a valid geometry against points and
    // lines, which the plain test cannot fail on either; a polygonal other
    // argument may be invalid, and then only the plain test answers as the
    // engine does.
    int p = -1;
    if (entry_[0] && entry_[0]->prepared && !polygonal(1))
        p = 0;
    else if (entry_[1] && entry_[1]->prepared && !polygonal(0))
        p = 1;
    if (p < 0) {
        orbeGeomColl *geom[2];
        for (int i = 0; i < 2; i++) {
            if (!entry_[i] && !materialise(arg[i], i)) return -1;
            geom[i] = entry_[i] ? entry_[i]->decoded.get() : arg[i].geom.get();
        }
        return plain_test(test, geom[0], geom[1]);
    }
    const int q = 1 - p;
    double x, y;
    if (entry_[p]->where.built() && single_point(arg[q], x, y)) {
        const int answer = located_answer(test, p == 0, entry_[p]->where.locate(x, y));
        if (answer >= 0) return answer;
    }
    GEOSContextHandle_t h = cache.handle();
    GeosPtr built = geos_ptr(h, nullptr);
    const GEOSGeometry *other = entry_[q] ? entry_[q]->geom : nullptr;
    if (!other) {
        built = arg[q].point ? geos_ptr(h, GEOSGeom_createPointFromXY_r(h, arg[q].x, arg[q].y))
                             : to_geos(h, arg[q].geom.get());
        other = built.get();
    }
    if (!other) return -1;
    return int(static_cast<signed char>(prepared_fn(test, p == 0)(h, entry_[p]->prepared, other)));
}

// Decodes a bare point argument (only points of a Nerita BLOB are read
// bare), for the paths that need the geometry itself.
bool PreparedCall::materialise(PreparedArg &arg, int i) const {
    if (arg.geom) return true;
    if (arg.point) arg.geom = decode_nerita_blob(bytes_[i], size_[i]);
    return arg.geom != nullptr;
}

void clear_prepared_cache() { thread_cache().clear(); }

}  // namespace nerita::geos_ops
