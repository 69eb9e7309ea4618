// Fuzzes the WKT parser (any type, then each type filter), writing what it
// accepted back as WKT and SVG.
#include <cstdlib>
#include <string>

#include "fuzz_target.h"
#include "nerita.h"

FUZZ_TARGET(fuzz_wkt) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (short type : {short(-1), short(1), short(3), short(7)}) {
        orbeGeomColl *g = orbeParseWkt(text.c_str(), type);
        if (!g) continue;
        char *out = nullptr;
        orbeOutWkt(g, &out);
        std::free(out);
        orbeOutSvg(g, &out, 1, 3);
        std::free(out);
        orbeFreeGeomColl(g);
    }
    return 0;
}
