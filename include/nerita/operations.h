/*
** nerita/operations.h -- affine transforms, reprojection and the geometry-engine operations.
*/
#ifndef NERITA_OPERATIONS_H
#define NERITA_OPERATIONS_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
