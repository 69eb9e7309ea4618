// bench_codec_text -- the modern text formats beside each other in one run:
// the GeoJSON writer beside the full-precision WKT writer, the GeoJSON
// reader beside the full WKT reader, and the shortest-decimal WKT writer
// beside the classic six-decimal one, on the same geometries (a
// 1 000-vertex linestring of survey-like coordinates, a 200-point
// multipoint and a polygon with a hole).
//
// Goals: GeoJSON writing within 1.0x of WKT writing, GeoJSON reading
// within 1.5x of WKT reading; the shortest-decimal writer is shown beside
// the classic one (goal 1.5x).
#include <cstdio>
#include <random>
#include <string>

#include "bench.h"
#include "encodings/geojson.h"
#include "encodings/wkt.h"
#include "encodings/wkt_full.h"

namespace {

nerita::GeomPtr make(int kind, std::mt19937_64 &rng) {
    std::uniform_real_distribution<double> x(300000.0, 700000.0), y(4000000.0, 6000000.0);
    nerita::GeomPtr g(orbeAllocGeomColl());
    if (kind == 0) {
        orbeLinestring *l = orbeAddLinestringToGeomColl(g.get(), 1000);
        for (int i = 0; i < 1000; i++) l->coords[2 * i] = x(rng), l->coords[2 * i + 1] = y(rng);
        g->declared_type = ORBE_LINESTRING;
    } else if (kind == 1) {
        for (int i = 0; i < 200; i++) orbeAddPointToGeomColl(g.get(), x(rng), y(rng));
        g->declared_type = ORBE_MULTIPOINT;
    } else {
        orbePolygon *p = orbeAddPolygonToGeomColl(g.get(), 501, 1);
        for (int i = 0; i < 500; i++) p->exterior->coords[2 * i] = x(rng), p->exterior->coords[2 * i + 1] = y(rng);
        p->exterior->coords[1000] = p->exterior->coords[0];
        p->exterior->coords[1001] = p->exterior->coords[1];
        orbeRing *r = orbeAddInteriorRing(p, 0, 101);
        for (int i = 0; i < 100; i++) r->coords[2 * i] = x(rng), r->coords[2 * i + 1] = y(rng);
        r->coords[200] = r->coords[0];
        r->coords[201] = r->coords[1];
        g->declared_type = ORBE_POLYGON;
    }
    return g;
}

}  // namespace

int main() {
    using namespace nerita::bench;
    header();
    bool all_ok = true;
    std::mt19937_64 rng(42);
    const char *names[] = {"linestring 1000", "multipoint 200", "polygon 501+101"};
    for (int kind = 0; kind < 3; kind++) {
        auto g = make(kind, rng);
        std::string wkt, json, classic;
        nerita::write_wkt_full(g.get(), wkt);
        nerita::write_geojson(g.get(), json);
        volatile size_t sink = 0;
        const double t_wkt = seconds_per_call([&] {
            std::string out;
            nerita::write_wkt_full(g.get(), out);
            sink = sink + out.size();
        });
        const double t_json = seconds_per_call([&] {
            std::string out;
            nerita::write_geojson(g.get(), out);
            sink = sink + out.size();
        });
        const double t_classic = seconds_per_call([&] {
            std::string out;
            nerita::write_wkt(g.get(), out);
            sink = sink + out.size();
        });
        std::string error;
        const double t_read_wkt = seconds_per_call([&] {
            auto r = nerita::read_wkt_full(wkt.data(), wkt.size(), error);
            sink = sink + (r ? 1 : 0);
        });
        const double t_read_json = seconds_per_call([&] {
            auto r = nerita::read_geojson(json.data(), json.size(), error);
            sink = sink + (r ? 1 : 0);
        });
        char name[80];
        std::snprintf(name, sizeof name, "write GeoJSON, %s", names[kind]);
        all_ok &= report(name, t_json, "write full WKT", t_wkt, 1.0);
        std::snprintf(name, sizeof name, "read GeoJSON, %s", names[kind]);
        all_ok &= report(name, t_read_json, "read full WKT", t_read_wkt, 1.5);
        std::snprintf(name, sizeof name, "write shortest WKT, %s", names[kind]);
        all_ok &= report(name, t_wkt, "write classic 6-decimal WKT", t_classic, 1.5);
    }
    return all_ok ? 0 : 1;
}
