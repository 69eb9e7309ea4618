// prepared_cache.cpp -- the per-thread cache of prepared engine geometries
// behind the binary predicates (see prepared_cache.h).
#include "operations/prepared_cache.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "encodings/gpkg_blob.h"
#include "encodings/nerita_blob.h"
#include "operations/geos_context.h"
#include "operations/geos_convert.h"
#include "operations/point_in_area.h"

namespace nerita::geos_ops {

// Bounds of one thread's cache: as many geometries as a join's outer side
// reasonably holds (a join driven from the points meets each polygon many
// times, in turn), and no single BLOB or total beyond what that needs.  An
// entry counts its BLOB four times (the bytes, the decoded geometry, the
// engine's copy and its prepared form) plus its point locator.
namespace {
constexpr size_t kMaxEntries = size_t(1) << 14;
constexpr size_t kMaxEntryBytes = size_t(16) << 20;
constexpr size_t kMaxTotalBytes = size_t(128) << 20;
constexpr size_t kEntryOverhead = 512;
}  // namespace

struct PreparedEntry {
    std::vector<unsigned char> bytes;
    uint64_t hash = 0;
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
    // The least-recently-used order: newer towards the list's head.
    PreparedEntry *newer = nullptr, *older = nullptr;
    bool in_use() const { return geom != nullptr; }
    bool holds(const unsigned char *b, size_t size, bool strict) const {
        return in_use() && bytes.size() == size && (!gpb || strict) &&
               (size == 0 || std::memcmp(bytes.data(), b, size) == 0);
    }
};

namespace {

uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

// A fast 64-bit hash of the bytes under the cache's key, in four lanes of
// 8 bytes: it finds an entry and tells whether an argument repeats the
// previous call's, and the byte comparison then decides.
uint64_t hash_bytes(uint64_t key, const unsigned char *p, size_t n) {
    uint64_t lane[4] = {key ^ n, key + 0x9E3779B97F4A7C15ULL, key ^ 0xc4ceb9fe1a85ec53ULL, ~key};
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (int k = 0; k < 4; k++) {
            uint64_t w;
            std::memcpy(&w, p + i + 8 * k, 8);
            lane[k] = (lane[k] ^ w) * 0xc4ceb9fe1a85ec53ULL;
            lane[k] ^= lane[k] >> 29;
        }
    uint64_t h = lane[0] ^ mix(lane[1]) ^ mix(mix(lane[2])) ^ (lane[3] * 0x9E3779B97F4A7C15ULL);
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

// An argument's bytes as the previous call saw them (its hash and size),
// when that call did not keep it.
struct Key {
    uint64_t hash = 0;
    size_t size = 0;
    bool valid = false;
    bool same(const Key &o) const { return valid && o.valid && hash == o.hash && size == o.size; }
};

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
        case PreparedTest::Equals:
        case PreparedTest::DWithin: break;
    }
    return nullptr;
}

using EngineFn = char (*)(GEOSContextHandle_t, const GEOSGeometry *, const GEOSGeometry *);

// The plain engine test (DWithin, which takes a distance, aside).
EngineFn engine_fn(PreparedTest test) {
    switch (test) {
        case PreparedTest::Intersects: return GEOSIntersects_r;
        case PreparedTest::Disjoint: return GEOSDisjoint_r;
        case PreparedTest::Touches: return GEOSTouches_r;
        case PreparedTest::Crosses: return GEOSCrosses_r;
        case PreparedTest::Overlaps: return GEOSOverlaps_r;
        case PreparedTest::Contains: return GEOSContains_r;
        case PreparedTest::Within: return GEOSWithin_r;
        case PreparedTest::Covers: return GEOSCovers_r;
        case PreparedTest::CoveredBy: return GEOSCoveredBy_r;
        case PreparedTest::Equals: return GEOSEquals_r;
        case PreparedTest::DWithin: break;
    }
    return nullptr;
}

// The tests the plain engine call answers even beside a kept geometry: a
// kept argument then saves its decoding and its engine copy only.
bool engine_only(PreparedTest test) { return test == PreparedTest::Equals || test == PreparedTest::DWithin; }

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

}  // namespace

struct PreparedDestroyer {
    GEOSContextHandle_t handle;
    void operator()(const GEOSPreparedGeometry *p) const { GEOSPreparedGeom_destroy_r(handle, p); }
};
using PreparedPtr = std::unique_ptr<const GEOSPreparedGeometry, PreparedDestroyer>;

class PreparedThreadCache {
    struct IndexSlot {
        uint64_t hash = 0;
        PreparedEntry *entry = nullptr;
    };

public:
    PreparedThreadCache() : handle_(geos_handle()) {
        key_ = mix(uint64_t(reinterpret_cast<uintptr_t>(this)) ^
                   uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    }
    ~PreparedThreadCache() { clear(); }
    PreparedThreadCache(const PreparedThreadCache &) = delete;
    PreparedThreadCache &operator=(const PreparedThreadCache &) = delete;

    uint64_t hash(const unsigned char *bytes, size_t size) const { return hash_bytes(key_, bytes, size); }

    // The entry kept for exactly these bytes.  The entry the previous call
    // found in the same place is tried first, by its size and bytes (a
    // join's outer geometry repeats there with no hash taken); then the
    // entries of the bytes' hash.  An argument of a size no entry has is
    // turned away without a hash.  *hashed receives the hash when one was
    // taken.
    PreparedEntry *find(int place, const unsigned char *bytes, size_t size, bool strict, uint64_t *hashed) {
        if (!bytes || count_ == 0) return nullptr;
        PreparedEntry *e = recent_[place];
        if (!(e && e->holds(bytes, size, strict))) {
            e = nullptr;
            if (sizes_[size & kSizeMask] == 0) return nullptr;
            const uint64_t h = hash(bytes, size);
            *hashed = h;
            for (size_t i = h & index_mask_; index_[i].entry && !e; i = (i + 1) & index_mask_)
                if (index_[i].hash == h && index_[i].entry->holds(bytes, size, strict)) e = index_[i].entry;
            if (!e) return nullptr;
        }
        recent_[place] = e;
        touch(*e);
        return e;
    }

    // Prepares geom (decoded from bytes, whose hash is h) and keeps it,
    // never evicting `keep`; null (geom left with the caller) when the
    // engine cannot take it or it is too large to keep.  An invalid
    // geometry is kept without a prepared form (the plain test answers for
    // it: the prepared tests do not raise the engine's exceptions on invalid
    // input, and the answers must not differ).
    PreparedEntry *add(const unsigned char *bytes, size_t size, uint64_t h, GeomPtr &geom, const PreparedEntry *keep) {
        if (!handle_ || !geom || size > kMaxEntryBytes) return nullptr;
        GeosPtr g = to_geos(handle_, geom.get());
        if (!g) return nullptr;
        PreparedPtr prepared(nullptr, PreparedDestroyer{handle_});
        PointInArea where;
        if (GEOSisValid_r(handle_, g.get()) == 1) {
            prepared.reset(GEOSPrepare_r(handle_, g.get()));
            if (!prepared) return nullptr;
            where.build(handle_, g.get());
        }
        const size_t cost = 4 * size + where.bytes() + kEntryOverhead;
        std::vector<unsigned char> copy(bytes, bytes + size);
        while (total_ + cost > kMaxTotalBytes || count_ >= kMaxEntries) {
            PreparedEntry *victim = oldest_except(keep);
            if (!victim) break;
            release(*victim);
        }
        if (total_ + cost > kMaxTotalBytes || count_ >= kMaxEntries) return nullptr;
        if (2 * (count_ + 1) > index_.size()) regrow_index(std::max<size_t>(64, 2 * index_.size()));
        PreparedEntry *slot = free_slot();  // the last step that may throw
        place(IndexSlot{h, slot});
        slot->bytes = std::move(copy);
        slot->hash = h;
        slot->gpb = looks_like_gpb(bytes, size);
        slot->decoded = std::move(geom);
        slot->geom = g.release();
        slot->prepared = prepared.release();
        slot->where = std::move(where);
        slot->cost = cost;
        push_newest(*slot);
        total_ += cost;
        count_++;
        sizes_[size & kSizeMask]++;
        return slot;
    }

    void clear() {
        while (newest_) release(*newest_);
        last_[0] = last_[1] = Key();
    }

    GEOSContextHandle_t handle() const { return handle_; }
    // The keys of the previous call's arguments that were not kept.
    std::array<Key, 2> last_;

private:
    // Takes e out of the index; the slots after it whose home is not
    // between the gap and them move back, so the index carries no
    // tombstones.
    void forget(const PreparedEntry &e) {
        size_t i = e.hash & index_mask_;
        while (index_[i].entry != &e) i = (i + 1) & index_mask_;
        for (size_t j = (i + 1) & index_mask_; index_[j].entry; j = (j + 1) & index_mask_) {
            const size_t home = index_[j].hash & index_mask_;
            const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (stays) continue;
            index_[i] = index_[j];
            i = j;
        }
        index_[i] = IndexSlot();
    }

    void place(const IndexSlot &slot) {
        size_t at = slot.hash & index_mask_;
        while (index_[at].entry) at = (at + 1) & index_mask_;
        index_[at] = slot;
    }

    // The index at a new size (a power of two); throws with nothing
    // changed when it cannot be made.
    void regrow_index(size_t size) {
        std::vector<IndexSlot> old(size);
        old.swap(index_);
        index_mask_ = size - 1;
        for (const IndexSlot &slot : old)
            if (slot.entry) place(slot);
    }

    // The least recently used entry other than keep.
    PreparedEntry *oldest_except(const PreparedEntry *keep) {
        PreparedEntry *e = oldest_;
        if (e == keep) e = e->newer;
        return e;
    }

    PreparedEntry *free_slot() {
        if (!free_.empty()) {
            PreparedEntry *e = free_.back();
            free_.pop_back();
            return e;
        }
        // Room for every entry in the free list first, so that releasing one
        // never allocates.
        if (free_.capacity() < store_.size() + 1) free_.reserve(2 * (store_.size() + 1));
        store_.emplace_back();  // a deque: entries already made stay put
        return &store_.back();
    }

    void unlink(PreparedEntry &e) {
        (e.newer ? e.newer->older : newest_) = e.older;
        (e.older ? e.older->newer : oldest_) = e.newer;
        e.newer = e.older = nullptr;
    }

    void push_newest(PreparedEntry &e) {
        e.older = newest_;
        e.newer = nullptr;
        (newest_ ? newest_->newer : oldest_) = &e;
        newest_ = &e;
    }

    void touch(PreparedEntry &e) {
        if (newest_ == &e) return;
        unlink(e);
        push_newest(e);
    }

    void release(PreparedEntry &e) {
        if (!e.in_use()) return;
        forget(e);
        unlink(e);
        for (PreparedEntry *&r : recent_)
            if (r == &e) r = nullptr;
        if (e.prepared) GEOSPreparedGeom_destroy_r(handle_, e.prepared);
        GEOSGeom_destroy_r(handle_, e.geom);
        total_ -= e.cost;
        count_--;
        sizes_[e.bytes.size() & kSizeMask]--;
        e.bytes = std::vector<unsigned char>();
        e.decoded.reset();
        e.geom = nullptr;
        e.prepared = nullptr;
        e.where = PointInArea();
        e.cost = 0;
        e.gpb = false;
        e.hash = 0;
        free_.push_back(&e);
    }

    GEOSContextHandle_t handle_;
    uint64_t key_ = 0;
    std::deque<PreparedEntry> store_;
    std::vector<PreparedEntry *> free_;
    // The entries by hash: open addressing with linear probing in one flat
    // array (a power of two long) at most half full, grown as entries come.
    std::vector<IndexSlot> index_;
    size_t index_mask_ = 0;
    PreparedEntry *newest_ = nullptr, *oldest_ = nullptr;
    // The entry each argument place found on the previous call.
    PreparedEntry *recent_[2] = {nullptr, nullptr};
    // How many entries have each size modulo 4096: an argument of a size no
    // entry has is turned away at once.
    static constexpr size_t kSizeMask = 4095;
    std::array<uint16_t, kSizeMask + 1> sizes_{};
    size_t total_ = 0;
    size_t count_ = 0;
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
    for (int i = 0; i < 2; i++) {
        hashed_[i] = false;
        hash_[i] = kNoHash;
        entry_[i] = cache_.find(i, bytes_[i], size_[i], strict, &hash_[i]);
        hashed_[i] = hash_[i] != kNoHash;
    }
}

uint64_t PreparedCall::hash_of(int i) {
    if (!hashed_[i]) {
        hash_[i] = cache_.hash(bytes_[i], size_[i]);
        hashed_[i] = true;
    }
    return hash_[i];
}

orbeGeomColl *PreparedCall::kept(int i) const {
    if (i < 0 || i > 1 || !entry_[i]) return nullptr;
    return entry_[i]->decoded.get();
}

int PreparedCall::test(PreparedTest test, PreparedArg a, PreparedArg b, double distance) {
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
    // against a point or a line in a test with a prepared form: that form
    // answers this very call, and validating and preparing a polygon costs
    // less than the full relate of the plain test it replaces.  The other
    // argument's entry is spared.
    Key key[2];
    for (int i = 0; i < 2; i++) {
        if (entry_[i]) continue;
        // A point read bare is never kept: its prepared form would only
        // answer against points and lines.
        if (arg[i].point) continue;
        const bool at_once = !engine_only(test) && polygonal(i) && !polygonal(1 - i);
        if (!bytes_[i]) continue;
        if (!at_once) {
            key[i] = Key{hash_of(i), size_[i], true};
            if (!key[i].same(cache.last_[0]) && !key[i].same(cache.last_[1])) continue;
        }
        if (!materialise(arg[i], i)) return -1;
        entry_[i] = cache.add(bytes_[i], size_[i], hash_of(i), arg[i].geom, entry_[1 - i]);
        if (entry_[i]) key[i] = Key();
    }
    cache.last_ = {key[0], key[1]};
    // The prepared form answers for a valid geometry against points and
    // lines, which the plain test cannot fail on either; a polygonal other
    // argument may be invalid, and then only the plain test answers as the
    // engine does.  Equals and DWithin have no prepared form that answers
    // as the plain test does.
    int p = -1;
    if (!engine_only(test)) {
        if (entry_[0] && entry_[0]->prepared && !polygonal(1))
            p = 0;
        else if (entry_[1] && entry_[1]->prepared && !polygonal(0))
            p = 1;
    }
    if (p >= 0) {
        double x, y;
        if (entry_[p]->where.built() && single_point(arg[1 - p], x, y)) {
            const int answer = located_answer(test, p == 0, entry_[p]->where.locate(x, y));
            if (answer >= 0) return answer;
        }
    }
    // The engine geometries: a kept one as it is, the others built now.
    GEOSContextHandle_t h = cache.handle();
    GeosPtr built[2] = {geos_ptr(h, nullptr), geos_ptr(h, nullptr)};
    const GEOSGeometry *g[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; i++) {
        if (i == p) continue;
        if (entry_[i]) {
            g[i] = entry_[i]->geom;
            continue;
        }
        built[i] = arg[i].point ? geos_ptr(h, GEOSGeom_createPointFromXY_r(h, arg[i].x, arg[i].y))
                                : to_geos(h, arg[i].geom.get());
        if (!built[i]) return -1;
        g[i] = built[i].get();
    }
    char r;
    if (p >= 0)
        r = prepared_fn(test, p == 0)(h, entry_[p]->prepared, g[1 - p]);
    else if (test == PreparedTest::DWithin)
        r = GEOSDistanceWithin_r(h, g[0], g[1], distance);
    else
        r = engine_fn(test)(h, g[0], g[1]);
    return int(static_cast<signed char>(r));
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
