// empty_geometry.h -- EMPTY geometries in the flat geometry model and in the
// Nerita BLOB, and the type every modern writer (full WKT, EWKT, WKB/EWKB,
// GeoJSON, KML, GML) names a geometry with.
//
// In the model.  An EMPTY geometry is a collection with no items whose
// declared_type names its type: POINT EMPTY is declared_type 1 with no
// point, ..., GEOMETRYCOLLECTION EMPTY is declared_type 7 with no item.  A
// collection with no items and declared_type 0 is written as
// GEOMETRYCOLLECTION EMPTY.  The model is flat, so an EMPTY member of a
// multi-geometry or collection has no place of its own: the readers drop
// it, and GEOMETRYCOLLECTION(POINT EMPTY, POINT(1 2)) reads as
// GEOMETRYCOLLECTION(POINT(1 2)), MULTIPOINT(EMPTY, (1 2)) as
// MULTIPOINT((1 2)), and a collection of EMPTY members only as the EMPTY of
// the outer type.  Items that other paths can leave empty are written as
// EMPTY members rather than as text no reader takes: a point whose two
// coordinates are NaN (the WKB convention for POINT EMPTY, as the classic
// WKB reader keeps it), a linestring with no vertices and a polygon whose
// exterior ring has no vertices.
//
// In the Nerita BLOB.  An EMPTY geometry is stored as the 45-byte BLOB
//     00 01 <SRID> <the empty rectangle> 7C <class code> 00 FE
// that is, the usual header with the empty rectangle (minima +DBL_MAX,
// maxima -DBL_MAX), the class code of its type, one 0x00 byte and the end
// marker.  The header checks of every BLOB reader accept it (it is longer
// than 44 bytes and has all its markers), and no class's body fits in the
// two bytes after the class code, so the classic decoder returns a
// collection with no items, the SRID, declared_type = the class code: the
// model form above.  The zero-count form (class, count 0) was not taken:
// the classic decoder turns a LINESTRING body of count 0 into a linestring
// item with no vertices.  What the classic functions answer for this BLOB
// is pinned in tests/sql/test_empty_blob_classic.py.
#ifndef NERITA_ENCODINGS_EMPTY_GEOMETRY_H
#define NERITA_ENCODINGS_EMPTY_GEOMETRY_H

#include <cstddef>

#include "geometry/support.h"

namespace nerita {

// Size of the BLOB of an EMPTY geometry.
constexpr int kEmptyBlobSize = 45;

// True when the collection has no items (an EMPTY geometry of its declared type).
bool is_empty_geometry(const orbeGeomColl *geom);
// True for the items that stand for an EMPTY member (see above).
bool is_empty_point(const orbePoint *p);
bool is_empty_linestring(const orbeLinestring *l);
bool is_empty_polygon(const orbePolygon *g);

// True when some item of geom stands for an EMPTY member; true too for a
// geometry with no items.
bool has_empty_member(const orbeGeomColl *geom);
// True when every item of geom stands for an EMPTY member (or it has none):
// the geometry is EMPTY whatever form its items took.
bool only_empty_members(const orbeGeomColl *geom);

// The type code (1 to 7) that the modern writers give the geometry: the
// class of the encoders for a collection with items, the declared type (or
// 7 when it is 0 or unknown) for an EMPTY one.
int output_class(const orbeGeomColl *geom);

// A new EMPTY geometry of type cls (1 to 7) with the given SRID.
GeomPtr make_empty_geometry(int cls, int srid);

// True for the BLOB of an EMPTY geometry (the 45-byte form above): such a
// geometry has no rectangle, so the rectangle readers answer NULL for it.
bool is_empty_geometry_blob(const unsigned char *blob, size_t size);

// Nerita BLOB of geom, malloc()ed, EMPTY geometries included (the 45-byte
// form above); false (out null, size 0) only when the result would not fit
// an int size.  Recomputes the rectangle.
bool encode_nerita_blob_full(orbeGeomColl *geom, unsigned char *&out, int &out_size);

}  // namespace nerita

#endif
