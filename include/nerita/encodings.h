/*
** nerita/encodings.h -- WKB, WKT, SVG and FGF readers and writers.
*/
#ifndef NERITA_ENCODINGS_H
#define NERITA_ENCODINGS_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
