// wkt_full.h -- full-precision WKT and EWKT, read and written, for the ST_
// functions (ST_AsText, ST_GeomFromText, ST_AsEWKT, ST_GeomFromEWKT).
//
// Writing: every coordinate is the shortest decimal that reads back to the
// same double (number_text.h), or has at most precision decimals when one
// is given; the type is the one the encoders store (output_class() of
// empty_geometry.h), multi-points use the standard parenthesised form
// MULTIPOINT((1 2), (3 4)), EMPTY geometries and members are written as
// EMPTY.  EWKT prefixes "SRID=n;" when the SRID is positive.
//
// Reading: OGC WKT, keywords in any case, whitespace anywhere between
// tokens, both MULTIPOINT forms, EMPTY for every type and member (members
// are dropped, see empty_geometry.h), collections nested at most
// kMaxWktNesting deep and flattened into the model (declared type = the
// outer keyword).  Linestrings need 2 points, rings 4 points and closure.  Z
// and M coordinates are refused.  Errors are texts such as
//     invalid WKT at character 12: expected a number
// with the 1-based character (UTF-8 code point) index of the fault.
// Allocation failures throw std::bad_alloc.
#ifndef NERITA_ENCODINGS_WKT_FULL_H
#define NERITA_ENCODINGS_WKT_FULL_H

#include <cstddef>
#include <string>

#include "geometry/support.h"

namespace nerita {

constexpr int kMaxWktNesting = 32;

// Appends the WKT of geom to out; false when a coordinate is NaN or
// infinite (a point whose two coordinates are NaN is written POINT EMPTY).
bool write_wkt_full(const orbeGeomColl *geom, std::string &out, int precision = -1);
// "SRID=n;" (when the SRID is positive) and the WKT.
bool write_ewkt(const orbeGeomColl *geom, std::string &out, int precision = -1);

// The geometry read from length bytes of text (SRID -1); null with error
// set when the text is not acceptable.
GeomPtr read_wkt_full(const char *text, size_t length, std::string &error);
// The same after an optional "SRID=n;" prefix, which sets the SRID.
GeomPtr read_ewkt(const char *text, size_t length, std::string &error);

// 1-based index of the character (UTF-8 code point) at byte offset in text.
size_t character_index(const char *text, size_t offset);

}  // namespace nerita

#endif
