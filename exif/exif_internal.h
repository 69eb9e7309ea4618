// exif_internal.h -- the C++ side of the EXIF subsystem, shared by the
// parser, the accessors, the readable values, the GPS reader and the blob
// type detector ("IsJpegBlob", "GeomFromExifGpsBlob" and the other SQL
// predicates reach it through sql/fn_blob_types.cpp).
#ifndef NERITA_EXIF_EXIF_INTERNAL_H
#define NERITA_EXIF_EXIF_INTERNAL_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "nerita/exif.h"

namespace nerita::exif {

struct TagListDeleter {
    void operator()(orbeExifTagList *list) const noexcept { orbeExifTagsFree(list); }
};
using TagListPtr = std::unique_ptr<orbeExifTagList, TagListDeleter>;

// Parses the EXIF block of a JPEG; null when the bytes are not a JPEG with a
// valid EXIF segment.  Offsets and counts found in the bytes are checked
// against them: an IFD or a value array that does not lie wholly inside is
// left out, and an IFD is never read twice.
TagListPtr parse_exif(const unsigned char *blob, size_t size);

// The tag's name from the name tables; "UNKNOWN" for a number without one.
const char *tag_name(bool gps, unsigned short tag_id);

// Copies text into a caller buffer of len bytes: whole when it is shorter
// than the buffer, otherwise the buffer is cleared and its first len - 1
// bytes receive the start of the text.  Nothing happens for len <= 0.  It
// allocates nothing, so it cannot throw.
void copy_text(std::string_view text, char *buf, int len) noexcept;

// Readable rendering of a well-known tag; false when there is none.
bool human_readable(const orbeExifTag *tag, std::string &out);

// The GPS position parts of a photograph.
struct GpsPosition {
    char lat_ref = 0;
    char lon_ref = 0;
    double lat[3];  // degrees, minutes, seconds
    double lon[3];
    double latitude = 0;  // decimal degrees, signed
    double longitude = 0;
};
// True when the bytes hold a usable position; fills pos.
bool read_gps_position(const unsigned char *blob, size_t size, GpsPosition &pos);

int guess_blob_type(const unsigned char *blob, size_t size);

}  // namespace nerita::exif

#endif
