// charset.h -- the C++ core of the character-set functions: an owning iconv
// descriptor and whole-text conversion through it (defined in
// charset_core.cpp).  Used by charset.cpp (the exported orbe* functions) and
// by the text-file reader, which converts every text field to UTF-8.
#ifndef NERITA_TEXT_CHARSET_H
#define NERITA_TEXT_CHARSET_H

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace nerita::text {

// An iconv conversion descriptor, closed on destruction.
class Iconv {
public:
    // Opens a conversion from `from` to `to`; valid() tells whether iconv
    // knows the pair.
    Iconv(const char *to, const char *from) noexcept;
    ~Iconv();
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;

    bool valid() const noexcept { return cd_ != invalid(); }
    iconv_t get() const noexcept { return cd_; }
    // Gives up ownership of the descriptor.
    iconv_t release() noexcept;

    static iconv_t invalid() noexcept { return reinterpret_cast<iconv_t>(-1); }

private:
    iconv_t cd_;
};

// Converts n bytes through cd into out (replacing its contents), starting
// from the initial shift state and ending with the final shift sequence.
// Fails on an invalid or incomplete sequence, or when the output would
// exceed max_output bytes.
bool convert(iconv_t cd, const char *in, size_t n, std::string &out, size_t max_output = SIZE_MAX);

// True when cd maps every ASCII byte 1..127 to itself, alone and in a row:
// ASCII text then needs no conversion.
bool preserves_ascii(iconv_t cd);

}  // namespace nerita::text

#endif
