// reproject.cpp -- reprojection of geometries between two coordinate
// reference systems given as definition texts, through the installed PROJ.
// From SQL this is "Transform" (sql/fn_transform.cpp), which reads the
// definitions from spatial_ref_sys.
//
// Transformations are costly to build (PROJ consults its database) and cheap
// to run, so each thread keeps its own PROJ context and a small cache of
// transformations keyed by the two definition texts; the cache lives until
// the thread ends.  Every point set (all points of a collection together,
// then each linestring, then each ring) is transformed in one PROJ call,
// directly on the interleaved coordinate array.
//
// Definitions come from the database, which is outside input, so every
// context the library creates is hardened before use:
//   - networking is off, whatever PROJ_NETWORK says in the environment; the
//     library's own NERITA_PROJ_NETWORK=ON switches it back on;
//   - PROJ opens files (grids, "+init=" files, its own resources) through a
//     file API that accepts regular files only, so a definition naming a
//     FIFO, a device or a directory fails instead of blocking or reading it.
#include <fcntl.h>
#include <proj.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/support.h"
#include "nerita/transform.h"
#include "operations/reproject_cache.h"

namespace nerita {
namespace {

constexpr size_t kCacheCapacity = 16;

struct PjDeleter {
    void operator()(PJ *p) const noexcept { proj_destroy(p); }
};
using PjPtr = std::unique_ptr<PJ, PjDeleter>;

struct ContextDeleter {
    void operator()(PJ_CONTEXT *c) const noexcept { proj_context_destroy(c); }
};
using ContextPtr = std::unique_ptr<PJ_CONTEXT, ContextDeleter>;

// A reference system from its definition text.  PROJ reads a bare list of
// "+proj=..." parameters as an operation unless it is marked as a CRS, so
// such a list is read again with "+type=crs" added.
PjPtr create_crs(PJ_CONTEXT *ctx, std::string_view text) {
    std::string def(text);
    PjPtr crs(proj_create(ctx, def.c_str()));
    if (crs && !proj_is_crs(crs.get()) && def.find("+type=crs") == std::string::npos) {
        def += " +type=crs";
        crs.reset(proj_create(ctx, def.c_str()));
    }
    if (!crs || !proj_is_crs(crs.get())) return nullptr;
    return crs;
}

// The transformation from source to target, with X as longitude (or easting)
// on both sides whatever axis order the systems declare.  Geographic systems
// (as PROJ classifies them, whatever the spelling of their definition) take
// and give degrees.  Null when PROJ rejects either definition.
PjPtr create_transformation(PJ_CONTEXT *ctx, std::string_view source, std::string_view target) {
    PjPtr from = create_crs(ctx, source);
    PjPtr to = create_crs(ctx, target);
    if (!from || !to) return nullptr;
    PjPtr op(proj_create_crs_to_crs_from_pj(ctx, from.get(), to.get(), nullptr, nullptr));
    if (!op) return nullptr;
    return PjPtr(proj_normalize_for_visualization(ctx, op.get()));
}

// ---- files and network -------------------------------------------------------

// A file PROJ asked for, opened only when it is a regular file.  The name is
// checked first (opening a device can have effects of its own), then opened
// without blocking, so that a FIFO put in its place meanwhile cannot stall the
// open, and checked again on the descriptor, which is what is read.
std::FILE *open_regular_file(const char *name, PROJ_OPEN_ACCESS access) {
    struct stat st;
    if (!name || (::stat(name, &st) == 0 && !S_ISREG(st.st_mode))) return nullptr;
    int flags = O_RDONLY;
    const char *mode = "rb";
    if (access == PROJ_OPEN_ACCESS_READ_UPDATE) {
        flags = O_RDWR;
        mode = "r+b";
    } else if (access == PROJ_OPEN_ACCESS_CREATE) {
        flags = O_RDWR | O_CREAT | O_TRUNC;
        mode = "w+b";
    }
    const int fd = ::open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    std::FILE *f = ::fdopen(fd, mode);
    if (!f) ::close(fd);
    return f;
}

std::FILE *as_file(PROJ_FILE_HANDLE *h) { return reinterpret_cast<std::FILE *>(h); }

PROJ_FILE_HANDLE *file_open(PJ_CONTEXT *, const char *name, PROJ_OPEN_ACCESS access, void *) {
    return reinterpret_cast<PROJ_FILE_HANDLE *>(open_regular_file(name, access));
}
size_t file_read(PJ_CONTEXT *, PROJ_FILE_HANDLE *h, void *buffer, size_t bytes, void *) {
    return std::fread(buffer, 1, bytes, as_file(h));
}
size_t file_write(PJ_CONTEXT *, PROJ_FILE_HANDLE *h, const void *buffer, size_t bytes, void *) {
    return std::fwrite(buffer, 1, bytes, as_file(h));
}
int file_seek(PJ_CONTEXT *, PROJ_FILE_HANDLE *h, long long offset, int whence, void *) {
    return ::fseeko(as_file(h), off_t(offset), whence) == 0;
}
unsigned long long file_tell(PJ_CONTEXT *, PROJ_FILE_HANDLE *h, void *) {
    const off_t at = ::ftello(as_file(h));
    return at < 0 ? 0 : static_cast<unsigned long long>(at);
}
void file_close(PJ_CONTEXT *, PROJ_FILE_HANDLE *h, void *) { std::fclose(as_file(h)); }
int file_exists(PJ_CONTEXT *, const char *name, void *) {
    struct stat st;
    return name && ::stat(name, &st) == 0 && S_ISREG(st.st_mode);
}
int file_mkdir(PJ_CONTEXT *, const char *name, void *) { return ::mkdir(name, 0755) == 0 || errno == EEXIST; }
int file_unlink(PJ_CONTEXT *, const char *name, void *) { return ::unlink(name) == 0; }
int file_rename(PJ_CONTEXT *, const char *from, const char *to, void *) { return std::rename(from, to) == 0; }

const PROJ_FILE_API kRegularFilesOnly = {
    1,          file_open,   file_read,  file_write,  file_seek,   file_tell,
    file_close, file_exists, file_mkdir, file_unlink, file_rename,
};

// NERITA_PROJ_NETWORK=ON (or YES, TRUE, 1) lets PROJ fetch grids over the
// network; anything else, or nothing, keeps it off.
bool network_allowed() {
    const char *v = std::getenv("NERITA_PROJ_NETWORK");
    if (!v) return false;
    for (const char *on : {"ON", "YES", "TRUE", "1"})
        if (strcasecmp(v, on) == 0) return true;
    return false;
}

// A PROJ context for definitions from outside; null when PROJ cannot make
// one or the file API cannot be installed.
PJ_CONTEXT *create_context() {
    ContextPtr ctx(proj_context_create());
    if (!ctx) return nullptr;
    if (!proj_context_set_fileapi(ctx.get(), &kRegularFilesOnly, nullptr)) return nullptr;
    proj_context_set_enable_network(ctx.get(), network_allowed() ? 1 : 0);
    // Failures are answered with empty results, not PROJ's own messages.
    proj_log_level(ctx.get(), PJ_LOG_NONE);
    // Definitions of the "+init=epsg:4326" form name a system by its code;
    // they are read as the classic "+"-parameter syntax always read them
    // (otherwise PROJ rejects them).
    proj_context_use_proj4_init_rules(ctx.get(), 1);
    return ctx.release();
}

// ---- transformations -----------------------------------------------------------

// Stamps of the thread caches: drawn from one counter for the process, so
// no two caches (of live or ended threads) ever share one.
std::atomic<uint64_t> next_stamp{1};
uint64_t draw_stamp() noexcept { return next_stamp.fetch_add(1, std::memory_order_relaxed); }

// The stamp of the calling thread's cache as it stands (0 before the cache
// exists or after it is gone).  Plain data, so that reading it costs no
// initialisation check.
thread_local uint64_t live_stamp = 0;

// The calling thread's PROJ context and its transformations, most recently
// used first.  Rejected definition pairs are remembered too (as null), so
// they are not parsed again on every row.  The handles stay where they are
// while entries move; dropping one draws a new stamp (see
// transformation_alive), since a caller may still hold it.
class TransformationCache {
public:
    TransformationCache() : ctx_(create_context()) { live_stamp = draw_stamp(); }
    ~TransformationCache() { live_stamp = 0; }
    TransformationCache(const TransformationCache &) = delete;
    TransformationCache &operator=(const TransformationCache &) = delete;

    PJ *get(std::string_view source, std::string_view target) {
        for (size_t i = 0; i < entries_.size(); i++) {
            if (entries_[i].source == source && entries_[i].target == target) {
                if (i != 0) std::rotate(entries_.begin(), entries_.begin() + long(i), entries_.begin() + long(i) + 1);
                return entries_.front().op.get();
            }
        }
        if (!ctx_) return nullptr;
        Entry entry{std::string(source), std::string(target), create_transformation(ctx_.get(), source, target)};
        if (entries_.size() >= kCacheCapacity) {
            live_stamp = draw_stamp();
            entries_.pop_back();
        }
        entries_.insert(entries_.begin(), std::move(entry));
        return entries_.front().op.get();
    }

private:
    struct Entry {
        std::string source;
        std::string target;
        PjPtr op;
    };
    // Declared before the entries so that they are destroyed first.
    ContextPtr ctx_;
    std::vector<Entry> entries_;
};

TransformationCache &thread_cache() {
    thread_local TransformationCache cache;
    return cache;
}

PJ *cached_transformation(std::string_view source, std::string_view target) {
    return thread_cache().get(source, target);
}

// Transforms n interleaved X, Y pairs in place; false when PROJ reports an
// error or leaves any coordinate without a finite value.
bool transform_pairs(PJ *op, double *xy, size_t n) {
    if (n == 0) return true;
    // The error state is cleared only when an earlier call left one set (the
    // test is cheaper than the reset, which a row per call pays every time).
    if (proj_errno(op) != 0) proj_errno_reset(op);
    if (n == 1) {
        // A single vertex (a POINT row) skips the array walk.  Like the
        // array form, it has height 0 and no time (HUGE_VAL).
        PJ_COORD in;
        in.v[0] = xy[0];
        in.v[1] = xy[1];
        in.v[2] = 0.0;
        in.v[3] = HUGE_VAL;
        const PJ_COORD out = proj_trans(op, PJ_FWD, in);
        xy[0] = out.xy.x;
        xy[1] = out.xy.y;
    } else {
        constexpr size_t stride = 2 * sizeof(double);
        const size_t done =
            proj_trans_generic(op, PJ_FWD, xy, stride, n, xy + 1, stride, n, nullptr, 0, 0, nullptr, 0, 0);
        if (done != n) return false;
    }
    if (proj_errno(op) != 0) return false;
    for (size_t i = 0; i < 2 * n; i++)
        if (!std::isfinite(xy[i])) return false;
    return true;
}

// The points of a collection are list nodes, so they are gathered into one
// array (on the stack when there are few, as for a single POINT).
bool transform_points(PJ *op, orbeGeomColl *geom) {
    size_t n = 0;
    for (orbePoint *p = geom->first_point; p; p = p->next) n++;
    constexpr size_t kInline = 16;
    double inline_xy[2 * kInline];
    std::vector<double> heap_xy;
    double *xy = inline_xy;
    if (n > kInline) {
        heap_xy.resize(2 * n);
        xy = heap_xy.data();
    }
    size_t i = 0;
    for (orbePoint *p = geom->first_point; p; p = p->next, i += 2) {
        xy[i] = p->x;
        xy[i + 1] = p->y;
    }
    if (!transform_pairs(op, xy, n)) return false;
    i = 0;
    for (orbePoint *p = geom->first_point; p; p = p->next, i += 2) {
        p->x = xy[i];
        p->y = xy[i + 1];
    }
    return true;
}

bool transform_vertices(PJ *op, double *coords, int points) {
    if (!coords || points <= 0) return true;
    return transform_pairs(op, coords, size_t(points));
}

bool transform_all(PJ *op, orbeGeomColl *geom) {
    if (geom->first_point && !transform_points(op, geom)) return false;
    for (orbeLinestring *l = geom->first_linestring; l; l = l->next)
        if (!transform_vertices(op, l->coords, l->points)) return false;
    for (orbePolygon *g = geom->first_polygon; g; g = g->next) {
        if (g->exterior && !transform_vertices(op, g->exterior->coords, g->exterior->points)) return false;
        for (int i = 0; g->interiors && i < g->num_interiors; i++)
            if (!transform_vertices(op, g->interiors[i].coords, g->interiors[i].points)) return false;
    }
    return true;
}

}  // namespace

PJ_CONTEXT *create_hardened_proj_context() { return create_context(); }

TransformationRef find_transformation(std::string_view source, std::string_view target) {
    PJ *op = cached_transformation(source, target);
    return {op, live_stamp};
}

bool transformation_alive(uint64_t stamp) noexcept { return stamp != 0 && stamp == live_stamp; }

Reprojection reproject_in_place(orbeGeomColl *geom, std::string_view source, std::string_view target) {
    return reproject_in_place(geom, cached_transformation(source, target));
}

Reprojection reproject_pairs(double *xy, size_t n, std::string_view source, std::string_view target) {
    return reproject_pairs(xy, n, cached_transformation(source, target));
}

Reprojection reproject_in_place(orbeGeomColl *geom, PJ *op) {
    if (!op) return Reprojection::rejected_crs;
    if (!transform_all(op, geom)) return Reprojection::failed_transform;
    orbeMbrGeometry(geom);
    return Reprojection::done;
}

Reprojection reproject_pairs(double *xy, size_t n, PJ *op) {
    if (!op) return Reprojection::rejected_crs;
    return transform_pairs(op, xy, n) ? Reprojection::done : Reprojection::failed_transform;
}

}  // namespace nerita

extern "C" {

orbeGeomColl *orbeTransform(orbeGeomColl *geom, const char *proj_from, const char *proj_to) {
    using nerita::GeomPtr;
    using nerita::Reprojection;
    return nerita::c_guard<orbeGeomColl *>(nullptr, [&]() -> orbeGeomColl * {
        GeomPtr empty(orbeAllocGeomColl());
        if (!empty) throw std::bad_alloc();
        if (!geom || !proj_from || !proj_to) return empty.release();
        GeomPtr result(orbeCloneGeomColl(geom));
        if (!result) throw std::bad_alloc();
        switch (nerita::reproject_in_place(result.get(), proj_from, proj_to)) {
            case Reprojection::done:
                result->srid = -1;
                result->declared_type = geom->declared_type;
                return result.release();
            case Reprojection::failed_transform:
                // Never a partly reprojected geometry: an empty one of the same kind.
                empty->declared_type = geom->declared_type;
                return empty.release();
            case Reprojection::rejected_crs: break;
        }
        return empty.release();
    });
}

}  // extern "C"
