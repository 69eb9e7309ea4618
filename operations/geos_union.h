// geos_union.h -- unions of many geometries in one cascaded engine
// operation, for ST_UnaryUnion and the ST_Union aggregate.
//
//     UnionCollector all;
//     for (each row) if (!all.add(geom)) ... the engine refused the row ...
//     GeomPtr u = all.finish();   // one GEOSUnaryUnion over every row
//
// The collector keeps the rows as engine geometries (converted once, as they
// arrive) and releases them on finish() or destruction.
#ifndef NERITA_OPERATIONS_GEOS_UNION_H
#define NERITA_OPERATIONS_GEOS_UNION_H

#include <vector>

#include "geometry/support.h"
#include "operations/geos_context.h"

namespace nerita {

// The union of the geometry's own items (their overlaps dissolved); null
// when the engine cannot take it or fails.  Keeps the SRID.
GeomPtr unary_union(orbeGeomColl *geom);

class UnionCollector {
public:
    UnionCollector() = default;
    ~UnionCollector();
    UnionCollector(const UnionCollector &) = delete;
    UnionCollector &operator=(const UnionCollector &) = delete;

    // Adds a geometry; false when the engine cannot take it.  A geometry with
    // no items adds nothing (and answers true).
    bool add(orbeGeomColl *geom);
    bool empty() const { return parts_.empty(); }
    // The union of everything added (SRID -1); null when nothing was added or
    // the engine failed.  The collector is empty afterwards.
    GeomPtr finish();

private:
    std::vector<GEOSGeometry *> parts_;  // owned
    bool only_polygons_ = true;          // every part is a single POLYGON
};

}  // namespace nerita

#endif
