// geos_context.h -- the GEOS engine handle of the calling thread.
//
// GEOS is used through its reentrant API with one context per thread, so
// connections used from several threads at once never share engine state.
// Every context reports notices and errors through the same handler, which
// writes "GEOS: <message>" lines to standard error.
#ifndef NERITA_OPERATIONS_GEOS_CONTEXT_H
#define NERITA_OPERATIONS_GEOS_CONTEXT_H

#include <geos_c.h>

namespace nerita {

// The calling thread's context, created on first use.
GEOSContextHandle_t geos_handle();
// Makes sure the calling thread's context exists (called at connection
// initialisation).
void init_geometry_engine();

}  // namespace nerita

#endif
