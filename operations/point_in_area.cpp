// point_in_area.cpp -- the engine's ray-crossing point location, over bands
// of segments (see point_in_area.h).
#include "operations/point_in_area.h"

#include <algorithm>
#include <cmath>

namespace nerita::geos_ops {
namespace {

// The engine's filtered orientation of q against the segment p1 -> p2
// (1 left, -1 right, 0 collinear), computed in the same order with the same
// error bound; 2 where its filter does not decide (the engine then
// computes in double-double, which this does not attempt).
int filtered_orientation(double pax, double pay, double pbx, double pby, double pcx, double pcy) {
    constexpr double kSafeEpsilon = 1e-15;
    const double detleft = (pax - pcx) * (pby - pcy);
    const double detright = (pay - pcy) * (pbx - pcx);
    const double det = detleft - detright;
    double detsum;
    if (detleft > 0.0) {
        if (detright <= 0.0) return (det > 0) - (det < 0);
        detsum = detleft + detright;
    } else if (detleft < 0.0) {
        if (detright >= 0.0) return (det > 0) - (det < 0);
        detsum = -detleft - detright;
    } else {
        return (det > 0) - (det < 0);
    }
    const double errbound = kSafeEpsilon * detsum;
    if (det >= errbound || -det >= errbound) return (det > 0) - (det < 0);
    return 2;
}

}  // namespace

bool PointInArea::add_ring(GEOSContextHandle_t h, const GEOSGeometry *ring) {
    const GEOSCoordSequence *seq = ring ? GEOSGeom_getCoordSeq_r(h, ring) : nullptr;
    unsigned n = 0;
    if (!seq || !GEOSCoordSeq_getSize_r(h, seq, &n)) return false;
    double px = 0, py = 0;
    for (unsigned i = 0; i < n; i++) {
        double x, y;
        if (!GEOSCoordSeq_getXY_r(h, seq, i, &x, &y)) return false;
        if (i > 0) segments_.push_back({px, py, x, y});
        px = x;
        py = y;
    }
    return true;
}

bool PointInArea::build(GEOSContextHandle_t h, const GEOSGeometry *area) {
    segments_.clear();
    const int type = area ? GEOSGeomTypeId_r(h, area) : -1;
    if (type != GEOS_POLYGON && type != GEOS_MULTIPOLYGON) return false;
    const int parts = type == GEOS_POLYGON ? 1 : GEOSGetNumGeometries_r(h, area);
    for (int p = 0; p < parts; p++) {
        const GEOSGeometry *polygon = type == GEOS_POLYGON ? area : GEOSGetGeometryN_r(h, area, p);
        const int holes = polygon ? GEOSGetNumInteriorRings_r(h, polygon) : -1;
        bool ok = holes >= 0 && add_ring(h, GEOSGetExteriorRing_r(h, polygon));
        for (int i = 0; ok && i < holes; i++) ok = add_ring(h, GEOSGetInteriorRingN_r(h, polygon, i));
        if (!ok) {
            segments_.clear();
            return false;
        }
    }
    if (segments_.empty() || segments_.size() > UINT32_MAX / 4) {
        segments_.clear();
        return false;
    }
    min_y_ = max_y_ = segments_[0].y1;
    for (const Segment &s : segments_) {
        min_y_ = std::min({min_y_, s.y1, s.y2});
        max_y_ = std::max({max_y_, s.y1, s.y2});
    }
    if (!std::isfinite(min_y_) || !std::isfinite(max_y_)) {
        segments_.clear();
        return false;
    }
    // About two segments a band: a point meets a handful of segments.
    bands_ = int(std::min<size_t>(segments_.size() / 2 + 1, 1u << 16));
    band_height_ = (max_y_ - min_y_) / bands_;
    if (!(band_height_ > 0)) bands_ = 1;
    std::vector<uint32_t> counts(size_t(bands_) + 1, 0);
    for (const Segment &s : segments_)
        for (int b = band_of(std::min(s.y1, s.y2)), e = band_of(std::max(s.y1, s.y2)); b <= e; b++) counts[b]++;
    band_start_.assign(size_t(bands_) + 1, 0);
    for (int b = 0; b < bands_; b++) band_start_[b + 1] = band_start_[b] + counts[b];
    band_items_.assign(band_start_[bands_], 0);
    std::vector<uint32_t> fill(band_start_.begin(), band_start_.end() - 1);
    for (uint32_t i = 0; i < segments_.size(); i++) {
        const Segment &s = segments_[i];
        for (int b = band_of(std::min(s.y1, s.y2)), e = band_of(std::max(s.y1, s.y2)); b <= e; b++)
            band_items_[fill[b]++] = i;
    }
    return true;
}

// The band of a y within [min_y, max_y]; monotonic in y, so a segment listed
// in the bands of its lowest and highest y is in the band of every y between.
int PointInArea::band_of(double y) const {
    if (bands_ <= 1) return 0;
    const double f = (y - min_y_) / band_height_;
    if (!(f >= 0)) return 0;
    if (f >= double(bands_ - 1)) return bands_ - 1;
    return int(f);
}

PointInArea::Location PointInArea::locate(double x, double y) const {
    if (segments_.empty()) return Location::Unsure;
    // No segment reaches a y outside the rings' range: no crossing, no boundary.
    if (y < min_y_ || y > max_y_) return Location::Exterior;
    const int band = band_of(y);
    int crossings = 0;
    for (uint32_t k = band_start_[band]; k < band_start_[band + 1]; k++) {
        const Segment &s = segments_[band_items_[k]];
        // The engine's count for one segment (its ray runs towards +x).
        if (s.x1 < x && s.x2 < x) continue;
        if (x == s.x2 && y == s.y2) return Location::Boundary;
        if (s.y1 == y && s.y2 == y) {
            if (x >= std::min(s.x1, s.x2) && x <= std::max(s.x1, s.x2)) return Location::Boundary;
            continue;
        }
        if ((s.y1 > y && s.y2 <= y) || (s.y2 > y && s.y1 <= y)) {
            int orient = filtered_orientation(s.x1, s.y1, s.x2, s.y2, x, y);
            if (orient == 2) return Location::Unsure;
            if (orient == 0) return Location::Boundary;
            if (s.y2 < s.y1) orient = -orient;
            if (orient > 0) crossings++;
        }
    }
    return (crossings & 1) ? Location::Interior : Location::Exterior;
}

size_t PointInArea::bytes() const {
    return segments_.capacity() * sizeof(Segment) + (band_start_.capacity() + band_items_.capacity()) * sizeof(uint32_t);
}

}  // namespace nerita::geos_ops
