// render.cpp -- "nerita render": the geometries of a query drawn as an SVG
// map, with labels that do not overlap, a legend of the colours, a scale bar
// and a title.
//
// The picture is laid out in pixels (the view box is width x height and the
// SVG scales to its window); the map itself is one group scaled from map
// units, whose coordinates are written relative to the view's corner with
// as many decimals as the extent needs, so that a plot of a few metres at
// UTM coordinates keeps its shape and place.
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/cli/support.h"

namespace nerita::cli {
namespace {

struct Finalize {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

Stmt prepare(sqlite3 *db, const char *sql) {
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK || !raw) {
        sqlite3_finalize(raw);
        throw Failure("the spatial extension is not available");
    }
    return Stmt(raw);
}

struct Shape {
    std::string blob;  // the geometry
    std::string svg;   // AsSvg text, relative to the view's corner
    std::string type;  // GeometryType
    std::string label;
    std::string colour;     // fill of polygons and points, stroke of lines
    double cx = 0, cy = 0;  // label position (rectangle centre)
};

constexpr double kFont = 12;          // label size in pixels
constexpr double kPointRadius = 3.5;  // pixels
constexpr int kTitleBand = 36;
constexpr size_t kMaxLegendEntries = 24;

std::string xml_escape(const std::string &s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); i++) {
        if (i == s.size() || s[i] == sep) {
            if (i > start) parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// A colour from the query goes into a style attribute: a name (letters
// only) or #hex digits (3, 4, 6 or 8 of them); anything else is refused, so
// a value can neither add markup nor silently become another colour.
std::string checked_colour(const char *text, long row) {
    const std::string c = text;
    bool ok = !c.empty() && c.size() <= 32;
    if (ok && c[0] == '#') {
        ok = c.size() == 4 || c.size() == 5 || c.size() == 7 || c.size() == 9;
        for (size_t i = 1; ok && i < c.size(); i++) ok = std::isxdigit(static_cast<unsigned char>(c[i])) != 0;
    } else {
        for (size_t i = 0; ok && i < c.size(); i++) ok = std::isalpha(static_cast<unsigned char>(c[i])) != 0;
    }
    if (!ok)
        throw Failure("row " + std::to_string(row) + ": '" + c + "' is not a colour (a name such as red, or #hex)");
    return c;
}

// Decimals for a millionth of the extent.
int decimals_for(double span) {
    const int d = 6 - int(std::floor(std::log10(span)));
    return std::clamp(d, 0, 15);
}

std::string fmt(double v, int decimals) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string out = buf;
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    if (out == "-0") out = "0";
    return out;
}

std::string px(double v) { return fmt(v, 2); }

// Metres per map unit for the reference system of srid: 1 for projected
// systems in metres, the length of a degree of longitude at the latitude
// for geographic ones, 0 when unknown (no scale bar then).
double metres_per_unit(Database &db, int srid, double latitude) {
    if (srid <= 0 || db.single_int("SELECT count(*) FROM sqlite_master WHERE name = 'spatial_ref_sys'") == 0) return 0;
    std::string def;
    try {
        def = db.single_text("SELECT proj4text FROM spatial_ref_sys WHERE srid = ?", {std::to_string(srid)});
    } catch (const Failure &) {
        return 0;  // a metadata table of another layout
    }
    if (def.find("+proj=longlat") != std::string::npos || def.find("+proj=latlong") != std::string::npos)
        return 111319.49 * std::cos(latitude * M_PI / 180);
    if (def.find("+units=m") != std::string::npos || def.find("+proj=utm") != std::string::npos) return 1;
    return 0;
}

// The largest 1, 2 or 5 times a power of ten not above v.
double nice_length(double v) {
    const double p = std::pow(10, std::floor(std::log10(v)));
    for (double m : {5.0, 2.0, 1.0})
        if (m * p <= v) return m * p;
    return p;
}

struct Box {
    double x0, y0, x1, y1;
    bool overlaps(const Box &o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// Width of a label in pixels, roughly (sans-serif averages 0.6 em).
double label_width(const std::string &text) {
    size_t chars = 0;
    for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
    return double(chars) * kFont * 0.6;
}

}  // namespace

std::string render_svg(Database &db, const std::string &sql, const RenderOptions &options) {
    sqlite3 *h = db.handle();
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        throw Failure(std::string("bad query: ") + sqlite3_errmsg(h));
    }
    Stmt query(raw);
    if (!query) throw Failure("empty query");
    Stmt info = prepare(h, "SELECT SRID(?1), GeometryType(?1), MbrMinX(?1), MbrMinY(?1), MbrMaxX(?1), MbrMaxY(?1)");

    const int columns = sqlite3_column_count(query.get());
    const bool has_label = columns > 1, has_colour = columns > 2;
    int legend_index = has_colour ? 2 : -1;
    if (!options.legend_column.empty()) {
        legend_index = -1;
        for (int i = 0; i < columns; i++)
            if (strcasecmp(sqlite3_column_name(query.get(), i), options.legend_column.c_str()) == 0) legend_index = i;
        if (legend_index < 0) throw Failure("--legend-column: the query has no column '" + options.legend_column + "'");
    }

    std::vector<Shape> shapes;
    std::vector<std::pair<std::string, std::string>> legend;  // colour, text, in order of appearance
    std::map<std::string, size_t> legend_of;
    double minx = DBL_MAX, miny = DBL_MAX, maxx = -DBL_MAX, maxy = -DBL_MAX;
    int srid = 0;
    int rc;
    while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
        if (sqlite3_column_type(query.get(), 0) != SQLITE_BLOB) continue;
        sqlite3_bind_value(info.get(), 1, sqlite3_column_value(query.get(), 0));
        if (sqlite3_step(info.get()) == SQLITE_ROW && sqlite3_column_type(info.get(), 1) == SQLITE_TEXT) {
            Shape s;
            s.blob.assign(static_cast<const char *>(sqlite3_column_blob(query.get(), 0)),
                          size_t(sqlite3_column_bytes(query.get(), 0)));
            if (shapes.empty()) srid = sqlite3_column_int(info.get(), 0);
            s.type = reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 1));
            const double x0 = sqlite3_column_double(info.get(), 2), y0 = sqlite3_column_double(info.get(), 3);
            const double x1 = sqlite3_column_double(info.get(), 4), y1 = sqlite3_column_double(info.get(), 5);
            minx = std::min(minx, x0);
            miny = std::min(miny, y0);
            maxx = std::max(maxx, x1);
            maxy = std::max(maxy, y1);
            s.cx = (x0 + x1) / 2;
            s.cy = (y0 + y1) / 2;
            if (has_label && sqlite3_column_type(query.get(), 1) != SQLITE_NULL)
                s.label = reinterpret_cast<const char *>(sqlite3_column_text(query.get(), 1));
            if (has_colour && sqlite3_column_type(query.get(), 2) != SQLITE_NULL) {
                s.colour = checked_colour(reinterpret_cast<const char *>(sqlite3_column_text(query.get(), 2)),
                                          long(shapes.size()) + 1);
                if (!legend_of.count(s.colour)) {
                    const unsigned char *t =
                        legend_index >= 0 ? sqlite3_column_text(query.get(), legend_index) : nullptr;
                    legend_of[s.colour] = legend.size();
                    legend.emplace_back(s.colour, t ? reinterpret_cast<const char *>(t) : s.colour);
                }
            }
            shapes.push_back(std::move(s));
        }
        sqlite3_reset(info.get());
    }
    if (rc != SQLITE_DONE) throw Failure(std::string("query failed: ") + sqlite3_errmsg(h));
    if (shapes.empty()) throw Failure("the query returned no geometry");

    // The view: the extent and a margin, in map units; its pixel size.
    double w = maxx - minx, hgt = maxy - miny;
    const double span = std::max({w, hgt, 1e-9});
    const double margin = span * 0.03;
    const double latitude = (miny + maxy) / 2;
    minx -= margin;
    maxy += margin;
    w += 2 * margin;
    hgt += 2 * margin;
    if (w <= 0) w = span;
    if (hgt <= 0) hgt = span;
    const double scale = options.width / w;  // pixels per map unit
    const int map_height = std::max(16, int(std::lround(hgt * scale)));
    const int top = options.title.empty() ? 0 : kTitleBand;
    const int height = top + map_height;
    const int dec = decimals_for(std::max(w, hgt));
    const double ox = minx, oy = maxy;  // the view's top-left corner in map units

    Stmt svg_of = prepare(h, "SELECT AsSvg(ShiftCoords(?1, ?2, ?3), 0, ?4)");
    for (Shape &s : shapes) {
        sqlite3_bind_blob(svg_of.get(), 1, s.blob.data(), int(s.blob.size()), SQLITE_STATIC);
        sqlite3_bind_double(svg_of.get(), 2, -ox);
        sqlite3_bind_double(svg_of.get(), 3, -oy);
        sqlite3_bind_int(svg_of.get(), 4, dec);
        if (sqlite3_step(svg_of.get()) == SQLITE_ROW && sqlite3_column_type(svg_of.get(), 0) == SQLITE_TEXT)
            s.svg = reinterpret_cast<const char *>(sqlite3_column_text(svg_of.get(), 0));
        sqlite3_reset(svg_of.get());
        s.blob.clear();
        s.cx -= ox;
        s.cy = oy - s.cy;  // SVG's y runs downwards
    }

    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" viewBox=\"0 0 " + std::to_string(options.width) +
           " " + std::to_string(height) + "\" preserveAspectRatio=\"xMidYMid meet\">\n";
    // Stroke widths are pixels expressed in map units (not every renderer
    // knows non-scaling strokes).
    auto stroke = [scale](double pixels) { return fmt(pixels / scale, 12); };
    out +=
        "<style>\n"
        ".polygon{fill:#cfe3c3;stroke:#4f7a3a;stroke-width:" +
        stroke(1) +
        ";fill-rule:evenodd}\n"
        ".line{fill:none;stroke:#8a5a2b;stroke-width:" +
        stroke(2.5) +
        ";stroke-linecap:round;stroke-linejoin:round}\n"
        ".line.coloured{stroke-width:" +
        stroke(5) +
        "}\n"
        ".point{fill:#c0392b;stroke:#ffffff;stroke-width:" +
        stroke(0.8) +
        "}\n"
        "text{font-family:sans-serif;fill:#222222}\n"
        ".halo{stroke:#ffffff;stroke-width:3;stroke-linejoin:round;paint-order:stroke}\n"
        "</style>\n";
    out += "<rect width=\"" + std::to_string(options.width) + "\" height=\"" + std::to_string(height) +
           "\" fill=\"#f8f6f0\"/>\n";
    if (!options.title.empty())
        out += "<text class=\"title\" x=\"" + px(options.width / 2.0) +
               "\" y=\"24\" font-size=\"18\" font-weight=\"bold\" text-anchor=\"middle\">" + xml_escape(options.title) +
               "</text>\n";

    // The map: polygons first, then lines, then points, so that nothing
    // hides smaller features.
    out += "<g class=\"map\" transform=\"translate(0 " + std::to_string(top) + ") scale(" + fmt(scale, 12) + ")\">\n";
    const double r = kPointRadius / scale;
    auto draw_part = [&](const std::string &part, const std::string &type, const std::string &colour) {
        if (part.rfind("cx=", 0) == 0) {
            out += "<circle class=\"point\" " + part + " r=\"" + fmt(r, dec + 3) + "\"" +
                   (colour.empty() ? "" : " style=\"fill:" + colour + "\"") + "/>\n";
        } else {
            const bool polygon = type.find("POLYGON") != std::string::npos ||
                                 (type == "GEOMETRYCOLLECTION" && part.find('z') != std::string::npos);
            std::string style;
            if (!colour.empty()) style = std::string(" style=\"") + (polygon ? "fill:" : "stroke:") + colour + "\"";
            const char *cls = polygon ? "polygon" : colour.empty() ? "line" : "line coloured";
            out += std::string("<path class=\"") + cls + "\"" + style + " d=\"" + part + "\"/>\n";
        }
    };
    for (int pass = 0; pass < 3; pass++) {
        for (const Shape &s : shapes) {
            const bool is_poly = s.type.find("POLYGON") != std::string::npos;
            const bool is_point = s.type.find("POINT") != std::string::npos;
            const int wanted = is_poly ? 0 : is_point ? 2 : 1;
            if (s.type == "GEOMETRYCOLLECTION") {
                if (pass == 1)
                    for (const std::string &p : split(s.svg, ';')) draw_part(p, s.type, s.colour);
                continue;
            }
            if (wanted != pass) continue;
            if (s.type == "MULTIPOINT")
                for (const std::string &p : split(s.svg, ',')) draw_part(p, s.type, s.colour);
            else
                draw_part(s.svg, s.type, s.colour);
        }
    }
    out += "</g>\n";

    // Labels in pixels: each takes the first place beside its feature that
    // overlaps no label placed before it, or is left out.
    // Points are placed first: their labels can only go next to them.
    std::vector<Box> placed;
    std::vector<const Shape *> order;
    for (const Shape &s : shapes)
        if (s.type == "POINT" && !s.label.empty()) order.push_back(&s);
    for (const Shape &s : shapes)
        if (s.type != "POINT" && !s.label.empty()) order.push_back(&s);
    for (const Shape *sp : order) {
        const Shape &s = *sp;
        const double x = s.cx * scale, y = s.cy * scale + top, lw = label_width(s.label);
        const bool point = s.type == "POINT";
        struct Place {
            double x, y;
            const char *anchor;
        };
        std::vector<Place> places;
        const double gap = kPointRadius + 2;
        if (point)
            places = {{x + gap, y + kFont / 3, "start"},
                      {x - gap, y + kFont / 3, "end"},
                      {x, y - gap, "middle"},
                      {x, y + gap + kFont * 0.8, "middle"}};
        else
            places = {{x, y + kFont / 3, "middle"}, {x, y - kFont * 1.1, "middle"}, {x, y + kFont * 1.7, "middle"}};
        for (const Place &p : places) {
            const double x0 = std::strcmp(p.anchor, "start") == 0 ? p.x
                              : std::strcmp(p.anchor, "end") == 0 ? p.x - lw
                                                                  : p.x - lw / 2;
            const Box b{x0, p.y - kFont * 0.8, x0 + lw, p.y + kFont * 0.25};
            if (std::any_of(placed.begin(), placed.end(), [&](const Box &o) { return b.overlaps(o); })) continue;
            placed.push_back(b);
            out += "<text class=\"halo\" x=\"" + px(p.x) + "\" y=\"" + px(p.y) + "\" font-size=\"" + px(kFont) + "\"" +
                   (std::strcmp(p.anchor, "start") == 0 ? "" : std::string(" text-anchor=\"") + p.anchor + "\"") + ">" +
                   xml_escape(s.label) + "</text>\n";
            break;
        }
    }

    // Legend: one entry per colour, in the top right corner.
    if (!legend.empty()) {
        const size_t n = std::min(legend.size(), kMaxLegendEntries);
        double text_w = 0;
        for (size_t i = 0; i < n; i++) text_w = std::max(text_w, label_width(legend[i].second));
        const double bw = 12 + 8 + text_w + 16, bh = 10 + 18.0 * double(n);
        const double bx = options.width - bw - 10, by = top + 10;
        out += "<g class=\"legend\">\n<rect x=\"" + px(bx) + "\" y=\"" + px(by) + "\" width=\"" + px(bw) +
               "\" height=\"" + px(bh) + "\" fill=\"#ffffff\" fill-opacity=\"0.85\" stroke=\"#999999\"/>\n";
        for (size_t i = 0; i < n; i++) {
            const double ry = by + 6 + 18.0 * double(i);
            out += "<rect x=\"" + px(bx + 8) + "\" y=\"" + px(ry + 2) + "\" width=\"12\" height=\"12\" fill=\"" +
                   legend[i].first + "\" stroke=\"#555555\"/>\n";
            out += "<text x=\"" + px(bx + 28) + "\" y=\"" + px(ry + 12) + "\" font-size=\"" + px(kFont) + "\">" +
                   xml_escape(legend[i].second) + "</text>\n";
        }
        out += "</g>\n";
    }

    // Scale bar: a round length near a fifth of the map's width.
    const double mpu = metres_per_unit(db, srid, latitude);
    if (mpu > 0) {
        const double metres = nice_length(options.width / 5.0 / scale * mpu);
        const double bar = metres / mpu * scale;
        const double bx = 12, by = height - 16;
        char text[64];
        if (metres >= 1000)
            std::snprintf(text, sizeof text, "%g km", metres / 1000);
        else
            std::snprintf(text, sizeof text, "%g m", metres);
        out += "<g class=\"scale\">\n<rect x=\"" + px(bx) + "\" y=\"" + px(by) + "\" width=\"" + px(bar) +
               "\" height=\"5\" fill=\"#222222\"/>\n<text class=\"halo\" x=\"" + px(bx) + "\" y=\"" + px(by - 4) +
               "\" font-size=\"" + px(kFont) + "\">" + text + "</text>\n</g>\n";
    }
    out += "</svg>\n";
    return out;
}

}  // namespace nerita::cli
