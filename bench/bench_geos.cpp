// bench_geos -- "Intersects", "Buffer", "Area" and "Intersection" run as SQL
// over 100 000 polygon pairs stored as Nerita BLOBs, beside the same engine
// operations called directly through geos_c.h on the WKB of the same
// polygons (read the WKB, run the operation, write a geometry answer back as
// WKB), in the same run.
//
// Goal: each SQL figure within 1.5 times its reference.
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <geos_c.h>

#include "bench.h"
#include "nerita.h"

namespace {

constexpr int kPairs = 100000;

// xy holds x and y in turn, with the first vertex repeated at the end, so n distinct vertices take
// 2 * (n + 1) doubles.
struct Polygon {
    std::vector<double> xy;  // closed ring
};

// Steps once round the centre at equal angles and varies only the distance, between 0.7 r and r.
// With at least 8 vertices each step is at most 45 degrees, so the ring cannot cross itself and
// the polygon is valid input for the overlay operations.
Polygon random_polygon(std::mt19937_64 &rnd, double cx, double cy) {
    std::uniform_real_distribution<double> radius(1.0, 5.0), jitter(0.7, 1.0);
    std::uniform_int_distribution<int> vertices(8, 24);
    const int n = vertices(rnd);
    const double r = radius(rnd);
    Polygon p;
    for (int i = 0; i < n; i++) {
        const double a = 2 * M_PI * i / n;
        const double k = r * jitter(rnd);
        p.xy.push_back(cx + k * std::cos(a));
        p.xy.push_back(cy + k * std::sin(a));
    }
    p.xy.push_back(p.xy[0]);
    p.xy.push_back(p.xy[1]);
    return p;
}

// The vertex count handed to the library includes the closing vertex. The encoder allocates the
// blob, which is copied into the vector and then freed here.
std::vector<unsigned char> nerita_blob(const Polygon &p) {
    orbeGeomColl *g = orbeAllocGeomColl();
    orbePolygon *polyg = orbeAddPolygonToGeomColl(g, int(p.xy.size() / 2), 0);
    for (size_t i = 0; i < p.xy.size(); i++) polyg->exterior->coords[i] = p.xy[i];
    unsigned char *blob = nullptr;
    int size = 0;
    orbeToNeritaBlobWkb(g, &blob, &size);
    std::vector<unsigned char> out(blob, blob + size);
    std::free(blob);
    orbeFreeGeomColl(g);
    return out;
}

// Little-endian WKB of the polygon, written by hand so that the reference
// does not depend on the library.
std::vector<unsigned char> wkb(const Polygon &p) {
    // The header is 1 byte for the byte order, then 4 each for the type (3, polygon), the ring
    // count and the point count, 13 in all. An 8-sided polygon has 9 points, so 13 + 18 * 8 = 157
    // bytes. The values are copied in host order, which agrees with the flag 1 on a little-endian
    // host.
    const int cls = 3, rings = 1, n = int(p.xy.size() / 2);
    std::vector<unsigned char> out(13 + p.xy.size() * sizeof(double));
    out[0] = 1;
    std::memcpy(&out[1], &cls, 4);
    std::memcpy(&out[5], &rings, 4);
    std::memcpy(&out[9], &n, 4);
    std::memcpy(&out[13], p.xy.data(), p.xy.size() * sizeof(double));
    return out;
}

// Preparing the statement stays outside the timing. Each query is an aggregate with a single
// answer row, so one step runs it over the whole table; if no row comes, result keeps the caller's
// value.
double sql_seconds(sqlite3 *db, const char *sql, double &result) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
    const double t = nerita::bench::seconds_per_call(
        [&] {
            // Rewinds the statement that the previous call left on its row; without this the next
            // step would only finish the old run and the time would mean nothing.
            sqlite3_reset(stmt);
            if (sqlite3_step(stmt) == SQLITE_ROW) result = sqlite3_column_double(stmt, 0);
        },
        0.2, 3);
    sqlite3_finalize(stmt);
    return t;
}

}  // namespace

// With an argument, only the figures whose name contains it are measured.
int main(int argc, char **argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    // A case-sensitive substring test: "Intersect" selects both Intersects and Intersection.
    auto wanted = [&](const char *name) { return only.empty() || std::string(name).find(only) != std::string::npos; };
    using namespace nerita::bench;
    std::mt19937_64 rnd(42);
    // The second centre lies up to 6 away on each axis while radii run from 1 to 5, so the pairs
    // are a mix of overlapping and disjoint ones.
    std::uniform_real_distribution<double> where(0, 1000), shift(-6, 6);
    std::vector<std::vector<unsigned char>> blob_a, blob_b, wkb_a, wkb_b;
    for (int i = 0; i < kPairs; i++) {
        const double x = where(rnd), y = where(rnd);
        Polygon a = random_polygon(rnd, x, y), b = random_polygon(rnd, x + shift(rnd), y + shift(rnd));
        blob_a.push_back(nerita_blob(a));
        blob_b.push_back(nerita_blob(b));
        wkb_a.push_back(wkb(a));
        wkb_b.push_back(wkb(b));
    }

    nerita_init(0);
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE pairs (a BLOB, b BLOB)", nullptr, nullptr, nullptr);
    // One transaction for the whole load, rather than a commit per row.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO pairs VALUES (?, ?)", -1, &ins, nullptr);
    for (int i = 0; i < kPairs; i++) {
        // SQLITE_STATIC makes SQLite read the vector's memory without copying it, so the blob
        // vectors must stay unchanged while the statement uses them.
        sqlite3_bind_blob(ins, 1, blob_a[i].data(), int(blob_a[i].size()), SQLITE_STATIC);
        sqlite3_bind_blob(ins, 2, blob_b[i].data(), int(blob_b[i].size()), SQLITE_STATIC);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

    GEOSContextHandle_t h = GEOS_init_r();
    // The reader and writer are made once and shared by all the direct figures, so creating them
    // is not part of any measured time.
    GEOSWKBReader *reader = GEOSWKBReader_create_r(h);
    GEOSWKBWriter *writer = GEOSWKBWriter_create_r(h);
    auto read = [&](const std::vector<unsigned char> &w) {
        return GEOSWKBReader_read_r(h, reader, w.data(), w.size());
    };
    // Takes ownership of g: the geometry is destroyed here and must not be used after the call.
    auto write_back = [&](GEOSGeometry *g) {
        size_t size = 0;
        unsigned char *out = GEOSWKBWriter_write_r(h, writer, g, &size);
        GEOSFree_r(h, out);
        GEOSGeom_destroy_r(h, g);
        return size;
    };

    // Each figure: its SQL, and the same work done directly, answering the
    // same number so that both sides are seen to agree.
    struct Figure {
        const char *name;
        const char *sql;
        // One call covers all kPairs rows, the same amount of work as one run of the SQL. The
        // lambdas capture by reference, so they must run before the GEOS objects are destroyed.
        std::function<double()> direct;
    };
    const std::vector<Figure> figures = {
        {"Intersects, 100 000 pairs", "SELECT sum(Intersects(a, b)) FROM pairs",
         [&] {
             long n = 0;
             for (int i = 0; i < kPairs; i++) {
                 GEOSGeometry *a = read(wkb_a[i]), *b = read(wkb_b[i]);
                 // A true answer adds 1 and a false one 0, which matches sum() over the SQL
                 // predicate.
                 n += GEOSIntersects_r(h, a, b);
                 GEOSGeom_destroy_r(h, a);
                 GEOSGeom_destroy_r(h, b);
             }
             return double(n);
         }},
        {"Buffer, 100 000 polygons", "SELECT count(Buffer(a, 0.5)) FROM pairs",
         [&] {
             long n = 0;
             for (int i = 0; i < kPairs; i++) {
                 GEOSGeometry *a = read(wkb_a[i]);
                 // 30 is the number of segments per quarter circle. Only the number of results is
                 // compared with the SQL answer, so a different value here would change the timing
                 // without showing as a disagreement.
                 if (write_back(GEOSBuffer_r(h, a, 0.5, 30))) n++;
                 GEOSGeom_destroy_r(h, a);
             }
             return double(n);
         }},
        {"Area, 100 000 polygons", "SELECT sum(Area(a)) FROM pairs",
         [&] {
             double total = 0;
             for (int i = 0; i < kPairs; i++) {
                 GEOSGeometry *a = read(wkb_a[i]);
                 double area = 0;
                 GEOSArea_r(h, a, &area);
                 total += area;
                 GEOSGeom_destroy_r(h, a);
             }
             return total;
         }},
        {"Intersection, 100 000 pairs", "SELECT count(Intersection(a, b)) FROM pairs",
         [&] {
             long n = 0;
             for (int i = 0; i < kPairs; i++) {
                 GEOSGeometry *a = read(wkb_a[i]), *b = read(wkb_b[i]);
                 GEOSGeometry *r = GEOSIntersection_r(h, a, b);
                 // Emptiness has to be tested before write_back destroys r. Empty results are not
                 // counted but are still written, so their cost stays in the reference.
                 if (r && !GEOSisEmpty_r(h, r)) n++;
                 if (r) write_back(r);
                 GEOSGeom_destroy_r(h, a);
                 GEOSGeom_destroy_r(h, b);
             }
             return double(n);
         }},
    };

    header();
    bool ok = true;
    for (const Figure &f : figures) {
        if (!wanted(f.name)) continue;
        double ours_answer = 0, direct_answer = 0;
        const double ours = sql_seconds(db, f.sql, ours_answer);
        const double ref = seconds_per_call([&] { direct_answer = f.direct(); }, 0.2, 3);
        ok &= report(f.name, ours, "geos_c.h on the same WKB", ref, 1.5);
        // The tolerance is relative, to let rounding in the area sum pass. For a count of 50 000
        // it is 0.00005, so a difference of one pair is still printed. A disagreement does not
        // alter the exit status, which depends on the goals alone.
        if (std::fabs(ours_answer - direct_answer) > 1e-9 * std::fabs(direct_answer))
            std::printf("  answers differ: %.17g vs %.17g\n", ours_answer, direct_answer);
    }

    // The context goes last, since destroying the writer and the reader still needs it.
    GEOSWKBWriter_destroy_r(h, writer);
    GEOSWKBReader_destroy_r(h, reader);
    GEOS_finish_r(h);
    sqlite3_close(db);
    return ok ? 0 : 1;
}
