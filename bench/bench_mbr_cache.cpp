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
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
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

double seconds(const std::function<void()> &fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds for inserting the rows with `ids` in that order, then updating
// each row's geometry in the same order, on a fresh cached column.
double writes(const std::vector<long long> &ids) {
    sqlite3 *db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) throw std::runtime_error("open");
    double total = 0;
    try {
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
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    return total;
}

}  // namespace

int main() {
    try {
        nerita_init(0);
        nerita::bench::header();
        bool ok = true;
        for (int rows : {20000, 60000, 120000}) {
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
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_mbr_cache: %s\n", e.what());
        return 2;
    }
}
