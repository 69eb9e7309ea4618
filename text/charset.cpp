// charset.cpp -- character-set conversion over the system's iconv: the
// locale's charset name, in-place conversion between two charsets, and a
// reusable converter to UTF-8.  These are C functions for host programs;
// nothing here is reached from SQL directly.  The conversion itself lives in
// charset_core.cpp, which the text-file reader shares.
#include "text/charset.h"

#include <langinfo.h>

#include <cstring>

#include "geometry/support.h"
#include "nerita/text.h"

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
        if (!nerita::text::convert(static_cast<iconv_t>(cvtCS), buf ? buf : "", size_t(buflen), out)) return nullptr;
        char *copy = static_cast<char *>(nerita::xmalloc(out.size() + 1));
        std::memcpy(copy, out.c_str(), out.size() + 1);
        return copy;
    });
    if (!result) *err = 1;
    return result;
}

}  // extern "C"
