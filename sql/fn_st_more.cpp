// fn_st_more.cpp -- the ST_ functions of validity, nearness, lines and
// constructions: ST_MakeValid, ST_IsValidReason, ST_DWithin, ST_ClosestPoint,
// ST_HausdorffDistance, ST_LineInterpolatePoint, ST_LineSubstring,
// ST_AddPoint, ST_MakeLine (scalar and aggregate), ST_MakePolygon,
// ST_VoronoiPolygons, ST_Expand and their kin.
//
//     SELECT ST_DWithin(a.geom, b.geom, 100.0) FROM a, b;
//     SELECT ST_MakeLine(geom) FROM (SELECT geom FROM fixes ORDER BY t);
//
// They follow the strict rules of sql/call.h: NULL in gives NULL, and a
// wrong kind, a parameter out of its range, operands of different SRIDs or
// an engine failure raise an SQL error naming the function.  The engine work
// is in operations/geos_bridge.cpp; the vertex edits (substrings, added and
// removed points, lines and polygons built from parts) are done here on the
// model.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "encodings/wkt.h"
#include "geometry/model_internal.h"
#include "operations/geos_ops.h"
#include "operations/prepared_cache.h"
#include "sql/call.h"
#include "sql/functions.h"

namespace nerita::sql {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::string arg(int i) { return "argument " + std::to_string(i + 1); }

// Hands a bridge answer back; a null answer raises the engine's message.
void geometry_answer(const Call &call, orbeGeomColl *answer) {
    GeomPtr owned(answer);
    call.geometry_result(owned.get());
}

// A measure of the bridge: ok is its answer, value what it wrote.
void measure_answer(const Call &call, int ok, const double &value) {
    if (!ok) return call.raise_engine_error();
    call.double_result(value);
}

// The only linestring of argument i, or null after raising the fault.
const orbeLinestring *line_argument(const Call &call, int i) {
    const orbeLinestring *line = single_linestring(call.geom(i));
    if (!line) call.raise(arg(i) + " is not a LINESTRING");
    return line;
}

// The only point of argument i, or null after raising the fault.
const orbePoint *point_argument(const Call &call, int i) {
    const orbeGeomColl *g = call.geom(i);
    int points, lines, polygons;
    count_items(g, points, lines, polygons);
    if (points != 1 || lines || polygons) {
        call.raise(arg(i) + " is not a POINT");
        return nullptr;
    }
    return g->first_point;
}

// Argument i as a fraction within [0, 1], or false after raising the fault.
bool fraction_argument(const Call &call, int i, double &out) {
    out = call.real(i);
    if (out >= 0.0 && out <= 1.0) return true;
    call.raise(arg(i) + " must lie between 0 and 1");
    return false;
}

// Argument i as a finite number not below zero (strictly above when
// positive is set).
bool distance_argument(const Call &call, int i, bool positive, double &out) {
    out = call.real(i);
    if (std::isfinite(out) && (positive ? out > 0 : out >= 0)) return true;
    call.raise(arg(i) + (positive ? " must be a positive number" : " must not be negative"));
    return false;
}

// A new collection of one linestring with n vertices copied from xy.
GeomPtr line_of(const double *xy, int n, int srid) {
    GeomPtr out(orbeAllocGeomColl());
    if (!out) return out;
    orbeLinestring *line = orbeAddLinestringToGeomColl(out.get(), n);
    if (!line) return nullptr;
    std::memcpy(line->coords, xy, coord_bytes(n));
    out->srid = srid;
    out->declared_type = ORBE_LINESTRING;
    return out;
}

GeomPtr point_of(double x, double y, int srid) {
    GeomPtr out(orbeAllocGeomColl());
    if (!out || !orbeAddPointToGeomColl(out.get(), x, y)) return nullptr;
    out->srid = srid;
    out->declared_type = ORBE_POINT;
    return out;
}

void line_result(const Call &call, const std::vector<double> &xy, int srid) {
    GeomPtr line = line_of(xy.data(), int(xy.size() / 2), srid);
    call.geometry_result(line.get());
}

// Vertex position of the SQL argument i (0 first, negative from the end:
// -1 is the last) within n vertices; false after raising the fault.
bool vertex_index(const Call &call, int i, int n, int &out) {
    const sqlite3_int64 v = call.integer64(i);
    const sqlite3_int64 at = v < 0 ? n + v : v;
    if (at < 0 || at >= n) {
        call.raise(arg(i) + " is not a vertex of the line (it has " + std::to_string(n) + ")");
        return false;
    }
    out = int(at);
    return true;
}

// The vertices of a point, multipoint or linestring argument, appended; a
// line's first vertex is dropped when it repeats the last one collected.
bool append_line_parts(const Call &call, int i, std::vector<double> &xy) {
    const orbeGeomColl *g = call.geom(i);
    if (g->first_polygon || (g->first_point && g->first_linestring) || (!g->first_point && !g->first_linestring)) {
        call.raise(arg(i) + " is not a POINT, MULTIPOINT or LINESTRING");
        return false;
    }
    for (const orbePoint *p = g->first_point; p; p = p->next) {
        xy.push_back(p->x);
        xy.push_back(p->y);
    }
    for (const orbeLinestring *l = g->first_linestring; l; l = l->next) {
        int from = 0;
        if (!xy.empty() && l->points > 0 && xy[xy.size() - 2] == l->coords[0] && xy.back() == l->coords[1]) from = 1;
        xy.insert(xy.end(), l->coords + 2 * from, l->coords + 2 * size_t(l->points));
    }
    return true;
}

bool closed_ring(const orbeLinestring *l) {
    const int last = 2 * (l->points - 1);
    return l->points >= 4 && l->coords[0] == l->coords[last] && l->coords[1] == l->coords[last + 1];
}

// The vertices of line between the lengths from and to along it.
std::vector<double> substring_of(const orbeLinestring *line, double from, double to) {
    const double *c = line->coords;
    const int n = line->points;
    std::vector<double> out;
    auto at = [&](double s) {  // the point at length s
        double walked = 0.0;
        for (int i = 0; i + 1 < n; i++) {
            const double dx = c[2 * i + 2] - c[2 * i], dy = c[2 * i + 3] - c[2 * i + 1];
            const double seg = std::hypot(dx, dy);
            if (walked + seg >= s && seg > 0) {
                const double f = (s - walked) / seg;
                out.push_back(c[2 * i] + f * dx);
                out.push_back(c[2 * i + 1] + f * dy);
                return;
            }
            walked += seg;
        }
        out.push_back(c[2 * n - 2]);
        out.push_back(c[2 * n - 1]);
    };
    at(from);
    double walked = 0.0;
    for (int i = 1; i < n; i++) {
        walked += std::hypot(c[2 * i] - c[2 * i - 2], c[2 * i + 1] - c[2 * i - 1]);
        if (walked > from && walked < to) {
            out.push_back(c[2 * i]);
            out.push_back(c[2 * i + 1]);
        }
    }
    at(to);
    return out;
}

double line_length(const orbeLinestring *line) {
    double total = 0.0;
    for (int i = 1; i < line->points; i++)
        total += std::hypot(line->coords[2 * i] - line->coords[2 * i - 2],
                            line->coords[2 * i + 1] - line->coords[2 * i - 1]);
    return total;
}

// The options text of ST_OffsetCurve: "quad_segs=8 join=round|mitre|bevel
// mitre_limit=5.0", any of them, in any order.
struct OffsetOptions {
    int quadsegs = 8;
    int join = 1;  // the engine's round join
    double mitre_limit = 5.0;
};

bool parse_offset_options(const char *text, OffsetOptions &o, std::string &fault) {
    std::string all(text);
    size_t pos = 0;
    while (pos < all.size()) {
        while (pos < all.size() && all[pos] == ' ') pos++;
        const size_t end = std::min(all.find(' ', pos), all.size());
        if (end == pos) break;
        const std::string word = all.substr(pos, end - pos);
        pos = end;
        const size_t eq = word.find('=');
        const std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
        char *rest = nullptr;
        if (key == "quad_segs") {
            const long v = std::strtol(value.c_str(), &rest, 10);
            if (value.empty() || *rest || v < 1 || v > 1000) return fault = "quad_segs must be 1 to 1000", false;
            o.quadsegs = int(v);
        } else if (key == "join") {
            if (value == "round")
                o.join = 1;
            else if (value == "mitre" || value == "miter")
                o.join = 2;
            else if (value == "bevel")
                o.join = 3;
            else
                return fault = "join must be round, mitre or bevel", false;
        } else if (key == "mitre_limit" || key == "miter_limit") {
            const double v = std::strtod(value.c_str(), &rest);
            if (value.empty() || *rest || !(v > 0) || !std::isfinite(v))
                return fault = "mitre_limit must be a positive number", false;
            o.mitre_limit = v;
        } else {
            return fault = "unknown option '" + key + "'", false;
        }
    }
    return true;
}

// The vertices of the MakeLine aggregate, gathered in row order.
struct LineState {
    std::vector<double> *xy;
    int srid;
};

}  // namespace

// ---- validity ----

void fn_ST_MakeValid(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    geometry_answer(call, geos_ops::make_valid(call.geom(0)));
}

void fn_ST_IsValidReason(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    std::string reason;
    if (!geos_ops::is_valid_reason(call.geom(0), reason)) return call.raise_engine_error();
    call.text_result(reason);
}

// "Valid Geometry", or the reason and where: "Self-intersection at POINT(5 5)".
void fn_ST_IsValidDetail(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    int valid = 0;
    std::string reason;
    double x = NAN, y = NAN;
    if (!geos_ops::is_valid_detail(call.geom(0), valid, reason, x, y)) return call.raise_engine_error();
    if (valid) return call.text_result("Valid Geometry");
    if (std::isnan(x)) return call.text_result(reason);
    GeomPtr where = point_of(x, y, -1);
    if (!where) return call.raise_engine_error();
    reason += " at ";
    write_wkt(where.get(), reason);
    call.text_result(reason);
}

// ---- distance and nearness ----

// A geometry that repeats from call to call (the outer geometry of a join)
// is decoded and copied for the engine once.  The strict reading has
// answered when the arguments cannot be read (NULL, or an error).
void fn_ST_DWithin(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    int r = -1;
    const auto third = [](const Call &c, double &d) { return distance_argument(c, 2, false, d); };
    if (!kept_geometry_test(call, geos_ops::PreparedTest::DWithin, third, r)) return;
    if (r < 0 || r > 1) return call.raise_engine_error();
    call.int_result(r);
}

void fn_ST_ClosestPoint(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GG")) return call.null();
    double xy[4];
    if (!geos_ops::nearest_points(call.geom(0), call.geom(1), xy)) return call.raise_engine_error();
    GeomPtr pt = point_of(xy[0], xy[1], call.geom(0)->srid);
    call.geometry_result(pt.get());
}

void fn_ST_ShortestLine(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GG")) return call.null();
    double xy[4];
    if (!geos_ops::nearest_points(call.geom(0), call.geom(1), xy)) return call.raise_engine_error();
    GeomPtr line = line_of(xy, 2, call.geom(0)->srid);
    call.geometry_result(line.get());
}

namespace {

void densified_measure(sqlite3_context *ctx, int argc, sqlite3_value **argv,
                       int (*op)(orbeGeomColl *, orbeGeomColl *, double, double *)) {
    Call call(ctx, argc, argv);
    if (!call.read(argc > 2 ? "GGR" : "GG")) return call.null();
    double densify = 0.0;
    if (argc > 2) {
        densify = call.real(2);
        if (!(densify > 0 && densify <= 1)) return call.raise(arg(2) + " must lie in (0, 1]");
    }
    double value = 0.0;
    const int ok = op(call.geom(0), call.geom(1), densify, &value);
    measure_answer(call, ok, value);
}

}  // namespace

void fn_ST_HausdorffDistance(sqlite3_context *c, int n, sqlite3_value **v) {
    densified_measure(c, n, v, geos_ops::hausdorff_distance);
}
void fn_ST_FrechetDistance(sqlite3_context *c, int n, sqlite3_value **v) {
    densified_measure(c, n, v, geos_ops::frechet_distance);
}

void fn_ST_MaxDistance(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GG")) return call.null();
    double value = 0.0;
    const int ok = geos_ops::max_distance(call.geom(0), call.geom(1), &value);
    measure_answer(call, ok, value);
}

// ---- lines ----

void fn_ST_LineInterpolatePoint(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GR")) return call.null();
    double f = 0.0;
    if (!line_argument(call, 0) || !fraction_argument(call, 1, f)) return;
    geometry_answer(call, geos_ops::interpolate_normalized(call.geom(0), f));
}

void fn_ST_LineLocatePoint(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GG")) return call.null();
    if (!line_argument(call, 0) || !point_argument(call, 1)) return;
    double f = 0.0;
    const int ok = geos_ops::project_normalized(call.geom(0), call.geom(1), &f);
    measure_answer(call, ok, f);
}

// A POINT when both fractions are the same, else the LINESTRING between.
void fn_ST_LineSubstring(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GRR")) return call.null();
    double from = 0.0, to = 0.0;
    const orbeLinestring *line = line_argument(call, 0);
    if (!line || !fraction_argument(call, 1, from) || !fraction_argument(call, 2, to)) return;
    if (from > to) return call.raise("argument 2 must not exceed argument 3");
    const double length = line_length(line);
    std::vector<double> xy = substring_of(line, from * length, to * length);
    const int srid = call.geom(0)->srid;
    if (from == to || length == 0.0) {
        GeomPtr pt = point_of(xy[0], xy[1], srid);
        return call.geometry_result(pt.get());
    }
    line_result(call, xy, srid);
}

void fn_ST_LineMerge(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    geometry_answer(call, geos_ops::line_merge(call.geom(0)));
}

void fn_ST_OffsetCurve(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read(argc > 2 ? "GRT" : "GR")) return call.null();
    OffsetOptions o;
    std::string fault;
    if (argc > 2 && !parse_offset_options(call.text(2), o, fault)) return call.raise(arg(2) + ": " + fault);
    if (!std::isfinite(call.real(1))) return call.raise(arg(1) + " must be a finite number");
    geometry_answer(call, geos_ops::offset_curve(call.geom(0), call.real(1), o.quadsegs, o.join, o.mitre_limit));
}

void fn_ST_Segmentize(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GR")) return call.null();
    double most = 0.0;
    if (!distance_argument(call, 1, true, most)) return;
    geometry_answer(call, geos_ops::densify(call.geom(0), most));
}

void fn_ST_Reverse(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    geometry_answer(call, geos_ops::reverse(call.geom(0)));
}

// ST_AddPoint(line, point [, position]): before the vertex at position (from
// 0), appended when it is -1 or left out.
void fn_ST_AddPoint(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read(argc > 2 ? "GGI" : "GG")) return call.null();
    const orbeLinestring *line = line_argument(call, 0);
    const orbePoint *pt = line ? point_argument(call, 1) : nullptr;
    if (!pt) return;
    int at = line->points;
    if (argc > 2 && call.integer64(2) != -1) {
        const sqlite3_int64 v = call.integer64(2);
        if (v < 0 || v > line->points)
            return call.raise("argument 3 must be -1 or 0 to " + std::to_string(line->points));
        at = int(v);
    }
    std::vector<double> xy(line->coords, line->coords + 2 * size_t(line->points));
    xy.insert(xy.begin() + 2 * at, {pt->x, pt->y});
    line_result(call, xy, call.geom(0)->srid);
}

void fn_ST_RemovePoint(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GI")) return call.null();
    const orbeLinestring *line = line_argument(call, 0);
    int at = 0;
    if (!line || !vertex_index(call, 1, line->points, at)) return;
    if (line->points <= 2) return call.raise("a line keeps at least two vertices");
    std::vector<double> xy(line->coords, line->coords + 2 * size_t(line->points));
    xy.erase(xy.begin() + 2 * at, xy.begin() + 2 * at + 2);
    line_result(call, xy, call.geom(0)->srid);
}

void fn_ST_SetPoint(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GIG")) return call.null();
    const orbeLinestring *line = line_argument(call, 0);
    int at = 0;
    if (!line || !vertex_index(call, 1, line->points, at)) return;
    const orbePoint *pt = point_argument(call, 2);
    if (!pt) return;
    std::vector<double> xy(line->coords, line->coords + 2 * size_t(line->points));
    xy[2 * size_t(at)] = pt->x;
    xy[2 * size_t(at) + 1] = pt->y;
    line_result(call, xy, call.geom(0)->srid);
}

void fn_ST_MakeLine(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GG")) return call.null();
    std::vector<double> xy;
    if (!append_line_parts(call, 0, xy) || !append_line_parts(call, 1, xy)) return;
    if (xy.size() < 4) return call.raise("a line needs at least two vertices");
    line_result(call, xy, call.geom(0)->srid);
}

void fn_ST_MakeLine_step(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    auto *state = static_cast<LineState *>(sqlite3_aggregate_context(ctx, sizeof(LineState)));
    if (!state) return sqlite3_result_error_nomem(ctx);
    if (argc > 0 && sqlite3_value_type(argv[0]) == SQLITE_NULL) return;  // NULL rows add nothing
    Call call(ctx, argc, argv);
    if (!call.read("G")) return;
    if (!state->xy) {
        state->xy = new std::vector<double>();
        state->srid = call.geom(0)->srid;
    } else if (state->srid != call.geom(0)->srid) {
        return call.raise(different_srids(state->srid, call.geom(0)->srid));
    }
    append_line_parts(call, 0, *state->xy);
}

void fn_ST_MakeLine_final(sqlite3_context *ctx) {
    auto *state = static_cast<LineState *>(sqlite3_aggregate_context(ctx, 0));
    if (!state || !state->xy) return sqlite3_result_null(ctx);
    std::unique_ptr<std::vector<double>> xy(state->xy);
    state->xy = nullptr;
    Call call(ctx, 0, nullptr);
    if (xy->size() < 4) return call.raise("a line needs at least two vertices");
    GeomPtr line = line_of(xy->data(), int(xy->size() / 2), state->srid);
    call.geometry_result(line.get());
}

// Radians clockwise from north (+Y) of the direction from a to b, in
// [0, 2 pi); NULL for the same point twice.
void fn_ST_Azimuth(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GG")) return call.null();
    const orbePoint *a = point_argument(call, 0);
    const orbePoint *b = a ? point_argument(call, 1) : nullptr;
    if (!b) return;
    const double dx = b->x - a->x, dy = b->y - a->y;
    if (dx == 0 && dy == 0) return call.null();
    double az = std::atan2(dx, dy);
    if (az < 0) az += 2 * kPi;
    call.double_result(az);
}

// ---- polygons and constructions ----

// ST_MakePolygon(shell [, holes]): the shell a closed LINESTRING, the holes
// the closed linestrings of a LINESTRING or MULTILINESTRING.
void fn_ST_MakePolygon(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read(argc > 1 ? "GG" : "G")) return call.null();
    const orbeLinestring *shell = line_argument(call, 0);
    if (!shell) return;
    if (!closed_ring(shell)) return call.raise("argument 1 is not a closed line of at least four vertices");
    std::vector<const orbeLinestring *> holes;
    if (argc > 1) {
        const orbeGeomColl *h = call.geom(1);
        if (h->first_point || h->first_polygon || !h->first_linestring)
            return call.raise("argument 2 is not a LINESTRING or MULTILINESTRING");
        for (const orbeLinestring *l = h->first_linestring; l; l = l->next) {
            if (!closed_ring(l))
                return call.raise("argument 2 holds a line that is not closed (four vertices or more)");
            holes.push_back(l);
        }
    }
    GeomPtr out(orbeAllocGeomColl());
    orbePolygon *poly = out ? orbeAddPolygonToGeomColl(out.get(), shell->points, int(holes.size())) : nullptr;
    if (!poly) return call.raise_engine_error();
    std::memcpy(poly->exterior->coords, shell->coords, coord_bytes(shell->points));
    for (size_t i = 0; i < holes.size(); i++) {
        orbeRing *ring = orbeAddInteriorRing(poly, int(i), holes[i]->points);
        if (!ring) return call.raise_engine_error();
        std::memcpy(ring->coords, holes[i]->coords, coord_bytes(holes[i]->points));
    }
    out->srid = call.geom(0)->srid;
    out->declared_type = ORBE_POLYGON;
    call.geometry_result(out.get());
}

void fn_ST_Node(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    geometry_answer(call, geos_ops::node(call.geom(0)));
}

void fn_ST_Snap(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GGR")) return call.null();
    double tolerance = 0.0;
    if (!distance_argument(call, 2, false, tolerance)) return;
    geometry_answer(call, geos_ops::snap(call.geom(0), call.geom(1), tolerance));
}

void fn_ST_SharedPaths(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GG")) return call.null();
    geometry_answer(call, geos_ops::shared_paths(call.geom(0), call.geom(1)));
}

// ST_ConcaveHull(geom, ratio [, allow_holes]): ratio 1 is the convex hull,
// smaller ratios follow the points more closely.
void fn_ST_ConcaveHull(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read(argc > 2 ? "GRI" : "GR")) return call.null();
    double ratio = 0.0;
    if (!fraction_argument(call, 1, ratio)) return;
    geometry_answer(call, geos_ops::concave_hull(call.geom(0), ratio, argc > 2 ? call.integer(2) : 0));
}

// ST_VoronoiPolygons(geom [, tolerance [, extend_to]]): the cells of the
// geometry's vertices, within extend_to's rectangle when it is larger than
// the engine's own frame.
void fn_ST_VoronoiPolygons(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    const char *kinds = argc > 2 ? "GRG" : argc > 1 ? "GR" : "G";
    if (!call.read(kinds)) return call.null();
    double tolerance = 0.0;
    if (argc > 1 && !distance_argument(call, 1, false, tolerance)) return;
    geometry_answer(call, geos_ops::voronoi(call.geom(0), argc > 2 ? call.geom(2) : nullptr, tolerance, 0));
}

// ST_DelaunayTriangles(geom [, tolerance [, flags]]): flags 0 gives the
// triangles as polygons, 1 their edges as a MULTILINESTRING.
void fn_ST_DelaunayTriangles(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    const char *kinds = argc > 2 ? "GRI" : argc > 1 ? "GR" : "G";
    if (!call.read(kinds)) return call.null();
    double tolerance = 0.0;
    if (argc > 1 && !distance_argument(call, 1, false, tolerance)) return;
    const int flags = argc > 2 ? call.integer(2) : 0;
    if (flags != 0 && flags != 1) return call.raise("argument 3 must be 0 (triangles) or 1 (edges)");
    geometry_answer(call, geos_ops::delaunay(call.geom(0), tolerance, flags));
}

void fn_ST_ReducePrecision(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GR")) return call.null();
    double grid = 0.0;
    if (!distance_argument(call, 1, false, grid)) return;
    geometry_answer(call, geos_ops::reduce_precision(call.geom(0), grid));
}

// ST_Expand(geom, d) or ST_Expand(geom, dx, dy): the bounding rectangle
// grown by d on every side (shrunk when negative), as a POLYGON.
void fn_ST_Expand(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read(argc > 2 ? "GRR" : "GR")) return call.null();
    const double dx = call.real(1), dy = call.real(argc > 2 ? 2 : 1);
    if (!std::isfinite(dx) || !std::isfinite(dy)) return call.raise("the distances must be finite numbers");
    orbeGeomColl *g = call.geom(0);
    orbeMbrGeometry(g);
    if (!g->first_point && !g->first_linestring && !g->first_polygon) return call.raise_engine_error();
    const double x0 = g->min_x - dx, x1 = g->max_x + dx, y0 = g->min_y - dy, y1 = g->max_y + dy;
    if (x0 > x1 || y0 > y1) return call.raise("the rectangle shrinks to nothing");
    GeomPtr out(orbeAllocGeomColl());
    orbePolygon *poly = out ? orbeAddPolygonToGeomColl(out.get(), 5, 0) : nullptr;
    if (!poly) return call.raise_engine_error();
    const double ring[10] = {x0, y0, x1, y0, x1, y1, x0, y1, x0, y0};
    std::memcpy(poly->exterior->coords, ring, sizeof ring);
    out->srid = g->srid;
    out->declared_type = ORBE_POLYGON;
    call.geometry_result(out.get());
}

}  // namespace nerita::sql
