// mbr_cache.cpp -- the MbrCache virtual-table module: the bounding
// rectangles of one geometry column of one table, kept in memory.
//
//     CREATE VIRTUAL TABLE cache_roads_geom USING MbrCache(roads, geom);
//     SELECT rowid FROM cache_roads_geom
//         WHERE mbr = FilterMbrIntersects(0, 0, 10, 10);
//
// The cache loads itself from the table on first use; the gci_/gcu_/gcd_
// triggers keep it in step by writing rows (rowid, BuildMbrFilter(...)).
// Rectangles live in pages of 32 blocks of 32 cells; a page and a block
// carry the rectangle of their used cells, so a search skips 1024 or 32
// cells at once.  A hash index from rowid to cell finds a row for a lookup
// or a write in constant time, whatever order rowids arrive in.  Rows keep
// the cells they were given (a scan sees them in insertion order, free
// cells reused); beside the cells a spatial index keeps them in Hilbert
// order (see CurveIndex), which a filter plan walks so that a window
// touches only the buckets near it, then gives its rows in scan order.
//
// Only `mbr = <filter BLOB>` and `rowid = <value>` are answered by the
// cache itself; every other constraint is left to the engine over a full
// scan, so a query answers what plain SQL says.
//
// A transaction or savepoint rolled back by the engine drops the store: the
// next use reloads it from the table as committed.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "encodings/nerita_blob.h"
#include "geometry/rect.h"
#include "nerita/core.h"
#include "nerita/mbr.h"
#include "sql/engine.h"
#include "sql/metadata.h"
#include "sql/report.h"
#include "vtables/module.h"

namespace nerita::vtables {
namespace {

using sql::escape_identifier_body;

constexpr int kCells = 32;
constexpr int kBlocks = 32;
constexpr uint32_t kAllBits = 0xFFFFFFFFu;
constexpr double kEmptyMin = 1.7976931348623157e308;
constexpr double kEmptyMax = -1.7976931348623157e308;

// Plans chosen by xBestIndex.
constexpr int kPlanFullScan = 0;
constexpr int kPlanRowid = 1;
constexpr int kPlanFilter = 2;

// Planner figures: the row count assumed before the store is loaded, the
// share of rows a filter is taken to pass, and the cost of a plan that
// would leave an `mbr =` filter for the engine to compare as plain values
// (it must never win while another order can hand the filter over).
constexpr double kUnloadedRows = 1000000.0;
constexpr double kFilterShare = 1.0 / 16;
constexpr double kFilterLeftBehind = 1e15;

// Index k of a 32-bit mask is the bit 0x80000000 >> k.
constexpr uint32_t bit(int k) { return 0x80000000u >> k; }

struct Rect {
    double min_x = kEmptyMin, min_y = kEmptyMin, max_x = kEmptyMax, max_y = kEmptyMax;

    void widen(const Rect &r) {
        if (r.min_x < min_x) min_x = r.min_x;
        if (r.min_y < min_y) min_y = r.min_y;
        if (r.max_x > max_x) max_x = r.max_x;
        if (r.max_y > max_y) max_y = r.max_y;
    }
    // Non-strict; false with a NaN.
    bool meets(const Rect &f) const {
        return max_x >= f.min_x && f.max_x >= min_x && max_y >= f.min_y && f.max_y >= min_y;
    }
    bool contains(const Rect &f) const {
        return f.min_x >= min_x && max_x >= f.max_x && f.min_y >= min_y && max_y >= f.max_y;
    }
    bool same_as(const Rect &r) const {
        return min_x == r.min_x && min_y == r.min_y && max_x == r.max_x && max_y == r.max_y;
    }
    // Strictly inside: a rectangle that touches none of the sides of the
    // union it is part of can leave it without changing it.
    bool inside(const Rect &outer) const {
        return min_x > outer.min_x && max_x < outer.max_x && min_y > outer.min_y && max_y < outer.max_y;
    }
};

struct Cell {
    sqlite3_int64 rowid = 0;
    Rect rect;
};

struct Block {
    uint32_t used = 0;
    Rect rect;
    Cell cells[kCells];

    void recompute() {
        rect = Rect();
        for (int c = 0; c < kCells; c++)
            if (used & bit(c)) rect.widen(cells[c].rect);
    }
};

struct Page {
    uint32_t full = 0;
    Rect rect;
    Block blocks[kBlocks];

    // The page's rectangle from its blocks' (an empty block widens nothing).
    void recompute() {
        rect = Rect();
        for (const Block &b : blocks) rect.widen(b.rect);
    }
};

// An order-keeping map of a double onto 32 bits: a < b gives f(a) <= f(b).
uint32_t ordered_bits(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    u = (u >> 63) ? ~u : u | 0x8000000000000000ull;
    return uint32_t(u >> 32);
}

// The distance along a Hilbert curve over the 2^32 x 2^32 grid of
// ordered_bits of the rectangle's centre.  Each axis is mapped by an
// order-keeping function, so a run of the curve covers a compact patch of
// the plane whatever the extent of the data.
uint64_t curve_key(const Rect &r) {
    uint32_t x = ordered_bits(r.min_x / 2 + r.max_x / 2), y = ordered_bits(r.min_y / 2 + r.max_y / 2);
    uint64_t d = 0;
    for (uint32_t s = 0x80000000u; s > 0; s >>= 1) {
        const uint32_t rx = (x & s) ? 1 : 0, ry = (y & s) ? 1 : 0;
        d += uint64_t(s) * uint64_t(s) * ((3 * rx) ^ ry);
        if (ry == 0) {
            if (rx == 1) {
                x = ~x;
                y = ~y;
            }
            std::swap(x, y);
        }
    }
    return d;
}

// The slot of every cached rowid: open addressing with linear probing in
// one flat array, so a look-up in any rowid order costs one cache miss at
// most.  Rowids that differ only in their low four bits have neighbouring
// homes (rows written in rowid order touch the same few cache lines); the
// rest of the rowid is mixed to spread those runs over the table, with a
// random key of the table's own: rowids come from database contents, and
// without the key rowids chosen to share a home would make every look-up
// walk one long run (bench_mbr_cache: 120 000 such rows took 143x as long
// as random rowids).  Kept at most half full; a delete shifts the entries
// after it back, so the table carries no tombstones.
class RowSlots {
public:
    static constexpr size_t kNone = SIZE_MAX;

    RowSlots() { sqlite3_randomness(int(sizeof key_), &key_); }

    size_t size() const { return count_; }

    // The slot of a rowid; kNone when it is not there.
    size_t find(sqlite3_int64 rowid) const {
        if (table_.empty()) return kNone;
        for (size_t i = home(rowid);; i = (i + 1) & mask_) {
            const Entry &e = table_[i];
            if (e.slot == kNone) return kNone;
            if (e.rowid == rowid) return e.slot;
        }
    }

    // Starts reading the cache line a look-up of this rowid begins with.
    void prefetch(sqlite3_int64 rowid) const {
        if (!table_.empty()) __builtin_prefetch(&table_[home(rowid)]);
    }

    // Room for one more rowid.  May throw: nothing changed then.
    void reserve_one() {
        if ((count_ + 1) * 2 > table_.size()) regrow(std::max<size_t>(64, table_.size() * 2));
    }

    // Adds a rowid that is not there, after reserve_one.
    void add(sqlite3_int64 rowid, size_t slot) {
        size_t i = home(rowid);
        while (table_[i].slot != kNone) i = (i + 1) & mask_;
        table_[i] = Entry{rowid, slot};
        count_++;
    }

    void remove(sqlite3_int64 rowid) {
        if (table_.empty()) return;
        size_t i = home(rowid);
        for (;; i = (i + 1) & mask_) {
            if (table_[i].slot == kNone) return;
            if (table_[i].rowid == rowid) break;
        }
        // Entries after the gap whose home is not between it and them move back.
        for (size_t j = (i + 1) & mask_; table_[j].slot != kNone; j = (j + 1) & mask_) {
            const size_t h = home(table_[j].rowid);
            const bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
            if (stays) continue;
            table_[i] = table_[j];
            i = j;
        }
        table_[i] = Entry();
        count_--;
    }

    // Calls `visit(rowid, slot)` for every entry.
    template <class Visit>
    void for_each(Visit &&visit) const {
        for (const Entry &e : table_)
            if (e.slot != kNone) visit(e.rowid, e.slot);
    }

private:
    struct Entry {
        sqlite3_int64 rowid = 0;
        size_t slot = kNone;
    };

    size_t home(sqlite3_int64 rowid) const {
        const uint64_t u = uint64_t(rowid);
        uint64_t z = ((u >> 4) ^ key_) * 0x9E3779B97F4A7C15ull;  // splitmix64's finaliser
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return size_t((z << 4) | (u & 15)) & mask_;
    }

    void regrow(size_t capacity) {
        std::vector<Entry> old(capacity);  // may throw: nothing changed yet
        old.swap(table_);
        mask_ = capacity - 1;
        count_ = 0;
        for (const Entry &e : old)
            if (e.slot != kNone) add(e.rowid, e.slot);
    }

    std::vector<Entry> table_;  // a power of two long, or empty
    size_t mask_ = 0;
    size_t count_ = 0;
    uint64_t key_ = 0;
};

// The spatial index of a store: every used cell's slot and rectangle, in
// buckets of 32 entries kept in curve order (groups of up to 32 buckets
// ordered by the low key of their first bucket, buckets within a group by
// theirs), so the entries of a bucket lie close together and a window
// visits only the groups and buckets whose rectangle meets it.  An entry
// goes to the bucket its key falls in; a full bucket is split at its median
// key, a full group at its middle bucket, as in a B-tree.  Loading sorts
// once; a write costs a hash look-up and a few dozen comparisons.
class CurveIndex {
public:
    struct Entry {
        size_t slot = 0;
        sqlite3_int64 rowid = 0;
        Rect rect;
        uint64_t key = 0;
    };

    void clear() {
        groups_.clear();
        group_rects_.clear();
        group_lows_.clear();
        where_.clear();
    }

    // Builds the index from entries in any order, packed into full buckets.
    void load(std::vector<Entry> &entries) {
        clear();
        for (Entry &e : entries) e.key = curve_key(e.rect);
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
        size_t top = 0;
        for (const Entry &e : entries) top = std::max(top, e.slot + 1);
        where_.assign(top, Where());
        Bucket *bucket = nullptr;
        for (const Entry &e : entries) {
            if (!bucket || bucket->count == kCells) bucket = append_bucket(e.key);
            place(*bucket, e);
        }
    }

    // Adds or moves the entry of a slot.  An entry whose new key falls in
    // the bucket it is in already is rewritten where it stands.
    void put(size_t slot, sqlite3_int64 rowid, const Rect &r) {
        if (slot < where_.size()) __builtin_prefetch(&where_[slot]);
        put(slot, rowid, r, curve_key(r));
    }
    // The same with the key of `r` computed by the caller.
    void put(size_t slot, sqlite3_int64 rowid, const Rect &r, uint64_t key) {
        if (slot < where_.size() && where_[slot].bucket) {
            // The bucket's head and the entry are read side by side.
            __builtin_prefetch(&where_[slot].bucket->entries[where_[slot].at]);
        }
        if (slot < where_.size() && where_[slot].bucket && where_[slot].bucket->holds(key)) {
            rewrite(*where_[slot].bucket, where_[slot].at, rowid, r, key);
            return;
        }
        erase(slot);
        Entry e;
        e.slot = slot;
        e.rowid = rowid;
        e.rect = r;
        e.key = key;
        if (groups_.empty()) append_bucket(0);
        place(bucket_for(e.key), e);
    }

    // Starts reading a slot's entry and its bucket's head, for a write of
    // the row that may follow.
    void prefetch_slot(size_t slot) const {
        if (slot >= where_.size() || !where_[slot].bucket) return;
        const Where w = where_[slot];
        __builtin_prefetch(w.bucket);
        __builtin_prefetch(&w.bucket->entries[w.at]);
    }

    // Starts reading the bucket a put of this key will go to, so that it
    // arrives while the caller does other work (the group's keys, read
    // often, are near at hand).
    void prefetch(uint64_t key) const {
        if (groups_.empty()) return;
        const auto [g, b] = locate(key);
        const char *bucket = reinterpret_cast<const char *>(groups_[g]->buckets[b].get());
        __builtin_prefetch(bucket);
        __builtin_prefetch(bucket + 64);
    }

    void erase(size_t slot) {
        if (slot >= where_.size() || !where_[slot].bucket) return;
        const Where w = where_[slot];
        Bucket &bucket = *w.bucket;
        where_[slot] = Where();
        // Move the bucket's last entry into the gap.
        const Rect gone = bucket.entries[w.at].rect;
        const int last = --bucket.count;
        if (w.at != last) {
            bucket.entries[w.at] = bucket.entries[last];
            where_[bucket.entries[w.at].slot] = Where{&bucket, w.at};
        }
        // A rectangle strictly inside a union leaves it as it was.
        if (gone.inside(bucket.rect)) return;
        bucket.recompute();
        Group &group = *bucket.group;
        group.refresh(bucket);
        if (!gone.inside(group.rect)) group.recompute();
        sync(group);
    }

    // Calls `hit(slot)` for every entry whose rectangle meets `r`.
    template <class Hit>
    void query(const Rect &r, Hit &&hit) const {
        for (size_t g = 0; g < groups_.size(); g++) {
            if (!group_rects_[g].meets(r)) continue;
            const Group *group = groups_[g].get();
            for (int b = 0; b < group->count; b++) {
                const Bucket &bucket = *group->buckets[b];
                if (!bucket.rect.meets(r)) continue;
                for (int i = 0; i < bucket.count; i++)
                    if (bucket.entries[i].rect.meets(r)) hit(bucket.entries[i]);
            }
        }
    }

private:
    struct Group;
    // A bucket takes the keys from `low` to below `high` (kNoHigh: no end).
    static constexpr uint64_t kNoHigh = UINT64_MAX;
    struct Bucket {
        int count = 0;
        int index = 0;  // its place in its group
        uint64_t low = 0, high = kNoHigh;
        Rect rect;
        Group *group = nullptr;
        Entry entries[kCells];

        void recompute() {
            rect = Rect();
            for (int i = 0; i < count; i++) rect.widen(entries[i].rect);
        }
        bool holds(uint64_t key) const { return key >= low && (key < high || high == kNoHigh); }
    };
    // The low keys come first, with the count beside them: a look-up reads
    // those lines side by side, then the one bucket pointer it wants.
    struct alignas(64) Group {
        uint64_t low[kBlocks] = {};
        int count = 0;
        size_t at = 0;  // its place in groups_ and group_rects_
        Rect rect;
        std::unique_ptr<Bucket> buckets[kBlocks];
        Rect rects[kBlocks];  // the buckets' rectangles side by side

        void recompute() {
            rect = Rect();
            for (int b = 0; b < count; b++) rect.widen(rects[b]);
        }
        // After buckets moved in or out: every rectangle read afresh.
        void reload() {
            for (int b = 0; b < count; b++) rects[b] = buckets[b]->rect;
            recompute();
        }
        // After one bucket's rectangle changed.
        void refresh(const Bucket &bucket) { rects[bucket.index] = bucket.rect; }
    };
    // Where a slot's entry is: its bucket and its place there.
    struct Where {
        Bucket *bucket = nullptr;
        int at = 0;
    };

    // The group and the bucket whose key range holds `key` (groups_ not empty).
    std::pair<size_t, int> locate(uint64_t key) const {
        size_t g = size_t(std::upper_bound(group_lows_.begin(), group_lows_.end(), key) - group_lows_.begin());
        g = g ? g - 1 : 0;
        // The buckets at or below the key, counted without a branch per
        // bucket, so the reads of the keys do not wait on one another.
        const Group &group = *groups_[g];
        int below = 0;
        for (int b = 0; b < kBlocks; b++) below += int(b < group.count) & int(group.low[b] <= key);
        return {g, below ? below - 1 : 0};
    }

    // Entry `at` of a bucket takes a new rectangle and a key the bucket holds.
    // The group is left alone while the bucket's rectangle stays the same.
    void rewrite(Bucket &bucket, int at, sqlite3_int64 rowid, const Rect &r, uint64_t key) {
        Entry &e = bucket.entries[at];
        const Rect old = e.rect, before = bucket.rect;
        e.rowid = rowid;
        e.rect = r;
        e.key = key;
        if (old.inside(bucket.rect))
            bucket.rect.widen(r);
        else
            bucket.recompute();
        if (bucket.rect.same_as(before)) return;
        Group &group = *bucket.group;
        group.refresh(bucket);
        if (old.inside(group.rect))
            group.rect.widen(r);
        else
            group.recompute();
        sync(group);
    }

    void place(Bucket &bucket, const Entry &e) {
        if (e.slot >= where_.size())
            where_.resize(std::max(e.slot + 1, where_.size() * 2));  // may throw: nothing changed yet
        where_[e.slot] = Where{&bucket, bucket.count};
        bucket.entries[bucket.count++] = e;
        if (bucket.rect.contains(e.rect)) return;  // nothing above the bucket changes
        bucket.rect.widen(e.rect);
        bucket.group->refresh(bucket);
        bucket.group->rect.widen(e.rect);
        sync(*bucket.group);
    }

    void sync(const Group &group) { group_rects_[group.at] = group.rect; }

    // A new bucket at the end of the last group (a new group when it is full).
    Bucket *append_bucket(uint64_t low) {
        if (groups_.empty() || groups_.back()->count == kBlocks) {
            auto fresh = std::make_unique<Group>();
            group_rects_.reserve(groups_.size() + 1);  // may throw: nothing changed yet
            group_lows_.reserve(groups_.size() + 1);
            groups_.push_back(std::move(fresh));
            group_rects_.emplace_back();
            group_lows_.push_back(groups_.size() == 1 ? 0 : low);
            groups_.back()->at = groups_.size() - 1;
        }
        Group &group = *groups_.back();
        const int b = group.count;
        Bucket *last = b ? group.buckets[b - 1].get() : groups_.size() > 1 ? last_bucket(groups_.size() - 2) : nullptr;
        group.buckets[b] = std::make_unique<Bucket>();
        Bucket &bucket = *group.buckets[b];
        bucket.group = &group;
        bucket.index = b;
        bucket.low = group.low[b] = last ? low : 0;
        if (last) last->high = low;
        group.count++;
        return &bucket;
    }

    Bucket *last_bucket(size_t g) const { return groups_[g]->buckets[groups_[g]->count - 1].get(); }

    // The bucket with room for an entry of this key, split when full.
    Bucket &bucket_for(uint64_t key) {
        auto [g, b] = locate(key);
        Group *group = groups_[g].get();
        if (group->buckets[b]->count < kCells) return *group->buckets[b];
        if (group->count == kBlocks) {
            split_group(g);
            if (b >= kBlocks / 2) {
                group = groups_[g + 1].get();
                b -= kBlocks / 2;
            }
        }
        split_bucket(*group, b);
        return key >= group->low[b + 1] ? *group->buckets[b + 1] : *group->buckets[b];
    }

    // Moves the upper half of group g's buckets to a new group after it.
    void split_group(size_t g) {
        auto fresh = std::make_unique<Group>();
        Group &group = *groups_[g];
        constexpr int half = kBlocks / 2;
        group_rects_.reserve(groups_.size() + 1);  // may throw: nothing changed yet
        group_lows_.reserve(groups_.size() + 1);
        groups_.insert(groups_.begin() + long(g) + 1, nullptr);
        group_rects_.insert(group_rects_.begin() + long(g) + 1, Rect());
        group_lows_.insert(group_lows_.begin() + long(g) + 1, group.low[half]);
        for (int b = half; b < kBlocks; b++) {
            fresh->buckets[b - half] = std::move(group.buckets[b]);
            fresh->buckets[b - half]->group = fresh.get();
            fresh->buckets[b - half]->index = b - half;
            fresh->low[b - half] = group.low[b];
        }
        fresh->count = kBlocks - half;
        group.count = half;
        group.reload();
        fresh->reload();
        groups_[g + 1] = std::move(fresh);
        for (size_t k = g; k < groups_.size(); k++) {
            groups_[k]->at = k;
            sync(*groups_[k]);
        }
    }

    // Splits full bucket b of a group with room into two at its median key.
    void split_bucket(Group &group, int b) {
        auto upper = std::make_unique<Bucket>();
        Bucket &bucket = *group.buckets[b];
        std::sort(bucket.entries, bucket.entries + kCells,
                  [](const Entry &x, const Entry &y) { return x.key < y.key; });
        constexpr int half = kCells / 2;
        upper->group = &group;
        for (int i = 0; i < half; i++) where_[bucket.entries[i].slot] = Where{&bucket, i};
        for (int i = half; i < kCells; i++) {
            where_[bucket.entries[i].slot] = Where{upper.get(), upper->count};
            upper->entries[upper->count++] = bucket.entries[i];
        }
        bucket.count = half;
        bucket.recompute();
        upper->recompute();
        for (int k = group.count; k > b + 1; k--) {
            group.buckets[k] = std::move(group.buckets[k - 1]);
            group.buckets[k]->index = k;
            group.low[k] = group.low[k - 1];
        }
        upper->index = b + 1;
        upper->low = group.low[b + 1] = upper->entries[0].key;
        upper->high = bucket.high;
        bucket.high = upper->low;
        group.buckets[b + 1] = std::move(upper);
        group.count++;
        group.reload();
        sync(group);
    }

    std::vector<std::unique_ptr<Group>> groups_;
    std::vector<Rect> group_rects_;     // the groups' rectangles side by side, for a quick first pass
    std::vector<uint64_t> group_lows_;  // the groups' low keys side by side, for finding a key's group
    std::vector<Where> where_;          // by slot: the store's slots are dense
};

struct CellRef {
    Page *page = nullptr;
    int block = 0;
    Cell *cell = nullptr;
    size_t slot = 0;
};

// The pages in creation order; `insertion` is where the next row goes first.
// `slots_` maps every cached rowid to its cell (page * 1024 + block * 32 +
// cell); pages are never freed while the store lives, so slots stay valid.
class Store {
public:
    // False (nothing changed) when the rowid is cached already.  Without
    // `indexed` the row waits for index_all.
    bool insert(sqlite3_int64 rowid, const Rect &r, bool indexed = true) {
        // The key and its group are looked for while the rowid's entry is read in.
        slots_.prefetch(rowid);
        const uint64_t key = indexed ? curve_key(r) : 0;
        if (indexed) index_.prefetch(key);
        if (slots_.find(rowid) != RowSlots::kNone) return false;
        slots_.reserve_one();  // may throw: nothing changed yet
        const size_t p = insertion_page();
        Page &page = *pages_[p];
        int b = 0;
        while (page.full & bit(b)) b++;
        Block &block = page.blocks[b];
        int c = 0;
        while (block.used & bit(c)) c++;
        const size_t slot = (p * kBlocks + size_t(b)) * kCells + size_t(c);
        // May throw: nothing changed yet (an entry for an unused slot is
        // passed over by searches and replaced when the slot is taken).
        if (indexed) index_.put(slot, rowid, r, key);
        slots_.add(rowid, slot);
        writes_++;
        block.cells[c].rowid = rowid;
        block.cells[c].rect = r;
        block.used |= bit(c);
        block.rect.widen(r);
        page.rect.widen(r);
        if (block.used == kAllBits) page.full |= bit(b);
        return true;
    }

    CellRef find(sqlite3_int64 rowid) {
        const size_t slot = slots_.find(rowid);
        if (slot == RowSlots::kNone) return {};
        Page *page = pages_[slot / (kBlocks * kCells)].get();
        const int b = int(slot / kCells % kBlocks);
        return {page, b, &page->blocks[b].cells[slot % kCells], slot};
    }

    // Starts reading a found row's cell and its index entry, which a read
    // or a write of the row goes on to use.
    void prefetch_row(const CellRef &ref) const {
        if (!ref.cell) return;
        __builtin_prefetch(ref.cell);
        index_.prefetch_slot(ref.slot);
    }

    // The used cell of a slot; null when the slot is free.
    Cell *cell_at(size_t slot) {
        Page &page = *pages_[slot / (kBlocks * kCells)];
        Block &block = page.blocks[slot / kCells % kBlocks];
        return block.used & bit(int(slot % kCells)) ? &block.cells[slot % kCells] : nullptr;
    }

    // Indexes every cached row at once (after inserts without `indexed`).
    void index_all() {
        std::vector<CurveIndex::Entry> entries;
        entries.reserve(slots_.size());
        slots_.for_each([&](sqlite3_int64 rowid, size_t slot) {
            CurveIndex::Entry e;
            e.slot = slot;
            e.rowid = rowid;
            e.rect = cell_at(slot)->rect;
            entries.push_back(e);
        });
        index_.load(entries);
    }

    const CurveIndex &index() const { return index_; }

    void remove(const CellRef &ref) {
        Block &block = ref.page->blocks[ref.block];
        index_.erase(ref.slot);
        slots_.remove(ref.cell->rowid);
        block.used &= ~bit(int(ref.cell - block.cells));
        ref.page->full &= ~bit(ref.block);
        first_open_ = std::min(first_open_, ref.slot / (kBlocks * kCells));
        writes_++;
        if (ref.cell->rect.inside(block.rect)) return;
        block.recompute();
        if (ref.cell->rect.inside(ref.page->rect)) return;
        ref.page->recompute();
    }

    void replace(const CellRef &ref, const Rect &r) {
        index_.put(ref.slot, ref.cell->rowid, r);
        const Rect old = ref.cell->rect;
        ref.cell->rect = r;
        writes_++;
        Block &block = ref.page->blocks[ref.block];
        if (old.inside(block.rect)) {
            block.rect.widen(r);
            ref.page->rect.widen(r);
            return;
        }
        block.recompute();
        if (old.inside(ref.page->rect)) {
            ref.page->rect.widen(r);
            return;
        }
        ref.page->recompute();
    }

    // Counts the writes, so a cursor can tell whether what it gathered still holds.
    uint64_t writes() const { return writes_; }

    size_t row_count() const { return slots_.size(); }
    size_t page_count() const { return pages_.size(); }
    Page &page(size_t i) { return *pages_[i]; }

private:
    size_t insertion_page() {
        if (insertion_ < pages_.size() && pages_[insertion_]->full != kAllBits) return insertion_;
        for (; first_open_ < pages_.size(); first_open_++)
            if (pages_[first_open_]->full != kAllBits) return insertion_ = first_open_;
        pages_.push_back(std::make_unique<Page>());
        return insertion_ = pages_.size() - 1;
    }

    std::vector<std::unique_ptr<Page>> pages_;
    RowSlots slots_;
    size_t insertion_ = SIZE_MAX;
    size_t first_open_ = 0;  // every page before it is full
    CurveIndex index_;
    uint64_t writes_ = 0;
};

struct CacheTable : sqlite3_vtab {
    sqlite3 *db = nullptr;
    std::unique_ptr<Store> store;
    std::string schema, table, column;  // the cached table lives in the cache's own schema
    bool invalid = false;
    int open_cursors = 0;
    bool stale = false;  // dropped while a cursor still walks it
};

// One spatial test of a filter plan: a filter MBR BLOB's rectangle and mode.
struct SpatialTest {
    Rect rect;
    int mode = FilterWithin;
};

// An `mbr =` value that is not a query filter, compared as the engine would
// compare it with the column's text under the constraint's collation.
struct TextTest {
    std::string text;
    char collation = 'B';  // 'B' binary, 'N' nocase, 'R' rtrim
};

struct CacheCursor : sqlite3_vtab_cursor {
    bool eof = false;
    size_t page = 0;
    int block = 0;
    int cell = 0;
    Cell *current = nullptr;
    int plan = kPlanFullScan;
    std::vector<SpatialTest> spatial;
    std::vector<TextTest> texts;
    // A filter plan with a spatial test: the slots the index found, in
    // scan order, and the next one to look at.
    // While the store takes no write, a hit is its own row (copied here).
    bool indexed = false;
    std::vector<CurveIndex::Entry> hits;
    size_t next_hit = 0;
    uint64_t writes = 0;
    Cell copy;
};

CacheTable *table_of(sqlite3_vtab *v) { return static_cast<CacheTable *>(v); }
CacheCursor *cursor_of(sqlite3_vtab_cursor *c) { return static_cast<CacheCursor *>(c); }

// A module argument written as a quoted identifier "..." names what is
// between the quotes (doubled quotes undone); any other argument is taken
// exactly as written.  kept: 'x', `x` and [x] name a table with those
// characters in its name, as statements stored by earlier versions expect;
// pinned by test_mbr_cache.py test_quoted_arguments.
std::string module_argument(const char *arg) {
    const std::string_view s(arg ? arg : "");
    return s.size() >= 2 && s.front() == '"' ? dequote_strict(s) : std::string(s);
}

// The table has at least two columns, one of which is `column`.
bool column_exists(sqlite3 *db, const std::string &schema, const std::string &table, const std::string &column) {
    sql::Stmt stmt = sql::prepare(
        db, "PRAGMA \"" + escape_identifier_body(schema) + "\".table_info(\"" + escape_identifier_body(table) + "\")");
    if (!stmt) return false;
    int rows = 0, rc;
    bool found = false;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        rows++;
        const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 1));
        if (name && ascii_iequal(name, column)) found = true;
    }
    return rc == SQLITE_DONE && rows >= 2 && found;
}

// Whether a column value is a geometry BLOB that decodes into at least one
// item: the bounds readers look at the header alone, which a damaged BLOB
// may still carry.
bool decodes(sqlite3_stmt *s, int col) {
    if (sqlite3_column_type(s, col) != SQLITE_BLOB) return false;
    const auto *b = static_cast<const unsigned char *>(sqlite3_column_blob(s, col));
    const int size = sqlite3_column_bytes(s, col);
    const GeomPtr geom = size > 0 ? decode_nerita_blob(b, size_t(size)) : GeomPtr();
    return geom && (geom->first_point || geom->first_linestring || geom->first_polygon);
}

// Reads every row's rectangle from the table; the store stays absent when
// the statement fails.  A row whose geometry is NULL or does not decode
// gets no cell.
void load_store(CacheTable *t) {
    const std::string c = escape_identifier_body(t->column);
    // The real rowid under a name no column of the table takes over; a table
    // without one has nothing to cache.
    const char *rowid = sql::rowid_alias(t->db, t->table, t->schema);
    if (!rowid) return;
    const std::string sql = std::string("SELECT ") + rowid + ", MbrMinX(\"" + c + "\"), MbrMinY(\"" + c +
                            "\"), MbrMaxX(\"" + c + "\"), MbrMaxY(\"" + c + "\"), \"" + c + "\" FROM \"" +
                            escape_identifier_body(t->schema) + "\".\"" + escape_identifier_body(t->table) + "\"";
    sql::Stmt stmt = sql::prepare(t->db, sql);
    if (!stmt) {
        sql::report(sql::Message::CacheLoad, sqlite3_errmsg(t->db));
        return;
    }
    auto store = std::make_unique<Store>();
    for (;;) {
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            // kept: this line goes to standard output, not standard error
            // (report.cpp's table says so); pinned by
            // test_failed_load_step_is_reported_and_retried.
            sql::report(sql::Message::CacheLoadStep, sqlite3_errmsg(t->db));
            return;
        }
        sqlite3_stmt *s = stmt.get();
        if (sqlite3_column_type(s, 0) != SQLITE_INTEGER) continue;
        bool bounds = true;
        for (int i = 1; i <= 4; i++) bounds = bounds && sqlite3_column_type(s, i) == SQLITE_FLOAT;
        if (!bounds || !decodes(s, 5)) continue;
        Rect r;
        r.min_x = sqlite3_column_double(s, 1);
        r.min_y = sqlite3_column_double(s, 2);
        r.max_x = sqlite3_column_double(s, 3);
        r.max_y = sqlite3_column_double(s, 4);
        store->insert(sqlite3_column_int64(s, 0), r, false);
    }
    store->index_all();
    t->store = std::move(store);
}

// The store of a valid instance, loaded on demand; null when it cannot be
// loaded.
Store *ensure_store(CacheTable *t) {
    if (t->invalid) return nullptr;
    if (t->stale && t->open_cursors == 0) {
        t->store.reset();
        t->stale = false;
    }
    if (!t->store) load_store(t);
    return t->store.get();
}

// Forgets the store (a rollback made it wrong); deferred while a cursor
// still stands on its cells.
void drop_store(CacheTable *t) {
    if (t->open_cursors > 0) {
        t->stale = true;
        return;
    }
    t->store.reset();
    t->stale = false;
}

// A filter MBR BLOB value; false when it is not one.
bool read_filter(sqlite3_value *v, Rect &r, int &mode) {
    if (sqlite3_value_type(v) != SQLITE_BLOB) return false;
    const auto *b = static_cast<const unsigned char *>(sqlite3_value_blob(v));
    return orbeParseFilterMbr(b, sqlite3_value_bytes(v), &r.min_x, &r.min_y, &r.max_x, &r.max_y, &mode) == 1;
}

// A filter the cache answers: a filter MBR BLOB in a query mode (not
// FilterBuild, the mode of the rows written).
bool read_query_filter(sqlite3_value *v, SpatialTest &test) {
    return read_filter(v, test.rect, test.mode) && test.mode != FilterBuild;
}

// The "mbr" column as read back: the rectangle as WKT with two decimals,
// each correctly rounded from the binary value as C's "%1.2f" gives it
// (0.125 reads 0.12, 2.675 reads 2.67), whatever the process locale.
void append_fixed2(std::string &out, double v) {
    char digits[400];  // the longest double in fixed notation, plus two decimals
    const auto res = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 2);
    out.append(digits, res.ec == std::errc() ? res.ptr : digits);
}

std::string rectangle_text(const Rect &r) {
    double corners[10];
    rectangle_ring(r.min_x, r.min_y, r.max_x, r.max_y, corners);
    std::string text = "POLYGON((";
    for (int i = 0; i < 10; i++) {
        if (i > 0) text += i % 2 ? " " : ", ";
        append_fixed2(text, corners[i]);
    }
    text += "))";
    return text;
}

bool spatial_passes(const SpatialTest &test, const Rect &cell) {
    switch (test.mode) {
        case FilterIntersects: return cell.meets(test.rect);
        case FilterContains: return cell.contains(test.rect);
        default: return test.rect.contains(cell);
    }
}

// The engine's equality of two texts under BINARY, NOCASE (ASCII letters
// folded) or RTRIM (trailing spaces ignored).
bool texts_equal(std::string a, std::string b, char collation) {
    if (collation == 'R') {
        while (!a.empty() && a.back() == ' ') a.pop_back();
        while (!b.empty() && b.back() == ' ') b.pop_back();
    }
    return collation == 'N' ? ascii_iequal(a, b) : a == b;
}

bool cell_passes(const CacheCursor *cur, const Rect &cell) {
    for (const SpatialTest &test : cur->spatial)
        if (!spatial_passes(test, cell)) return false;
    if (cur->texts.empty()) return true;
    const std::string text = rectangle_text(cell);
    for (const TextTest &test : cur->texts)
        if (!texts_equal(text, test.text, test.collation)) return false;
    return true;
}

// Whether a page or block rectangle can hold a cell that passes every
// spatial test: a passing cell meets each filter rectangle.
bool may_hold(const CacheCursor *cur, const Rect &r) {
    for (const SpatialTest &test : cur->spatial)
        if (!r.meets(test.rect)) return false;
    return true;
}

// Moves to the next used cell after the cursor's position (the current
// cell excluded); with `filtered`, only cells passing the cursor's tests,
// skipping pages and blocks whose rectangle misses a filter.
void search(CacheCursor *cur, bool filtered) {
    Store *store = table_of(cur->pVtab)->store.get();
    for (size_t p = cur->page; store && p < store->page_count(); p++) {
        Page &page = store->page(p);
        const bool first_page = p == cur->page;
        if (filtered && !may_hold(cur, page.rect)) continue;
        for (int b = first_page ? cur->block : 0; b < kBlocks; b++) {
            Block &block = page.blocks[b];
            if (filtered && !may_hold(cur, block.rect)) continue;
            const bool first_block = first_page && b == cur->block;
            for (int c = first_block ? cur->cell : 0; c < kCells; c++) {
                if (!(block.used & bit(c))) continue;
                Cell *cell = &block.cells[c];
                if (cell == cur->current) continue;
                if (filtered && !cell_passes(cur, cell->rect)) continue;
                cur->page = p;
                cur->block = b;
                cur->cell = c;
                cur->current = cell;
                return;
            }
        }
    }
    cur->current = nullptr;
    cur->eof = true;
}

// The filter plan through the index: the slots of the cells meeting the
// first spatial test's rectangle, in scan order (the order search gives).
void gather_hits(CacheCursor *cur) {
    const Store *store = table_of(cur->pVtab)->store.get();
    cur->hits.clear();
    cur->next_hit = 0;
    cur->writes = store->writes();
    store->index().query(cur->spatial.front().rect, [cur](const CurveIndex::Entry &e) {
        for (const SpatialTest &test : cur->spatial)
            if (!spatial_passes(test, e.rect)) return;
        cur->hits.push_back(e);
    });
    std::sort(cur->hits.begin(), cur->hits.end(),
              [](const CurveIndex::Entry &a, const CurveIndex::Entry &b) { return a.slot < b.slot; });
}

// Moves to the next gathered cell that is still used and passes the tests.
void next_hit(CacheCursor *cur) {
    Store *store = table_of(cur->pVtab)->store.get();
    while (store && cur->next_hit < cur->hits.size()) {
        const CurveIndex::Entry &hit = cur->hits[cur->next_hit++];
        if (store->writes() == cur->writes) {
            if (!cur->texts.empty() && !cell_passes(cur, hit.rect)) continue;
            cur->copy.rowid = hit.rowid;
            cur->copy.rect = hit.rect;
            cur->current = &cur->copy;
            return;
        }
        Cell *cell = store->cell_at(hit.slot);
        if (!cell || !cell_passes(cur, cell->rect)) continue;
        cur->current = cell;
        return;
    }
    cur->current = nullptr;
    cur->eof = true;
}

// ---- module methods --------------------------------------------------------

int x_create(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **out, char **err) {
    try {
        auto *t = new (std::nothrow) CacheTable();
        if (!t) return SQLITE_NOMEM;
        std::unique_ptr<CacheTable> guard(t);
        t->db = db;
        if (argc != 5) {
            *err = sqlite3_mprintf("[MbrCache module] CREATE VIRTUAL: illegal arg list {table_name, geo_column_name}");
            return SQLITE_ERROR;
        }
        t->schema = argv[1];
        t->table = module_argument(argv[3]);
        t->column = module_argument(argv[4]);
        const bool found = column_exists(db, t->schema, t->table, t->column);
        const std::string schema =
            "CREATE TABLE \"" + escape_identifier_body(argv[2]) + "\" (\"rowid\" INTEGER, \"mbr\" BLOB)";
        if (sqlite3_declare_vtab(db, schema.c_str()) != SQLITE_OK) {
            *err = found ? sqlite3_mprintf("[MbrCache module] CREATE VIRTUAL: invalid SQL statement \"%s\"",
                                           schema.c_str())
                         : sqlite3_mprintf("[MbrCache module] cannot build the VirtualTable\n");
            return SQLITE_ERROR;
        }
        t->invalid = !found;
        // The cache triggers write here: safe for a schema that is not trusted.
        sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
        *out = guard.release();
        return SQLITE_OK;
    } catch (...) {
        return SQLITE_NOMEM;
    }
}

int x_disconnect(sqlite3_vtab *v) {
    delete table_of(v);
    return SQLITE_OK;
}

// The value of an `mbr =` constraint when the engine knows it while
// planning (a literal); false when it does not, or cannot say.
bool planning_value(sqlite3_index_info *info, int i, sqlite3_value **value) {
    if (sqlite3_libversion_number() < 3038000) return false;  // no sqlite3_vtab_rhs_value
    *value = nullptr;
    return sqlite3_vtab_rhs_value(info, i, value) == SQLITE_OK && *value;
}

// The collation of constraint i as one letter for TextTest.
char collation_letter(sqlite3_index_info *info, int i) {
    const char *name = sqlite3_vtab_collation(info, i);
    if (name && sqlite3_stricmp(name, "NOCASE") == 0) return 'N';
    if (name && sqlite3_stricmp(name, "RTRIM") == 0) return 'R';
    return 'B';  // BINARY; a collation of the application's is compared as BINARY
}

// Plans:
// - every usable `mbr =` constraint whose value may be a filter: the filter
//   plan takes them all (omitted: the engine would compare the BLOB with the
//   column's text).  A literal known not to be a filter stays with the
//   engine, which compares it as plain SQL does;
// - else a usable `rowid =`: the rowid lookup;
// - else a full scan.
// Any other constraint is left to the engine (never omitted).  A plan that
// leaves an unusable `mbr =` behind costs kFilterLeftBehind, so that the
// planner hands the filter over (a join puts the cache inside).
int x_best_index(sqlite3_vtab *v, sqlite3_index_info *info) {
    const Store *store = table_of(v)->store.get();
    const double rows = store ? double(std::max<size_t>(store->row_count(), 1)) : kUnloadedRows;
    std::vector<int> filters;
    int rowid_at = -1;
    bool filter_left_behind = false;
    for (int i = 0; i < info->nConstraint; i++) {
        const auto &c = info->aConstraint[i];
        if (c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
        if (c.iColumn == 1) {
            if (!c.usable) {
                filter_left_behind = true;
                continue;
            }
            sqlite3_value *value = nullptr;
            SpatialTest test;
            if (planning_value(info, i, &value) && !read_query_filter(value, test)) continue;
            filters.push_back(i);
        } else if (c.iColumn == 0 && c.usable && rowid_at < 0) {
            rowid_at = i;
        }
    }
    if (!filters.empty()) {
        std::string collations;
        for (size_t k = 0; k < filters.size(); k++) {
            info->aConstraintUsage[filters[k]].argvIndex = int(k) + 1;
            info->aConstraintUsage[filters[k]].omit = 1;
            collations += collation_letter(info, filters[k]);
        }
        info->idxNum = kPlanFilter;
        info->idxStr = sqlite3_mprintf("%s", collations.c_str());
        if (!info->idxStr) return SQLITE_NOMEM;
        info->needToFreeIdxStr = 1;
        info->estimatedRows = sqlite3_int64(std::max(1.0, rows * kFilterShare));
        info->estimatedCost = 1.0 + rows * kFilterShare;
    } else if (rowid_at >= 0) {
        info->idxNum = kPlanRowid;
        info->aConstraintUsage[rowid_at].argvIndex = 1;
        info->aConstraintUsage[rowid_at].omit = 1;
        info->estimatedRows = 1;
        info->estimatedCost = 1.0;
        info->idxFlags |= SQLITE_INDEX_SCAN_UNIQUE;
    } else {
        info->idxNum = kPlanFullScan;
        info->estimatedRows = sqlite3_int64(rows);
        info->estimatedCost = rows;
    }
    if (filter_left_behind) info->estimatedCost = kFilterLeftBehind;
    return SQLITE_OK;
}

int x_open(sqlite3_vtab *v, sqlite3_vtab_cursor **out) {
    auto *cur = new (std::nothrow) CacheCursor();
    if (!cur) return SQLITE_NOMEM;
    CacheTable *t = table_of(v);
    try {
        ensure_store(t);
    } catch (...) {
        delete cur;
        return SQLITE_NOMEM;
    }
    cur->eof = t->invalid;
    t->open_cursors++;
    *out = cur;
    return SQLITE_OK;
}

int x_close(sqlite3_vtab_cursor *c) {
    CacheTable *t = table_of(c->pVtab);
    delete cursor_of(c);
    if (--t->open_cursors == 0 && t->stale) drop_store(t);
    return SQLITE_OK;
}

// The rowid a `rowid = value` constraint asks for, compared as the engine
// compares an INTEGER column with the value: a text that reads as a number
// counts as that number, a real only when it is a whole number in range;
// false when no rowid can be equal.
bool wanted_rowid(sqlite3_value *value, sqlite3_int64 &rowid) {
    std::unique_ptr<sqlite3_value, void (*)(sqlite3_value *)> copy(sqlite3_value_dup(value), sqlite3_value_free);
    if (!copy) throw std::bad_alloc();
    // The copy takes the numeric affinity; the engine's own value stays as it is.
    const int type = sqlite3_value_numeric_type(copy.get());
    if (type == SQLITE_INTEGER) {
        rowid = sqlite3_value_int64(copy.get());
        return true;
    }
    if (type != SQLITE_FLOAT) return false;
    const double d = sqlite3_value_double(copy.get());
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::floor(d) != d) return false;
    rowid = sqlite3_int64(d);
    return true;
}

// The tests of a filter plan from its values: a query filter BLOB is a
// spatial test, a text is compared with the column's text, and any other
// value (a BLOB that is not a query filter, a number, NULL) can equal no
// row's text.  False when no row can pass.
bool read_tests(CacheCursor *cur, const char *collations, int argc, sqlite3_value **argv) {
    cur->spatial.clear();
    cur->texts.clear();
    const size_t letters = collations ? std::strlen(collations) : 0;
    for (int k = 0; k < argc; k++) {
        SpatialTest test;
        if (read_query_filter(argv[k], test)) {
            cur->spatial.push_back(test);
        } else if (sqlite3_value_type(argv[k]) == SQLITE_TEXT) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[k]));
            if (!text) throw std::bad_alloc();
            cur->texts.push_back(
                {std::string(text, size_t(sqlite3_value_bytes(argv[k]))), size_t(k) < letters ? collations[k] : 'B'});
        } else {
            return false;
        }
    }
    return true;
}

int x_filter(sqlite3_vtab_cursor *c, int plan, const char *collations, int argc, sqlite3_value **argv) {
    CacheCursor *cur = cursor_of(c);
    CacheTable *t = table_of(c->pVtab);
    cur->page = 0;
    cur->block = 0;
    cur->cell = 0;
    cur->current = nullptr;
    cur->eof = false;
    cur->plan = plan;
    cur->indexed = false;
    if (t->invalid || !t->store) {
        cur->eof = true;
        return SQLITE_OK;
    }
    try {
        switch (plan) {
            case kPlanFullScan: search(cur, false); break;
            case kPlanRowid: {
                sqlite3_int64 rowid = 0;
                const CellRef ref = argc > 0 && wanted_rowid(argv[0], rowid) ? t->store->find(rowid) : CellRef();
                t->store->prefetch_row(ref);  // its columns, an UPDATE or a DELETE follow
                cur->current = ref.cell;
                cur->eof = ref.cell == nullptr;
                break;
            }
            case kPlanFilter:
                if (argc < 1 || !read_tests(cur, collations, argc, argv)) {
                    cur->eof = true;
                    break;
                }
                cur->indexed = !cur->spatial.empty();
                if (cur->indexed) {
                    gather_hits(cur);
                    next_hit(cur);
                } else {
                    search(cur, true);
                }
                break;
            default: cur->eof = true; break;
        }
    } catch (...) {
        cur->eof = true;
        cur->current = nullptr;
        return SQLITE_NOMEM;
    }
    return SQLITE_OK;
}

int x_next(sqlite3_vtab_cursor *c) {
    CacheCursor *cur = cursor_of(c);
    CacheTable *t = table_of(c->pVtab);
    try {
        if (t->invalid || !t->store) {
            cur->eof = true;
        } else if (cur->plan == kPlanFullScan) {
            search(cur, false);
        } else if (cur->plan == kPlanFilter && cur->indexed) {
            next_hit(cur);
        } else if (cur->plan == kPlanFilter) {
            search(cur, true);
        } else {
            cur->eof = true;
        }
    } catch (...) {
        cur->eof = true;
        cur->current = nullptr;
        return SQLITE_NOMEM;
    }
    if (cur->eof) cur->current = nullptr;
    return SQLITE_OK;
}

int x_eof(sqlite3_vtab_cursor *c) { return cursor_of(c)->eof ? 1 : 0; }

int x_column(sqlite3_vtab_cursor *c, sqlite3_context *ctx, int column) {
    const Cell *cell = cursor_of(c)->current;
    if (!cell) {
        sqlite3_result_null(ctx);
    } else if (column == 0) {
        sqlite3_result_int64(ctx, cell->rowid);
    } else {
        try {
            const std::string text = rectangle_text(cell->rect);
            sqlite3_result_text(ctx, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
        } catch (...) {
            return SQLITE_NOMEM;
        }
    }
    return SQLITE_OK;
}

int x_rowid(sqlite3_vtab_cursor *c, sqlite3_int64 *rowid) {
    const Cell *cell = cursor_of(c)->current;
    *rowid = cell ? cell->rowid : 0;
    return SQLITE_OK;
}

// One write: delete (argc 1), insert (argv[0] NULL) or update.
int update_cell(CacheTable *t, int argc, sqlite3_value **argv, sqlite3_int64 *out_rowid) {
    if (t->invalid) return SQLITE_OK;
    Store *store = ensure_store(t);
    if (argc == 1) {
        if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) return SQLITE_MISMATCH;
        if (!store) return SQLITE_OK;
        const CellRef ref = store->find(sqlite3_value_int64(argv[0]));
        if (ref.cell) store->remove(ref);
        return SQLITE_OK;
    }
    if (argc != 4) return SQLITE_MISMATCH;
    Rect r;
    int mode = 0;
    const bool build = read_filter(argv[3], r, mode) && mode == FilterBuild;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        if (sqlite3_value_type(argv[2]) != SQLITE_INTEGER || !build) return SQLITE_MISMATCH;
        const sqlite3_int64 rowid = sqlite3_value_int64(argv[2]);
        *out_rowid = rowid;
        if (store) store->insert(rowid, r);  // a rowid cached already is left as it is
        return SQLITE_OK;
    }
    if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER || !build) return SQLITE_MISMATCH;
    if (!store) return SQLITE_OK;
    const CellRef ref = store->find(sqlite3_value_int64(argv[0]));
    if (ref.cell) store->replace(ref, r);
    return SQLITE_OK;
}

int x_update(sqlite3_vtab *v, int argc, sqlite3_value **argv, sqlite3_int64 *out_rowid) {
    try {
        return update_cell(table_of(v), argc, argv, out_rowid);
    } catch (...) {
        return SQLITE_NOMEM;
    }
}

int x_nothing(sqlite3_vtab *) { return SQLITE_OK; }
int x_savepoint(sqlite3_vtab *, int) { return SQLITE_OK; }

int x_rollback(sqlite3_vtab *v) {
    drop_store(table_of(v));
    return SQLITE_OK;
}

int x_rollback_to(sqlite3_vtab *v, int) {
    drop_store(table_of(v));
    return SQLITE_OK;
}

constexpr sqlite3_module make_module() {
    sqlite3_module m{};
    m.iVersion = 2;
    m.xCreate = x_create;
    m.xConnect = x_create;
    m.xBestIndex = x_best_index;
    m.xDisconnect = x_disconnect;
    m.xDestroy = x_disconnect;
    m.xOpen = x_open;
    m.xClose = x_close;
    m.xFilter = x_filter;
    m.xNext = x_next;
    m.xEof = x_eof;
    m.xColumn = x_column;
    m.xRowid = x_rowid;
    m.xUpdate = x_update;
    m.xBegin = x_nothing;
    m.xSync = x_nothing;
    m.xCommit = x_nothing;
    m.xRollback = x_rollback;
    m.xSavepoint = x_savepoint;
    m.xRelease = x_savepoint;
    m.xRollbackTo = x_rollback_to;
    return m;
}

constexpr sqlite3_module mbr_cache_module = make_module();

}  // namespace
}  // namespace nerita::vtables

extern "C" {

int sqlite3MbrCacheInit(sqlite3 *db) {
    return sqlite3_create_module_v2(db, "MbrCache", &nerita::vtables::mbr_cache_module, nullptr, nullptr);
}

}  // extern "C"
