// ewkb.h -- WKB for the ST_ functions: the OGC 2D layout with EMPTY
// geometries (ST_AsBinary), EWKB with its SRID flag (ST_AsEWKB), and one
// strict reader for OGC/ISO WKB and EWKB (ST_GeomFromWKB, ST_GeomFromEWKB).
//
// EMPTY: POINT EMPTY is a point of two NaN coordinates (the usual
// convention), every other type a count of 0.  EWKB sets the flag
// 0x20000000 on the outer class code and writes the SRID after it when the
// SRID is positive.
//
// The reader honours each item's own byte order, reads the SRID flag (the
// SRID of nested items is read and ignored), and refuses with a clear error:
// Z and M (EWKB flags 0x80000000 and 0x40000000, ISO codes 1001 to 3007),
// unknown classes, items of the wrong class inside a multi-geometry,
// collections nested deeper than kMaxWkbNesting, counts that do not fit the
// bytes left (checked before any allocation, without overflow), linestrings
// below 2 points, rings below 4 points or not closed, and bytes after the
// geometry.  EMPTY members are dropped (empty_geometry.h).  Errors read
//     invalid WKB at byte 23: data ends inside the geometry
// with the 0-based offset of the fault.  Allocation failures throw
// std::bad_alloc.
#ifndef NERITA_ENCODINGS_EWKB_H
#define NERITA_ENCODINGS_EWKB_H

#include <cstddef>
#include <string>

#include "geometry/support.h"

namespace nerita {

constexpr int kMaxWkbNesting = 32;

constexpr uint32_t kEwkbZFlag = 0x80000000u;
constexpr uint32_t kEwkbMFlag = 0x40000000u;
constexpr uint32_t kEwkbSridFlag = 0x20000000u;

// Little-endian WKB of geom, EMPTY included; malloc()ed; false (out null,
// size 0) when the result would not fit an int size.  Recomputes the rectangle.
bool write_wkb_full(orbeGeomColl *geom, unsigned char *&out, int &out_size);
// The same as EWKB, with the SRID when it is positive.
bool write_ewkb(orbeGeomColl *geom, unsigned char *&out, int &out_size);

// The geometry of the bytes (SRID from EWKB, else -1); null with error set
// when they are not acceptable.
GeomPtr read_wkb_full(const unsigned char *data, size_t size, std::string &error);

}  // namespace nerita

#endif
