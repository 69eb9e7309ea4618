// fgf.cpp -- FGF reader and writer.
//
// FGF is the binary geometry format of FDO clients; "GeomFromFGF" and
// "AsFGF" use it.  Every number is little-endian.  An item is its class code,
// its coordinate dimension code and its body; a multi-geometry is its class
// code, an item count and the items.  Only X and Y are kept when reading; Z
// and M are written as 0.0.  Unlike WKB, the reader is strict: anything that
// does not fit gives no geometry at all.  A member of a GEOMETRYCOLLECTION
// that is itself a multi-geometry or a collection is read as its parts, in
// order (the model is flat), down to kMaxNesting levels; deeper input is
// refused.
#include "encodings/fgf.h"

#include "encodings/body_codec.h"

#include <climits>

#include "geometry/byte_reader.h"
#include "geometry/model_internal.h"
#include "nerita/encodings.h"

namespace nerita {
namespace {

// Reads one item of class cls; false when it does not fit.
class ItemReader {
public:
    ItemReader(ByteReader &r, orbeGeomColl *geom) : r_(r), geom_(geom) {}

    bool read(int expected_cls) {
        if (!r_.has(8)) return false;
        if (r_.i32() != expected_cls) return false;
        d_ = fgf_doubles_per_vertex(r_.i32());
        if (d_ == 0) return false;
        switch (expected_cls) {
            case ORBE_POINT: return point();
            case ORBE_LINESTRING: return linestring();
            case ORBE_POLYGON: return polygon();
            default: return false;
        }
    }

private:
    size_t vertex_bytes() const { return size_t(d_) * 8; }

    void vertices(double *coords, int n) {
        for (int i = 0; i < n; i++) {
            coords[2 * i] = r_.f64();
            coords[2 * i + 1] = r_.f64();
            r_.skip(size_t(d_ - 2) * 8);
        }
    }

    bool point() {
        if (!r_.has(vertex_bytes())) return false;
        const double x = r_.f64();
        const double y = r_.f64();
        r_.skip(size_t(d_ - 2) * 8);
        if (!orbeAddPointToGeomColl(geom_, x, y)) throw std::bad_alloc();
        return true;
    }

    bool linestring() {
        if (!r_.has(4)) return false;
        const int n = r_.i32();
        if (n < 2 || !r_.fits(n, vertex_bytes())) return false;
        orbeLinestring *line = orbeAddLinestringToGeomColl(geom_, n);
        if (!line) throw std::bad_alloc();
        vertices(line->coords, n);
        return true;
    }

    bool polygon() {
        if (!r_.has(4)) return false;
        const int rings = r_.i32();
        // Each ring takes at least its 4-byte count: more rings than that
        // cannot fit, whatever their vertices.
        if (rings < 1 || !r_.fits(rings, 4)) return false;
        orbePolygon *polyg = nullptr;
        for (int i = 0; i < rings; i++) {
            if (!r_.has(4)) return false;
            const int v = r_.i32();
            if (v < 4 || !r_.fits(v, vertex_bytes())) return false;
            orbeRing *ring;
            if (i == 0) {
                polyg = orbeAddPolygonToGeomColl(geom_, v, rings - 1);
                if (!polyg) throw std::bad_alloc();
                ring = polyg->exterior;
            } else {
                ring = orbeAddInteriorRing(polyg, i - 1, v);
                if (!ring) throw std::bad_alloc();
            }
            vertices(ring->coords, v);
        }
        return true;
    }

    ByteReader &r_;
    orbeGeomColl *geom_;
    int d_ = 0;
};

// The multi-geometry of class cls at the reader, at nesting level depth (the
// geometry itself is level 1).
bool read_members(ByteReader &r, orbeGeomColl *geom, int cls, int depth) {
    if (!r.has(8)) return false;
    r.skip(4);  // the class code, already read
    const int count = r.i32();
    if (count < 1) return false;
    ItemReader items(r, geom);
    for (int i = 0; i < count; i++) {
        int member = cls - 3;  // MULTIPOINT holds points, and so on
        if (cls == ORBE_GEOMETRYCOLLECTION) {
            if (!r.has(4)) return false;
            member = load_i32(r.here(), true);
            if (member >= ORBE_MULTIPOINT && member <= ORBE_GEOMETRYCOLLECTION) {
                if (depth >= body::kMaxNesting || !read_members(r, geom, member, depth + 1)) return false;
                continue;
            }
            if (member < ORBE_POINT || member > ORBE_POLYGON) return false;
        }
        if (!items.read(member)) return false;
    }
    return true;
}

size_t item_header(int cls) { return cls == ORBE_POINT ? 8 : 12; }

size_t vertex_count(int n) { return n > 0 ? size_t(n) : 0; }

size_t polygon_bytes(const orbePolygon *g, size_t vb) {
    size_t bytes = item_header(ORBE_POLYGON) + 4 + vertex_count(g->exterior ? g->exterior->points : 0) * vb;
    for (int i = 0; i < g->num_interiors; i++) bytes += 4 + vertex_count(g->interiors[i].points) * vb;
    return bytes;
}

class ItemWriter {
public:
    ItemWriter(ByteWriter &w, int coord_dims)
        : w_(w), dims_(coord_dims), extra_(fgf_doubles_per_vertex(coord_dims) - 2) {}

    void point(double x, double y) {
        head(ORBE_POINT);
        vertex(x, y);
    }
    void linestring(const orbeLinestring *l) {
        head(ORBE_LINESTRING);
        ring(l->coords, l->points);
    }
    void polygon(const orbePolygon *g) {
        head(ORBE_POLYGON);
        w_.i32(g->num_interiors + 1);
        if (g->exterior)
            ring(g->exterior->coords, g->exterior->points);
        else
            w_.i32(0);
        for (int i = 0; i < g->num_interiors; i++) ring(g->interiors[i].coords, g->interiors[i].points);
    }

private:
    void head(int cls) {
        w_.i32(cls);
        w_.i32(dims_);
    }
    void vertex(double x, double y) {
        w_.f64(x);
        w_.f64(y);
        for (int i = 0; i < extra_; i++) w_.f64(0.0);
    }
    void ring(const double *coords, int n) {
        w_.i32(n > 0 ? n : 0);
        for (int i = 0; i < n; i++) vertex(coords[2 * i], coords[2 * i + 1]);
    }

    ByteWriter &w_;
    int dims_;
    int extra_;
};

}  // namespace

int fgf_doubles_per_vertex(int coord_dims) {
    switch (coord_dims) {
        case kFgfXY: return 2;
        case kFgfXYZ:
        case kFgfXYM: return 3;
        case kFgfXYZM: return 4;
        default: return 0;
    }
}

GeomPtr decode_fgf(const unsigned char *blob, size_t size) {
    if (!blob || size <= 3) return nullptr;
    ByteReader r(blob, size, true);
    const int cls = load_i32(blob, true);
    GeomPtr geom(orbeAllocGeomColl());
    if (!geom) throw std::bad_alloc();
    geom->srid = -1;
    geom->declared_type = cls;
    bool ok = false;
    switch (cls) {
        case ORBE_POINT:
        case ORBE_LINESTRING:
        case ORBE_POLYGON: ok = ItemReader(r, geom.get()).read(cls); break;
        case ORBE_MULTIPOINT:
        case ORBE_MULTILINESTRING:
        case ORBE_MULTIPOLYGON:
        case ORBE_GEOMETRYCOLLECTION: ok = read_members(r, geom.get(), cls, 1); break;
        default: break;
    }
    if (!ok) return nullptr;
    return geom;
}

bool encode_fgf(orbeGeomColl *geom, unsigned char *&out, int &out_size, int coord_dims) {
    out = nullptr;
    out_size = 0;
    const int cls = encoding_class(geom);
    int points, lines, polygons;
    count_items(geom, points, lines, polygons);
    const int d = fgf_doubles_per_vertex(coord_dims);
    if (cls == ORBE_NONE || d == 0) return false;

    const size_t vb = size_t(d) * 8;
    size_t total = cls >= ORBE_MULTIPOINT ? 8 : 0;
    total += size_t(points) * (item_header(ORBE_POINT) + vb);
    for (auto *l = geom->first_linestring; l; l = l->next)
        total += item_header(ORBE_LINESTRING) + vertex_count(l->points) * vb;
    for (auto *g = geom->first_polygon; g; g = g->next) total += polygon_bytes(g, vb);
    if (total > size_t(INT_MAX)) return false;

    auto *fgf = static_cast<unsigned char *>(xmalloc(total));
    ByteWriter w(fgf);
    if (cls >= ORBE_MULTIPOINT) {
        w.i32(cls);
        w.i32(points + lines + polygons);
    }
    ItemWriter items(w, coord_dims);
    for (auto *p = geom->first_point; p; p = p->next) items.point(p->x, p->y);
    for (auto *l = geom->first_linestring; l; l = l->next) items.linestring(l);
    for (auto *g = geom->first_polygon; g; g = g->next) items.polygon(g);
    out = fgf;
    out_size = int(total);
    return true;
}

}  // namespace nerita

extern "C" {

orbeGeomColl *orbeFromFgf(const unsigned char *blob, unsigned int size) {
    return nerita::c_guard<orbeGeomColl *>(nullptr, [&] { return nerita::decode_fgf(blob, size).release(); });
}

void orbeToFgf(orbeGeomColl *geom, unsigned char **result, int *size, int coord_dims) {
    if (result) *result = nullptr;
    if (size) *size = 0;
    if (!result || !size) return;
    nerita::c_guard_void([&] { nerita::encode_fgf(geom, *result, *size, coord_dims); });
}

}  // extern "C"
