// Fuzzes the FGF reader, writing what it read back in every dimension.
#include <cstdlib>

#include "fuzz_target.h"
#include "nerita.h"

FUZZ_TARGET(fuzz_fgf) {
    orbeGeomColl *g = orbeFromFgf(data, unsigned(size));
    if (!g) return 0;
    for (int dims = 0; dims < 4; dims++) {
        unsigned char *out = nullptr;
        int n = 0;
        orbeToFgf(g, &out, &n, dims);
        std::free(out);
    }
    orbeFreeGeomColl(g);
    return 0;
}
