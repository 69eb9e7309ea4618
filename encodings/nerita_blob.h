// nerita_blob.h -- C++ side of the Nerita BLOB codec, used by the SQL layer
// and the virtual tables.
#ifndef NERITA_ENCODINGS_NERITA_BLOB_H
#define NERITA_ENCODINGS_NERITA_BLOB_H

#include <cstddef>

#include "geometry/support.h"

namespace nerita {

// The header checks shared by every reader of the format.
bool nerita_blob_header_ok(const unsigned char *blob, size_t size);
// Header-only readers: false when the header checks fail.
bool nerita_blob_mbr(const unsigned char *blob, size_t size, double &min_x, double &min_y, double &max_x,
                     double &max_y);
bool nerita_blob_srid(const unsigned char *blob, size_t size, int &srid);
bool nerita_blob_class(const unsigned char *blob, size_t size, int &cls);
// A BLOB of exactly one POINT with finite coordinates, read without
// decoding: decode_nerita_blob gives that same single point.  False for any
// other BLOB (which the decoder then answers for).
bool nerita_blob_point(const unsigned char *blob, size_t size, int &srid, double &x, double &y);

// Full decoder; null when the header checks fail.
GeomPtr decode_nerita_blob(const unsigned char *blob, size_t size);
// Encoder: out is malloc()ed; false (out null, size 0) when the geometry has
// no items or is too large for an int size.
bool encode_nerita_blob(orbeGeomColl *geom, unsigned char *&out, int &out_size);

}  // namespace nerita

#endif
