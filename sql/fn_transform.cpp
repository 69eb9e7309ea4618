// fn_transform.cpp -- the SQL face of the affine transforms and of
// reprojection:
//
//     SELECT ShiftCoords(geom, 10, -5), ScaleCoords(geom, 2), RotateCoords(geom, 90),
//            ReflectCoords(geom, 1, 0), SwapCoords(geom) FROM roads;
//     SELECT Transform(geom, 32632) FROM roads;   -- to the SRID's system
//
// Each returns a new geometry BLOB with the same SRID (the target SRID for
// "Transform"), or NULL for arguments of the wrong kind.  The ST_ names
// share them (ST_Translate, ST_Scale, ST_FlipCoordinates, ST_Transform, and
// ST_Rotate over the same rotation) and raise errors instead: an unknown
// SRID or a failed reprojection is an error naming it, printed nowhere.  "Transform" finds
// both definitions in spatial_ref_sys.proj4text: the geometry's own SRID is
// the source, the requested one the target.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "encodings/nerita_blob.h"
#include "encodings/nerita_blob_layout.h"
#include "nerita/transform.h"
#include "operations/reproject_cache.h"
#include "operations/srs_lookup.h"
#include "sql/call.h"
#include "sql/functions.h"
#include "sql/report.h"

namespace nerita::sql {

namespace {

// Decodes the geometry, applies op to it in place and returns it.
template <class Op>
void affine(sqlite3_context *ctx, int argc, sqlite3_value **argv, const char *kinds, Op &&op) {
    Call call(ctx, argc, argv);
    if (!call.read(kinds)) return call.null();
    GeomPtr geom = call.take_geom(0);
    op(call, geom.get());
    call.geometry_result(geom.get());
}

// ---- reference-system definitions -----------------------------------------

// The proj4text of srid in spatial_ref_sys, or "" when there is none.  A
// missing or empty definition prints "unknown SRID: <srid>" (and sets
// *absent); a failed query prints the engine's message beside it.  Quiet
// lookups (the strict rules) print nothing (their caller raises the fault)
// and, with no definition in the table, take PROJ's EPSG:<srid>.
std::string lookup_definition(sqlite3 *db, int srid, bool quiet, bool *absent) {
    *absent = false;
    Stmt stmt = prepare(db, "SELECT proj4text FROM spatial_ref_sys WHERE srid = ?");
    int rc = SQLITE_ERROR;
    if (stmt) {
        sqlite3_bind_int(stmt.get(), 1, srid);
        rc = sqlite3_step(stmt.get());
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        if (quiet) return definition_or_epsg("", srid);
        report(Message::UnknownSridEngine, srid, sqlite3_errmsg(db));
        return std::string();
    }
    std::string text;
    if (rc == SQLITE_ROW) {
        const unsigned char *p = sqlite3_column_text(stmt.get(), 0);
        if (p) text.assign(reinterpret_cast<const char *>(p), size_t(sqlite3_column_bytes(stmt.get(), 0)));
    }
    // The ST_ name takes PROJ's EPSG:<srid> when the table has no definition;
    // the classic name keeps to the table.
    if (quiet) return definition_or_epsg(text, srid);
    if (text.empty()) {
        report(Message::UnknownSrid, srid);
        *absent = true;
    }
    return text;
}

// What one statement has found so far: the definitions, and the
// transformation between them.  The memo is attached to the statement's
// target-SRID argument, so a statement that reprojects many rows to a
// constant SRID looks up the target once, the source again only when it
// changes, and the transformation only when either changes or the thread's
// cache has dropped it (or the statement runs on another thread).  A
// definition the table does not have is remembered as missing, and
// reported again on every row (as the lookup reports it); a lookup that
// failed is made again on the next row.
struct TransformMemo {
    int target_srid = 0;
    std::string target;
    bool target_missing = false;
    int source_srid = 0;
    std::string source;
    bool source_missing = false;
    TransformationRef transformation;  // from source to target, once found

    // Fills the definitions of the two SRIDs (a missing one is left empty and
    // reported as the lookup says); a definition looked up again forgets the
    // transformation.
    void resolve(sqlite3 *db, int source_srid_now, bool quiet) {
        if (resolve_one(db, source_srid_now, source_srid, source, source_missing, quiet))
            transformation = TransformationRef();
        if (resolve_one(db, target_srid, target_srid, target, target_missing, quiet))
            transformation = TransformationRef();
    }

    // The transformation from source to target (null when PROJ rejects
    // either definition), found through the thread's cache only when the
    // handle held is not known to be alive.
    PJ *op() {
        if (!transformation_alive(transformation.stamp)) transformation = find_transformation(source, target);
        return transformation.op;
    }

    static void destroy(void *p) { delete static_cast<TransformMemo *>(p); }

private:
    // Fills text with the definition of srid unless it already holds it or
    // knows it missing; true when it looked the definition up again.
    static bool resolve_one(sqlite3 *db, int srid, int &memo_srid, std::string &text, bool &missing, bool quiet) {
        if (memo_srid == srid && (!text.empty() || missing)) {
            if (missing) report(Message::UnknownSrid, srid);
            return false;
        }
        text = lookup_definition(db, srid, quiet, &missing);
        memo_srid = srid;
        return true;
    }
};

// ---- single points ----------------------------------------------------------
//
// A table of points reprojects one POINT per row, so such a BLOB is read and
// written directly rather than through the geometry model; the bytes are
// those the encoder writes for the same point.

// Reads the SRID and the coordinates of a BLOB holding exactly one POINT.
bool read_point_blob(const unsigned char *b, size_t size, int &srid, double xy[2]) {
    int cls = 0;
    if (size != blob::kPointBlobSize || !nerita_blob_class(b, size, cls) || cls != ORBE_POINT) return false;
    const bool little = b[blob::kByteOrderAt] == blob::kLittleEndian;
    srid = load_i32(b + blob::kSridAt, little);
    if (little == bool(orbeEndianArch())) {
        std::memcpy(xy, b + blob::kPointAt, 2 * sizeof(double));
    } else {
        xy[0] = load_f64(b + blob::kPointAt, little);
        xy[1] = load_f64(b + blob::kPointAt + 8, little);
    }
    return true;
}

// The encoder's BLOB for one POINT: little-endian, the rectangle collapsed
// on the point.
void point_blob_result(const Call &call, int srid, const double xy[2]) {
    // Small enough for the engine's own fast allocator: it takes a copy.
    unsigned char out[blob::kPointBlobSize];
    ByteWriter w(out);
    blob::write_header(w, srid, {xy[0], xy[1], xy[0], xy[1]}, ORBE_POINT);
    w.vertices(xy, 1);
    w.u8(blob::kEnd);
    call.blob_result(out, int(blob::kPointBlobSize));
}

}  // namespace

void fn_ShiftCoords(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    affine(ctx, argc, argv, "GRR", [](const Call &c, orbeGeomColl *g) { orbeShiftCoords(g, c.real(1), c.real(2)); });
}

void fn_ScaleCoords(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    affine(ctx, argc, argv, argc == 3 ? "GRR" : "GR", [](const Call &c, orbeGeomColl *g) {
        const double sx = c.real(1);
        orbeScaleCoords(g, sx, c.argc() == 3 ? c.real(2) : sx);
    });
}

void fn_RotateCoords(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    affine(ctx, argc, argv, "GR", [](const Call &c, orbeGeomColl *g) { orbeRotateCoords(g, c.real(1)); });
}

void fn_ReflectCoords(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    affine(ctx, argc, argv, "GII",
           [](const Call &c, orbeGeomColl *g) { orbeReflectCoords(g, c.integer(1), c.integer(2)); });
}

// ST_Rotate(geom, radians) turns counter-clockwise; the classic rotation
// turns clockwise by degrees, so it is handed the negated angle in degrees.
void fn_ST_Rotate(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    affine(ctx, argc, argv, "GR",
           [](const Call &c, orbeGeomColl *g) { orbeRotateCoords(g, -orbeRadsToDegs(c.real(1))); });
}

void fn_SwapCoords(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    affine(ctx, argc, argv, "G", [](const Call &, orbeGeomColl *g) { orbeSwapCoords(g); });
}

void fn_Transform(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    // The strict rules: NULL in, NULL out, and a named error for a wrong kind.
    if (call.strict() && !call.read("BI")) return;
    if (!kind_matches('G', call.type(0)) || !kind_matches('I', call.type(1))) return call.null();
    const int target_srid = call.integer(1);
    int source_srid = 0;
    double point[2];
    const bool single_point = read_point_blob(call.blob(0), size_t(call.blob_bytes(0)), source_srid, point);
    GeomPtr geom;
    if (!single_point) {
        if (!call.read("GI")) return call.null();
        geom = call.take_geom(0);
        source_srid = geom->srid;
    }

    auto *memo = static_cast<TransformMemo *>(sqlite3_get_auxdata(ctx, 1));
    std::unique_ptr<TransformMemo> fresh;
    if (!memo || memo->target_srid != target_srid) {
        fresh = std::make_unique<TransformMemo>();
        fresh->target_srid = target_srid;
        memo = fresh.get();
    }
    const bool quiet = call.strict();
    memo->resolve(call.db(), source_srid, quiet);

    // The strict rules raise where the classic name answers NULL.
    const auto failed = [&](const std::string &fault) { quiet ? call.raise(fault) : call.null(); };
    const auto reprojection_failed = [&](Reprojection r) {
        const std::string pair = std::to_string(source_srid) + " to SRID " + std::to_string(target_srid);
        failed(r == Reprojection::rejected_crs ? "PROJ cannot transform from SRID " + pair
                                               : "could not reproject every vertex from SRID " + pair);
    };
    if (memo->source.empty()) {
        failed("unknown SRID: " + std::to_string(source_srid));
    } else if (memo->target.empty()) {
        failed("unknown SRID: " + std::to_string(target_srid));
    } else if (single_point) {
        const Reprojection r = reproject_pairs(point, 1, memo->op());
        if (r == Reprojection::done)
            point_blob_result(call, target_srid, point);
        else
            reprojection_failed(r);
    } else {
        const Reprojection r = reproject_in_place(geom.get(), memo->op());
        if (r == Reprojection::done) {
            geom->srid = target_srid;
            call.geometry_result(geom.get());
        } else {
            reprojection_failed(r);
        }
    }
    // The engine may release the memo at once, so it is handed over last.
    if (fresh) sqlite3_set_auxdata(ctx, 1, fresh.release(), &TransformMemo::destroy);
}

}  // namespace nerita::sql
