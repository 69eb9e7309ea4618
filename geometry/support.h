// support.h -- small helpers shared by every subsystem of the library.
//
// * c_guard(): runs the C++ body of an exported C function, so that no
//   exception ever crosses the C ABI; a failure maps to the function's
//   specified failure result.  A failure for lack of memory is also counted
//   on the calling thread (allocation_failures()), so that a caller such as
//   an SQL function can tell "no answer" from "out of memory".
// * xmalloc()/xcalloc(): malloc-family allocation for the records and
//   buffers that the C interface hands to callers (they release them with
//   free()); they throw std::bad_alloc instead of returning null.
// * GeomPtr: owning handle for an orbeGeomColl; File: for a stdio stream.
#ifndef NERITA_GEOMETRY_SUPPORT_H
#define NERITA_GEOMETRY_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "nerita/core.h"

namespace nerita {

// Allocation failures swallowed on this thread so far (by c_guard, or
// reported by the geometry engine); callers compare two readings.
class EngineInterruptScope;

// The per-thread state an SQL call reads: kept in one record so that a call
// looks it up once (thread_counters()) and works through the reference.
struct ThreadCounters {
    unsigned allocation_failures = 0;
    EngineInterruptScope *interrupt_scope = nullptr;  // innermost, or null
};
inline ThreadCounters &thread_counters() noexcept {
    thread_local ThreadCounters counters;
    return counters;
}
inline unsigned &allocation_failures() noexcept { return thread_counters().allocation_failures; }
inline void note_allocation_failure() noexcept { ++allocation_failures(); }

template <class R, class F>
R c_guard(R on_failure, F &&body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        note_allocation_failure();
        return on_failure;
    } catch (...) {
        return on_failure;
    }
}

template <class F>
void c_guard_void(F &&body) noexcept {
    try {
        body();
    } catch (const std::bad_alloc &) {
        note_allocation_failure();
    } catch (...) {}
}

inline void *xmalloc(size_t bytes) {
    void *p = std::malloc(bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

inline void *xcalloc(size_t count, size_t bytes) {
    void *p = std::calloc(count ? count : 1, bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

template <class T>
T *xalloc_record() {
    return static_cast<T *>(xcalloc(1, sizeof(T)));
}

// malloc()ed copy of a zero-terminated text.
inline char *xstrdup(const char *s) {
    size_t n = std::strlen(s);
    char *p = static_cast<char *>(xmalloc(n + 1));
    std::memcpy(p, s, n + 1);
    return p;
}

struct GeomCollDeleter {
    void operator()(orbeGeomColl *g) const noexcept { orbeFreeGeomColl(g); }
};
using GeomPtr = std::unique_ptr<orbeGeomColl, GeomCollDeleter>;

struct FreeDeleter {
    void operator()(void *p) const noexcept { std::free(p); }
};
template <class T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

struct FileCloser {
    void operator()(std::FILE *f) const noexcept { std::fclose(f); }
};
// Owning handle for a stdio stream, closed on destruction.
using File = std::unique_ptr<std::FILE, FileCloser>;

// The largest finite double: the empty rectangle has its minima at +DBL_MAX
// and its maxima at -DBL_MAX.
constexpr double kEmptyMin = 1.7976931348623157e308;
constexpr double kEmptyMax = -1.7976931348623157e308;

template <class T>
inline void set_empty_mbr(T *r) {
    r->min_x = kEmptyMin;
    r->min_y = kEmptyMin;
    r->max_x = kEmptyMax;
    r->max_y = kEmptyMax;
}

// n vertices of two doubles each, as a byte count; 0 for n <= 0.
inline size_t coord_bytes(int n) { return n > 0 ? size_t(n) * 2 * sizeof(double) : 0; }

}  // namespace nerita

#endif
