/*
** nerita/core.h -- the geometry model, byte-order helpers, the Nerita BLOB
** codec and the library's entry points.
**
** Every geometry is one orbeGeomColl holding three lists: points, linestrings
** and polygons.  Records are plain C structs allocated with malloc(); a
** collection owns everything reachable from it and is released with
** orbeFreeGeomColl().
**
** A host that links the library calls nerita_init(0) once; every connection
** opened afterwards gets the SQL functions and virtual-table modules.  The
** sqlite3 shell and other loaders reach the same initialisation through
** sqlite3_extension_init().
*/
#ifndef NERITA_CORE_H
#define NERITA_CORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(NERITA_BUILDING_LIBRARY)
#define NERITA_API __attribute__((visibility("default")))
#else
#define NERITA_API
#endif

/* ---- geometry type codes -------------------------------------------------- */
#define ORBE_NONE 0
#define ORBE_POINT 1
#define ORBE_LINESTRING 2
#define ORBE_POLYGON 3
#define ORBE_MULTIPOINT 4
#define ORBE_MULTILINESTRING 5
#define ORBE_MULTIPOLYGON 6
#define ORBE_GEOMETRYCOLLECTION 7

/* ---- records -------------------------------------------------------------- */
typedef struct orbePointStruct {
    double x;
    double y;
    struct orbePointStruct *next;
    struct orbePointStruct *prev; /* used by dynamic lines only */
} orbePoint;

typedef struct orbeLinestringStruct {
    int32_t points;
    double *coords; /* x0, y0, x1, y1, ... owned */
    double min_x;
    double min_y;
    double max_x;
    double max_y;
    struct orbeLinestringStruct *next;
} orbeLinestring;

struct orbePolygonStruct;

typedef struct orbeRingStruct {
    int32_t points;
    double *coords; /* closing vertex stored like any other, owned */
    int32_t clockwise;
    double min_x;
    double min_y;
    double max_x;
    double max_y;
    struct orbeRingStruct *next;    /* idle link, part of the record layout */
    struct orbePolygonStruct *link; /* idle link, part of the record layout */
} orbeRing;

typedef struct orbePolygonStruct {
    orbeRing *exterior;
    int32_t num_interiors;
    orbeRing *interiors; /* array of num_interiors records held by value */
    int32_t next_interior;
    double min_x;
    double min_y;
    double max_x;
    double max_y;
    struct orbePolygonStruct *next;
} orbePolygon;

typedef struct orbeGeomCollStruct {
    int32_t srid;
    unsigned char endian_arch; /* decoder scratch */
    unsigned char endian;      /* decoder scratch */
    const unsigned char *blob; /* decoder scratch, not owned */
    uint32_t size;             /* decoder scratch */
    uint32_t offset;           /* decoder scratch */
    orbePoint *first_point;
    orbePoint *last_point;
    orbeLinestring *first_linestring;
    orbeLinestring *last_linestring;
    orbePolygon *first_polygon;
    orbePolygon *last_polygon;
    double min_x;
    double min_y;
    double max_x;
    double max_y;
    int32_t declared_type;
} orbeGeomColl;

/* ---- allocation, release, cloning ------------------------------------------ */
NERITA_API orbePoint *orbeAllocPoint(double x, double y);
NERITA_API void orbeFreePoint(orbePoint *p);
NERITA_API orbeLinestring *orbeAllocLinestring(int vert);
NERITA_API void orbeFreeLinestring(orbeLinestring *line);
NERITA_API orbeLinestring *orbeCloneLinestring(orbeLinestring *line);
NERITA_API orbeRing *orbeAllocRing(int vert);
NERITA_API void orbeFreeRing(orbeRing *ring);
NERITA_API orbeRing *orbeCloneRing(orbeRing *ring);
NERITA_API orbePolygon *orbeAllocPolygon(int vert, int excl);
NERITA_API orbePolygon *orbeCreatePolygon(orbeRing *ring);
NERITA_API void orbeFreePolygon(orbePolygon *polyg);
NERITA_API orbePolygon *orbeClonePolygon(orbePolygon *polyg);
NERITA_API orbeGeomColl *orbeAllocGeomColl(void);
NERITA_API void orbeFreeGeomColl(orbeGeomColl *coll);
NERITA_API orbeGeomColl *orbeCloneGeomColl(orbeGeomColl *coll);

/* ---- building collections and polygons ------------------------------------- */
NERITA_API orbePoint *orbeAddPointToGeomColl(orbeGeomColl *coll, double x, double y);
NERITA_API orbeLinestring *orbeAddLinestringToGeomColl(orbeGeomColl *coll, int vert);
NERITA_API void orbeInsertLinestringInGeomColl(orbeGeomColl *coll, orbeLinestring *line);
NERITA_API orbePolygon *orbeAddPolygonToGeomColl(orbeGeomColl *coll, int vert, int interiors);
NERITA_API orbePolygon *orbeInsertPolygonInGeomColl(orbeGeomColl *coll, orbeRing *ring);
NERITA_API orbeRing *orbeAddInteriorRing(orbePolygon *polyg, int pos, int vert);
NERITA_API void orbeInsertInteriorRing(orbePolygon *polyg, orbeRing *ring);
NERITA_API void orbeAddRingToPolyg(orbePolygon *polyg, orbeRing *ring);

/* ---- bounding rectangles --------------------------------------------------- */
NERITA_API void orbeMbrLinestring(orbeLinestring *line);
NERITA_API void orbeMbrRing(orbeRing *ring);
NERITA_API void orbeMbrPolygon(orbePolygon *polyg);
NERITA_API void orbeMbrGeometry(orbeGeomColl *geom);

/* ---- classification and comparison ----------------------------------------- */
NERITA_API int orbeDimension(orbeGeomColl *geom);
NERITA_API int orbeGeometryType(orbeGeomColl *geom);
NERITA_API int orbeGeometryAliasType(orbeGeomColl *geom);
NERITA_API int orbeIsEmpty(orbeGeomColl *geom);
NERITA_API int orbeIsClosed(orbeLinestring *line);
NERITA_API int orbeLinestringEquals(orbeLinestring *line1, orbeLinestring *line2);
NERITA_API int orbePolygonEquals(orbePolygon *polyg1, orbePolygon *polyg2);

/* ---- byte order ------------------------------------------------------------ */
/* little_endian / little_endian_arch: 1 little-endian, 0 big-endian.
   Addresses need no alignment. */
NERITA_API int orbeEndianArch(void);
NERITA_API short orbeImport16(const unsigned char *p, int little_endian, int little_endian_arch);
NERITA_API int orbeImport32(const unsigned char *p, int little_endian, int little_endian_arch);
NERITA_API double orbeImport64(const unsigned char *p, int little_endian, int little_endian_arch);
NERITA_API void orbeExport16(unsigned char *p, short value, int little_endian, int little_endian_arch);
NERITA_API void orbeExport32(unsigned char *p, int value, int little_endian, int little_endian_arch);
NERITA_API void orbeExport64(unsigned char *p, double value, int little_endian, int little_endian_arch);

/* ---- Nerita BLOB ----------------------------------------------------------- */
/* Encodes geom (always little-endian); *result is malloc()ed and owned by the
   caller, or NULL with *size 0 when geom has no items.  Recomputes geom's
   rectangle. */
NERITA_API void orbeToNeritaBlobWkb(orbeGeomColl *geom, unsigned char **result, int *size);
/* Decodes a BLOB; NULL when the header checks fail. */
NERITA_API orbeGeomColl *orbeFromNeritaBlobWkb(const unsigned char *blob, unsigned int size);
/* The BLOB's rectangle as a one-polygon collection; NULL when the header
   checks fail. */
NERITA_API orbeGeomColl *orbeFromNeritaBlobMbr(const unsigned char *blob, unsigned int size);

/* ---- entry points ---------------------------------------------------------- */
struct sqlite3;
struct sqlite3_api_routines;

NERITA_API extern const char neritaversion[];
NERITA_API const char *nerita_version(void);
/* Makes every connection opened afterwards initialise itself; prints the
   short banner when verbose is non-zero. */
NERITA_API void nerita_init(int verbose);
NERITA_API int sqlite3_extension_init(struct sqlite3 *db, char **pzErrMsg, const struct sqlite3_api_routines *pApi);

NERITA_API int64_t math_llabs(int64_t value);
NERITA_API double math_round(double value);

/* ---- virtual-table modules ------------------------------------------------- */
struct sqlite3_module;
/* The module tables of VirtualFDO and VirtualText, exported as data. */
NERITA_API extern const struct sqlite3_module my_fdo_module;
NERITA_API extern struct sqlite3_module virtualtext_module;

NERITA_API int sqlite3VirtualShapeInit(struct sqlite3 *db);
NERITA_API int sqlite3VirtualTextInit(struct sqlite3 *db);
NERITA_API int sqlite3VirtualNetworkInit(struct sqlite3 *db);
NERITA_API int sqlite3MbrCacheInit(struct sqlite3 *db);
NERITA_API int sqlite3VirtualFDOInit(struct sqlite3 *db);
NERITA_API int virtualshape_extension_init(struct sqlite3 *db, char **pzErrMsg,
                                           const struct sqlite3_api_routines *pApi);
NERITA_API int virtualtext_extension_init(struct sqlite3 *db, char **pzErrMsg, const struct sqlite3_api_routines *pApi);
NERITA_API int virtualnetwork_extension_init(struct sqlite3 *db, char **pzErrMsg,
                                             const struct sqlite3_api_routines *pApi);
NERITA_API int mbrcache_extension_init(struct sqlite3 *db, char **pzErrMsg, const struct sqlite3_api_routines *pApi);
NERITA_API int virtualfdo_extension_init(struct sqlite3 *db, char **pzErrMsg, const struct sqlite3_api_routines *pApi);

#ifdef __cplusplus
}
#endif

#endif /* NERITA_CORE_H */
