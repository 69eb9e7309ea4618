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
// (FLOAT, or INTEGER converted to double), 'B' any BLOB, '*' not tested.
//
// Decoded geometries belong to the Call and are released when it goes out of
// scope, on every path.  Geometry results are encoded as Nerita BLOBs; one
// with no items becomes SQL NULL.
#ifndef NERITA_SQL_CALL_H
#define NERITA_SQL_CALL_H

#include <array>
#include <string>

#include "geometry/support.h"
#include "sql/engine.h"

namespace nerita::sql {

class Call {
public:
    Call(sqlite3_context *ctx, int argc, sqlite3_value **argv) : ctx_(ctx), argc_(argc), argv_(argv) {}
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // Type-tests then decodes; see the file comment.  kinds may be shorter
    // than argc (the remaining arguments are not tested).
    bool read(const char *kinds);

    int argc() const { return argc_; }
    sqlite3_value *value(int i) const { return argv_[i]; }
    int type(int i) const { return sqlite3_value_type(argv_[i]); }
    bool is_null(int i) const { return type(i) == SQLITE_NULL; }

    // Geometry decoded by read(); the Call keeps ownership.
    orbeGeomColl *geom(int i) const;
    // Takes the decoded geometry over (for functions that modify and return it).
    GeomPtr take_geom(int i);

    const char *text(int i) const { return reinterpret_cast<const char *>(sqlite3_value_text(argv_[i])); }
    int text_bytes(int i) const { return sqlite3_value_bytes(argv_[i]); }
    int integer(int i) const { return sqlite3_value_int(argv_[i]); }
    sqlite3_int64 integer64(int i) const { return sqlite3_value_int64(argv_[i]); }
    // FLOAT as it is; INTEGER converted exactly to double.
    double real(int i) const { return sqlite3_value_double(argv_[i]); }
    const unsigned char *blob(int i) const {
        return static_cast<const unsigned char *>(sqlite3_value_blob(argv_[i]));
    }
    int blob_bytes(int i) const { return sqlite3_value_bytes(argv_[i]); }

    sqlite3_context *context() const { return ctx_; }
    sqlite3 *db() const { return sqlite3_context_db_handle(ctx_); }

    // ---- results ----
    void null() const { sqlite3_result_null(ctx_); }
    void int_result(int v) const { sqlite3_result_int(ctx_, v); }
    void int64_result(sqlite3_int64 v) const { sqlite3_result_int64(ctx_, v); }
    void double_result(double v) const { sqlite3_result_double(ctx_, v); }
    // Encodes geom as a Nerita BLOB; SQL NULL when it is null or has no items.
    void geometry_result(orbeGeomColl *geom) const;
    // Hands a malloc()ed text or BLOB to the engine (released with free());
    // a null pointer gives SQL NULL.
    void text_result_malloced(char *text) const;
    void blob_result_malloced(unsigned char *blob, int size) const;
    // Copies the text (SQLITE_TRANSIENT).
    void text_result(const std::string &text) const;
    void blob_result(const void *data, int size) const;

private:
    sqlite3_context *ctx_;
    int argc_;
    sqlite3_value **argv_;
    // Decoded geometry arguments; no registered function takes more than
    // six arguments, so a fixed array spares every call an allocation.
    static constexpr int kMaxArgs = 8;
    std::array<GeomPtr, kMaxArgs> geoms_;
};

// Tests a storage class against a kind letter.
bool kind_matches(char kind, int sqlite_type);

}  // namespace nerita::sql

#endif
