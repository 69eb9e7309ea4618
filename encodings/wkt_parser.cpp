// wkt_parser.cpp -- Well-Known Text parser behind "GeomFromText",
// "PointFromText" and the other "...FromText" constructors.
//
// The parser runs in stages:
//   1. normalisation: whitespace is squeezed so that a space survives only
//      between a number and a following number or sign ("POINT ( 1 2 )"
//      becomes "POINT(1 2)"), and any character outside WKT rejects the text;
//   2. the text must open with a type keyword and "(";
//   3. tokenising into keywords, numbers, "(", ")", "," and the coordinate
//      separator (one space);
//   4. structural checks: nesting depth (the depth the type needs; for a
//      collection at most kMaxNesting geometries deep), unknown tokens, the
//      caller's type filter;
//   5. conversion by type, reading coordinate lists as "x y, x y, ...";
//      a MULTIPOINT takes both the bare "(1 2, 3 4)" and the parenthesised
//      "((1 2), (3 4))" form; the members of a collection that are
//      multi-geometries or collections themselves are read as their parts;
//   6. final checks: linestrings need 2 vertices, rings 4.
// Any failure gives no geometry; nothing partial is returned.
#include <strings.h>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "encodings/body_codec.h"
#include "encodings/wkt.h"
#include "nerita/encodings.h"

namespace nerita {
namespace {

// Token kinds: 1 to 7 are the type codes of the keywords.
enum Kind : unsigned char {
    kOther = 0,
    kNumber = 8,
    kOpen = 9,
    kClose = 10,
    kComma = 11,
    kSpace = 12,
};

constexpr size_t kMaxTokenLength = 255;
// Parentheses of a collection: kMaxNesting collections, the deepest holding a
// POLYGON (or being a MULTIPOLYGON) with its rings and vertex lists.  Every other type needs at
// most 3.
constexpr int kMaxDepth = body::kMaxNesting + 2;

struct Token {
    unsigned char kind;
    double value;
};

const char *const kKeywords[] = {"POINT",           "LINESTRING",   "POLYGON",           "MULTIPOINT",
                                 "MULTILINESTRING", "MULTIPOLYGON", "GEOMETRYCOLLECTION"};

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// ---- stage 1 -----------------------------------------------------------------

bool normalise(const char *text, size_t length, std::string &out) {
    if (length == 0) return false;
    out.resize(length);  // the normalised text is never longer
    char *const begin = &out[0];
    char *w = begin;
    bool after_number = false;
    size_t opened = 0, closed = 0;
    for (size_t i = 0; i < length; i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (is_digit(c) || c == '+' || c == '-') {
            *w++ = char(c);
            after_number = true;
        } else if (is_space(c)) {
            if (after_number) *w++ = ' ';
            after_number = false;
        } else if (is_letter(c) || c == '.' || c == ',' || c == '(' || c == ')') {
            if (w != begin && w[-1] == ' ') w--;
            *w++ = char(c);
            after_number = false;
            opened += c == '(';
            closed += c == ')';
        } else {
            return false;
        }
    }
    out.resize(size_t(w - begin));
    return opened == closed && !out.empty() && out.back() == ')';
}

// ---- stage 2 -----------------------------------------------------------------

bool has_type_prefix(const std::string &text) {
    for (const char *kw : kKeywords) {
        const size_t n = std::strlen(kw);
        if (text.size() > n + 1 && text[n] == '(' && strncasecmp(text.c_str(), kw, n) == 0) return true;
    }
    return false;
}

// ---- stage 3 -----------------------------------------------------------------

// A number is made of digits, at most one ".", at most one sign (first), and
// at least one digit: 5. .5 +.5 -0 are numbers, 1e5 1.2.3 --1 1-2 are not.
bool parse_number(const char *s, size_t n, double &value) {
    size_t digits = 0, points = 0;
    for (size_t i = 0; i < n; i++) {
        const char c = s[i];
        if (is_digit(static_cast<unsigned char>(c)))
            digits++;
        else if (c == '.')
            points++;
        else if ((c == '+' || c == '-') && i == 0)
            continue;
        else
            return false;
    }
    if (digits == 0 || points > 1) return false;
    const char *first = s;
    const char *last = s + n;
    if (*first == '+') first++;
    // "5." is five: the converter wants a digit after the point.
    const char *stop = last[-1] == '.' ? last - 1 : last;
    // from_chars reads through no locale: the point is "." whatever the
    // host's LC_NUMERIC says.
    const auto res = std::from_chars(first, stop, value, std::chars_format::fixed);
    if (res.ec == std::errc::result_out_of_range && res.ptr == stop) {
        // Beyond the range of a double, the answer strtod gives under the
        // "C" locale: infinity when the integer part is too large, zero when
        // the value is too small even for a subnormal, signed either way.
        const bool negative = *s == '-';
        bool large = false;
        for (const char *c = negative ? s + 1 : first; c < stop && *c != '.'; c++) large = large || *c != '0';
        value = large ? HUGE_VAL : 0.0;
        if (negative) value = -value;
        return true;
    }
    return res.ec == std::errc() && res.ptr == stop;
}

unsigned char classify(const char *s, size_t n, double &value) {
    value = 0.0;
    if (!is_letter(static_cast<unsigned char>(s[0]))) return parse_number(s, n, value) ? kNumber : kOther;
    for (int k = 0; k < 7; k++) {
        if (std::strlen(kKeywords[k]) == n && strncasecmp(s, kKeywords[k], n) == 0)
            return static_cast<unsigned char>(k + 1);
    }
    return kOther;
}

// Cuts the text into tokens; false when a token is too long to be WKT.
bool tokenise(const std::string &text, std::vector<Token> &tokens) {
    tokens.clear();
    tokens.reserve(text.size() / 4 + 4);
    size_t start = 0;
    auto flush = [&](size_t end) {
        if (end == start) return true;
        if (end - start > kMaxTokenLength) return false;
        Token t;
        t.kind = classify(text.data() + start, end - start, t.value);
        tokens.push_back(t);
        return true;
    };
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char kind;
        switch (text[i]) {
            case ' ': kind = kSpace; break;
            case '(': kind = kOpen; break;
            case ')': kind = kClose; break;
            case ',': kind = kComma; break;
            default: continue;
        }
        if (!flush(i)) return false;
        tokens.push_back(Token{kind, 0.0});
        start = i + 1;
    }
    return flush(text.size());
}

// ---- stage 4 -----------------------------------------------------------------

bool depth_fits(int type, int depth) {
    switch (type) {
        case ORBE_POINT:
        case ORBE_LINESTRING: return depth == 1;
        case ORBE_MULTIPOINT: return depth == 1 || depth == 2;  // bare or parenthesised points
        case ORBE_POLYGON:
        case ORBE_MULTILINESTRING: return depth == 2;
        case ORBE_MULTIPOLYGON: return depth == 3;
        case ORBE_GEOMETRYCOLLECTION: return depth >= 2 && depth <= kMaxDepth;
        default: return false;
    }
}

bool is_collection(unsigned char kind) { return kind >= ORBE_MULTIPOINT && kind <= ORBE_GEOMETRYCOLLECTION; }

// Checks nesting and token kinds and computes, for every "(", the index of
// its matching ")".  Besides the parentheses, the collections (multi-types
// included) are counted, as the binary readers count them: a "(" right after
// their keyword opens one, and at most kMaxNesting may be open.
bool check_structure(const std::vector<Token> &tokens, int filter, std::vector<size_t> &match) {
    if (tokens.empty()) return false;
    const int type = tokens[0].kind;
    if (type < ORBE_POINT || type > ORBE_GEOMETRYCOLLECTION) return false;
    if (filter >= 0 && type != filter) return false;
    match.assign(tokens.size(), 0);
    size_t stack[kMaxDepth];
    bool opens_collection[kMaxDepth];
    int depth = 0, max_depth = 0, collections = 0;
    for (size_t i = 0; i < tokens.size(); i++) {
        switch (tokens[i].kind) {
            case kOther: return false;
            case kOpen:
                if (depth == kMaxDepth) return false;
                opens_collection[depth] = i > 0 && is_collection(tokens[i - 1].kind);
                if (opens_collection[depth] && ++collections > body::kMaxNesting) return false;
                stack[depth++] = i;
                if (depth > max_depth) max_depth = depth;
                break;
            case kClose:
                if (depth == 0) return false;
                match[stack[--depth]] = i;
                if (opens_collection[depth]) collections--;
                break;
            default: break;
        }
    }
    return depth == 0 && depth_fits(type, max_depth);
}

// ---- stage 5 -----------------------------------------------------------------

class Converter {
public:
    Converter(const std::vector<Token> &tokens, const std::vector<size_t> &match, orbeGeomColl *geom)
        : t_(tokens), match_(match), geom_(geom) {}

    bool run() {
        const int type = t_[0].kind;
        const size_t end = t_.size();
        if (type == ORBE_GEOMETRYCOLLECTION) return collection();
        // Every other type is its keyword and one group spanning the text.
        if (end < 2 || t_[1].kind != kOpen || match_[1] != end - 1) return false;
        switch (type) {
            case ORBE_POINT: return point_at(1);
            case ORBE_LINESTRING: return linestring(1);
            case ORBE_MULTIPOINT: return multipoint(1);
            case ORBE_POLYGON: return polygon(1);
            case ORBE_MULTILINESTRING: return multilinestring(1);
            case ORBE_MULTIPOLYGON: return multipolygon(1);
            default: return false;
        }
    }

private:
    // "(" number space number ")" starting at open.
    bool point_at(size_t open) {
        if (open + 4 >= t_.size()) return false;
        if (t_[open].kind != kOpen || t_[open + 1].kind != kNumber || t_[open + 2].kind != kSpace ||
            t_[open + 3].kind != kNumber || t_[open + 4].kind != kClose)
            return false;
        if (!orbeAddPointToGeomColl(geom_, t_[open + 1].value, t_[open + 3].value)) throw std::bad_alloc();
        return true;
    }

    // Vertex count of the coordinate list between "(" at open and close, or
    // -1 when the list breaks the cycle number, space, number, comma, ...
    long count_vertices(size_t open, size_t close) const {
        static const unsigned char cycle[4] = {kNumber, kSpace, kNumber, kComma};
        size_t step = 0;
        for (size_t i = open + 1; i < close; i++, step++) {
            if (t_[i].kind != cycle[step & 3]) return -1;
        }
        // The list may end after a vertex's second number or after a comma.
        const size_t phase = step & 3;
        if (step == 0 || phase == 1 || phase == 2) return -1;
        const size_t vertices = (step + 1) / 4;
        return vertices <= size_t(INT_MAX) ? long(vertices) : -1;  // vertex counts are int
    }

    void copy_vertices(size_t open, double *coords, long n) const {
        size_t i = open + 1;
        for (long v = 0; v < n; v++, i += 4) {
            coords[2 * v] = t_[i].value;
            coords[2 * v + 1] = t_[i + 2].value;
        }
    }

    bool linestring(size_t open) {
        const size_t close = match_[open];
        const long n = count_vertices(open, close);
        if (n < 2) return false;
        orbeLinestring *line = orbeAddLinestringToGeomColl(geom_, int(n));
        if (!line) throw std::bad_alloc();
        copy_vertices(open, line->coords, n);
        return true;
    }

    // The points of a MULTIPOINT, each either bare ("x y") or in its own
    // parentheses ("(x y)"), separated by commas; a comma before the closing
    // parenthesis is tolerated, as in a coordinate list.
    bool multipoint(size_t open) {
        const size_t close = match_[open];
        size_t i = open + 1;
        bool any = false;
        while (i < close) {
            size_t x;
            if (t_[i].kind == kOpen) {
                if (match_[i] != i + 4) return false;
                x = i + 1;
                i += 5;
            } else {
                if (i + 2 >= close) return false;
                x = i;
                i += 3;
            }
            if (t_[x].kind != kNumber || t_[x + 1].kind != kSpace || t_[x + 2].kind != kNumber) return false;
            if (!orbeAddPointToGeomColl(geom_, t_[x].value, t_[x + 2].value)) throw std::bad_alloc();
            any = true;
            if (i == close) break;
            if (t_[i].kind != kComma) return false;
            i++;
        }
        return any;
    }

    // Every group "(" ... ")" directly inside the group at open.
    void inner_groups(size_t open, std::vector<size_t> &groups) const {
        groups.clear();
        const size_t close = match_[open];
        for (size_t i = open + 1; i < close; i++) {
            if (t_[i].kind == kOpen) {
                groups.push_back(i);
                i = match_[i];
            }
        }
    }

    // A polygon from the rings inside the group at open: the first ring is
    // the exterior, the others interior rings in order.
    bool polygon(size_t open) {
        std::vector<size_t> rings;
        inner_groups(open, rings);
        if (rings.empty()) return false;
        std::vector<long> counts(rings.size());
        for (size_t r = 0; r < rings.size(); r++) {
            counts[r] = count_vertices(rings[r], match_[rings[r]]);
            // kept: a ring needs 4 vertices but need not close (its first
            // and last vertices may differ); the engine bridge refuses such
            // rings later.  Pinned by test_formats.py test_from_text.
            if (counts[r] < 4) return false;
        }
        orbePolygon *polyg = orbeAddPolygonToGeomColl(geom_, int(counts[0]), int(rings.size() - 1));
        if (!polyg) throw std::bad_alloc();
        copy_vertices(rings[0], polyg->exterior->coords, counts[0]);
        for (size_t r = 1; r < rings.size(); r++) {
            orbeRing *ring = orbeAddInteriorRing(polyg, int(r - 1), int(counts[r]));
            if (!ring) throw std::bad_alloc();
            copy_vertices(rings[r], ring->coords, counts[r]);
        }
        return true;
    }

    bool multilinestring(size_t open) {
        std::vector<size_t> groups;
        inner_groups(open, groups);
        if (groups.empty()) return false;
        for (size_t g : groups)
            if (!linestring(g)) return false;
        return true;
    }

    bool multipolygon(size_t open) {
        std::vector<size_t> groups;
        inner_groups(open, groups);
        if (groups.empty()) return false;
        for (size_t g : groups)
            if (!polygon(g)) return false;
        return true;
    }

    // The coordinate list of a LINESTRING member whose keyword is at i: from
    // the last "(" before the first ")" that follows.
    size_t linestring_member_list(size_t i) const {
        size_t open = t_.size();
        for (size_t j = i + 1; j < t_.size(); j++) {
            if (t_[j].kind == kClose) return open;
            if (t_[j].kind == kOpen) open = j;
        }
        return t_.size();
    }

    // Scans for members at any level: POINT, LINESTRING and POLYGON give one
    // item each; a MULTIPOINT, MULTILINESTRING or MULTIPOLYGON gives its
    // parts, and its group is then passed over; a nested collection's
    // keyword is passed over, so its members count as members of this
    // collection.  Every member keyword must be followed by its own "(":
    // otherwise many keywords could all claim one far-away group, and the
    // work (and the result) would grow with the square of the text.
    bool collection() {
        bool any = false;
        for (size_t i = 1; i < t_.size(); i++) {
            const int kind = t_[i].kind;
            if (kind < ORBE_POINT || kind > ORBE_MULTIPOLYGON) continue;
            if (i + 1 >= t_.size() || t_[i + 1].kind != kOpen) return false;
            const size_t open = i + 1;
            bool ok;
            switch (kind) {
                case ORBE_POINT: ok = point_at(open); break;
                case ORBE_LINESTRING: {
                    const size_t list = linestring_member_list(i);
                    ok = list < t_.size() && linestring(list);
                    break;
                }
                case ORBE_POLYGON: ok = polygon(open); break;
                case ORBE_MULTIPOINT: ok = multipoint(open); break;
                case ORBE_MULTILINESTRING: ok = multilinestring(open); break;
                default: ok = multipolygon(open); break;
            }
            if (!ok) return false;
            if (kind >= ORBE_MULTIPOINT) i = match_[open];
            any = true;
        }
        return any;
    }

    const std::vector<Token> &t_;
    const std::vector<size_t> &match_;
    orbeGeomColl *geom_;
};

}  // namespace

GeomPtr parse_wkt(const char *text, size_t length, int type) {
    if (!text) return nullptr;
    std::string normal;
    if (!normalise(text, length, normal) || !has_type_prefix(normal)) return nullptr;
    std::vector<Token> tokens;
    if (!tokenise(normal, tokens)) return nullptr;
    std::vector<size_t> match;
    if (!check_structure(tokens, type, match)) return nullptr;
    GeomPtr geom(orbeAllocGeomColl());
    if (!geom) throw std::bad_alloc();
    if (!Converter(tokens, match, geom.get()).run()) return nullptr;
    if (!geom->first_point && !geom->first_linestring && !geom->first_polygon) return nullptr;
    geom->srid = -1;
    geom->declared_type = tokens[0].kind;
    orbeMbrGeometry(geom.get());
    return geom;
}

}  // namespace nerita

extern "C" {

orbeGeomColl *orbeParseWkt(const char *text, short type) {
    if (!text) return nullptr;
    return nerita::c_guard<orbeGeomColl *>(nullptr,
                                           [&] { return nerita::parse_wkt(text, std::strlen(text), type).release(); });
}

}  // extern "C"
