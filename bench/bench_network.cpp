// bench_network -- VirtualNetwork on grid networks of about one million arcs.
//
// Figures, each beside a reference measured in the same run:
//  * building the network data table (orbeBuildNetwork) against reading the
//    arcs table with a plain SELECT;
//  * one corner-to-corner shortest-path query through SQL (every row read,
//    path geometry included) against a minimal Dijkstra written here over a
//    CSR array of the same graph;
//  * the same query on networks of half and twice the size: the time should
//    roughly double with the network;
//  * loading the network table when the virtual table is created against
//    reading the same BLOBs with a plain SELECT.
//
//   build/bench/bench_network [arcs] [load]   (default 1000000 arcs; "load"
//                                              runs only the load figure)
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench.h"
#include "nerita.h"

namespace {

using nerita::bench::report;
using nerita::bench::seconds_per_call;

void exec(sqlite3 *db, const std::string &sql) {
    char *err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "bench_network: %s: %s\n", sql.c_str(), err ? err : "?");
        std::exit(1);
    }
}

double seconds_once(const std::function<void()> &fn) { return seconds_per_call(fn, 0.0, 1); }

// A W x H grid: node y * W + x + 1, arcs to the right and upwards, each with
// a fractional cost in [1, 2) so that the shortest path is unique in practice.
struct Grid {
    int w, h;
    int64_t arcs() const { return int64_t(w) * (h - 1) + int64_t(h) * (w - 1); }
    int32_t node(int x, int y) const { return y * w + x + 1; }
};

Grid grid_for(int64_t arcs) {
    const int side = int(std::ceil(std::sqrt(double(arcs) / 2.0))) + 1;
    return Grid{side, side};
}

struct Arc {
    int32_t from, to;
    double cost;
};

std::vector<Arc> make_arcs(const Grid &g) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> cost(1.0, 2.0);
    std::vector<Arc> arcs;
    arcs.reserve(size_t(g.arcs()));
    for (int y = 0; y < g.h; y++)
        for (int x = 0; x < g.w; x++) {
            if (x + 1 < g.w) arcs.push_back({g.node(x, y), g.node(x + 1, y), cost(rng)});
            if (y + 1 < g.h) arcs.push_back({g.node(x, y), g.node(x, y + 1), cost(rng)});
        }
    return arcs;
}

void fill_arcs_table(sqlite3 *db, const Grid &g, const std::vector<Arc> &arcs) {
    exec(db, "CREATE TABLE roads (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, cost DOUBLE, geom BLOB)");
    exec(db, "BEGIN");
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO roads (a, b, cost, geom) VALUES (?, ?, ?, ?)", -1, &ins, nullptr);
    orbeGeomColl *geom = orbeAllocGeomColl();
    orbeLinestring *line = orbeAddLinestringToGeomColl(geom, 2);
    for (const Arc &a : arcs) {
        const int fx = (a.from - 1) % g.w, fy = (a.from - 1) / g.w;
        const int tx = (a.to - 1) % g.w, ty = (a.to - 1) / g.w;
        line->coords[0] = fx;
        line->coords[1] = fy;
        line->coords[2] = tx;
        line->coords[3] = ty;
        unsigned char *blob = nullptr;
        int size = 0;
        orbeToNeritaBlobWkb(geom, &blob, &size);
        sqlite3_bind_int(ins, 1, a.from);
        sqlite3_bind_int(ins, 2, a.to);
        sqlite3_bind_double(ins, 3, a.cost);
        sqlite3_bind_blob(ins, 4, blob, size, std::free);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    orbeFreeGeomColl(geom);
    sqlite3_finalize(ins);
    exec(db, "COMMIT");
}

// ---- the reference: a textbook Dijkstra over a CSR array ---------------------

struct Csr {
    std::vector<int64_t> first;  // n + 1
    std::vector<int32_t> to;
    std::vector<double> cost;
};

Csr make_csr(int32_t nodes, const std::vector<Arc> &arcs) {
    Csr c;
    c.first.assign(size_t(nodes) + 2, 0);
    for (const Arc &a : arcs) {
        c.first[size_t(a.from) + 1]++;
        c.first[size_t(a.to) + 1]++;
    }
    for (size_t i = 1; i < c.first.size(); i++) c.first[i] += c.first[i - 1];
    c.to.resize(size_t(c.first.back()));
    c.cost.resize(c.to.size());
    std::vector<int64_t> fill(c.first.begin(), c.first.end() - 1);
    for (const Arc &a : arcs) {
        c.to[size_t(fill[size_t(a.from)])] = a.to;
        c.cost[size_t(fill[size_t(a.from)]++)] = a.cost;
        c.to[size_t(fill[size_t(a.to)])] = a.from;
        c.cost[size_t(fill[size_t(a.to)]++)] = a.cost;
    }
    return c;
}

// Cost of the shortest path and the number of its arcs.
std::pair<double, int> reference_dijkstra(const Csr &c, int32_t from, int32_t target) {
    const size_t n = c.first.size() - 1;
    std::vector<double> dist(n, INFINITY);
    std::vector<int32_t> prev(n, -1);
    using Entry = std::pair<double, int32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> q;
    dist[size_t(from)] = 0;
    q.emplace(0.0, from);
    while (!q.empty()) {
        auto [d, u] = q.top();
        q.pop();
        if (u == target) break;
        if (d > dist[size_t(u)]) continue;
        for (int64_t i = c.first[size_t(u)]; i < c.first[size_t(u) + 1]; i++) {
            const int32_t v = c.to[size_t(i)];
            const double nd = d + c.cost[size_t(i)];
            if (nd < dist[size_t(v)]) {
                dist[size_t(v)] = nd;
                prev[size_t(v)] = u;
                q.emplace(nd, v);
            }
        }
    }
    int hops = 0;
    for (int32_t v = target; v != from && v >= 0; v = prev[size_t(v)]) hops++;
    return {dist[size_t(target)], hops};
}

// ---- one network ---------------------------------------------------------------

struct Network {
    sqlite3 *db = nullptr;
    Grid grid{0, 0};
    std::vector<Arc> arcs;
    double build_seconds = 0, select_arcs_seconds = 0;
};

Network open_network(int64_t arc_target) {
    Network n;
    n.grid = grid_for(arc_target);
    n.arcs = make_arcs(n.grid);
    sqlite3_open(":memory:", &n.db);
    fill_arcs_table(n.db, n.grid, n.arcs);
    n.select_arcs_seconds = seconds_once([&] {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(n.db, "SELECT ROWID, a, b, geom, cost FROM roads ORDER BY ROWID", -1, &s, nullptr);
        int64_t bytes = 0;
        while (sqlite3_step(s) == SQLITE_ROW) bytes += sqlite3_column_bytes(s, 3) + sqlite3_column_int(s, 1);
        sqlite3_finalize(s);
        if (bytes == 0) std::puts("");
    });
    char *err = nullptr;
    n.build_seconds = seconds_once([&] {
        if (!orbeBuildNetwork(n.db, "roads", "a", "b", "geom", "cost", nullptr, "roads_net", nullptr, nullptr, &err)) {
            std::fprintf(stderr, "bench_network: %s\n", err ? err : "build failed");
            std::exit(1);
        }
    });
    exec(n.db, "CREATE VIRTUAL TABLE route USING VirtualNetwork(roads_net)");
    return n;
}

struct QueryResult {
    double cost = -1;
    int rows = 0;
};

QueryResult run_query(sqlite3 *db, int32_t from, int32_t to) {
    static sqlite3_stmt *last = nullptr;
    static sqlite3 *last_db = nullptr;
    if (last_db != db) {
        if (last) sqlite3_finalize(last);
        sqlite3_prepare_v2(db, "SELECT Cost, Geometry FROM route WHERE NodeFrom = ? AND NodeTo = ?", -1, &last,
                           nullptr);
        last_db = db;
    }
    QueryResult r;
    sqlite3_reset(last);
    sqlite3_bind_int(last, 1, from);
    sqlite3_bind_int(last, 2, to);
    while (sqlite3_step(last) == SQLITE_ROW) {
        if (r.rows == 0) r.cost = sqlite3_column_double(last, 0);
        sqlite3_column_bytes(last, 1);
        r.rows++;
    }
    return r;
}

void close_network(Network &n) {
    run_query(nullptr, 0, 0);  // finalizes the cached statement
    sqlite3_close(n.db);
    n.db = nullptr;
}

double corner_query_seconds(Network &n, QueryResult &result) {
    const int32_t from = n.grid.node(0, 0), to = n.grid.node(n.grid.w - 1, n.grid.h - 1);
    return seconds_per_call([&] { result = run_query(n.db, from, to); }, 0.5, 5);
}

// Loading at connect against a plain SELECT of the same BLOBs.  The two are
// measured in alternating rounds, best round of each, so that a change in the
// machine's load falls on both alike.
bool load_figure(Network &n) {
    auto load_once = [&] {
        exec(n.db, "CREATE VIRTUAL TABLE load_test USING VirtualNetwork(roads_net)");
        exec(n.db, "DROP TABLE load_test");
    };
    auto select_once = [&] {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(n.db, "SELECT NetworkData FROM roads_net ORDER BY Id", -1, &s, nullptr);
        int64_t bytes = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto *b = static_cast<const unsigned char *>(sqlite3_column_blob(s, 0));
            bytes += sqlite3_column_bytes(s, 0) + (b ? b[0] : 0);
        }
        sqlite3_finalize(s);
        if (bytes == 0) std::puts("");
    };
    double load = 1e300, select_blobs = 1e300;
    for (int round = 0; round < 7; round++) {
        load = std::min(load, seconds_per_call(load_once, 0.2, 1));
        select_blobs = std::min(select_blobs, seconds_per_call(select_once, 0.2, 1));
    }
    return report("load network at CREATE VIRTUAL TABLE", load, "SELECT of the same BLOBs", select_blobs, 3.0);
}

}  // namespace

int main(int argc, char **argv) {
    const int64_t arcs = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const bool load_only = argc > 2 && std::string(argv[2]) == "load";
    nerita_init(0);
    nerita::bench::header();
    bool ok = true;

    Network n = open_network(arcs);
    std::printf("grid %d x %d: %lld arcs, %d nodes\n", n.grid.w, n.grid.h, static_cast<long long>(n.grid.arcs()),
                n.grid.w * n.grid.h);
    if (load_only) {
        ok &= load_figure(n);
        close_network(n);
        return ok ? 0 : 1;
    }
    ok &= report("build network data (orbeBuildNetwork)", n.build_seconds, "SELECT of the arcs table",
                 n.select_arcs_seconds, 10.0);

    // Corner to corner: through SQL against the reference over CSR.
    QueryResult ours;
    const double query = corner_query_seconds(n, ours);
    const Csr csr = make_csr(n.grid.w * n.grid.h, n.arcs);
    std::pair<double, int> ref_result;
    const int32_t from = n.grid.node(0, 0), to = n.grid.node(n.grid.w - 1, n.grid.h - 1);
    const double ref = seconds_per_call([&] { ref_result = reference_dijkstra(csr, from, to); }, 0.5, 5);
    if (std::fabs(ours.cost - ref_result.first) > 1e-9 * ref_result.first || ours.rows != ref_result.second + 1) {
        std::printf("MISMATCH: ours cost %.12g rows %d, reference cost %.12g arcs %d\n", ours.cost, ours.rows,
                    ref_result.first, ref_result.second);
        ok = false;
    }
    std::printf("corner to corner: cost %.6f over %d arcs (reference %.6f over %d)\n", ours.cost, ours.rows - 1,
                ref_result.first, ref_result.second);
    ok &= report("corner-to-corner query (all rows, SQL)", query, "CSR Dijkstra, same graph", ref, 3.0);

    ok &= load_figure(n);
    close_network(n);

    // Doubling the network roughly doubles the query time.
    double previous = 0;
    for (int64_t size : {arcs / 2, arcs, arcs * 2}) {
        Network m = open_network(size);
        QueryResult r;
        const double t = corner_query_seconds(m, r);
        char name[64];
        std::snprintf(name, sizeof name, "query, %lld arcs", static_cast<long long>(m.grid.arcs()));
        if (previous > 0)
            ok &= report(name, t, "query, half the arcs", previous, 2.6);
        else
            std::printf("%-44s %12.3fus\n", name, t * 1e6);
        previous = t;
        close_network(m);
    }
    return ok ? 0 : 1;
}
