// planar.cpp -- planar measures that need no geometry engine: lengths,
// ring areas, centroids and orientation, point-in-ring tests, distance to a
// vertex chain and segment intersection.  The shapefile reader and writer
// use orbeClockwise() to tell exterior rings from holes.  These are C
// functions for programs that link the library; the SQL measures ("Area",
// "GLength", "Distance") go through the geometry engine instead.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "geometry/support.h"
#include "nerita/measures.h"

namespace {

// Shoelace sum over consecutive pairs, without wrapping from the last vertex
// to the first (a ring's closing vertex closes the sum).
double open_shoelace(const double *c, int n) {
    // The result is twice the signed area, positive when the vertices run counterclockwise. The
    // closed square 0,0 2,0 2,2 0,2 0,0 gives 0 + 4 + 4 + 0 = 8, so callers halve it to get 4.
    double s = 0.0;
    for (int i = 0; i + 1 < n; i++) s += c[2 * i] * c[2 * i + 3] - c[2 * i + 1] * c[2 * i + 2];
    return s;
}

double dist(double x1, double y1, double x2, double y2) {
    return std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
}

}  // namespace

extern "C" {

double orbeMeasureLength(double *coords, int vert) {
    if (!coords || vert <= 1) return 0.0;
    double total = 0.0;
    for (int i = 0; i + 1 < vert; i++)
        total += dist(coords[2 * i], coords[2 * i + 1], coords[2 * i + 2], coords[2 * i + 3]);
    return total;
}

// The absolute value drops the winding direction, so holes and exteriors both measure positive.
// The last vertex must repeat the first, as the sum does not close the ring itself.
double orbeMeasureArea(orbeRing *ring) {
    if (!ring || ring->points < 2 || !ring->coords) return 0.0;
    return std::fabs(open_shoelace(ring->coords, ring->points) * 0.5);
}

// Area-weighted centroid. A null ring reports -DBL_MAX in both outputs, and either output pointer
// may be null.
void orbeRingCentroid(orbeRing *ring, double *rx, double *ry) {
    if (!ring) {
        if (rx) *rx = -DBL_MAX;
        if (ry) *ry = -DBL_MAX;
        return;
    }
    const double *c = ring->coords;
    const int n = c ? ring->points : 0;  // a ring without coordinates has no vertices
    const double signed_area = n >= 2 ? open_shoelace(c, n) * 0.5 : 0.0;
    // The area stays signed here: a clockwise ring negates both this factor and the sums below, so
    // the signs cancel. Zero area makes the factor infinite and the outputs non-finite.
    const double f = 1.0 / (6.0 * signed_area);
    double sx = 0.0, sy = 0.0;
    for (int i = 1; i < n; i++) {
        const double x0 = c[2 * i - 2], y0 = c[2 * i - 1], x1 = c[2 * i], y1 = c[2 * i + 1];
        const double ci = x0 * y1 - x1 * y0;
        sx += (x0 + x1) * ci;
        sy += (y0 + y1) * ci;
    }
    if (rx) *rx = sx * f;
    if (ry) *ry = sy * f;
}

// Stores the winding in the ring itself: 1 for clockwise, 0 otherwise, including an empty ring or
// one of zero area.
void orbeClockwise(orbeRing *ring) {
    if (!ring) return;
    const int n = ring->points;
    if (n <= 0 || !ring->coords) {
        ring->clockwise = 0;
        return;
    }
    const double *c = ring->coords;
    double s = 0.0;
    for (int i = 0; i < n; i++) {
        // Wrapping to the first vertex lets an unclosed ring work too; on a closed ring the extra
        // pair is two equal points and adds nothing.
        const int j = (i + 1) % n;
        s += c[2 * i] * c[2 * j + 1] - c[2 * i + 1] * c[2 * j];
    }
    const double a = s * 0.5;
    ring->clockwise = (a >= 0.0) ? 0 : 1;
}

int orbeIsPointOnRingSurface(orbeRing *ring, double x, double y) {
    if (!ring || !ring->coords) return 0;
    // The closing vertex is left out, since the crossing loop joins the last remaining vertex to
    // the first by itself.
    const int m = ring->points - 1;
    if (m <= 1) return 0;
    return nerita::c_guard(0, [&] {
        std::vector<double> xs(static_cast<size_t>(m)), ys(static_cast<size_t>(m));
        for (int i = 0; i < m; i++) {
            xs[size_t(i)] = ring->coords[2 * i];
            ys[size_t(i)] = ring->coords[2 * i + 1];
        }
        const auto [minx, maxx] = std::minmax_element(xs.begin(), xs.end());
        const auto [miny, maxy] = std::minmax_element(ys.begin(), ys.end());
        if (x < *minx || x > *maxx || y < *miny || y > *maxy) return 0;
        int inside = 0;
        for (int i = 0, j = m - 1; i < m; j = i++) {
            const double xi = xs[size_t(i)], yi = ys[size_t(i)], xj = xs[size_t(j)], yj = ys[size_t(j)];
            // The half-open y ranges count a vertex shared by two edges on one side only, and
            // exclude horizontal edges, so yj - yi is never zero here. In a square from 0,0 to
            // 4,4, the point 1,2 lies left of the crossing at x = 4 but not of the one at x = 0:
            // one toggle, inside. The strict comparison puts 0,2 inside and 4,2 outside.
            if (((yi <= y && y < yj) || (yj <= y && y < yi)) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                inside = !inside;
        }
        return inside;
    });
}

int orbeIsPointOnPolygonSurface(orbePolygon *polyg, double x, double y) {
    if (!polyg || !orbeIsPointOnRingSurface(polyg->exterior, x, y)) return 0;
    // A point that the ring test places inside a hole is off the surface, which includes some
    // points on the hole's own edge.
    for (int i = 0; polyg->interiors && i < polyg->num_interiors; i++)
        if (orbeIsPointOnRingSurface(&polyg->interiors[i], x, y)) return 0;
    return 1;
}

// Returns DBL_MAX when there is no segment to measure against.
double orbeMinDistance(double x, double y, double *coords, int n_vert) {
    if (!coords || n_vert < 2) return DBL_MAX;
    double d = dist(x, y, coords[0], coords[1]);
    auto take = [&d](double candidate) {
        if (candidate < d) d = candidate;  // a NaN never replaces d
    };
    for (int i = 0; i + 1 < n_vert; i++) {
        const double x1 = coords[2 * i], y1 = coords[2 * i + 1];
        const double x2 = coords[2 * i + 2], y2 = coords[2 * i + 3];
        take(dist(x, y, x2, y2));
        // Position of the perpendicular foot along the segment, 0 at its start and 1 at its end.
        // For the point 1,3 and the segment 0,0 to 4,0 it is 4 / 16 = 0.25, giving foot 1,0 and
        // distance 3. A zero-length segment yields NaN, which fails the range test below, leaving
        // its end points to decide.
        const double u =
            ((x - x1) * (x2 - x1) + (y - y1) * (y2 - y1)) / ((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
        if (u >= 0.0 && u <= 1.0) take(dist(x, y, x1 + u * (x2 - x1), y1 + u * (y2 - y1)));
    }
    return d;
}

int orbeIntersect(double *xx, double *yy, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                  double y4) {
    const double minxa = std::min(x1, x2), maxxa = std::max(x1, x2);
    const double minya = std::min(y1, y2), maxya = std::max(y1, y2);
    const double minxb = std::min(x3, x4), maxxb = std::max(x3, x4);
    const double minyb = std::min(y3, y4), maxyb = std::max(y3, y4);
    // Boxes that merely touch are rejected as well, so segments meeting only at a shared extreme
    // do not count as intersecting.
    if (minxa >= maxxb || minya >= maxyb || minxb >= maxxa || minyb >= maxya) return 0;
    const bool vert_a = x2 == x1;
    const bool vert_b = x4 == x3;
    // DBL_MAX stands for a vertical slope, so two vertical segments compare equal below and are
    // refused like other parallels, collinear overlaps included.
    const double ma = vert_a ? DBL_MAX : (y2 - y1) / (x2 - x1);
    const double mb = vert_b ? DBL_MAX : (y4 - y3) / (x4 - x3);
    if (ma == mb) return 0;
    const double ba = vert_a ? 0.0 : y1 - ma * x1;
    const double bb = vert_b ? 0.0 : y3 - mb * x3;
    double x, y;
    if (vert_a) {
        x = x1;
        y = mb * x1 + bb;
    } else if (vert_b) {
        x = x3;
        y = ma * x3 + ba;
    } else {
        // Solves the two line equations. For 0,0 to 2,2 and 0,2 to 2,0 the slopes are 1 and -1 and
        // the intercepts 0 and 2, so k = -0.5 and the point is 1,1.
        const double k = 1.0 / (mb - ma);
        x = (ba - bb) * k;
        y = (mb * ba - ma * bb) * k;
    }
    // The solution lies on the infinite lines, so it must also fall within both segments' boxes.
    // The outputs stay untouched when it does not.
    const bool in_a = minxa <= x && x <= maxxa && minya <= y && y <= maxya;
    const bool in_b = minxb <= x && x <= maxxb && minyb <= y && y <= maxyb;
    if (!(in_a && in_b)) return 0;
    if (xx) *xx = x;
    if (yy) *yy = y;
    return 1;
}

}  // extern "C"
