// point_in_area.h -- locates points against one valid polygonal engine
// geometry, many times, without building an engine point for each.
//
// The prepared predicates keep a polygon for a run of candidate points; the
// engine's own answer for a point comes from its indexed point-in-area
// locator (a ray-crossing count over the rings' segments, with a filtered
// orientation test).  PointInArea makes that same count over the same
// segments, read from the engine geometry, cut into horizontal bands so that
// a point meets only the segments of its band:
//
//     PointInArea where;
//     if (where.build(h, polygon)) switch (where.locate(x, y)) { ... }
//
// Where the engine's orientation filter would not decide (a point almost on
// a segment), locate() answers Unsure and the caller asks the engine; every
// other answer is the one the engine gives, computed the same way.
#ifndef NERITA_OPERATIONS_POINT_IN_AREA_H
#define NERITA_OPERATIONS_POINT_IN_AREA_H

#include <cstdint>
#include <vector>

#include "operations/geos_context.h"

namespace nerita::geos_ops {

class PointInArea {
public:
    enum class Location { Interior, Boundary, Exterior, Unsure };

    // Reads the segments of a Polygon or MultiPolygon; false (and nothing
    // kept) for any other type or when a ring cannot be read.
    bool build(GEOSContextHandle_t h, const GEOSGeometry *area);
    bool built() const { return !segments_.empty(); }
    Location locate(double x, double y) const;
    // Bytes held, for the cache's accounting.
    size_t bytes() const;

private:
    struct Segment {
        double x1, y1, x2, y2;
    };
    bool add_ring(GEOSContextHandle_t h, const GEOSGeometry *ring);
    int band_of(double y) const;

    std::vector<Segment> segments_;
    double min_y_ = 0, max_y_ = 0, band_height_ = 0;
    int bands_ = 0;
    std::vector<uint32_t> band_start_;  // bands_ + 1 offsets into band_items_
    std::vector<uint32_t> band_items_;  // segment indexes, band by band
};

}  // namespace nerita::geos_ops

#endif
