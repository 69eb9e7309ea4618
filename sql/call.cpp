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

const char *kind_description(char kind) {
    switch (kind) {
        case 'G': return "a geometry";
        case 'B': return "a BLOB";
        case 'T': return "a text";
        case 'I': return "an integer";
        case 'R': return "a number";
        default: return "a value";
    }
}

std::string different_srids(int a, int b) {
    return "operands have different SRIDs (" + std::to_string(a) + " and " + std::to_string(b) + ")";
}

void Call::raise(const std::string &fault) const {
    if (settled_) return;
    settled_ = true;
    const std::string message = std::string(name()) + ": " + fault;
    sqlite3_result_error(ctx_, message.c_str(), int(message.size()));
}

void Call::raise_engine_error() const {
    if (capture_ && !capture_->last_error().empty()) return raise("GEOS: " + capture_->last_error());
    raise("the geometry engine could not compute an answer");
}

void Call::settle_null() const {
    if (settled_) return;
    sqlite3_result_null(ctx_);
    settled_ = true;
}

// The strict reading of the ST_ names (see call.h): NULL gives NULL, every
// other fault raises an error naming the argument.
bool Call::read_strict(const char *kinds, int n) {
    if (n > argc_ || n > kMaxArgs) {
        raise("wrong number of arguments");
        return false;
    }
    for (int i = 0; i < n; i++) {
        if (kinds[i] != '*' && is_null(i)) {
            settle_null();
            return false;
        }
    }
    for (int i = 0; i < n; i++) {
        if (kind_matches(kinds[i], type(i))) continue;
        raise("argument " + std::to_string(i + 1) + " is not " + kind_description(kinds[i]));
        return false;
    }
    int first_geometry = -1;
    for (int i = 0; i < n; i++) {
        if (kinds[i] != 'G') continue;
        const unsigned char *bytes = blob(i);
        const int size = blob_bytes(i);
        if (bytes && size > 0) geoms_[size_t(i)] = decode_nerita_blob(bytes, size_t(size));
        if (!geoms_[size_t(i)]) {
            raise("argument " + std::to_string(i + 1) + " is not a geometry");
            return false;
        }
        if (first_geometry < 0) {
            first_geometry = i;
            continue;
        }
        const int a = geoms_[size_t(first_geometry)]->srid, b = geoms_[size_t(i)]->srid;
        if (a != b) {
            raise(different_srids(a, b));
            return false;
        }
    }
    return true;
}

bool Call::read(const char *kinds) {
    const int n = int(std::strlen(kinds));
    for (GeomPtr &g : geoms_) g.reset();
    if (strict_name_) return read_strict(kinds, n);
    if (n > argc_) return false;
    for (int i = 0; i < n; i++)
        if (!kind_matches(kinds[i], type(i))) return false;
    if (n > kMaxArgs) return false;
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
    if (settled_) return;
    if (strict_name_ && !geom) return raise_engine_error();
    unsigned char *blob = nullptr;
    int size = 0;
    if (geom) encode_nerita_blob(geom, blob, size);
    blob_result_malloced(blob, size);
}

void Call::text_result_malloced(char *text) const {
    if (settled_) return std::free(text);
    if (!text) return null();
    if (std::strlen(text) > size_t(INT_MAX)) {
        std::free(text);
        return null();
    }
    sqlite3_result_text(ctx_, text, int(std::strlen(text)), std::free);
}

void Call::blob_result_malloced(unsigned char *blob, int size) const {
    if (settled_) return std::free(blob);
    if (!blob) return null();
    sqlite3_result_blob(ctx_, blob, size, std::free);
}

void Call::text_result(const std::string &text) const {
    if (settled_) return;
    // A text the engine's int length cannot describe is no answer, never a
    // silently shortened one.
    if (text.size() > size_t(INT_MAX)) return null();
    sqlite3_result_text(ctx_, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

void Call::blob_result(const void *data, int size) const {
    if (settled_) return;
    sqlite3_result_blob(ctx_, data, size, SQLITE_TRANSIENT);
}

}  // namespace nerita::sql
