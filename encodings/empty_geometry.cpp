// empty_geometry.cpp -- EMPTY geometries in the model and the Nerita BLOB
// (the design is described in empty_geometry.h).
#include "encodings/empty_geometry.h"

#include <cmath>

#include "encodings/nerita_blob.h"
#include "geometry/byte_reader.h"
#include "geometry/model_internal.h"

namespace nerita {

bool is_empty_geometry(const orbeGeomColl *geom) {
    return !geom || (!geom->first_point && !geom->first_linestring && !geom->first_polygon);
}

bool is_empty_point(const orbePoint *p) { return std::isnan(p->x) && std::isnan(p->y); }
bool is_empty_linestring(const orbeLinestring *l) { return l->points <= 0; }
bool is_empty_polygon(const orbePolygon *g) { return !g->exterior || g->exterior->points <= 0; }

int output_class(const orbeGeomColl *geom) {
    if (!geom) return ORBE_GEOMETRYCOLLECTION;
    int p, l, g;
    count_items(geom, p, l, g);
    if (p + l + g == 0) {
        const int d = geom->declared_type;
        return d >= ORBE_POINT && d <= ORBE_GEOMETRYCOLLECTION ? d : ORBE_GEOMETRYCOLLECTION;
    }
    return class_for(p, l, g, geom->declared_type);
}

GeomPtr make_empty_geometry(int cls, int srid) {
    GeomPtr geom(orbeAllocGeomColl());
    if (!geom) throw std::bad_alloc();
    geom->srid = srid;
    geom->declared_type = cls;
    return geom;
}

bool encode_nerita_blob_full(orbeGeomColl *geom, unsigned char *&out, int &out_size) {
    out = nullptr;
    out_size = 0;
    if (!geom) return false;
    if (!is_empty_geometry(geom)) return encode_nerita_blob(geom, out, out_size);
    orbeMbrGeometry(geom);  // the empty rectangle
    auto *blob = static_cast<unsigned char *>(xmalloc(kEmptyBlobSize));
    ByteWriter w(blob);
    w.u8(0x00);
    w.u8(0x01);
    w.i32(geom->srid);
    w.f64(geom->min_x);
    w.f64(geom->min_y);
    w.f64(geom->max_x);
    w.f64(geom->max_y);
    w.u8(0x7C);
    w.i32(output_class(geom));
    w.u8(0x00);
    w.u8(0xFE);
    out = blob;
    out_size = kEmptyBlobSize;
    return true;
}

}  // namespace nerita
