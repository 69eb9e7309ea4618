// call.h -- the argument and result layer shared by every SQL function.
//
// A function body reads its arguments through a Call:
//
//     void fn_AsText(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
//         Call call(ctx, argc, argv);
//         if (!call.read("G")) return call.null();
//         call.text_result(write_wkt(call.geom(0)));
//     }
//
// read() tests the storage class of each argument, in argument order, against
// a string of kinds, and only when every test passed decodes the geometry
// arguments.  A wrong kind (SQL NULL included) or a geometry BLOB that does
// not decode makes read() return false, and the function then gives its
// no-answer result (SQL NULL unless its own rules name another, such as -1).
//
// Kinds: 'G' geometry (a Nerita BLOB), 'T' text, 'I' 32-bit integer, 'R' real
// (FLOAT, or INTEGER converted to double), 'B' any BLOB, '*' not tested,
// 'H' a geometry read for its SRID, emptiness and rectangle only (summary()),
// 'P' a geometry that, when its BLOB is a single POINT with finite
// coordinates, is not decoded: point() then gives the coordinates, summary()
// its SRID, and geom() is null; any other geometry is decoded as for 'G'.
//
// Under the strict rules a geometry argument may also be a GeoPackage
// geometry BLOB (recognised by its "GP" header; its SRID is the header's
// srs_id).  For 'H' its header answers without the WKB body being decoded
// when it carries the empty flag or an envelope; a Nerita BLOB, or a
// GeoPackage BLOB without envelope, is decoded as for 'G'.
//
// Decoded geometries belong to the Call and are released when it goes out of
// scope, on every path.  Geometry results are encoded as Nerita BLOBs; one
// with no items becomes SQL NULL (EMPTY under the strict rules below).
//
// The ST_ names share these implementations under the strict rules: their
// registration hands the SQL name as user data, and then
//   - an SQL NULL argument makes read() answer SQL NULL (NULL in, NULL out);
//   - any other wrong argument raises an SQL error that names the function
//     and the fault ("ST_Intersects: argument 2 is not a geometry"), as do
//     geometry arguments of different SRIDs;
//   - engine messages are kept instead of written to standard error, and
//     raise_engine_error() raises the last one ("ST_Buffer: GEOS: ...");
//   - a geometry result with no items is stored as EMPTY, not as NULL;
//   - once an error or the NULL answer is set, later results are ignored,
//     so a shared implementation's classic no-answer path changes nothing.
#ifndef NERITA_SQL_CALL_H
#define NERITA_SQL_CALL_H

#include <array>
#include <optional>
#include <string>

#include "geometry/support.h"
#include "operations/geos_context.h"
#include "sql/engine.h"

namespace nerita::sql {

// What an 'H' argument is read for.
struct GeometrySummary {
    int srid = 0;
    bool empty = true;
    double min_x = 0, max_x = 0, min_y = 0, max_y = 0;  // when not empty
};

class Call {
public:
    Call(sqlite3_context *ctx, int argc, sqlite3_value **argv)
        : ctx_(ctx), argc_(argc), argv_(argv), strict_name_(static_cast<const char *>(sqlite3_user_data(ctx))) {
        if (strict_name_) capture_.emplace();
    }
    ~Call() { release_decoded(); }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // Type-tests then decodes; see the file comment.  kinds may be shorter
    // than argc (the remaining arguments are not tested).
    bool read(const char *kinds);

    // Hands read() a geometry already decoded from argument i's exact bytes
    // by the same rules (kept by a cache that owns it and outlives this
    // call): read() still tests the argument's kind and SRID but does not
    // decode it; geom(i) then answers the lent geometry, which must not be
    // modified, and take_geom(i) gives null.  A null geometry lends nothing.
    void lend(int i, orbeGeomColl *geom) {
        if (i < 0 || i >= kMaxArgs || !geom) return;
        lent_[size_t(i)] = geom;
        lent_mask_ |= 1u << i;
    }

    int argc() const { return argc_; }
    sqlite3_value *value(int i) const { return argv_[i]; }
    int type(int i) const { return sqlite3_value_type(argv_[i]); }
    bool is_null(int i) const { return type(i) == SQLITE_NULL; }

    // Geometry decoded by read() (or lent); the Call keeps ownership.
    orbeGeomColl *geom(int i) const;
    // Takes the decoded geometry over (for functions that modify and return it).
    GeomPtr take_geom(int i);
    // The coordinates of a 'P' argument read without decoding; false when
    // argument i was not read that way.
    bool point(int i, double &x, double &y) const {
        if (i < 0 || i >= kMaxArgs || !(bare_points_ & (1u << i))) return false;
        const GeometrySummary &s = summary_slots_[size_t(i)].summary;
        x = s.min_x;
        y = s.min_y;
        return true;
    }
    // SRID, emptiness and rectangle of an 'H' argument read by read().
    // An argument not summarised gives the default summary.
    const GeometrySummary &summary(int i) const {
        if (i < 0 || i >= kMaxArgs || !(summarised_ & (1u << i))) return kNoSummary;
        return summary_slots_[size_t(i)].summary;
    }

    const char *text(int i) const { return reinterpret_cast<const char *>(sqlite3_value_text(argv_[i])); }
    int text_bytes(int i) const { return sqlite3_value_bytes(argv_[i]); }
    int integer(int i) const { return sqlite3_value_int(argv_[i]); }
    sqlite3_int64 integer64(int i) const { return sqlite3_value_int64(argv_[i]); }
    // FLOAT as it is; INTEGER converted exactly to double.
    double real(int i) const { return sqlite3_value_double(argv_[i]); }
    const unsigned char *blob(int i) const { return static_cast<const unsigned char *>(sqlite3_value_blob(argv_[i])); }
    int blob_bytes(int i) const { return sqlite3_value_bytes(argv_[i]); }

    sqlite3_context *context() const { return ctx_; }
    sqlite3 *db() const { return sqlite3_context_db_handle(ctx_); }

    // ---- the strict rules of the ST_ names ----
    // Whether this call runs under the strict rules, and its SQL name.
    bool strict() const { return strict_name_ != nullptr; }
    const char *name() const { return strict_name_ ? strict_name_ : ""; }
    // Raises "<name>: <fault>" as an SQL error; later results are ignored.
    // The texts of this layer's own faults come from the message table of
    // sql/report.h, the one place every SQL function reports through.
    void raise(const std::string &fault) const;
    // Raises the engine's last kept message ("<name>: GEOS: ..."), or a
    // plain failure when the engine said nothing.
    void raise_engine_error() const;
    // Whether an answer (error or NULL) is already settled.
    bool settled() const { return settled_; }

    // ---- results ----
    void null() const {
        if (!settled_) sqlite3_result_null(ctx_);
    }
    void int_result(int v) const {
        if (!settled_) sqlite3_result_int(ctx_, v);
    }
    void int64_result(sqlite3_int64 v) const {
        if (!settled_) sqlite3_result_int64(ctx_, v);
    }
    void double_result(double v) const {
        if (!settled_) sqlite3_result_double(ctx_, v);
    }
    // Encodes geom as a Nerita BLOB; SQL NULL when it is null or has no
    // items, except under the strict rules, where one with no items is
    // stored as an EMPTY geometry (encodings/empty_geometry.h).
    void geometry_result(orbeGeomColl *geom) const;
    // Hands a malloc()ed text or BLOB to the engine (released with free());
    // a null pointer gives SQL NULL.
    void text_result_malloced(char *text) const;
    void blob_result_malloced(unsigned char *blob, int size) const;
    // Copies the text (SQLITE_TRANSIENT).
    void text_result(const std::string &text) const;
    void blob_result(const void *data, int size) const;

private:
    bool read_strict(const char *kinds, int n);
    // Decodes (or, for 'H', summarises) geometry argument i; false when it
    // is not a geometry.  Sets *srid to its SRID.
    bool read_geometry(int i, char kind, bool strict, int *srid);
    void settle_null() const;

    sqlite3_context *ctx_;
    int argc_;
    sqlite3_value **argv_;
    const char *strict_name_;
    mutable bool settled_ = false;
    std::optional<GeosMessageCapture> capture_;
    // Decoded geometry arguments; no registered function takes more than
    // six arguments, so a fixed array spares every call an allocation.
    // geoms_[i] is owned and set when bit i of decoded_ is; the array is
    // otherwise left unwritten, so a call that decodes nothing neither
    // clears nor releases it.
    static constexpr int kMaxArgs = 8;
    std::array<orbeGeomColl *, kMaxArgs> geoms_;
    void release_decoded() {
        for (unsigned bits = decoded_; bits; bits &= bits - 1) GeomCollDeleter{}(geoms_[size_t(__builtin_ctz(bits))]);
        decoded_ = 0;
    }
    // Summaries of the 'H' arguments; an entry is written before its bit in
    // summarised_ is set, and is left unwritten (not even zeroed) otherwise,
    // which spares the cheap header-only functions the stores.
    union SummarySlot {
        SummarySlot() {}
        GeometrySummary summary;
    };
    static const GeometrySummary kNoSummary;
    unsigned summarised_ = 0;
    unsigned bare_points_ = 0;  // bit i: a 'P' argument read without decoding
    unsigned decoded_ = 0;  // bit i: geoms_[i] holds a geometry
    // Geometries lent by lend(); bit i of lent_mask_: lent_[i] is set.
    std::array<orbeGeomColl *, kMaxArgs> lent_;
    unsigned lent_mask_ = 0;
    std::array<SummarySlot, kMaxArgs> summary_slots_;
    GeometrySummary &summary_slot(int i) {
        summarised_ |= 1u << i;
        return summary_slots_[size_t(i)].summary;
    }
};

// Whether a kind letter reads a geometry ('G', 'H', 'P').
inline bool geometry_kind(char kind) { return kind == 'G' || kind == 'H' || kind == 'P'; }
// Tests a storage class against a kind letter.
inline bool kind_matches(char kind, int t) {
    switch (kind) {
        case 'G':
        case 'H':
        case 'P':
        case 'B': return t == SQLITE_BLOB;
        case 'T': return t == SQLITE_TEXT;
        case 'I': return t == SQLITE_INTEGER;
        case 'R': return t == SQLITE_FLOAT || t == SQLITE_INTEGER;
        case '*': return true;
        default: return false;
    }
}
// What a kind letter expects, for messages ("a geometry", "a number" ...).
const char *kind_description(char kind);
// The fault of two geometries of different SRIDs.
std::string different_srids(int a, int b);

}  // namespace nerita::sql

#endif
