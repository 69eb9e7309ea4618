// geos_ops.h -- the geometry-engine operations behind the exported orbe
// functions of nerita/operations.h, for callers inside the library.
//
// They answer exactly as their orbe twins (same failure values, SRIDs and
// declared types), but leave the rectangles of their inputs as they are:
// the orbe functions refresh those first, callers that throw their inputs
// away afterwards (the SQL functions) skip that work.
#ifndef NERITA_OPERATIONS_GEOS_OPS_H
#define NERITA_OPERATIONS_GEOS_OPS_H

#include <string>

#include "nerita/core.h"

namespace nerita::geos_ops {

orbeGeomColl *buffer(orbeGeomColl *geom, double radius, int points);
orbeGeomColl *convex_hull(orbeGeomColl *geom);
orbeGeomColl *simplify(orbeGeomColl *geom, double tolerance);
orbeGeomColl *simplify_preserve_topology(orbeGeomColl *geom, double tolerance);
orbeGeomColl *boundary(orbeGeomColl *geom);
orbeGeomColl *intersection(orbeGeomColl *a, orbeGeomColl *b);
orbeGeomColl *difference(orbeGeomColl *a, orbeGeomColl *b);
orbeGeomColl *sym_difference(orbeGeomColl *a, orbeGeomColl *b);
orbeGeomColl *union_of(orbeGeomColl *a, orbeGeomColl *b);

int point_on_surface(orbeGeomColl *geom, double *x, double *y);
int centroid(orbeGeomColl *geom, double *x, double *y);

int is_valid(orbeGeomColl *geom);
int is_simple(orbeGeomColl *geom);
int is_ring(const orbeLinestring *line);

int distance(orbeGeomColl *a, orbeGeomColl *b, double *dist);
int area(orbeGeomColl *geom, double *value);
int length(orbeGeomColl *geom, double *value);

int relate(orbeGeomColl *a, orbeGeomColl *b, const char *pattern);
int equals(orbeGeomColl *a, orbeGeomColl *b);
int intersects(orbeGeomColl *a, orbeGeomColl *b);
int disjoint(orbeGeomColl *a, orbeGeomColl *b);
int overlaps(orbeGeomColl *a, orbeGeomColl *b);
int crosses(orbeGeomColl *a, orbeGeomColl *b);
int touches(orbeGeomColl *a, orbeGeomColl *b);
int within(orbeGeomColl *a, orbeGeomColl *b);
int contains(orbeGeomColl *a, orbeGeomColl *b);
int covers(orbeGeomColl *a, orbeGeomColl *b);
int covered_by(orbeGeomColl *a, orbeGeomColl *b);

orbeGeomColl *polygonize(const orbeGeomColl *geom, int force_multi);

// The buffer of the engine's parameter set: segments per quarter circle, end
// cap and join styles, mitre limit, and a one-sided buffer (left of the line
// for a positive radius, right for a negative one).
struct BufferStyle {
    enum Cap { round_cap = 1, flat_cap = 2, square_cap = 3 };
    enum Join { round_join = 1, mitre_join = 2, bevel_join = 3 };
    int quadrant_segments = 8;
    Cap cap = round_cap;
    Join join = round_join;
    double mitre_limit = 5.0;
    bool single_sided = false;
};
orbeGeomColl *buffer_with_style(orbeGeomColl *geom, double radius, const BufferStyle &style);
// The DE-9IM matrix of a and b (nine characters); false when the engine
// cannot compute it.
bool relate_matrix(orbeGeomColl *a, orbeGeomColl *b, char matrix[10]);
// The polygons the lines (or rings) of geom enclose, holes taken in turn.
orbeGeomColl *build_area(orbeGeomColl *geom);
// ---- validity, nearness, lines and constructions of the ST_ functions ----
// Geometry answers are null when the engine fails; the answer gets the
// first argument's SRID.  Tests answer 1, 0 or -1; measures 1 and the value,
// or 0.
orbeGeomColl *make_valid(orbeGeomColl *geom);
// The engine's reason text ("Valid Geometry", "Self-intersection[5 5]").
int is_valid_reason(orbeGeomColl *geom, std::string &reason);
// Whether it is valid, the engine's reason without its location, and the
// location (x, y left as they are when the engine names none).
int is_valid_detail(orbeGeomColl *geom, int &valid, std::string &reason, double &x, double &y);

// The nearest points of a and b: xy[0..1] on a, xy[2..3] on b.
int nearest_points(orbeGeomColl *a, orbeGeomColl *b, double xy[4]);
// densify <= 0: the discrete measure over the vertices only.
int hausdorff_distance(orbeGeomColl *a, orbeGeomColl *b, double densify, double *value);
int frechet_distance(orbeGeomColl *a, orbeGeomColl *b, double densify, double *value);
// The greatest distance between a point of a and a point of b.
int max_distance(orbeGeomColl *a, orbeGeomColl *b, double *value);

// The point at a fraction of the line's length.
orbeGeomColl *interpolate_normalized(orbeGeomColl *line, double fraction);
// The fraction of the line's length at the point of the line nearest to pt.
int project_normalized(orbeGeomColl *line, orbeGeomColl *pt, double *fraction);
orbeGeomColl *line_merge(orbeGeomColl *geom);
orbeGeomColl *offset_curve(orbeGeomColl *geom, double distance, int quadsegs, int join, double mitre_limit);
orbeGeomColl *densify(orbeGeomColl *geom, double max_segment_length);
orbeGeomColl *reverse(orbeGeomColl *geom);

orbeGeomColl *node(orbeGeomColl *geom);
orbeGeomColl *snap(orbeGeomColl *a, orbeGeomColl *b, double tolerance);
orbeGeomColl *shared_paths(orbeGeomColl *a, orbeGeomColl *b);
orbeGeomColl *concave_hull(orbeGeomColl *geom, double ratio, int allow_holes);
// envelope may be null (the engine's own frame).
orbeGeomColl *voronoi(orbeGeomColl *geom, orbeGeomColl *envelope, double tolerance, int only_edges);
orbeGeomColl *delaunay(orbeGeomColl *geom, double tolerance, int only_edges);
orbeGeomColl *reduce_precision(orbeGeomColl *geom, double grid_size);

}  // namespace nerita::geos_ops

#endif
