// bench_spatial_tvf -- SpatialWindow and SpatialNearest against the floors
// they stand on, on the same data in one run, answers checked equal.
//
//     bench_spatial_tvf [rows]        (default 1 000 000)
//
// - window queries of about 100 hits over `rows` indexed boxes: SpatialWindow
//   against the same query on the bare idx_ R*Tree (goal 1.3x);
// - k = 10 nearest of `rows` indexed points: SpatialNearest against a GEOS
//   STRtree of the same points, k calls of GEOSSTRtree_nearest_generic_r
//   that skip the items already taken (goal 3x);
// - CreateSpatialIndex over the points in a database file: the fill with its
//   large page cache against the same fill held to the default cache size.
// The data live in a temporary database file, as a user's would.
#include <geos_c.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench.h"
#include "nerita.h"

namespace {

void exec(sqlite3 *db, const std::string &sql) {
    char *err = nullptr;
    // The message is copied into `msg` before `sqlite3_free` releases it, and the SQL text goes in
    // front, so the catch block in `main` can print which statement failed.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error(sql + ": " + msg);
    }
}

// Owns one prepared statement and finalizes it when the object leaves scope. Pass it by reference,
// as `run_windows` does: a copy would finalize the same handle a second time.
struct Stmt {
    sqlite3_stmt *s = nullptr;
    Stmt(sqlite3 *db, const std::string &sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(s); }
};

template <class F>
double timed(F &&fn) {
    // `steady_clock` cannot be set back, so the difference is elapsed wall time even if the system
    // clock is adjusted during a run.
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Pt {
    double x, y;
};

// Side of the square from which coordinates are drawn. The density, the window side and the stop
// radius of the square search are all derived from it, so data and queries must keep sharing this
// one value.
constexpr double kExtent = 1000.0;

// Rowids of each window, through a statement taking (xmin, ymin, xmax, ymax)
// in the order its binder wants.
template <class Bind>
std::vector<std::vector<long long>> run_windows(Stmt &q, const std::vector<Pt> &corners, double side, Bind bind) {
    std::vector<std::vector<long long>> out(corners.size());
    for (size_t i = 0; i < corners.size(); i++) {
        // The corner is the lower left one of the window. The binder alone knows which parameter
        // takes which bound, so the same loop serves both statements.
        bind(q.s, corners[i].x, corners[i].y, corners[i].x + side, corners[i].y + side);
        while (sqlite3_step(q.s) == SQLITE_ROW) out[i].push_back(sqlite3_column_int64(q.s, 0));
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so
        // without this the next window would not be bound.
        sqlite3_reset(q.s);
    }
    return out;
}

// Creates `table` and inserts one geometry per entry of `pts`. A positive `max_side` makes each
// entry the lower left corner of a box with random sides up to that length; zero makes it a plain
// point, and then nothing is drawn from `rng`.
void fill_table(sqlite3 *db, const char *table, const char *type, const std::vector<Pt> &pts, double max_side,
                std::mt19937_64 &rng) {
    exec(db, std::string("CREATE TABLE ") + table + " (id INTEGER PRIMARY KEY)");
    exec(db, std::string("SELECT AddGeometryColumn('") + table + "', 'geom', 4326, '" + type + "', 2)");
    std::uniform_real_distribution<double> side(0.0, max_side);
    Stmt ins(db, std::string("INSERT INTO ") + table +
                     (max_side > 0 ? " (id, geom) VALUES (?1, BuildMbr(?2, ?3, ?4, ?5, 4326))"
                                   : " (id, geom) VALUES (?1, MakePoint(?2, ?3, 4326))"));
    // One transaction around the loop; otherwise each INSERT would commit by itself, and the fill
    // would mostly measure commits.
    exec(db, "BEGIN");
    for (size_t i = 0; i < pts.size(); i++) {
        // Ids run from 1 in the order of `pts`. The GEOS items further down are numbered the same
        // way, which is what lets the two answers be compared by id.
        sqlite3_bind_int64(ins.s, 1, (long long)i + 1);
        sqlite3_bind_double(ins.s, 2, pts[i].x);
        sqlite3_bind_double(ins.s, 3, pts[i].y);
        if (max_side > 0) {
            // The two sides are drawn in separate statements, so width comes before height in the
            // random sequence and a given seed yields the same boxes.
            sqlite3_bind_double(ins.s, 4, pts[i].x + side(rng));
            sqlite3_bind_double(ins.s, 5, pts[i].y + side(rng));
        }
        if (sqlite3_step(ins.s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(ins.s);
    }
    exec(db, "COMMIT");
}

std::vector<Pt> random_points(size_t n, std::mt19937_64 &rng) {
    std::uniform_real_distribution<double> u(0.0, kExtent);
    std::vector<Pt> pts(n);
    // A braced list is evaluated left to right, so x is drawn before y. As arguments of a function
    // call the order would be unspecified and the data could differ between compilers.
    for (Pt &p : pts) p = {u(rng), u(rng)};
    return pts;
}

// ---- the GEOS floor for k nearest -----------------------------------------

struct TreeItem {
    GEOSGeometry *geom;
    long long id;
    // Set while the item belongs to the answer being built for the current target; `run_geos`
    // clears it again before the next target.
    bool taken;
};

// Set in `main` before the tree is used. `item_distance` reads it from here because its user data
// argument goes unused.
GEOSContextHandle_t geos_h;

// Distance callback of the nearest search. An item already taken is reported as 1e300 away, so an
// untaken one wins as long as there is one left. The return value 1 means success, as it does for
// `GEOSDistance_r`, whose result is passed on otherwise.
int item_distance(const void *a, const void *b, double *d, void *) {
    const auto *ia = static_cast<const TreeItem *>(a);
    const auto *ib = static_cast<const TreeItem *>(b);
    if (ia->taken || ib->taken) {
        *d = 1e300;
        return 1;
    }
    return GEOSDistance_r(geos_h, ia->geom, ib->geom, d);
}

}  // namespace

int main(int argc, char **argv) {
    try {
        const size_t rows = argc > 1 ? size_t(std::atol(argv[1])) : 1000000;
        nerita_init(0);
        geos_h = GEOS_init_r();
        // A writable array, since `mkstemp` replaces the six X characters in place. The descriptor
        // is closed at once because SQLite opens the file by name, and an empty file is a valid
        // new database to it.
        char path[] = "/tmp/bench_spatial_tvf_XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) throw std::runtime_error("mkstemp");
        close(fd);
        sqlite3 *db = nullptr;
        if (sqlite3_open(path, &db) != SQLITE_OK) throw std::runtime_error("open");
        // Without a rollback journal and without syncs a crash could ruin the file, which is
        // acceptable for throwaway data and keeps disk flushes out of the timings.
        exec(db, "PRAGMA journal_mode = OFF");
        exec(db, "PRAGMA synchronous = OFF");
        exec(db, "SELECT InitSpatialMetaData()");
        exec(db, "INSERT OR IGNORE INTO spatial_ref_sys VALUES (4326, 'epsg', 4326, 'WGS 84', '+proj=longlat')");
        // A fixed seed repeats the same data on each run. The generator is shared by the steps
        // below, so an extra draw anywhere changes everything drawn after it.
        std::mt19937_64 rng(2026);
        std::printf("%zu rows (boxes of up to 1 x 1, points, in a %g x %g square)\n", rows, kExtent, kExtent);
        nerita::bench::header();
        bool ok = true;

        // -- windows ---------------------------------------------------------
        const std::vector<Pt> box_corners = random_points(rows, rng);
        fill_table(db, "b", "POLYGON", box_corners, 1.0, rng);
        exec(db, "SELECT CreateSpatialIndex('b', 'geom')");
        // ~100 hits: a side s with (s + 0.5)^2 * density = 100.
        const double density = double(rows) / (kExtent * kExtent);
        // The 0.5 is the mean side of a box. With 1,000,000 rows the density is 1 per unit square,
        // and the side comes to sqrt(100) - 0.5 = 9.5.
        const double side = std::sqrt(100.0 / density) - 0.5;
        std::vector<Pt> corners = random_points(2000, rng);
        // Shrinks the corners so that each window stays inside the square; one hanging over the
        // edge would find fewer boxes. With a side of 9.5 the largest corner is 990.5, and the
        // window ends at 1000.
        for (Pt &c : corners) c = {c.x * (kExtent - side) / kExtent, c.y * (kExtent - side) / kExtent};
        Stmt bare(db, "SELECT pkid FROM idx_b_geom WHERE xmin <= ?1 AND xmax >= ?2 AND ymin <= ?3 AND ymax >= ?4");
        Stmt tvf(db, "SELECT rowid FROM SpatialWindow('b', 'geom', ?1, ?2, ?3, ?4)");
        // The overlap test compares the box minimum with the window maximum and the reverse, hence
        // the crossed order: ?1 takes x1 and ?2 takes x0.
        auto bind_bare = [](sqlite3_stmt *s, double x0, double y0, double x1, double y1) {
            sqlite3_bind_double(s, 1, x1);
            sqlite3_bind_double(s, 2, x0);
            sqlite3_bind_double(s, 3, y1);
            sqlite3_bind_double(s, 4, y0);
        };
        auto bind_tvf = [](sqlite3_stmt *s, double x0, double y0, double x1, double y1) {
            sqlite3_bind_double(s, 1, x0);
            sqlite3_bind_double(s, 2, y0);
            sqlite3_bind_double(s, 3, x1);
            sqlite3_bind_double(s, 4, y1);
        };
        std::vector<std::vector<long long>> a, b;
        // Start values larger than any real timing, so the first round replaces them.
        double t_bare = 1e300, t_tvf = 1e300;
        // The two sides alternate and each keeps its best round, so a slow spell of the machine or
        // a cold cache in the first round weighs less on the ratio.
        for (int round = 0; round < 3; round++) {
            t_bare = std::min(t_bare, timed([&] { a = run_windows(bare, corners, side, bind_bare); }));
            t_tvf = std::min(t_tvf, timed([&] { b = run_windows(tvf, corners, side, bind_tvf); }));
        }
        size_t hits = 0;
        for (auto &v : a) hits += v.size();
        // The vectors are compared element by element, so the rowids must agree in order as well
        // as in content.
        if (a != b) throw std::runtime_error("SpatialWindow and the bare R*Tree disagree");
        std::printf("windows: %.1f hits per query on average, answers equal\n", double(hits) / double(corners.size()));
        ok &= nerita::bench::report("SpatialWindow, ~100 hits", t_tvf / double(corners.size()), "bare idx_ R*Tree",
                                    t_bare / double(corners.size()), 1.3);

        // -- nearest ---------------------------------------------------------
        const std::vector<Pt> pts = random_points(rows, rng);
        fill_table(db, "p", "POINT", pts, 0.0, rng);
        // Each fill builds a new idx_ table: the one of the previous fill is
        // dropped first.  "cache_size = 2000" (pages) is kept by the fill, as
        // every setting was before; the engine's default of -2000 (KiB) is
        // enlarged for the fill.
        double fill_default = 1e300, fill_large = 1e300;
        for (int round = 0; round < 2; round++) {
            for (const char *setting : {"2000", "-2000"}) {
                exec(db, std::string("PRAGMA cache_size = ") + setting);
                const double t = timed([&] { exec(db, "SELECT CreateSpatialIndex('p', 'geom')"); });
                (setting[0] == '-' ? fill_large : fill_default) =
                    std::min(setting[0] == '-' ? fill_large : fill_default, t);
                // Reads the setting back after the fill, which must leave it as it found it; if it
                // did not, the next round would run under the wrong label.
                Stmt check(db, "PRAGMA cache_size");
                if (sqlite3_step(check.s) != SQLITE_ROW || sqlite3_column_int(check.s, 0) != std::atoi(setting))
                    throw std::runtime_error("CreateSpatialIndex did not restore the cache size");
                // Leaves the index of the last fill in place, since the SpatialNearest queries
                // below need it. The cache size then stays at -2000 for them.
                if (round == 1 && setting[0] == '-') break;  // keep the last index for the queries
                exec(db, "SELECT DisableSpatialIndex('p', 'geom')");
                exec(db, "DROP TABLE idx_p_geom");
            }
        }
        std::printf("CreateSpatialIndex over %zu points: %.2f s with the large fill cache, %.2f s without\n", rows,
                    fill_large, fill_default);
        ok &= nerita::bench::report("CreateSpatialIndex fill, large cache", fill_large, "default page cache",
                                    fill_default, 1.0);

        // Sized once and never grown: the tree stores pointers to these elements, and a
        // reallocation would leave them dangling.
        std::vector<TreeItem> items(rows);
        GEOSSTRtree *tree = GEOSSTRtree_create_r(geos_h, 10);
        for (size_t i = 0; i < rows; i++) {
            items[i] = {GEOSGeom_createPointFromXY_r(geos_h, pts[i].x, pts[i].y), (long long)i + 1, false};
            GEOSSTRtree_insert_r(geos_h, tree, items[i].geom, &items[i]);
        }
        const std::vector<Pt> targets = random_points(2000, rng);
        constexpr int k = 10;
        std::vector<std::vector<std::pair<double, long long>>> geos_answer(targets.size()), ours(targets.size());
        auto run_geos = [&] {
            std::vector<TreeItem *> taken;
            for (size_t i = 0; i < targets.size(); i++) {
                // The target is wrapped in a TreeItem because `item_distance` casts both of its
                // arguments to that type. Its id is not read.
                TreeItem query{GEOSGeom_createPointFromXY_r(geos_h, targets[i].x, targets[i].y), 0, false};
                geos_answer[i].clear();
                for (int j = 0; j < k; j++) {
                    auto *hit = static_cast<TreeItem *>(const_cast<void *>(
                        GEOSSTRtree_nearest_generic_r(geos_h, tree, &query, query.geom, item_distance, nullptr)));
                    // When fewer than k points exist, the search ends up returning an item that is
                    // already taken, which ends the loop with a shorter answer.
                    if (!hit || hit->taken) break;
                    double d = 0;
                    // The search returns only the item, so its distance is computed once more for
                    // the comparison with SpatialNearest.
                    GEOSDistance_r(geos_h, hit->geom, query.geom, &d);
                    hit->taken = true;
                    taken.push_back(hit);
                    geos_answer[i].push_back({d, hit->id});
                }
                for (TreeItem *t : taken) t->taken = false;
                taken.clear();
                GEOSGeom_destroy_r(geos_h, query.geom);
            }
        };
        // The literal 10 must equal `k`, or the row counts checked below would differ.
        Stmt near(db, "SELECT rowid, distance FROM SpatialNearest('p', 'geom', MakePoint(?1, ?2, 4326), 10)");
        auto run_ours = [&] {
            for (size_t i = 0; i < targets.size(); i++) {
                ours[i].clear();
                sqlite3_bind_double(near.s, 1, targets[i].x);
                sqlite3_bind_double(near.s, 2, targets[i].y);
                while (sqlite3_step(near.s) == SQLITE_ROW)
                    ours[i].push_back({sqlite3_column_double(near.s, 1), sqlite3_column_int64(near.s, 0)});
                sqlite3_reset(near.s);
            }
        };
        double t_geos = 1e300, t_ours = 1e300;
        // GEOS builds an STRtree at its first query, so the first GEOS round includes that build;
        // keeping the minimum drops it from the result.
        for (int round = 0; round < 3; round++) {
            t_geos = std::min(t_geos, timed(run_geos));
            t_ours = std::min(t_ours, timed(run_ours));
        }
        for (size_t i = 0; i < targets.size(); i++) {
            auto g = geos_answer[i];
            // Sorts by distance, then by id. The rows of SpatialNearest are not sorted here, so
            // they must already arrive in that order, ties included.
            std::sort(g.begin(), g.end());
            if (g.size() != ours[i].size()) throw std::runtime_error("SpatialNearest: wrong row count");
            for (size_t j = 0; j < g.size(); j++)
                if (g[j].second != ours[i][j].second || std::fabs(g[j].first - ours[i][j].first) > 1e-12)
                    throw std::runtime_error("SpatialNearest and the GEOS STRtree disagree");
        }
        // For information: one STRtree query per target over a growing
        // square (the k nearest within its half side), a single descent.
        const double r0 = std::sqrt(2.0 * k / density);
        std::vector<std::vector<std::pair<double, long long>>> square_answer(targets.size());
        auto run_square = [&] {
            std::vector<TreeItem *> found;
            for (size_t i = 0; i < targets.size(); i++) {
                GEOSGeometry *q = GEOSGeom_createPointFromXY_r(geos_h, targets[i].x, targets[i].y);
                auto &answer = square_answer[i];
                for (double r = r0;; r *= 2) {
                    found.clear();
                    GEOSGeometry *env = GEOSGeom_createRectangle_r(geos_h, targets[i].x - r, targets[i].y - r,
                                                                   targets[i].x + r, targets[i].y + r);
                    GEOSSTRtree_query_r(
                        geos_h, tree, env,
                        [](void *item, void *out) {
                            static_cast<std::vector<TreeItem *> *>(out)->push_back(static_cast<TreeItem *>(item));
                        },
                        &found);
                    GEOSGeom_destroy_r(geos_h, env);
                    answer.clear();
                    for (TreeItem *it : found) {
                        double d = 0;
                        GEOSDistance_r(geos_h, it->geom, q, &d);
                        // Only points within r count. A corner of the square reaches about 1.41 r,
                        // and a point found there may be farther than one just outside a side.
                        if (d <= r) answer.push_back({d, it->id});
                    }
                    // The second condition ends the doubling when there are fewer than k points:
                    // by then the square covers the whole data set.
                    if (answer.size() >= size_t(k) || r > 4 * kExtent) break;
                }
                std::partial_sort(answer.begin(), answer.begin() + std::min<size_t>(k, answer.size()), answer.end());
                answer.resize(std::min<size_t>(k, answer.size()));
                GEOSGeom_destroy_r(geos_h, q);
            }
        };
        double t_square = 1e300;
        for (int round = 0; round < 3; round++) t_square = std::min(t_square, timed(run_square));
        for (size_t i = 0; i < targets.size(); i++)
            for (size_t j = 0; j < square_answer[i].size(); j++)
                if (square_answer[i][j].second != ours[i][j].second)
                    throw std::runtime_error("SpatialNearest and the STRtree square query disagree");
        std::printf(
            "nearest: k = %d, answers equal to the STRtree's; for information, one STRtree query over a "
            "growing square: %.3fus per query (SpatialNearest %.2fx of it)\n",
            k, t_square / double(targets.size()) * 1e6, t_ours / t_square);
        ok &= nerita::bench::report("SpatialNearest k=10", t_ours / double(targets.size()), "GEOS STRtree k loop",
                                    t_geos / double(targets.size()), 3.0);

        // The tree goes before the items it points to, and the context last, since the other calls
        // need it.
        GEOSSTRtree_destroy_r(geos_h, tree);
        for (TreeItem &it : items) GEOSGeom_destroy_r(geos_h, it.geom);
        GEOS_finish_r(geos_h);
        sqlite3_close(db);
        unlink(path);
        // Exit status 0 means the goals were met and 1 that one was missed; an exception, such as
        // differing answers, gives 2.
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_spatial_tvf: %s\n", e.what());
        return 2;
    }
}
