// text_writers.cpp -- WKT and SVG output of a geometry.
//
// "AsText" writes Well-Known Text, "AsSvg" writes SVG path data (or the
// cx/cy, x/y attributes of a point).  Numbers are fixed-point (six decimals
// in WKT, the caller's precision in SVG) with trailing zeros removed, so
// 1.500000 comes out as 1.5 and 2.000000 as 2.  The text grows in a
// std::string, and each number is formatted (bounds-checked) into room for
// the longest number a double can give, so no coordinate, however large,
// and no precision, however high, can overrun anything.
#include <charconv>
#include <cstring>

#include "encodings/wkt.h"
#include "geometry/model_internal.h"
#include "nerita/encodings.h"

namespace nerita {
namespace {

constexpr int kWktDecimals = 6;
// Widest fixed-point integer part of a finite double: DBL_MAX has 309 digits.
constexpr size_t kMaxIntegerDigits = 309;
// Decimals of the exact expansion of the smallest subnormal double.
constexpr int kExactDecimals = 1074;
// Sign, integer digits, point and decimals of the longest fixed-point text
// (also room for "-inf" and "-nan").
constexpr size_t kMaxFixedText = 1 + kMaxIntegerDigits + 1 + size_t(kExactDecimals);

// ---- WKT -------------------------------------------------------------------

class WktWriter {
public:
    explicit WktWriter(std::string &out) : out_(out) {}

    void number(double v) { append_fixed(out_, v, kWktDecimals); }

    void vertex(double x, double y) {
        number(x);
        out_ += ' ';
        number(y);
    }

    // "x y, x y, ..."
    void vertex_list(const double *c, int n) {
        for (int i = 0; i < n; i++) {
            if (i) out_ += ", ";
            vertex(c[2 * i], c[2 * i + 1]);
        }
    }

    // "(x y, ..., x y), (x y, ...)" for the exterior then the interior rings.
    // The parentheses and the separator belong to a ring's vertices, so a
    // ring without vertices (an interior slot that a truncated BLOB or WKB
    // left unfilled) writes nothing at all.
    void rings(const orbePolygon *g) {
        if (g->exterior && g->exterior->points > 0) ring(g->exterior->coords, g->exterior->points);
        for (int i = 0; i < g->num_interiors; i++) {
            if (g->interiors[i].points <= 0) continue;
            out_ += ", ";
            ring(g->interiors[i].coords, g->interiors[i].points);
        }
    }

    void point_item(const orbePoint *p) {
        out_ += "POINT(";
        vertex(p->x, p->y);
        out_ += ')';
    }
    void linestring_item(const orbeLinestring *l) {
        out_ += "LINESTRING(";
        vertex_list(l->coords, l->points);
        out_ += ')';
    }
    void polygon_item(const orbePolygon *g) {
        out_ += "POLYGON(";
        rings(g);
        out_ += ')';
    }

private:
    void ring(const double *c, int n) {
        out_ += '(';
        vertex_list(c, n);
        out_ += ')';
    }

    std::string &out_;
};

void write_wkt_body(const orbeGeomColl *geom, std::string &out) {
    int p, l, g;
    count_items(geom, p, l, g);
    const int d = geom->declared_type;
    WktWriter w(out);
    const bool single = p + l + g == 1;
    if (single && d >= ORBE_POINT && d <= ORBE_POLYGON) {
        if (p) return w.point_item(geom->first_point);
        if (l) return w.linestring_item(geom->first_linestring);
        return w.polygon_item(geom->first_polygon);
    }
    if (p && !l && !g && d == ORBE_MULTIPOINT) {
        out += "MULTIPOINT(";
        for (auto *pt = geom->first_point; pt; pt = pt->next) {
            if (pt != geom->first_point) out += ", ";
            w.vertex(pt->x, pt->y);
        }
        out += ')';
        return;
    }
    if (l && !p && !g && d == ORBE_MULTILINESTRING) {
        out += "MULTILINESTRING(";
        for (auto *ln = geom->first_linestring; ln; ln = ln->next) {
            out += ln == geom->first_linestring ? "(" : ", (";
            w.vertex_list(ln->coords, ln->points);
            out += ')';
        }
        out += ')';
        return;
    }
    if (g && !p && !l && d == ORBE_MULTIPOLYGON) {
        out += "MULTIPOLYGON(";
        for (auto *pg = geom->first_polygon; pg; pg = pg->next) {
            out += pg == geom->first_polygon ? "(" : ", (";
            w.rings(pg);
            out += ')';
        }
        out += ')';
        return;
    }
    out += "GEOMETRYCOLLECTION(";
    bool first = true;
    auto separate = [&] {
        if (!first) out += ", ";
        first = false;
    };
    for (auto *pt = geom->first_point; pt; pt = pt->next) {
        separate();
        w.point_item(pt);
    }
    for (auto *ln = geom->first_linestring; ln; ln = ln->next) {
        separate();
        w.linestring_item(ln);
    }
    for (auto *pg = geom->first_polygon; pg; pg = pg->next) {
        separate();
        w.polygon_item(pg);
    }
    out += ')';
}

// ---- SVG -------------------------------------------------------------------

class SvgWriter {
public:
    SvgWriter(std::string &out, bool relative, int precision) : out_(out), relative_(relative), precision_(precision) {}

    void number(double v) { append_fixed(out_, v, precision_); }

    void point(const orbePoint *p) {
        out_ += relative_ ? "x=\"" : "cx=\"";
        number(p->x);
        out_ += relative_ ? "\" y=\"" : "\" cy=\"";
        number(-p->y);
        out_ += '"';
    }

    // A path over n vertices; a closed ring ends with "z " in place of its
    // last vertex.  Relative offsets are taken from the exact coordinates.
    void path(const double *c, int n, bool close) {
        if (n <= 0) return;
        out_ += "M ";
        pair(c[0], -c[1]);
        if (relative_) out_ += "l ";
        for (int i = 1; i < n; i++) {
            if (close && i == n - 1) {
                out_ += "z ";
                break;
            }
            if (relative_)
                pair(c[2 * i] - c[2 * i - 2], -(c[2 * i + 1] - c[2 * i - 1]));
            else
                pair(c[2 * i], -c[2 * i + 1]);
        }
    }

    void linestring(const orbeLinestring *l) { path(l->coords, l->points, false); }

    void polygon(const orbePolygon *g) {
        if (g->exterior) path(g->exterior->coords, g->exterior->points, true);
        for (int i = 0; i < g->num_interiors; i++) path(g->interiors[i].coords, g->interiors[i].points, true);
    }

private:
    void pair(double x, double y) {
        number(x);
        out_ += ' ';
        number(y);
        out_ += ' ';
    }

    std::string &out_;
    bool relative_;
    int precision_;
};

void write_svg_body(const orbeGeomColl *geom, std::string &out, bool relative, int precision) {
    int p, l, g;
    count_items(geom, p, l, g);
    SvgWriter w(out, relative, precision);
    if (p + l + g == 1) {
        if (p) return w.point(geom->first_point);
        if (l) return w.linestring(geom->first_linestring);
        return w.polygon(geom->first_polygon);
    }
    const bool mixed = (p > 0) + (l > 0) + (g > 0) > 1;
    const size_t start = out.size();
    const char *point_separator = mixed ? ";" : ",";
    for (auto *pt = geom->first_point; pt; pt = pt->next) {
        if (pt != geom->first_point) out += point_separator;
        w.point(pt);
    }
    for (auto *ln = geom->first_linestring; ln; ln = ln->next) {
        if (mixed && out.size() > start) out += ';';
        w.linestring(ln);
    }
    for (auto *pg = geom->first_polygon; pg; pg = pg->next) w.polygon(pg);
}

// malloc()ed copy of a std::string.
char *malloc_copy(const std::string &text) {
    char *p = static_cast<char *>(xmalloc(text.size() + 1));
    std::memcpy(p, text.data(), text.size() + 1);
    return p;
}

}  // namespace

void append_fixed(std::string &out, double v, int precision) {
    if (precision < 0) precision = kWktDecimals;
    // Every double is exact within this many decimals: beyond them come only
    // zeros, which the trailing-zero rule removes again.
    if (precision > kExactDecimals) precision = kExactDecimals;
    // Room for the longest possible text (sign, 309 integer digits, point,
    // 1074 decimals); to_chars is bounded by it in any case.
    char digits[kMaxFixedText];
    const auto res = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, precision);
    size_t len = res.ec == std::errc() ? size_t(res.ptr - digits) : 0;
    // Trailing-zero rule: only for a number that has a decimal point, and
    // never removing its first character.
    if (std::memchr(digits, '.', len)) {
        while (len > 1 && digits[len - 1] == '0') len--;
        if (len > 1 && digits[len - 1] == '.') len--;
    }
    out.append(digits, len);
}

void write_wkt(const orbeGeomColl *geom, std::string &out) {
    if (geom) write_wkt_body(geom, out);
}

void write_svg(const orbeGeomColl *geom, std::string &out, bool relative, int precision) {
    if (geom) write_svg_body(geom, out, relative, precision);
}

}  // namespace nerita

extern "C" {

void orbeOutWkt(orbeGeomColl *geom, char **result) {
    if (!result) return;
    *result = nullptr;
    if (!geom) return;
    *result = nerita::c_guard<char *>(nullptr, [&] {
        std::string text;
        text.reserve(1024);
        nerita::write_wkt(geom, text);
        return nerita::malloc_copy(text);
    });
}

void orbeOutSvg(orbeGeomColl *geom, char **result, int relative, int precision) {
    if (!result) return;
    *result = nullptr;
    if (!geom) return;
    *result = nerita::c_guard<char *>(nullptr, [&] {
        std::string text;
        text.reserve(1024);
        nerita::write_svg(geom, text, relative == 1, precision);
        return nerita::malloc_copy(text);
    });
}

}  // extern "C"
