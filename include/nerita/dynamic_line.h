/*
** nerita/dynamic_line.h -- editable point lists and ring assembly.
**
** A dynamic line is a doubly linked list of orbePoint records (linked
** through next and prev); the line owns its points.  Point arguments must be
** points of the given line.
*/
#ifndef NERITA_DYNAMIC_LINE_H
#define NERITA_DYNAMIC_LINE_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct orbeDynamicLineStruct {
    orbePoint *first_point; /* null when the line is empty */
    orbePoint *last_point;  /* null when the line is empty */
} orbeDynamicLine;

NERITA_API orbeDynamicLine *orbeAllocDynamicLine(void);
NERITA_API void orbeFreeDynamicLine(orbeDynamicLine *line);
/* A new line holding the n vertices of coords (x0, y0, x1, y1, ...). */
NERITA_API orbeDynamicLine *orbeCreateDynamicLine(double *coords, int points);

NERITA_API orbePoint *orbeAppendPointToDynamicLine(orbeDynamicLine *line, double x, double y);
NERITA_API orbePoint *orbePrependPointToDynamicLine(orbeDynamicLine *line, double x, double y);
NERITA_API orbePoint *orbeDynamicLineInsertAfter(orbeDynamicLine *line, orbePoint *pt, double x, double y);
NERITA_API orbePoint *orbeDynamicLineInsertBefore(orbeDynamicLine *line, orbePoint *pt, double x, double y);
NERITA_API void orbeDynamicLineDeletePoint(orbeDynamicLine *line, orbePoint *pt);

NERITA_API orbeDynamicLine *orbeCloneDynamicLine(orbeDynamicLine *line);
NERITA_API orbeDynamicLine *orbeReverseDynamicLine(orbeDynamicLine *line);
/* Moves the points before pt (not the first) into a new line. */
NERITA_API orbeDynamicLine *orbeDynamicLineSplitBefore(orbeDynamicLine *line, orbePoint *pt);
/* Moves the points after pt (not the last) into a new line. */
NERITA_API orbeDynamicLine *orbeDynamicLineSplitAfter(orbeDynamicLine *line, orbePoint *pt);
/* New line: copies of org up to pt, of all of toJoin, of org after pt. */
NERITA_API orbeDynamicLine *orbeDynamicLineJoinAfter(orbeDynamicLine *org, orbePoint *pt, orbeDynamicLine *toJoin);
/* New line: copies of org before pt, of all of toJoin, of pt and after. */
NERITA_API orbeDynamicLine *orbeDynamicLineJoinBefore(orbeDynamicLine *org, orbePoint *pt, orbeDynamicLine *toJoin);

/* The first point at exactly (x, y), or null. */
NERITA_API orbePoint *orbeDynamicLineFindByCoords(orbeDynamicLine *line, double x, double y);
/* The point at the 0-based position, or null. */
NERITA_API orbePoint *orbeDynamicLineFindByPos(orbeDynamicLine *line, int pos);

/* Joins the open linestrings of geom end to end into closed rings: a new
   collection of closed linestrings, or null when geom holds a point or a
   polygon, no linestring, lines that cannot all be joined, or no ring. */
NERITA_API orbeGeomColl *orbeBuildRings(orbeGeomColl *geom);

#ifdef __cplusplus
}
#endif

#endif
