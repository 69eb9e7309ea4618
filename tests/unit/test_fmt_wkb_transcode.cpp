// The straight WKB <-> Nerita BLOB conversions of GeomFromWKB and AsBinary
// against the model path they replace (decode, then encode), byte for byte,
// on random geometries and on damaged copies of them: cut short, bytes
// overwritten, counts made huge or negative, the byte order flipped.  Both
// result forms (the per-thread buffer and the malloc()ed block) must agree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "encodings/nerita_blob.h"
#include "encodings/wkb.h"

namespace {

using Bytes = std::vector<unsigned char>;

// "No result" is an empty optional-like marker: a flag beside the bytes.
struct Result {
    bool made = false;
    Bytes bytes;
    bool operator==(const Result &o) const { return made == o.made && bytes == o.bytes; }
};

Result from_malloced(bool ok, unsigned char *p, int n) {
    Result r;
    if (ok && p) r = {true, Bytes(p, p + n)};
    std::free(p);
    return r;
}

Result from_scratch(bool ok, const nerita::ScratchResult &s) {
    Result r;
    if (ok && s.data) r = {true, Bytes(s.data, s.data + s.size)};
    if (s.owned) std::free(s.data);
    return r;
}

// What decoding and encoding again give.
Result model_blob(const Bytes &wkb, int srid) {
    nerita::GeomPtr g = nerita::decode_wkb(wkb.data(), wkb.size());
    if (!g) return {};
    g->srid = srid;
    unsigned char *out = nullptr;
    int n = 0;
    const bool ok = nerita::encode_nerita_blob(g.get(), out, n);
    return from_malloced(ok, out, n);
}

Result model_wkb(const Bytes &blob) {
    nerita::GeomPtr g = nerita::decode_nerita_blob(blob.data(), blob.size());
    if (!g) return {};
    unsigned char *out = nullptr;
    int n = 0;
    const bool ok = nerita::encode_wkb(g.get(), out, n);
    return from_malloced(ok, out, n);
}

void expect_same_blob(const Bytes &wkb, int srid) {
    const Result want = model_blob(wkb, srid);
    unsigned char *p = nullptr;
    int n = 0;
    const bool ok = nerita::wkb_to_nerita_blob(wkb.data(), wkb.size(), srid, p, n);
    EXPECT_TRUE(from_malloced(ok, p, n) == want) << "malloc form, " << wkb.size() << " bytes";
    nerita::ScratchResult s;
    const bool ok2 = nerita::wkb_to_nerita_blob(wkb.data(), wkb.size(), srid, s);
    EXPECT_TRUE(from_scratch(ok2, s) == want) << "buffer form, " << wkb.size() << " bytes";
}

void expect_same_wkb(const Bytes &blob) {
    const Result want = model_wkb(blob);
    unsigned char *p = nullptr;
    int n = 0;
    const bool ok = nerita::nerita_blob_to_wkb(blob.data(), blob.size(), p, n);
    EXPECT_TRUE(from_malloced(ok, p, n) == want) << "malloc form, " << blob.size() << " bytes";
    nerita::ScratchResult s;
    const bool ok2 = nerita::nerita_blob_to_wkb(blob.data(), blob.size(), s);
    EXPECT_TRUE(from_scratch(ok2, s) == want) << "buffer form, " << blob.size() << " bytes";
}

// Random WKB in either byte order, with nested collections, empty parts,
// zeros of both signs and the odd NaN coordinate.
class WkbMaker {
public:
    explicit WkbMaker(unsigned seed) : rng_(seed) {}

    Bytes make() {
        out_.clear();
        little_ = rng_() % 4 != 0;
        geometry(0);
        return out_;
    }
    std::mt19937 &rng() { return rng_; }

private:
    void u32(uint32_t v) {
        for (int i = 0; i < 4; i++) out_.push_back(little_ ? (v >> (8 * i)) & 0xFF : (v >> (8 * (3 - i))) & 0xFF);
    }
    void f64(double d) {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        for (int i = 0; i < 8; i++) out_.push_back(little_ ? (v >> (8 * i)) & 0xFF : (v >> (8 * (7 - i))) & 0xFF);
    }
    double coordinate() {
        if (rng_() % 50 == 0) return std::nan("");
        // Zeros of both signs compare equal: which one a bound keeps shows
        // the order in which the vertices were folded.
        if (rng_() % 8 == 0) return rng_() % 2 ? 0.0 : -0.0;
        return std::uniform_real_distribution<double>(-1000, 1000)(rng_);
    }
    void vertices(int n) {
        u32(uint32_t(n));
        for (int i = 0; i < 2 * n; i++) f64(coordinate());
    }
    void geometry(int depth) {
        const int cls = depth >= 3 ? 1 + int(rng_() % 3) : 1 + int(rng_() % 7);
        out_.push_back(little_ ? 0x01 : 0x00);
        u32(uint32_t(cls));
        switch (cls) {
            case 1:
                f64(coordinate());
                f64(coordinate());
                break;
            case 2: vertices(int(rng_() % 6)); break;
            case 3: {
                const int rings = int(rng_() % 3);
                u32(uint32_t(rings));
                for (int i = 0; i < rings; i++) vertices(int(rng_() % 7));
                break;
            }
            default: {
                const int parts = int(rng_() % 4);
                u32(uint32_t(parts));
                for (int i = 0; i < parts; i++) geometry(depth + 1);
            }
        }
    }

    std::mt19937 rng_;
    Bytes out_;
    bool little_ = true;
};

// Damaged copies of bytes: each cut, then overwritten bytes and counts.
std::vector<Bytes> damaged(const Bytes &b, std::mt19937 &rng, bool keep_end_marker) {
    std::vector<Bytes> out;
    for (size_t cut = 0; cut < b.size(); cut += 1 + b.size() / 40) {
        Bytes c(b.begin(), b.begin() + long(cut));
        if (keep_end_marker) c.push_back(0xFE);
        out.push_back(c);
    }
    static const uint32_t counts[] = {0u, 1u, 2u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x10000000u, 1000u};
    for (int k = 0; k < 12 && b.size() > 8; k++) {
        Bytes c = b;
        const size_t at = rng() % (c.size() - 4);
        if (k % 2) {
            const uint32_t v = counts[rng() % (sizeof counts / sizeof *counts)];
            std::memcpy(&c[at], &v, 4);
        } else {
            c[at] = static_cast<unsigned char>(rng());
        }
        if (keep_end_marker) c.back() = 0xFE;
        out.push_back(c);
    }
    return out;
}

Bytes blob_of(const Bytes &wkb) {
    unsigned char *p = nullptr;
    int n = 0;
    if (!nerita::wkb_to_nerita_blob(wkb.data(), wkb.size(), 4326, p, n)) return {};
    Bytes b(p, p + n);
    std::free(p);
    return b;
}

}  // namespace

TEST(FmtWkbTranscode, RandomGeometriesMatchTheModelPath) {
    WkbMaker maker(20261221);
    for (int i = 0; i < 3000; i++) {
        const Bytes wkb = maker.make();
        expect_same_blob(wkb, i % 3 ? 4326 : -1);
        const Bytes blob = blob_of(wkb);
        if (!blob.empty()) expect_same_wkb(blob);
    }
}

TEST(FmtWkbTranscode, DamagedInputMatchesTheModelPath) {
    WkbMaker maker(7);
    for (int i = 0; i < 400; i++) {
        const Bytes wkb = maker.make();
        for (const Bytes &d : damaged(wkb, maker.rng(), false)) expect_same_blob(d, 0);
        const Bytes blob = blob_of(wkb);
        if (blob.empty()) continue;
        for (const Bytes &d : damaged(blob, maker.rng(), true)) expect_same_wkb(d);
        Bytes flipped = blob;  // a little-endian body read as big-endian: counts become huge
        flipped[1] = 0x00;
        expect_same_wkb(flipped);
    }
}

TEST(FmtWkbTranscode, ResultsTooLargeToKeepAreHandedOver) {
    // A linestring of 6000 vertices: 96 000 bytes of coordinates.
    Bytes wkb = {0x01, 0x02, 0, 0, 0};
    const uint32_t n = 6000;
    for (int i = 0; i < 4; i++) wkb.push_back((n >> (8 * i)) & 0xFF);
    for (uint32_t i = 0; i < 2 * n; i++) {
        const double d = i * 0.5;
        unsigned char b[8];
        std::memcpy(b, &d, 8);
        wkb.insert(wkb.end(), b, b + 8);
    }
    nerita::ScratchResult s;
    ASSERT_TRUE(nerita::wkb_to_nerita_blob(wkb.data(), wkb.size(), 1, s));
    EXPECT_TRUE(s.owned);
    const Result blob = from_scratch(true, s);
    EXPECT_TRUE(blob == model_blob(wkb, 1));
    expect_same_wkb(blob.bytes);
    // A small one after it is written into the kept buffer again.
    const Bytes point = {0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x40};
    ASSERT_TRUE(nerita::wkb_to_nerita_blob(point.data(), point.size(), 1, s));
    EXPECT_FALSE(s.owned);
    EXPECT_TRUE(from_scratch(true, s) == model_blob(point, 1));
}
