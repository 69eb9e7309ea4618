/*
** nerita/dbf.h -- DBF field lists and values.
*/
#ifndef NERITA_DBF_H
#define NERITA_DBF_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
