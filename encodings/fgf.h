// fgf.h -- C++ side of the FGF codec (the FDO geometry format), for the SQL
// functions "GeomFromFGF" / "AsFGF" and the FDO tables.
#ifndef NERITA_ENCODINGS_FGF_H
#define NERITA_ENCODINGS_FGF_H

#include <cstddef>

#include "geometry/support.h"

namespace nerita {

// Coordinate dimension codes: 0 XY, 1 XYZ, 2 XYM, 3 XYZM.
constexpr int kFgfXY = 0;
constexpr int kFgfXYZ = 1;
constexpr int kFgfXYM = 2;
constexpr int kFgfXYZM = 3;

// Doubles per vertex of a dimension code, 0 when the code is not 0 to 3.
int fgf_doubles_per_vertex(int coord_dims);

// Strict reader: null when the bytes are not acceptable FGF (never a partial
// geometry).  SRID -1, declared type = the class code; the rectangle is left
// empty (encoders recompute it).
GeomPtr decode_fgf(const unsigned char *blob, size_t size);

// FGF of geom with the given dimension code (extra ordinates written as 0),
// malloc()ed; false (out null, size 0) when geom has no items, the code is
// invalid or the result would not fit an int size.  Recomputes the rectangle.
bool encode_fgf(orbeGeomColl *geom, unsigned char *&out, int &out_size, int coord_dims);

}  // namespace nerita

#endif
