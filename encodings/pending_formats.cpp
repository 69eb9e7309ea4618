// Placeholder bodies for the WKB, WKT, SVG and FGF codecs until they land:
// every reader rejects its input and every writer produces nothing.
#include "nerita/encodings.h"

extern "C" {
orbeGeomColl *orbeFromWkb(const unsigned char *, unsigned int) { return nullptr; }
void orbeToWkb(orbeGeomColl *, unsigned char **result, int *size) {
    if (result) *result = nullptr;
    if (size) *size = 0;
}
char *orbeToHexWkb(orbeGeomColl *) { return nullptr; }
orbeGeomColl *orbeParseWkt(const char *, short) { return nullptr; }
void orbeOutWkt(orbeGeomColl *, char **result) {
    if (result) *result = nullptr;
}
void orbeOutSvg(orbeGeomColl *, char **result, int, int) {
    if (result) *result = nullptr;
}
orbeGeomColl *orbeFromFgf(const unsigned char *, unsigned int) { return nullptr; }
void orbeToFgf(orbeGeomColl *, unsigned char **result, int *size, int) {
    if (result) *result = nullptr;
    if (size) *size = 0;
}
}
