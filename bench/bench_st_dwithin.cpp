// bench_st_dwithin -- ST_DWithin(a, b, d) run as SQL over 100 000 polygon
// pairs stored as Nerita BLOBs, beside GEOS's distance-within called
// directly through geos_c.h on the WKB of the same polygons (read both
// WKB, run GEOSDistanceWithin_r), in the same run.  Printed for information
// beside them: the engine call alone on geometries read beforehand, and the
// full distance compared with d (what ST_DWithin avoids).
//
// Goal: the SQL figure within 1.2 times the WKB reference.
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <geos_c.h>

#include "bench.h"
#include "nerita.h"

namespace {

// The report title below spells this number out as text, so change both together.
constexpr int kPairs = 100000;

// Makes a closed ring of 8 to 24 distinct vertices around (cx, cy), as flat x, y pairs. The angles
// only increase and each vertex lies at 0.7 to 1.0 times the ring's radius, so the outline cannot
// cross itself.
std::vector<double> random_ring(std::mt19937_64 &rnd, double cx, double cy) {
    std::uniform_real_distribution<double> radius(1.0, 5.0), jitter(0.7, 1.0);
    std::uniform_int_distribution<int> vertices(8, 24);
    const int n = vertices(rnd);
    const double r = radius(rnd);
    std::vector<double> xy;
    for (int i = 0; i < n; i++) {
        const double a = 2 * M_PI * i / n, k = r * jitter(rnd);
        xy.push_back(cx + k * std::cos(a));
        xy.push_back(cy + k * std::sin(a));
    }
    // The first vertex is copied rather than computed at the full angle, where rounding could
    // leave the ring slightly open.
    xy.push_back(xy[0]);
    xy.push_back(xy[1]);
    return xy;
}

// Builds the polygon through the library's own structures and returns its BLOB. The encoder hands
// over a buffer that the caller frees, so the bytes are copied out first.
std::vector<unsigned char> nerita_blob(const std::vector<double> &xy) {
    orbeGeomColl *g = orbeAllocGeomColl();
    orbePolygon *polyg = orbeAddPolygonToGeomColl(g, int(xy.size() / 2), 0);
    std::memcpy(polyg->exterior->coords, xy.data(), xy.size() * sizeof(double));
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
std::vector<unsigned char> wkb(const std::vector<double> &xy) {
    const int cls = 3, rings = 1, n = int(xy.size() / 2);
    // The 13 bytes are the byte order mark, then three 4-byte integers: class, ring count and
    // vertex count. A ring of 9 vertices takes 13 + 9 * 16 = 157 bytes.
    std::vector<unsigned char> out(13 + xy.size() * sizeof(double));
    out[0] = 1;
    // Integers and doubles are copied as they lie in memory, which matches the little-endian mark
    // only on a little-endian machine.
    std::memcpy(&out[1], &cls, 4);
    std::memcpy(&out[5], &rings, 4);
    std::memcpy(&out[9], &n, 4);
    std::memcpy(&out[13], xy.data(), xy.size() * sizeof(double));
    return out;
}

}  // namespace

int main() {
    using namespace nerita::bench;
    std::mt19937_64 rnd(7);
    // Centres lie up to 15 apart on each axis, ring radii reach 5 and limits 8, so the data can
    // hold both pairs within the distance and pairs beyond it.
    std::uniform_real_distribution<double> where(0, 1000), shift(-15, 15), reach(0, 8);
    std::vector<std::vector<unsigned char>> blob_a, blob_b, wkb_a, wkb_b;
    std::vector<double> dist;
    for (int i = 0; i < kPairs; i++) {
        const double x = where(rnd), y = where(rnd);
        auto a = random_ring(rnd, x, y), b = random_ring(rnd, x + shift(rnd), y + shift(rnd));
        blob_a.push_back(nerita_blob(a));
        blob_b.push_back(nerita_blob(b));
        wkb_a.push_back(wkb(a));
        wkb_b.push_back(wkb(b));
        dist.push_back(reach(rnd));
    }

    nerita_init(0);
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE pairs (a BLOB, b BLOB, d REAL)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO pairs VALUES (?, ?, ?)", -1, &ins, nullptr);
    for (int i = 0; i < kPairs; i++) {
        // SQLITE_STATIC makes SQLite use the bytes without copying them, so the vectors must stay
        // unchanged until the statement has run.
        sqlite3_bind_blob(ins, 1, blob_a[i].data(), int(blob_a[i].size()), SQLITE_STATIC);
        sqlite3_bind_blob(ins, 2, blob_b[i].data(), int(blob_b[i].size()), SQLITE_STATIC);
        sqlite3_bind_double(ins, 3, dist[i]);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

    GEOSContextHandle_t h = GEOS_init_r();
    GEOSWKBReader *reader = GEOSWKBReader_create_r(h);
    auto read = [&](const std::vector<unsigned char> &w) {
        return GEOSWKBReader_read_r(h, reader, w.data(), w.size());
    };
    // Parsed once, outside the timed code, for the two information runs that measure the engine
    // call alone.
    std::vector<GEOSGeometry *> ga, gb;
    for (int i = 0; i < kPairs; i++) {
        ga.push_back(read(wkb_a[i]));
        gb.push_back(read(wkb_b[i]));
    }

    sqlite3_stmt *stmt = nullptr;
    // The sum calls ST_DWithin on every row yet returns a single one, so handing results back adds
    // almost nothing to the time.
    sqlite3_prepare_v2(db, "SELECT sum(ST_DWithin(a, b, d)) FROM pairs", -1, &stmt, nullptr);
    long ours_answer = 0, wkb_answer = 0, bare_answer = 0, full_answer = 0;
    const double ours = seconds_per_call(
        [&] {
            // Resetting first makes each timed call run the whole query again; on the first call
            // it has no effect.
            sqlite3_reset(stmt);
            if (sqlite3_step(stmt) == SQLITE_ROW) ours_answer = sqlite3_column_int64(stmt, 0);
        },
        0.2, 3);
    sqlite3_finalize(stmt);
    const double from_wkb = seconds_per_call(
        [&] {
            long n = 0;
            for (int i = 0; i < kPairs; i++) {
                // Both polygons are parsed and freed inside the timed loop, because the SQL side
                // also has to decode its two BLOBs for each pair.
                GEOSGeometry *a = read(wkb_a[i]), *b = read(wkb_b[i]);
                n += GEOSDistanceWithin_r(h, a, b, dist[i]);
                GEOSGeom_destroy_r(h, a);
                GEOSGeom_destroy_r(h, b);
            }
            wkb_answer = n;
        },
        0.2, 3);
    const double bare = seconds_per_call(
        [&] {
            // Counted in a local that starts from zero on each call, so repeated calls do not add
            // up in the answer.
            long n = 0;
            for (int i = 0; i < kPairs; i++) n += GEOSDistanceWithin_r(h, ga[i], gb[i], dist[i]);
            bare_answer = n;
        },
        0.2, 3);
    const double full = seconds_per_call(
        [&] {
            long n = 0;
            for (int i = 0; i < kPairs; i++) {
                double v = 0;
                GEOSDistance_r(h, ga[i], gb[i], &v);
                n += v <= dist[i];
            }
            full_answer = n;
        },
        0.2, 3);

    header();
    const bool ok = report("ST_DWithin, 100 000 pairs", ours, "GEOSDistanceWithin_r on WKB", from_wkb, 1.2);
    // The goal of 1e9 is out of reach on purpose: these two lines only inform, and their results
    // are ignored.
    report("  (information) the same SQL", ours, "GEOSDistanceWithin_r alone", bare, 1e9);
    report("  (information) the same SQL", ours, "GEOSDistance_r <= d alone", full, 1e9);
    std::printf("pairs within: SQL %ld, WKB %ld, bare %ld, full distance %ld\n", ours_answer, wkb_answer, bare_answer,
                full_answer);

    for (int i = 0; i < kPairs; i++) {
        GEOSGeom_destroy_r(h, ga[i]);
        GEOSGeom_destroy_r(h, gb[i]);
    }
    GEOSWKBReader_destroy_r(h, reader);
    GEOS_finish_r(h);
    sqlite3_close(db);
    // Success needs the goal met and the SQL count equal to the WKB count. The other two counts
    // are printed but do not affect the exit status.
    return ok && ours_answer == wkb_answer ? 0 : 1;
}
