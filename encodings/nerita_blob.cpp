// nerita_blob.cpp -- the Nerita BLOB, the value of every geometry column.
//
// Layout: a 39-byte header (0x00, byte order, SRID, MinX, MinY, MaxX, MaxY,
// 0x7C), the class code, a WKB-like body and the end marker 0xFE.  The
// rectangle sits at a fixed offset so that "MbrMinX" and the index triggers
// read it without decoding the body.
#include <climits>

#include "encodings/nerita_blob.h"
#include "geometry/byte_reader.h"
#include "geometry/model_internal.h"
#include "geometry/support.h"

namespace nerita {
namespace {

constexpr size_t kBodyOffset = 43;

size_t ring_bytes(int n) { return 4 + coord_bytes(n); }

size_t polygon_body_bytes(const orbePolygon *g) {
    size_t bytes = 4 + ring_bytes(g->exterior ? g->exterior->points : 0);
    for (int i = 0; i < g->num_interiors; i++) bytes += ring_bytes(g->interiors[i].points);
    return bytes;
}

int clamp_count(int n) { return n > 0 ? n : 0; }

void write_ring(ByteWriter &w, const double *coords, int n) {
    w.i32(clamp_count(n));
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

// --- decoding ---------------------------------------------------------------

void read_point(ByteReader &r, orbeGeomColl *geom) {
    if (!r.has(16)) return;
    const double x = r.f64();
    const double y = r.f64();
    if (!orbeAddPointToGeomColl(geom, x, y)) throw std::bad_alloc();
}

// Each body reader returns false when its body stopped early; the reader
// then stands right after the last count it read.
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
    // Each ring needs at least its 4-byte vertex count: a ring count larger
    // than that cannot belong to this BLOB.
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

void read_collection(ByteReader &r, orbeGeomColl *geom) {
    if (!r.has(4)) return;
    const int entities = r.i32();
    if (entities <= 0) return;
    // An entity body that does not fit ends that entity only: the next one
    // is read where the reader stands.  Every round moves on by at least the
    // five bytes of marker and code, so the loop ends with the buffer.
    for (int i = 0; i < entities; i++) {
        if (!r.has(5)) return;
        r.skip(1);  // entity marker, not checked
        const int cls = r.i32();
        switch (cls) {
            case ORBE_POINT: read_point(r, geom); break;
            case ORBE_LINESTRING: read_linestring(r, geom); break;
            case ORBE_POLYGON: read_polygon(r, geom); break;
            default: break;
        }
    }
}

}  // namespace

bool nerita_blob_header_ok(const unsigned char *blob, size_t size) {
    if (!blob || size <= 44) return false;
    if (blob[0] != 0x00 || blob[size - 1] != 0xFE || blob[38] != 0x7C) return false;
    return blob[1] == 0x00 || blob[1] == 0x01;
}

bool nerita_blob_mbr(const unsigned char *blob, size_t size, double &min_x, double &min_y, double &max_x,
                     double &max_y) {
    if (!nerita_blob_header_ok(blob, size)) return false;
    const int little = blob[1];
    const int arch = orbeEndianArch();
    min_x = orbeImport64(blob + 6, little, arch);
    min_y = orbeImport64(blob + 14, little, arch);
    max_x = orbeImport64(blob + 22, little, arch);
    max_y = orbeImport64(blob + 30, little, arch);
    return true;
}

bool nerita_blob_srid(const unsigned char *blob, size_t size, int &srid) {
    if (!nerita_blob_header_ok(blob, size)) return false;
    srid = orbeImport32(blob + 2, blob[1], orbeEndianArch());
    return true;
}

bool nerita_blob_class(const unsigned char *blob, size_t size, int &cls) {
    if (!nerita_blob_header_ok(blob, size)) return false;
    cls = orbeImport32(blob + 39, blob[1], orbeEndianArch());
    return true;
}

GeomPtr decode_nerita_blob(const unsigned char *blob, size_t size) {
    if (!nerita_blob_header_ok(blob, size)) return nullptr;
    GeomPtr geom(orbeAllocGeomColl());
    if (!geom) throw std::bad_alloc();
    const bool little = blob[1] == 0x01;
    ByteReader r(blob, size, little);
    r.seek(2);
    geom->srid = r.i32();
    r.seek(39);
    const int cls = r.i32();
    geom->endian_arch = static_cast<unsigned char>(orbeEndianArch());
    geom->endian = little ? 1 : 0;
    geom->blob = blob;
    geom->size = static_cast<uint32_t>(size);
    geom->offset = uint32_t(kBodyOffset);
    switch (cls) {
        case ORBE_POINT: read_point(r, geom.get()); break;
        case ORBE_LINESTRING: read_linestring(r, geom.get()); break;
        case ORBE_POLYGON: read_polygon(r, geom.get()); break;
        case ORBE_MULTIPOINT:
        case ORBE_MULTILINESTRING:
        case ORBE_MULTIPOLYGON:
        case ORBE_GEOMETRYCOLLECTION: read_collection(r, geom.get()); break;
        default: break;
    }
    geom->offset = static_cast<uint32_t>(r.offset());
    r.seek(6);
    geom->min_x = r.f64();
    geom->min_y = r.f64();
    geom->max_x = r.f64();
    geom->max_y = r.f64();
    geom->declared_type = (cls >= 1 && cls <= 7) ? cls : 0;
    return geom;
}

bool encode_nerita_blob(orbeGeomColl *geom, unsigned char *&out, int &out_size) {
    out = nullptr;
    out_size = 0;
    if (!geom) return false;
    orbeMbrGeometry(geom);
    int points, lines, polygons;
    count_items(geom, points, lines, polygons);
    const int cls = class_for(points, lines, polygons, geom->declared_type);
    if (cls == ORBE_NONE) return false;

    size_t body = 0;
    const bool multi = cls >= ORBE_MULTIPOINT;
    if (!multi) {
        if (cls == ORBE_POINT)
            body = 16;
        else if (cls == ORBE_LINESTRING)
            body = 4 + coord_bytes(geom->first_linestring->points);
        else
            body = polygon_body_bytes(geom->first_polygon);
    } else {
        body = 4 + size_t(points) * 21;
        for (auto *l = geom->first_linestring; l; l = l->next) body += 9 + coord_bytes(l->points);
        for (auto *g = geom->first_polygon; g; g = g->next) body += 5 + polygon_body_bytes(g);
    }
    const size_t total = kBodyOffset + body + 1;
    if (total > size_t(INT_MAX)) return false;

    auto *blob = static_cast<unsigned char *>(xmalloc(total));
    ByteWriter w(blob);
    w.u8(0x00);
    w.u8(0x01);
    w.i32(geom->srid);
    w.f64(geom->min_x);
    w.f64(geom->min_y);
    w.f64(geom->max_x);
    w.f64(geom->max_y);
    w.u8(0x7C);
    w.i32(cls);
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
            w.u8(0x69);
            w.i32(ORBE_POINT);
            w.f64(p->x);
            w.f64(p->y);
        }
        for (auto *l = geom->first_linestring; l; l = l->next) {
            w.u8(0x69);
            w.i32(ORBE_LINESTRING);
            write_ring(w, l->coords, l->points);
        }
        for (auto *g = geom->first_polygon; g; g = g->next) {
            w.u8(0x69);
            w.i32(ORBE_POLYGON);
            write_polygon_body(w, g);
        }
    }
    w.u8(0xFE);
    out = blob;
    out_size = int(total);
    return true;
}

}  // namespace nerita

extern "C" {

void orbeToNeritaBlobWkb(orbeGeomColl *geom, unsigned char **result, int *size) {
    if (result) *result = nullptr;
    if (size) *size = 0;
    if (!result || !size) return;
    nerita::c_guard_void([&] { nerita::encode_nerita_blob(geom, *result, *size); });
}

orbeGeomColl *orbeFromNeritaBlobWkb(const unsigned char *blob, unsigned int size) {
    return nerita::c_guard<orbeGeomColl *>(nullptr, [&] { return nerita::decode_nerita_blob(blob, size).release(); });
}

orbeGeomColl *orbeFromNeritaBlobMbr(const unsigned char *blob, unsigned int size) {
    return nerita::c_guard<orbeGeomColl *>(nullptr, [&]() -> orbeGeomColl * {
        double minx, miny, maxx, maxy;
        if (!nerita::nerita_blob_mbr(blob, size, minx, miny, maxx, maxy)) return nullptr;
        nerita::GeomPtr geom(orbeAllocGeomColl());
        if (!geom) return nullptr;
        orbePolygon *polyg = orbeAddPolygonToGeomColl(geom.get(), 5, 0);
        if (!polyg) return nullptr;
        const double square[10] = {minx, miny, maxx, miny, maxx, maxy, minx, maxy, minx, miny};
        std::memcpy(polyg->exterior->coords, square, sizeof square);
        return geom.release();
    });
}

}  // extern "C"
