// network_data.cpp -- reading and writing the network data BLOBs of
// VirtualNetwork (layout in network_data.h).
//
// The reader is the boundary for outside data: every count, length and
// index is checked against the bytes left and the node count before it is
// used, so a damaged BLOB is refused, never read past its end.
#include "vtables/network_data.h"

#include <algorithm>
#include <cstring>

#include "geometry/byte_reader.h"

namespace nerita::network {

// ---- lookups -----------------------------------------------------------------

const NetworkNode *Network::find_id(int32_t id) const {
    // Binary search needs nodes in ascending id order. finish() places nodes by index and does not
    // sort, so the stored indexes must already follow that order.
    auto it =
        std::lower_bound(nodes.begin(), nodes.end(), id, [](const NetworkNode &n, int32_t v) { return n.id < v; });
    // lower_bound returns the first id not below the one sought, so with ids 10, 20, 30 a search
    // for 15 lands on 20 and the equality test turns that into null.
    return it != nodes.end() && it->id == id ? &*it : nullptr;
}

// Codes must ascend in strcmp order, which is bytewise and case-sensitive; code must not be null.
const NetworkNode *Network::find_code(const char *code) const {
    auto it = std::lower_bound(nodes.begin(), nodes.end(), code,
                               [](const NetworkNode &n, const char *v) { return std::strcmp(n.code.c_str(), v) < 0; });
    return it != nodes.end() && std::strcmp(it->code.c_str(), code) == 0 ? &*it : nullptr;
}

// ---- reading -----------------------------------------------------------------

namespace {

// A marker byte followed by an int16 length and that many bytes holding a
// zero-terminated name.
bool read_name(ByteReader &r, unsigned char expected_marker, std::string &name) {
    // Three bytes cover the marker and the int16 length, so both are read after a single check.
    if (!r.has(3) || r.u8() != expected_marker) return false;
    const int16_t length = r.i16();
    if (length < 0 || !r.has(size_t(length))) return false;
    const char *field = reinterpret_cast<const char *>(r.here());
    // strnlen stops at the field's end when it holds no zero byte. The skip below still passes the
    // whole field: a length of 8 holding "road", a zero and three more bytes yields "road" and
    // moves on by 8.
    name.assign(field, strnlen(field, size_t(length)));
    r.skip(size_t(length));
    return true;
}

}  // namespace

bool NetworkReader::header(const unsigned char *blob, size_t size) {
    // The fixed part read before the first name takes 8 bytes (two markers, int32 count, kind,
    // code length), so these reads need no further checks.
    if (!blob || size < 9) return false;
    ByteReader r(blob, size, true);
    if (r.u8() != marker::kStart || r.u8() != marker::kHeader) return false;
    // Fields are gathered in a local and moved into net_ only once the end marker is seen, so a
    // refused header leaves the reader's state as it was.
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
    net_ = std::move(net);
    pending_.clear();
    have_header_ = true;
    return true;
}

// Appends to net_.arcs and pending_ as it goes. Records accepted before a failure stay there, so
// after false the reading has to restart with header().
bool NetworkReader::block(const unsigned char *blob, size_t size) {
    if (!have_header_ || !blob || size < 3) return false;
    ByteReader r(blob, size, true);
    if (r.u8() != marker::kBlock) return false;
    const int16_t count = r.i16();
    if (count < 1) return false;
    // With integer ids the fixed part of a record is 1 + 4 + 4 + 2 = 11 bytes; with 10-byte codes
    // it is 17.
    const size_t id_bytes = net_.text_codes ? size_t(net_.code_length) : 4;
    for (int k = 0; k < count; k++) {
        // marker, index, code or id, arc count
        if (!r.has(1 + 4 + id_bytes + 2) || r.u8() != marker::kNode) return false;
        PendingNode node;
        node.index = r.i32();
        if (node.index < 0 || node.index >= net_.node_count) return false;
        if (net_.text_codes) {
            const char *field = reinterpret_cast<const char *>(r.here());
            // A code that fills its whole field has no zero byte, hence the bounded length.
            node.code.assign(field, strnlen(field, id_bytes));
            node.id = -1;
            r.skip(id_bytes);
        } else {
            node.id = r.i32();
        }
        node.arc_count = r.i16();
        if (!r.fits(node.arc_count, kArcBytes)) return false;
        // The node's arcs start where the shared array now ends: if the first node read has 2
        // arcs, the second gets first_arc 2. A position, unlike a pointer, survives the array
        // growing.
        node.first_arc = int64_t(net_.arcs.size());
        for (int a = 0; a < node.arc_count; a++) {
            if (r.u8() != marker::kArc) return false;
            NetworkArc arc;
            arc.from = node.index;
            arc.arc_rowid = r.i32();
            arc.to = r.i32();
            // Checked against the header's count, since the end node's own record may come in a
            // later block.
            if (arc.to < 0 || arc.to >= net_.node_count) return false;
            arc.cost = r.f64();
            if (r.u8() != marker::kEnd) return false;
            net_.arcs.push_back(arc);
        }
        if (!r.has(1) || r.u8() != marker::kEnd) return false;
        pending_.push_back(std::move(node));
    }
    return true;
}

bool NetworkReader::finish(Network &out) {
    if (!have_header_) return false;
    // Every node index is described exactly once; the node array is only
    // allocated once the records are known to cover it, so a damaged node
    // count cannot ask for more memory than the data itself holds.
    if (pending_.size() != size_t(net_.node_count)) return false;
    // With as many records as nodes and each index already in range, the absence of duplicates
    // proves full coverage. For three nodes, indexes 0, 2, 2 fail at the second 2.
    std::vector<bool> seen(pending_.size(), false);
    for (const PendingNode &p : pending_) {
        if (seen[size_t(p.index)]) return false;
        seen[size_t(p.index)] = true;
    }
    net_.nodes.resize(pending_.size());
    for (PendingNode &p : pending_) {
        // Records may arrive in any index order. Arcs are not moved, so each first_arc stays
        // valid.
        NetworkNode &n = net_.nodes[size_t(p.index)];
        n.index = p.index;
        n.id = p.id;
        n.code = std::move(p.code);
        n.first_arc = p.first_arc;
        n.arc_count = p.arc_count;
    }
    pending_.clear();
    pending_.shrink_to_fit();
    out = std::move(net_);
    // Resets the moved-from network; with have_header_ cleared, block() and finish() refuse until
    // another header is read.
    net_ = Network();
    have_header_ = false;
    return true;
}

// ---- writing -----------------------------------------------------------------

namespace {

void put_u8(std::vector<unsigned char> &out, unsigned char v) { out.push_back(v); }

// Keeps only the low 16 bits, low byte first: 300 becomes 0x2C 0x01. Counts above 32767 would read
// back negative or wrong, so callers must respect the limits in the header file.
void put_i16(std::vector<unsigned char> &out, int v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void put_i32(std::vector<unsigned char> &out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++) out.push_back(static_cast<unsigned char>((u >> (8 * i)) & 0xFF));
}

// memcpy takes the bit pattern without breaking aliasing rules, and shifting from the low end
// gives the same byte order on any host.
void put_f64(std::vector<unsigned char> &out, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; i++) out.push_back(static_cast<unsigned char>((u >> (8 * i)) & 0xFF));
}

void put_name(std::vector<unsigned char> &out, unsigned char m, const std::string &name) {
    put_u8(out, m);
    // The length includes the closing zero, so "from" is stored with length 5.
    put_i16(out, int(name.size() + 1));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

}  // namespace

// Fields must be written in exactly the order NetworkReader::header() reads them, as each name is
// recognised by its marker at a fixed place in the sequence.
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

// Must match what write_block() emits per node. With integer ids and three arcs: 1 + 4 + 4 + 2 +
// 54 + 1 = 66 bytes.
size_t node_record_bytes(bool text_codes, int code_length, int32_t arc_count) {
    return 1 + 4 + (text_codes ? size_t(code_length) : 4) + 2 + kArcBytes * size_t(arc_count) + 1;
}

std::vector<unsigned char> write_block(const std::vector<NodeRecord> &nodes, bool text_codes, int code_length) {
    // The block's marker and its int16 node count.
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
            // Codes are cut or zero-padded to the fixed width: with width 5, "AB" gains three
            // zeros and "ABCDEFG" becomes "ABCDE" with no terminator. The code pointer is followed
            // only for text codes.
            const size_t used = std::min(n.code->size(), size_t(code_length));
            out.insert(out.end(), n.code->begin(), n.code->begin() + std::ptrdiff_t(used));
            out.insert(out.end(), size_t(code_length) - used, 0);
        } else {
            put_i32(out, n.id);
        }
        put_i16(out, n.arc_count);
        for (int32_t a = 0; a < n.arc_count; a++) {
            // The start node is not written per arc; the enclosing record's index implies it.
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
