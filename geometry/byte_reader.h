// byte_reader.h -- the one family of byte-order readers and writers: the
// numbers at a fixed address (load_i32, store_f64 ...), a bounded cursor over
// untrusted bytes (ByteReader) and a little-endian appender (ByteWriter).
//
// Decoders of outside data (BLOBs, files, EXIF blocks) read through the
// cursor: every read is checked against the bytes that remain, and every
// "count times item size" test is done without arithmetic overflow.  The
// fixed-address helpers serve layouts whose size the caller has checked (a
// file header, a BLOB header); "little" is true for little-endian bytes.
#ifndef NERITA_GEOMETRY_BYTE_READER_H
#define NERITA_GEOMETRY_BYTE_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "nerita/core.h"

namespace nerita {

// The host's byte order, known when compiling; the exported orbeImport* and
// orbeExport* give the same answers, but the readers below are inlined into
// every decoder loop rather than called through the library's symbol table.
constexpr bool kLittleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

template <class T>
inline T load_value(const unsigned char *p, bool little) {
    unsigned char bytes[sizeof(T)];
    if (little == kLittleEndianHost) {
        std::memcpy(bytes, p, sizeof(T));
    } else {
        for (size_t i = 0; i < sizeof(T); i++) bytes[i] = p[sizeof(T) - 1 - i];
    }
    T v;
    std::memcpy(&v, bytes, sizeof(T));
    return v;
}

inline int16_t load_i16(const unsigned char *p, bool little) { return load_value<int16_t>(p, little); }
inline uint16_t load_u16(const unsigned char *p, bool little) { return uint16_t(load_i16(p, little)); }
inline int32_t load_i32(const unsigned char *p, bool little) { return load_value<int32_t>(p, little); }
inline uint32_t load_u32(const unsigned char *p, bool little) { return uint32_t(load_i32(p, little)); }
inline double load_f64(const unsigned char *p, bool little) { return load_value<double>(p, little); }
inline void store_i16(unsigned char *p, int16_t v, bool little) { orbeExport16(p, v, little, orbeEndianArch()); }
inline void store_i32(unsigned char *p, int32_t v, bool little) { orbeExport32(p, v, little, orbeEndianArch()); }
inline void store_f64(unsigned char *p, double v, bool little) { orbeExport64(p, v, little, orbeEndianArch()); }

class ByteReader {
public:
    ByteReader(const unsigned char *data, size_t size, bool little_endian)
        : data_(data), size_(size), little_(little_endian), arch_(kLittleEndianHost) {}

    size_t offset() const { return offset_; }
    size_t remaining() const { return size_ - offset_; }
    bool little_endian() const { return little_; }
    const unsigned char *here() const { return data_ + offset_; }

    bool has(size_t bytes) const { return remaining() >= bytes; }
    // True when count items of item_size bytes fit in what remains; a
    // negative count never fits.
    bool fits(int64_t count, size_t item_size) const {
        if (count < 0) return false;
        if (item_size == 0) return true;
        return uint64_t(count) <= remaining() / item_size;
    }
    void skip(size_t bytes) { offset_ += bytes <= remaining() ? bytes : remaining(); }
    void seek(size_t offset) { offset_ = offset <= size_ ? offset : size_; }

    // Callers check has()/fits() first; these never read past the end.
    unsigned char u8() { return has(1) ? data_[offset_++] : 0; }
    int32_t i32() {
        if (!has(4)) return 0;
        int32_t v = load_i32(here(), little_);
        offset_ += 4;
        return v;
    }
    int16_t i16() {
        if (!has(2)) return 0;
        int16_t v = load_i16(here(), little_);
        offset_ += 2;
        return v;
    }
    double f64() {
        if (!has(8)) return 0.0;
        double v = load_f64(here(), little_);
        offset_ += 8;
        return v;
    }
    // Reads n vertices (2n doubles) into coords; the caller has checked fits(n, 16).
    void vertices(double *coords, int n) {
        if (n <= 0 || !fits(n, 16)) return;
        const size_t bytes = size_t(n) * 16;
        if (little_ == arch_) {
            std::memcpy(coords, here(), bytes);
            offset_ += bytes;
        } else {
            for (int i = 0; i < 2 * n; i++) coords[i] = f64();
        }
    }

private:
    const unsigned char *data_;
    size_t size_;
    size_t offset_ = 0;
    bool little_;
    bool arch_;
};

// Appends little-endian numbers to a buffer sized in advance.
class ByteWriter {
public:
    explicit ByteWriter(unsigned char *out) : p_(out), arch_(kLittleEndianHost) {}
    void u8(unsigned char v) { *p_++ = v; }
    void i32(int32_t v) {
        if (arch_)
            std::memcpy(p_, &v, 4);
        else
            orbeExport32(p_, v, 1, arch_);
        p_ += 4;
    }
    void f64(double v) {
        if (arch_)
            std::memcpy(p_, &v, 8);
        else
            orbeExport64(p_, v, 1, arch_);
        p_ += 8;
    }
    void vertices(const double *coords, int n) {
        if (n <= 0) return;
        if (arch_) {
            std::memcpy(p_, coords, size_t(n) * 16);
            p_ += size_t(n) * 16;
        } else {
            for (int i = 0; i < 2 * n; i++) f64(coords[i]);
        }
    }
    // Copies n bytes that are already in the output's byte order.
    void bytes(const unsigned char *src, size_t n) {
        std::memcpy(p_, src, n);
        p_ += n;
    }
    unsigned char *here() const { return p_; }
    bool little_endian_arch() const { return arch_ != 0; }

private:
    unsigned char *p_;
    int arch_;
};

}  // namespace nerita

#endif
