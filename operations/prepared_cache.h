// prepared_cache.h -- binary predicates that reuse a prepared engine
// geometry when one argument repeats from call to call.
//
// A spatial join calls Contains(poly, pt) once per candidate pair, and the
// outer geometry is the same BLOB for a run of rows.  prepared_test() keys
// each argument by its BLOB bytes (length and a hash, then the bytes
// themselves), and once an argument has been seen on two calls in a row it
// keeps the argument's engine geometry and prepared form in a small
// per-thread LRU; later calls with those bytes run the prepared predicate
// against the other argument only.  An answer is never stale: a cached entry
// is used only for byte-identical input.  Arguments that change on every
// call cost two hashes and the plain engine test, as before.
//
//     const int r = prepared_test(PreparedTest::Contains, a_bytes, a_size, a, b_bytes, b_size, b);
#ifndef NERITA_OPERATIONS_PREPARED_CACHE_H
#define NERITA_OPERATIONS_PREPARED_CACHE_H

#include <cstddef>

#include "nerita/core.h"

namespace nerita::geos_ops {

enum class PreparedTest { Intersects, Disjoint, Contains, Within, Covers, CoveredBy, Touches, Crosses, Overlaps };

// test(a, b) as the plain engine predicate answers it: 1, 0, 2 for an
// engine exception, -1 when an argument cannot be handed to the engine.
// a_bytes/b_bytes are the BLOBs the geometries were decoded from.
int prepared_test(PreparedTest test, const unsigned char *a_bytes, size_t a_size, orbeGeomColl *a,
                  const unsigned char *b_bytes, size_t b_size, orbeGeomColl *b);

// Drops the calling thread's cached geometries (tests and benchmarks).
void clear_prepared_cache();

}  // namespace nerita::geos_ops

#endif
