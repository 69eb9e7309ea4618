// failing_new.h -- the unit-test program's replacement of operator new, for
// the out-of-memory tests.  One replacement serves every test (a program
// may define operator new only once); it allocates with malloc and fails
// only while a test has armed it:
//   - alloc_countdown: allocations (any form, the engine's allocator too
//     when a test routes it here through should_fail_allocation()) left
//     before failing; -1 never fails; with alloc_once only that one fails;
//   - nothrow_failures: that many next non-throwing allocations fail.
#ifndef NERITA_TESTS_FAILING_NEW_H
#define NERITA_TESTS_FAILING_NEW_H

namespace failing_new {

extern long alloc_countdown;
extern bool alloc_once;
extern bool alloc_failed;  // set when an armed countdown made an allocation fail
extern int nothrow_failures;

// Counts one allocation against the countdown; true when it must fail.
bool should_fail_allocation();

}  // namespace failing_new

#endif
