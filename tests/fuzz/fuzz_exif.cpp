// Fuzzes the EXIF parser and everything that reads its tags: every typed
// getter at every index (and just outside), names, readable values, the
// lookups, and the GPS position readers with large and tiny buffers.
#include <cstdlib>

#include "fuzz_target.h"
#include "nerita.h"

namespace {

void read_tag(orbeExifTag *tag) {
    char text[256];
    char tiny[2];
    int ok = 0;
    orbeExifTagGetId(tag);
    orbeIsExifGpsTag(tag);
    orbeExifTagGetName(tag, text, sizeof text);
    orbeExifTagGetName(tag, tiny, sizeof tiny);
    orbeExifTagGetValueType(tag);
    orbeExifTagGetStringValue(tag, text, sizeof text, &ok);
    orbeExifTagGetStringValue(tag, tiny, sizeof tiny, &ok);
    orbeExifTagGetHumanReadable(tag, text, sizeof text, &ok);
    orbeExifTagGetHumanReadable(tag, tiny, sizeof tiny, &ok);
    const int count = orbeExifTagGetNumValues(tag);
    // The getters check the index themselves: -1 and count must be refused.
    for (int i = -1; i <= count && i < 64; i++) {
        orbeExifTagGetByteValue(tag, i, &ok);
        orbeExifTagGetShortValue(tag, i, &ok);
        orbeExifTagGetLongValue(tag, i, &ok);
        orbeExifTagGetRational1Value(tag, i, &ok);
        orbeExifTagGetRational2Value(tag, i, &ok);
        orbeExifTagGetRationalValue(tag, i, &ok);
        orbeExifTagGetSignedShortValue(tag, i, &ok);
        orbeExifTagGetSignedLongValue(tag, i, &ok);
        orbeExifTagGetSignedRational1Value(tag, i, &ok);
        orbeExifTagGetSignedRational2Value(tag, i, &ok);
        orbeExifTagGetSignedRationalValue(tag, i, &ok);
        orbeExifTagGetFloatValue(tag, i, &ok);
        orbeExifTagGetDoubleValue(tag, i, &ok);
    }
}

}  // namespace

FUZZ_TARGET(fuzz_exif) {
    const int n = int(size);
    orbeExifTagList *list = orbeGetExifTags(data, n);
    if (list) {
        const int count = orbeGetExifTagsCount(list);
        for (int pos = -1; pos <= count; pos++) {
            orbeExifTag *tag = orbeGetExifTagByPos(list, pos);
            if (tag) read_tag(tag);
        }
        for (orbeExifTag *tag = list->first; tag; tag = tag->next) {
            orbeGetExifTagById(list, tag->tag_id);
            orbeGetExifGpsTagById(list, tag->tag_id);
        }
        orbeGetExifTagByName(list, "Make");
        orbeGetExifTagByName(list, "gpslatitude");
        orbeGetExifTagByName(list, "");
        orbeExifTagsFree(list);
    }
    double lon = 0, lat = 0;
    orbeGetGpsCoords(data, n, &lon, &lat);
    char latlong[128];
    orbeGetGpsLatLong(data, n, latlong, sizeof latlong);
    char tiny[3];
    orbeGetGpsLatLong(data, n, tiny, sizeof tiny);
    return 0;
}
