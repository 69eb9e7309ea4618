// shapefile_internal.h -- helpers shared by the shapefile reader and writer:
// error texts on the handle, charset conversion into growing buffers, and
// positioned reads that never trust a length taken from a file.
#ifndef NERITA_SHAPEFILE_INTERNAL_H
#define NERITA_SHAPEFILE_INTERNAL_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "nerita/shapefile.h"

namespace nerita::shp {

// Shape type codes of the .shp format.
constexpr int kNullShape = 0;
constexpr int kFileCode = 9994;
constexpr size_t kMainHeaderSize = 100;
constexpr size_t kDbfHeaderSize = 32;
constexpr int kInitialWorkBuffer = 1024;

enum class Kind { None, Point, Polyline, Polygon, MultiPoint };

// The kind of a shape type code (its Z and M variants included).
inline Kind kind_of(int shape) {
    switch (shape) {
        case 1:
        case 11:
        case 21: return Kind::Point;
        case 3:
        case 13:
        case 23: return Kind::Polyline;
        case 5:
        case 15:
        case 25: return Kind::Polygon;
        case 8:
        case 18:
        case 28: return Kind::MultiPoint;
        default: return Kind::None;
    }
}

// printf into a std::string of whatever length the result needs.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Replaces the handle's error text by a copy of text (null clears it).
void set_error(orbeShapefile *shp, const char *text);
inline void set_error(orbeShapefile *shp, const std::string &text) { set_error(shp, text.c_str()); }

// Converts len bytes through the iconv descriptor into out (replaced);
// false on an invalid or incomplete sequence.
bool convert(void *converter, const char *in, size_t len, std::string &out);

// As convert(), but out keeps only as many whole characters as fit in
// max_bytes: a text cut to a field's width never ends in part of a
// multi-byte character.  False on an invalid or incomplete sequence
// anywhere in the input.
bool convert_fitting(void *converter, const char *in, size_t len, size_t max_bytes, std::string &out);

// The number at the start of text, as atof reads it under the C locale
// (leading white space, a sign, decimal or 0x-hexadecimal digits, inf and
// nan; 0 when there is none; +-HUGE_VAL or 0 out of range), whatever
// locale the host has set.
double parse_number(const char *text);

// Opens an iconv descriptor from one charset to another; null when the
// conversion is not available.
void *open_converter(const char *from, const char *to);
void close_converter(void *converter);

// Reads exactly n bytes at the absolute position; false on a failed seek or
// a short read.
bool read_at(FILE *f, int64_t pos, void *buf, size_t n);
bool read_exact(FILE *f, void *buf, size_t n);
// Size of the file in bytes, -1 when it cannot be told.
int64_t file_size(FILE *f);

// The numbers of the headers and records, big-endian (the .shp and .shx file
// code, lengths and index) or little-endian (the rest), are read and written
// with load_i32, store_i32 ... of geometry/byte_reader.h.

// Makes the handle's work buffer hold at least n bytes; false when n is
// more than an int can describe.
bool ensure_work_buffer(orbeShapefile *shp, int64_t n);

}  // namespace nerita::shp

#endif
