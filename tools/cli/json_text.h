// json_text.h -- JSON string literals for the nerita command's outputs
// (sql --json, convert's GeoJSON, view's endpoints).
#ifndef NERITA_TOOLS_CLI_JSON_TEXT_H
#define NERITA_TOOLS_CLI_JSON_TEXT_H

#include <cstdio>
#include <string>

namespace nerita::cli {

// A JSON string literal of the bytes: UTF-8 passed through; quotes,
// backslashes and control characters escaped.
inline std::string json_string(const char *text, size_t size) {
    std::string out = "\"";
    for (size_t i = 0; i < size; i++) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (ch < 0x20 || ch == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", ch);
                    out += buf;
                } else {
                    out += char(ch);
                }
        }
    }
    return out + "\"";
}

inline std::string json_string(const std::string &text) { return json_string(text.data(), text.size()); }

}  // namespace nerita::cli

#endif
