// wkb_transcode.cpp -- WKB to Nerita BLOB and back without the geometry
// model, for "GeomFromWKB" and "AsBinary".
//
// Both formats share their bodies (points, vertex lists, rings and the items
// of a multi-geometry), so a conversion scans the input body once, with the
// very rules of the model decoders (a body that runs out keeps what was read,
// a polygon cut short keeps empty ring slots, a nested multi-geometry is read
// as its parts in WKB and not decoded in a Nerita BLOB), notes where each
// item sits, and then writes the output in one
// allocation: all points, then all linestrings, then all polygons.  The SQL
// functions take the result in a per-thread buffer that the engine copies
// (its result registers keep their memory from row to row, so no
// allocation is made per row at all); other callers get a malloc()ed block.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encodings/body_codec.h"
#include "encodings/nerita_blob.h"
#include "encodings/nerita_blob_layout.h"
#include "encodings/wkb.h"
#include "geometry/byte_reader.h"
#include "geometry/model_internal.h"

namespace nerita {
namespace {

struct Item {
    int kind;        // ORBE_POINT, ORBE_LINESTRING or ORBE_POLYGON
    size_t at;       // offset of the body: X, the vertex count or the ring count
    int count;       // vertices of a linestring, announced rings of a polygon
    int rings_read;  // rings of a polygon present in the input
};

// Scratch lists longer than this are released rather than kept.
constexpr size_t kKeptItems = 4096;

class BodyScan {
public:
    // bounds: whether the rectangle of the vertices is wanted (WKB has none
    // to write, so the way out skips the folding).
    BodyScan(const unsigned char *data, size_t size, bool little, body::Nested nested, bool bounds,
             std::vector<Item> &scratch)
        : items(scratch), r_(data, size, little), same_order_(little == kLittleEndianHost), bounds_(bounds),
          nested_(nested) {
        if (items.capacity() > kKeptItems) std::vector<Item>().swap(items);
        items.clear();
    }

    // Scans the body of class cls starting at offset body.
    void scan(int cls, size_t body) {
        r_.seek(body);
        switch (cls) {
            case ORBE_POINT: point(); break;
            case ORBE_LINESTRING: linestring(); break;
            case ORBE_POLYGON: polygon(); break;
            case ORBE_MULTIPOINT:
            case ORBE_MULTILINESTRING:
            case ORBE_MULTIPOLYGON:
            case ORBE_GEOMETRYCOLLECTION: too_deep = !members(1); break;
            default: break;
        }
        // The rectangle as the model computes it from the output: the points,
        // then the linestrings, then the polygons, each in input order.  With
        // a strict comparison the first of equal values stays, so the order
        // shows in the sign of a zero bound (0 against -0).
        if (!bounds_) return;
        for (const Bounds &b : bounds_of_) {
            min_x = b.min_x < min_x ? b.min_x : min_x;
            min_y = b.min_y < min_y ? b.min_y : min_y;
            max_x = b.max_x > max_x ? b.max_x : max_x;
            max_y = b.max_y > max_y ? b.max_y : max_y;
        }
    }

    std::vector<Item> &items;
    int points = 0, lines = 0, polygons = 0;
    // Bytes of the items' bodies as written (both formats share them); every
    // one was checked against the input, so the sum cannot overflow.
    size_t body_bytes = 0;
    bool too_deep = false;  // expanded items nest past kMaxNesting
    double min_x = kEmptyMin, min_y = kEmptyMin, max_x = kEmptyMax, max_y = kEmptyMax;

private:
    // The rectangle of the items of one kind, folded in input order.
    struct Bounds {
        double min_x = kEmptyMin, min_y = kEmptyMin, max_x = kEmptyMax, max_y = kEmptyMax;
    };
    // Written as selects, which compile to min/max instructions: a NaN
    // coordinate compares false and leaves the bound as it is.
    void fold(double x, double y) {
        Bounds &b = bounds_of_[kind_];
        b.min_x = x < b.min_x ? x : b.min_x;
        b.min_y = y < b.min_y ? y : b.min_y;
        b.max_x = x > b.max_x ? x : b.max_x;
        b.max_y = y > b.max_y ? y : b.max_y;
    }
    // Folds n vertices (already checked to fit) into the rectangle.
    void fold_vertices(int n) {
        if (!bounds_) return r_.skip(size_t(n) * 16);
        if (!same_order_) {
            for (int i = 0; i < n; i++) {
                const double x = r_.f64();
                const double y = r_.f64();
                fold(x, y);
            }
            return;
        }
        const unsigned char *p = r_.here();
        for (int i = 0; i < n; i++, p += 16) {
            double xy[2];
            std::memcpy(xy, p, 16);
            fold(xy[0], xy[1]);
        }
        r_.skip(size_t(n) * 16);
    }

    void point() {
        if (!r_.has(16)) return;
        kind_ = 0;
        items.push_back({ORBE_POINT, r_.offset(), 1, 0});
        points++;
        body_bytes += 16;
        fold_vertices(1);
    }

    // Each returns false when scanning must stop.
    bool linestring() {
        if (!r_.has(4)) return false;
        const size_t at = r_.offset();
        const int n = r_.i32();
        if (!r_.fits(n, 16)) return false;
        items.push_back({ORBE_LINESTRING, at, n, 0});
        kind_ = 1;
        lines++;
        body_bytes += 4 + coord_bytes(n);
        fold_vertices(n);
        return true;
    }

    bool polygon() {
        if (!r_.has(4)) return false;
        const size_t at = r_.offset();
        const int rings = r_.i32();
        if (rings <= 0 || !r_.has(4) || !r_.fits(rings, 4)) return false;
        int read = 0;
        size_t ring_bytes = 0;
        bool go_on = true;
        for (int i = 0; i < rings; i++) {
            if (!r_.has(4)) {
                go_on = false;
                break;
            }
            const int v = r_.i32();
            if (!r_.fits(v, 16)) {
                go_on = false;
                break;
            }
            kind_ = 2;
            if (i == 0)
                fold_vertices(v);  // the exterior ring bounds the polygon
            else
                r_.skip(size_t(v) * 16);
            ring_bytes += 4 + coord_bytes(v);
            read++;
        }
        if (read > 0) {
            items.push_back({ORBE_POLYGON, at, rings, read});
            polygons++;
            body_bytes += 4 + ring_bytes + size_t(rings - read) * 4;  // empty ring slots
        }
        return go_on;
    }

    // The items of a multi-geometry at nesting level depth; false when
    // expanded items nest too deep.
    bool members(int depth) {
        if (!r_.has(4)) return true;
        const int count = r_.i32();
        for (int i = 0; i < count; i++) {
            if (!r_.has(5)) return true;
            r_.skip(1);
            const int cls = r_.i32();
            switch (cls) {
                case ORBE_POINT: point(); break;
                case ORBE_LINESTRING: linestring(); break;
                case ORBE_POLYGON: polygon(); break;
                case ORBE_MULTIPOINT:
                case ORBE_MULTILINESTRING:
                case ORBE_MULTIPOLYGON:
                case ORBE_GEOMETRYCOLLECTION:
                    if (nested_ == body::Nested::skipped) break;
                    if (depth >= body::kMaxNesting || !members(depth + 1)) return false;
                    break;
                default: break;
            }
            // A body that does not fit ends that item only; the next one is read
            // where the reader stands (each round uses at least five bytes).
        }
        return true;
    }

    ByteReader r_;
    Bounds bounds_of_[3];  // of the points, the linestrings, the polygons
    int kind_ = 0;         // index in bounds_of_ of the item being scanned
    bool same_order_;
    bool bounds_;
    body::Nested nested_;
};

// Item lists and the result buffer are kept per thread between calls, so
// that a conversion into the buffer allocates nothing at all; one record, so
// that a conversion looks the thread's state up once.
struct Scratch {
    std::vector<Item> items;
    unsigned char *buffer = nullptr;
    size_t capacity = 0;
    Scratch() = default;
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch() { std::free(buffer); }
};

Scratch &thread_scratch() {
    thread_local Scratch scratch;
    return scratch;
}

// Results larger than this are malloc()ed and handed over, not kept.
constexpr size_t kKeptBytes = 64 * 1024;

// Where the result of total bytes is written: the thread's buffer when the
// caller takes one (out.owned false) and the result is small enough, else
// a malloc()ed block (out.owned true).
unsigned char *result_space(Scratch &s, size_t total, bool reuse, ScratchResult &out) {
    out.owned = !reuse || total > kKeptBytes;
    if (out.owned) return static_cast<unsigned char *>(xmalloc(total));
    if (s.capacity < total) {
        size_t grown = s.capacity ? s.capacity : 256;
        while (grown < total) grown *= 2;
        if (grown > kKeptBytes) grown = kKeptBytes;
        void *p = std::realloc(s.buffer, grown);
        if (!p) throw std::bad_alloc();
        s.buffer = static_cast<unsigned char *>(p);
        s.capacity = grown;
    }
    return s.buffer;
}

// Writes little-endian output, copying vertices from the input in its byte
// order.
class Out : public ByteWriter {
public:
    Out(unsigned char *p, const unsigned char *in, bool in_little) : ByteWriter(p), in_(in), in_little_(in_little) {}

    int32_t in_i32(size_t at) const { return load_i32(in_ + at, in_little_); }
    // n vertices of the input at offset at.
    void vertices(size_t at, int n) {
        if (n <= 0) return;
        if (in_little_ && little_endian_arch()) return bytes(in_ + at, size_t(n) * 16);
        for (size_t i = 0; i < size_t(n) * 2; i++) f64(load_f64(in_ + at + 8 * i, in_little_));
    }

private:
    const unsigned char *in_;
    bool in_little_;
};

void write_body(Out &out, const Item &it) {
    switch (it.kind) {
        case ORBE_POINT: out.vertices(it.at, 1); return;
        case ORBE_LINESTRING:
            out.i32(it.count);
            out.vertices(it.at + 4, it.count);
            return;
        default: {
            out.i32(it.count);
            size_t at = it.at + 4;
            for (int i = 0; i < it.rings_read; i++) {
                const int v = out.in_i32(at);
                out.i32(v);
                out.vertices(at + 4, v);
                at += 4 + coord_bytes(v);
            }
            for (int i = it.rings_read; i < it.count; i++) out.i32(0);
        }
    }
}

// Writes the items of a multi-geometry (or the single item) in kind order.
template <class Prefix>
void write_items(Out &out, const BodyScan &scan, bool multi, Prefix &&prefix) {
    if (multi) out.i32(scan.points + scan.lines + scan.polygons);
    for (int kind : {ORBE_POINT, ORBE_LINESTRING, ORBE_POLYGON}) {
        for (const Item &it : scan.items) {
            if (it.kind != kind) continue;
            if (multi) prefix(kind);
            write_body(out, it);
        }
    }
}

// The bytes of the items with, in a multi-geometry, their count and the
// five-byte prefix of each.
size_t items_bytes(const BodyScan &scan, bool multi) {
    return (multi ? 4 + 5 * scan.items.size() : 0) + scan.body_bytes;
}

bool transcode_wkb(const unsigned char *wkb, size_t size, int srid, bool reuse, ScratchResult &out) {
    out = ScratchResult{};
    if (!wkb || size < 5) return false;
    const bool little = wkb[0] == 0x01;
    const int declared = load_i32(wkb + 1, little);
    Scratch &scratch = thread_scratch();
    BodyScan scan(wkb, size, little, body::Nested::expanded, true, scratch.items);
    scan.scan(declared, 5);
    if (scan.too_deep) return false;
    const int cls = class_for(scan.points, scan.lines, scan.polygons, declared);
    if (cls == ORBE_NONE) return false;
    const bool multi = cls >= ORBE_MULTIPOINT;
    const size_t total = blob::kBodyAt + items_bytes(scan, multi) + 1;
    if (total > size_t(INT_MAX)) return false;

    unsigned char *blob = result_space(scratch, total, reuse, out);
    Out w(blob, wkb, little);
    blob::write_header(w, srid, {scan.min_x, scan.min_y, scan.max_x, scan.max_y}, cls);
    write_items(w, scan, multi, [&](int kind) {
        w.u8(blob::kEntity);
        w.i32(kind);
    });
    w.u8(blob::kEnd);
    out.data = blob;
    out.size = int(total);
    return true;
}

bool transcode_blob(const unsigned char *blob, size_t size, bool reuse, ScratchResult &out) {
    out = ScratchResult{};
    if (!nerita_blob_header_ok(blob, size)) return false;
    const bool little = blob[blob::kByteOrderAt] == blob::kLittleEndian;
    const int stored = load_i32(blob + blob::kClassAt, little);
    Scratch &scratch = thread_scratch();
    BodyScan scan(blob, size, little, body::Nested::skipped, false, scratch.items);
    scan.scan(stored, blob::kBodyAt);
    const int declared = stored >= ORBE_POINT && stored <= ORBE_GEOMETRYCOLLECTION ? stored : 0;
    const int cls = class_for(scan.points, scan.lines, scan.polygons, declared);
    if (cls == ORBE_NONE) return false;
    const bool multi = cls >= ORBE_MULTIPOINT;
    const size_t total = 5 + items_bytes(scan, multi);
    if (total > size_t(INT_MAX)) return false;

    unsigned char *wkb = result_space(scratch, total, reuse, out);
    Out w(wkb, blob, little);
    w.u8(0x01);
    w.i32(cls);
    write_items(w, scan, multi, [&](int kind) {
        w.u8(0x01);
        w.i32(kind);
    });
    out.data = wkb;
    out.size = int(total);
    return true;
}

// The malloc()ed form of a result.
bool hand_over(bool ok, const ScratchResult &r, unsigned char *&out, int &out_size) {
    out = ok ? r.data : nullptr;
    out_size = ok ? r.size : 0;
    return ok;
}

}  // namespace

bool wkb_to_nerita_blob(const unsigned char *wkb, size_t size, int srid, unsigned char *&out, int &out_size) {
    ScratchResult r;
    return hand_over(transcode_wkb(wkb, size, srid, false, r), r, out, out_size);
}

bool nerita_blob_to_wkb(const unsigned char *blob, size_t size, unsigned char *&out, int &out_size) {
    ScratchResult r;
    return hand_over(transcode_blob(blob, size, false, r), r, out, out_size);
}

bool wkb_to_nerita_blob(const unsigned char *wkb, size_t size, int srid, ScratchResult &out) {
    return transcode_wkb(wkb, size, srid, true, out);
}

bool nerita_blob_to_wkb(const unsigned char *blob, size_t size, ScratchResult &out) {
    return transcode_blob(blob, size, true, out);
}

}  // namespace nerita
