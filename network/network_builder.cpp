// network_builder.cpp -- orbeBuildNetwork(): turns a table of arcs into the
// network data table that a VirtualNetwork table routes over.
//
//   orbeBuildNetwork(db, "roads", "a", "b", "geom", NULL, NULL, "roads_net", ...)
//   CREATE VIRTUAL TABLE route USING VirtualNetwork(roads_net);
//
// The arcs are read and checked completely first (columns present, nodes all
// integers or all texts and never NULL, geometries single linestrings, costs
// non-negative numbers); only then is the table written, inside one
// savepoint that is rolled back on any failure.  Nodes are numbered in
// ascending id or code order, as the reader's binary search needs.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "encodings/nerita_blob.h"
#include "geometry/support.h"
#include "nerita/measures.h"
#include "nerita/network.h"
#include "network/network_data.h"
#include "sql/engine.h"

namespace nerita::network {

namespace {

using sql::quote_identifier;

// Carries the text that reaches the caller through err_msg. The checks below throw it from any
// depth and orbeBuildNetwork() catches it; running out of memory stays a std::bad_alloc and gets a
// message of its own.
struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string q(const std::string &name) { return quote_identifier(name); }

// Decimal digits of an integer, whatever the process locale.
std::string decimal(int64_t v) {
    // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars() cannot run out
    // of room and its error code needs no test. It writes no terminator; the length comes from
    // res.ptr.
    char digits[24];
    const auto res = std::to_chars(digits, digits + sizeof digits, v);
    return std::string(digits, res.ptr);
}

// has_cost and has_oneway record whether the caller passed a column at all. An empty string cannot
// stand for "none", because an empty column name is accepted as a real name.
struct BuildRequest {
    std::string arcs_table, from_column, to_column, geometry_column, cost_column, oneway_column, network_table;
    bool has_cost = false, has_oneway = false;
    orbeNetworkProgress progress = nullptr;
    void *progress_data = nullptr;
};

// One row of the arcs table, its nodes already turned into node indices
// once every node is known.
struct ArcRow {
    // Checked against the 32-bit range by read_arcs() before it is narrowed, since an arc record
    // stores it in four bytes.
    int32_t rowid;
    // Just one of the two pairs is filled, chosen by text_codes_; the other keeps its zero or
    // empty values.
    int32_t from_id, to_id;          // integer ids
    std::string from_code, to_code;  // text codes
    // Positions in ids_ or codes_, set by number_nodes(); until then they are 0 and mean nothing.
    int32_t from = 0, to = 0;        // node indices
    double cost;
    bool oneway;
};

// Runs one build. Each step leaves its result in the members for the next one, so an object serves
// for a single run(): a second one would append to the keys and rows left from the first.
class NetworkBuilder {
public:
    NetworkBuilder(sqlite3 *db, BuildRequest req) : db_(db), req_(std::move(req)) {}

    // The order matters: read_arcs() fills rows_ and settles the node kind, number_nodes() turns
    // the keys into indices, and link_arcs() uses those indices and then empties rows_. Everything
    // before write_table() just reads the database, so a refused table leaves nothing to undo.
    void run() {
        check_names();
        check_columns();
        check_target_absent();
        read_arcs();
        number_nodes();
        link_arcs();
        write_table();
    }

private:
    sqlite3 *db_;
    BuildRequest req_;
    bool text_codes_ = false;
    bool kind_known_ = false;
    // Length in bytes of the longest code, 0 for integer ids. write_block() pads each code to this
    // width with zero bytes: with codes "A" and "AB12" it is 4, and "A" is stored with three zeros
    // after it.
    int code_length_ = 0;
    std::vector<ArcRow> rows_;
    std::vector<int32_t> ids_;        // sorted distinct ids
    std::vector<std::string> codes_;  // sorted distinct codes
    // The arcs of node i are arcs_[first_arc_[i]] up to, but not including, arcs_[first_arc_[i +
    // 1]]. The extra last entry is the total, so the last node needs no special case.
    std::vector<int64_t> first_arc_;  // per node, into arcs_ (node_count + 1 entries)
    std::vector<NetworkArc> arcs_;

    int32_t node_count() const { return int32_t(text_codes_ ? codes_.size() : ids_.size()); }

    void report(const char *stage, int64_t done, int64_t total) const {
        if (req_.progress) req_.progress(req_.progress_data, stage, done, total);
    }

    std::string engine_error() const { return sqlite3_errmsg(db_); }

    // Any name the engine takes is taken (VirtualNetwork opens every name,
    // written as a quoted identifier, the empty one included); only a name
    // too long for its field of the network data is refused.
    void check_names() const {
        // These four names are the ones write_header() stores. The cost, one-way and network table
        // names are not part of the network data and so have no limit here.
        for (const std::string *name : {&req_.arcs_table, &req_.from_column, &req_.to_column, &req_.geometry_column})
            if (name->size() > kMaxNameBytes) throw BuildError("name too long: " + name->substr(0, 40) + "...");
    }

    void check_columns() const {
        sql::Stmt stmt = sql::prepare(db_, "PRAGMA table_info(" + q(req_.arcs_table) + ")");
        if (!stmt) throw BuildError("cannot read the columns of table " + q(req_.arcs_table) + ": " + engine_error());
        std::vector<std::string> names;
        while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
            const char *name = reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 1));
            names.push_back(name ? name : "");
        }
        // table_info answers an unknown table with no rows rather than an error, so an empty list
        // is the sign of a missing table.
        if (names.empty()) throw BuildError("no such table: " + q(req_.arcs_table));
        // A misspelled column has to be caught here: SQLite can take a double-quoted name that
        // matches no column for a string literal, and the SELECT in read_arcs() would then read
        // constant text instead of failing.
        auto require = [&](const std::string &column, const char *role) {
            for (const std::string &n : names)
                if (strcasecmp(n.c_str(), column.c_str()) == 0) return;
            throw BuildError(std::string(role) + " column " + q(column) + " not found in table " + q(req_.arcs_table));
        };
        require(req_.from_column, "from-node");
        require(req_.to_column, "to-node");
        require(req_.geometry_column, "geometry");
        if (req_.has_cost) require(req_.cost_column, "cost");
        if (req_.has_oneway) require(req_.oneway_column, "one-way");
    }

    void check_target_absent() const {
        // sqlite_master also lists indexes, views and triggers, so one of those with the wanted
        // name stops the build too. Asking now spares the caller a full read of the arcs that
        // would end in a failed CREATE TABLE.
        sql::Stmt stmt = sql::prepare(db_, "SELECT 1 FROM sqlite_master WHERE name = ?1 COLLATE NOCASE");
        if (!stmt) throw BuildError("cannot read the schema: " + engine_error());
        sqlite3_bind_text(stmt.get(), 1, req_.network_table.c_str(), int(req_.network_table.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt.get()) == SQLITE_ROW)
            throw BuildError("table " + q(req_.network_table) + " already exists");
    }

    // Serves as the progress total and as a size hint for rows_. A failure therefore just gives 0;
    // the real read that follows reports its own error.
    int64_t count_rows() const {
        sql::Stmt stmt = sql::prepare(db_, "SELECT count(*) FROM " + q(req_.arcs_table));
        if (!stmt || sqlite3_step(stmt.get()) != SQLITE_ROW) return 0;
        return sqlite3_column_int64(stmt.get(), 0);
    }

    std::string where(sqlite3_int64 rowid, const std::string &column) const {
        return "row " + decimal(rowid) + " of " + q(req_.arcs_table) + ", column " + q(column) + ": ";
    }

    // One node value: sets the network's node kind on the first value and
    // holds every later value to it.
    void read_node(sqlite3_stmt *s, int col, sqlite3_int64 rowid, const std::string &column, int32_t &id,
                   std::string &code) {
        // The type must be taken before any sqlite3_column_text() call, because a conversion may
        // change what SQLite reports for the column.
        const int type = sqlite3_column_type(s, col);
        if (type == SQLITE_NULL) throw BuildError(where(rowid, column) + "NULL node");
        if (type != SQLITE_INTEGER && type != SQLITE_TEXT)
            throw BuildError(where(rowid, column) + "a node must be an INTEGER id or a TEXT code");
        // The from-node of the first row decides the kind, so its own to-node is already held to
        // it.
        if (!kind_known_) {
            text_codes_ = type == SQLITE_TEXT;
            kind_known_ = true;
        }
        if ((type == SQLITE_TEXT) != text_codes_)
            throw BuildError(where(rowid, column) + "nodes must be all INTEGER ids or all TEXT codes");
        if (type == SQLITE_INTEGER) {
            const sqlite3_int64 v = sqlite3_column_int64(s, col);
            if (v < INT32_MIN || v > INT32_MAX) throw BuildError(where(rowid, column) + "node id out of 32-bit range");
            id = int32_t(v);
            return;
        }
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(s, col));
        // Asked after sqlite3_column_text(), so that it counts the bytes of the UTF-8 form just
        // returned.
        const int bytes = sqlite3_column_bytes(s, col);
        // The value is known to be TEXT, not NULL, so a null pointer here means that memory ran
        // out.
        if (!text) throw std::bad_alloc();
        if (bytes == 0) throw BuildError(where(rowid, column) + "empty node code");
        // The reader stops a code at its first zero byte and find_code() compares with strcmp(),
        // so a code with a zero inside would come back shortened and might equal another node's
        // code.
        if (std::strlen(text) != size_t(bytes)) throw BuildError(where(rowid, column) + "node code holds a zero byte");
        // The header keeps the code width in a single byte, which ends at 255.
        if (bytes > 255) throw BuildError(where(rowid, column) + "node code longer than 255 bytes");
        code.assign(text, size_t(bytes));
        code_length_ = std::max(code_length_, bytes);
    }

    // The arc's geometry; returns its planar length.
    double read_geometry(sqlite3_stmt *s, int col, sqlite3_int64 rowid) const {
        const std::string &column = req_.geometry_column;
        if (sqlite3_column_type(s, col) != SQLITE_BLOB) throw BuildError(where(rowid, column) + "not a geometry BLOB");
        const auto *blob = static_cast<const unsigned char *>(sqlite3_column_blob(s, col));
        const int size = sqlite3_column_bytes(s, col);
        GeomPtr geom = size > 0 ? decode_nerita_blob(blob, size_t(size)) : GeomPtr();
        if (!geom) throw BuildError(where(rowid, column) + "not a valid geometry BLOB");
        // Exactly one linestring and nothing beside it: a second line, a point or a polygon in the
        // same collection is refused. The checks apply even when a cost column makes the length
        // unnecessary.
        orbeLinestring *line = geom->first_linestring;
        if (!line || line->next || geom->first_point || geom->first_polygon)
            throw BuildError(where(rowid, column) + "not a LINESTRING");
        if (line->points < 2) throw BuildError(where(rowid, column) + "LINESTRING with fewer than two vertices");
        return orbeMeasureLength(line->coords, line->points);
    }

    double read_cost(sqlite3_stmt *s, int col, sqlite3_int64 rowid) const {
        // The stored type is tested, so a text such as '12' is refused instead of being converted,
        // and NULL does not silently become cost 0.
        const int type = sqlite3_column_type(s, col);
        if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
            throw BuildError(where(rowid, req_.cost_column) + "cost is not a number");
        const double cost = sqlite3_column_double(s, col);
        if (!std::isfinite(cost) || cost < 0)
            throw BuildError(where(rowid, req_.cost_column) + "cost must be a finite number >= 0");
        return cost;
    }

    bool read_oneway(sqlite3_stmt *s, int col, sqlite3_int64 rowid) const {
        if (sqlite3_column_type(s, col) != SQLITE_INTEGER)
            throw BuildError(where(rowid, req_.oneway_column) +
                             "one-way flag must be an INTEGER (0 two-way, else one-way)");
        // Any non-zero value counts, so -1 is one-way as well. NULL has already been refused above
        // and is not taken as two-way.
        return sqlite3_column_int64(s, col) != 0;
    }

    void read_arcs() {
        const int64_t total = count_rows();
        std::string sql =
            "SELECT ROWID, " + q(req_.from_column) + ", " + q(req_.to_column) + ", " + q(req_.geometry_column);
        const int cost_col = req_.has_cost ? 4 : -1;
        // Result columns 0 to 3 are ROWID, from, to and geometry. The one-way flag is column 5
        // after a cost column and column 4 without one; the order of the two appends below has to
        // match.
        const int oneway_col = req_.has_oneway ? (req_.has_cost ? 5 : 4) : -1;
        if (req_.has_cost) sql += ", " + q(req_.cost_column);
        if (req_.has_oneway) sql += ", " + q(req_.oneway_column);
        sql += " FROM " + q(req_.arcs_table) + " ORDER BY ROWID";
        sql::Stmt stmt = sql::prepare(db_, sql);
        if (!stmt) throw BuildError("cannot read table " + q(req_.arcs_table) + ": " + engine_error());
        rows_.reserve(size_t(std::max<int64_t>(total, 0)));
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            sqlite3_stmt *s = stmt.get();
            const sqlite3_int64 rowid = sqlite3_column_int64(s, 0);
            // Arc records hold the ROWID as a 32-bit number; a larger one would be cut and point
            // at a different row.
            if (rowid < INT32_MIN || rowid > INT32_MAX)
                throw BuildError("row " + decimal(rowid) + " of " + q(req_.arcs_table) + ": ROWID out of 32-bit range");
            ArcRow row{};
            row.rowid = int32_t(rowid);
            read_node(s, 1, rowid, req_.from_column, row.from_id, row.from_code);
            read_node(s, 2, rowid, req_.to_column, row.to_id, row.to_code);
            const double length = read_geometry(s, 3, rowid);
            row.cost = cost_col >= 0 ? read_cost(s, cost_col, rowid) : length;
            row.oneway = oneway_col >= 0 && read_oneway(s, oneway_col, rowid);
            rows_.push_back(std::move(row));
            // True once every 65536 rows, which keeps the callback out of the cost of the loop.
            if ((rows_.size() & 0xFFFF) == 0) report("reading arcs", int64_t(rows_.size()), total);
        }
        // The loop also ends on an error. Without this test a read that broke off halfway would be
        // built into a network that lacks the remaining arcs.
        if (rc != SQLITE_DONE) throw BuildError("cannot read table " + q(req_.arcs_table) + ": " + engine_error());
        // An empty table would give a network of no nodes, and NetworkReader::header() refuses a
        // node count below 1.
        if (rows_.empty()) throw BuildError("table " + q(req_.arcs_table) + " holds no arcs");
        report("reading arcs", int64_t(rows_.size()), int64_t(rows_.size()));
    }

    template <class Key>
    static void sort_unique(std::vector<Key> &keys) {
        // std::unique() drops equal neighbours only, so the sort must come first: 7, 3, 7 becomes
        // 3, 7, 7 and then 3, 7.
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }

    template <class Key>
    static int32_t index_of(const std::vector<Key> &keys, const Key &k) {
        // The key must be present: for a missing one this would return the place where it belongs,
        // which is another node's index or the size of the list. number_nodes() looks up only keys
        // it has just collected. With 3, 7, 9 the key 7 gives 1.
        return int32_t(std::lower_bound(keys.begin(), keys.end(), k) - keys.begin());
    }

    void number_nodes() {
        if (text_codes_) {
            // Two keys per row is the size before duplicates are removed; the nodes left are
            // usually fewer, as arcs share them.
            codes_.reserve(rows_.size() * 2);
            for (const ArcRow &r : rows_) {
                codes_.push_back(r.from_code);
                codes_.push_back(r.to_code);
            }
            sort_unique(codes_);  // std::string orders byte-wise, as strcmp does
            for (ArcRow &r : rows_) {
                r.from = index_of(codes_, r.from_code);
                r.to = index_of(codes_, r.to_code);
            }
        } else {
            ids_.reserve(rows_.size() * 2);
            for (const ArcRow &r : rows_) {
                ids_.push_back(r.from_id);
                ids_.push_back(r.to_id);
            }
            sort_unique(ids_);
            for (ArcRow &r : rows_) {
                r.from = index_of(ids_, r.from_id);
                r.to = index_of(ids_, r.to_id);
            }
        }
    }

    // Each node's outgoing arcs, in ROWID order of their rows: the arc of a
    // row from its start node, and for a two-way row also the arc back from
    // its end node.
    void link_arcs() {
        const size_t n = size_t(node_count());
        // A counting sort: count the arcs per node, turn the counts into start positions, then
        // place each arc. Take a two-way row 0 to 1 and a one-way row 0 to 2: the counts are 2, 1,
        // 0, first_arc_ becomes 0, 2, 3, 3, and arcs_ holds the ends 1, 2 for node 0 and 0 for
        // node 1.
        std::vector<int64_t> count(n, 0);
        for (const ArcRow &r : rows_) {
            count[size_t(r.from)]++;
            if (!r.oneway) count[size_t(r.to)]++;
        }
        first_arc_.assign(n + 1, 0);
        for (size_t i = 0; i < n; i++) {
            // A block stores a node's arc count as an int16, so the count is checked before
            // write_block() narrows it.
            if (count[i] > kMaxArcsPerNode) {
                const std::string node = text_codes_ ? codes_[i] : decimal(ids_[i]);
                throw BuildError("node " + node + " has more than " + decimal(kMaxArcsPerNode) + " outgoing arcs");
            }
            first_arc_[i + 1] = first_arc_[i] + count[i];
        }
        arcs_.resize(size_t(first_arc_[n]));
        // The next free slot of each node. It is a copy, because first_arc_ must keep the start
        // positions for write_rows(); the final total is left out as it belongs to no node.
        std::vector<int64_t> fill(first_arc_.begin(), first_arc_.end() - 1);
        for (const ArcRow &r : rows_) {
            // This pass must test oneway just as the counting pass did, or a node would run into
            // its neighbour's slots. The arc back carries the same ROWID and cost as the arc out.
            arcs_[size_t(fill[size_t(r.from)]++)] = NetworkArc{r.to, r.rowid, r.cost};
            if (!r.oneway) arcs_[size_t(fill[size_t(r.to)]++)] = NetworkArc{r.from, r.rowid, r.cost};
        }
        // clear() alone keeps the memory; shrink_to_fit() asks for its return before the blocks
        // are built. Nothing after this point reads rows_.
        rows_.clear();
        rows_.shrink_to_fit();
    }

    void exec(const std::string &sql) const {
        char *err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            // The text belongs to SQLite, so it is copied before sqlite3_free() and before the
            // throw.
            std::string message = err ? err : engine_error();
            sqlite3_free(err);
            throw BuildError(message);
        }
    }

    void insert(sqlite3_stmt *insert, int64_t id, const std::vector<unsigned char> &blob) const {
        // The statement is reused for each row, and SQLite refuses new bindings on a statement
        // that has been stepped but not reset.
        sqlite3_reset(insert);
        sqlite3_bind_int64(insert, 1, id);
        // SQLITE_STATIC makes SQLite keep the pointer without a copy. The callers pass a temporary
        // that lives until this function returns, which covers the step; the next call binds its
        // own BLOB before stepping again.
        sqlite3_bind_blob(insert, 2, blob.data(), int(blob.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE)
            throw BuildError("cannot write table " + q(req_.network_table) + ": " + engine_error());
    }

    void write_rows() const {
        // Must run before the INSERT is prepared, since SQLite resolves the table name at that
        // point.
        exec("CREATE TABLE " + q(req_.network_table) + " (\"Id\" INTEGER PRIMARY KEY, \"NetworkData\" BLOB NOT NULL)");
        sql::Stmt stmt =
            sql::prepare(db_, "INSERT INTO " + q(req_.network_table) + " (\"Id\", \"NetworkData\") VALUES (?1, ?2)");
        if (!stmt) throw BuildError("cannot write table " + q(req_.network_table) + ": " + engine_error());

        HeaderFields h{node_count(),     text_codes_,    code_length_,        req_.arcs_table,
                       req_.from_column, req_.to_column, req_.geometry_column};
        // The header takes Id 0 and the blocks follow from 1 in ascending node order.
        // NetworkReader refuses a block that it is given before the header.
        int64_t id = 0;
        insert(stmt.get(), id++, write_header(h));

        // Blocks of at most 1024 nodes or about 64 KiB.
        const int32_t n = node_count();
        std::vector<NodeRecord> block;
        // The block marker and the int16 node count that write_block() puts before the first node.
        size_t block_bytes = 3;
        // Writes the collected nodes as one row and starts afresh. It does nothing when the block
        // is empty.
        auto flush = [&] {
            if (block.empty()) return;
            insert(stmt.get(), id++, write_block(block, text_codes_, code_length_));
            block.clear();
            block_bytes = 3;
        };
        for (int32_t i = 0; i < n; i++) {
            NodeRecord rec;
            rec.index = i;
            rec.id = text_codes_ ? -1 : ids_[size_t(i)];
            // The record borrows pointers into codes_ and arcs_, so neither may change until its
            // block has been flushed.
            rec.code = text_codes_ ? &codes_[size_t(i)] : nullptr;
            rec.arcs = arcs_.data() + first_arc_[size_t(i)];
            rec.arc_count = int32_t(first_arc_[size_t(i) + 1] - first_arc_[size_t(i)]);
            const size_t bytes = node_record_bytes(text_codes_, code_length_, rec.arc_count);
            // An integer-id node with 4 arcs takes 12 + 4 * 18 = 84 bytes, so 780 of them make 3 +
            // 65520 = 65523 bytes and the next one starts a new block. With 2 arcs (48 bytes) the
            // 1024-node limit comes first. A node larger than the byte limit still gets written,
            // alone in its block, because an empty block is never flushed for it.
            if (!block.empty() && (block.size() >= 1024 || block_bytes + bytes > 65536)) flush();
            block.push_back(rec);
            block_bytes += bytes;
            if (((i + 1) & 0xFFFF) == 0) report("writing nodes", i + 1, n);
        }
        // The last block rarely reaches a limit in the loop, so it is written here.
        flush();
        report("writing nodes", n, n);
    }

    void write_table() const {
        static const char kSavepoint[] = "nerita_build_network";
        // A savepoint works whether or not the caller already has a transaction open, where BEGIN
        // would fail inside one.
        exec(std::string("SAVEPOINT ") + kSavepoint);
        try {
            write_rows();
            // Inside the try because, with no outer transaction, this is the commit and can fail
            // itself; the table is then rolled back like after any other error.
            exec(std::string("RELEASE ") + kSavepoint);
        } catch (...) {
            // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE must follow
            // to close it. Both results are ignored so that the caller gets the first error, whose
            // text was copied when it was thrown.
            sqlite3_exec(db_, (std::string("ROLLBACK TO ") + kSavepoint).c_str(), nullptr, nullptr, nullptr);
            sqlite3_exec(db_, (std::string("RELEASE ") + kSavepoint).c_str(), nullptr, nullptr, nullptr);
            throw;
        }
    }
};

// The text is malloc()ed and handed over to the caller. If that allocation fails, *err_msg is null
// and the return value alone tells of the failure.
void set_message(char **err_msg, const std::string &message) {
    if (!err_msg) return;
    *err_msg = static_cast<char *>(std::malloc(message.size() + 1));
    if (*err_msg) std::memcpy(*err_msg, message.c_str(), message.size() + 1);
}

}  // namespace

}  // namespace nerita::network

// Returns 1 when the network table was written and 0 otherwise, with the reason in *err_msg if
// err_msg is given. The cost and one-way columns may be null: the arc's length then serves as its
// cost, and every arc is two-way.
extern "C" int orbeBuildNetwork(sqlite3 *db, const char *arcs_table, const char *from_column, const char *to_column,
                                const char *geometry_column, const char *cost_column, const char *oneway_column,
                                const char *network_table, orbeNetworkProgress progress, void *progress_data,
                                char **err_msg) {
    using namespace nerita::network;
    // Cleared before anything can fail, so after a success the caller finds null and not an old
    // pointer.
    if (err_msg) *err_msg = nullptr;
    return nerita::c_guard(0, [&] {
        try {
            if (!db || !arcs_table || !from_column || !to_column || !geometry_column || !network_table)
                throw BuildError(
                    "missing argument: a connection, the arcs table, its from, to and geometry columns "
                    "and the network table are required");
            // The engine is reached through the routine table stored when a
            // connection was initialised by the library.
            if (!sqlite3_api) throw BuildError("the connection was not initialised by the library");
            BuildRequest req;
            req.arcs_table = arcs_table;
            req.from_column = from_column;
            req.to_column = to_column;
            req.geometry_column = geometry_column;
            req.has_cost = cost_column != nullptr;
            req.cost_column = cost_column ? cost_column : "";
            req.has_oneway = oneway_column != nullptr;
            req.oneway_column = oneway_column ? oneway_column : "";
            req.network_table = network_table;
            req.progress = progress;
            req.progress_data = progress_data;
            NetworkBuilder(db, std::move(req)).run();
            return 1;
        } catch (const BuildError &e) {
            set_message(err_msg, e.what());
        } catch (const std::bad_alloc &) {
            set_message(err_msg, "out of memory");
        } catch (...) {
            set_message(err_msg, "unexpected failure");
        }
        return 0;
    });
}
