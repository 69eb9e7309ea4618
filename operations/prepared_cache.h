// prepared_cache.h -- binary predicates that reuse a prepared engine
// geometry when one argument repeats from call to call.
//
// A spatial join calls Contains(poly, pt) once per candidate pair.  Driven
// from the polygons, the outer geometry is the same BLOB for a run of rows;
// driven from the points, the same few thousand polygons come back in turn.
// The cache keys each argument by its BLOB bytes (a keyed hash finds an
// entry, and the bytes themselves are compared, so an answer is never
// stale), and once an argument has been seen on two calls in a row, or at
// once for a polygon meeting a point or a line, it keeps the argument's
// decoded geometry, its engine geometry and its prepared form in a
// per-thread LRU bounded in entries and in bytes.  A call looks its
// arguments up before anything is decoded: a kept argument is neither
// decoded nor rebuilt, and the prepared predicate runs against the other
// argument only.  Arguments that change on every call cost a hash of their
// bytes and the plain engine test, as before.
//
//     PreparedCall cached(a_bytes, a_size, b_bytes, b_size, strict);
//     // read the arguments whose cached.kept(i) is null into a and b, then
//     const int r = cached.test(PreparedTest::Contains, std::move(a), std::move(b));
#ifndef NERITA_OPERATIONS_PREPARED_CACHE_H
#define NERITA_OPERATIONS_PREPARED_CACHE_H

#include <cstddef>
#include <cstdint>

#include "geometry/support.h"
#include "nerita/core.h"

namespace nerita::geos_ops {

// Equals and DWithin have no prepared form that answers as the plain test
// does: beside a kept argument they save its decoding and engine copy only.
enum class PreparedTest {
    Intersects,
    Disjoint,
    Contains,
    Within,
    Covers,
    CoveredBy,
    Touches,
    Crosses,
    Overlaps,
    Equals,
    DWithin
};

struct PreparedEntry;
class PreparedThreadCache;

// An argument handed to PreparedCall::test(): its decoded geometry, or, for
// a BLOB of one POINT with finite coordinates read without decoding, those
// coordinates; empty where kept(i) answers for the argument.
struct PreparedArg {
    GeomPtr geom;
    bool point = false;
    double x = 0, y = 0;
};

// One predicate call's use of the calling thread's cache.  Lives for the
// duration of that call only (the entries it found are not evicted before it
// ends).  strict tells whether the call reads GeoPackage BLOBs too: a
// geometry kept from a GeoPackage BLOB answers only for such calls.
class PreparedCall {
public:
    PreparedCall(const unsigned char *a_bytes, size_t a_size, const unsigned char *b_bytes, size_t b_size, bool strict);
    PreparedCall(const PreparedCall &) = delete;
    PreparedCall &operator=(const PreparedCall &) = delete;

    // The decoded geometry kept for argument i's bytes (0 or 1), owned by
    // the cache and not to be modified; null when it is not kept.
    orbeGeomColl *kept(int i) const;

    // test(a, b) as the plain engine predicate answers it (DWithin within
    // distance): 1, 0, 2 for an engine exception, -1 when an argument cannot
    // be handed to the engine.  a and b are the arguments read from the
    // bytes given above (see PreparedArg); an entry made now for a repeated
    // argument takes its geometry over.  Call once.
    int test(PreparedTest test, PreparedArg a, PreparedArg b, double distance = 0);

private:
    bool materialise(PreparedArg &arg, int i) const;
    // The hash of argument i's bytes under the cache's key, taken once.
    uint64_t hash_of(int i);

    static constexpr uint64_t kNoHash = ~uint64_t(0);
    PreparedThreadCache &cache_;
    const unsigned char *bytes_[2];
    size_t size_[2];
    PreparedEntry *entry_[2];
    uint64_t hash_[2];
    bool hashed_[2];
};

// Drops the calling thread's cached geometries (tests and benchmarks).
void clear_prepared_cache();

}  // namespace nerita::geos_ops

#endif
