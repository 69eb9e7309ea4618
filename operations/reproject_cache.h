// reproject_cache.h -- reprojection of a geometry in place, through the
// calling thread's cache of PROJ transformations.
//
// Each thread keeps its own PROJ context and a small least-recently-used
// cache of transformations keyed by the (source, target) definition texts,
// so a statement that reprojects many rows between the same two reference
// systems builds the transformation once.  The cache and the context are
// released when the thread ends.
#ifndef NERITA_OPERATIONS_REPROJECT_CACHE_H
#define NERITA_OPERATIONS_REPROJECT_CACHE_H

#include <cstddef>
#include <string_view>

#include <proj.h>

#include "nerita/core.h"

namespace nerita {

enum class Reprojection {
    done,              // every vertex reprojected
    rejected_crs,      // a definition text does not describe a reference system
    failed_transform,  // some vertex could not be transformed (geom partly changed)
};

// Reprojects every vertex of geom from the reference system described by
// source to the one described by target.  Geographic systems take and give
// degrees, longitude as X.  Refreshes the rectangles on success.
Reprojection reproject_in_place(orbeGeomColl *geom, std::string_view source, std::string_view target);

// The same for n interleaved X, Y pairs (xy holds 2n doubles).
Reprojection reproject_pairs(double *xy, size_t n, std::string_view source, std::string_view target);

// A new PROJ context hardened for definitions from outside (no network
// unless NERITA_PROJ_NETWORK says so, regular files only, no log output);
// null when PROJ cannot make one.  The caller destroys it.
PJ_CONTEXT *create_hardened_proj_context();

}  // namespace nerita

#endif
