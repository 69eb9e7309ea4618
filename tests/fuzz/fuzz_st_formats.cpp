// Fuzzes the readers of the ST_ formats (full WKT, EWKT, WKB/EWKB, GeoJSON)
// on the same input, writing what each accepted back in every format and as
// a Nerita BLOB.
#include <cstdlib>
#include <string>

#include "encodings/empty_geometry.h"
#include "encodings/ewkb.h"
#include "encodings/geojson.h"
#include "encodings/kml_gml.h"
#include "encodings/wkt_full.h"
#include "fuzz_target.h"

namespace {

void write_everything(orbeGeomColl *g) {
    std::string text;
    nerita::write_ewkt(g, text);
    nerita::write_geojson(g, text, 3);
    nerita::write_kml(g, text);
    nerita::write_gml(g, text, 3);
    unsigned char *bytes = nullptr;
    int size = 0;
    if (nerita::write_ewkb(g, bytes, size)) std::free(bytes);
    if (nerita::encode_nerita_blob_full(g, bytes, size)) std::free(bytes);
}

}  // namespace

FUZZ_TARGET(fuzz_st_formats) {
    const char *text = reinterpret_cast<const char *>(data);
    std::string error;
    try {
        if (nerita::GeomPtr g = nerita::read_geojson(text, size, error)) write_everything(g.get());
        if (nerita::GeomPtr g = nerita::read_ewkt(text, size, error)) write_everything(g.get());
        if (nerita::GeomPtr g = nerita::read_wkb_full(data, size, error)) write_everything(g.get());
    } catch (const std::bad_alloc &) {}
    return 0;
}
