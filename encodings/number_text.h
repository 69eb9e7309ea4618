// number_text.h -- coordinate text for the modern text formats (full WKT,
// EWKT, GeoJSON, KML, GML).
//
// append_shortest() writes the shortest decimal that reads back to exactly
// the same double, laid out as JavaScript prints numbers: fixed-point for
// magnitudes from 1e-7 to below 1e21 ("0.1", "123.25", "1e-7" is 0.0000001
// written as "1e-7"), exponent form outside that range ("1e+21",
// "5e-324").  Negative zero keeps its sign ("-0") so that it reads back as
// itself.  The text never depends on the locale.
#ifndef NERITA_ENCODINGS_NUMBER_TEXT_H
#define NERITA_ENCODINGS_NUMBER_TEXT_H

#include <string>

namespace nerita {

// Appends the shortest round-trip text of v; false (nothing appended) when v
// is NaN or infinite, which none of the text formats can carry.
bool append_shortest(std::string &out, double v);

// precision < 0: append_shortest(); otherwise at most precision decimals,
// trailing zeros removed (append_fixed of the classic writers).  False for
// NaN and infinities.
bool append_number(std::string &out, double v, int precision);

// Reads the number that starts at p (strict grammar: optional sign, digits
// with an optional fraction, or a fraction alone, then an optional exponent;
// no "inf", "nan" or hexadecimal).  On success sets v and returns the end of
// the number; returns null when no number starts at p, and sets
// out_of_range when the text is a number too large for a double.
const char *read_number(const char *p, const char *end, double &v, bool &out_of_range);

}  // namespace nerita

#endif
