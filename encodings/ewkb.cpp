// ewkb.cpp -- WKB/EWKB writer with EMPTY geometries and the strict WKB,
// ISO WKB and EWKB reader of the ST_ functions (see ewkb.h).
#include "encodings/ewkb.h"

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "encodings/body_codec.h"
#include "encodings/empty_geometry.h"
#include "encodings/geom_build.h"
#include "geometry/byte_reader.h"
#include "geometry/model_internal.h"

namespace nerita {
namespace {

// Writes little-endian WKB and EWKB through one shared function, and reads WKB strictly through a
// recursive reader that appends to a flat geometry. The writer computes the exact size first,
// allocates once, then fills the buffer. The reader keeps a single position, offset_, and makes a
// short-lived ByteReader there for each access, because nested items may change the byte order. A
// fault is thrown as a WkbFault from whatever depth it occurs and becomes the error text in
// read_wkb_full, which drops the partly filled geometry.
constexpr unsigned char kLittle = 0x01;

// The result is owned by the caller through out. The rectangle of geom is recomputed as a side
// effect, and an SRID of 0 or below gives plain WKB even when with_srid is set.
bool write_wkb_with(orbeGeomColl *geom, unsigned char *&out, int &out_size, bool with_srid) {
    out = nullptr;
    out_size = 0;
    if (!geom) return false;
    orbeMbrGeometry(geom);
    const int cls = output_class(geom);
    const bool srid = with_srid && geom->srid > 0;
    const bool empty = is_empty_geometry(geom);
    // An EMPTY point still carries two doubles, 16 bytes; the other classes carry a 4-byte zero
    // count.
    const size_t body_size = empty ? (cls == ORBE_POINT ? 16 : 4) : body::bytes(geom, cls);
    // The 5 is the byte order and the class code. POINT EMPTY with SRID 4326 takes 5 + 4 + 16 = 25
    // bytes, LINESTRING EMPTY without an SRID 5 + 4 = 9. The buffer has exactly this size, so a
    // change to what is written below must be matched here.
    const size_t total = 5 + (srid ? 4 : 0) + body_size;
    if (total > size_t(INT_MAX)) return false;
    auto *wkb = static_cast<unsigned char *>(xmalloc(total));
    ByteWriter w(wkb);
    w.u8(kLittle);
    // A point with an SRID gets the code 0x20000001.
    w.i32(int32_t(uint32_t(cls) | (srid ? kEwkbSridFlag : 0u)));
    if (srid) w.i32(geom->srid);
    if (!empty) {
        body::write(w, geom, cls, kLittle);
    } else if (cls == ORBE_POINT) {
        w.f64(std::numeric_limits<double>::quiet_NaN());
        w.f64(std::numeric_limits<double>::quiet_NaN());
    } else {
        w.i32(0);
    }
    out = wkb;
    out_size = int(total);
    return true;
}

// Thrown inside the reader and caught in read_wkb_full; what points to constant text, so nothing
// has to be freed.
struct WkbFault {
    size_t at;
    const char *what;
};

constexpr const char *kTruncated = "data ends inside the geometry";

class WkbFullReader {
public:
    WkbFullReader(const unsigned char *data, size_t size) : data_(data), size_(size) {}

    void read(orbeGeomColl *geom) {
        geom_ = geom;
        int srid = -1;
        // Only the outermost item receives a place for its SRID, and its class becomes the
        // declared type whatever the nested items are.
        geom->declared_type = item(0, 0, &srid);
        geom->srid = srid;
        if (offset_ != size_) throw WkbFault{offset_, "unexpected bytes after the geometry"};
    }

private:
    [[noreturn]] void fail(size_t at, const char *what) const { throw WkbFault{at, what}; }

    // A view at offset_ in the byte order of the current item. Reading from it does not move
    // offset_, so callers advance that themselves.
    ByteReader reader(bool little) const {
        ByteReader r(data_, size_, little);
        r.seek(offset_);
        return r;
    }
    uint32_t u32(bool little) {
        ByteReader r = reader(little);
        if (!r.has(4)) fail(offset_, kTruncated);
        offset_ += 4;
        return uint32_t(r.i32());
    }
    double f64(bool little) {
        ByteReader r = reader(little);
        if (!r.has(8)) fail(offset_, kTruncated);
        offset_ += 8;
        return r.f64();
    }
    // A count of items of at least item_size bytes each, checked against
    // the bytes left before anything is allocated for it.
    uint32_t count(bool little, size_t item_size) {
        const size_t at = offset_;
        const uint32_t n = u32(little);
        // The test runs after the count has been consumed, so it measures the bytes behind it.
        // Widening to 64 bits keeps a count such as 0xFFFFFFFF from turning negative.
        if (!reader(little).fits(int64_t(n), item_size)) fail(at, "count larger than the data");
        return n;
    }
    // n vertices into coords_ (from start).
    void vertices(bool little, uint32_t n) {
        // The caller must have passed n through count() with 16 bytes a vertex and compared it
        // with kMaxVertices; no bounds are checked here.
        ByteReader r = reader(little);
        const size_t start = coords_.size();
        coords_.resize(start + 2 * size_t(n));
        r.vertices(coords_.data() + start, int(n));
        offset_ += size_t(n) * 16;
    }

    // One WKB geometry; `allowed` is the class an item of a multi-geometry
    // must have (0: any).  Returns its class.
    int item(int depth, int allowed, int *srid) {
        const size_t at = offset_;
        if (offset_ >= size_) fail(offset_, kTruncated);
        const unsigned char order = data_[offset_++];
        if (order > 1) fail(at, "unknown byte order");
        const bool little = order == 1;
        const uint32_t code = u32(little);
        if (code & (kEwkbZFlag | kEwkbMFlag)) fail(at + 1, "Z and M coordinates are not supported");
        const uint32_t base = code & 0x0FFFFFFFu;
        // ISO codes add 1000, 2000 or 3000 to the class: 1003 is a polygon with Z, 2001 a point
        // with M. They would fail the next test anyway, but with a less helpful message.
        if (base >= 1000 && base < 4000 && base % 1000 >= 1 && base % 1000 <= 7)
            fail(at + 1, "Z and M coordinates are not supported");
        if (base < 1 || base > 7) fail(at + 1, "unknown geometry type");
        const int cls = int(base);
        if (allowed && cls != allowed) fail(at + 1, "wrong geometry type inside a multi-geometry");
        if (code & kEwkbSridFlag) {
            // A nested SRID is consumed too, or its 4 bytes would be taken for the start of the
            // body.
            const int32_t s = int32_t(u32(little));
            if (srid) *srid = s;
        }
        switch (cls) {
            case ORBE_POINT: point(little); break;
            case ORBE_LINESTRING: linestring(little); break;
            case ORBE_POLYGON: polygon(little); break;
            default: {
                // Collections alone can hold further collections, as classes 4 to 6 require items
                // of class 1 to 3. Bounding them here therefore bounds the recursion.
                if (cls == ORBE_GEOMETRYCOLLECTION && depth + 1 >= kMaxWkbNesting)
                    fail(at, "geometry collections nested too deeply");
                // Codes 4, 5 and 6 require members 1, 2 and 3; a collection passes 0 and accepts
                // any class.
                const int member = cls == ORBE_GEOMETRYCOLLECTION ? 0 : cls - 3;
                // The smallest item is 9 bytes (an EMPTY linestring or polygon).
                const uint32_t n = count(little, 9);
                for (uint32_t i = 0; i < n; i++) item(depth + 1, member, nullptr);
                break;
            }
        }
        return cls;
    }

    void point(bool little) {
        const double x = f64(little);
        const double y = f64(little);
        if (std::isnan(x) && std::isnan(y)) return;  // POINT EMPTY
        add_point(geom_, x, y);
    }
    void linestring(bool little) {
        const size_t at = offset_;
        const uint32_t n = count(little, 16);
        if (n == 0) return;
        // This precedes the conversion of n to int below.
        if (n > kMaxVertices) fail(at, "too many points");
        if (const char *fault = linestring_fault(int(n))) fail(at, fault);
        coords_.clear();
        vertices(little, n);
        add_linestring(geom_, coords_.data(), int(n));
    }
    void polygon(bool little) {
        const uint32_t rings = count(little, 4);
        if (rings == 0) return;
        // The rings are stored back to back in coords_, with their vertex counts in sizes_. The
        // polygon is added after the last ring has passed, so a bad ring adds nothing.
        coords_.clear();
        sizes_.clear();
        for (uint32_t i = 0; i < rings; i++) {
            const size_t at = offset_;
            const uint32_t n = count(little, 16);
            if (n > kMaxVertices) fail(at, "too many points");
            const size_t start = coords_.size();
            vertices(little, n);
            // The check needs the coordinates, so it follows the read; start marks where this ring
            // begins in coords_.
            if (const char *fault = ring_fault(coords_.data() + start, int(n))) fail(at, fault);
            sizes_.push_back(int(n));
        }
        add_polygon(geom_, coords_, sizes_);
    }

    const unsigned char *data_;
    size_t size_;
    size_t offset_ = 0;
    orbeGeomColl *geom_ = nullptr;
    std::vector<double> coords_;
    std::vector<int> sizes_;
};

}  // namespace

bool write_wkb_full(orbeGeomColl *geom, unsigned char *&out, int &out_size) {
    return write_wkb_with(geom, out, out_size, false);
}

bool write_ewkb(orbeGeomColl *geom, unsigned char *&out, int &out_size) {
    return write_wkb_with(geom, out, out_size, true);
}

GeomPtr read_wkb_full(const unsigned char *data, size_t size, std::string &error) {
    GeomPtr geom(orbeAllocGeomColl());
    if (!geom) throw std::bad_alloc();
    // Null data is read as zero bytes and fails as truncated at byte 0.
    if (!data) size = 0;
    WkbFullReader reader(data, size);
    try {
        reader.read(geom.get());
    } catch (const WkbFault &f) {
        error = "invalid WKB at byte " + std::to_string(f.at) + ": " + f.what;
        return nullptr;
    }
    orbeMbrGeometry(geom.get());
    return geom;
}

}  // namespace nerita
