// reproject_cache.h -- reprojection of a geometry in place, through the
// calling thread's cache of PROJ transformations.
//
// Each thread keeps its own PROJ context and a small least-recently-used
// cache of transformations keyed by the (source, target) definition texts,
// so a statement that reprojects many rows between the same two reference
// systems builds the transformation once.  The cache and the context are
// released when the thread ends.
//
// A caller that reprojects row after row (a statement's memo) may keep the
// handle itself between calls and skip the lookup:
//
//     TransformationRef ref = find_transformation(source, target);
//     ... later, on any row ...
//     if (!transformation_alive(ref.stamp)) ref = find_transformation(source, target);
//     reproject_pairs(xy, 1, ref.op);
#ifndef NERITA_OPERATIONS_REPROJECT_CACHE_H
#define NERITA_OPERATIONS_REPROJECT_CACHE_H

#include <cstddef>
#include <cstdint>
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

// A transformation of the calling thread's cache.  op is null when PROJ
// rejects either definition.  The handle belongs to the cache and stays
// usable while transformation_alive(stamp) holds: the stamp is unique to one
// thread's cache and changes whenever the cache drops an entry, so a kept
// handle is never used on another thread or after its release.
struct TransformationRef {
    PJ *op = nullptr;
    uint64_t stamp = 0;  // 0 for none
};
TransformationRef find_transformation(std::string_view source, std::string_view target);
bool transformation_alive(uint64_t stamp) noexcept;

// The reprojections above through a transformation already found (op null
// gives rejected_crs).
Reprojection reproject_in_place(orbeGeomColl *geom, PJ *op);
Reprojection reproject_pairs(double *xy, size_t n, PJ *op);

// A new PROJ context hardened for definitions from outside (no network
// unless NERITA_PROJ_NETWORK says so, regular files only, no log output);
// null when PROJ cannot make one.  The caller destroys it.
PJ_CONTEXT *create_hardened_proj_context();

}  // namespace nerita

#endif
