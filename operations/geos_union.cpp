// geos_union.cpp -- cascaded unions through the engine (see geos_union.h).
#include "operations/geos_union.h"

#include "operations/geos_convert.h"

namespace nerita {

GeomPtr unary_union(orbeGeomColl *geom) {
    GEOSContextHandle_t h = geos_handle();
    GeosPtr g = to_geos(h, geom);
    if (!g) return nullptr;
    GeosPtr answer = geos_ptr(h, GEOSUnaryUnion_r(h, g.get()));
    g.reset();
    if (!answer) return nullptr;
    GeomPtr out = from_geos(h, answer.get());
    if (out) out->srid = geom->srid;
    return out;
}

UnionCollector::~UnionCollector() {
    GEOSContextHandle_t h = geos_handle();
    for (GEOSGeometry *g : parts_) GEOSGeom_destroy_r(h, g);
}

bool UnionCollector::add(orbeGeomColl *geom) {
    if (!geom || (!geom->first_point && !geom->first_linestring && !geom->first_polygon)) return true;
    GEOSContextHandle_t h = geos_handle();
    parts_.reserve(parts_.size() + 1);  // may throw before the engine geometry exists
    GeosPtr g = to_geos(h, geom);
    if (!g) return false;
    if (GEOSGeomTypeId_r(h, g.get()) != GEOS_POLYGON) only_polygons_ = false;
    parts_.push_back(g.release());
    return true;
}

GeomPtr UnionCollector::finish() {
    if (parts_.empty()) return nullptr;
    GEOSContextHandle_t h = geos_handle();
    // The collection takes the parts over, even when it cannot be made.
    std::vector<GEOSGeometry *> parts;
    parts.swap(parts_);
    // Rows of single polygons go to the engine as one MULTIPOLYGON, whose
    // union takes the engine's cascaded polygon path directly.
    const int type = only_polygons_ ? GEOS_MULTIPOLYGON : GEOS_GEOMETRYCOLLECTION;
    only_polygons_ = true;
    GeosPtr all = geos_ptr(h, GEOSGeom_createCollection_r(h, type, parts.data(), unsigned(parts.size())));
    if (!all) return nullptr;
    GeosPtr answer = geos_ptr(h, GEOSUnaryUnion_r(h, all.get()));
    all.reset();
    if (!answer) return nullptr;
    return from_geos(h, answer.get());
}

}  // namespace nerita
