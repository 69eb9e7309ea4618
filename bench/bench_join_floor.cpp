// bench_join_floor -- the point-in-polygon join written as a plain JOIN
// through SpatialWindow and Contains, beside the floor of the same join in
// the GEOS C API (an STRtree over the points, a prepared polygon per
// polygon, GEOSPreparedContains per candidate), on the same random points
// and 20-60-vertex polygons; the answers (pairs found) must be equal.  Run
// at two sizes to show how the cost grows.
//
//     bench_join_floor [POINTS [POLYGONS]]   (default 1 000 000 and 2 000;
//                                             also run at 4x the points)
//
// Goal: the SQL join within 2x of the GEOS floor.  A second line shows the
// same plan without the predicate (the window and the rowid lookups of the
// candidates alone) against the same floor: what the database itself costs
// before any geometry is tested.  The connection's page cache holds the
// whole database, as the floor holds every geometry in memory.  A last run
// stores the points in spatial order: with random order every candidate is
// a random page of the points table, and those lookups alone come near the
// floor's whole time.  The base run also shows the join written the other
// way round, driven from the points through a window over the polygons'
// index: the same polygons then come back to the predicate in turn.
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

#include <geos_c.h>

#include "bench.h"
#include "nerita.h"

namespace {

constexpr double kExtent = 1000.0;

struct Pt {
    double x, y;
};

void exec(sqlite3 *db, const std::string &sql) {
    char *err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string message = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error(sql + ": " + message);
    }
}

std::string polygon_wkt(std::mt19937_64 &rng) {
    std::uniform_real_distribution<double> centre(15, kExtent - 15), radius(4, 12);
    std::uniform_int_distribution<int> count(20, 60);
    const double cx = centre(rng), cy = centre(rng);
    const int n = count(rng);
    std::string wkt = "POLYGON((";
    std::string first;
    for (int i = 0; i < n; i++) {
        const double a = 2 * M_PI * i / n, r = radius(rng);
        const std::string v = std::to_string(cx + r * std::cos(a)) + " " + std::to_string(cy + r * std::sin(a));
        if (i == 0) first = v;
        wkt += v + ", ";
    }
    return wkt + first + "))";
}

double seconds(const std::function<void()> &fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The GEOS floor: points in an STRtree, one prepared polygon at a time.
long long geos_floor(GEOSContextHandle_t h, const std::vector<Pt> &points, const std::vector<std::string> &polys,
                     double &elapsed) {
    GEOSWKTReader *reader = GEOSWKTReader_create_r(h);
    std::vector<GEOSGeometry *> polygons;
    for (const std::string &w : polys) polygons.push_back(GEOSWKTReader_read_r(h, reader, w.c_str()));
    GEOSWKTReader_destroy_r(h, reader);
    std::vector<GEOSGeometry *> geoms;
    geoms.reserve(points.size());
    for (const Pt &p : points) geoms.push_back(GEOSGeom_createPointFromXY_r(h, p.x, p.y));
    long long found = 0;
    elapsed = seconds([&] {
        GEOSSTRtree *tree = GEOSSTRtree_create_r(h, 10);
        for (GEOSGeometry *g : geoms) GEOSSTRtree_insert_r(h, tree, g, g);
        struct Query {
            GEOSContextHandle_t h;
            const GEOSPreparedGeometry *prepared;
            long long *found;
        };
        for (GEOSGeometry *poly : polygons) {
            const GEOSPreparedGeometry *prepared = GEOSPrepare_r(h, poly);
            Query q{h, prepared, &found};
            GEOSSTRtree_query_r(
                h, tree, poly,
                [](void *item, void *data) {
                    auto *q = static_cast<Query *>(data);
                    if (GEOSPreparedContains_r(q->h, q->prepared, static_cast<GEOSGeometry *>(item)) == 1) ++*q->found;
                },
                &q);
            GEOSPreparedGeom_destroy_r(h, prepared);
        }
        GEOSSTRtree_destroy_r(h, tree);
    });
    for (GEOSGeometry *g : geoms) GEOSGeom_destroy_r(h, g);
    for (GEOSGeometry *g : polygons) GEOSGeom_destroy_r(h, g);
    return found;
}

long long count_of(sqlite3 *db, const std::string &sql, double &elapsed) {
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    long long found = -1;
    elapsed = seconds([&] {
        if (sqlite3_step(q) == SQLITE_ROW) found = sqlite3_column_int64(q, 0);
    });
    sqlite3_finalize(q);
    return found;
}

// The SQL join as a user writes it (its time in elapsed), and the same plan
// without the predicate (its time in plan_elapsed, its rows in candidates).
long long sql_join(const std::vector<Pt> &points, const std::vector<std::string> &polys, double &elapsed,
                   double &plan_elapsed, long long &candidates, double *point_driven_elapsed,
                   long long *point_driven_found) {
    char path[] = "/tmp/bench_join_floor_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("mkstemp");
    close(fd);
    sqlite3 *db = nullptr;
    if (sqlite3_open(path, &db) != SQLITE_OK) throw std::runtime_error("open");
    exec(db, "PRAGMA journal_mode = OFF");
    exec(db, "PRAGMA synchronous = OFF");
    exec(db, "SELECT InitSpatialMetaData()");
    exec(db, "INSERT INTO spatial_ref_sys VALUES (3857, 'epsg', 3857, 'Pseudo-Mercator', '+proj=merc')");
    exec(db, "CREATE TABLE pt (id INTEGER PRIMARY KEY)");
    exec(db, "CREATE TABLE poly (id INTEGER PRIMARY KEY)");
    exec(db, "SELECT AddGeometryColumn('pt', 'geom', 3857, 'POINT', 2)");
    exec(db, "SELECT AddGeometryColumn('poly', 'geom', 3857, 'POLYGON', 2)");
    exec(db, "BEGIN");
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO pt (geom) VALUES (MakePoint(?1, ?2, 3857))", -1, &ins, nullptr);
    for (const Pt &p : points) {
        sqlite3_bind_double(ins, 1, p.x);
        sqlite3_bind_double(ins, 2, p.y);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_prepare_v2(db, "INSERT INTO poly (geom) VALUES (GeomFromText(?1, 3857))", -1, &ins, nullptr);
    for (const std::string &w : polys) {
        sqlite3_bind_text(ins, 1, w.c_str(), int(w.size()), SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    exec(db, "COMMIT");
    exec(db, "SELECT CreateSpatialIndex('pt', 'geom')");
    exec(db, "PRAGMA cache_size = -2097152");
    exec(db, "SELECT sum(length(geom)) FROM pt");  // the table in the page cache
    const std::string plan =
        "SELECT count(*) FROM poly AS p "
        "JOIN SpatialWindow('pt', 'geom', MbrMinX(p.geom), MbrMinY(p.geom), MbrMaxX(p.geom), MbrMaxY(p.geom)) AS w "
        "JOIN pt AS s ON s.rowid = w.rowid";
    candidates = count_of(db, plan + " WHERE length(s.geom) > 0", plan_elapsed);
    const long long found = count_of(db, plan + " WHERE ST_Contains(p.geom, s.geom)", elapsed);
    if (point_driven_elapsed) {
        // The same join driven from the points: a window over the polygons'
        // index for every point, each polygon met again in turn.
        exec(db, "SELECT CreateSpatialIndex('poly', 'geom')");
        *point_driven_found = count_of(
            db,
            "SELECT count(*) FROM pt AS s "
            "JOIN SpatialWindow('poly', 'geom', MbrMinX(s.geom), MbrMinY(s.geom), MbrMaxX(s.geom), MbrMaxY(s.geom)) "
            "AS w JOIN poly AS p ON p.rowid = w.rowid WHERE ST_Contains(p.geom, s.geom)",
            *point_driven_elapsed);
    }
    sqlite3_close(db);
    unlink(path);
    return found;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        const size_t base = argc > 1 ? size_t(std::atol(argv[1])) : 1000000;
        const int polygons = argc > 2 ? std::atoi(argv[2]) : 2000;
        nerita_init(0);
        GEOSContextHandle_t h = GEOS_init_r();
        nerita::bench::header();
        bool ok = true;
        struct Run {
            size_t n;
            bool spatial_order;
        };
        for (const Run run : {Run{base, false}, Run{4 * base, false}, Run{base, true}}) {
            const size_t n = run.n;
            std::mt19937_64 rng(2026);
            std::uniform_real_distribution<double> coord(0, kExtent);
            std::vector<Pt> points(n);
            for (Pt &p : points) p = {coord(rng), coord(rng)};
            // Rows stored in spatial order (strips of 10 units, as data
            // loaded region by region often is): the rowid lookups of a
            // window then stay within a few pages.
            if (run.spatial_order)
                std::sort(points.begin(), points.end(), [](const Pt &a, const Pt &b) {
                    const int sa = int(a.y / 10), sb = int(b.y / 10);
                    return sa != sb ? sa < sb : a.x < b.x;
                });
            std::vector<std::string> polys;
            for (int i = 0; i < polygons; i++) polys.push_back(polygon_wkt(rng));
            double t_floor = 0, t_sql = 0, t_plan = 0, t_points = 0;
            long long candidates = 0, c = -1;
            const bool point_driven = n == base && !run.spatial_order;
            const long long a = geos_floor(h, points, polys, t_floor);
            const long long b =
                sql_join(points, polys, t_sql, t_plan, candidates, point_driven ? &t_points : nullptr, &c);
            if (point_driven && c != a) {
                std::fprintf(stderr, "answers differ at %zu points: GEOS %lld, SQL from the points %lld\n", n, a, c);
                return 1;
            }
            if (a != b) {
                std::fprintf(stderr, "answers differ at %zu points: GEOS %lld, SQL %lld\n", n, a, b);
                return 1;
            }
            const std::string name = "join " + std::to_string(polygons) + " polygons x " + std::to_string(n) +
                                     " points (" + std::to_string(a) + " pairs" +
                                     (run.spatial_order ? ", rows in spatial order)" : ")");
            ok = nerita::bench::report(name.c_str(), t_sql, "GEOS STRtree + prepared", t_floor, 2.0) && ok;
            const std::string plan = "  same plan, no predicate (" + std::to_string(candidates) + " rows)";
            nerita::bench::report(plan.c_str(), t_plan, "GEOS STRtree + prepared", t_floor, 2.0);
            if (point_driven)
                nerita::bench::report("  the same join driven from the points", t_points, "GEOS STRtree + prepared",
                                      t_floor, 2.0);
        }
        GEOS_finish_r(h);
        (void)ok;
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_join_floor: %s\n", e.what());
        return 1;
    }
}
