/*
** nerita/exif.h -- EXIF tags, GPS positions and BLOB type detection.
**
** orbeGetExifTags() parses the EXIF block of a JPEG held in memory into a
** list of tags (the first IFD, the Exif IFD and the GPS IFD); the list is
** released with orbeExifTagsFree().  Typed getters read one value of a tag
** and report through their ok flag whether the tag has that type and the
** index exists.  Texts are written into caller buffers: a text that does not
** fit is cut to the buffer size - 1 bytes and terminated.
**
** orbeGuessBlobType() tells what a BLOB holds (codes ORBE_BLOB_*);
** orbeGetGpsCoords() and orbeGetGpsLatLong() read the camera's GPS position.
*/
#ifndef NERITA_EXIF_H
#define NERITA_EXIF_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- value types (TIFF numbering) ------------------------------------------ */
#define ORBE_EXIF_BYTE 1
#define ORBE_EXIF_ASCII 2
#define ORBE_EXIF_SHORT 3
#define ORBE_EXIF_LONG 4
#define ORBE_EXIF_RATIONAL 5
#define ORBE_EXIF_SBYTE 6
#define ORBE_EXIF_UNDEFINED 7
#define ORBE_EXIF_SSHORT 8
#define ORBE_EXIF_SLONG 9
#define ORBE_EXIF_SRATIONAL 10
#define ORBE_EXIF_FLOAT 11
#define ORBE_EXIF_DOUBLE 12

/* ---- blob type codes --------------------------------------------------------- */
#define ORBE_BLOB_UNKNOWN 0
#define ORBE_BLOB_GIF 1
#define ORBE_BLOB_PNG 2
#define ORBE_BLOB_JPEG 3
#define ORBE_BLOB_EXIF 4
#define ORBE_BLOB_EXIF_GPS 5
#define ORBE_BLOB_ZIP 6
#define ORBE_BLOB_PDF 7
#define ORBE_BLOB_GEOMETRY 8
#define ORBE_BLOB_TIFF 9
#define ORBE_BLOB_WAVELET 10

/* ---- records ----------------------------------------------------------------- */
/* One tag.  Only the value array of the tag's type is set (count elements);
   an ASCII value is kept as its count bytes followed by a NUL. */
typedef struct orbeExifTagStruct {
    unsigned char gps; /* 1 for a tag of the GPS IFD */
    unsigned short tag_id;
    unsigned short type;
    unsigned short count;
    unsigned char offset_raw[4];  /* value-or-offset field as stored */
    unsigned char *byte_values;   /* BYTE, SBYTE, UNDEFINED */
    char *string_value;           /* ASCII */
    unsigned short *short_values; /* SHORT */
    unsigned int *long_values;    /* LONG */
    unsigned int *rational_numerators;
    unsigned int *rational_denominators;
    short *sshort_values;
    int *slong_values;
    int *srational_numerators;
    int *srational_denominators;
    float *float_values;
    double *double_values;
    struct orbeExifTagStruct *next;
} orbeExifTag;

typedef struct orbeExifTagListStruct {
    orbeExifTag *first;
    orbeExifTag *last;
    int count;
    orbeExifTag **by_position; /* null when there is no tag */
} orbeExifTagList;

/* ---- parsing and lookup ------------------------------------------------------ */
/* A new list, or null when the bytes are not a JPEG with a valid EXIF segment
   (a segment without tags gives an empty list). */
NERITA_API orbeExifTagList *orbeGetExifTags(const unsigned char *blob, int size);
NERITA_API void orbeExifTagsFree(orbeExifTagList *list);
NERITA_API int orbeGetExifTagsCount(orbeExifTagList *list);
NERITA_API orbeExifTag *orbeGetExifTagByPos(orbeExifTagList *list, int pos);
/* First tag outside the GPS IFD with that number, or null. */
NERITA_API orbeExifTag *orbeGetExifTagById(orbeExifTagList *list, unsigned short tag_id);
/* First GPS tag with that number, or null. */
NERITA_API orbeExifTag *orbeGetExifGpsTagById(orbeExifTagList *list, unsigned short tag_id);
/* First tag whose name equals name ignoring ASCII case, or null. */
NERITA_API orbeExifTag *orbeGetExifTagByName(orbeExifTagList *list, const char *name);

/* ---- one tag ------------------------------------------------------------------ */
NERITA_API unsigned short orbeExifTagGetId(orbeExifTag *tag);
NERITA_API int orbeIsExifGpsTag(orbeExifTag *tag);
/* The tag's name, "UNKNOWN" for a number without one. */
NERITA_API void orbeExifTagGetName(orbeExifTag *tag, char *str, int len);
NERITA_API unsigned short orbeExifTagGetValueType(orbeExifTag *tag);
NERITA_API unsigned short orbeExifTagGetNumValues(orbeExifTag *tag);

/* Typed getters: *ok 1 and the value when the tag has the type and
   0 <= ind < count; else *ok 0 and 0. */
NERITA_API unsigned char orbeExifTagGetByteValue(orbeExifTag *tag, int ind, int *ok);
/* ASCII value into str; *ok 0 and str untouched for another type. */
NERITA_API void orbeExifTagGetStringValue(orbeExifTag *tag, char *str, int len, int *ok);
NERITA_API unsigned short orbeExifTagGetShortValue(orbeExifTag *tag, int ind, int *ok);
NERITA_API unsigned int orbeExifTagGetLongValue(orbeExifTag *tag, int ind, int *ok);
NERITA_API unsigned int orbeExifTagGetRational1Value(orbeExifTag *tag, int ind, int *ok);
NERITA_API unsigned int orbeExifTagGetRational2Value(orbeExifTag *tag, int ind, int *ok);
/* Numerator / denominator; *ok 0 when the denominator is 0. */
NERITA_API double orbeExifTagGetRationalValue(orbeExifTag *tag, int ind, int *ok);
NERITA_API short orbeExifTagGetSignedShortValue(orbeExifTag *tag, int ind, int *ok);
NERITA_API int orbeExifTagGetSignedLongValue(orbeExifTag *tag, int ind, int *ok);
NERITA_API int orbeExifTagGetSignedRational1Value(orbeExifTag *tag, int ind, int *ok);
NERITA_API int orbeExifTagGetSignedRational2Value(orbeExifTag *tag, int ind, int *ok);
NERITA_API double orbeExifTagGetSignedRationalValue(orbeExifTag *tag, int ind, int *ok);
NERITA_API float orbeExifTagGetFloatValue(orbeExifTag *tag, int ind, int *ok);
NERITA_API double orbeExifTagGetDoubleValue(orbeExifTag *tag, int ind, int *ok);

/* Readable text of a well-known tag ("Normal", "1/250 sec", "F 2.8" ...);
   *ok 0 and str untouched when there is none. */
NERITA_API void orbeExifTagGetHumanReadable(orbeExifTag *tag, char *str, int len, int *ok);

/* ---- blob types and GPS positions -------------------------------------------- */
/* One of the ORBE_BLOB_* codes. */
NERITA_API int orbeGuessBlobType(const unsigned char *blob, int size);
/* 1 and the position in decimal degrees when the photograph holds a usable
   GPS position; else 0 and the outputs untouched. */
NERITA_API int orbeGetGpsCoords(const unsigned char *blob, int size, double *longitude, double *latitude);
/* 1 and the position as "N 45.00 30.00 0.00 / E 9.00 15.00 36.00"; else 0.
   The buffer always starts cleared. */
NERITA_API int orbeGetGpsLatLong(const unsigned char *blob, int size, char *latlong, int ll_size);

#ifdef __cplusplus
}
#endif

#endif /* NERITA_EXIF_H */
