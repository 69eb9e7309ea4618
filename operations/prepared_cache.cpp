// prepared_cache.cpp -- the per-thread cache of prepared engine geometries
// behind the binary predicates (see prepared_cache.h).
#include "operations/prepared_cache.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "operations/geos_context.h"
#include "operations/geos_convert.h"
#include "operations/geos_ops.h"

namespace nerita::geos_ops {
namespace {

// Bounds of one thread's cache: a handful of geometries, and no single BLOB
// or total beyond what a join's outer geometries reasonably need.
constexpr size_t kMaxEntries = 8;
constexpr size_t kMaxEntryBytes = size_t(16) << 20;
constexpr size_t kMaxTotalBytes = size_t(64) << 20;

uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

// A fast 64-bit hash of the bytes, 8 at a time; only a filter before the
// byte comparison, so its quality matters for speed, not for correctness.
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

struct Entry {
    uint64_t hash = 0;
    std::vector<unsigned char> bytes;
    GEOSGeometry *geom = nullptr;
    const GEOSPreparedGeometry *prepared = nullptr;
    uint64_t last_use = 0;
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

// Entries live in fixed slots, so an entry found for one argument stays put
// while the other argument's entry is made (eviction spares it).
class ThreadCache {
public:
    ThreadCache() : handle_(geos_handle()) {}
    ~ThreadCache() { clear(); }
    ThreadCache(const ThreadCache &) = delete;
    ThreadCache &operator=(const ThreadCache &) = delete;

    Entry *find(const Key &key, const unsigned char *bytes) {
        for (Entry &e : slots_) {
            if (!e.geom || e.hash != key.hash || e.bytes.size() != key.size) continue;
            if (key.size && std::memcmp(e.bytes.data(), bytes, key.size) != 0) continue;
            e.last_use = ++clock_;
            return &e;
        }
        return nullptr;
    }

    // Prepares geom (decoded from bytes) and keeps it, never in the slot of
    // `keep`; null when the engine cannot take it or it is too large to
    // keep.  An invalid geometry is kept without a prepared form (the plain
    // test answers for it: the prepared tests do not raise the engine's
    // exceptions on invalid input, and the answers must not differ).
    Entry *add(const Key &key, const unsigned char *bytes, orbeGeomColl *geom, const Entry *keep) {
        if (!handle_ || key.size > kMaxEntryBytes) return nullptr;
        GeosPtr g = to_geos(handle_, geom);
        if (!g) return nullptr;
        const GEOSPreparedGeometry *prepared = nullptr;
        if (GEOSisValid_r(handle_, g.get()) == 1) {
            prepared = GEOSPrepare_r(handle_, g.get());
            if (!prepared) return nullptr;
        }
        std::vector<unsigned char> copy(bytes, bytes + key.size);
        while (total_ + key.size > kMaxTotalBytes) {
            Entry *victim = oldest_except(keep, false);
            if (!victim) break;
            release(*victim);
        }
        Entry *slot = total_ + key.size <= kMaxTotalBytes ? oldest_except(keep, true) : nullptr;
        if (!slot) {
            if (prepared) GEOSPreparedGeom_destroy_r(handle_, prepared);
            return nullptr;
        }
        release(*slot);
        slot->hash = key.hash;
        slot->bytes = std::move(copy);
        slot->geom = g.release();
        slot->prepared = prepared;
        slot->last_use = ++clock_;
        total_ += key.size;
        return slot;
    }

    void clear() {
        for (Entry &e : slots_) release(e);
    }

    GEOSContextHandle_t handle() const { return handle_; }
    Key last_a, last_b;

private:
    // The least recently used entry other than keep; with take_empty, an
    // empty slot first.
    Entry *oldest_except(const Entry *keep, bool take_empty) {
        Entry *best = nullptr;
        for (Entry &e : slots_) {
            if (&e == keep) continue;
            if (!e.geom) {
                if (take_empty) return &e;
                continue;
            }
            if (!best || e.last_use < best->last_use) best = &e;
        }
        return best;
    }

    void release(Entry &e) {
        if (!e.geom) return;
        if (e.prepared) GEOSPreparedGeom_destroy_r(handle_, e.prepared);
        GEOSGeom_destroy_r(handle_, e.geom);
        total_ -= e.bytes.size();
        e = Entry();
    }

    GEOSContextHandle_t handle_;
    std::array<Entry, kMaxEntries> slots_;
    size_t total_ = 0;
    uint64_t clock_ = 0;
};

ThreadCache &thread_cache() {
    thread_local ThreadCache cache;
    return cache;
}

Key key_of(const unsigned char *bytes, size_t size) {
    Key k;
    if (!bytes) return k;
    k.hash = hash_bytes(bytes, size);
    k.size = size;
    k.valid = true;
    return k;
}

// The cached entry of one argument: found, or made now when the same bytes
// came on the previous call as well.
Entry *entry_for(ThreadCache &cache, const Key &key, const unsigned char *bytes, orbeGeomColl *geom,
                 const Entry *keep) {
    if (!key.valid) return nullptr;
    if (Entry *e = cache.find(key, bytes)) return e;
    if (key.same(cache.last_a) || key.same(cache.last_b)) return cache.add(key, bytes, geom, keep);
    return nullptr;
}

}  // namespace

int prepared_test(PreparedTest test, const unsigned char *a_bytes, size_t a_size, orbeGeomColl *a,
                  const unsigned char *b_bytes, size_t b_size, orbeGeomColl *b) {
    if (!a || !b) return -1;
    ThreadCache &cache = thread_cache();
    const Key ka = key_of(a_bytes, a_size), kb = key_of(b_bytes, b_size);
    Entry *ea = entry_for(cache, ka, a_bytes, a, nullptr);
    Entry *eb = entry_for(cache, kb, b_bytes, b, ea);
    cache.last_a = ka;
    cache.last_b = kb;
    // The prepared form answers for a valid geometry against points and
    // lines, which the plain test cannot fail on either; a polygonal other
    // argument may be invalid, and then only the plain test answers as the
    // engine does.
    Entry *prepared = nullptr;
    orbeGeomColl *other = nullptr;
    if (ea && ea->prepared && !b->first_polygon) {
        prepared = ea;
        other = b;
    } else if (eb && eb->prepared && !a->first_polygon) {
        prepared = eb;
        other = a;
    }
    if (!prepared) return plain_test(test, a, b);

    GEOSContextHandle_t h = cache.handle();
    GeosPtr other_geos = to_geos(h, other);
    if (!other_geos) return -1;
    return int(static_cast<signed char>(prepared_fn(test, prepared == ea)(h, prepared->prepared, other_geos.get())));
}

void clear_prepared_cache() {
    ThreadCache &cache = thread_cache();
    cache.clear();
    cache.last_a = Key();
    cache.last_b = Key();
}

}  // namespace nerita::geos_ops
