// charset_core.cpp -- the C++ core of the character-set functions: the
// owning iconv descriptor and whole-text conversion (text/charset.h).  The
// exported orbe* functions (charset.cpp) and the text-file reader build on
// it; it depends on nothing else of the library, so the reader's own tests
// compile it with the reader.
#include "text/charset.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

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
        const size_t r =
            input_done ? iconv(cd, nullptr, nullptr, &dst, &room) : iconv(cd, &src, &src_left, &dst, &room);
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
