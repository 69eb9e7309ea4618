// geos_context.cpp -- one GEOS context per thread, created lazily and
// finished when the thread ends; all share one message handler.  Every
// engine-backed SQL function (Intersects, Buffer, Area, GUnion ...) runs on
// the context of the thread that executes the statement.
#include "operations/geos_context.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "geometry/support.h"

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

// The engine catches its own std::bad_alloc and reports it here, answering
// its failure value; it is counted as the allocation failure it is.
void geos_error(const char *message, void *) {
    if (message && std::strcmp(message, "std::bad_alloc") == 0) note_allocation_failure();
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

// ---- interrupting engine operations ----------------------------------------
//
// The engine has one process-wide interrupt callback, called from the checks
// inside its loops before it looks at its own (process-wide) request flag.
// The library leaves that flag alone, since a request would stop whichever
// thread's operation checks first; instead the callback asks the calling
// thread's scope, and abandons only that thread's operation by throwing,
// which the engine's C interface catches and reports as a failed operation
// (a "GEOS: interrupted" line), exactly as for its own interruption.

constexpr long long kProbeIntervalNs = 5'000'000;  // 5 ms
constexpr unsigned kChecksPerClockReading = 32;

GEOSInterruptCallback *previous_callback = nullptr;

struct EngineInterrupted : std::runtime_error {
    EngineInterrupted() : std::runtime_error("interrupted") {}
};

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void interrupt_callback() {
    if (previous_callback) previous_callback();
    if (EngineInterruptScope *scope = thread_counters().interrupt_scope) scope->check();
}

void register_interrupt_callback() {
    static std::once_flag once;
    std::call_once(once, [] { previous_callback = GEOS_interruptRegisterCallback(&interrupt_callback); });
}

}  // namespace

GeosMessageCapture::GeosMessageCapture() : outer_(current_capture) { current_capture = this; }
GeosMessageCapture::~GeosMessageCapture() { current_capture = outer_; }

void EngineInterruptScope::check() {
    if (stopped_) throw EngineInterrupted();
    // The engine checks every few hundred instructions of work, and reading
    // the clock costs about as much: it is read on every 32nd check only.
    if (++checks_ % kChecksPerClockReading != 0) return;
    const long long now = now_ns();
    if (next_probe_ns_ == 0) {
        next_probe_ns_ = now + kProbeIntervalNs;
        return;
    }
    if (now < next_probe_ns_) return;
    next_probe_ns_ = now + kProbeIntervalNs;
    if (probe_ && probe_(data_)) {
        stopped_ = true;
        throw EngineInterrupted();
    }
}

GEOSContextHandle_t geos_handle() {
    thread_local ThreadContext context;
    return context.handle;
}

void init_geometry_engine() {
    register_interrupt_callback();
    (void)geos_handle();
}

}  // namespace nerita
