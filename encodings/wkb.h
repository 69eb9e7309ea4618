// wkb.h -- C++ side of the Well-Known Binary codec, for the SQL constructors
// and serializers, the geometry-engine bridge and the FDO tables.
#ifndef NERITA_ENCODINGS_WKB_H
#define NERITA_ENCODINGS_WKB_H

#include <cstddef>

#include "geometry/support.h"

namespace nerita {

// 1 when the bytes start like WKB of an accepted class: at least 5 bytes, a
// byte-order byte of 0x00 or 0x01 and a class code from 1 to 7 that equals
// type (any class when type is negative); else 0.
int checkWkbHeader(const unsigned char *blob, int size, int type);

// Decodes 2D WKB leniently: a body that runs out keeps what was read, an
// unknown class gives a collection without items, a collection inside a
// collection is read as its parts.  Null only when size is below 5 or the
// items nest deeper than kMaxNesting.  SRID -1, declared type = the class
// code as read.
GeomPtr decode_wkb(const unsigned char *blob, size_t size);

// Little-endian WKB of geom, malloc()ed; false (out null, size 0) when geom
// has no items or the result would not fit an int size.  Recomputes the
// geometry's rectangle.
bool encode_wkb(orbeGeomColl *geom, unsigned char *&out, int &out_size);

// Straight conversions between WKB and the Nerita BLOB that skip the
// geometry model: the bytes are those of decoding and encoding again, at a
// fraction of the cost.  False (out null, size 0) when the input does not
// decode (WKB below 5 bytes or nested too deep, a Nerita BLOB failing its
// header checks) or holds no items.
bool wkb_to_nerita_blob(const unsigned char *wkb, size_t size, int srid, unsigned char *&out, int &out_size);
bool nerita_blob_to_wkb(const unsigned char *blob, size_t size, unsigned char *&out, int &out_size);

// The same conversions into a buffer kept by the calling thread: the bytes
// stay valid until the thread's next conversion, and the caller copies them
// (an SQL result with SQLITE_TRANSIENT).  A result too large to keep is
// malloc()ed instead and owned is set: the caller then frees it.
struct ScratchResult {
    unsigned char *data = nullptr;
    int size = 0;
    bool owned = false;
};
bool wkb_to_nerita_blob(const unsigned char *wkb, size_t size, int srid, ScratchResult &out);
bool nerita_blob_to_wkb(const unsigned char *blob, size_t size, ScratchResult &out);

}  // namespace nerita

#endif
