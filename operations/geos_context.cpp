// geos_context.cpp -- one GEOS context per thread, created lazily and
// finished when the thread ends; all share one message handler.  Every
// engine-backed SQL function (Intersects, Buffer, Area, GUnion ...) runs on
// the context of the thread that executes the statement.
#include "operations/geos_context.h"

#include <cstdio>
#include <cstring>

#include "geometry/support.h"

namespace nerita {
namespace {

// The engine catches its own std::bad_alloc and reports it here, answering
// its failure value; it is counted as the allocation failure it is.
void geos_message(const char *message, void *) {
    if (message && std::strcmp(message, "std::bad_alloc") == 0) note_allocation_failure();
    std::fprintf(stderr, "GEOS: %s\n", message ? message : "");
}

struct ThreadContext {
    GEOSContextHandle_t handle = nullptr;
    ThreadContext() {
        handle = GEOS_init_r();
        if (handle) {
            GEOSContext_setNoticeMessageHandler_r(handle, geos_message, nullptr);
            GEOSContext_setErrorMessageHandler_r(handle, geos_message, nullptr);
        }
    }
    ~ThreadContext() {
        if (handle) GEOS_finish_r(handle);
    }
    ThreadContext(const ThreadContext &) = delete;
    ThreadContext &operator=(const ThreadContext &) = delete;
};

}  // namespace

GEOSContextHandle_t geos_handle() {
    thread_local ThreadContext context;
    return context.handle;
}

void init_geometry_engine() { (void)geos_handle(); }

}  // namespace nerita
