// module.h -- helpers shared by the virtual-table modules: reading module
// arguments and comparing names.
//
// Module arguments reach xCreate exactly as written in CREATE VIRTUAL TABLE.
// Two rules take quotes off them; each module uses the one its statements
// have always been read with:
//   dequote_strict("\"a\"\"b\"") == "a\"b"   -- "x", 'x', `x` (the quote
//                                               doubled inside) or [x]
//   dequote_loose("'a.shp\"")   == "a.shp"   -- any quote at both ends, not
//                                               necessarily the same one
#ifndef NERITA_VTABLES_MODULE_H
#define NERITA_VTABLES_MODULE_H

#include <string>
#include <string_view>

namespace nerita::vtables {

// A quoted name ("x", 'x', `x` with the quote doubled inside, or [x])
// without its quotes; any other argument as written.
inline std::string dequote_strict(std::string_view s) {
    if (s.size() < 2) return std::string(s);
    const char open = s.front(), close = s.back();
    const char want = open == '[' ? ']' : open;
    if (!(open == '"' || open == '\'' || open == '`' || open == '[') || close != want) return std::string(s);
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); i++) {
        out += s[i];
        if (open != '[' && s[i] == open && i + 2 < s.size() && s[i + 1] == open) i++;
    }
    return out;
}

// An argument of two characters or more that begins and ends with a quote
// (single or double, not necessarily the same) loses both; doubled quotes
// inside stay as they are.
inline std::string dequote_loose(std::string_view s) {
    auto is_quote = [](char c) { return c == '\'' || c == '"'; };
    if (s.size() >= 2 && is_quote(s.front()) && is_quote(s.back())) return std::string(s.substr(1, s.size() - 2));
    return std::string(s);
}

// Whether a and b are the same name with ASCII letters compared without
// regard to case, as the engine compares names (bytes above 0x7F compare
// exactly, whatever the process locale).
inline bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
// The same for engine texts that may be null: a null name equals nothing.
inline bool ascii_iequal(const char *a, const char *b) {
    return a && b && ascii_iequal(std::string_view(a), std::string_view(b));
}

}  // namespace nerita::vtables

#endif
