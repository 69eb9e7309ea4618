// gpkg_blob.h -- the GeoPackage geometry BLOB: a header ("GP", version 0,
// flags, srs_id, optional envelope) followed by an ISO WKB body.
//
//     GpbHeader h;
//     if (read_gpb_header(bytes, size, h, error)) use(h.srs_id, h.min_x ...);
//     GeomPtr g = decode_gpb(bytes, size, error);   // header + body
//     encode_gpb(g.get(), out, out_size);           // little-endian, XY envelope
//
// Flags byte: bits 7-6 reserved, bit 5 extended type (refused: no extension
// geometry types are known here), bit 4 empty, bits 3-1 envelope kind (0 none,
// 1 XY, 2 XYZ, 3 XYM, 4 XYZM: 0, 32, 48, 48, 64 bytes; 5 to 7 refused), bit 0
// byte order of srs_id and envelope (1 little-endian).  The body is read by
// the strict WKB reader (encodings/ewkb.h), which keeps its own byte order
// per item and refuses Z and M bodies.  The writer sets the empty flag and
// writes no envelope for an EMPTY geometry (POINT EMPTY as two quiet NaN),
// and an XY envelope otherwise.  Every size is checked against the bytes
// given before it is read; errors read "invalid GeoPackage geometry: ...".
#ifndef NERITA_ENCODINGS_GPKG_BLOB_H
#define NERITA_ENCODINGS_GPKG_BLOB_H

#include <cstddef>
#include <string>

#include "geometry/support.h"

namespace nerita {

struct GpbHeader {
    int version = 0;
    int envelope_kind = 0;      // 0 to 4
    bool empty = false;         // the empty flag
    bool little_endian = true;  // of srs_id and envelope
    int srs_id = 0;
    double min_x = 0, max_x = 0, min_y = 0, max_y = 0;  // when envelope_kind > 0
    size_t header_size = 0;                             // offset of the WKB body
};

// Quick test of the magic and version bytes (no further checks).
bool looks_like_gpb(const unsigned char *data, size_t size);

// Reads and checks the header; false with error set when it is malformed or
// leaves no byte for the body.
bool read_gpb_header(const unsigned char *data, size_t size, GpbHeader &header, std::string &error);

// The geometry of the BLOB, its SRID the header's srs_id; null with error set
// when header or body is not acceptable.  Allocation failures throw.
GeomPtr decode_gpb(const unsigned char *data, size_t size, std::string &error);

// The GeoPackage BLOB of geom (srs_id = geom->srid), malloc()ed; false (out
// null, size 0) when it would not fit an int size.  Recomputes the rectangle.
bool encode_gpb(orbeGeomColl *geom, unsigned char *&out, int &out_size);

}  // namespace nerita

#endif
