// kml_gml.h -- KML and GML 2 / GML 3 geometry elements for ST_AsKML and
// ST_AsGML.  The coordinates are written as they are (reprojection to
// WGS 84 for KML is the caller's business), as shortest round-trip decimals
// or with at most precision decimals when precision is not negative.
//
// KML: <Point><coordinates>x,y</coordinates></Point>, <LineString>,
// <Polygon> with <outerBoundaryIs> and one <innerBoundaryIs> per interior
// ring, each holding a <LinearRing>; anything with several items is a
// <MultiGeometry>.  KML has no EMPTY form: an EMPTY geometry is written as
// an empty <MultiGeometry/>.
//
// GML 2: gml:Point, gml:LineString, gml:Polygon (gml:outerBoundaryIs,
// gml:innerBoundaryIs) with gml:coordinates "x,y x,y"; gml:MultiPoint
// (gml:pointMember), gml:MultiLineString (gml:lineStringMember),
// gml:MultiPolygon (gml:polygonMember), gml:MultiGeometry
// (gml:geometryMember).  GML 3: gml:pos and gml:posList "x y x y",
// gml:exterior / gml:interior, gml:MultiCurve (gml:curveMember) and
// gml:MultiSurface (gml:surfaceMember) for the multi-line and multi-polygon
// types.  The outer element carries srsName="EPSG:n" when the SRID is
// positive; an EMPTY geometry is the empty element of its type.
#ifndef NERITA_ENCODINGS_KML_GML_H
#define NERITA_ENCODINGS_KML_GML_H

#include <string>

#include "geometry/support.h"

namespace nerita {

// Append the element to out; false when a coordinate is NaN or infinite.
bool write_kml(const orbeGeomColl *geom, std::string &out, int precision = -1);
// version 2 or 3 (any other value is taken as 2).
bool write_gml(const orbeGeomColl *geom, std::string &out, int version, int precision = -1);

}  // namespace nerita

#endif
