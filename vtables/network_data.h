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
#ifndef NERITA_VTABLES_NETWORK_DATA_H
#define NERITA_VTABLES_NETWORK_DATA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nerita::network {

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

// An arc as stored in its start node's record.
struct NetworkArc {
    int32_t to;  // index of the end node
    int32_t arc_rowid;
    double cost;
};

struct NetworkNode {
    int32_t index = 0;
    int32_t id = 0;  // -1 with text codes
    int32_t arc_count = 0;
    int64_t first_arc = 0;  // position of the node's arcs in Network::arcs
    int64_t code_at = 0;    // position of the zero-terminated code in Network::codes
};

struct Network {
    int32_t code_length = 0;
    bool text_codes = false;
    int32_t node_count = 0;
    std::string table_name, from_column, to_column, geometry_column;
    std::vector<NetworkNode> nodes;  // by node index, sorted by id or code
    std::vector<NetworkArc> arcs;    // each node's arcs contiguous, in stored order
    std::vector<char> codes;         // the codes of a text-code network

    const NetworkArc *arcs_of(const NetworkNode &n) const { return arcs.data() + n.first_arc; }
    // The node's code; "" in an integer-id network.
    const char *code(const NetworkNode &n) const { return text_codes ? codes.data() + n.code_at : ""; }
    // Binary search over the node array; null when absent.
    const NetworkNode *find_id(int32_t id) const;
    const NetworkNode *find_code(const char *code) const;
};

// Builds a Network from the BLOBs of a network data table in "Id" order.
class NetworkReader {
public:
    // The first BLOB: false when it is not a valid header.
    bool header(const unsigned char *blob, size_t size);
    // Every later BLOB: false when it is not a valid node block.
    bool block(const unsigned char *blob, size_t size);
    // After the last BLOB: false unless a header was read and every node
    // index was described exactly once.  The network is moved into out.
    bool finish(Network &out);

private:
    bool have_header_ = false;
    Network net_;
    std::vector<NetworkNode> read_;  // node records in reading order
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
// Most node records one block can hold (int16 count).
constexpr int32_t kMaxNodesPerBlock = 32767;

std::vector<unsigned char> write_header(const HeaderFields &h);
// Bytes of one node record in a network with the given code length.
size_t node_record_bytes(bool text_codes, int code_length, int32_t arc_count);
std::vector<unsigned char> write_block(const std::vector<NodeRecord> &nodes, bool text_codes, int code_length);

}  // namespace nerita::network

#endif
