/*
** nerita/shapefile.h -- shapefile reading and writing.
*/
#ifndef NERITA_SHAPEFILE_H
#define NERITA_SHAPEFILE_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
