// geos_convert.h -- moving geometries between the library's model and the
// GEOS engine, for the bridge functions and the SQL spatial operations.
//
// Geometries go to the engine exactly as their WKB would be read by it (the
// same class choice, item order and the same refusals of malformed rings and
// lines), but built straight from the coordinate arrays, with two safety
// rules of their own (see to_geos).  Answers come back
// exactly as decoding the engine's WKB would give them; an answer with a
// collection nested inside a collection really goes through WKB, so that its
// decoding stays the WKB decoder's.
#ifndef NERITA_OPERATIONS_GEOS_CONVERT_H
#define NERITA_OPERATIONS_GEOS_CONVERT_H

#include <memory>

#include "geometry/support.h"
#include "operations/geos_context.h"

namespace nerita {

struct GeosDeleter {
    GEOSContextHandle_t handle;
    void operator()(GEOSGeometry *g) const noexcept {
        if (g) GEOSGeom_destroy_r(handle, g);
    }
};
using GeosPtr = std::unique_ptr<GEOSGeometry, GeosDeleter>;

inline GeosPtr geos_ptr(GEOSContextHandle_t h, GEOSGeometry *g) { return GeosPtr(g, GeosDeleter{h}); }

// The engine geometry of a collection, its empty parts left out; null when
// it has no items, holds a NaN or infinite coordinate (the engine is not safe
// with those), or the engine refuses it (engine messages go to the handler).
GeosPtr to_geos(GEOSContextHandle_t h, orbeGeomColl *geom);
// The engine geometry of one linestring (a LINESTRING); null as above.
GeosPtr linestring_to_geos(GEOSContextHandle_t h, const orbeLinestring *line);
// True when a point, line or ring of the collection has a NaN or infinite
// coordinate (the empty point, both coordinates NaN, excepted).
bool has_non_finite_coordinate(const orbeGeomColl *geom);
// A new collection (SRID -1) holding the engine's answer; an empty answer
// gives a collection with no items.  Null only when a nested answer cannot
// be written or decoded.
GeomPtr from_geos(GEOSContextHandle_t h, const GEOSGeometry *g);

}  // namespace nerita

#endif
