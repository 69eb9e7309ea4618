// wkt_full.cpp -- full-precision WKT/EWKT writer and strict reader for the
// ST_ functions (see wkt_full.h).
#include "encodings/wkt_full.h"

#include <climits>
#include <vector>

#include "encodings/empty_geometry.h"
#include "encodings/geom_build.h"
#include "encodings/number_text.h"

namespace nerita {
namespace {

// Writes geometries as WKT or EWKT text and reads such text back. The writer walks the geometry's
// point, linestring and polygon lists, appending straight to the caller's string, and remembers
// whether a coordinate failed. The reader is a recursive descent over the bytes: each geometry is
// collected in shared buffers, checked, then added to one flat result, so nested collections leave
// no trace of their structure. The first fault is thrown with its position and turned into an
// error text at the entry points, which then return null. Type codes index this table of names
// directly.
const char *const kTypeNames[] = {"GEOMETRYCOLLECTION", "POINT",           "LINESTRING",   "POLYGON",
                                  "MULTIPOINT",         "MULTILINESTRING", "MULTIPOLYGON", "GEOMETRYCOLLECTION"};

// ---- writer --------------------------------------------------------------------

class WktFullWriter {
public:
    WktFullWriter(std::string &out, int precision) : out_(out), precision_(precision) {}

    bool ok() const { return ok_; }

    // EMPTY is settled before the parentheses are opened. A single point, linestring or polygon
    // takes its text right after the keyword, while the other types go through member(), which
    // writes the separators.
    void geometry(const orbeGeomColl *geom) {
        const int cls = output_class(geom);
        out_ += kTypeNames[cls];
        if (is_empty_geometry(geom)) {
            out_ += " EMPTY";
            return;
        }
        switch (cls) {
            case ORBE_POINT: return point_text(geom->first_point);
            case ORBE_LINESTRING: return linestring_text(geom->first_linestring);
            case ORBE_POLYGON: return polygon_text(geom->first_polygon);
            default: break;
        }
        out_ += '(';
        first_ = true;
        // Members of a collection carry their own keyword. They come out grouped by kind, points
        // first, then linestrings, then polygons, because the model keeps one list per kind and
        // not the order across kinds.
        if (cls == ORBE_GEOMETRYCOLLECTION) {
            for (auto *p = geom->first_point; p; p = p->next) member("POINT"), point_text(p);
            for (auto *l = geom->first_linestring; l; l = l->next) member("LINESTRING"), linestring_text(l);
            for (auto *g = geom->first_polygon; g; g = g->next) member("POLYGON"), polygon_text(g);
        } else {
            // The members of a multi-type share the outer keyword, so they are written bare: two
            // points give MULTIPOINT((1 2), (3 4)).
            for (auto *p = geom->first_point; p; p = p->next) member(""), point_text(p);
            for (auto *l = geom->first_linestring; l; l = l->next) member(""), linestring_text(l);
            for (auto *g = geom->first_polygon; g; g = g->next) member(""), polygon_text(g);
        }
        out_ += ')';
    }

private:
    void member(const char *keyword) {
        if (!first_) out_ += ", ";
        first_ = false;
        out_ += keyword;
        // Remembered for empty(), which may be called by the text method that follows: POINT EMPTY
        // needs the space, whereas an untagged member already has it from the separator or follows
        // the parenthesis directly.
        tagged_ = *keyword != '\0';
    }
    // " EMPTY" after a keyword, "EMPTY" as an untagged member.
    void empty() { out_ += tagged_ ? " EMPTY" : "EMPTY"; }

    // The append stands before ok_ in the condition so that it still runs after an earlier
    // failure. Once false, ok_ stays false, and the caller must then discard what was appended.
    void number(double v) { ok_ = append_number(out_, v, precision_) && ok_; }
    void vertex(double x, double y) {
        number(x);
        out_ += ' ';
        number(y);
    }
    // c holds x and y interleaved, so vertex i is at c[2 * i] and c[2 * i + 1], and the array has
    // 2 * n values.
    void vertex_list(const double *c, int n) {
        out_ += '(';
        for (int i = 0; i < n; i++) {
            if (i) out_ += ", ";
            vertex(c[2 * i], c[2 * i + 1]);
        }
        out_ += ')';
    }

    void point_text(const orbePoint *p) {
        if (is_empty_point(p)) return empty();
        out_ += '(';
        vertex(p->x, p->y);
        out_ += ')';
    }
    void linestring_text(const orbeLinestring *l) {
        if (is_empty_linestring(l)) return empty();
        vertex_list(l->coords, l->points);
    }
    // Interior slots left without vertices by a truncated BLOB are skipped.
    void polygon_text(const orbePolygon *g) {
        if (is_empty_polygon(g)) return empty();
        out_ += '(';
        vertex_list(g->exterior->coords, g->exterior->points);
        for (int i = 0; i < g->num_interiors; i++) {
            if (g->interiors[i].points <= 0) continue;
            out_ += ", ";
            vertex_list(g->interiors[i].coords, g->interiors[i].points);
        }
        out_ += ')';
    }

    std::string &out_;
    int precision_;
    bool ok_ = true;
    bool first_ = true;
    bool tagged_ = true;
};

// ---- reader --------------------------------------------------------------------

struct WktFault {
    // Points into the text being read, so it is valid only while that text is. fault_text() turns
    // it into a character index.
    const char *at;
    const char *what;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// Compares the n bytes at w with name, ignoring the case of w only, so name must be in capitals.
// Both must end together: POINTZ does not match POINT, nor does POIN. With n = 0 no non-empty name
// matches.
bool word_is(const char *w, size_t n, const char *name) {
    size_t i = 0;
    for (; i < n && name[i]; i++)
        if (upper(w[i]) != name[i]) return false;
    return i == n && name[i] == '\0';
}

constexpr const char *kZm = "Z and M coordinates are not supported";

class WktFullReader {
public:
    // The range is half open and needs no terminating zero, since p_ is compared with end_ before
    // it is read.
    WktFullReader(const char *p, const char *end) : p_(p), end_(end) {}

    // Reads one tagged geometry and the end of the text into geom.
    void read(orbeGeomColl *geom) {
        geom_ = geom;
        geom->declared_type = tagged(0);
        skip_space();
        // Without this check, a valid geometry followed by other text, such as POINT(1 2) x, would
        // be accepted.
        if (p_ != end_) fail("unexpected text after the geometry");
    }

private:
    [[noreturn]] void fail(const char *what) const { throw WktFault{p_, what}; }

    void skip_space() {
        while (p_ < end_ && is_space(*p_)) p_++;
    }
    bool peek(char c) {
        skip_space();
        return p_ < end_ && *p_ == c;
    }
    void expect(char c, const char *what) {
        if (!peek(c)) fail(what);
        p_++;
    }
    // The next word (letters), not consumed; empty when none.
    size_t peek_word() {
        skip_space();
        const char *q = p_;
        while (q < end_ && is_letter(*q)) q++;
        return size_t(q - p_);
    }
    bool take_word(const char *name) {
        const size_t n = peek_word();
        if (n == 0 || !word_is(p_, n, name)) return false;
        p_ += n;
        return true;
    }
    // Refuses a dimension word (Z, M, ZM) where an opening parenthesis or
    // EMPTY may come.
    void refuse_dimension() {
        // Catches the spaced form, as in POINT Z (1 2 3). The form joined to the keyword is caught
        // in tagged().
        const size_t n = peek_word();
        if (word_is(p_, n, "Z") || word_is(p_, n, "M") || word_is(p_, n, "ZM")) fail(kZm);
    }
    // True when EMPTY comes next (consumed).
    bool empty_next() {
        refuse_dimension();
        return take_word("EMPTY");
    }

    double number() {
        skip_space();
        double v;
        bool out_of_range;
        const char *q = read_number(p_, end_, v, out_of_range);
        // p_ has not moved past the number yet, so the fault is reported where the number should
        // start.
        if (!q) fail(out_of_range ? "number out of range" : "expected a number");
        p_ = q;
        return v;
    }
    bool number_next() {
        skip_space();
        return p_ < end_ && (*p_ == '-' || *p_ == '+' || *p_ == '.' || (*p_ >= '0' && *p_ <= '9'));
    }

    // "x y" appended to coords_.
    void coordinate() {
        const double x = number();
        const double y = number();
        // A third number means a Z or M value. Looking for it here gives that message instead of a
        // complaint about a missing comma or parenthesis, as for 1 2 3.
        if (number_next()) fail(kZm);
        coords_.push_back(x);
        coords_.push_back(y);
    }
    // "(x y, x y, ...)" appended to coords_; returns the vertex count.
    int coordinate_list() {
        expect('(', "expected '(' or EMPTY");
        // coords_ may already hold earlier rings of the same polygon, so the count is taken from
        // start and not from the beginning of the buffer.
        const size_t start = coords_.size();
        do {
            coordinate();
            // Tested after each vertex, so an oversized list is refused as soon as it passes the
            // limit instead of being read to its end.
            if ((coords_.size() - start) / 2 > kMaxVertices) fail("too many points");
        } while (peek(',') && ++p_);
        expect(')', "expected ',' or ')'");
        return int((coords_.size() - start) / 2);
    }

    void point_text() {
        if (empty_next()) return;
        expect('(', "expected '(' or EMPTY");
        coords_.clear();
        coordinate();
        expect(')', "expected ')'");
        add_point(geom_, coords_[0], coords_[1]);
    }
    void linestring_text() {
        if (empty_next()) return;
        coords_.clear();
        // empty_next() has already skipped the spaces, so this is the start of the list. A fault
        // found once the whole list is read is reported here, not at its end.
        const char *at = p_;
        const int n = coordinate_list();
        if (const char *fault = linestring_fault(n)) throw WktFault{at, fault};
        add_linestring(geom_, coords_.data(), n);
    }
    void polygon_text() {
        if (empty_next()) return;
        expect('(', "expected '(' or EMPTY");
        // The rings lie end to end in coords_ and sizes_ tells where to cut them. Rings of 4 and 5
        // vertices give 18 values, the second ring starting at index 8. Both buffers are reused,
        // so they must be cleared for each polygon.
        coords_.clear();
        sizes_.clear();
        do {
            skip_space();
            const char *at = p_;
            const size_t start = coords_.size();
            const int n = coordinate_list();
            // data() is taken after the list is read, because growing the vector may move its
            // storage.
            if (const char *fault = ring_fault(coords_.data() + start, n)) throw WktFault{at, fault};
            sizes_.push_back(n);
            if (sizes_.size() > size_t(INT32_MAX) - 1) fail("too many rings");
        } while (peek(',') && ++p_);
        expect(')', "expected ',' or ')'");
        add_polygon(geom_, coords_, sizes_);
    }
    // A member of MULTIPOINT: "(x y)", "x y" or EMPTY.
    void multipoint_member() {
        // Adds nothing to the geometry, so MULTIPOINT(EMPTY, 1 2) yields one point.
        if (take_word("EMPTY")) return;
        coords_.clear();
        if (peek('(')) {
            p_++;
            coordinate();
            expect(')', "expected ')'");
        } else {
            coordinate();
        }
        add_point(geom_, coords_[0], coords_[1]);
    }

    // Members of a multi-geometry or collection, between parentheses.
    template <class F>
    void members(F &&member) {
        if (empty_next()) return;
        expect('(', "expected '(' or EMPTY");
        // The member is read before any comma is looked for, so at least one is required and a
        // trailing comma is a fault. The increment in the condition consumes the comma and is
        // otherwise true.
        do member();
        while (peek(',') && ++p_);
        expect(')', "expected ',' or ')'");
    }

    // A keyword and its text; returns the keyword's type code.
    int tagged(int depth) {
        const size_t n = peek_word();
        int cls = 0;
        // Starts at ORBE_POINT because entry 0 repeats the collection name, and 0 serves here as
        // the mark for no match.
        for (int c = ORBE_POINT; c <= ORBE_GEOMETRYCOLLECTION && !cls; c++)
            if (word_is(p_, n, kTypeNames[c])) cls = c;
        if (!cls) {
            for (int c = ORBE_POINT; c <= ORBE_GEOMETRYCOLLECTION; c++) {
                const size_t k = std::char_traits<char>::length(kTypeNames[c]);
                // Only reached for an unknown word: POINTZM is POINT plus ZM and gets the
                // dimension message, while POINTS falls through to the general one. p_ is still at
                // the word, so both faults point to its start.
                if (n > k && word_is(p_, k, kTypeNames[c]) &&
                    (word_is(p_ + k, n - k, "Z") || word_is(p_ + k, n - k, "M") || word_is(p_ + k, n - k, "ZM")))
                    fail(kZm);
            }
            fail("expected a geometry keyword");
        }
        p_ += n;
        switch (cls) {
            case ORBE_POINT: point_text(); break;
            case ORBE_LINESTRING: linestring_text(); break;
            case ORBE_POLYGON: polygon_text(); break;
            case ORBE_MULTIPOINT: members([&] { multipoint_member(); }); break;
            case ORBE_MULTILINESTRING: members([&] { linestring_text(); }); break;
            case ORBE_MULTIPOLYGON: members([&] { polygon_text(); }); break;
            default:
                // Each nested collection is another recursive call of tagged(), so this bounds the
                // stack used whatever the length of the text.
                if (depth + 1 >= kMaxWktNesting) fail("geometry collections nested too deeply");
                // The returned code is dropped: members go straight into geom_, and only the
                // outermost keyword becomes the declared type.
                members([&] { tagged(depth + 1); });
                break;
        }
        return cls;
    }

    const char *p_;
    const char *end_;
    orbeGeomColl *geom_ = nullptr;
    std::vector<double> coords_;
    std::vector<int> sizes_;
};

std::string fault_text(const char *kind, const char *text, const char *at, const char *what) {
    std::string e = "invalid ";
    e += kind;
    e += " at character ";
    e += std::to_string(character_index(text, size_t(at - text)));
    e += ": ";
    e += what;
    return e;
}

// text is where the caller's input begins and start is where the WKT begins. They differ after an
// SRID prefix, and fault positions are counted from text. A fault releases the partly filled
// geometry, while std::bad_alloc passes through to the caller.
GeomPtr read_from(const char *text, const char *start, const char *end, int srid, std::string &error) {
    GeomPtr geom(orbeAllocGeomColl());
    if (!geom) throw std::bad_alloc();
    geom->srid = srid;
    WktFullReader reader(start, end);
    try {
        reader.read(geom.get());
    } catch (const WktFault &f) {
        error = fault_text("WKT", text, f.at, f.what);
        return nullptr;
    }
    return geom;
}

}  // namespace

size_t character_index(const char *text, size_t offset) {
    size_t index = 1;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. After a two-byte
    // letter, offset 2 gives index 2.
    for (size_t i = 0; i < offset; i++)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) index++;
    return index;
}

bool write_wkt_full(const orbeGeomColl *geom, std::string &out, int precision) {
    WktFullWriter w(out, precision);
    w.geometry(geom);
    return w.ok();
}

bool write_ewkt(const orbeGeomColl *geom, std::string &out, int precision) {
    if (geom && geom->srid > 0) {
        out += "SRID=";
        out += std::to_string(geom->srid);
        out += ';';
    }
    return write_wkt_full(geom, out, precision);
}

GeomPtr read_wkt_full(const char *text, size_t length, std::string &error) {
    return read_from(text, text, text + length, -1, error);
}

GeomPtr read_ewkt(const char *text, size_t length, std::string &error) {
    const char *p = text;
    const char *const end = text + length;
    while (p < end && is_space(*p)) p++;
    // Without the prefix the whole text is plain WKT with SRID -1. The length is tested first so
    // that word_is() does not read past the end.
    if (end - p < 4 || !word_is(p, 4, "SRID")) return read_from(text, p, end, -1, error);
    auto fault = [&](const char *at, const char *what) {
        error = fault_text("EWKT", text, at, what);
        return nullptr;
    };
    p += 4;
    while (p < end && is_space(*p)) p++;
    if (p == end || *p != '=') return fault(p, "expected '=' after SRID");
    p++;
    while (p < end && is_space(*p)) p++;
    const char *digits = p;
    long long srid = 0;
    bool negative = p < end && *p == '-';
    if (negative) p++;
    while (p < end && *p >= '0' && *p <= '9' && srid <= INT_MAX) srid = srid * 10 + (*p++ - '0');
    // The second case is a minus sign with no digit after it.
    if (p == digits || (negative && p == digits + 1)) return fault(p, "expected an SRID number");
    // Must come before the semicolon test: the loop may have stopped among the digits, which would
    // otherwise be reported as a missing semicolon.
    if (srid > INT_MAX) return fault(digits, "SRID out of range");
    while (p < end && is_space(*p)) p++;
    if (p == end || *p != ';') return fault(p, "expected ';' after the SRID");
    p++;
    return read_from(text, p, end, int(negative ? -srid : srid), error);
}

}  // namespace nerita
