// network_data.h -- the routing graph of VirtualNetwork and the network data
// BLOBs it is stored in.
//
// A network data table holds, in ascending "Id" order, one header BLOB and
// then node-block BLOBs.  NetworkReader turns those BLOBs, fed one at a time,
// into a Network; it refuses anything that breaks the layout.  The writer
// functions produce the same BLOBs for the network builder.
//
// Layout (all numbers little-endian):
//   header: 0x67 0xC0 N:i32 kind:(0xA6 text codes | 0xB5 integer ids) C:u8
//           0xA0 L:i16 table-name  0xA1 L:i16 from-column
//           0xA2 L:i16 to-column   0xA3 L:i16 geometry-column  0x87
//           (each name L bytes, zero-terminated text at the start)
//   block:  0xED K:i16 then K node records
//   node:   0xDE index:i32 (code: C bytes | id: i32) A:i16
//           A x (0x54 rowid:i32 end-index:i32 cost:f64 0x87) 0x87
#ifndef NERITA_NETWORK_NETWORK_DATA_H
#define NERITA_NETWORK_NETWORK_DATA_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace nerita::network {

// Memory for the large arrays of a network: blocks of several megabytes are aligned to 2 MiB and offered to the kernel
// for huge pages, so that filling them costs a few page faults instead of thousands.
void *allocate_large(size_t bytes);
void release_large(void *p) noexcept;

// A growable array of plain records in large-array memory; growing it
// leaves the new records uninitialised.
template <class T>
class LargeArray {
    static_assert(std::is_trivially_copyable<T>::value, "plain records only");

public:
    LargeArray() = default;
    LargeArray(const LargeArray &) = delete;
    LargeArray &operator=(const LargeArray &) = delete;
    LargeArray(LargeArray &&o) noexcept { swap(o); }
    LargeArray &operator=(LargeArray &&o) noexcept {
        LargeArray(std::move(o)).swap(*this);
        return *this;
    }
    ~LargeArray() { release_large(data_); }

    T *data() { return data_; }
    const T *data() const { return data_; }
    size_t size() const { return size_; }
    T &operator[](size_t i) { return data_[i]; }
    const T &operator[](size_t i) const { return data_[i]; }
    const T *begin() const { return data_; }
    const T *end() const { return data_ + size_; }

    void reserve(size_t n) {
        if (n <= capacity_) return;
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        T *p = static_cast<T *>(allocate_large(n * sizeof(T)));
        if (size_) std::memcpy(p, data_, size_ * sizeof(T));
        release_large(data_);
        data_ = p;
        capacity_ = n;
    }
    // Grows to n records; the new ones are left uninitialised.
    void resize_uninitialized(size_t n) {
        reserve(n);
        size_ = n;
    }
    // Appends n uninitialised records; returns where they lie.
    T *grow(size_t n) {
        if (capacity_ - size_ < n) reserve(std::max(size_ + n, 2 * capacity_));
        T *at = data_ + size_;
        size_ += n;
        return at;
    }

private:
    void swap(LargeArray &o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(capacity_, o.capacity_);
    }
    T *data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

namespace marker {
constexpr unsigned char kStart = 0x67;
constexpr unsigned char kHeader = 0xC0;
constexpr unsigned char kTextCodes = 0xA6;
constexpr unsigned char kIntegerIds = 0xB5;
constexpr unsigned char kTableName = 0xA0;
constexpr unsigned char kFromColumn = 0xA1;
constexpr unsigned char kToColumn = 0xA2;
constexpr unsigned char kGeometryColumn = 0xA3;
constexpr unsigned char kEnd = 0x87;
constexpr unsigned char kBlock = 0xED;
constexpr unsigned char kNode = 0xDE;
constexpr unsigned char kArc = 0x54;
}  // namespace marker

// Size of one stored arc: marker, rowid, end index, cost, end marker.
constexpr size_t kArcBytes = 18;
// Smallest node record: marker, index, id or code, arc count, end marker.
inline size_t min_node_record(bool text_codes, int code_length) {
    return 1 + 4 + (text_codes ? size_t(code_length) : 4) + 2 + 1;
}

// An arc as stored in its start node's record.
struct NetworkArc {
    int32_t to;  // index of the end node
    int32_t arc_rowid;
    double cost;
};

// A node's index is its position in Network::nodes.
struct NetworkNode {
    int32_t id;  // -1 with text codes
    int32_t arc_count;
    int64_t first_arc;  // position of the node's first arc in Network::arcs
};

struct Network {
    int32_t code_length = 0;
    bool text_codes = false;
    int32_t node_count = 0;
    std::string table_name, from_column, to_column, geometry_column;
    LargeArray<NetworkNode> nodes;  // by node index, sorted by id or code
    LargeArray<NetworkArc> arcs;    // each node's arcs back to back, in stored order
    std::vector<char> codes;        // text codes: code_length + 1 bytes per node

    // Position in arcs of the node's i-th arc.
    int64_t arc_offset(const NetworkNode &n, int32_t i) const { return n.first_arc + i; }
    const NetworkArc &arc_at(int64_t pos) const { return arcs[size_t(pos)]; }
    int32_t index_of(const NetworkNode &n) const { return int32_t(&n - nodes.data()); }
    // The node's code; "" in an integer-id network.
    const char *code(const NetworkNode &n) const {
        return text_codes ? codes.data() + size_t(index_of(n)) * (size_t(code_length) + 1) : "";
    }
    // Binary search over the node array; null when absent.
    const NetworkNode *find_id(int32_t id) const;
    const NetworkNode *find_code(const char *code) const;
};

// Builds a Network from the BLOBs of a network data table in "Id" order.
class NetworkReader {
public:
    // data_bytes: the total size of the table's BLOBs; a node count that
    // those bytes could not describe is refused before anything is allocated.
    explicit NetworkReader(size_t data_bytes) : data_bytes_(data_bytes) {}
    // The first BLOB: false when it is not a valid header.
    bool header(const unsigned char *blob, size_t size);
    // Every later BLOB: false when it is not a valid node block.
    bool block(const unsigned char *blob, size_t size);
    // The same in two steps, for callers that read the BLOB themselves:
    // block_space() gives a buffer of size bytes, check_block() then reads
    // what was written there.
    unsigned char *block_space(size_t size);
    bool check_block(size_t size);
    // After the last BLOB: false unless a header was read and every node
    // index was described exactly once.  The network is moved into out.
    bool finish(Network &out);

private:
    size_t data_bytes_;
    bool have_header_ = false;
    int64_t described_ = 0;
    std::vector<uint64_t> seen_;  // one bit per node index
    std::vector<unsigned char> scratch_;
    Network net_;
};

// ---- writing ----------------------------------------------------------------

struct HeaderFields {
    int32_t node_count;
    bool text_codes;
    int code_length;  // 0..255
    std::string table_name, from_column, to_column, geometry_column;
};

struct NodeRecord {
    int32_t index;
    int32_t id;               // integer ids
    const std::string *code;  // text codes
    const NetworkArc *arcs;
    int32_t arc_count;
};

// Longest name the header can hold (its int16 length counts the zero byte).
constexpr size_t kMaxNameBytes = 32766;
// Most arcs one node record can hold (int16 count).
constexpr int32_t kMaxArcsPerNode = 32767;

std::vector<unsigned char> write_header(const HeaderFields &h);
// Bytes of one node record in a network with the given code length.
size_t node_record_bytes(bool text_codes, int code_length, int32_t arc_count);
std::vector<unsigned char> write_block(const std::vector<NodeRecord> &nodes, bool text_codes, int code_length);

}  // namespace nerita::network

#endif
