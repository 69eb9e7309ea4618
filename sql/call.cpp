// call.cpp -- the argument and result layer shared by every SQL function
// (see call.h for the rules it enforces).
#include "sql/call.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "encodings/nerita_blob.h"

namespace nerita::sql {

bool kind_matches(char kind, int t) {
    switch (kind) {
        case 'G':
        case 'B': return t == SQLITE_BLOB;
        case 'T': return t == SQLITE_TEXT;
        case 'I': return t == SQLITE_INTEGER;
        case 'R': return t == SQLITE_FLOAT || t == SQLITE_INTEGER;
        case '*': return true;
        default: return false;
    }
}

bool Call::read(const char *kinds) {
    const int n = int(std::strlen(kinds));
    if (n > argc_) return false;
    for (int i = 0; i < n; i++)
        if (!kind_matches(kinds[i], type(i))) return false;
    if (n > kMaxArgs) return false;
    for (GeomPtr &g : geoms_) g.reset();
    for (int i = 0; i < n; i++) {
        if (kinds[i] != 'G') continue;
        const unsigned char *bytes = blob(i);
        const int size = blob_bytes(i);
        if (!bytes || size <= 0) return false;
        geoms_[size_t(i)] = decode_nerita_blob(bytes, size_t(size));
        if (!geoms_[size_t(i)]) return false;
    }
    return true;
}

orbeGeomColl *Call::geom(int i) const {
    if (i < 0 || i >= kMaxArgs) return nullptr;
    return geoms_[size_t(i)].get();
}

GeomPtr Call::take_geom(int i) {
    if (i < 0 || i >= kMaxArgs) return nullptr;
    return std::move(geoms_[size_t(i)]);
}

void Call::geometry_result(orbeGeomColl *geom) const {
    unsigned char *blob = nullptr;
    int size = 0;
    if (geom) encode_nerita_blob(geom, blob, size);
    blob_result_malloced(blob, size);
}

void Call::text_result_malloced(char *text) const {
    if (!text) return null();
    if (std::strlen(text) > size_t(INT_MAX)) {
        std::free(text);
        return null();
    }
    sqlite3_result_text(ctx_, text, int(std::strlen(text)), std::free);
}

void Call::blob_result_malloced(unsigned char *blob, int size) const {
    if (!blob) return null();
    sqlite3_result_blob(ctx_, blob, size, std::free);
}

void Call::text_result(const std::string &text) const {
    // A text the engine's int length cannot describe is no answer, never a
    // silently shortened one.
    if (text.size() > size_t(INT_MAX)) return null();
    sqlite3_result_text(ctx_, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

void Call::blob_result(const void *data, int size) const {
    sqlite3_result_blob(ctx_, data, size, SQLITE_TRANSIENT);
}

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
