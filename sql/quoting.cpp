// quoting.cpp -- names and texts placed into SQL text: quoted identifiers
// and literals, their bodies for names spliced into a longer quoted text,
// and the exact-name LIKE pattern (declared in sql/engine.h).
#include <string>

#include "sql/engine.h"

namespace nerita::sql {

namespace {

// The text with every `mark` written twice, as SQL quoting wants.
std::string doubled(const std::string &text, char mark) {
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        if (c == mark) out += mark;
        out += c;
    }
    return out;
}

}  // namespace

std::string escape_identifier_body(const std::string &name) { return doubled(name, '"'); }
std::string escape_literal_body(const std::string &text) { return doubled(text, '\''); }
std::string quote_identifier(const std::string &name) { return '"' + doubled(name, '"') + '"'; }
std::string quote_literal(const std::string &text) { return '\'' + doubled(text, '\'') + '\''; }

std::string like_exact(const std::string &name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace nerita::sql
