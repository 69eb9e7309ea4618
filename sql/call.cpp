// call.cpp -- the argument and result layer shared by every SQL function
// (see call.h for the rules it enforces).
#include "sql/call.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "encodings/empty_geometry.h"
#include "encodings/gpkg_blob.h"
#include "encodings/nerita_blob.h"
#include "sql/report.h"

namespace nerita::sql {

// The wording follows what kind_matches() accepts, so 'R' reads "a number" because an INTEGER
// passes as well as a FLOAT. '*' and unknown letters share the default.
const char *kind_description(char kind) {
    switch (kind) {
        case 'G':
        case 'H':
        case 'P': return "a geometry";
        case 'B': return "a BLOB";
        case 'T': return "a text";
        case 'I': return "an integer";
        case 'R': return "a number";
        default: return "a value";
    }
}

const GeometrySummary Call::kNoSummary{};

std::string different_srids(int a, int b) { return format_message(Message::DifferentSrids, a, b); }

// The first settled answer wins: a second fault, or a result the function sets afterwards, is
// dropped. The engine copies the message, so the local string may go out of scope.
void Call::raise(const std::string &fault) const {
    if (settled_) return;
    settled_ = true;
    const std::string message = format_message(Message::Raised, name(), fault);
    sqlite3_result_error(ctx_, message.c_str(), int(message.size()));
}

// capture_ is filled only under the strict rules; without it, or when it kept no message, the
// plain failure text is raised.
void Call::raise_engine_error() const {
    if (capture_ && !capture_->last_error().empty())
        return raise(format_message(Message::EngineMessage, capture_->last_error()));
    raise(format_message(Message::EngineSilent));
}

// Unlike null(), this marks the call settled, so a caller that answers read()'s false with, say,
// -1 cannot overwrite the NULL.
void Call::settle_null() const {
    if (settled_) return;
    sqlite3_result_null(ctx_);
    settled_ = true;
}

// The strict reading of the ST_ names (see call.h): NULL gives NULL, every
// other fault raises an error naming the argument.
bool Call::read_strict(const char *kinds, int n) {
    // This bound must come before types[] is filled; it also keeps i inside the per-argument
    // arrays and bit masks.
    if (n > argc_ || n > kMaxArgs) {
        raise(format_message(Message::WrongArgumentCount));
        return false;
    }
    int types[kMaxArgs];
    // NULLs are looked for in all tested arguments before any kind is judged. With kinds "GG" and
    // arguments (5, NULL) the answer is NULL, not an error about argument 1.
    for (int i = 0; i < n; i++) {
        types[i] = type(i);
        if (kinds[i] != '*' && types[i] == SQLITE_NULL) {
            settle_null();
            return false;
        }
    }
    for (int i = 0; i < n; i++) {
        if (kind_matches(kinds[i], types[i])) continue;
        raise(format_message(Message::ArgumentNotKind, i + 1, kind_description(kinds[i])));
        return false;
    }
    // Each later geometry is compared with the first one's SRID, so 4326 followed by 3857 raises
    // at the second. Geometries decoded before a fault stay with the Call, whose destructor
    // releases them.
    int first_geometry = -1, first_srid = 0;
    for (int i = 0; i < n; i++) {
        if (!geometry_kind(kinds[i])) continue;
        int srid = 0;
        if (!read_geometry(i, kinds[i], true, &srid)) {
            raise(format_message(Message::ArgumentNotGeometry, i + 1));
            return false;
        }
        if (first_geometry < 0) {
            first_geometry = i;
            first_srid = srid;
            continue;
        }
        if (first_srid != srid) {
            raise(different_srids(first_srid, srid));
            return false;
        }
    }
    return true;
}

namespace {

// The summary of a decoded geometry.
void summarise(const orbeGeomColl *geom, GeometrySummary &s) {
    s.srid = geom->srid;
    s.empty = is_empty_geometry(geom);
    s.min_x = geom->min_x;
    s.max_x = geom->max_x;
    s.min_y = geom->min_y;
    s.max_y = geom->max_y;
}

// An envelope holding NaN or infinity cannot serve as a rectangle; the caller then decodes the
// body instead.
bool finite_envelope(const GpbHeader &h) {
    return std::isfinite(h.min_x) && std::isfinite(h.max_x) && std::isfinite(h.min_y) && std::isfinite(h.max_y);
}

}  // namespace

// Tries the cheapest source first: a lent geometry, a bare point, a GeoPackage header, and last a
// full decode. It raises nothing itself; the strict caller words the fault.
bool Call::read_geometry(int i, char kind, bool strict, int *srid) {
    const unsigned char *bytes = blob(i);
    const int size = blob_bytes(i);
    if (!bytes || size <= 0) return false;
    // The decoded_ bit stays clear for a lent geometry, so release_decoded() never frees what the
    // Call does not own.
    if (lent_mask_ & (1u << i)) {
        const orbeGeomColl *lent = lent_[size_t(i)];
        *srid = lent->srid;
        if (kind == 'H') summarise(lent, summary_slot(i));
        return true;
    }
    const bool gpb = strict && looks_like_gpb(bytes, size_t(size));
    if (kind == 'P' && !gpb) {
        // The slot is reached directly, not through summary_slot(), which would set the
        // summarised_ bit before the BLOB is known to be a point. If the test fails, the bit stays
        // clear and summary() gives its default.
        GeometrySummary &s = summary_slots_[size_t(i)].summary;
        if (nerita_blob_point(bytes, size_t(size), s.srid, s.min_x, s.min_y)) {
            s.max_x = s.min_x;
            s.max_y = s.min_y;
            s.empty = false;
            summarised_ |= 1u << i;
            bare_points_ |= 1u << i;
            *srid = s.srid;
            return true;
        }
    }
    GeomPtr geom;
    if (gpb) {
        std::string error;
        if (kind == 'H') {
            GpbHeader h;
            if (!read_gpb_header(bytes, size_t(size), h, error)) return false;
            // The empty flag is enough without an envelope. A header with neither it nor a finite
            // envelope falls through to the full decode below.
            if (h.empty || (h.envelope_kind > 0 && finite_envelope(h))) {
                GeometrySummary &s = summary_slot(i);
                s.srid = *srid = h.srs_id;
                s.empty = h.empty;
                s.min_x = h.min_x;
                s.max_x = h.max_x;
                s.min_y = h.min_y;
                s.max_y = h.max_y;
                return true;
            }
        }
        geom = decode_gpb(bytes, size_t(size), error);
    } else {
        geom = decode_nerita_blob(bytes, size_t(size));
    }
    if (!geom) return false;
    *srid = geom->srid;
    if (kind == 'H') summarise(geom.get(), summary_slot(i));
    // Ownership moves to geoms_ here, and the bit set next is what makes release_decoded() free
    // it.
    geoms_[size_t(i)] = geom.release();
    decoded_ |= 1u << i;
    return true;
}

bool Call::read(const char *kinds) {
    // A Call may be read more than once: earlier decoded geometries are freed and their summaries
    // forgotten, while lent ones stay.
    if (decoded_) release_decoded();
    summarised_ = 0;
    bare_points_ = 0;
    if (strict_name_) return read_strict(kinds, int(std::strlen(kinds)));
    // One pass tests the storage classes; the geometry arguments are decoded
    // only when every test passed.
    int n = 0;
    bool geometries = false;
    for (; kinds[n]; n++) {
        if (n >= argc_ || !kind_matches(kinds[n], type(n))) return false;
        geometries |= geometry_kind(kinds[n]);
    }
    if (n > kMaxArgs) return false;
    if (!geometries) return true;
    // SRIDs are read but not compared here; outside the strict rules, a mismatch does not make
    // read() fail.
    for (int i = 0; i < n; i++) {
        if (!geometry_kind(kinds[i])) continue;
        int srid = 0;
        if (!read_geometry(i, kinds[i], false, &srid)) return false;
    }
    return true;
}

// Null also for an argument answered without decoding, such as a bare point or a header-only
// summary.
orbeGeomColl *Call::geom(int i) const {
    if (i < 0 || i >= kMaxArgs) return nullptr;
    if (lent_mask_ & (1u << i)) return lent_[size_t(i)];
    return (decoded_ & (1u << i)) ? geoms_[size_t(i)] : nullptr;
}

// Clearing the bit hands ownership to the caller: taking argument 1 turns decoded_ from binary 11
// to 01, and a second take gives null.
GeomPtr Call::take_geom(int i) {
    if (i < 0 || i >= kMaxArgs || (lent_mask_ & (1u << i)) || !(decoded_ & (1u << i))) return nullptr;
    decoded_ &= ~(1u << i);
    return GeomPtr(geoms_[size_t(i)]);
}

// Outside the strict rules a null geometry leaves blob null, which blob_result_malloced() turns
// into SQL NULL.
void Call::geometry_result(orbeGeomColl *geom) const {
    if (settled_) return;
    if (strict_name_ && !geom) return raise_engine_error();
    unsigned char *blob = nullptr;
    int size = 0;
    if (strict_name_) {
        // Under the strict rules a geometry with no items is EMPTY, not NULL.
        if (!encode_nerita_blob_full(geom, blob, size)) return raise("the result is too large");
    } else if (geom) {
        encode_nerita_blob(geom, blob, size);
    }
    blob_result_malloced(blob, size);
}

// Takes ownership of text on every path: it is freed here when the call is settled or the text is
// too long, otherwise by the engine through std::free.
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
