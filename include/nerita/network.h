/*
** nerita/network.h -- building the network data of VirtualNetwork.
*/
#ifndef NERITA_NETWORK_H
#define NERITA_NETWORK_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
