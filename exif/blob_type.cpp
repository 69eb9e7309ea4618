// blob_type.cpp -- tells what a BLOB holds from its leading and trailing
// bytes (orbeGuessBlobType): GIF, PNG, JPEG (with or without EXIF and GPS
// data), ZIP, PDF, TIFF, a wavelet-compressed image or a Nerita BLOB
// geometry.  The SQL predicates "IsGifBlob" ... "IsExifGpsBlob" answer from
// this code.
#include <cstring>

#include "encodings/nerita_blob.h"
#include "exif/exif_internal.h"
#include "geometry/support.h"

namespace nerita::exif {
namespace {

bool starts_with(const unsigned char *b, size_t n, const void *prefix, size_t len) {
    return n >= len && std::memcmp(b, prefix, len) == 0;
}

bool ends_with(const unsigned char *b, size_t n, const void *suffix, size_t len) {
    return n >= len && std::memcmp(b + n - len, suffix, len) == 0;
}

bool is_wavelet(const unsigned char *b, size_t n) {
    static const char head[] = "StartWaveletsImage$$";  // with its NUL: 21 bytes
    static const char tail[] = "$$EndWaveletsImage";    // with its NUL: 19 bytes
    return n > 20 && starts_with(b, n, head, sizeof head) && n > 18 && ends_with(b, n, tail, sizeof tail);
}

bool looks_like_jpeg(const unsigned char *b, size_t n) {
    static const unsigned char soi[] = {0xFF, 0xD8};
    static const unsigned char eoi[] = {0xFF, 0xD9};
    static const unsigned char jfif_start[] = {0xFF, 0xD8, 0xFF, 0xE0};
    if (starts_with(b, n, soi, 2) && ends_with(b, n, eoi, 2)) return true;
    if (starts_with(b, n, jfif_start, 4)) return true;
    return n > 10 && (std::memcmp(b + 6, "JFIF", 4) == 0 || std::memcmp(b + 6, "Exif", 4) == 0);
}

int jpeg_kind(const unsigned char *b, size_t n) {
    TagListPtr list = parse_exif(b, n);
    if (!list) return ORBE_BLOB_JPEG;
    for (const orbeExifTag *t = list->first; t; t = t->next)
        if (t->gps) return ORBE_BLOB_EXIF_GPS;
    return ORBE_BLOB_EXIF;
}

}  // namespace

int guess_blob_type(const unsigned char *b, size_t n) {
    static const unsigned char tiff_mm[] = {0x4D, 0x4D, 0x00, 0x2A};
    static const unsigned char tiff_ii[] = {0x49, 0x49, 0x2A, 0x00};
    static const unsigned char zip[] = {0x50, 0x4B, 0x03, 0x04};
    static const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (!b || n == 0) return ORBE_BLOB_UNKNOWN;
    if (is_wavelet(b, n)) return ORBE_BLOB_WAVELET;
    if (n > 4) {
        // kept: the four TIFF marker bytes alone make a TIFF (nothing after
        // them is checked), and "%PDF-" must be followed by at least one
        // byte; pinned by test_predicates_on_every_kind (test_exif_blobs.py)
        // and BlobType.LeadingAndTrailingBytes (test_exif.cpp).
        if (starts_with(b, n, tiff_mm, 4) || starts_with(b, n, tiff_ii, 4)) return ORBE_BLOB_TIFF;
        if (n > 5 && starts_with(b, n, "%PDF-", 5)) return ORBE_BLOB_PDF;
        if (starts_with(b, n, zip, 4)) return ORBE_BLOB_ZIP;
        if (n > 6) {
            if (starts_with(b, n, "GIF87a", 6) || starts_with(b, n, "GIF89a", 6)) return ORBE_BLOB_GIF;
            if (n > 8 && starts_with(b, n, png, 8)) return ORBE_BLOB_PNG;
        }
        if (looks_like_jpeg(b, n)) return jpeg_kind(b, n);
    }
    if (nerita_blob_header_ok(b, n)) return ORBE_BLOB_GEOMETRY;
    return ORBE_BLOB_UNKNOWN;
}

}  // namespace nerita::exif

extern "C" NERITA_API int orbeGuessBlobType(const unsigned char *blob, int size) {
    return nerita::c_guard(0, [&] { return size <= 0 ? 0 : nerita::exif::guess_blob_type(blob, size_t(size)); });
}
