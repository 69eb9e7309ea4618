/*
** nerita/mbr.h -- rectangles (MBR) and the filter MBR BLOB.
*/
#ifndef NERITA_MBR_H
#define NERITA_MBR_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
