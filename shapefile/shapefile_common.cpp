// shapefile_common.cpp -- the shapefile handle's life cycle (allocation and
// release) and the helpers shared by the reader and the writer: error texts,
// charset conversion (over text/charset.h) and bounded file reads.  From SQL the handle is reached
// through a VirtualShape table, which keeps one reader open per table.
#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "geometry/support.h"
#include "shapefile/shapefile_internal.h"
#include "text/charset.h"

namespace nerita::shp {

std::string format(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(size_t(n) + 1);
        std::vsnprintf(&out[0], out.size(), fmt, ap);
        out.resize(size_t(n));
    }
    va_end(ap);
    return out;
}

double parse_number(const char *text) {
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p == '+' || *p == '-') return 0;  // a second sign: no number
    const char *end = p + std::strlen(p);
    std::chars_format format = std::chars_format::general;
    const char *digits = p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        (std::isxdigit(static_cast<unsigned char>(p[2])) ||
         (p[2] == '.' && std::isxdigit(static_cast<unsigned char>(p[3]))))) {
        format = std::chars_format::hex;
        digits = p + 2;
    }
    double value = 0;
    const std::from_chars_result r = std::from_chars(digits, end, value, format);
    if (r.ec == std::errc::invalid_argument) return 0;
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double; which of the two follows
        // from the first significant digit's place and the exponent, since
        // the value is far from 1 either way.
        const bool hex = format == std::chars_format::hex;
        auto is_digit = [hex](char c) {
            return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
        };
        const char *q = digits;
        while (q < r.ptr && *q == '0') q++;
        long lead = 0;
        while (q < r.ptr && is_digit(*q)) q++, lead++;
        if (lead == 0 && q < r.ptr && *q == '.')
            for (q++; q < r.ptr && *q == '0'; q++) lead--;
        long exponent = 0;
        for (const char *e = digits; e < r.ptr; e++)
            if ((!hex && (*e == 'e' || *e == 'E')) || (hex && (*e == 'p' || *e == 'P'))) {
                exponent = std::strtol(e + 1, nullptr, 10);
                break;
            }
        value = (hex ? 4 * lead : lead) + exponent > 0 ? HUGE_VAL : 0.0;
    }
    return negative ? -value : value;
}

void set_error(orbeShapefile *shp, const char *text) {
    char *copy = text ? xstrdup(text) : nullptr;
    std::free(shp->last_error);
    shp->last_error = copy;
}

namespace {

// An iconv descriptor, and whether it maps printable ASCII onto itself (true
// for UTF-8 and the 8-bit code pages), so that pure-ASCII texts, the common
// case, are copied without a conversion call.
struct Converter {
    Converter(const char *from, const char *to) noexcept : cd(to, from) {}
    text::Iconv cd;
    bool ascii_identity = false;
};

bool is_printable_ascii(const char *s, size_t len) {
    for (size_t i = 0; i < len; i++) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace

bool convert(void *converter, const char *in, size_t len, std::string &out) {
    auto *c = static_cast<Converter *>(converter);
    if (c->ascii_identity && is_printable_ascii(in, len)) {
        out.assign(in, len);
        return true;
    }
    return text::convert(c->cd.get(), in, len, out);
}

bool convert_fitting(void *converter, const char *in, size_t len, size_t max_bytes, std::string &out) {
    if (!convert(converter, in, len, out)) return false;
    if (out.size() <= max_bytes) return true;
    auto *c = static_cast<Converter *>(converter);
    if (c->ascii_identity && is_printable_ascii(in, len)) {
        out.resize(max_bytes);
        return true;
    }
    // Convert again into an area of exactly max_bytes: iconv stops before
    // the first character that does not fit whole.
    iconv_t cd = c->cd.get();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.assign(max_bytes, '\0');
    char *src = const_cast<char *>(in);
    size_t src_left = len;
    char *dst = &out[0];
    size_t dst_left = max_bytes;
    iconv(cd, &src, &src_left, &dst, &dst_left);
    out.resize(max_bytes - dst_left);
    return true;
}

void *open_converter(const char *from, const char *to) {
    auto c = std::make_unique<Converter>(from, to);
    if (!c->cd.valid()) return nullptr;
    std::string probe(0x7F - 0x20, ' ');
    for (size_t i = 0; i < probe.size(); i++) probe[i] = char(0x20 + i);
    std::string out;
    c->ascii_identity = text::convert(c->cd.get(), probe.data(), probe.size(), out) && out == probe;
    return c.release();
}

void close_converter(void *converter) { delete static_cast<Converter *>(converter); }

bool read_at(FILE *f, int64_t pos, void *buf, size_t n) {
    if (pos < 0) return false;
    // Sequential reads are the common case: telling the position costs no
    // system call, seeking does.
    if (ftello(f) != off_t(pos) && fseeko(f, off_t(pos), SEEK_SET) != 0) return false;
    return read_exact(f, buf, n);
}

bool read_exact(FILE *f, void *buf, size_t n) { return n == 0 || std::fread(buf, 1, n, f) == n; }

int64_t file_size(FILE *f) {
    const off_t here = ftello(f);
    if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(f);
    if (fseeko(f, here, SEEK_SET) != 0) return -1;
    return int64_t(end);
}

bool ensure_work_buffer(orbeShapefile *shp, int64_t n) {
    if (n < 0 || n > INT32_MAX) return false;
    if (shp->shp_buffer && shp->shp_buffer_size >= n) return true;
    auto *fresh = static_cast<unsigned char *>(xmalloc(size_t(n)));
    std::free(shp->shp_buffer);
    shp->shp_buffer = fresh;
    shp->shp_buffer_size = int(n);
    return true;
}

}  // namespace nerita::shp

extern "C" {

orbeShapefile *orbeAllocShapefile(void) {
    return nerita::c_guard<orbeShapefile *>(nullptr, [] {
        auto *shp = nerita::xalloc_record<orbeShapefile>();
        shp->little_endian_arch = 1;
        shp->shape = -1;
        nerita::set_empty_mbr(shp);
        return shp;
    });
}

void orbeFreeShapefile(orbeShapefile *shp) {
    if (!shp) return;
    std::free(shp->path);
    if (shp->shx_file) std::fclose(shp->shx_file);
    if (shp->shp_file) std::fclose(shp->shp_file);
    if (shp->dbf_file) std::fclose(shp->dbf_file);
    orbeFreeDbfList(shp->dbf);
    std::free(shp->dbf_buffer);
    std::free(shp->shp_buffer);
    std::free(shp->last_error);
    std::free(shp->write_error);
    nerita::shp::close_converter(shp->converter);
    std::free(shp);
}

}  // extern "C"
