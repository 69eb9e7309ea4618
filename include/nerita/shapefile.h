/*
** nerita/shapefile.h -- shapefile reading and writing.
**
** Reading:  h = orbeAllocShapefile(); orbeOpenShpRead(h, "dir/roads",
**           "CP1252", "UTF-8"); optionally orbeShpAnalyze(h); then
**           orbeReadShpEntity(h, n, srid) for n = 0, 1, ... until it returns 0
**           (end of file when h->last_error is null); h->dbf holds the values
**           and the geometry of the entity read last.
** Writing:  h = orbeAllocShapefile(); orbeOpenShpWrite(h, "dir/out",
**           ORBE_POINT, fields, "UTF-8", "CP1252"); fill h->dbf values and
**           geometry and orbeWriteShpEntity(h, h->dbf) for every entity;
**           orbeFlushShpHeaders(h); orbeCloseShpWrite(h) closes the files and
**           answers 1 only when every write, flush and close succeeded.
** Both:     orbeFreeShapefile(h) closes the files and frees the handle and
**           its field list (but not the geometry the last read left in it).
*/
#ifndef NERITA_SHAPEFILE_H
#define NERITA_SHAPEFILE_H

#include <stdio.h>

#include "nerita/core.h"
#include "nerita/dbf.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct orbeShapefileStruct {
    int little_endian_arch;
    int valid;     /* 1 once an open succeeded */
    int read_only; /* 1 reader, 0 writer */
    char *path;    /* base path without extension, owned */
    FILE *shx_file;
    FILE *shp_file;
    FILE *dbf_file;
    int shape;                 /* shape type of the file; -1 until opened */
    orbeDbfList *dbf;          /* owned field list, refilled by every read */
    unsigned char *dbf_buffer; /* one .dbf record */
    int dbf_header_size;
    int dbf_record_length;     /* deletion flag included */
    int dbf_size;              /* writer: header length written */
    int dbf_record_count;      /* writer: records written so far */
    unsigned char *shp_buffer; /* work buffer for one .shp record */
    int shp_buffer_size;
    int shp_size; /* writer: .shp length in 16-bit words */
    int shx_size; /* writer: .shx length in 16-bit words */
    double min_x;
    double min_y;
    double max_x;
    double max_y;
    void *converter;              /* the library's charset converter (opaque), or null */
    char *last_error;             /* owned text of the last failure, or null */
    unsigned char effective_type; /* geometry class the shapes are presented as */
    char *write_error;            /* writer: owned text of the first failed write, flush or
                          close (the files are then incomplete), or null */
} orbeShapefile;

NERITA_API orbeShapefile *orbeAllocShapefile(void);
NERITA_API void orbeFreeShapefile(orbeShapefile *shp);

/* Reader. */
NERITA_API void orbeOpenShpRead(orbeShapefile *shp, const char *path, const char *charFrom, const char *charTo);
/* 1 when entity `current_row` was read; 0 at the end (last_error null) or
   on failure (last_error set). */
NERITA_API int orbeReadShpEntity(orbeShapefile *shp, int current_row, int srid);
NERITA_API void orbeShpAnalyze(orbeShapefile *shp);

/* Writer.  The field list becomes the handle's property when the open
   succeeds; after a failed open it stays the caller's.  `geom_type` is a
   geometry class: ORBE_POINT, ORBE_LINESTRING, ORBE_POLYGON or
   ORBE_MULTIPOINT. */
NERITA_API void orbeOpenShpWrite(orbeShapefile *shp, const char *path, int geom_type, orbeDbfList *list,
                                 const char *charFrom, const char *charTo);
NERITA_API int orbeWriteShpEntity(orbeShapefile *shp, orbeDbfList *entity);
NERITA_API void orbeFlushShpHeaders(orbeShapefile *shp);
/* The first I/O failure of a writer (a write, seek, flush or close that did
   not complete, a full disk for example), or null while every byte so far
   reached its file.  After such a failure every later write fails too. */
NERITA_API const char *orbeShpWriteError(const orbeShapefile *shp);
/* Flushes and closes the writer's three files: 1 when the files are
   complete, 0 (last_error set to the first I/O failure) when any write,
   flush or close failed.  The handle is still freed with
   orbeFreeShapefile. */
NERITA_API int orbeCloseShpWrite(orbeShapefile *shp);

#ifdef __cplusplus
}
#endif

#endif
