// geos_context.cpp -- one GEOS context per thread, created lazily and
// finished when the thread ends; all share one message handler.  Every
// engine-backed SQL function (Intersects, Buffer, Area, GUnion ...) runs on
// the context of the thread that executes the statement.
#include "operations/geos_context.h"

#include <cstdio>

namespace nerita {
namespace {

thread_local GeosMessageCapture *current_capture = nullptr;

}  // namespace

// The message handlers' access to the capture's text.
struct GeosMessageRouter {
    static void keep(const char *message) {
        try {
            current_capture->last_error_ = message ? message : "";
        } catch (...) {
            // Out of memory while keeping a message: the operation's own
            // failure is still reported, without the engine's text.
        }
    }
};

namespace {

void geos_notice(const char *message, void *) {
    if (current_capture) return;
    std::fprintf(stderr, "GEOS: %s\n", message ? message : "");
}

void geos_error(const char *message, void *) {
    if (current_capture) return GeosMessageRouter::keep(message);
    std::fprintf(stderr, "GEOS: %s\n", message ? message : "");
}

struct ThreadContext {
    GEOSContextHandle_t handle = nullptr;
    ThreadContext() {
        handle = GEOS_init_r();
        if (handle) {
            GEOSContext_setNoticeMessageHandler_r(handle, geos_notice, nullptr);
            GEOSContext_setErrorMessageHandler_r(handle, geos_error, nullptr);
        }
    }
    ~ThreadContext() {
        if (handle) GEOS_finish_r(handle);
    }
    ThreadContext(const ThreadContext &) = delete;
    ThreadContext &operator=(const ThreadContext &) = delete;
};

}  // namespace

GeosMessageCapture::GeosMessageCapture() : outer_(current_capture) { current_capture = this; }
GeosMessageCapture::~GeosMessageCapture() { current_capture = outer_; }

GEOSContextHandle_t geos_handle() {
    thread_local ThreadContext context;
    return context.handle;
}

void init_geometry_engine() { (void)geos_handle(); }

}  // namespace nerita
