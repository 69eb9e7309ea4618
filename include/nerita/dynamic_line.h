/*
** nerita/dynamic_line.h -- editable point lists and ring assembly.
*/
#ifndef NERITA_DYNAMIC_LINE_H
#define NERITA_DYNAMIC_LINE_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
