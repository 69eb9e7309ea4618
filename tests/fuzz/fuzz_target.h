// FUZZ_TARGET(name) opens the function that takes one fuzz input: the
// libFuzzer entry point in a fuzz build, or name_input() when the test
// suite compiles the target to replay the kept regression inputs.
#ifndef NERITA_FUZZ_TARGET_H
#define NERITA_FUZZ_TARGET_H

#include <cstddef>

#ifdef NERITA_FUZZ_REPLAY
#define FUZZ_TARGET(name) int name##_input(const unsigned char *data, size_t size)
#else
#define FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
#endif

#endif
