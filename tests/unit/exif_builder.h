// exif_builder.h -- builds JPEG images with an EXIF block in memory, in
// either TIFF byte order, for the EXIF tests.  Fields can be given wrong
// counts or offsets to make hostile images.
#ifndef NERITA_TESTS_EXIF_BUILDER_H
#define NERITA_TESTS_EXIF_BUILDER_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nerita.h"

using Bytes = std::vector<unsigned char>;

struct TagListFree {
    void operator()(orbeExifTagList *l) const { orbeExifTagsFree(l); }
};
using TagList = std::unique_ptr<orbeExifTagList, TagListFree>;

inline TagList parse(const Bytes &b) { return TagList(orbeGetExifTags(b.data(), int(b.size()))); }

// One IFD entry: its values as (byte width, bits) parts in file order.
struct Field {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<std::pair<int, uint64_t>> parts;
    std::optional<uint32_t> raw;  // value-or-offset field written as is
};

inline Field ascii(uint16_t tag, const std::string &text) {
    Field f{tag, ORBE_EXIF_ASCII, uint32_t(text.size() + 1), {}, {}};
    for (unsigned char c : text) f.parts.push_back({1, c});
    f.parts.push_back({1, 0});
    return f;
}

inline Field bytes(uint16_t tag, uint16_t type, std::vector<unsigned> v) {
    Field f{tag, type, uint32_t(v.size()), {}, {}};
    for (unsigned x : v) f.parts.push_back({1, x & 0xFF});
    return f;
}

inline Field shorts(uint16_t tag, std::vector<int> v, uint16_t type = ORBE_EXIF_SHORT) {
    Field f{tag, type, uint32_t(v.size()), {}, {}};
    for (int x : v) f.parts.push_back({2, uint16_t(x)});
    return f;
}

inline Field longs(uint16_t tag, std::vector<int64_t> v, uint16_t type = ORBE_EXIF_LONG) {
    Field f{tag, type, uint32_t(v.size()), {}, {}};
    for (int64_t x : v) f.parts.push_back({4, uint32_t(x)});
    return f;
}

inline Field rationals(uint16_t tag, std::vector<std::pair<int64_t, int64_t>> v, uint16_t type = ORBE_EXIF_RATIONAL) {
    Field f{tag, type, uint32_t(v.size()), {}, {}};
    for (auto &x : v) {
        f.parts.push_back({4, uint32_t(x.first)});
        f.parts.push_back({4, uint32_t(x.second)});
    }
    return f;
}

inline Field floats(uint16_t tag, std::vector<float> v) {
    Field f{tag, ORBE_EXIF_FLOAT, uint32_t(v.size()), {}, {}};
    for (float x : v) {
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        f.parts.push_back({4, bits});
    }
    return f;
}

inline Field doubles(uint16_t tag, std::vector<double> v) {
    Field f{tag, ORBE_EXIF_DOUBLE, uint32_t(v.size()), {}, {}};
    for (double x : v) {
        uint64_t bits;
        std::memcpy(&bits, &x, 8);
        f.parts.push_back({8, bits});
    }
    return f;
}

// A field whose count and value-or-offset field are written as given.
inline Field raw_field(uint16_t tag, uint16_t type, uint32_t count, uint32_t raw) {
    Field f{tag, type, count, {}, raw};
    return f;
}

inline Field with_count(Field f, uint32_t count) {
    f.count = count;
    return f;
}

struct Tiff {
    bool little = true;
    std::vector<Field> ifd0, exif, gps;

    // Layout: header, IFD0, the Exif IFD, the GPS IFD, then the values that
    // do not fit in their entries.  Pointer entries to the Exif and GPS IFDs
    // are appended to IFD0 when those IFDs have entries.
    Bytes build() const {
        std::vector<Field> first = ifd0;
        const size_t n0 = first.size() + (exif.empty() ? 0 : 1) + (gps.empty() ? 0 : 1);
        const uint32_t ifd0_at = 8;
        const uint32_t exif_at = ifd0_at + ifd_size(n0);
        const uint32_t gps_at = exif_at + (exif.empty() ? 0 : ifd_size(exif.size()));
        uint32_t data_at = gps_at + (gps.empty() ? 0 : ifd_size(gps.size()));
        if (!exif.empty()) first.push_back(raw_field(34665, ORBE_EXIF_LONG, 1, exif_at));
        if (!gps.empty()) first.push_back(raw_field(34853, ORBE_EXIF_LONG, 1, gps_at));

        Bytes out(data_at, 0);
        Bytes data;
        out[0] = out[1] = little ? 'I' : 'M';
        put(out, 2, 2, 42);
        put(out, 4, 4, ifd0_at);
        write_ifd(out, ifd0_at, first, data, data_at);
        if (!exif.empty()) write_ifd(out, exif_at, exif, data, data_at);
        if (!gps.empty()) write_ifd(out, gps_at, gps, data, data_at);
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }

    void put(Bytes &b, size_t at, int width, uint64_t v) const {
        for (int i = 0; i < width; i++) {
            const int shift = little ? 8 * i : 8 * (width - 1 - i);
            b[at + size_t(i)] = uint8_t(v >> shift);
        }
    }

private:
    static uint32_t ifd_size(size_t n) { return uint32_t(2 + 12 * n + 4); }

    void write_ifd(Bytes &out, uint32_t at, const std::vector<Field> &fields, Bytes &data, uint32_t data_at) const {
        put(out, at, 2, fields.size());
        size_t e = at + 2;
        for (const Field &f : fields) {
            put(out, e, 2, f.tag);
            put(out, e + 2, 2, f.type);
            put(out, e + 4, 4, f.count);
            Bytes values;
            for (auto &part : f.parts) {
                const size_t pos = values.size();
                values.resize(pos + size_t(part.first));
                put(values, pos, part.first, part.second);
            }
            if (f.raw) {
                put(out, e + 8, 4, *f.raw);
            } else if (values.size() <= 4) {
                if (!values.empty()) std::memcpy(&out[e + 8], values.data(), values.size());
            } else {
                put(out, e + 8, 4, data_at + data.size());
                data.insert(data.end(), values.begin(), values.end());
            }
            e += 12;
        }
        put(out, e, 4, 0);  // no next IFD
    }
};

// A JPEG: SOI, a JFIF APP0 segment, the APP1 EXIF segment holding tiff, a
// few bytes of image data and EOI.
inline Bytes jpeg_with(const Bytes &tiff, bool jfif = true) {
    Bytes b = {0xFF, 0xD8};
    if (jfif) {
        const unsigned char app0[] = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                                      0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
        b.insert(b.end(), app0, app0 + sizeof app0);
    }
    const size_t length = 2 + 6 + tiff.size();
    const unsigned char app1[] = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0};
    b.insert(b.end(), app1, app1 + sizeof app1);
    b.insert(b.end(), tiff.begin(), tiff.end());
    const unsigned char tail[] = {0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0xFF, 0xD9};
    b.insert(b.end(), tail, tail + sizeof tail);
    return b;
}

inline Bytes jpeg_with(const Tiff &t, bool jfif = true) { return jpeg_with(t.build(), jfif); }

// Offset of the TIFF header inside a JPEG made by jpeg_with().
inline size_t tiff_start(const Bytes &jpeg) {
    for (size_t i = 0; i + 10 <= jpeg.size(); i++)
        if (std::memcmp(&jpeg[i], "Exif\0\0", 6) == 0) return i + 6;
    return 0;
}

// A photograph with every value type, an Exif IFD and a GPS IFD.
inline Tiff sample_tiff(bool little) {
    Tiff t;
    t.little = little;
    t.ifd0 = {ascii(271, "Nerita"),
              ascii(272, "Cam"),  // 4 bytes with the NUL: kept in the entry
              shorts(274, {6}),
              rationals(282, {{72, 1}}),
              shorts(1, {7}),  // an ordinary tag numbered like GPSLatitudeRef
              bytes(0x9C9B, ORBE_EXIF_BYTE, {1, 2, 3, 250, 255}),
              bytes(0x9C9C, ORBE_EXIF_SBYTE, {0x80}),
              shorts(0x9C9D, {-2, 300}, ORBE_EXIF_SSHORT),
              longs(0x9C9E, {-7}, ORBE_EXIF_SLONG),
              rationals(0x9C9F, {{-1, 3}, {5, -2}}, ORBE_EXIF_SRATIONAL),
              floats(0x9CA0, {1.5f, -0.25f}),
              doubles(0x9CA1, {3.25, -1e300}),
              longs(0x9CA2, {4000000000LL, 1}),
              Field{0x9CA3, 99, 3, {}, 0x01020304u}};  // an unknown type
    t.exif = {rationals(33434, {{1, 250}}), shorts(34855, {200}),
              bytes(36864, ORBE_EXIF_UNDEFINED, {'0', '2', '3', '2'}), ascii(36867, "2026:12:21 09:30:00")};
    t.gps = {ascii(1, "N"), rationals(2, {{45, 1}, {30, 1}, {0, 1}}), ascii(3, "E"),
             rationals(4, {{9, 1}, {15, 1}, {3600, 100}})};
    return t;
}

#endif
