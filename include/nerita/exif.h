/*
** nerita/exif.h -- EXIF tags, GPS positions and BLOB type detection.
*/
#ifndef NERITA_EXIF_H
#define NERITA_EXIF_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
