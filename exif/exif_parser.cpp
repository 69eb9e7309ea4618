// exif_parser.cpp -- reads the EXIF block of a JPEG held in memory into an
// orbeExifTagList (orbeGetExifTags / orbeExifTagsFree).  The blob type
// predicates ("IsExifBlob", "IsExifGpsBlob") and "GeomFromExifGpsBlob" are
// built on it.
//
// Layout: the APP1 marker FF E1, a big-endian segment length, "Exif\0\0",
// then a TIFF header ("II" or "MM", the magic 42, the offset of IFD0).  IFD0
// is read, then the IFDs named by its Exif IFD pointers (34665) and finally
// the GPS IFD (34853), whose tags carry the gps flag.  Offsets in the TIFF
// part count from the TIFF header.
//
// The block comes from outside: every IFD, entry and value array is checked
// against the bytes given before it is read, an IFD whose entry table
// overlaps one already read (a pointer leading back, or into, a table read
// before) is not read again, a value count too large for the tag record is
// refused, and the value arrays copied from outside the entries never add up
// to more than the block holds.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>

#include "exif/exif_internal.h"
#include "geometry/byte_reader.h"
#include "geometry/support.h"

namespace nerita::exif {
namespace {

constexpr unsigned short kExifIfdPointer = 34665;
constexpr unsigned short kGpsIfdPointer = 34853;
constexpr size_t kEntrySize = 12;

size_t bytes_per_value(unsigned short type) {
    switch (type) {
        case ORBE_EXIF_BYTE:
        case ORBE_EXIF_ASCII:
        case ORBE_EXIF_SBYTE:
        case ORBE_EXIF_UNDEFINED: return 1;
        case ORBE_EXIF_SHORT:
        case ORBE_EXIF_SSHORT: return 2;
        case ORBE_EXIF_LONG:
        case ORBE_EXIF_SLONG:
        case ORBE_EXIF_FLOAT: return 4;
        case ORBE_EXIF_RATIONAL:
        case ORBE_EXIF_SRATIONAL:
        case ORBE_EXIF_DOUBLE: return 8;
        default: return 0;
    }
}

void free_tag(orbeExifTag *tag) {
    if (!tag) return;
    std::free(tag->byte_values);
    std::free(tag->string_value);
    std::free(tag->short_values);
    std::free(tag->long_values);
    std::free(tag->rational_numerators);
    std::free(tag->rational_denominators);
    std::free(tag->sshort_values);
    std::free(tag->slong_values);
    std::free(tag->srational_numerators);
    std::free(tag->srational_denominators);
    std::free(tag->float_values);
    std::free(tag->double_values);
    std::free(tag);
}

struct TagDeleter {
    void operator()(orbeExifTag *tag) const noexcept { free_tag(tag); }
};
using TagPtr = std::unique_ptr<orbeExifTag, TagDeleter>;

template <class T>
T *alloc_array(size_t count) {
    return static_cast<T *>(xcalloc(count, sizeof(T)));
}

// Numbers of the TIFF part, in its byte order.  Callers check the range.
class TiffNumbers {
public:
    TiffNumbers(bool little) : little_(little) {}
    uint16_t u16(const unsigned char *p) const { return load_u16(p, little_); }
    uint32_t u32(const unsigned char *p) const { return load_u32(p, little_); }
    float f32(const unsigned char *p) const {
        const uint32_t bits = u32(p);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    double f64(const unsigned char *p) const { return load_f64(p, little_); }

private:
    bool little_;
};

// Copies the count values at p into the array of the tag's type.
void store_values(orbeExifTag *tag, const unsigned char *p, const TiffNumbers &num) {
    const size_t n = tag->count;
    switch (tag->type) {
        case ORBE_EXIF_BYTE:
        case ORBE_EXIF_SBYTE:
        case ORBE_EXIF_UNDEFINED:
            if (n == 0) return;
            tag->byte_values = alloc_array<unsigned char>(n);
            std::memcpy(tag->byte_values, p, n);
            return;
        case ORBE_EXIF_ASCII:
            tag->string_value = alloc_array<char>(n + 1);
            std::memcpy(tag->string_value, p, n);
            tag->string_value[n] = '\0';
            return;
        default: break;
    }
    if (n == 0) return;
    switch (tag->type) {
        case ORBE_EXIF_SHORT:
            tag->short_values = alloc_array<unsigned short>(n);
            for (size_t i = 0; i < n; i++) tag->short_values[i] = num.u16(p + 2 * i);
            break;
        case ORBE_EXIF_SSHORT:
            tag->sshort_values = alloc_array<short>(n);
            for (size_t i = 0; i < n; i++) tag->sshort_values[i] = short(num.u16(p + 2 * i));
            break;
        case ORBE_EXIF_LONG:
            tag->long_values = alloc_array<unsigned int>(n);
            for (size_t i = 0; i < n; i++) tag->long_values[i] = num.u32(p + 4 * i);
            break;
        case ORBE_EXIF_SLONG:
            tag->slong_values = alloc_array<int>(n);
            for (size_t i = 0; i < n; i++) tag->slong_values[i] = int(num.u32(p + 4 * i));
            break;
        case ORBE_EXIF_RATIONAL:
            tag->rational_numerators = alloc_array<unsigned int>(n);
            tag->rational_denominators = alloc_array<unsigned int>(n);
            for (size_t i = 0; i < n; i++) {
                tag->rational_numerators[i] = num.u32(p + 8 * i);
                tag->rational_denominators[i] = num.u32(p + 8 * i + 4);
            }
            break;
        case ORBE_EXIF_SRATIONAL:
            tag->srational_numerators = alloc_array<int>(n);
            tag->srational_denominators = alloc_array<int>(n);
            for (size_t i = 0; i < n; i++) {
                tag->srational_numerators[i] = int(num.u32(p + 8 * i));
                tag->srational_denominators[i] = int(num.u32(p + 8 * i + 4));
            }
            break;
        case ORBE_EXIF_FLOAT:
            tag->float_values = alloc_array<float>(n);
            for (size_t i = 0; i < n; i++) tag->float_values[i] = num.f32(p + 4 * i);
            break;
        case ORBE_EXIF_DOUBLE:
            tag->double_values = alloc_array<double>(n);
            for (size_t i = 0; i < n; i++) tag->double_values[i] = num.f64(p + 8 * i);
            break;
        default: break;
    }
}

void append_tag(orbeExifTagList *list, TagPtr tag) {
    orbeExifTag *t = tag.release();
    if (list->last)
        list->last->next = t;
    else
        list->first = t;
    list->last = t;
    list->count++;
}

// Reads IFDs of one TIFF block (tiff, size) into a list.
class IfdReader {
public:
    IfdReader(const unsigned char *tiff, size_t size, bool little, orbeExifTagList *list)
        : tiff_(tiff), size_(size), num_(little), list_(list) {}

    uint32_t ifd0_offset() const { return num_.u32(tiff_ + 4); }
    uint32_t pointer_of(const orbeExifTag *tag) const { return num_.u32(tag->offset_raw); }

    void read_ifd(uint32_t offset, bool gps) {
        const size_t begin = offset;
        if (begin > size_ || size_ - begin < 2) return;
        const size_t entries = num_.u16(tiff_ + begin);
        const size_t end = begin + 2 + entries * kEntrySize;
        if (end > size_ || overlaps_read_ifd(begin, end)) return;
        read_.emplace(begin, end);
        for (size_t i = 0; i < entries; i++) read_entry(begin + 2 + i * kEntrySize, gps);
    }

private:
    // The tables read so far never overlap, so only the neighbours of
    // [begin, end) in offset order need a look.
    bool overlaps_read_ifd(size_t begin, size_t end) const {
        auto next = read_.lower_bound(begin);
        if (next != read_.end() && next->first < end) return true;
        if (next == read_.begin()) return false;
        return std::prev(next)->second > begin;
    }

    // The value bytes of an entry, or null when they do not lie inside.
    // Values kept outside the entries never share bytes in a sound block, so
    // together they cannot exceed its size: entries pointing again and again
    // at one large array are refused instead of copying it each time.
    const unsigned char *value_bytes(const unsigned char *raw, size_t bytes) {
        if (bytes <= 4) return raw;
        const size_t at = num_.u32(raw);
        if (at > size_ || size_ - at < bytes) return nullptr;
        if (bytes > size_ - copied_) return nullptr;
        copied_ += bytes;
        return tiff_ + at;
    }

    void read_entry(size_t at, bool gps) {
        const unsigned char *e = tiff_ + at;
        const uint32_t count = num_.u32(e + 4);
        if (count > 0xFFFF) return;  // more values than the tag record can hold
        TagPtr tag(static_cast<orbeExifTag *>(xcalloc(1, sizeof(orbeExifTag))));
        tag->gps = gps ? 1 : 0;
        tag->tag_id = num_.u16(e);
        tag->type = num_.u16(e + 2);
        tag->count = uint16_t(count);
        std::memcpy(tag->offset_raw, e + 8, 4);
        const size_t per = bytes_per_value(tag->type);
        if (per > 0) {
            const unsigned char *values = value_bytes(e + 8, per * count);
            if (!values) return;  // the values lie outside the block
            store_values(tag.get(), values, num_);
        }
        append_tag(list_, std::move(tag));
    }

    const unsigned char *tiff_;
    size_t size_;
    TiffNumbers num_;
    orbeExifTagList *list_;
    std::map<size_t, size_t> read_;  // entry tables read: begin -> end
    size_t copied_ = 0;              // bytes of values copied from outside the entries
};

// Offset of the APP1 marker: the byte before the first E1 that follows an
// FF anywhere after the SOI marker; 2 when there is none.
size_t find_app1(const unsigned char *b, size_t n) {
    if (n <= 2) return 2;
    const void *ff = std::memchr(b + 2, 0xFF, n - 2);
    if (!ff) return 2;
    const size_t after_ff = size_t(static_cast<const unsigned char *>(ff) - b) + 1;
    const void *e1 = std::memchr(b + after_ff, 0xE1, n - after_ff);
    if (!e1) return 2;
    return size_t(static_cast<const unsigned char *>(e1) - b) - 1;
}

void build_position_index(orbeExifTagList *list) {
    if (list->count <= 0) return;
    list->by_position = static_cast<orbeExifTag **>(xmalloc(size_t(list->count) * sizeof(orbeExifTag *)));
    size_t i = 0;
    for (orbeExifTag *t = list->first; t; t = t->next) list->by_position[i++] = t;
}

}  // namespace

TagListPtr parse_exif(const unsigned char *b, size_t n) {
    if (!b || n <= 13 || b[0] != 0xFF || b[1] != 0xD8) return nullptr;
    const size_t p = find_app1(b, n);
    if (n - p < 10) return nullptr;
    if (b[p] != 0xFF || b[p + 1] != 0xE1 || std::memcmp(b + p + 4, "Exif", 4) != 0 || b[p + 8] != 0 || b[p + 9] != 0)
        return nullptr;
    const size_t t = p + 10;
    if (n - t < 8) return nullptr;  // byte order, magic number and IFD0 offset
    bool little;
    if (b[t] == 'I' && b[t + 1] == 'I')
        little = true;
    else if (b[t] == 'M' && b[t + 1] == 'M')
        little = false;
    else
        return nullptr;
    const size_t segment_length = size_t(b[p + 2]) << 8 | b[p + 3];
    if (!(p + segment_length + 3 < n)) return nullptr;
    const bool magic_ok = little ? (b[t + 2] == 42 && b[t + 3] == 0) : (b[t + 2] == 0 && b[t + 3] == 42);
    if (!magic_ok) return nullptr;

    TagListPtr list(static_cast<orbeExifTagList *>(xcalloc(1, sizeof(orbeExifTagList))));
    IfdReader reader(b + t, n - t, little, list.get());
    reader.read_ifd(reader.ifd0_offset(), false);
    // Both walks also visit the tags appended while they run.
    for (orbeExifTag *tag = list->first; tag; tag = tag->next)
        if (tag->tag_id == kExifIfdPointer) reader.read_ifd(reader.pointer_of(tag), false);
    for (orbeExifTag *tag = list->first; tag; tag = tag->next)
        if (tag->tag_id == kGpsIfdPointer) reader.read_ifd(reader.pointer_of(tag), true);
    build_position_index(list.get());
    return list;
}

}  // namespace nerita::exif

extern "C" {

NERITA_API orbeExifTagList *orbeGetExifTags(const unsigned char *blob, int size) {
    return nerita::c_guard<orbeExifTagList *>(nullptr, [&]() -> orbeExifTagList * {
        if (size <= 0) return nullptr;
        return nerita::exif::parse_exif(blob, size_t(size)).release();
    });
}

NERITA_API void orbeExifTagsFree(orbeExifTagList *list) {
    if (!list) return;
    orbeExifTag *tag = list->first;
    while (tag) {
        orbeExifTag *next = tag->next;
        nerita::exif::free_tag(tag);
        tag = next;
    }
    std::free(list->by_position);
    std::free(list);
}

}  // extern "C"
