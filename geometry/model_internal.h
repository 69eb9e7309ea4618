// model_internal.h -- helpers of the geometry model used inside the library
// (the SQL accessors and the encoders), not exported.
#ifndef NERITA_GEOMETRY_MODEL_INTERNAL_H
#define NERITA_GEOMETRY_MODEL_INTERNAL_H

#include "nerita/core.h"

namespace nerita {

// The collection's only linestring when it holds exactly one linestring and
// nothing else; null otherwise.
orbeLinestring *single_linestring(const orbeGeomColl *geom);
// The collection's only polygon when it holds exactly one polygon and nothing
// else; null otherwise.
orbePolygon *single_polygon(const orbeGeomColl *geom);
// 1 when one of the first n vertices equals (x, y) exactly.
int has_coordinate(const double *coords, int n, double x, double y);
// Numbers of points, linestrings and polygons.
void count_items(const orbeGeomColl *geom, int &points, int &lines, int &polygons);
// The class code of a collection with these counts and declared type (the
// rule shared by orbeGeometryType and the encoders).
int class_for(int points, int lines, int polygons, int declared);
// What the encoders do first: recompute the rectangle, then the class to
// write (0 when the collection has no items).
int encoding_class(orbeGeomColl *geom);

}  // namespace nerita

#endif
