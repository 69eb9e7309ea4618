// gps_position.cpp -- the GPS position a camera stored in a photograph's
// EXIF block: as decimal degrees (orbeGetGpsCoords, behind the SQL function
// "GeomFromExifGpsBlob") or as degrees, minutes and seconds in a readable
// text (orbeGetGpsLatLong).
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "exif/exif_internal.h"
#include "geometry/support.h"

namespace nerita::exif {
namespace {

constexpr double kMissing = -DBL_MAX;

// Rounds halves towards plus infinity.
double round_half_up(double x) {
    const double f = std::floor(x);
    return x - f >= 0.5 ? f + 1.0 : f;
}

// Degrees, minutes and seconds of a RATIONAL tag with exactly three values;
// a value with a zero denominator is not taken.
void take_dms(orbeExifTag *tag, double (&dms)[3]) {
    if (tag->type != ORBE_EXIF_RATIONAL || tag->count != 3) return;
    for (int i = 0; i < 3; i++) {
        int ok = 0;
        const double v = orbeExifTagGetRationalValue(tag, i, &ok);
        if (ok) dms[i] = v;
    }
}

char first_char(const orbeExifTag *tag) {
    return tag->type == ORBE_EXIF_ASCII && tag->string_value ? tag->string_value[0] : 0;
}

// Millionths of a degree, rounded, then back to degrees.
double decimal_degrees(const double (&dms)[3]) {
    const double micro = round_half_up(round_half_up(dms[0] * 1000000.0) + round_half_up(dms[1] * 1000000.0) / 60.0 +
                                       round_half_up(dms[2] * 1000000.0) / 3600.0);
    return micro * 0.000001;
}

}  // namespace

bool read_gps_position(const unsigned char *blob, size_t size, GpsPosition &pos) {
    if (!blob || size == 0) return false;
    TagListPtr list = parse_exif(blob, size);
    if (!list || list->count == 0) return false;
    for (int i = 0; i < 3; i++) pos.lat[i] = pos.lon[i] = kMissing;
    for (orbeExifTag *tag = list->first; tag; tag = tag->next) {
        if (!tag->gps) continue;
        switch (tag->tag_id) {
            case 1:
                if (tag->type == ORBE_EXIF_ASCII) pos.lat_ref = first_char(tag);
                break;
            case 2: take_dms(tag, pos.lat); break;
            case 3:
                if (tag->type == ORBE_EXIF_ASCII) pos.lon_ref = first_char(tag);
                break;
            case 4: take_dms(tag, pos.lon); break;
            default: break;
        }
    }
    const bool lat_ref_ok = pos.lat_ref == 'S' || pos.lat_ref == 'N';
    const bool lon_ref_ok = pos.lon_ref == 'E' || pos.lon_ref == 'W';
    if (!lat_ref_ok && !lon_ref_ok) return false;
    for (int i = 0; i < 3; i++)
        if (pos.lat[i] == kMissing || pos.lon[i] == kMissing) return false;
    pos.latitude = decimal_degrees(pos.lat);
    if (pos.lat_ref == 'S') pos.latitude = -pos.latitude;
    pos.longitude = decimal_degrees(pos.lon);
    if (pos.lon_ref == 'W') pos.longitude = -pos.longitude;
    return true;
}

}  // namespace nerita::exif

extern "C" {

NERITA_API int orbeGetGpsCoords(const unsigned char *blob, int size, double *longitude, double *latitude) {
    return nerita::c_guard(0, [&] {
        nerita::exif::GpsPosition pos;
        if (size <= 0 || !nerita::exif::read_gps_position(blob, size_t(size), pos)) return 0;
        if (longitude) *longitude = pos.longitude;
        if (latitude) *latitude = pos.latitude;
        return 1;
    });
}

NERITA_API int orbeGetGpsLatLong(const unsigned char *blob, int size, char *latlong, int ll_size) {
    if (latlong && ll_size > 0) *latlong = '\0';
    return nerita::c_guard(0, [&] {
        nerita::exif::GpsPosition pos;
        if (size <= 0 || !nerita::exif::read_gps_position(blob, size_t(size), pos)) return 0;
        char text[256];
        std::snprintf(text, sizeof text, "%c %1.2f %1.2f %1.2f / %c %1.2f %1.2f %1.2f", pos.lat_ref, pos.lat[0],
                      pos.lat[1], pos.lat[2], pos.lon_ref, pos.lon[0], pos.lon[1], pos.lon[2]);
        nerita::exif::copy_text(text, latlong, ll_size);
        return 1;
    });
}

}  // extern "C"
