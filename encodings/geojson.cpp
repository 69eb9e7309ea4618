// geojson.cpp -- GeoJSON geometry writer, strict JSON parser and geometry
// reader (see geojson.h).
#include "encodings/geojson.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "encodings/empty_geometry.h"
#include "encodings/geom_build.h"
#include "encodings/number_text.h"
#include "encodings/wkt_full.h"

namespace nerita {
namespace {

// Converts between the flat geometry model and GeoJSON text. Writing walks the item lists and
// appends text directly. Reading takes two passes: JsonParser checks the whole text and fills two
// vectors, one of nodes linked by index and one of plain numbers, and GeoJsonReader then walks
// that tree and adds items to the geometry. The nodes keep views into the input, so the text must
// stay alive until the second pass ends. Both passes report trouble by throwing a JsonFault with a
// byte offset, which read_geojson turns into an error message.
const char *const kGeoJsonTypes[] = {"GeometryCollection", "Point",           "LineString",   "Polygon",
                                     "MultiPoint",         "MultiLineString", "MultiPolygon", "GeometryCollection"};

// ---- writer --------------------------------------------------------------------

class GeoJsonWriter {
public:
    // Text is appended to out, which is not cleared first.
    GeoJsonWriter(std::string &out, int precision) : out_(out), precision_(precision) {}
    bool ok() const { return ok_; }

    // Writes one complete geometry object. A null geom is treated as a collection without items
    // and gives {"type":"GeometryCollection","geometries":[]}. Two points of class MULTIPOINT give
    // {"type":"MultiPoint","coordinates":[[1,2],[3,4]]}.
    void geometry(const orbeGeomColl *geom) {
        const int cls = output_class(geom);
        const bool empty = is_empty_geometry(geom);
        open(cls);
        if (cls == ORBE_GEOMETRYCOLLECTION) {
            out_ += "\"geometries\":[";
            bool first = true;
            // One separator serves the three loops below, since a comma is due between the last
            // point and the first linestring as well.
            auto sep = [&] {
                if (!first) out_ += ',';
                first = false;
            };
            if (!empty) {
                // Members of a collection are full objects of their own, and an EMPTY point
                // becomes one with "coordinates":[], which the reader accepts as EMPTY.
                for (auto *p = geom->first_point; p; p = p->next)
                    sep(), open_coordinates(ORBE_POINT), point(p), out_ += "]}";
                for (auto *l = geom->first_linestring; l; l = l->next)
                    sep(), open_coordinates(ORBE_LINESTRING), linestring(l), out_ += "]}";
                for (auto *g = geom->first_polygon; g; g = g->next)
                    sep(), open_coordinates(ORBE_POLYGON), polygon(g), out_ += "]}";
            }
            out_ += "]}";
            return;
        }
        out_ += "\"coordinates\":[";
        if (!empty) {
            switch (cls) {
                case ORBE_POINT: point(geom->first_point); break;
                case ORBE_LINESTRING: linestring(geom->first_linestring); break;
                case ORBE_POLYGON: polygon(geom->first_polygon); break;
                case ORBE_MULTIPOINT: {
                    // A flag rather than a comparison with first_point: if the first point is
                    // EMPTY and skipped, the second must not start with a comma.
                    bool first = true;
                    for (auto *p = geom->first_point; p; p = p->next) {
                        if (is_empty_point(p)) continue;  // no empty position in GeoJSON
                        if (!first) out_ += ',';
                        first = false;
                        out_ += '[';
                        point(p);
                        out_ += ']';
                    }
                    break;
                }
                case ORBE_MULTILINESTRING:
                    // A linestring without vertices keeps its place as [], so comparing with the
                    // list head is enough to place the commas.
                    for (auto *l = geom->first_linestring; l; l = l->next) {
                        if (l != geom->first_linestring) out_ += ',';
                        out_ += '[';
                        linestring(l);
                        out_ += ']';
                    }
                    break;
                default:
                    for (auto *g = geom->first_polygon; g; g = g->next) {
                        if (g != geom->first_polygon) out_ += ',';
                        out_ += '[';
                        polygon(g);
                        out_ += ']';
                    }
                    break;
            }
        }
        out_ += "]}";
    }

private:
    // {"type":"...",
    void open(int cls) {
        out_ += "{\"type\":\"";
        out_ += kGeoJsonTypes[cls];
        out_ += "\",";
    }
    void open_coordinates(int cls) {
        open(cls);
        out_ += "\"coordinates\":[";
    }
    // append_number stands on the left of && so that the number is still written after an earlier
    // failure, while ok_ stays false once it has become false.
    void number(double v) { ok_ = append_number(out_, v, precision_) && ok_; }
    void pair(double x, double y) {
        number(x);
        out_ += ',';
        number(y);
    }
    // Inner contents of "coordinates" for each kind (without the outer brackets).
    void point(const orbePoint *p) {
        if (!is_empty_point(p)) pair(p->x, p->y);
    }
    void positions(const double *c, int n) {
        for (int i = 0; i < n; i++) {
            if (i) out_ += ',';
            out_ += '[';
            pair(c[2 * i], c[2 * i + 1]);
            out_ += ']';
        }
    }
    void linestring(const orbeLinestring *l) { positions(l->coords, l->points); }
    // Writes the exterior ring first, then the interior ones. A polygon without exterior vertices
    // writes nothing, even if it has interior rings.
    void polygon(const orbePolygon *g) {
        if (is_empty_polygon(g)) return;
        out_ += '[';
        positions(g->exterior->coords, g->exterior->points);
        out_ += ']';
        for (int i = 0; i < g->num_interiors; i++) {
            // An interior ring without vertices is left out together with its comma.
            if (g->interiors[i].points <= 0) continue;
            out_ += ",[";
            positions(g->interiors[i].coords, g->interiors[i].points);
            out_ += ']';
        }
    }

    std::string &out_;
    int precision_;
    bool ok_ = true;
};

// ---- JSON parser -----------------------------------------------------------------

enum class J : unsigned char { Null, False, True, Number, String, Array, Object };

// One value of the parsed text.  Arrays and objects chain their children
// through `next`; an object's children are its keys (kind String), each
// with its value at `value`.  An array of numbers only (a position, mostly)
// has no child nodes: it is `numeric`, and its `count` numbers are
// JNumbers from index `first` on, which spares the tree two thirds of its
// nodes in a GeoJSON geometry.
struct JNode {
    J kind;
    // Must be checked before first is followed, because it decides which of the two vectors first
    // points into.
    bool numeric;
    uint32_t pos;    // byte offset in the text
    // In a numeric array this is an index into the numbers, where 0 is a valid place and does not
    // mean none.
    uint32_t first;  // first child (arrays, objects), 0 when none
    uint32_t next;   // next sibling, 0 at the end
    // Set on the key nodes of an object; the value itself is not linked into the chain of keys.
    uint32_t value;  // value of a key
    // Filled in for both forms of array, so a length can be checked without knowing which form it
    // is.
    uint32_t count;  // number of children
    double number;
    // A view into the input text, valid while that text is.
    std::string_view raw;  // string contents between the quotes, escapes unresolved
};

// Compact form of a number in a numeric array; it keeps its offset so that a fault can still point
// at it.
struct JNumber {
    double value;
    uint32_t pos;  // byte offset in the text
};

// Carries a byte offset; read_geojson converts it to a character index for the message.
struct JsonFault {
    size_t at;
    const char *what;
};

// Recursive descent over text that need not end in a zero byte, so each look at *p_ is preceded by
// a test against end_. Nodes are referred to by index and not by pointer, because adding a node
// can move the whole vector.
class JsonParser {
public:
    JsonParser(const char *text, size_t length, std::vector<JNode> &nodes, std::vector<JNumber> &numbers)
        : text_(text), p_(text), end_(text + length), nodes_(nodes), numbers_(numbers) {}

    uint32_t parse() {
        // Without this placeholder the root would get index 0, and links could not use 0 as their
        // end mark.
        nodes_.push_back(JNode{});  // index 0 means "none"
        const uint32_t root = value(0);
        skip_space();
        if (p_ != end_) fail("unexpected text after the JSON value");
        return root;
    }

private:
    [[noreturn]] void fail(const char *what) const { throw JsonFault{size_t(p_ - text_), what}; }

    void skip_space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) p_++;
    }
    // Adds a node that records the current position, so callers create it before they move p_ past
    // the first character.
    uint32_t node(J kind) {
        if (nodes_.size() >= UINT32_MAX) fail("text too large");
        JNode n{};
        n.kind = kind;
        n.pos = uint32_t(p_ - text_);
        nodes_.push_back(n);
        return uint32_t(nodes_.size() - 1);
    }
    // Compares within the bytes left and moves p_ only on a match.
    bool literal(const char *word) {
        const size_t n = std::strlen(word);
        if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }

    // Parses one value and returns its node index, which is never 0. The first character alone
    // selects the kind; whatever is not listed goes to number(), which reports a character that
    // cannot start a value.
    uint32_t value(int depth) {
        skip_space();
        if (p_ == end_) fail("expected a JSON value");
        switch (*p_) {
            case '{': return object(depth);
            case '[': return array(depth);
            case '"': return string();
            case 't': {
                // The node is made before the word is consumed so that its position is the start
                // of the word.
                const uint32_t i = node(J::True);
                if (!literal("true")) fail("expected a JSON value");
                return i;
            }
            case 'f': {
                const uint32_t i = node(J::False);
                if (!literal("false")) fail("expected a JSON value");
                return i;
            }
            case 'n': {
                const uint32_t i = node(J::Null);
                if (!literal("null")) fail("expected a JSON value");
                return i;
            }
            default: return number();
        }
    }

    uint32_t number() {
        const uint32_t i = node(J::Number);
        nodes_[i].number = number_value();
        return i;
    }

    // Reads the number at p_.
    double number_value() {
        // JSON's grammar is narrower than read_number's: no '+', no leading
        // zeros, digits on both sides of the point.
        const char *q = p_;
        // q only looks ahead to enforce the grammar, while p_ stays at the start for read_number.
        // Thus -0.5 passes, but 01, .5 and 1. are refused here.
        if (q < end_ && *q == '-') q++;
        if (q == end_ || !(*q >= '0' && *q <= '9')) fail("expected a JSON value");
        if (*q == '0' && q + 1 < end_ && q[1] >= '0' && q[1] <= '9')
            fail("leading zeros are not allowed in JSON numbers");
        while (q < end_ && *q >= '0' && *q <= '9') q++;
        if (q < end_ && *q == '.' && !(q + 1 < end_ && q[1] >= '0' && q[1] <= '9'))
            fail("expected a digit after the decimal point");
        double v;
        bool out_of_range;
        const char *e = read_number(p_, end_, v, out_of_range);
        // A null result means either a value out of range or no number, and out_of_range tells the
        // two messages apart.
        if (!e) fail(out_of_range ? "number out of range" : "expected a JSON value");
        p_ = e;
        return v;
    }

    static bool starts_number(char c) { return c == '-' || (c >= '0' && c <= '9'); }

    // The numbers of an array that holds numbers only, from its first
    // element (p_) on; true at its closing ']'.  False, with p_ at the
    // element that is not a number, when another kind of value follows: the
    // numbers read so far then become child nodes of the array.
    bool numeric_elements(uint32_t i) {
        // An array of numbers holds no nested array, so its numbers lie next to each other from
        // here on, and first and count describe them fully.
        const uint32_t first = uint32_t(numbers_.size());
        for (;;) {
            const uint32_t pos = uint32_t(p_ - text_);
            numbers_.push_back(JNumber{number_value(), pos});
            skip_space();
            if (p_ < end_ && *p_ == ',') {
                p_++;
                skip_space();
                // A comma followed by ']' or by the end of the text also leaves the loop; the
                // value() call in array() then reports the missing element.
                if (p_ < end_ && starts_number(*p_)) continue;
                break;  // another kind of value
            }
            if (p_ < end_ && *p_ == ']') {
                p_++;
                nodes_[i].numeric = true;
                nodes_[i].first = first;
                nodes_[i].count = uint32_t(numbers_.size() - first);
                return true;
            }
            fail("expected ',' or ']'");
        }
        // For [1,2,"a"] the two numbers become ordinary child nodes here, and array() goes on with
        // "a" as the third child.
        uint32_t last = 0;
        for (uint32_t k = first; k < numbers_.size(); k++) {
            const uint32_t child = node(J::Number);
            nodes_[child].pos = numbers_[k].pos;
            nodes_[child].number = numbers_[k].value;
            if (last)
                nodes_[last].next = child;
            else
                nodes_[i].first = child;
            last = child;
            nodes_[i].count++;
        }
        // The copies now live in nodes, so their compact entries are released and the vector is as
        // it was before this array.
        numbers_.resize(first);
        last_child_ = last;
        return false;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // Reads the u and four hex digits, five characters in all, and leaves p_ behind them. Pairing
    // of surrogates is left to the caller.
    unsigned unicode_escape() {  // p_ at the 'u'
        if (end_ - p_ < 5) fail("invalid \\u escape");
        unsigned v = 0;
        for (int k = 1; k <= 4; k++) {
            const int h = hex(p_[k]);
            if (h < 0) fail("invalid \\u escape");
            v = v * 16 + unsigned(h);
        }
        p_ += 5;
        return v;
    }
    // Length of the UTF-8 sequence at p_, 0 when it is not valid UTF-8.
    size_t utf8_length() const {
        // The lead byte gives the length n and the smallest value that needs that length; min is
        // used below to refuse overlong forms.
        const auto c = static_cast<unsigned char>(*p_);
        size_t n;
        unsigned min;
        if (c < 0x80) return 1;
        if ((c & 0xE0) == 0xC0)
            n = 2, min = 0x80;
        else if ((c & 0xF0) == 0xE0)
            n = 3, min = 0x800;
        else if ((c & 0xF8) == 0xF0)
            n = 4, min = 0x10000;
        else
            return 0;
        if (size_t(end_ - p_) < n) return 0;
        // The shift keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four.
        unsigned v = c & (0x7F >> n);
        for (size_t k = 1; k < n; k++) {
            const auto d = static_cast<unsigned char>(p_[k]);
            if ((d & 0xC0) != 0x80) return 0;
            v = (v << 6) | (d & 0x3F);
        }
        // C0 80 decodes to 0, below 0x80, and is refused as overlong. Values past 0x10FFFF and
        // encoded surrogates are refused as well.
        if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
        return n;
    }

    // Validates a string and records where it lies, without building its decoded text.
    // string_value relies on the checks made here and repeats none of them, so an escape accepted
    // here must also be handled there.
    uint32_t string() {
        const uint32_t i = node(J::String);
        p_++;  // opening quote
        const char *start = p_;
        for (;;) {
            if (p_ == end_) fail("unterminated string");
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') break;
            if (c < 0x20) fail("control character in a string");
            if (c == '\\') {
                if (++p_ == end_) fail("unterminated string");
                switch (*p_) {
                    case '"':
                    case '\\':
                    case '/':
                    case 'b':
                    case 'f':
                    case 'n':
                    case 'r':
                    case 't': p_++; break;
                    case 'u': {
                        const unsigned v = unicode_escape();
                        // A low surrogate may appear only as the second half of a pair, which the
                        // next test consumes along with the high one.
                        if (v >= 0xDC00 && v <= 0xDFFF) fail("unpaired surrogate in a \\u escape");
                        if (v >= 0xD800 && v <= 0xDBFF) {
                            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                                fail("unpaired surrogate in a \\u escape");
                            // Steps over the backslash, as unicode_escape expects p_ at the u.
                            p_++;
                            const unsigned low = unicode_escape();
                            if (low < 0xDC00 || low > 0xDFFF) fail("unpaired surrogate in a \\u escape");
                        }
                        break;
                    }
                    default: fail("invalid escape in a string");
                }
                continue;
            }
            const size_t n = utf8_length();
            if (!n) fail("invalid UTF-8 in a string");
            p_ += n;
        }
        nodes_[i].raw = std::string_view(start, size_t(p_ - start));
        p_++;  // closing quote
        return i;
    }

    // The outermost container has depth 0, so kMaxJsonDepth nested containers are accepted and one
    // more is refused. This bounds the recursion through value().
    void check_depth(int depth) const {
        if (depth + 1 > kMaxJsonDepth) fail("JSON nested too deeply");
    }

    // Tries the compact numeric form first and falls back to linked child nodes. An empty array
    // stays non-numeric with count 0 and first 0.
    uint32_t array(int depth) {
        check_depth(depth);
        const uint32_t i = node(J::Array);
        p_++;
        skip_space();
        if (p_ < end_ && *p_ == ']') {
            p_++;
            return i;
        }
        uint32_t last = 0;
        if (p_ < end_ && starts_number(*p_)) {
            if (numeric_elements(i)) return i;
            // Copied at once, because a nested array parsed further down can overwrite
            // last_child_.
            last = last_child_;
        }
        for (;;) {
            const uint32_t child = value(depth + 1);
            if (last)
                nodes_[last].next = child;
            else
                nodes_[i].first = child;
            last = child;
            nodes_[i].count++;
            skip_space();
            if (p_ < end_ && *p_ == ',') {
                p_++;
                // Going round again demands another value, so a trailing comma as in [[1],] is an
                // error.
                continue;
            }
            if (p_ < end_ && *p_ == ']') {
                p_++;
                return i;
            }
            fail("expected ',' or ']'");
        }
    }

    // Links the keys in text order and hangs each value on its key. Duplicate names are kept in
    // the chain; the lookup in the reader decides which one counts.
    uint32_t object(int depth) {
        check_depth(depth);
        const uint32_t i = node(J::Object);
        p_++;
        skip_space();
        if (p_ < end_ && *p_ == '}') {
            p_++;
            return i;
        }
        uint32_t last = 0;
        for (;;) {
            skip_space();
            if (p_ == end_ || *p_ != '"') fail("expected a member name");
            const uint32_t key = string();
            skip_space();
            if (p_ == end_ || *p_ != ':') fail("expected ':'");
            p_++;
            // Parsed into a local first, since parsing the value can grow nodes_ and move the key
            // node.
            const uint32_t v = value(depth + 1);
            nodes_[key].value = v;
            if (last)
                nodes_[last].next = key;
            else
                nodes_[i].first = key;
            last = key;
            nodes_[i].count++;
            skip_space();
            if (p_ < end_ && *p_ == ',') {
                p_++;
                // The next round requires a quote, so {"a":1,} fails with "expected a member
                // name".
                continue;
            }
            if (p_ < end_ && *p_ == '}') {
                p_++;
                return i;
            }
            fail("expected ',' or '}'");
        }
    }

    const char *text_;
    const char *p_;
    const char *end_;
    std::vector<JNode> &nodes_;
    std::vector<JNumber> &numbers_;
    // Hands the end of the child chain from numeric_elements to array when a numeric array turns
    // out to be mixed.
    uint32_t last_child_ = 0;
};

// The text of a string node with its escapes resolved.
std::string string_value(const JNode &n) {
    // Most names and types contain no escape and can be copied as they are.
    if (n.raw.find('\\') == std::string_view::npos) return std::string(n.raw);
    std::string s;
    for (size_t i = 0; i < n.raw.size(); i++) {
        char c = n.raw[i];
        if (c != '\\') {
            s += c;
            continue;
        }
        // Reading past the backslash stays in bounds because the parser refused strings that end
        // inside an escape.
        c = n.raw[++i];
        switch (c) {
            case 'b': s += '\b'; break;
            case 'f': s += '\f'; break;
            case 'n': s += '\n'; break;
            case 'r': s += '\r'; break;
            case 't': s += '\t'; break;
            case 'u': {
                auto hex4 = [&](size_t at) {
                    unsigned v = 0;
                    for (size_t k = 0; k < 4; k++) {
                        const char h = n.raw[at + k];
                        // Setting bit 0x20 folds A to F onto a to f. The digits were checked by
                        // the parser, so there is no error case.
                        v = v * 16 + unsigned(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    }
                    return v;
                };
                // i stands at the u, so the digits begin at i + 1; adding 4 leaves i on the last
                // digit, and the loop steps past it.
                unsigned v = hex4(i + 1);
                i += 4;
                if (v >= 0xD800 && v <= 0xDBFF) {
                    v = 0x10000 + ((v - 0xD800) << 10) + (hex4(i + 3) - 0xDC00);
                    i += 6;
                }
                // Encodes the code point as UTF-8 in one to four bytes; 0xE9 takes the second
                // branch and becomes C3 A9.
                if (v < 0x80)
                    s += char(v);
                else if (v < 0x800)
                    s += char(0xC0 | (v >> 6)), s += char(0x80 | (v & 0x3F));
                else if (v < 0x10000)
                    s += char(0xE0 | (v >> 12)), s += char(0x80 | ((v >> 6) & 0x3F)), s += char(0x80 | (v & 0x3F));
                else
                    s += char(0xF0 | (v >> 18)), s += char(0x80 | ((v >> 12) & 0x3F)),
                        s += char(0x80 | ((v >> 6) & 0x3F)), s += char(0x80 | (v & 0x3F));
                break;
            }
            default: s += c; break;  // '"', '\\', '/'
        }
    }
    return s;
}

// ---- geometry reader ---------------------------------------------------------------

class GeoJsonReader {
public:
    // The vectors must be complete by now: the methods hold references to nodes while they
    // recurse, and those stay valid only because nothing is added.
    GeoJsonReader(const std::vector<JNode> &nodes, const std::vector<JNumber> &numbers)
        : nodes_(nodes), numbers_(numbers) {}

    // Fills geom from the tree. Nested items add their points, lines and polygons to the same flat
    // geometry, while the type comes from the outermost object.
    void read(orbeGeomColl *geom, uint32_t root) {
        geom_ = geom;
        geom->srid = 4326;
        geom->declared_type = geometry(root, 0);
        const JNode &obj = nodes_[root];
        // Looked up on the outermost object only, so a "crs" inside a member of a collection has
        // no effect.
        if (const uint32_t crs = member(obj, "crs")) geom->srid = crs_srid(crs);
    }

private:
    [[noreturn]] void fail(uint32_t at, const char *what) const { throw JsonFault{nodes_[at].pos, what}; }

    // Returns the value node of the named member, or 0 when there is none. If a name occurs twice,
    // the first one wins.
    uint32_t member(const JNode &obj, std::string_view name) const {
        for (uint32_t k = obj.first; k; k = nodes_[k].next) {
            const JNode &key = nodes_[k];
            if (key.raw == name || (key.raw.find('\\') != std::string_view::npos && string_value(key) == name))
                return key.value;
        }
        return 0;
    }

    // Adds what one geometry object holds and returns its class code, 1 to 7. Members it does not
    // look up are ignored.
    int geometry(uint32_t at, int depth) {
        const JNode &obj = nodes_[at];
        if (obj.kind != J::Object) fail(at, "expected a geometry object");
        const uint32_t type = member(obj, "type");
        if (!type) fail(at, "a geometry object needs a \"type\" member");
        if (nodes_[type].kind != J::String) fail(type, "\"type\" must be a string");
        const std::string name = string_value(nodes_[type]);
        int cls = 0;
        // Starts at 1 because slot 0 of the table repeats the collection name, which must be
        // reported as 7.
        for (int c = ORBE_POINT; c <= ORBE_GEOMETRYCOLLECTION && !cls; c++)
            if (name == kGeoJsonTypes[c]) cls = c;
        if (!cls) {
            if (name == "Feature" || name == "FeatureCollection")
                fail(type, "a Feature or FeatureCollection is not a geometry object");
            fail(type, "unknown geometry type");
        }
        if (cls == ORBE_GEOMETRYCOLLECTION) {
            const uint32_t list = member(obj, "geometries");
            if (!list) fail(at, "a GeometryCollection needs a \"geometries\" member");
            if (nodes_[list].kind != J::Array) fail(list, "\"geometries\" must be an array");
            if (depth + 1 >= kMaxJsonDepth) fail(list, "geometry collections nested too deeply");
            // The class returned for a member is dropped, as its items already went into the flat
            // geometry.
            for (uint32_t g = first_element(list, "expected a geometry object"); g; g = nodes_[g].next)
                geometry(g, depth + 1);
            return cls;
        }
        const uint32_t coords = member(obj, "coordinates");
        if (!coords) fail(at, "a geometry object needs a \"coordinates\" member");
        switch (cls) {
            case ORBE_POINT:
                // An EMPTY point adds no item; the class returned below becomes the declared type
                // when this is the outermost object.
                if (array(coords).count == 0) break;  // EMPTY
                position(coords);
                add_point(geom_, coords_[0], coords_[1]);
                break;
            case ORBE_LINESTRING: linestring(coords); break;
            case ORBE_POLYGON: polygon(coords); break;
            case ORBE_MULTIPOINT:
                for (uint32_t p = first_element(coords); p; p = nodes_[p].next) {
                    position(p);
                    add_point(geom_, coords_[0], coords_[1]);
                }
                break;
            case ORBE_MULTILINESTRING:
                for (uint32_t l = first_element(coords); l; l = nodes_[l].next) linestring(l);
                break;
            default:
                for (uint32_t g = first_element(coords); g; g = nodes_[g].next) polygon(g);
                break;
        }
        return cls;
    }

    const JNode &array(uint32_t at) const {
        if (nodes_[at].kind != J::Array) fail(at, "expected an array");
        return nodes_[at];
    }
    // The first element node of an array whose elements must be arrays (or,
    // with another fault text, objects): numbers there are a fault.
    uint32_t first_element(uint32_t at, const char *not_numbers = "expected an array") const {
        const JNode &list = array(at);
        if (list.numeric) {
            // An array such as [1,2] where positions are expected is reported at its first number.
            if (list.count) throw JsonFault{numbers_[list.first].pos, not_numbers};
            return 0;
        }
        return list.first;
    }

    // One position, replacing coords_.
    void position(uint32_t at) {
        coords_.clear();
        append_position(at);
    }
    void append_position(uint32_t at) {
        // Adds exactly two values to coords_ or throws. The length is judged before the form, so
        // [1,2,3] gets the message about Z.
        const JNode &pos = array(at);
        if (pos.count == 3) fail(at, "positions with 3 values (Z) are not supported");
        if (pos.count > 3) fail(at, "positions with more than 2 values are not supported");
        if (pos.count < 2) fail(at, "a position needs 2 numbers");
        if (pos.numeric) {
            coords_.push_back(numbers_[pos.first].value);
            coords_.push_back(numbers_[pos.first + 1].value);
            return;
        }
        // Reached by a two-element array with something other than a number in it, such as
        // [1,"a"]; the fault points at that element.
        for (uint32_t v = pos.first; v; v = nodes_[v].next) {
            if (nodes_[v].kind != J::Number) fail(v, "expected a number");
            coords_.push_back(nodes_[v].number);
        }
    }
    // Positions of an array into coords_ (appended); returns their number.
    int positions(uint32_t at) {
        const JNode &list = array(at);
        // Checked before the positions are copied, and it keeps the count within int for the
        // return below.
        if (list.count > kMaxVertices) fail(at, "too many points");
        for (uint32_t p = first_element(at); p; p = nodes_[p].next) append_position(p);
        return int(list.count);
    }
    // Clears coords_ first, because the members of a MultiLineString pass through here one after
    // another and share the buffer.
    void linestring(uint32_t at) {
        coords_.clear();
        const int n = positions(at);
        if (n == 0) return;  // EMPTY
        if (const char *fault = linestring_fault(n)) fail(at, fault);
        add_linestring(geom_, coords_.data(), n);
    }
    // Collects the rings back to back in coords_ with their lengths in sizes_, and adds the
    // polygon after the last ring has been checked.
    void polygon(uint32_t at) {
        coords_.clear();
        sizes_.clear();
        for (uint32_t r = first_element(at); r; r = nodes_[r].next) {
            // Marks where this ring starts, so that the ring check sees its own vertices and not
            // those of earlier rings.
            const size_t start = coords_.size();
            const int n = positions(r);
            if (const char *fault = ring_fault(coords_.data() + start, n)) fail(r, fault);
            sizes_.push_back(n);
        }
        add_polygon(geom_, coords_, sizes_);
    }

    // The SRID a legacy "crs" member names.
    int crs_srid(uint32_t at) const {
        const JNode &crs = nodes_[at];
        // A null "crs" leaves the default SRID in place.
        if (crs.kind == J::Null) return 4326;
        if (crs.kind != J::Object) fail(at, "\"crs\" must be an object");
        const uint32_t props = member(crs, "properties");
        // A missing "properties", or one that is not an object, ends as name 0 and so gives the
        // same message as a missing name.
        const uint32_t name = props && nodes_[props].kind == J::Object ? member(nodes_[props], "name") : 0;
        if (!name || nodes_[name].kind != J::String) fail(at, "unsupported \"crs\": only named EPSG codes are read");
        const std::string text = string_value(nodes_[name]);
        if (text == "urn:ogc:def:crs:OGC:1.3:CRS84" || text == "urn:ogc:def:crs:OGC::CRS84") return 4326;
        size_t digits = std::string::npos;
        // The order matters: the last prefix also matches the form with two colons, and would
        // leave ":4326" behind to fail the digit test.
        for (const char *prefix : {"EPSG:", "urn:ogc:def:crs:EPSG::", "urn:ogc:def:crs:EPSG:"})
            if (text.compare(0, std::strlen(prefix), prefix) == 0) {
                digits = std::strlen(prefix);
                break;
            }
        // At most 9 digits are taken, so the largest value, 999999999, fits an int. "EPSG:3857"
        // has its digits from index 5 and gives 3857.
        if (digits == std::string::npos || digits == text.size() || text.size() - digits > 9)
            fail(name, "unsupported \"crs\": expected an EPSG code");
        int srid = 0;
        for (size_t i = digits; i < text.size(); i++) {
            if (text[i] < '0' || text[i] > '9') fail(name, "unsupported \"crs\": expected an EPSG code");
            srid = srid * 10 + (text[i] - '0');
        }
        return srid;
    }

    const std::vector<JNode> &nodes_;
    const std::vector<JNumber> &numbers_;
    orbeGeomColl *geom_ = nullptr;
    std::vector<double> coords_;
    std::vector<int> sizes_;
};

}  // namespace

// Returns false when some number could not be written; out then still holds the text produced up
// to the end.
bool write_geojson(const orbeGeomColl *geom, std::string &out, int max_decimal_digits) {
    GeoJsonWriter w(out, max_decimal_digits);
    w.geometry(geom);
    return w.ok();
}

// Returns null with error set on bad input, and leaves error untouched on success. A geometry
// filled in part before a fault is freed with its GeomPtr.
GeomPtr read_geojson(const char *text, size_t length, std::string &error) {
    GeomPtr geom(orbeAllocGeomColl());
    if (!geom) throw std::bad_alloc();
    // Positions are stored in 32 bits, so longer text is refused before parsing.
    if (length >= UINT32_MAX) {
        error = "invalid GeoJSON at character 0: text too large";
        return nullptr;
    }
    std::vector<JNode> nodes;
    std::vector<JNumber> numbers;
    // Rough guesses to save reallocations; text with denser values simply makes the vectors grow.
    nodes.reserve(length / 24 + 8);
    numbers.reserve(length / 12 + 4);
    try {
        JsonParser parser(text, length, nodes, numbers);
        const uint32_t root = parser.parse();
        GeoJsonReader reader(nodes, numbers);
        reader.read(geom.get(), root);
    } catch (const JsonFault &f) {
        error = "invalid GeoJSON at character " + std::to_string(character_index(text, f.at)) + ": " + f.what;
        return nullptr;
    }
    // The rectangle is computed once, after the last item has been added.
    orbeMbrGeometry(geom.get());
    return geom;
}

}  // namespace nerita
