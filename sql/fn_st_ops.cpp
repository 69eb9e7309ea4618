// fn_st_ops.cpp -- the ST_ functions whose answer differs from every classic
// name, each a thin body over the shared argument layer and the engine
// bridge:
//
//   ST_GeometryType(g)          'ST_Point', 'ST_LineString' ... 'ST_GeometryCollection'
//   ST_Perimeter(g)             length of the rings of the polygonal parts
//   ST_Buffer(g, d [, params])  'quad_segs=8 endcap=round join=round mitre_limit=5 side=both'
//   ST_Relate(a, b)             the DE-9IM matrix as nine characters
//   ST_BuildArea(g)             the polygons the lines of g enclose
//
//     SELECT ST_Buffer(geom, 10, 'endcap=flat join=mitre') FROM roads;
//
// They follow the strict rules of sql/call.h: NULL in gives NULL, every other
// fault raises an SQL error naming the function.
#include <cctype>
#include <cstdlib>
#include <string>

#include "encodings/gpkg_blob.h"
#include "nerita/measures.h"
#include "operations/geos_ops.h"
#include "sql/call.h"
#include "sql/functions.h"

namespace nerita::sql {
namespace {

const char *st_type_name(int type) {
    switch (type) {
        case ORBE_POINT: return "ST_Point";
        case ORBE_LINESTRING: return "ST_LineString";
        case ORBE_POLYGON: return "ST_Polygon";
        case ORBE_MULTIPOINT: return "ST_MultiPoint";
        case ORBE_MULTILINESTRING: return "ST_MultiLineString";
        case ORBE_MULTIPOLYGON: return "ST_MultiPolygon";
        case ORBE_GEOMETRYCOLLECTION: return "ST_GeometryCollection";
        default: return nullptr;
    }
}

void geometry_answer(const Call &call, orbeGeomColl *answer) {
    GeomPtr owned(answer);
    call.geometry_result(owned.get());
}

std::string lowered(std::string text) {
    for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads a buffer parameter string into style; on a fault returns false and
// sets fault.  Keys and values are case-insensitive; "butt", "miter" and
// "miter_limit" are taken as their synonyms.
bool parse_buffer_style(const std::string &text, geos_ops::BufferStyle &style, double &radius, std::string &fault) {
    using Style = geos_ops::BufferStyle;
    size_t at = 0;
    while (at < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[at]))) {
            at++;
            continue;
        }
        size_t end = at;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) end++;
        const std::string token = text.substr(at, end - at);
        at = end;
        const size_t eq = token.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == token.size()) {
            fault = "malformed buffer parameter '" + token + "' (expected key=value)";
            return false;
        }
        const std::string key = lowered(token.substr(0, eq));
        const std::string value = lowered(token.substr(eq + 1));
        const auto bad_value = [&] {
            fault = "invalid value '" + token.substr(eq + 1) + "' for buffer parameter '" + key + "'";
            return false;
        };
        char *stop = nullptr;
        if (key == "quad_segs") {
            const long n = std::strtol(value.c_str(), &stop, 10);
            if (*stop || n < 1 || n > 100000) return bad_value();
            style.quadrant_segments = int(n);
        } else if (key == "endcap") {
            if (value == "round")
                style.cap = Style::round_cap;
            else if (value == "flat" || value == "butt")
                style.cap = Style::flat_cap;
            else if (value == "square")
                style.cap = Style::square_cap;
            else
                return bad_value();
        } else if (key == "join") {
            if (value == "round")
                style.join = Style::round_join;
            else if (value == "mitre" || value == "miter")
                style.join = Style::mitre_join;
            else if (value == "bevel")
                style.join = Style::bevel_join;
            else
                return bad_value();
        } else if (key == "mitre_limit" || key == "miter_limit") {
            const double limit = std::strtod(value.c_str(), &stop);
            if (*stop || !(limit >= 0.0) || limit > 1e300) return bad_value();
            style.mitre_limit = limit;
        } else if (key == "side") {
            if (value == "both") {
                style.single_sided = false;
            } else if (value == "left" || value == "right") {
                // A one-sided buffer lies left of the line for a positive
                // radius: the right side is the left one of a negative radius.
                style.single_sided = true;
                if (value == "right") radius = -radius;
            } else {
                return bad_value();
            }
        } else {
            fault = "unknown buffer parameter '" + token.substr(0, eq) + "'";
            return false;
        }
    }
    return true;
}

}  // namespace

// A GeoPackage geometry answers its type as GeoPackage columns and their
// triggers name it ("POINT"); a library geometry the SQL/MM name.
void fn_ST_GeometryType(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    if (argc > 0 && sqlite3_value_type(argv[0]) == SQLITE_BLOB &&
        looks_like_gpb(static_cast<const unsigned char *>(sqlite3_value_blob(argv[0])),
                       size_t(sqlite3_value_bytes(argv[0]))))
        return fn_StGeometryType(ctx, argc, argv);
    Call call(ctx, argc, argv);
    if (!call.read("G")) return;
    const orbeGeomColl *g = call.geom(0);
    // An EMPTY geometry has no items; its declared type names it.
    const bool empty = !g->first_point && !g->first_linestring && !g->first_polygon;
    const char *name = st_type_name(empty ? g->declared_type : orbeGeometryType(call.geom(0)));
    if (!name) return call.raise("argument 1 has no geometry type");
    call.text_result(name);
}

// Linework and points add nothing; every ring of every polygon adds its length.
void fn_ST_Perimeter(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return;
    double total = 0.0;
    for (const orbePolygon *g = call.geom(0)->first_polygon; g; g = g->next) {
        if (g->exterior) total += orbeMeasureLength(g->exterior->coords, g->exterior->points);
        for (int i = 0; g->interiors && i < g->num_interiors; i++)
            total += orbeMeasureLength(g->interiors[i].coords, g->interiors[i].points);
    }
    call.double_result(total);
}

void fn_ST_Buffer(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read(argc > 2 ? "GRT" : "GR")) return;
    geos_ops::BufferStyle style;
    double radius = call.real(1);
    if (argc > 2) {
        std::string fault;
        if (!parse_buffer_style(std::string(call.text(2), size_t(call.text_bytes(2))), style, radius, fault))
            return call.raise(fault);
    }
    geometry_answer(call, geos_ops::buffer_with_style(call.geom(0), radius, style));
}

void fn_ST_RelateMatrix(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("GG")) return;
    char matrix[10];
    if (!geos_ops::relate_matrix(call.geom(0), call.geom(1), matrix)) return call.raise_engine_error();
    call.text_result(std::string(matrix, 9));
}

void fn_ST_BuildArea(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    if (!call.read("G")) return;
    geometry_answer(call, geos_ops::build_area(call.geom(0)));
}

}  // namespace nerita::sql
