// network_data.cpp -- reading and writing the network data BLOBs of
// VirtualNetwork (layout in network_data.h).
//
// The reader is the boundary for outside data: every count, length and
// index is checked against the bytes left and the node count before it is
// used, so a damaged BLOB is refused, never read past its end.
#include "network/network_data.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "geometry/byte_reader.h"

namespace nerita::network {

// ---- large arrays --------------------------------------------------------------

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}

void *allocate_large(size_t bytes) {
    if (bytes < 2 * kHugePage) {
        void *p = std::malloc(bytes ? bytes : 1);
        if (!p) throw std::bad_alloc();
        return p;
    }
    void *p = nullptr;
    if (posix_memalign(&p, kHugePage, bytes) != 0) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);  // a hint only; its result does not matter
#endif
    return p;
}

void release_large(void *p) noexcept { std::free(p); }

// ---- lookups -----------------------------------------------------------------

const NetworkNode *Network::find_id(int32_t id) const {
    auto it =
        std::lower_bound(nodes.begin(), nodes.end(), id, [](const NetworkNode &n, int32_t v) { return n.id < v; });
    return it != nodes.end() && it->id == id ? &*it : nullptr;
}

const NetworkNode *Network::find_code(const char *text) const {
    auto it = std::lower_bound(nodes.begin(), nodes.end(), text,
                               [this](const NetworkNode &n, const char *v) { return std::strcmp(code(n), v) < 0; });
    return it != nodes.end() && std::strcmp(code(*it), text) == 0 ? &*it : nullptr;
}

// ---- reading -----------------------------------------------------------------

namespace {

// A marker byte followed by an int16 length and that many bytes holding a
// zero-terminated name.
bool read_name(ByteReader &r, unsigned char expected_marker, std::string &name) {
    if (!r.has(3) || r.u8() != expected_marker) return false;
    const int16_t length = r.i16();
    if (length < 0 || !r.has(size_t(length))) return false;
    const char *field = reinterpret_cast<const char *>(r.here());
    name.assign(field, strnlen(field, size_t(length)));
    r.skip(size_t(length));
    return true;
}

// Little-endian numbers at p; the caller has checked that they lie inside
// the BLOB.  Node blocks hold millions of these, so they are read in place
// rather than through a cursor call per field: on a little-endian machine
// each is a single unaligned load.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
template <class T>
inline T load_le(const unsigned char *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline int16_t le16(const unsigned char *p) { return load_le<int16_t>(p); }
inline int32_t le32(const unsigned char *p) { return load_le<int32_t>(p); }
inline double le64(const unsigned char *p) { return load_le<double>(p); }
#else
inline int16_t le16(const unsigned char *p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
inline int32_t le32(const unsigned char *p) {
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}
inline double le64(const unsigned char *p) {
    uint64_t u = 0;
    for (int i = 7; i >= 0; i--) u = (u << 8) | p[i];
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}
#endif

}  // namespace

bool NetworkReader::header(const unsigned char *blob, size_t size) {
    if (!blob || size < 9) return false;
    ByteReader r(blob, size, true);
    if (r.u8() != marker::kStart || r.u8() != marker::kHeader) return false;
    Network net;
    net.node_count = r.i32();
    if (net.node_count < 1) return false;
    const unsigned char kind = r.u8();
    if (kind != marker::kTextCodes && kind != marker::kIntegerIds) return false;
    net.text_codes = kind == marker::kTextCodes;
    net.code_length = r.u8();
    if (!read_name(r, marker::kTableName, net.table_name) || !read_name(r, marker::kFromColumn, net.from_column) ||
        !read_name(r, marker::kToColumn, net.to_column) || !read_name(r, marker::kGeometryColumn, net.geometry_column))
        return false;
    if (!r.has(1) || r.u8() != marker::kEnd) return false;
    // Every node needs a record of its own in the blocks that follow.
    const size_t block_bytes = data_bytes_ > size ? data_bytes_ - size : 0;
    if (uint64_t(net.node_count) > block_bytes / min_node_record(net.text_codes, net.code_length)) return false;
    net.nodes.resize_uninitialized(size_t(net.node_count));
    seen_.assign((size_t(net.node_count) + 63) / 64, 0);
    if (net.text_codes) net.codes.assign(size_t(net.node_count) * (size_t(net.code_length) + 1), '\0');
    // Valid blocks hold exactly this many arcs; damaged ones cannot hold more.
    const uint64_t record_bytes = uint64_t(net.node_count) * min_node_record(net.text_codes, net.code_length);
    net.arcs.reserve(size_t((block_bytes - record_bytes) / kArcBytes));
    net_ = std::move(net);
    described_ = 0;
    have_header_ = true;
    return true;
}

unsigned char *NetworkReader::block_space(size_t size) {
    scratch_.resize(size);
    return scratch_.data();
}

bool NetworkReader::check_block(size_t size) { return size <= scratch_.size() && block(scratch_.data(), size); }

bool NetworkReader::block(const unsigned char *start, size_t size) {
    if (!have_header_ || !start || size < 3) return false;
    const unsigned char *const end = start + size;
    if (start[0] != marker::kBlock) return false;
    const int16_t count = le16(start + 1);
    if (count < 1) return false;
    const unsigned char *p = start + 3;
    const size_t id_bytes = net_.text_codes ? size_t(net_.code_length) : 4;
    const size_t fixed = 1 + 4 + id_bytes + 2;  // marker, index, code or id, arc count
    const uint32_t node_count = uint32_t(net_.node_count);
    for (int k = 0; k < count; k++) {
        if (size_t(end - p) < fixed || p[0] != marker::kNode) return false;
        const int32_t index = le32(p + 1);
        if (uint32_t(index) >= node_count) return false;
        uint64_t &seen = seen_[size_t(index) / 64];
        const uint64_t bit = uint64_t(1) << (index % 64);
        if (seen & bit) return false;  // described twice
        seen |= bit;
        NetworkNode &node = net_.nodes[size_t(index)];
        if (net_.text_codes) {
            const char *field = reinterpret_cast<const char *>(p + 5);
            std::memcpy(&net_.codes[size_t(index) * (id_bytes + 1)], field, strnlen(field, id_bytes));
            node.id = -1;
        } else {
            node.id = le32(p + 5);
        }
        const int16_t arc_count = le16(p + 5 + id_bytes);
        p += fixed;
        // The arcs and the end-of-node marker must fit in what is left.
        if (arc_count < 0 || size_t(end - p) < size_t(arc_count) * kArcBytes + 1) return false;
        node.first_arc = int64_t(net_.arcs.size());
        // Every arc: its two markers and an end index below the node count.
        // Checked without a branch per arc; one test per node.
        NetworkArc *out = net_.arcs.grow(size_t(arc_count));
        unsigned bad = 0;
        for (int a = 0; a < arc_count; a++, p += kArcBytes) {
            const int32_t to = le32(p + 5);
            bad |=
                unsigned(p[0] ^ marker::kArc) | unsigned(p[17] ^ marker::kEnd) | unsigned(uint32_t(to) >= node_count);
            out[a] = NetworkArc{to, le32(p + 1), le64(p + 9)};
        }
        if (bad || *p++ != marker::kEnd) return false;
        node.arc_count = arc_count;
        described_++;
    }
    return true;
}

bool NetworkReader::finish(Network &out) {
    // Every node index is described exactly once: no duplicate was accepted,
    // so the count tells whether any is missing.
    if (!have_header_ || described_ != int64_t(net_.node_count)) return false;
    seen_ = std::vector<uint64_t>();
    scratch_ = std::vector<unsigned char>();
    out = std::move(net_);
    net_ = Network();
    have_header_ = false;
    return true;
}

// ---- writing -----------------------------------------------------------------

namespace {

void put_u8(std::vector<unsigned char> &out, unsigned char v) { out.push_back(v); }

void put_i16(std::vector<unsigned char> &out, int v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void put_i32(std::vector<unsigned char> &out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++) out.push_back(static_cast<unsigned char>((u >> (8 * i)) & 0xFF));
}

void put_f64(std::vector<unsigned char> &out, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; i++) out.push_back(static_cast<unsigned char>((u >> (8 * i)) & 0xFF));
}

void put_name(std::vector<unsigned char> &out, unsigned char m, const std::string &name) {
    put_u8(out, m);
    put_i16(out, int(name.size() + 1));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

}  // namespace

std::vector<unsigned char> write_header(const HeaderFields &h) {
    std::vector<unsigned char> out;
    put_u8(out, marker::kStart);
    put_u8(out, marker::kHeader);
    put_i32(out, h.node_count);
    put_u8(out, h.text_codes ? marker::kTextCodes : marker::kIntegerIds);
    put_u8(out, static_cast<unsigned char>(h.code_length));
    put_name(out, marker::kTableName, h.table_name);
    put_name(out, marker::kFromColumn, h.from_column);
    put_name(out, marker::kToColumn, h.to_column);
    put_name(out, marker::kGeometryColumn, h.geometry_column);
    put_u8(out, marker::kEnd);
    return out;
}

size_t node_record_bytes(bool text_codes, int code_length, int32_t arc_count) {
    return 1 + 4 + (text_codes ? size_t(code_length) : 4) + 2 + kArcBytes * size_t(arc_count) + 1;
}

std::vector<unsigned char> write_block(const std::vector<NodeRecord> &nodes, bool text_codes, int code_length) {
    size_t bytes = 3;
    for (const NodeRecord &n : nodes) bytes += node_record_bytes(text_codes, code_length, n.arc_count);
    std::vector<unsigned char> out;
    out.reserve(bytes);
    put_u8(out, marker::kBlock);
    put_i16(out, int(nodes.size()));
    for (const NodeRecord &n : nodes) {
        put_u8(out, marker::kNode);
        put_i32(out, n.index);
        if (text_codes) {
            const size_t used = std::min(n.code->size(), size_t(code_length));
            out.insert(out.end(), n.code->begin(), n.code->begin() + std::ptrdiff_t(used));
            out.insert(out.end(), size_t(code_length) - used, 0);
        } else {
            put_i32(out, n.id);
        }
        put_i16(out, n.arc_count);
        for (int32_t a = 0; a < n.arc_count; a++) {
            const NetworkArc &arc = n.arcs[a];
            put_u8(out, marker::kArc);
            put_i32(out, arc.arc_rowid);
            put_i32(out, arc.to);
            put_f64(out, arc.cost);
            put_u8(out, marker::kEnd);
        }
        put_u8(out, marker::kEnd);
    }
    return out;
}

}  // namespace nerita::network
