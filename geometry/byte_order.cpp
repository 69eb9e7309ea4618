// byte_order.cpp -- reading and writing 16/32-bit integers and doubles at
// any (unaligned) address in a given byte order.  Every binary format of the
// library goes through these helpers.
#include <cstdint>
#include <cstring>

#include "nerita/core.h"

namespace {

// Moves a number's bytes between a caller's address and a local object, reversing them only when
// the two order flags differ. The exported functions fix the type, and import_value or
// export_value passes its size down to move_bytes. Nothing checks p: the caller must supply 2, 4
// or 8 accessible bytes.
template <size_t N>
void move_bytes(unsigned char *dst, const unsigned char *src, bool reverse) {
    if (!reverse) {
        std::memcpy(dst, src, N);
        return;
    }
    // With N = 4, 01 02 03 04 becomes 04 03 02 01. The two ranges must not overlap, or early
    // writes would destroy bytes still to be read.
    for (size_t i = 0; i < N; i++) dst[i] = src[N - 1 - i];
}

template <class T>
T import_value(const unsigned char *p, int little_endian, int little_endian_arch) {
    unsigned char bytes[sizeof(T)];
    // Each flag is reduced to true or false first, so 1 and 2 count as the same order.
    move_bytes<sizeof(T)>(bytes, p, (little_endian != 0) != (little_endian_arch != 0));
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

template <class T>
void export_value(unsigned char *p, T value, int little_endian, int little_endian_arch) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    move_bytes<sizeof(T)>(p, bytes, (little_endian != 0) != (little_endian_arch != 0));
}

}  // namespace

extern "C" {

int orbeEndianArch(void) {
    // In memory this is 01 00 on a little-endian host and 00 01 on a big-endian one, so the first
    // byte decides.
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

short orbeImport16(const unsigned char *p, int little_endian, int little_endian_arch) {
    return import_value<int16_t>(p, little_endian, little_endian_arch);
}

int orbeImport32(const unsigned char *p, int little_endian, int little_endian_arch) {
    return import_value<int32_t>(p, little_endian, little_endian_arch);
}

double orbeImport64(const unsigned char *p, int little_endian, int little_endian_arch) {
    return import_value<double>(p, little_endian, little_endian_arch);
}

void orbeExport16(unsigned char *p, short value, int little_endian, int little_endian_arch) {
    export_value<int16_t>(p, value, little_endian, little_endian_arch);
}

void orbeExport32(unsigned char *p, int value, int little_endian, int little_endian_arch) {
    export_value<int32_t>(p, value, little_endian, little_endian_arch);
}

void orbeExport64(unsigned char *p, double value, int little_endian, int little_endian_arch) {
    export_value<double>(p, value, little_endian, little_endian_arch);
}

}  // extern "C"
