// Fuzzes the WKB reader, then writes what it read as WKB, hex WKB and a
// Nerita BLOB.
#include <cstdlib>

#include "fuzz_target.h"
#include "nerita.h"

FUZZ_TARGET(fuzz_wkb) {
    orbeGeomColl *g = orbeFromWkb(data, unsigned(size));
    if (!g) return 0;
    unsigned char *out = nullptr;
    int n = 0;
    orbeToWkb(g, &out, &n);
    std::free(out);
    std::free(orbeToHexWkb(g));
    orbeToNeritaBlobWkb(g, &out, &n);
    std::free(out);
    orbeFreeGeomColl(g);
    return 0;
}
