// bench_spatial_tables -- the cost of keeping a registered geometry column
// indexed, and what the index buys back.
//
// * Bulk insert of 1 000 000 points, one transaction, into a column
//   registered with AddGeometryColumn and indexed with CreateSpatialIndex
//   (type/SRID check and R*Tree upkeep done by the triggers), against the
//   same inserts into the same table with a hand-written R*Tree filled by
//   the application and no triggers.  Goal: at least 60% of its rate.
// * Window queries of about 100 rows at 1 000 000 rows, through idx_ joined
//   to the table and through cache_ with FilterMbrIntersects, against a full
//   scan with MBRIntersects.  Goal: both index paths at least 50x faster.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench.h"
#include "nerita.h"

namespace {

constexpr int kSide = 1000;  // kSide x kSide points, one per unit square
constexpr int kRows = kSide * kSide;
constexpr double kWindow = 10.0;  // a 10 x 10 window holds about 100 points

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
        if (sqlite3_step(s) != SQLITE_DONE && sqlite3_errcode(sqlite3_db_handle(s)) != SQLITE_ROW)
            throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(s)));
        sqlite3_reset(s);
    }
    long long scalar() {
        if (sqlite3_step(s) != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(s)));
        const long long v = sqlite3_column_int64(s, 0);
        sqlite3_reset(s);
        return v;
    }
};

sqlite3 *open_db() {
    sqlite3 *db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) throw std::runtime_error("open");
    exec(db, "SELECT InitSpatialMetaData()");
    exec(db, "INSERT INTO spatial_ref_sys VALUES (4326, 'epsg', 4326, 'WGS 84', '+proj=longlat +datum=WGS84')");
    exec(db, "CREATE TABLE pts (id INTEGER PRIMARY KEY, geom BLOB)");
    return db;
}

// Points on the grid with a little jitter, row after row.
std::vector<std::pair<double, double>> grid_points() {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> jitter(0.05, 0.95);
    std::vector<std::pair<double, double>> pts;
    pts.reserve(kRows);
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++) pts.emplace_back(x + jitter(rng), y + jitter(rng));
    return pts;
}

double seconds(const std::function<void()> &fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void bind_point(sqlite3_stmt *s, const std::pair<double, double> &p) {
    sqlite3_bind_double(s, 1, p.first);
    sqlite3_bind_double(s, 2, p.second);
}

// Inserts the points into both databases in one transaction each,
// alternating batches so that a change of machine load weighs on both
// figures alike.  ours: a registered, indexed column whose triggers do
// everything; ref: the same table with an R*Tree the application fills.
void insert_both(sqlite3 *ours_db, sqlite3 *ref_db, const std::vector<std::pair<double, double>> &pts, double &ours,
                 double &ref) {
    exec(ours_db, "SELECT AddGeometryColumn('pts', 'g', 4326, 'POINT', 2)");
    exec(ours_db, "SELECT CreateSpatialIndex('pts', 'g')");
    exec(ref_db, "CREATE VIRTUAL TABLE idx_pts_geom USING rtree(pkid, xmin, xmax, ymin, ymax)");
    Stmt ins(ours_db, "INSERT INTO pts (g) VALUES (MakePoint(?1, ?2, 4326))");
    Stmt ref_ins(ref_db, "INSERT INTO pts (geom) VALUES (MakePoint(?1, ?2, 4326))");
    Stmt ref_idx(ref_db, "INSERT INTO idx_pts_geom (pkid, xmin, xmax, ymin, ymax) VALUES (?1, ?2, ?2, ?3, ?3)");
    constexpr size_t kBatch = 10000;
    ours = ref = 0;
    ours += seconds([&] { exec(ours_db, "BEGIN"); });
    ref += seconds([&] { exec(ref_db, "BEGIN"); });
    for (size_t from = 0; from < pts.size(); from += kBatch) {
        const size_t to = std::min(pts.size(), from + kBatch);
        ref += seconds([&] {
            for (size_t i = from; i < to; i++) {
                bind_point(ref_ins.s, pts[i]);
                ref_ins.run();
                sqlite3_bind_int64(ref_idx.s, 1, sqlite3_last_insert_rowid(ref_db));
                sqlite3_bind_double(ref_idx.s, 2, pts[i].first);
                sqlite3_bind_double(ref_idx.s, 3, pts[i].second);
                ref_idx.run();
            }
        });
        ours += seconds([&] {
            for (size_t i = from; i < to; i++) {
                bind_point(ins.s, pts[i]);
                ins.run();
            }
        });
    }
    ours += seconds([&] { exec(ours_db, "COMMIT"); });
    ref += seconds([&] { exec(ref_db, "COMMIT"); });
}

struct Windows {
    std::vector<double> corners;  // x, y of each window's low corner
    size_t next = 0;
    explicit Windows(int n) {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> at(0, kSide - kWindow);
        for (int i = 0; i < 2 * n; i++) corners.push_back(at(rng));
    }
    // Binds the next window as ?1..?4 = x1, y1, x2, y2.
    void bind(sqlite3_stmt *s) {
        const double x = corners[next], y = corners[next + 1];
        next = (next + 2) % corners.size();
        sqlite3_bind_double(s, 1, x);
        sqlite3_bind_double(s, 2, y);
        sqlite3_bind_double(s, 3, x + kWindow);
        sqlite3_bind_double(s, 4, y + kWindow);
    }
};

double per_query(sqlite3 *db, const char *sql, Windows &w, long long &rows_seen, long long &queries) {
    Stmt q(db, sql);
    w.next = 0;  // every path sees the same windows, in the same order
    rows_seen = queries = 0;
    return nerita::bench::seconds_per_call([&] {
        w.bind(q.s);
        rows_seen += q.scalar();
        queries++;
    });
}

}  // namespace

int main() {
    try {
        nerita_init(0);
        const auto pts = grid_points();
        std::printf("%d points in one transaction, in-memory database\n", kRows);
        sqlite3 *ref_db = open_db();
        sqlite3 *db = open_db();
        double ours = 0, ref = 0;
        insert_both(db, ref_db, pts, ours, ref);
        sqlite3_close(ref_db);
        std::printf("registered + triggers: %.0f rows/s   hand-written R*Tree: %.0f rows/s   (%.0f%% of its rate)\n",
                    kRows / ours, kRows / ref, 100.0 * ref / ours);
        nerita::bench::header();
        bool ok = nerita::bench::report("insert 1M points, registered column", ours / kRows, "hand-written R*Tree",
                                        ref / kRows, 1.0 / 0.6);

        Windows windows(200);
        long long rows = 0, queries = 0;
        const double scan = per_query(db, "SELECT count(*) FROM pts WHERE MBRIntersects(g, BuildMbr(?1, ?2, ?3, ?4))",
                                      windows, rows, queries);
        std::printf("full scan: %.1f rows per window, %.1f queries/s\n", double(rows) / double(queries), 1 / scan);
        const double via_idx = per_query(db,
                                         "SELECT count(p.g) FROM pts p JOIN idx_pts_g i ON p.rowid = i.pkid "
                                         "WHERE i.xmin <= ?3 AND i.xmax >= ?1 AND i.ymin <= ?4 AND i.ymax >= ?2",
                                         windows, rows, queries);
        std::printf("idx_ join: %.1f rows per window, %.0f queries/s\n", double(rows) / double(queries), 1 / via_idx);
        exec(db, "SELECT DisableSpatialIndex('pts', 'g')");
        exec(db, "SELECT CreateMbrCache('pts', 'g')");
        exec(db, "SELECT count(*) FROM cache_pts_g");  // loads the cache once
        const double via_cache = per_query(db,
                                           "SELECT count(p.g) FROM pts p JOIN cache_pts_g c ON p.rowid = c.rowid "
                                           "WHERE c.mbr = FilterMbrIntersects(?1, ?2, ?3, ?4)",
                                           windows, rows, queries);
        std::printf("cache_ join: %.1f rows per window, %.0f queries/s\n", double(rows) / double(queries),
                    1 / via_cache);
        ok &=
            nerita::bench::report("window ~100 rows via idx_ join", via_idx, "full scan MBRIntersects", scan, 1.0 / 50);
        ok &= nerita::bench::report("window ~100 rows via cache_ filter", via_cache, "full scan MBRIntersects", scan,
                                    1.0 / 50);
        sqlite3_close(db);
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_spatial_tables: %s\n", e.what());
        return 2;
    }
}
