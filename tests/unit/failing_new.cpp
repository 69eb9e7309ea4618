// failing_new.cpp -- the one replacement of operator new and delete in the
// unit-test program (see failing_new.h).  Every plain form is replaced, so
// that all of them pair with each other (the aligned forms stay the
// runtime's).
#include "failing_new.h"

#include <cstdlib>
#include <new>

namespace failing_new {

long alloc_countdown = -1;
bool alloc_once = false;
bool alloc_failed = false;
int nothrow_failures = 0;

bool should_fail_allocation() {
    if (alloc_countdown < 0) return false;
    if (alloc_countdown == 0) {
        alloc_failed = true;
        if (alloc_once) alloc_countdown = -1;
        return true;
    }
    alloc_countdown--;
    return false;
}

}  // namespace failing_new

void *operator new(std::size_t n) {
    void *p = failing_new::should_fail_allocation() ? nullptr : std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void *operator new[](std::size_t n) { return operator new(n); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
    if (failing_new::nothrow_failures > 0) {
        failing_new::nothrow_failures--;
        return nullptr;
    }
    return failing_new::should_fail_allocation() ? nullptr : std::malloc(n ? n : 1);
}
void *operator new[](std::size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
