// geos_context.h -- the GEOS engine handle of the calling thread.
//
// GEOS is used through its reentrant API with one context per thread, so
// connections used from several threads at once never share engine state.
// Every context reports notices and errors through the same handler, which
// writes "GEOS: <message>" lines to standard error, unless a
// GeosMessageCapture is alive on the thread: the ST_ functions raise the
// engine's errors as SQL errors and write nothing.
#ifndef NERITA_OPERATIONS_GEOS_CONTEXT_H
#define NERITA_OPERATIONS_GEOS_CONTEXT_H

#include <geos_c.h>

#include <string>

#include "geometry/support.h"

namespace nerita {

// Stopping long engine operations.  While a scope is alive on a thread, the
// engine's interrupt checks (made inside its long loops: buffers, overlays,
// noding) consult the scope's probe, first after the operation has run for
// 5 ms and then at most once every 5 ms.  When the probe answers
// true, the running engine operation is abandoned (it answers its failure
// value, as for an engine error) and so is every later one of the scope, and
// stopped() tells the caller why.  Where the engine has no check (its
// topology-preserving simplifier, for one) an operation runs to its end.
class EngineInterruptScope {
public:
    using Probe = bool (*)(void *data);
    // Installs the scope as the innermost one of the thread whose counters
    // are given (thread_counters() of the calling thread).
    EngineInterruptScope(Probe probe, void *data, ThreadCounters &counters) noexcept
        : probe_(probe), data_(data), counters_(counters), outer_(counters.interrupt_scope) {
        counters.interrupt_scope = this;
    }
    EngineInterruptScope(Probe probe, void *data) noexcept : EngineInterruptScope(probe, data, thread_counters()) {}
    ~EngineInterruptScope() { counters_.interrupt_scope = outer_; }
    EngineInterruptScope(const EngineInterruptScope &) = delete;
    EngineInterruptScope &operator=(const EngineInterruptScope &) = delete;

    bool stopped() const noexcept { return stopped_; }
    // The thread's counters the scope was installed in (read through the
    // scope, a caller spares itself a second thread-local lookup).
    ThreadCounters &counters() const noexcept { return counters_; }

    // Called from the engine's interrupt check; throws to abandon the
    // operation when the probe says so.
    void check();

private:
    Probe probe_;
    void *data_;
    ThreadCounters &counters_;
    EngineInterruptScope *outer_;
    long long next_probe_ns_ = 0;  // 0 until the first clock reading of the scope
    unsigned checks_ = 0;          // checks seen, to read the clock on every 32nd only
    bool stopped_ = false;
};

// The calling thread's context, created on first use.
GEOSContextHandle_t geos_handle();
// Makes sure the calling thread's context exists (called at connection
// initialisation).
void init_geometry_engine();

// While alive, the calling thread's engine messages are kept here instead of
// being written to standard error (the last error wins; notices are
// dropped).  Scopes nest: the innermost one collects.
class GeosMessageCapture {
public:
    GeosMessageCapture();
    ~GeosMessageCapture();
    GeosMessageCapture(const GeosMessageCapture &) = delete;
    GeosMessageCapture &operator=(const GeosMessageCapture &) = delete;

    const std::string &last_error() const { return last_error_; }
    void clear() { last_error_.clear(); }

private:
    friend struct GeosMessageRouter;
    GeosMessageCapture *outer_;
    std::string last_error_;
};

}  // namespace nerita

#endif
