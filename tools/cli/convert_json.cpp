// convert_json.cpp -- the JSON side of "nerita convert": a FeatureCollection
// read one feature at a time, and JSON strings written.
//
// The reader scans the top-level object for its "features" array and hands
// out each element's text; a small strict parser then takes the feature's
// "properties" (scalars kept as values, objects and arrays as their JSON
// text) and the text of its "geometry", which the GeoJSON decoder reads.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tools/cli/convert.h"
#include "tools/cli/json_text.h"
#include "tools/cli/support.h"

namespace nerita::cli {

namespace {

// Reads a FeatureCollection in two stages: a scan over the bytes of the file cuts out one element
// of the array, then a strict parser checks that text and fills a JsonFeature. FeatureReader::next
// drives both, running seek_features on its first call and then capture_value and FeatureParser
// for each feature. The scan keeps its place in file_ and offset_, so features come strictly in
// file order. Errors of both stages leave as Failure with a byte position.
constexpr int kMaxDepth = 64;
constexpr size_t kMaxFeatureBytes = size_t(1) << 30;

// The range of cp picks one to four bytes: the first carries the top bits, the later ones six bits
// each. U+20AC takes the third branch and gives E2 82 AC. Surrogate halves are not tested here;
// string() rejects them first.
void append_utf8(std::string &out, unsigned long cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// A strict parser over one feature's text.
class FeatureParser {
public:
    // text is held by reference and must outlive the parser, so next() keeps it in a local.
    FeatureParser(const std::string &text, const std::string &where) : s_(text), where_(where) {}

    // Members may stand in any order, so the type is judged only after the closing brace. f is
    // filled on the way, and a failure leaves it partly filled. A repeated "properties" appends to
    // the list; a repeated "type" replaces the earlier verdict.
    void parse(JsonFeature &f) {
        space();
        if (!eat('{')) fail("a feature must be an object");
        bool is_feature = false;
        space();
        if (eat('}')) fail("a feature needs \"type\": \"Feature\"");
        do {
            space();
            const std::string key = string();
            space();
            if (!eat(':')) fail("expected ':'");
            space();
            if (key == "type") {
                is_feature = string() == "Feature";
            } else if (key == "geometry") {
                // Taken after the white space, so the substring starts at the value itself.
                // skip_value checks only the JSON, not that it describes a geometry.
                const size_t begin = i_;
                if (literal("null")) {
                    f.has_geometry = false;
                } else {
                    skip_value(0);
                    f.has_geometry = true;
                    f.geometry = s_.substr(begin, i_ - begin);
                }
            } else if (key == "id" && i_ < s_.size() && s_[i_] != '"') {
                // A string id goes to the last branch and is skipped. 12 sets has_id, while 1.5,
                // 1.0 or a value beyond long long comes back as kReal and leaves it false.
                JsonProperty id;
                number(id);
                f.has_id = id.kind == JsonProperty::kInteger;
                f.id = id.integer;
            } else if (key == "properties") {
                if (!literal("null")) properties(f);
            } else {
                skip_value(0);
            }
            space();
        } while (eat(','));
        if (!eat('}')) fail("expected ',' or '}'");
        space();
        if (i_ != s_.size()) fail("text after the feature");
        if (!is_feature) fail("a feature needs \"type\": \"Feature\"");
    }

private:
    [[noreturn]] void fail(const std::string &what) { throw Failure(where_ + ": " + what); }
    void space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) i_++;
    }
    bool eat(char c) {
        if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
        return false;
    }
    // Moves on only for a full match. Near the end compare sees a shorter piece and reports a
    // difference; it needs i_ to be at most s_.size(), which the parser keeps everywhere. What
    // follows the word is the caller's concern: after nullx, the x fails as a missing comma or
    // brace.
    bool literal(const char *word) {
        const size_t n = std::strlen(word);
        if (s_.compare(i_, n, word) != 0) return false;
        i_ += n;
        return true;
    }
    unsigned hex4() {
        if (i_ + 4 > s_.size()) fail("bad \\u escape");
        unsigned v = 0;
        for (int k = 0; k < 4; k++) {
            const char c = s_[i_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= unsigned(c - 'A' + 10);
            else
                fail("bad \\u escape");
        }
        return v;
    }
    std::string string() {
        if (!eat('"')) fail("expected a string");
        std::string out;
        for (;;) {
            if (i_ >= s_.size()) fail("unterminated string");
            const char c = s_[i_++];
            if (c == '"') return out;
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
            // and be refused as a control character.
            if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) fail("unterminated string");
            const char e = s_[i_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned long cp = hex4();
                    // A high half must be followed at once by an escaped low half. D83D and DE00
                    // give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        if (!literal("\\u")) fail("lone surrogate in a string");
                        const unsigned low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF) fail("lone surrogate in a string");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp < 0xE000) {
                        fail("lone surrogate in a string");
                    }
                    append_utf8(out, cp);
                    break;
                }
                default: fail("bad escape in a string");
            }
        }
    }
    // A number: its text checked against the JSON grammar.
    void number(JsonProperty &p) {
        const size_t begin = i_;
        eat('-');
        // A leading zero stands alone: of 012 only the 0 is taken, and the caller then fails at
        // the 1.
        if (eat('0')) {
        } else if (i_ < s_.size() && s_[i_] >= '1' && s_[i_] <= '9') {
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) i_++;
        } else {
            fail("expected a value");
        }
        bool integral = true;
        if (eat('.')) {
            integral = false;
            if (i_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_]))) fail("bad number");
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) i_++;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            integral = false;
            i_++;
            if (!eat('+')) eat('-');
            if (i_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_]))) fail("bad number");
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) i_++;
        }
        const std::string text = s_.substr(begin, i_ - begin);
        if (integral) {
            // strtoll does not clear errno, so a stale value would pass for an overflow. An
            // integer too large for long long, such as 9223372036854775808, falls through and is
            // kept as a real.
            errno = 0;
            const long long v = std::strtoll(text.c_str(), nullptr, 10);
            if (errno == 0) {
                p.kind = JsonProperty::kInteger;
                p.integer = v;
                return;
            }
        }
        p.kind = JsonProperty::kReal;
        p.real = std::strtod(text.c_str(), nullptr);
        if (!std::isfinite(p.real)) fail("number out of range");
    }
    // Checks one value and moves i_ behind it. The results of string() and number() are dropped,
    // but their checks still apply, so a bad escape fails even in a member that is not kept. Each
    // nesting level is one recursive call, and kMaxDepth bounds the stack they take.
    void skip_value(int depth) {
        if (depth > kMaxDepth) fail("nested too deeply");
        space();
        if (i_ >= s_.size()) fail("expected a value");
        const char c = s_[i_];
        if (c == '"') {
            string();
        } else if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            i_++;
            space();
            if (eat(close)) return;
            do {
                space();
                if (c == '{') {
                    string();
                    space();
                    if (!eat(':')) fail("expected ':'");
                }
                skip_value(depth + 1);
                space();
            } while (eat(','));
            if (!eat(close)) fail(std::string("expected ',' or '") + close + "'");
        } else if (literal("true") || literal("false") || literal("null")) {
        } else {
            JsonProperty ignored;
            number(ignored);
        }
    }
    // Adds one JsonProperty per member in file order, repeated names included. Booleans have no
    // kind of their own and become the integers 1 and 0.
    void properties(JsonFeature &f) {
        if (!eat('{')) fail("\"properties\" must be an object or null");
        space();
        if (eat('}')) return;
        do {
            space();
            JsonProperty p;
            p.name = string();
            space();
            if (!eat(':')) fail("expected ':'");
            space();
            if (i_ >= s_.size()) fail("expected a value");
            const char c = s_[i_];
            if (c == '"') {
                p.kind = JsonProperty::kText;
                p.text = string();
            } else if (c == '{' || c == '[') {
                const size_t begin = i_;
                // Starts at 1 because the value already lies inside the properties object. Its
                // text is copied as written, spacing and escapes included.
                skip_value(1);
                p.kind = JsonProperty::kText;
                p.text = s_.substr(begin, i_ - begin);
            } else if (literal("true")) {
                p.kind = JsonProperty::kInteger, p.integer = 1;
            } else if (literal("false")) {
                p.kind = JsonProperty::kInteger, p.integer = 0;
            } else if (literal("null")) {
                p.kind = JsonProperty::kNull;
            } else {
                number(p);
            }
            f.properties.push_back(std::move(p));
            space();
        } while (eat(','));
        if (!eat('}')) fail("expected ',' or '}'");
    }

    const std::string &s_;
    std::string where_;
    size_t i_ = 0;
};

}  // namespace

int FeatureReader::get() {
    const int c = std::fgetc(file_);
    if (c != EOF) offset_++;
    return c;
}

// The byte goes back into the stream, so offset_ stays put. stdio promises one byte of pushback,
// which is as far as the reader looks ahead.
int FeatureReader::peek() {
    const int c = std::fgetc(file_);
    if (c != EOF) std::ungetc(c, file_);
    return c;
}

void FeatureReader::skip_space() {
    for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) get();
}

void FeatureReader::fail(const std::string &what) {
    throw Failure(name_ + " at byte " + std::to_string(offset_) + ": " + what);
}

void FeatureReader::expect(char c) {
    skip_space();
    if (get() != c) fail(std::string("expected '") + c + "'");
}

// A string's text as it stands in the file (escapes not decoded), quotes
// included.
std::string FeatureReader::read_string_raw() {
    // The first byte is taken untested, so the caller must have seen the opening quote.
    std::string out(1, char(get()));
    for (;;) {
        const int c = get();
        if (c == EOF) fail("unterminated string");
        out += char(c);
        if (c == '"') return out;
        // The byte after a backslash is copied along with it, so an escaped quote does not end the
        // string.
        if (c == '\\') {
            const int e = get();
            if (e == EOF) fail("unterminated string");
            out += char(e);
        }
    }
}

// One JSON value's text (out null: skipped); strings, objects and arrays
// are matched, the rest is checked by the feature parser.
void FeatureReader::capture_value(std::string *out) {
    skip_space();
    // Braces and brackets share one count, as only the end of the value matters here;
    // FeatureParser checks their pairing in a feature. At depth 0 a string or a closing bracket
    // completes the value, and a scalar stops before a comma, white space or the bracket of the
    // enclosing value, which stays unread.
    int depth = 0;
    std::string scratch;
    std::string &text = out ? *out : scratch;
    text.clear();
    for (;;) {
        const int c = peek();
        if (c == EOF) fail("unexpected end of file");
        if (c == '"') {
            const std::string s = read_string_raw();
            if (out) text += s;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxDepth) fail("nested too deeply");
            text += char(get());
        } else if (c == '}' || c == ']') {
            if (depth == 0) return;  // ends the enclosing value
            depth--;
            text += char(get());
        } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            return;
        } else {
            text += char(get());
        }
        // Emptying scratch at each step keeps a large skipped member from piling up in it.
        if (!out) text.clear();
        if (text.size() > kMaxFeatureBytes) fail("a feature larger than 1 GiB");
        // c is the byte peeked before this step: a closing bracket, or the opening quote of a
        // string since read whole.
        if (depth == 0 && (c == '"' || c == '}' || c == ']')) return;
    }
}

// Leaves the file just behind the opening bracket of "features", ready for next(). Its only other
// way out is a Failure.
bool FeatureReader::seek_features() {
    expect('{');
    for (bool first = true;; first = false) {
        skip_space();
        int c = get();
        if (c == '}') fail("no \"features\" array: not a GeoJSON FeatureCollection");
        if (!first) {
            if (c != ',') fail("expected ',' or '}'");
            skip_space();
            c = get();
        }
        if (c != '"') fail("expected a member name");
        // read_string_raw takes the opening quote itself, so it is put back and offset_ is lowered
        // to match.
        std::ungetc(c, file_);
        offset_--;
        const std::string key = read_string_raw();
        expect(':');
        if (key == "\"features\"") {
            expect('[');
            return true;
        }
        std::string value;
        capture_value(key == "\"type\"" ? &value : nullptr);
        if (key == "\"type\"" && value != "\"FeatureCollection\"")
            fail("\"type\" is " + value + ", not \"FeatureCollection\"");
    }
}

// Once the closing bracket is seen, done_ is set and later calls return false without reading on.
bool FeatureReader::next(JsonFeature &feature) {
    if (!started_) {
        started_ = true;
        seek_features();
    }
    if (done_) return false;
    skip_space();
    if (peek() == ']') {
        get();
        done_ = true;
        return false;
    }
    // A feature must follow the comma: if the array closes there instead, capture_value gives
    // empty text and FeatureParser refuses it.
    if (!first_) expect(',');
    first_ = false;
    std::string text;
    const long at = offset_;
    capture_value(&text);
    // Clears what an earlier call left, since properties are appended and has_id is set only when
    // an id is met.
    feature = JsonFeature();
    FeatureParser(text, name_ + ": the feature at byte " + std::to_string(at + 1)).parse(feature);
    return true;
}

void append_json_string(std::string &out, const std::string &text) { out += json_string(text); }

}  // namespace nerita::cli
