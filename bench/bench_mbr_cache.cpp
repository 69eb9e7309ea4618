// bench_mbr_cache -- the cost of keeping an MBR cache in step when rowids
// arrive out of order.
//
// For 20 000, 60 000 and 120 000 rows, inserts into an MBR cache table and
// then updates of every row's rectangle, one transaction each, written as
// the cache triggers write them (INSERT ... VALUES (rowid, BuildMbrFilter(...)),
// UPDATE ... WHERE rowid = ?): rowids in a random order against the same
// rowids in ascending order.  Each write finds its row in the cache by
// rowid, so the random order shows whether that lookup depends on the
// cache's size.  Goal: the random order within 2x of the ascending order at
// every size.
//
// The same through the cache triggers: rows inserted into a table whose
// column has an MBR cache (CreateMbrCache), rowids in a random order and in
// ascending order, each beside the same inserts into the table with no
// cache (the table's own B-tree pays for a random order too, about 2x).
//
// Then rowids chosen to share one home in the cache's rowid table were its
// hash not keyed (the splitmix64 finaliser of rowid >> 4 with its low bits
// zero), beside random rowids: a table keyed per cache spreads them as well.
//
// Then window queries of about 100 hits over 1 000 000 boxes written into a
// cache in a random order (random rowids, random places), beside the same
// windows on a bare SQLite R*Tree over the same boxes, answers checked
// equal.  Goal: the cache at or below the R*Tree.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench.h"
#include "nerita.h"

namespace {

void exec(sqlite3 *db, const std::string &sql) {
    char *err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error(sql + ": " + msg);
    }
}

struct Stmt {
    sqlite3_stmt *s = nullptr;
    Stmt(sqlite3 *db, const char *sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(s); }
    void run() {
        if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(s)));
        sqlite3_reset(s);
    }
};

// A connection to a new in-memory database, closed when it goes out of
// scope (after the statements made on it).
struct MemoryDb {
    sqlite3 *db = nullptr;
    MemoryDb() {
        if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
            sqlite3_close(db);
            throw std::runtime_error("open");
        }
    }
    ~MemoryDb() { sqlite3_close(db); }
    MemoryDb(const MemoryDb &) = delete;
    MemoryDb &operator=(const MemoryDb &) = delete;
};

double seconds(const std::function<void()> &fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds for inserting the rows with `ids` in that order, then updating
// each row's geometry in the same order, on a fresh cached column.
double writes(const std::vector<long long> &ids) {
    MemoryDb memory;
    sqlite3 *db = memory.db;
    double total = 0;
    exec(db, "CREATE TABLE pts (id INTEGER PRIMARY KEY, g BLOB)");
    exec(db, "CREATE VIRTUAL TABLE cache_pts_g USING MbrCache(pts, g)");
    exec(db, "SELECT count(*) FROM cache_pts_g");  // the (empty) store is loaded before timing
    Stmt insert(db,
                "INSERT INTO cache_pts_g (rowid, mbr) VALUES (?1, "
                "BuildMbrFilter(?1 % 1000, ?1 / 1000, ?1 % 1000 + 1, ?1 / 1000 + 1))");
    Stmt update(db,
                "UPDATE cache_pts_g SET mbr = BuildMbrFilter(?1 % 1000 + 0.5, ?1 / 1000, ?1 % 1000 + 1, "
                "?1 / 1000 + 1) WHERE rowid = ?1");
    for (Stmt *s : {&insert, &update}) {
        total += seconds([&] {
            exec(db, "BEGIN");
            for (long long id : ids) {
                sqlite3_bind_int64(s->s, 1, id);
                s->run();
            }
            exec(db, "COMMIT");
        });
    }
    return total;
}

// Seconds for inserting points with `ids` in that order into a registered
// table, with an MBR cache on its column or without.
double table_inserts(const std::vector<long long> &ids, bool cached) {
    MemoryDb memory;
    sqlite3 *db = memory.db;
    double total = 0;
    exec(db, "SELECT InitSpatialMetaData()");
    exec(db, "INSERT INTO spatial_ref_sys VALUES (4326, 'epsg', 4326, 'test', '+proj=longlat')");
    exec(db, "CREATE TABLE pts (id INTEGER PRIMARY KEY)");
    exec(db, "SELECT AddGeometryColumn('pts', 'g', 4326, 'POINT', 2)");
    if (cached) {
        exec(db, "SELECT CreateMbrCache('pts', 'g')");
        exec(db, "SELECT count(*) FROM cache_pts_g");
    }
    Stmt insert(db, "INSERT INTO pts (id, g) VALUES (?1, MakePoint(?1 % 1000, ?1 / 1000, 4326))");
    total = seconds([&] {
        exec(db, "BEGIN");
        for (long long id : ids) {
            sqlite3_bind_int64(insert.s, 1, id);
            insert.run();
        }
        exec(db, "COMMIT");
    });
    if (cached) {
        sqlite3_stmt *q = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM cache_pts_g", -1, &q, nullptr);
        const bool all = q && sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int64(q, 0) == (long long)ids.size();
        sqlite3_finalize(q);
        if (!all) throw std::runtime_error("the cache lost rows");
    }
    return total;
}

// Rowids of a prepared window query bound to (x0, y0, x1, y1), sorted.
std::vector<long long> window(Stmt &q, const double w[4]) {
    std::vector<long long> ids;
    for (int i = 0; i < 4; i++) sqlite3_bind_double(q.s, i + 1, w[i]);
    int rc;
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(q.s, 0));
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(q.s)));
    sqlite3_reset(q.s);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Window queries through the cache and through the R*Tree; false when an
// answer differs or the goal is missed.
bool windows_against_rtree() {
    constexpr int rows = 1000000;
    MemoryDb memory;
    sqlite3 *db = memory.db;
    bool ok = true;
    exec(db, "CREATE TABLE pts (id INTEGER PRIMARY KEY, g BLOB)");
    exec(db, "CREATE VIRTUAL TABLE cache_pts_g USING MbrCache(pts, g)");
    exec(db, "CREATE VIRTUAL TABLE rt USING rtree(id, minx, maxx, miny, maxy)");
    exec(db, "SELECT count(*) FROM cache_pts_g");
    // Boxes of side up to 0.5 in a 1000 x 1000 square, in steps of 1/64
    // so the R*Tree's single-precision bounds hold them exactly.
    std::mt19937_64 rng(21);
    std::uniform_int_distribution<int> at(0, 64000 - 32), side(0, 32);
    std::vector<long long> ids(rows);
    std::iota(ids.begin(), ids.end(), 1LL);
    std::shuffle(ids.begin(), ids.end(), rng);
    Stmt ci(db, "INSERT INTO cache_pts_g (rowid, mbr) VALUES (?1, BuildMbrFilter(?2, ?3, ?4, ?5))");
    Stmt ri(db, "INSERT INTO rt VALUES (?1, ?2, ?4, ?3, ?5)");
    exec(db, "BEGIN");
    const double load = seconds([&] {
        for (long long id : ids) {
            const double x = at(rng) / 64.0, y = at(rng) / 64.0;
            const double box[4] = {x, y, x + side(rng) / 64.0, y + side(rng) / 64.0};
            for (Stmt *s : {&ci, &ri}) {
                sqlite3_bind_int64(s->s, 1, id);
                for (int i = 0; i < 4; i++) sqlite3_bind_double(s->s, i + 2, box[i]);
                s->run();
            }
        }
    });
    exec(db, "COMMIT");
    std::printf("1 000 000 random-order boxes into the cache and the R*Tree: %.2f s\n", load);
    Stmt cq(db, "SELECT rowid FROM cache_pts_g WHERE mbr = FilterMbrIntersects(?1, ?2, ?3, ?4)");
    Stmt rq(db, "SELECT id FROM rt WHERE minx <= ?3 AND maxx >= ?1 AND miny <= ?4 AND maxy >= ?2");
    std::vector<std::array<double, 4>> wins;
    std::uniform_real_distribution<double> corner(0, 990);
    for (int i = 0; i < 500; i++) {
        const double x = corner(rng), y = corner(rng);
        wins.push_back({x, y, x + 9.5, y + 9.5});
    }
    size_t hits = 0;
    for (const auto &w : wins) {
        const std::vector<long long> a = window(cq, w.data()), b = window(rq, w.data());
        if (a != b) {
            std::fprintf(stderr, "window answers differ: cache %zu rows, R*Tree %zu rows\n", a.size(), b.size());
            ok = false;
        }
        hits += a.size();
    }
    std::printf("%zu windows, %.1f hits each, answers equal: %s\n", wins.size(), double(hits) / wins.size(),
                ok ? "yes" : "no");
    auto per_query = [&](Stmt &q) {
        return nerita::bench::seconds_per_call([&] {
                   for (const auto &w : wins) window(q, w.data());
               }) /
               double(wins.size());
    };
    const double cache = per_query(cq), rtree = per_query(rq);
    ok &= nerita::bench::report("cache window, random-order inserts, 1M", cache, "bare R*Tree", rtree, 1.0);
    return ok;
}

// Rowids whose home in a rowid table of up to 2^20 entries hashed without a
// key would be one and the same: rowid >> 4 mixes to a value with its low
// 16 bits zero, and every low nibble is taken.
std::vector<long long> rowids_sharing_an_unkeyed_home(int rows) {
    std::vector<long long> out;
    out.reserve(size_t(rows));
    for (uint64_t high = 1; out.size() < size_t(rows); high++) {
        uint64_t z = high * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        if ((z & 0xFFFF) != 0) continue;
        for (uint64_t low = 0; low < 16 && out.size() < size_t(rows); low++)
            out.push_back((long long)(high << 4 | low));
    }
    return out;
}

}  // namespace

int main() {
    try {
        nerita_init(0);
        nerita::bench::header();
        bool ok = true;
        for (int rows : {20000, 60000, 120000, 1000000}) {
            std::vector<long long> ids(static_cast<size_t>(rows));
            std::iota(ids.begin(), ids.end(), 1LL);
            const double in_order = writes(ids);
            std::shuffle(ids.begin(), ids.end(), std::mt19937(rows));
            const double random_order = writes(ids);
            std::printf("%d rows: random order %.3f s, ascending order %.3f s (inserts + updates)\n", rows,
                        random_order, in_order);
            const std::string name = "cache writes, random rowids, " + std::to_string(rows / 1000) + "k";
            ok &= nerita::bench::report(name.c_str(), random_order / (2.0 * rows), "ascending rowids",
                                        in_order / (2.0 * rows), 2.0);
        }
        {
            constexpr int rows = 500000;
            std::vector<long long> ids(static_cast<size_t>(rows));
            std::iota(ids.begin(), ids.end(), 1LL);
            const double in_order = table_inserts(ids, true), bare_in_order = table_inserts(ids, false);
            std::shuffle(ids.begin(), ids.end(), std::mt19937(rows));
            const double random_order = table_inserts(ids, true), bare_random = table_inserts(ids, false);
            std::printf(
                "%d table inserts: cached random %.3f s, cached ascending %.3f s; no cache random %.3f s, "
                "ascending %.3f s\n",
                rows, random_order, in_order, bare_random, bare_in_order);
            // The random order is measured against the table's own cost in
            // that order: the cache adds at most as much again in either order.
            ok &= nerita::bench::report("cached table inserts, random rowids, 500k", random_order / rows,
                                        "no cache, random rowids", bare_random / rows, 2.0);
            ok &= nerita::bench::report("cached table inserts, ascending rowids, 500k", in_order / rows,
                                        "no cache, ascending rowids", bare_in_order / rows, 2.0);
        }
        {
            constexpr int rows = 120000;
            const std::vector<long long> crafted = rowids_sharing_an_unkeyed_home(rows);
            std::vector<long long> ids(crafted.size());
            std::iota(ids.begin(), ids.end(), 1LL);
            std::shuffle(ids.begin(), ids.end(), std::mt19937(rows));
            const double random_order = writes(ids), chosen = writes(crafted);
            std::printf("%zu rows: rowids sharing an unkeyed home %.3f s, random rowids %.3f s\n", crafted.size(),
                        chosen, random_order);
            ok &= nerita::bench::report("cache writes, rowids sharing an unkeyed home, 120k", chosen, "random rowids",
                                        random_order, 2.0);
        }
        ok &= windows_against_rtree();
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_mbr_cache: %s\n", e.what());
        return 2;
    }
}
