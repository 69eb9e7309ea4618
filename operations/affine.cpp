// affine.cpp -- in-place affine steps over every vertex of a geometry
// (shift, scale, rotate, reflect, swap of X and Y) and the degree/radian
// conversions.  From SQL they are "ShiftCoords", "ScaleCoords",
// "RotateCoords", "ReflectCoords" and "SwapCoords" (each also under its long
// "...Coordinates" name); see sql/fn_transform.cpp.
#include <cmath>
#include <utility>

#include "geometry/support.h"
#include "nerita/transform.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

// Calls fn(x, y) on every coordinate pair: the points, then the linestrings'
// vertices, then each polygon's exterior ring followed by its holes.  Lists
// with no vertices are skipped.
template <class F>
void for_each_xy(orbeGeomColl *geom, F &&fn) {
    auto vertices = [&fn](double *c, int n) {
        if (!c) return;
        for (int i = 0; i < n; i++) fn(c[2 * i], c[2 * i + 1]);
    };
    for (orbePoint *p = geom->first_point; p; p = p->next) fn(p->x, p->y);
    for (orbeLinestring *l = geom->first_linestring; l; l = l->next) vertices(l->coords, l->points);
    for (orbePolygon *g = geom->first_polygon; g; g = g->next) {
        if (g->exterior) vertices(g->exterior->coords, g->exterior->points);
        for (int i = 0; g->interiors && i < g->num_interiors; i++)
            vertices(g->interiors[i].coords, g->interiors[i].points);
    }
}

// Applies fn to every vertex, then refreshes the bounding rectangles.
template <class F>
void transform_in_place(orbeGeomColl *geom, F &&fn) {
    if (!geom) return;
    for_each_xy(geom, fn);
    orbeMbrGeometry(geom);
}

}  // namespace

extern "C" {

void orbeShiftCoords(orbeGeomColl *geom, double shift_x, double shift_y) {
    transform_in_place(geom, [=](double &x, double &y) {
        x += shift_x;
        y += shift_y;
    });
}

void orbeScaleCoords(orbeGeomColl *geom, double scale_x, double scale_y) {
    transform_in_place(geom, [=](double &x, double &y) {
        x *= scale_x;
        y *= scale_y;
    });
}

void orbeRotateCoords(orbeGeomColl *geom, double angle) {
    const double a = angle * kDegToRad;
    const double ca = std::cos(a);
    const double sa = std::sin(a);
    transform_in_place(geom, [=](double &x, double &y) {
        const double x0 = x;
        const double y0 = y;
        x = ca * x0 + sa * y0;
        y = ca * y0 - sa * x0;
    });
}

void orbeReflectCoords(orbeGeomColl *geom, int x_axis, int y_axis) {
    transform_in_place(geom, [=](double &x, double &y) {
        if (x_axis) x = -x;
        if (y_axis) y = -y;
    });
}

void orbeSwapCoords(orbeGeomColl *geom) {
    transform_in_place(geom, [](double &x, double &y) { std::swap(x, y); });
}

double orbeRadsToDegs(double rads) { return rads * kRadToDeg; }

double orbeDegsToRads(double degs) { return degs * kDegToRad; }

}  // extern "C"
