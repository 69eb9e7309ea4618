// Fuzzes the Nerita BLOB decoders: full decode, re-encode of what decoded,
// the rectangle-only decoder, and the single-point reader, which must agree
// with the full decoder on every BLOB it accepts.
#include <cmath>
#include <cstdlib>

#include "encodings/nerita_blob.h"
#include "fuzz_target.h"
#include "nerita.h"

namespace {

// A BLOB read as a bare point decodes to that one point, with its SRID.
void check_point_reader(const unsigned char *data, size_t size) {
    int srid = 0;
    double x = 0, y = 0;
    if (!nerita::nerita_blob_point(data, size, srid, x, y)) return;
    nerita::GeomPtr g = nerita::decode_nerita_blob(data, size);
    if (!g || !g->first_point || g->first_point->next || g->first_linestring || g->first_polygon) std::abort();
    if (g->srid != srid || g->first_point->x != x || g->first_point->y != y) std::abort();
    if (!std::isfinite(x) || !std::isfinite(y)) std::abort();
}

}  // namespace

FUZZ_TARGET(fuzz_nerita_blob) {
    orbeGeomColl *g = orbeFromNeritaBlobWkb(data, unsigned(size));
    if (g) {
        unsigned char *blob = nullptr;
        int n = 0;
        orbeToNeritaBlobWkb(g, &blob, &n);
        std::free(blob);
        orbeFreeGeomColl(g);
    }
    orbeFreeGeomColl(orbeFromNeritaBlobMbr(data, unsigned(size)));
    check_point_reader(data, size);
    return 0;
}
