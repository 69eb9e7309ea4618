/*
** nerita/text.h -- character-set conversion and SQL name checks.
*/
#ifndef NERITA_TEXT_H
#define NERITA_TEXT_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
