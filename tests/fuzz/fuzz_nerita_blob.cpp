// Fuzzes the Nerita BLOB decoders: full decode, re-encode of what decoded,
// and the rectangle-only decoder.
#include <cstdlib>

#include "fuzz_target.h"
#include "nerita.h"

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
    return 0;
}
