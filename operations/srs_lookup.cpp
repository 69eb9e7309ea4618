// srs_lookup.cpp -- PROJ's EPSG database and ellipsoids of reference systems
// (see srs_lookup.h).  The thread's PROJ context is hardened like the one
// of reprojection (operations/reproject.cpp) and lives until the thread ends.
#include "operations/srs_lookup.h"

#include <proj.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "operations/reproject_cache.h"

namespace nerita {
namespace {

struct PjDeleter {
    void operator()(PJ *p) const noexcept { proj_destroy(p); }
};
using PjPtr = std::unique_ptr<PJ, PjDeleter>;

struct ContextDeleter {
    void operator()(PJ_CONTEXT *c) const noexcept { proj_context_destroy(c); }
};
using ContextPtr = std::unique_ptr<PJ_CONTEXT, ContextDeleter>;

PJ_CONTEXT *thread_context() {
    thread_local ContextPtr ctx(create_hardened_proj_context());
    return ctx.get();
}

// The name and PROJ.4 text of a CRS object; false without a PROJ.4 form.
bool describe(PJ_CONTEXT *ctx, PJ *crs, int code, EpsgCrs &out) {
    const char *proj4 = proj_as_proj_string(ctx, crs, PJ_PROJ_4, nullptr);
    if (!proj4 || !*proj4) return false;
    const char *name = proj_get_name(crs);
    out.code = code;
    out.name = name ? name : "";
    out.proj4 = proj4;
    return true;
}

bool is_geographic(PJ_TYPE t) {
    return t == PJ_TYPE_GEOGRAPHIC_CRS || t == PJ_TYPE_GEOGRAPHIC_2D_CRS || t == PJ_TYPE_GEOGRAPHIC_3D_CRS;
}

// Reads the definition as a CRS (a bare "+proj=" list gets "+type=crs"),
// looks through a bound CRS (+towgs84) to its source, and takes the
// ellipsoid of a geographic one.
EllipsoidLookup lookup_ellipsoid(PJ_CONTEXT *ctx, const std::string &text, Ellipsoid &out) {
    std::string def = text;
    PjPtr crs(proj_create(ctx, def.c_str()));
    if (crs && !proj_is_crs(crs.get()) && def.find("+type=crs") == std::string::npos) {
        def += " +type=crs";
        crs.reset(proj_create(ctx, def.c_str()));
    }
    if (!crs || !proj_is_crs(crs.get())) return EllipsoidLookup::rejected;
    if (proj_get_type(crs.get()) == PJ_TYPE_BOUND_CRS) crs.reset(proj_get_source_crs(ctx, crs.get()));
    if (!crs || !is_geographic(proj_get_type(crs.get()))) return EllipsoidLookup::not_geographic;
    PjPtr ellipsoid(proj_get_ellipsoid(ctx, crs.get()));
    double a = 0, b = 0, inv_f = 0;
    int computed = 0;
    if (!ellipsoid || !proj_ellipsoid_get_parameters(ctx, ellipsoid.get(), &a, &b, &computed, &inv_f) || !(a > 0))
        return EllipsoidLookup::rejected;
    out.a = a;
    out.f = inv_f != 0 ? 1.0 / inv_f : (a - b) / a;
    return EllipsoidLookup::found;
}

struct EllipsoidMemo {
    std::string definition;
    EllipsoidLookup answer;
    Ellipsoid ellipsoid;
};

}  // namespace

bool epsg_crs(int code, EpsgCrs &out) {
    PJ_CONTEXT *ctx = thread_context();
    if (!ctx || code <= 0) return false;
    const std::string text = std::to_string(code);
    PjPtr crs(proj_create_from_database(ctx, "EPSG", text.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
    return crs && describe(ctx, crs.get(), code, out);
}

std::vector<EpsgCrs> all_epsg_crs() {
    std::vector<EpsgCrs> all;
    PJ_CONTEXT *ctx = thread_context();
    if (!ctx) return all;
    PROJ_STRING_LIST codes = proj_get_codes_from_database(ctx, "EPSG", PJ_TYPE_CRS, 0);
    if (!codes) return all;
    std::unique_ptr<char *, void (*)(PROJ_STRING_LIST)> release(codes, proj_string_list_destroy);
    for (PROJ_STRING_LIST c = codes; *c; c++) {
        char *end = nullptr;
        const long code = std::strtol(*c, &end, 10);
        if (*end != '\0' || code <= 0 || code > 0x7fffffff) continue;  // srid is an integer code
        PjPtr crs(proj_create_from_database(ctx, "EPSG", *c, PJ_CATEGORY_CRS, 0, nullptr));
        EpsgCrs entry;
        if (crs && describe(ctx, crs.get(), int(code), entry)) all.push_back(std::move(entry));
    }
    std::sort(all.begin(), all.end(), [](const EpsgCrs &x, const EpsgCrs &y) { return x.code < y.code; });
    return all;
}

std::string definition_or_epsg(std::string_view row_text, int srid) {
    if (!row_text.empty()) return std::string(row_text);
    PJ_CONTEXT *ctx = thread_context();
    if (!ctx || srid <= 0) return std::string();
    const std::string code = std::to_string(srid);
    PjPtr crs(proj_create_from_database(ctx, "EPSG", code.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
    return crs ? "EPSG:" + code : std::string();
}

EllipsoidLookup geographic_ellipsoid(std::string_view definition, Ellipsoid &out) {
    // A statement measures many rows of a few systems: the last answers are kept.
    constexpr size_t kMemoSize = 8;
    thread_local std::vector<EllipsoidMemo> memo;
    for (size_t i = 0; i < memo.size(); i++) {
        if (memo[i].definition == definition) {
            if (i != 0) std::rotate(memo.begin(), memo.begin() + long(i), memo.begin() + long(i) + 1);
            out = memo.front().ellipsoid;
            return memo.front().answer;
        }
    }
    PJ_CONTEXT *ctx = thread_context();
    if (!ctx) return EllipsoidLookup::rejected;
    EllipsoidMemo entry{std::string(definition), EllipsoidLookup::rejected, {}};
    entry.answer = lookup_ellipsoid(ctx, entry.definition, entry.ellipsoid);
    if (memo.size() >= kMemoSize) memo.pop_back();
    memo.insert(memo.begin(), entry);
    out = entry.ellipsoid;
    return entry.answer;
}

}  // namespace nerita
