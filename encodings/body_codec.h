// body_codec.h -- the geometry bodies shared by the Nerita BLOB and WKB.
//
// Both formats write a point as X, Y; a linestring as a vertex count and
// vertices; a polygon as a ring count and rings; a multi-geometry as an item
// count and items, each item a one-byte marker (0x69 in a Nerita BLOB, the
// byte order 0x01 in WKB), a class code and the body of that class.  Only
// the wrapping around the body differs, so the readers and writers of the
// bodies live here once.
#ifndef NERITA_ENCODINGS_BODY_CODEC_H
#define NERITA_ENCODINGS_BODY_CODEC_H

#include <cstddef>

#include "geometry/byte_reader.h"
#include "nerita/core.h"

namespace nerita::body {

// Deepest nesting of multi-geometries and collections that the readers of
// outside formats (WKT, WKB, FGF) follow: the geometry itself is level 1, an
// item that is itself a collection level 2, and so on.  Deeper input is
// refused as a whole, so hostile bytes or text cannot make a reader recurse
// without end.
constexpr int kMaxNesting = 32;

// What becomes of an item of a multi-geometry whose class is itself 4 to 7.
enum class Nested {
    // Not decoded: reading goes on right after its class code (the Nerita
    // BLOB, whose encoder never writes such an item).
    skipped,
    // Read as its parts, in order, appended like any other item (WKB).
    expanded,
};

// Appends what the body of class cls holds to geom.  A body that runs out
// keeps what was read; an item of a multi-geometry that does not fit ends
// that item only, and the next item is read where the reader stands; an item
// of any class but 1 to 7 is not decoded.  False only when expanded items
// nest deeper than kMaxNesting (geom then holds a part and is to be dropped).
bool read(ByteReader &r, orbeGeomColl *geom, int cls, Nested nested);

// Exact size of the body that write() produces for class cls.
size_t bytes(const orbeGeomColl *geom, int cls);

// Writes the body of class cls: all points, then all linestrings, then all
// polygons, each group in list order.
void write(ByteWriter &w, const orbeGeomColl *geom, int cls, unsigned char item_marker);

}  // namespace nerita::body

#endif
