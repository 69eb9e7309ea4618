// charset.cpp -- character-set conversion over the system's iconv: the
// locale's charset name, in-place conversion between two charsets, and a
// reusable converter to UTF-8 (used by the VirtualText table for every text
// field it reads).  These are C functions for host programs; nothing here is
// reached from SQL directly.
#include "text/charset.h"

#include <langinfo.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "geometry/support.h"
#include "nerita/text.h"

namespace nerita::text {

Iconv::Iconv(const char *to, const char *from) noexcept : cd_(invalid()) {
    if (to && from) cd_ = iconv_open(to, from);
}

Iconv::~Iconv() {
    if (valid()) iconv_close(cd_);
}

iconv_t Iconv::release() noexcept {
    iconv_t cd = cd_;
    cd_ = invalid();
    return cd;
}

bool convert(iconv_t cd, const char *in, size_t n, std::string &out, size_t max_output) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t room_wanted = n * 4 + 16;
    if (room_wanted > max_output) room_wanted = max_output;
    out.resize(room_wanted);
    char *src = const_cast<char *>(in);
    size_t src_left = n;
    size_t done = 0;
    bool input_done = false;
    for (;;) {
        char *dst = &out[0] + done;
        size_t room = out.size() - done;
        // Once the input is consumed, a call without input writes the final
        // shift sequence of stateful targets.
        const size_t r = input_done ? iconv(cd, nullptr, nullptr, &dst, &room)
                                    : iconv(cd, &src, &src_left, &dst, &room);
        done = out.size() - room;
        if (r != size_t(-1)) {
            if (input_done) break;
            input_done = true;
            continue;
        }
        if (errno != E2BIG || out.size() >= max_output) return false;
        size_t grown = out.size() * 2;
        out.resize(grown > max_output ? max_output : grown);
    }
    out.resize(done);
    return true;
}

bool preserves_ascii(iconv_t cd) {
    std::string all;
    for (int c = 1; c < 128; c++) all += char(c);
    std::string out;
    if (!convert(cd, all.data(), all.size(), out) || out != all) return false;
    for (char c : all) {
        if (!convert(cd, &c, 1, out) || out.size() != 1 || out[0] != c) return false;
    }
    return true;
}

}  // namespace nerita::text

using nerita::text::Iconv;

extern "C" {

const char *orbeGetLocaleCharset(void) { return nl_langinfo(CODESET); }

int orbeConvertCharset(char **text, const char *fromCs, const char *toCs) {
    return nerita::c_guard(0, [&] {
        if (!text || !*text) return 0;
        Iconv conv(toCs, fromCs);
        if (!conv.valid()) return 0;
        std::string out;
        if (!nerita::text::convert(conv.get(), *text, std::strlen(*text), out, 65536)) return 0;
        std::memcpy(*text, out.c_str(), out.size() + 1);
        return 1;
    });
}

void *orbeCreateUTF8Converter(const char *fromCS) {
    return nerita::c_guard<void *>(nullptr, [&]() -> void * {
        Iconv conv("UTF-8", fromCS);
        if (!conv.valid()) return nullptr;
        return conv.release();
    });
}

void orbeFreeUTF8Converter(void *cvtCS) {
    if (cvtCS && cvtCS != Iconv::invalid()) iconv_close(static_cast<iconv_t>(cvtCS));
}

char *orbeConvertToUTF8(void *cvtCS, const char *buf, int buflen, int *err) {
    int dummy = 0;
    if (!err) err = &dummy;
    *err = 0;
    char *result = nerita::c_guard<char *>(nullptr, [&]() -> char * {
        if (!cvtCS || cvtCS == Iconv::invalid() || buflen < 0 || (!buf && buflen > 0)) return nullptr;
        std::string out;
        if (!nerita::text::convert(static_cast<iconv_t>(cvtCS), buf ? buf : "", size_t(buflen), out))
            return nullptr;
        char *copy = static_cast<char *>(nerita::xmalloc(out.size() + 1));
        std::memcpy(copy, out.c_str(), out.size() + 1);
        return copy;
    });
    if (!result) *err = 1;
    return result;
}

}  // extern "C"
