// fn_st_geodesic.cpp -- collections, unions and extents of many rows,
// measures on the ellipsoid, and reference systems from PROJ's database:
//
//     SELECT ST_Collect(geom), ST_Union(geom), ST_Extent(geom) FROM parcels;
//     SELECT ST_UnaryUnion(geom) FROM parcels;
//     SELECT ST_DistanceSpheroid(a, b), ST_DistanceSphere(a, b) FROM pairs;
//     SELECT ST_Length(geom, 1), ST_Area(geom, 1), ST_Perimeter(geom, 1) FROM roads;
//     SELECT InsertEpsgSrid(2056);
//     SELECT InitSpatialMetaData('EPSG');
//
// The ST_ names follow the strict rules (sql/call.h).  The ellipsoidal
// measures take the geometry's SRID to spatial_ref_sys (or, with no row, to
// PROJ's EPSG:<srid>) and refuse a system that is not geographic; they
// answer metres and square metres through PROJ's geodesic routines
// (Karney's algorithms: exact to the nanometre whatever the distance, across
// the antimeridian and around the poles).  The use-spheroid flag 0 measures
// on the sphere of the ellipsoid's mean radius (2a + b) / 3 instead.
#include <geodesic.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "geometry/support.h"
#include "nerita/core.h"
#include "operations/geos_union.h"
#include "operations/srs_lookup.h"
#include "sql/call.h"
#include "sql/functions.h"
#include "sql/report.h"

namespace nerita::sql {

namespace {
// Moved by every connection the library attaches to: a memo keyed by a
// connection's address is stale once a new connection may have that address.
std::atomic<unsigned> connections_attached{0};
}  // namespace

void note_new_connection() { connections_attached.fetch_add(1, std::memory_order_relaxed); }

std::string srid_definition(sqlite3 *db, int srid) {
    std::string row;
    Stmt stmt = prepare(db, "SELECT proj4text FROM main.spatial_ref_sys WHERE srid = ?");
    if (stmt) {
        sqlite3_bind_int(stmt.get(), 1, srid);
        if (sqlite3_step(stmt.get()) == SQLITE_ROW) {
            const unsigned char *p = sqlite3_column_text(stmt.get(), 0);
            if (p) row.assign(reinterpret_cast<const char *>(p), size_t(sqlite3_column_bytes(stmt.get(), 0)));
        }
    }
    return definition_or_epsg(row, srid);
}

namespace {

bool has_items(const orbeGeomColl *g) { return g && (g->first_point || g->first_linestring || g->first_polygon); }

// ---- the ellipsoid of an SRID ----------------------------------------------

// What a statement measures is mostly of one SRID, so the last answer is
// kept with what would make it stale: the connection's own changes, the
// database's data version (moved by other connections' commits), and a
// connection attached since (which may reuse the address of a closed one).
struct SridEllipsoid {
    unsigned generation = 0;
    sqlite3 *db = nullptr;
    int srid = 0;
    sqlite3_int64 changes = -1;
    int data_version = 0;
    std::string definition;
    EllipsoidLookup answer = EllipsoidLookup::rejected;
    Ellipsoid ellipsoid;
};

int data_version(sqlite3 *db) {
    int v = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &v) != SQLITE_OK) return -1;
    return v;
}

// The geodesic of the SRID's ellipsoid (sphere: its mean-radius sphere);
// raises and answers false when the SRID is unknown or not geographic.
bool srid_geodesic(const Call &call, int srid, bool spheroid, geod_geodesic &out) {
    thread_local SridEllipsoid memo;
    sqlite3 *db = call.db();
    const sqlite3_int64 changes = sqlite3_total_changes64(db);
    const int version = data_version(db);
    const unsigned generation = connections_attached.load(std::memory_order_relaxed);
    if (memo.generation != generation || memo.db != db || memo.srid != srid || memo.changes != changes ||
        memo.data_version != version || version < 0) {
        memo.generation = generation;
        memo.db = db;
        memo.srid = srid;
        memo.changes = changes;
        memo.data_version = version;
        memo.definition = srid_definition(db, srid);
        memo.answer =
            memo.definition.empty() ? EllipsoidLookup::rejected : geographic_ellipsoid(memo.definition, memo.ellipsoid);
    }
    if (memo.definition.empty()) {
        call.raise("unknown SRID " + std::to_string(srid) + " (no spatial_ref_sys row, no EPSG code)");
        return false;
    }
    if (memo.answer == EllipsoidLookup::rejected) {
        call.raise("SRID " + std::to_string(srid) + " has a definition PROJ does not read");
        return false;
    }
    if (memo.answer == EllipsoidLookup::not_geographic) {
        call.raise("SRID " + std::to_string(srid) + " is not geographic (longitude and latitude)");
        return false;
    }
    const Ellipsoid &e = memo.ellipsoid;
    if (spheroid) {
        geod_init(&out, e.a, e.f);
    } else {
        const double b = e.a * (1 - e.f);
        geod_init(&out, (2 * e.a + b) / 3, 0);
    }
    return true;
}

// ---- measures ----------------------------------------------------------------

bool finite_lat_lon(double lon, double lat) {
    return std::isfinite(lon) && std::isfinite(lat) && lat >= -90 && lat <= 90;
}

// Adds the vertices (x longitude, y latitude) to a polygon or polyline
// accumulator; false for a coordinate off the globe.
bool add_vertices(const geod_geodesic &g, geod_polygon &p, const double *xy, int n) {
    for (int i = 0; i < n; i++) {
        if (!finite_lat_lon(xy[2 * i], xy[2 * i + 1])) return false;
        geod_polygon_addpoint(&g, &p, xy[2 * i + 1], xy[2 * i]);
    }
    return true;
}

// Length of a polyline, or area and perimeter of a ring (area unsigned).
bool line_length(const geod_geodesic &g, const double *xy, int n, double &length) {
    geod_polygon p;
    geod_polygon_init(&p, 1);
    if (!add_vertices(g, p, xy, n)) return false;
    length = 0;
    if (n >= 2) geod_polygon_compute(&g, &p, 0, 1, nullptr, &length);
    return true;
}

bool ring_measures(const geod_geodesic &g, const orbeRing *ring, double &area, double &perimeter) {
    area = perimeter = 0;
    if (!ring || ring->points < 1) return true;
    geod_polygon p;
    geod_polygon_init(&p, 0);
    if (!add_vertices(g, p, ring->coords, ring->points)) return false;
    if (ring->points >= 2) geod_polygon_compute(&g, &p, 0, 1, &area, &perimeter);
    area = std::fabs(area);
    return true;
}

enum class Measure { Length, Area, Perimeter };

const char *const kOffGlobe = "a coordinate is not a longitude and latitude";

void ellipsoidal_measure(sqlite3_context *ctx, int argc, sqlite3_value **argv, Measure what) {
    Call call(ctx, argc, argv);
    if (!call.read("GI")) return call.null();
    orbeGeomColl *geom = call.geom(0);
    geod_geodesic g;
    if (!srid_geodesic(call, geom->srid, call.integer(1) != 0, g)) return;
    double total = 0;
    if (what == Measure::Length) {
        for (const orbeLinestring *l = geom->first_linestring; l; l = l->next) {
            double len = 0;
            if (!line_length(g, l->coords, l->points, len)) return call.raise(kOffGlobe);
            total += len;
        }
        return call.double_result(total);
    }
    for (const orbePolygon *poly = geom->first_polygon; poly; poly = poly->next) {
        double area = 0, perimeter = 0;
        if (!ring_measures(g, poly->exterior, area, perimeter)) return call.raise(kOffGlobe);
        total += what == Measure::Area ? area : perimeter;
        for (int i = 0; poly->interiors && i < poly->num_interiors; i++) {
            if (!ring_measures(g, &poly->interiors[i], area, perimeter)) return call.raise(kOffGlobe);
            total += what == Measure::Area ? -area : perimeter;
        }
    }
    call.double_result(total);
}

// The one point of a POINT geometry; raises otherwise.
bool single_point(const Call &call, int i, double &lon, double &lat) {
    const orbeGeomColl *g = call.geom(i);
    const orbePoint *p = g->first_point;
    if (!p || p->next || g->first_linestring || g->first_polygon) {
        call.raise("argument " + std::to_string(i + 1) + " is not a POINT");
        return false;
    }
    lon = p->x;
    lat = p->y;
    if (!finite_lat_lon(lon, lat)) {
        call.raise(kOffGlobe);
        return false;
    }
    return true;
}

void point_distance(sqlite3_context *ctx, int argc, sqlite3_value **argv, bool spheroid) {
    Call call(ctx, argc, argv);
    if (!call.read("GG")) return call.null();
    const int srid = call.geom(0)->srid;
    if (srid != call.geom(1)->srid) return call.raise(different_srids(srid, call.geom(1)->srid));
    double lon1, lat1, lon2, lat2;
    if (!single_point(call, 0, lon1, lat1) || !single_point(call, 1, lon2, lat2)) return;
    geod_geodesic g;
    if (!srid_geodesic(call, srid, spheroid, g)) return;
    double s12 = 0;
    geod_inverse(&g, lat1, lon1, lat2, lon2, &s12, nullptr, nullptr);
    call.double_result(s12);
}

// ---- collections ---------------------------------------------------------------

// Moves every item of from to the end of into (from is left with none).
void move_items(orbeGeomColl *into, orbeGeomColl *from) {
    if (from->first_point) {
        if (into->last_point) {
            into->last_point->next = from->first_point;
            from->first_point->prev = into->last_point;
        } else {
            into->first_point = from->first_point;
        }
        into->last_point = from->last_point;
    }
    if (from->first_linestring) {
        if (into->last_linestring)
            into->last_linestring->next = from->first_linestring;
        else
            into->first_linestring = from->first_linestring;
        into->last_linestring = from->last_linestring;
    }
    if (from->first_polygon) {
        if (into->last_polygon)
            into->last_polygon->next = from->first_polygon;
        else
            into->first_polygon = from->first_polygon;
        into->last_polygon = from->last_polygon;
    }
    from->first_point = from->last_point = nullptr;
    from->first_linestring = from->last_linestring = nullptr;
    from->first_polygon = from->last_polygon = nullptr;
}

// MULTIPOINT, MULTILINESTRING or MULTIPOLYGON when every item is of one
// kind, else GEOMETRYCOLLECTION.
void declare_collection_type(orbeGeomColl *g) {
    const int kinds = (g->first_point ? 1 : 0) + (g->first_linestring ? 1 : 0) + (g->first_polygon ? 1 : 0);
    if (kinds != 1)
        g->declared_type = ORBE_GEOMETRYCOLLECTION;
    else if (g->first_point)
        g->declared_type = ORBE_MULTIPOINT;
    else if (g->first_linestring)
        g->declared_type = ORBE_MULTILINESTRING;
    else
        g->declared_type = ORBE_MULTIPOLYGON;
}

// The state of the ST_Collect and ST_Union aggregates, kept behind a pointer
// in the engine's aggregate context and released by the final call (which
// the engine makes on every path, a reset statement included).
struct CollectState {
    GeomPtr geom;          // ST_Collect: the items so far
    UnionCollector parts;  // ST_Union: the rows as engine geometries
    int srid = 0;
    bool any = false;
};

CollectState *collect_state(sqlite3_context *ctx, bool create) {
    auto **slot = static_cast<CollectState **>(sqlite3_aggregate_context(ctx, create ? sizeof(CollectState *) : 0));
    if (!slot) {
        if (create) throw std::bad_alloc();
        return nullptr;
    }
    if (!*slot && create) *slot = new CollectState();
    return *slot;
}

std::unique_ptr<CollectState> take_collect_state(sqlite3_context *ctx) {
    auto **slot = static_cast<CollectState **>(sqlite3_aggregate_context(ctx, 0));
    if (!slot) return nullptr;
    std::unique_ptr<CollectState> state(*slot);
    *slot = nullptr;
    return state;
}

// Reads a row of an aggregate: false for NULL (skipped) or a fault (raised);
// the SRID of every row must agree with the first.
bool read_row(Call &call, CollectState &state) {
    if (call.is_null(0)) return false;
    if (!call.read("G")) return false;
    const int srid = call.geom(0)->srid;
    if (state.any && srid != state.srid) {
        call.raise(different_srids(state.srid, srid));
        return false;
    }
    state.srid = srid;
    state.any = true;
    return true;
}

// ---- the rectangle of many rows -------------------------------------------------

struct ExtentState {
    double min_x, min_y, max_x, max_y;
    int srid;
    int seen;  // rows with items so far
    int any;   // rows read so far (for the SRID test)
};

}  // namespace

// ---- SQL functions ----------------------------------------------------------------

void fn_ST_Collect(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GG")) return call.null();
    const int srid = call.geom(0)->srid;
    if (srid != call.geom(1)->srid) return call.raise(different_srids(srid, call.geom(1)->srid));
    GeomPtr out = call.take_geom(0);
    GeomPtr second = call.take_geom(1);
    move_items(out.get(), second.get());
    declare_collection_type(out.get());
    call.geometry_result(out.get());
}

void fn_ST_Collect_step(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    CollectState *state = collect_state(ctx, true);
    Call call(ctx, argc, argv);
    if (!read_row(call, *state)) return;
    GeomPtr row = call.take_geom(0);
    if (!state->geom) {
        state->geom = std::move(row);
        return;
    }
    move_items(state->geom.get(), row.get());
}

void fn_ST_Collect_final(sqlite3_context *ctx) {
    std::unique_ptr<CollectState> state = take_collect_state(ctx);
    Call call(ctx, 0, nullptr);
    if (!state || !state->geom || !has_items(state->geom.get())) return call.null();
    declare_collection_type(state->geom.get());
    call.geometry_result(state->geom.get());
}

void fn_ST_UnaryUnion(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return call.null();
    GeomPtr out = unary_union(call.geom(0));
    call.geometry_result(out.get());
}

void fn_ST_Union_step(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    CollectState *state = collect_state(ctx, true);
    Call call(ctx, argc, argv);
    if (!read_row(call, *state)) return;
    if (!state->parts.add(call.geom(0))) call.raise_engine_error();
}

void fn_ST_Union_final(sqlite3_context *ctx) {
    std::unique_ptr<CollectState> state = take_collect_state(ctx);
    Call call(ctx, 0, nullptr);
    if (!state || state->parts.empty()) return call.null();
    GeomPtr out = state->parts.finish();
    if (out) out->srid = state->srid;
    call.geometry_result(out.get());
}

void fn_ST_Extent_step(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    auto *state = static_cast<ExtentState *>(sqlite3_aggregate_context(ctx, sizeof(ExtentState)));
    if (!state) throw std::bad_alloc();
    if (argc < 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
    Call call(ctx, argc, argv);
    if (!call.read("G")) return;
    orbeGeomColl *g = call.geom(0);
    if (state->any && g->srid != state->srid) return call.raise(different_srids(state->srid, g->srid));
    state->any = 1;
    state->srid = g->srid;
    if (!has_items(g)) return;
    orbeMbrGeometry(g);
    if (!state->seen) {
        state->min_x = g->min_x;
        state->min_y = g->min_y;
        state->max_x = g->max_x;
        state->max_y = g->max_y;
        state->seen = 1;
        return;
    }
    state->min_x = std::fmin(state->min_x, g->min_x);
    state->min_y = std::fmin(state->min_y, g->min_y);
    state->max_x = std::fmax(state->max_x, g->max_x);
    state->max_y = std::fmax(state->max_y, g->max_y);
}

void fn_ST_Extent_final(sqlite3_context *ctx) {
    auto *state = static_cast<ExtentState *>(sqlite3_aggregate_context(ctx, 0));
    Call call(ctx, 0, nullptr);
    if (!state || !state->seen) return call.null();
    GeomPtr out(orbeAllocGeomColl());
    if (!out) throw std::bad_alloc();
    out->srid = state->srid;
    out->declared_type = ORBE_POLYGON;
    orbePolygon *poly = orbeAddPolygonToGeomColl(out.get(), 5, 0);
    if (!poly) throw std::bad_alloc();
    const double xy[10] = {state->min_x, state->min_y, state->max_x, state->min_y, state->max_x,
                           state->max_y, state->min_x, state->max_y, state->min_x, state->min_y};
    for (int i = 0; i < 10; i++) poly->exterior->coords[i] = xy[i];
    call.geometry_result(out.get());
}

void fn_ST_DistanceSpheroid(sqlite3_context *c, int n, sqlite3_value **v) { point_distance(c, n, v, true); }
void fn_ST_DistanceSphere(sqlite3_context *c, int n, sqlite3_value **v) { point_distance(c, n, v, false); }
void fn_ST_LengthSpheroid(sqlite3_context *c, int n, sqlite3_value **v) {
    ellipsoidal_measure(c, n, v, Measure::Length);
}
void fn_ST_AreaSpheroid(sqlite3_context *c, int n, sqlite3_value **v) { ellipsoidal_measure(c, n, v, Measure::Area); }
void fn_ST_PerimeterSpheroid(sqlite3_context *c, int n, sqlite3_value **v) {
    ellipsoidal_measure(c, n, v, Measure::Perimeter);
}

// ---- reference systems from PROJ's database --------------------------------------

namespace {

constexpr const char *kInsertSrid =
    "INSERT INTO main.spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text) "
    "VALUES (?1, 'epsg', ?1, ?2, ?3)";

bool insert_srid(sqlite3_stmt *stmt, const EpsgCrs &crs) {
    sqlite3_reset(stmt);
    sqlite3_bind_int(stmt, 1, crs.code);
    sqlite3_bind_text(stmt, 2, crs.name.c_str(), int(crs.name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, crs.proj4.c_str(), int(crs.proj4.size()), SQLITE_TRANSIENT);
    return sqlite3_step(stmt) == SQLITE_DONE;
}

bool exec(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

}  // namespace

void fn_InsertEpsgSrid(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("I")) return call.int_result(0);
    EpsgCrs crs;
    if (!epsg_crs(call.integer(0), crs)) {
        report(Message::NoEpsgProj4, "InsertEpsgSrid", call.integer(0));
        return call.int_result(0);
    }
    Stmt stmt = prepare(call.db(), kInsertSrid);
    if (!stmt || !insert_srid(stmt.get(), crs)) {
        report(Message::Error, "InsertEpsgSrid", sqlite3_errmsg(call.db()));
        return call.int_result(0);
    }
    call.int_result(1);
}

// InitSpatialMetaData('EPSG'): the metadata of InitSpatialMetaData(), then
// every EPSG system PROJ has a PROJ.4 form for, in one savepoint.
void fn_InitSpatialMetaDataEpsg(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("T")) return call.int_result(0);
    if (sqlite3_stricmp(call.text(0), "EPSG") != 0) {
        // kept: the metadata functions' "InitSpatiaMetaData" spelling.
        report(Message::UnknownSrsSource, "InitSpatiaMetaData", call.text(0));
        return call.int_result(0);
    }
    sqlite3 *db = call.db();
    if (!exec(db, "SAVEPOINT nerita_init_epsg")) return call.int_result(0);
    bool ok = false;
    {
        Stmt init = prepare(db, "SELECT InitSpatialMetaData()");
        ok = init && sqlite3_step(init.get()) == SQLITE_ROW && sqlite3_column_int(init.get(), 0) == 1;
    }
    if (ok) {
        Stmt insert = prepare(db, kInsertSrid);
        ok = bool(insert);
        for (const EpsgCrs &crs : all_epsg_crs()) {
            if (!ok) break;
            ok = insert_srid(insert.get(), crs);
        }
        if (!ok) report(Message::Error, "InitSpatiaMetaData", sqlite3_errmsg(db));
    }
    if (!ok) exec(db, "ROLLBACK TO nerita_init_epsg");
    exec(db, "RELEASE nerita_init_epsg");
    call.int_result(ok ? 1 : 0);
}

}  // namespace nerita::sql
