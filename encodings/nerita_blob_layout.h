// nerita_blob_layout.h -- the byte layout of the Nerita BLOB, named once for
// every reader and writer of the format (the codec, the WKB transcoder, the
// point and rectangle builders, the point fast path of the affine functions).
//
//     offset  size  field
//          0     1  0x00 (kStart)
//          1     1  byte order: 0x01 little-endian, 0x00 big-endian
//          2     4  SRID
//          6    32  MinX, MinY, MaxX, MaxY (doubles)
//         38     1  0x7C (kMbrEnd)
//         39     4  class code
//         43     -  the body; each item of a collection opens with 0x69 (kEntity)
//       last     1  0xFE (kEnd)
//
// The rectangle sits at a fixed offset so that "MbrMinX" and the index
// triggers read it without decoding the body.  The writers always write
// little-endian; the readers take both byte orders.
#ifndef NERITA_ENCODINGS_NERITA_BLOB_LAYOUT_H
#define NERITA_ENCODINGS_NERITA_BLOB_LAYOUT_H

#include <cstddef>

#include "geometry/byte_reader.h"
#include "geometry/rect.h"

namespace nerita::blob {

constexpr unsigned char kStart = 0x00;
constexpr unsigned char kLittleEndian = 0x01;
constexpr unsigned char kBigEndian = 0x00;
constexpr unsigned char kMbrEnd = 0x7C;
constexpr unsigned char kEntity = 0x69;
constexpr unsigned char kEnd = 0xFE;

constexpr size_t kByteOrderAt = 1;
constexpr size_t kSridAt = 2;
constexpr size_t kMinXAt = 6;
constexpr size_t kMinYAt = 14;
constexpr size_t kMaxXAt = 22;
constexpr size_t kMaxYAt = 30;
constexpr size_t kMbrEndAt = 38;
constexpr size_t kClassAt = 39;
constexpr size_t kBodyAt = 43;
// The header checks take only BLOBs longer than this.
constexpr size_t kShortestRejected = 44;

// A BLOB holding one POINT: the header, the two coordinates, the end marker.
constexpr size_t kPointAt = kBodyAt;
constexpr size_t kPointBlobSize = kBodyAt + 16 + 1;
// A BLOB holding one rectangle polygon: the header, ring count 1, vertex
// count 5, ten coordinates, the end marker.
constexpr size_t kRectangleBlobSize = kBodyAt + 4 + 4 + 80 + 1;

// Writes the kBodyAt bytes before the body, little-endian.
inline void write_header(ByteWriter &w, int srid, const Rect &r, int cls) {
    w.u8(kStart);
    w.u8(kLittleEndian);
    w.i32(srid);
    w.f64(r.min_x);
    w.f64(r.min_y);
    w.f64(r.max_x);
    w.f64(r.max_y);
    w.u8(kMbrEnd);
    w.i32(cls);
}

}  // namespace nerita::blob

#endif
