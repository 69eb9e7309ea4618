// geojson.h -- GeoJSON geometry objects (RFC 7946) for ST_AsGeoJSON and
// ST_GeomFromGeoJSON.
//
// Writing gives the geometry object alone, compact (no spaces):
//     {"type":"Point","coordinates":[1,2]}
// Point, LineString, Polygon, MultiPoint, MultiLineString, MultiPolygon and
// GeometryCollection, the type chosen as for WKT (empty_geometry.h); EMPTY
// geometries have an empty "coordinates" (or "geometries") array.  Numbers
// are the shortest round-trip decimals, or have at most max_decimal_digits
// decimals when that is not negative.
//
// Reading takes any geometry object through a small strict JSON parser
// (RFC 8259: no comments, no trailing commas, no NaN, escapes and UTF-8
// checked, nesting at most kMaxJsonDepth deep).  Members other than "type",
// "coordinates", "geometries" and "crs" are ignored ("bbox", foreign
// members).  The SRID is 4326 unless a legacy "crs" member names another
// EPSG code ({"type":"name","properties":{"name":"EPSG:32632"}}, also as
// "urn:ogc:def:crs:EPSG::32632"; "urn:ogc:def:crs:OGC:1.3:CRS84" is 4326).
// Positions need exactly 2 numbers: 3 values (Z) or more are refused.
// Features and FeatureCollections are not geometry objects and are refused.
// Errors read
//     invalid GeoJSON at character 17: expected ':'
// with the 1-based character index of the fault (0 when the fault is about
// the whole text).  Allocation failures throw std::bad_alloc.
#ifndef NERITA_ENCODINGS_GEOJSON_H
#define NERITA_ENCODINGS_GEOJSON_H

#include <cstddef>
#include <string>

#include "geometry/support.h"

namespace nerita {

constexpr int kMaxJsonDepth = 64;

// Appends the geometry object of geom; false when a coordinate is NaN or
// infinite (a point of two NaN coordinates is an EMPTY member).
bool write_geojson(const orbeGeomColl *geom, std::string &out, int max_decimal_digits = -1);

// The geometry of a GeoJSON geometry object; null with error set when the
// text is not acceptable.
GeomPtr read_geojson(const char *text, size_t length, std::string &error);

}  // namespace nerita

#endif
