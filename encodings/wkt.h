// wkt.h -- C++ side of the text formats: the WKT parser and the WKT and SVG
// writers, for the SQL functions ("GeomFromText", "AsText", "AsSvg" ...),
// the polygon builders and the FDO tables.
#ifndef NERITA_ENCODINGS_WKT_H
#define NERITA_ENCODINGS_WKT_H

#include <cstddef>
#include <string>

#include "geometry/support.h"

namespace nerita {

// Parses WKT text of length bytes (a zero byte inside is not WKT); type is
// the type code the text must have, or negative for any.  Null when the text
// is not acceptable.  SRID -1, declared type = the first keyword's code.
GeomPtr parse_wkt(const char *text, size_t length, int type);

// WKT of geom (six decimals, trailing zeros removed), appended to out.
void write_wkt(const orbeGeomColl *geom, std::string &out);
// SVG path data of geom, appended to out: relative moves when relative is
// true, numbers with precision decimals (a negative precision means 6).
void write_svg(const orbeGeomColl *geom, std::string &out, bool relative, int precision);

// Appends v in fixed-point notation with the given decimals, trailing zeros
// (and then a trailing point) removed.  Any magnitude fits.
void append_fixed(std::string &out, double v, int precision);

}  // namespace nerita

#endif
