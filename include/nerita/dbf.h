/*
** nerita/dbf.h -- DBF field lists and values.
**
** One .dbf record is held as an orbeDbfList: an ordered list of field
** descriptors, each carrying its current value, plus the row number and the
** geometry of the shape the record belongs to.  Everything is allocated with
** malloc() and released with free() through the functions below.
*/
#ifndef NERITA_DBF_H
#define NERITA_DBF_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* orbeValue kinds */
#define ORBE_NULL_VALUE 0
#define ORBE_TEXT_VALUE 1
#define ORBE_INT_VALUE 2
#define ORBE_DOUBLE_VALUE 3

typedef struct orbeValueStruct {
    short kind;          /* 0 null, 1 text, 2 integer, 3 double */
    char *text;          /* owned, kind 1 only */
    int64_t int_value;   /* kind 2 */
    double double_value; /* kind 3 */
} orbeValue;

typedef struct orbeDbfFieldStruct {
    char *name;           /* owned */
    unsigned char type;   /* C, D, F, L or N */
    uint32_t offset;      /* first byte inside a record, after the deletion flag */
    unsigned char length; /* width in bytes */
    unsigned char decimals;
    orbeValue *value; /* owned; null until a value is set or read */
    struct orbeDbfFieldStruct *next;
} orbeDbfField;

typedef struct orbeDbfListStruct {
    int32_t row_id;         /* entity number, 0 for the first */
    orbeGeomColl *geometry; /* owned while set; not freed by orbeFreeDbfList */
    orbeDbfField *first;
    orbeDbfField *last;
} orbeDbfList;

NERITA_API void orbeFreeValue(orbeValue *value);
NERITA_API void orbeSetNullValue(orbeDbfField *field);
NERITA_API void orbeSetIntValue(orbeDbfField *field, int64_t value);
NERITA_API void orbeSetDoubleValue(orbeDbfField *field, double value);
NERITA_API void orbeSetStrValue(orbeDbfField *field, const char *text);
NERITA_API orbeDbfField *orbeAllocDbfField(const char *name, unsigned char type, uint32_t offset, unsigned char length,
                                           unsigned char decimals);
NERITA_API void orbeFreeDbfField(orbeDbfField *field);
NERITA_API orbeDbfList *orbeAllocDbfList(void);
/* Frees the fields and the list, not the list's geometry. */
NERITA_API void orbeFreeDbfList(orbeDbfList *list);
/* 1 when list exists and every field type is C, D, F, L or N. */
NERITA_API int orbeIsValidDbfList(orbeDbfList *list);
NERITA_API orbeDbfField *orbeAddDbfField(orbeDbfList *list, const char *name, unsigned char type, uint32_t offset,
                                         unsigned char length, unsigned char decimals);
/* Drops every field's value and the geometry. */
NERITA_API void orbeResetDbfEntity(orbeDbfList *list);
NERITA_API orbeValue *orbeCloneValue(orbeValue *value);
NERITA_API orbeDbfField *orbeCloneDbfField(orbeDbfField *field);
NERITA_API orbeDbfList *orbeCloneDbfEntity(orbeDbfList *list);

#ifdef __cplusplus
}
#endif

#endif
