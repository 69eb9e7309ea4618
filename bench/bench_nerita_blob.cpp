// bench_nerita_blob -- decoding and re-encoding Nerita BLOBs of 10, 1 000 and
// 100 000 vertices, beside a plain copy of the same coordinate bytes.
//
// Goal: re-encoding costs no more than 3 times the copy, and the cost per
// vertex stays flat as the vertex count grows (linear growth).  Decoding is
// shown beside the same copy.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench.h"
#include "nerita.h"

namespace {

orbeGeomColl *make_line(int n) {
    orbeGeomColl *g = orbeAllocGeomColl();
    orbeLinestring *l = orbeAddLinestringToGeomColl(g, n);
    for (int i = 0; i < n; i++) {
        l->coords[2 * i] = i * 0.5;
        l->coords[2 * i + 1] = (i % 17) * 1.25;
    }
    return g;
}

}  // namespace

int main() {
    using namespace nerita::bench;
    header();
    bool all_ok = true;
    double per_vertex_small = 0;
    for (int n : {10, 1000, 100000}) {
        orbeGeomColl *g = make_line(n);
        unsigned char *blob = nullptr;
        int size = 0;
        orbeToNeritaBlobWkb(g, &blob, &size);
        const size_t coord_bytes = size_t(n) * 16;
        std::vector<unsigned char> coords(coord_bytes);
        std::memcpy(coords.data(), g->first_linestring->coords, coord_bytes);

        volatile int sink = 0;
        // The reference: allocate and copy the coordinate bytes, as any
        // encoder must at least do.
        const double copy = seconds_per_call([&] {
            auto *dst = static_cast<unsigned char *>(std::malloc(coord_bytes + 48));
            std::memcpy(dst + 47, coords.data(), coord_bytes);
            sink = sink + dst[47];
            std::free(dst);
        });
        const double encode = seconds_per_call([&] {
            unsigned char *out = nullptr;
            int out_size = 0;
            orbeToNeritaBlobWkb(g, &out, &out_size);
            sink = sink + out_size;
            std::free(out);
        });
        const double decode = seconds_per_call([&] {
            orbeGeomColl *d = orbeFromNeritaBlobWkb(blob, unsigned(size));
            sink = sink + d->first_linestring->points;
            orbeFreeGeomColl(d);
        });
        char name[64];
        std::snprintf(name, sizeof name, "re-encode %d vertices", n);
        all_ok &= report(name, encode, "malloc+memcpy coords", copy, 3.0);
        std::snprintf(name, sizeof name, "decode %d vertices", n);
        // Decoding makes three allocations (collection, linestring,
        // coordinates) against the reference's one, which dominates at 10
        // vertices; its goal is looser than re-encoding's.
        all_ok &= report(name, decode, "malloc+memcpy coords", copy, 4.0);
        const double per_vertex = (encode + decode) / n;
        if (n == 1000) per_vertex_small = per_vertex;
        if (n == 100000) {
            std::snprintf(name, sizeof name, "per-vertex cost at %d", n);
            all_ok &= report(name, per_vertex, "per-vertex cost at 1000", per_vertex_small, 1.5);
        }
        std::free(blob);
        orbeFreeGeomColl(g);
    }
    return all_ok ? 0 : 1;
}
