/*
** nerita/mbr.h -- rectangles (MBR) and the filter MBR BLOB.
**
** The seven predicates compare the bounding rectangles that two collections
** carry (fill them first with orbeMbrGeometry).  The builders emit finished
** BLOBs without going through the geometry model: a 60-byte point, a
** 132-byte rectangle polygon, or the 37-byte filter MBR BLOB that queries and
** fills an MbrCache table.  Every BLOB is malloc()ed and belongs to the
** caller, who releases it with free().
*/
#ifndef NERITA_MBR_H
#define NERITA_MBR_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mode byte of a filter MBR BLOB. */
typedef enum FilterMbrMode {
    FilterWithin = 0x4A,     /* "J": cached rectangles inside the filter */
    FilterContains = 0x4D,   /* "M": cached rectangles containing the filter */
    FilterIntersects = 0x4F, /* "O": cached rectangles meeting the filter */
    FilterBuild = 0x59       /* "Y": the rectangle to store for one row */
} FilterMbrMode;

/* Predicates on the rectangles of two collections: 1 true, 0 false. */
NERITA_API int orbeMbrsEqual(orbeGeomColl *mbr1, orbeGeomColl *mbr2);
NERITA_API int orbeMbrsDisjoint(orbeGeomColl *mbr1, orbeGeomColl *mbr2);
NERITA_API int orbeMbrsTouches(orbeGeomColl *mbr1, orbeGeomColl *mbr2);
NERITA_API int orbeMbrsIntersects(orbeGeomColl *mbr1, orbeGeomColl *mbr2);
NERITA_API int orbeMbrsOverlaps(orbeGeomColl *mbr1, orbeGeomColl *mbr2);
NERITA_API int orbeMbrsContains(orbeGeomColl *mbr1, orbeGeomColl *mbr2);
NERITA_API int orbeMbrsWithin(orbeGeomColl *mbr1, orbeGeomColl *mbr2);

/* BLOB builders; on failure *result is NULL and *size 0. */
NERITA_API void orbeMakePoint(double x, double y, int srid, unsigned char **result, int *size);
NERITA_API void orbeBuildMbr(double x1, double y1, double x2, double y2, int srid, unsigned char **result, int *size);
NERITA_API void orbeBuildCircleMbr(double x, double y, double radius, int srid, unsigned char **result, int *size);
/* A mode other than FilterContains, FilterIntersects or FilterBuild is
   written as FilterWithin. */
NERITA_API void orbeBuildFilterMbr(double x1, double y1, double x2, double y2, int mode, unsigned char **result,
                                   int *size);
/* 1 and every output filled when blob is a valid filter MBR BLOB, else 0 and
   nothing written. */
NERITA_API int orbeParseFilterMbr(const unsigned char *blob, int size, double *minx, double *miny, double *maxx,
                                  double *maxy, int *mode);

/* One bound read from a Nerita BLOB header: 1 and *value, or 0 when the
   header check fails. */
NERITA_API int orbeGetMbrMinX(const unsigned char *blob, unsigned int size, double *value);
NERITA_API int orbeGetMbrMaxX(const unsigned char *blob, unsigned int size, double *value);
NERITA_API int orbeGetMbrMinY(const unsigned char *blob, unsigned int size, double *value);
NERITA_API int orbeGetMbrMaxY(const unsigned char *blob, unsigned int size, double *value);

#ifdef __cplusplus
}
#endif

#endif
