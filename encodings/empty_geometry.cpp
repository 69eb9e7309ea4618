// empty_geometry.cpp -- EMPTY geometries in the model and the Nerita BLOB
// (the design is described in empty_geometry.h).
#include "encodings/empty_geometry.h"

#include <cmath>

#include "encodings/nerita_blob.h"
#include "encodings/nerita_blob_layout.h"
#include "geometry/byte_reader.h"
#include "geometry/model_internal.h"

namespace nerita {

// Decides when a flat geometry counts as EMPTY, and reads and writes the short BLOB for that
// state. Two notions live side by side: a geometry whose three lists hold no items, and items that
// merely stand for EMPTY members, which one shared counter tallies for both member tests. A
// geometry without items has nothing but declared_type to tell its type, so make_empty_geometry
// sets that field and output_class recovers it for the encoder. The full encoder hands a geometry
// with items to the ordinary encoder and builds the 45-byte form itself.
bool is_empty_geometry(const orbeGeomColl *geom) {
    return !geom || (!geom->first_point && !geom->first_linestring && !geom->first_polygon);
}

// Both coordinates must be NaN: (NaN, 5) still counts as a point.
bool is_empty_point(const orbePoint *p) { return std::isnan(p->x) && std::isnan(p->y); }
bool is_empty_linestring(const orbeLinestring *l) { return l->points <= 0; }
bool is_empty_polygon(const orbePolygon *g) { return !g->exterior || g->exterior->points <= 0; }

namespace {

// Counts the items of geom that stand for EMPTY members, and all of them.
void count_empty_members(const orbeGeomColl *geom, int &empty, int &all) {
    empty = all = 0;
    for (const orbePoint *p = geom->first_point; p; p = p->next, all++) empty += is_empty_point(p);
    for (const orbeLinestring *l = geom->first_linestring; l; l = l->next, all++) empty += is_empty_linestring(l);
    for (const orbePolygon *g = geom->first_polygon; g; g = g->next, all++) empty += is_empty_polygon(g);
}

}  // namespace

bool has_empty_member(const orbeGeomColl *geom) {
    if (!geom) return true;
    int empty, all;
    count_empty_members(geom, empty, all);
    return all == 0 || empty > 0;
}

bool only_empty_members(const orbeGeomColl *geom) {
    if (!geom) return true;
    int empty, all;
    count_empty_members(geom, empty, all);
    // With no items this compares 0 to 0 and answers true.
    return empty == all;
}

int output_class(const orbeGeomColl *geom) {
    if (!geom) return ORBE_GEOMETRYCOLLECTION;
    int p, l, g;
    count_items(geom, p, l, g);
    if (p + l + g == 0) {
        const int d = geom->declared_type;
        // A declared_type outside 1 to 7, say 0 or 9, becomes 7.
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

bool is_empty_geometry_blob(const unsigned char *blob, size_t size) {
    double min_x, min_y, max_x, max_y;
    // Other sizes are turned away here, before the body byte is read.
    if (size != size_t(kEmptyBlobSize) || !nerita_blob_mbr(blob, size, min_x, min_y, max_x, max_y)) return false;
    return blob[blob::kBodyAt] == 0x00 && min_x > max_x && min_y > max_y;
}

bool encode_nerita_blob_full(orbeGeomColl *geom, unsigned char *&out, int &out_size) {
    out = nullptr;
    out_size = 0;
    if (!geom) return false;
    // Items that stand for EMPTY members are still items here and take the ordinary encoder.
    if (!is_empty_geometry(geom)) return encode_nerita_blob(geom, out, out_size);
    orbeMbrGeometry(geom);  // the empty rectangle
    auto *blob = static_cast<unsigned char *>(xmalloc(kEmptyBlobSize));
    ByteWriter w(blob);
    blob::write_header(w, geom->srid, Rect{geom->min_x, geom->min_y, geom->max_x, geom->max_y}, output_class(geom));
    w.u8(0x00);  // no items
    // These two bytes complete kEmptyBlobSize; the header before them takes the other 43.
    w.u8(blob::kEnd);
    out = blob;
    out_size = kEmptyBlobSize;
    return true;
}

}  // namespace nerita
