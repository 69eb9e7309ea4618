// wkb.cpp -- Well-Known Binary (2D OGC layout) reader and writer.
//
// WKB is the exchange format of the library: "AsBinary" writes it, the
// "...FromWKB" constructors read it (after checkWkbHeader), and the bridge to
// the geometry engine passes every geometry through it.  The reader is
// lenient by design: a truncated body keeps the items read so far, and the
// items of a multi-geometry are read in the byte order of the outer header.
#include "encodings/wkb.h"

#include <climits>

#include "geometry/byte_reader.h"
#include "geometry/model_internal.h"
#include "nerita/encodings.h"

namespace nerita {
namespace {

constexpr size_t kHeader = 5;  // byte order + class code

// ---- reading ----------------------------------------------------------------

void read_point(ByteReader &r, orbeGeomColl *geom) {
    if (!r.has(16)) return;
    const double x = r.f64();
    const double y = r.f64();
    if (!orbeAddPointToGeomColl(geom, x, y)) throw std::bad_alloc();
}

// Each body reader returns false when decoding must stop.
bool read_linestring(ByteReader &r, orbeGeomColl *geom) {
    if (!r.has(4)) return false;
    const int n = r.i32();
    if (!r.fits(n, 16)) return false;
    orbeLinestring *line = orbeAddLinestringToGeomColl(geom, n);
    if (!line) throw std::bad_alloc();
    r.vertices(line->coords, n);
    return true;
}

bool read_polygon(ByteReader &r, orbeGeomColl *geom) {
    if (!r.has(4)) return false;
    const int rings = r.i32();
    // Every ring needs at least its 4-byte vertex count, so a ring count
    // larger than that cannot belong to these bytes.
    if (rings <= 0 || !r.has(4) || !r.fits(rings, 4)) return false;
    orbePolygon *polyg = nullptr;
    for (int i = 0; i < rings; i++) {
        if (!r.has(4)) return false;
        const int v = r.i32();
        if (!r.fits(v, 16)) return false;
        orbeRing *ring;
        if (i == 0) {
            polyg = orbeAddPolygonToGeomColl(geom, v, rings - 1);
            if (!polyg) throw std::bad_alloc();
            ring = polyg->exterior;
        } else {
            ring = orbeAddInteriorRing(polyg, i - 1, v);
            if (!ring) throw std::bad_alloc();
        }
        r.vertices(ring->coords, v);
    }
    return true;
}

// Items of a multi-geometry: each item's own byte-order byte is skipped and
// the item is read in the outer byte order; an item that is itself a
// multi-geometry is not decoded (reading goes on right after its class code).
void read_items(ByteReader &r, orbeGeomColl *geom) {
    if (!r.has(4)) return;
    const int items = r.i32();
    if (items <= 0) return;
    for (int i = 0; i < items; i++) {
        if (!r.has(kHeader)) return;
        r.skip(1);
        const int cls = r.i32();
        switch (cls) {
            case ORBE_POINT: read_point(r, geom); break;
            case ORBE_LINESTRING: read_linestring(r, geom); break;
            case ORBE_POLYGON: read_polygon(r, geom); break;
            default: break;
        }
        // A body that does not fit ends that item only; the next one is read
        // where the reader stands (each round uses at least five bytes).
    }
}

// ---- writing ----------------------------------------------------------------

size_t ring_bytes(int n) { return 4 + coord_bytes(n); }

size_t polygon_body_bytes(const orbePolygon *g) {
    size_t bytes = 4 + ring_bytes(g->exterior ? g->exterior->points : 0);
    for (int i = 0; i < g->num_interiors; i++) bytes += ring_bytes(g->interiors[i].points);
    return bytes;
}

void write_ring(ByteWriter &w, const double *coords, int n) {
    w.i32(n > 0 ? n : 0);
    w.vertices(coords, n);
}

void write_polygon_body(ByteWriter &w, const orbePolygon *g) {
    w.i32(g->num_interiors + 1);
    if (g->exterior)
        write_ring(w, g->exterior->coords, g->exterior->points);
    else
        w.i32(0);
    for (int i = 0; i < g->num_interiors; i++) write_ring(w, g->interiors[i].coords, g->interiors[i].points);
}

void write_header(ByteWriter &w, int cls) {
    w.u8(0x01);
    w.i32(cls);
}

}  // namespace

int checkWkbHeader(const unsigned char *blob, int size, int type) {
    if (!blob || size <= 4) return 0;
    if (blob[0] != 0x00 && blob[0] != 0x01) return 0;
    const int cls = orbeImport32(blob + 1, blob[0] == 0x01, orbeEndianArch());
    if (cls < ORBE_POINT || cls > ORBE_GEOMETRYCOLLECTION) return 0;
    if (type < 0) return 1;
    return cls == type ? 1 : 0;
}

GeomPtr decode_wkb(const unsigned char *blob, size_t size) {
    if (!blob || size < kHeader) return nullptr;
    const bool little = blob[0] == 0x01;
    ByteReader r(blob, size, little);
    r.seek(1);
    const int cls = r.i32();
    GeomPtr geom(orbeAllocGeomColl());
    if (!geom) throw std::bad_alloc();
    geom->srid = -1;
    geom->endian_arch = static_cast<unsigned char>(orbeEndianArch());
    geom->endian = little ? 1 : 0;
    geom->blob = blob;
    geom->size = static_cast<uint32_t>(size > UINT32_MAX ? UINT32_MAX : size);
    geom->offset = uint32_t(kHeader);
    switch (cls) {
        case ORBE_POINT: read_point(r, geom.get()); break;
        case ORBE_LINESTRING: read_linestring(r, geom.get()); break;
        case ORBE_POLYGON: read_polygon(r, geom.get()); break;
        case ORBE_MULTIPOINT:
        case ORBE_MULTILINESTRING:
        case ORBE_MULTIPOLYGON:
        case ORBE_GEOMETRYCOLLECTION: read_items(r, geom.get()); break;
        default: break;
    }
    geom->offset = static_cast<uint32_t>(r.offset());
    orbeMbrGeometry(geom.get());
    geom->declared_type = cls;
    return geom;
}

bool encode_wkb(orbeGeomColl *geom, unsigned char *&out, int &out_size) {
    out = nullptr;
    out_size = 0;
    if (!geom) return false;
    orbeMbrGeometry(geom);
    int points, lines, polygons;
    count_items(geom, points, lines, polygons);
    const int cls = class_for(points, lines, polygons, geom->declared_type);
    if (cls == ORBE_NONE) return false;

    const bool multi = cls >= ORBE_MULTIPOINT;
    size_t total = kHeader;
    if (!multi) {
        if (cls == ORBE_POINT)
            total += 16;
        else if (cls == ORBE_LINESTRING)
            total += ring_bytes(geom->first_linestring->points);
        else
            total += polygon_body_bytes(geom->first_polygon);
    } else {
        total += 4 + size_t(points) * (kHeader + 16);
        for (auto *l = geom->first_linestring; l; l = l->next) total += kHeader + ring_bytes(l->points);
        for (auto *g = geom->first_polygon; g; g = g->next) total += kHeader + polygon_body_bytes(g);
    }
    if (total > size_t(INT_MAX)) return false;

    auto *wkb = static_cast<unsigned char *>(xmalloc(total));
    ByteWriter w(wkb);
    write_header(w, cls);
    if (!multi) {
        if (cls == ORBE_POINT) {
            w.f64(geom->first_point->x);
            w.f64(geom->first_point->y);
        } else if (cls == ORBE_LINESTRING) {
            write_ring(w, geom->first_linestring->coords, geom->first_linestring->points);
        } else {
            write_polygon_body(w, geom->first_polygon);
        }
    } else {
        w.i32(points + lines + polygons);
        for (auto *p = geom->first_point; p; p = p->next) {
            write_header(w, ORBE_POINT);
            w.f64(p->x);
            w.f64(p->y);
        }
        for (auto *l = geom->first_linestring; l; l = l->next) {
            write_header(w, ORBE_LINESTRING);
            write_ring(w, l->coords, l->points);
        }
        for (auto *g = geom->first_polygon; g; g = g->next) {
            write_header(w, ORBE_POLYGON);
            write_polygon_body(w, g);
        }
    }
    out = wkb;
    out_size = int(total);
    return true;
}

}  // namespace nerita

extern "C" {

orbeGeomColl *orbeFromWkb(const unsigned char *blob, unsigned int size) {
    return nerita::c_guard<orbeGeomColl *>(nullptr, [&] { return nerita::decode_wkb(blob, size).release(); });
}

void orbeToWkb(orbeGeomColl *geom, unsigned char **result, int *size) {
    if (result) *result = nullptr;
    if (size) *size = 0;
    if (!result || !size) return;
    nerita::c_guard_void([&] { nerita::encode_wkb(geom, *result, *size); });
}

char *orbeToHexWkb(orbeGeomColl *geom) {
    return nerita::c_guard<char *>(nullptr, [&]() -> char * {
        unsigned char *wkb = nullptr;
        int size = 0;
        if (!nerita::encode_wkb(geom, wkb, size)) return nullptr;
        nerita::MallocPtr<unsigned char> owned(wkb);
        static const char digits[] = "0123456789ABCDEF";
        char *hex = static_cast<char *>(nerita::xmalloc(size_t(size) * 2 + 1));
        for (int i = 0; i < size; i++) {
            hex[2 * i] = digits[wkb[i] >> 4];
            hex[2 * i + 1] = digits[wkb[i] & 0x0F];
        }
        hex[size_t(size) * 2] = '\0';
        return hex;
    });
}

}  // extern "C"
