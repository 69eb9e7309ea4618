// virtual_network.cpp -- the VirtualNetwork module: shortest paths over a road
// network stored as network data BLOBs.
//
//   CREATE VIRTUAL TABLE net USING VirtualNetwork(roads_net);
//   SELECT * FROM net WHERE NodeFrom = 1 AND NodeTo = 9;
//
// The network data table (columns "Id" and "NetworkData") is read once, when
// the table is created or connected, into an in-memory Network.  A query that
// fixes NodeFrom and NodeTo by equality runs Dijkstra's search and yields a
// summary row (rowid 0: total cost and the whole path as one LINESTRING built
// from the arcs' own geometries) followed by one row per arc in travel order;
// any further condition is tested by the engine on those rows.  A query
// without both node equalities yields no rows.  The table is read-only.
//
// The module argument names the network data table; written quoted ("...",
// '...', `...` or [...]) it names what is between the quotes.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "encodings/nerita_blob.h"
#include "geometry/support.h"
#include "nerita/core.h"
#include "network/network_data.h"
#include "network/network_search.h"
#include "sql/engine.h"
#include "vtables/module.h"

namespace nerita::vtables {

namespace {

using namespace nerita::network;  // the graph, its reader and the search
using sql::quote_identifier;

const char kIllegalArgs[] = "[VirtualNetwork module] CREATE VIRTUAL: illegal arg list {NETWORK-DATAtable}\n";
const char kInvalidNetwork[] = "[VirtualNetwork module] cannot build a valid NETWORK\n";

// Plans chosen by xBestIndex.
constexpr int kPlanNone = 0;
constexpr int kPlanFromThenTo = 1;
constexpr int kPlanToThenFrom = 2;

// Planner cost of a query the table cannot answer (no rows): the planner
// supplies both end points whenever some join order can.
constexpr double kCostWithoutEndPoints = 1e12;

enum Column { kArcRowid = 0, kNodeFrom = 1, kNodeTo = 2, kCost = 3, kGeometry = 4 };

struct NetworkTable : sqlite3_vtab {
    sqlite3 *db = nullptr;
    Network net;
};

// One row of the arcs table fetched for the path geometry.
struct ArcGeometryRow {
    int32_t arc_rowid = 0;
    bool has_to_text = false;
    std::string to_text;  // text-code networks
    int32_t to_id = -1;   // integer-id networks
    std::vector<double> coords;
    int32_t srid = -1;
    int points() const { return int(coords.size() / 2); }
};

struct Solution {
    const NetworkNode *from_node = nullptr;
    const NetworkNode *to_node = nullptr;
    std::vector<PathStep> path;  // travel order
    int32_t row_number = 0;      // 0 on the summary row
    double total_cost = 0.0;
    GeomPtr geometry;
};

struct NetworkCursor : sqlite3_vtab_cursor {
    Solution solution;
    int eof = 0;
};

NetworkTable *vtab_of(sqlite3_vtab *v) { return static_cast<NetworkTable *>(v); }
NetworkCursor *cursor_of(sqlite3_vtab_cursor *c) { return static_cast<NetworkCursor *>(c); }

int fail(char **pzErr, const std::string &message) {
    if (pzErr) *pzErr = sqlite3_mprintf("%s", message.c_str());
    return SQLITE_ERROR;
}

// Decimal digits of an integer, whatever the process locale.
std::string decimal(int64_t v) {
    char digits[24];
    const auto res = std::to_chars(digits, digits + sizeof digits, v);
    return std::string(digits, res.ptr);
}

struct DataColumns {
    bool valid = false;        // an "Id" and a "NetworkData" column, two columns at least
    bool rowid_named = false;  // a column hides the real ROWID behind its name
};

// The network data table must have an "Id" and a "NetworkData" column.
DataColumns network_data_columns(sqlite3 *db, const std::string &table) {
    DataColumns out;
    sql::Stmt stmt = sql::prepare(db, "PRAGMA table_info(" + quote_identifier(table) + ")");
    if (!stmt) return out;
    int columns = 0;
    bool id = false, data = false;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        const char *name = reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 1));
        columns++;
        if (ascii_iequal(name, "id")) id = true;
        if (ascii_iequal(name, "networkdata")) data = true;
        if (ascii_iequal(name, "rowid") || ascii_iequal(name, "_rowid_") || ascii_iequal(name, "oid"))
            out.rowid_named = true;
    }
    out.valid = rc == SQLITE_DONE && columns >= 2 && id && data;
    return out;
}

size_t network_data_bytes(sqlite3 *db, const std::string &from) {
    sql::Stmt total = sql::prepare(db, "SELECT coalesce(sum(length(\"NetworkData\")), 0) FROM " + from);
    if (!total || sqlite3_step(total.get()) != SQLITE_ROW) return 0;
    return size_t(std::max<sqlite3_int64>(sqlite3_column_int64(total.get(), 0), 0));
}

// Reads the BLOBs through a statement; false when any breaks the layout.
bool load_by_select(sqlite3 *db, const std::string &table, Network &net) {
    const std::string from = quote_identifier(table);
    // The total size bounds what the header may ask for and sizes the buffer.
    NetworkReader reader(network_data_bytes(db, from));
    sql::Stmt stmt = sql::prepare(db, "SELECT \"NetworkData\" FROM " + from + " ORDER BY \"Id\"");
    if (!stmt) return false;
    bool first = true;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        if (sqlite3_column_type(stmt.get(), 0) != SQLITE_BLOB) return false;
        const auto *blob = static_cast<const unsigned char *>(sqlite3_column_blob(stmt.get(), 0));
        const size_t size = size_t(sqlite3_column_bytes(stmt.get(), 0));
        const bool ok = first ? reader.header(blob, size) : reader.block(blob, size);
        if (!ok) return false;
        first = false;
    }
    if (rc != SQLITE_DONE) return false;
    return reader.finish(net);
}

// The database in which an unqualified table name resolves (temp first,
// then main, then the attached ones); empty unless it names a table there.
std::string schema_of(sqlite3 *db, const std::string &table) {
    std::vector<std::string> schemas;
    sql::Stmt list = sql::prepare(db, "PRAGMA database_list");
    if (!list) return "";
    while (sqlite3_step(list.get()) == SQLITE_ROW) {
        const char *name = reinterpret_cast<const char *>(sqlite3_column_text(list.get(), 1));
        if (!name) continue;
        if (ascii_iequal(name, "temp"))
            schemas.insert(schemas.begin(), name);
        else
            schemas.push_back(name);
    }
    for (const std::string &schema : schemas) {
        sql::Stmt s =
            sql::prepare(db, "SELECT type FROM " + quote_identifier(schema) +
                                 ".sqlite_master WHERE name = ?1 COLLATE NOCASE AND type IN ('table', 'view')");
        if (!s) continue;
        sqlite3_bind_text(s.get(), 1, table.c_str(), int(table.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(s.get()) == SQLITE_ROW) {
            const char *type = reinterpret_cast<const char *>(sqlite3_column_text(s.get(), 0));
            return type && std::strcmp(type, "table") == 0 ? schema : "";
        }
    }
    return "";
}

struct BlobCloser {
    void operator()(sqlite3_blob *b) const noexcept { sqlite3_blob_close(b); }
};

enum class Loaded { kYes, kInvalid, kTryAgainBySelect };

// Reads each BLOB straight into the network with the incremental BLOB
// interface, which saves the engine's copy of every block.  Anything this
// path cannot do (a table without ROWIDs, say) is left to load_by_select.
Loaded load_directly(sqlite3 *db, const std::string &schema, const std::string &table, Network &net) {
    const std::string from = quote_identifier(schema) + "." + quote_identifier(table);
    sql::Stmt rows = sql::prepare(db, "SELECT ROWID, typeof(\"NetworkData\") = 'blob', length(\"NetworkData\") FROM " +
                                          from + " ORDER BY \"Id\"");
    if (!rows) return Loaded::kTryAgainBySelect;
    NetworkReader reader(network_data_bytes(db, from));
    std::unique_ptr<sqlite3_blob, BlobCloser> handle;
    std::vector<unsigned char> header;
    bool first = true;
    int rc;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        if (!sqlite3_column_int(rows.get(), 1)) return Loaded::kInvalid;  // not a BLOB
        const sqlite3_int64 rowid = sqlite3_column_int64(rows.get(), 0);
        const sqlite3_int64 size = sqlite3_column_int64(rows.get(), 2);
        if (!handle) {
            sqlite3_blob *raw = nullptr;
            const int opened = sqlite3_blob_open(db, schema.c_str(), table.c_str(), "NetworkData", rowid, 0, &raw);
            handle.reset(raw);
            if (opened != SQLITE_OK) return Loaded::kTryAgainBySelect;
        } else if (sqlite3_blob_reopen(handle.get(), rowid) != SQLITE_OK) {
            return Loaded::kTryAgainBySelect;
        }
        if (size < 0 || size > INT_MAX || sqlite3_blob_bytes(handle.get()) != size) return Loaded::kTryAgainBySelect;
        unsigned char *dst = nullptr;
        if (first) {
            header.resize(size_t(size));
            dst = header.data();
        } else {
            dst = reader.block_space(size_t(size));
        }
        if (size > 0 && sqlite3_blob_read(handle.get(), dst, int(size), 0) != SQLITE_OK)
            return Loaded::kTryAgainBySelect;
        const bool ok = first ? reader.header(header.data(), header.size()) : reader.check_block(size_t(size));
        if (!ok) return Loaded::kInvalid;
        first = false;
    }
    if (rc != SQLITE_DONE) return Loaded::kInvalid;
    return reader.finish(net) ? Loaded::kYes : Loaded::kInvalid;
}

// Reads every BLOB of the network data table; false when any breaks the layout.
bool load_network(sqlite3 *db, const std::string &table, const DataColumns &columns, Network &net) {
    const std::string schema = columns.rowid_named ? std::string() : schema_of(db, table);
    if (!schema.empty()) {
        const Loaded loaded = load_directly(db, schema, table, net);
        if (loaded != Loaded::kTryAgainBySelect) return loaded == Loaded::kYes;
        net = Network();
    }
    return load_by_select(db, table, net);
}

std::string declaration(const std::string &name, bool text_codes) {
    const char *node_type = text_codes ? "TEXT" : "INTEGER";
    return "CREATE TABLE " + quote_identifier(name) + " (\"ArcRowid\" INTEGER, \"NodeFrom\" " + node_type +
           ", \"NodeTo\" " + node_type + ", \"Cost\" DOUBLE, \"Geometry\" BLOB)";
}

int vnet_create(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **ppVTab, char **pzErr) {
    try {
        if (argc != 4) return fail(pzErr, kIllegalArgs);
        // A quoted argument names the dequoted table.  kept: when no such
        // table qualifies but one is named by the argument as written (quotes
        // and all), that one is read, as statements stored by earlier
        // versions expect; pinned by test_virtual_network.py
        // test_quoted_argument_as_written.
        std::string table = dequote_strict(argv[3]);
        DataColumns columns = network_data_columns(db, table);
        if (!columns.valid && table != argv[3]) {
            table = argv[3];
            columns = network_data_columns(db, table);
        }
        if (!columns.valid) return fail(pzErr, kInvalidNetwork);
        std::unique_ptr<NetworkTable> vtab(new NetworkTable());
        if (!load_network(db, table, columns, vtab->net)) return fail(pzErr, kInvalidNetwork);
        vtab->db = db;
        const std::string decl = declaration(argv[2], vtab->net.text_codes);
        if (sqlite3_declare_vtab(db, decl.c_str()) != SQLITE_OK)
            return fail(pzErr, "[VirtualNetwork module] CREATE VIRTUAL: invalid SQL statement \"" + decl + "\"");
        *ppVTab = vtab.release();
        return SQLITE_OK;
    } catch (const std::bad_alloc &) {
        return SQLITE_NOMEM;
    } catch (...) {
        return fail(pzErr, kInvalidNetwork);
    }
}

int vnet_disconnect(sqlite3_vtab *pVTab) {
    delete vtab_of(pVTab);
    return SQLITE_OK;
}

// The first usable NodeFrom equality and the first usable NodeTo equality
// give the end points; every other constraint (another condition on any
// column, a second equality, LIMIT, OFFSET) is left to the engine, which
// tests it on the rows of the path.
int vnet_best_index(sqlite3_vtab *, sqlite3_index_info *info) {
    int from_pos = -1, to_pos = -1;
    for (int i = 0; i < info->nConstraint; i++) {
        const auto &c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
        if (c.iColumn == kNodeFrom && from_pos < 0) from_pos = i;
        if (c.iColumn == kNodeTo && to_pos < 0) to_pos = i;
    }
    if (from_pos >= 0 && to_pos >= 0) {
        info->idxNum = from_pos < to_pos ? kPlanFromThenTo : kPlanToThenFrom;
        info->estimatedCost = 1.0;
        info->estimatedRows = 10;
        // The two arguments are numbered in constraint-array order.
        info->aConstraintUsage[from_pos].argvIndex = from_pos < to_pos ? 1 : 2;
        info->aConstraintUsage[to_pos].argvIndex = from_pos < to_pos ? 2 : 1;
        // The path rows answer the two equalities as a whole: the engine must
        // not test them row by row.
        info->aConstraintUsage[from_pos].omit = 1;
        info->aConstraintUsage[to_pos].omit = 1;
    } else {
        info->idxNum = kPlanNone;
        info->estimatedCost = kCostWithoutEndPoints;
        info->estimatedRows = 1;
    }
    return SQLITE_OK;
}

int vnet_open(sqlite3_vtab *, sqlite3_vtab_cursor **ppCursor) {
    auto *cursor = new (std::nothrow) NetworkCursor();
    if (!cursor) return SQLITE_NOMEM;
    *ppCursor = cursor;
    return SQLITE_OK;
}

int vnet_close(sqlite3_vtab_cursor *pCursor) {
    delete cursor_of(pCursor);
    return SQLITE_OK;
}

// The node named by an argument: a TEXT for text codes, an INTEGER for
// integer ids; anything else, or an identifier that is not stored, is null.
const NetworkNode *find_node(const Network &net, sqlite3_value *value) {
    if (net.text_codes) {
        if (sqlite3_value_type(value) != SQLITE_TEXT) return nullptr;
        return net.find_code(reinterpret_cast<const char *>(sqlite3_value_text(value)));
    }
    if (sqlite3_value_type(value) != SQLITE_INTEGER) return nullptr;
    const sqlite3_int64 id = sqlite3_value_int64(value);
    if (id < INT32_MIN || id > INT32_MAX) return nullptr;
    return net.find_id(int32_t(id));
}

// The arcs table rows of the path, fetched by ROWID; false when a row is
// malformed.
bool fetch_geometry_rows(sqlite3 *db, const Network &net, const std::vector<PathStep> &path,
                         std::vector<ArcGeometryRow> &rows) {
    std::string sql = "SELECT ROWID, " + quote_identifier(net.from_column) + ", " + quote_identifier(net.to_column) +
                      ", " + quote_identifier(net.geometry_column) + " FROM " + quote_identifier(net.table_name) +
                      " WHERE ROWID IN (";
    for (size_t i = 0; i < path.size(); i++) {
        if (i) sql += ',';
        sql += decimal(net.arc_at(path[i].arc).arc_rowid);
    }
    sql += ")";
    sql::Stmt stmt = sql::prepare(db, sql);
    if (!stmt) return false;
    const int node_type = net.text_codes ? SQLITE_TEXT : SQLITE_INTEGER;
    bool bad = false;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        sqlite3_stmt *s = stmt.get();
        if (sqlite3_column_type(s, 0) != SQLITE_INTEGER || sqlite3_column_type(s, 1) != node_type ||
            sqlite3_column_type(s, 2) != node_type || sqlite3_column_type(s, 3) != SQLITE_BLOB) {
            bad = true;
            continue;
        }
        const auto *blob = static_cast<const unsigned char *>(sqlite3_column_blob(s, 3));
        const int size = sqlite3_column_bytes(s, 3);
        GeomPtr geom = size > 0 ? decode_nerita_blob(blob, size_t(size)) : GeomPtr();
        const orbeLinestring *line = geom ? geom->first_linestring : nullptr;
        if (!line || line->next || geom->first_point || geom->first_polygon) {
            bad = true;
            continue;
        }
        ArcGeometryRow row;
        row.arc_rowid = sqlite3_column_int(s, 0);
        if (net.text_codes) {
            const char *to = reinterpret_cast<const char *>(sqlite3_column_text(s, 2));
            row.has_to_text = to && *to;
            if (row.has_to_text) row.to_text = to;
        } else {
            row.to_id = sqlite3_column_int(s, 2);
        }
        row.coords.assign(line->coords, line->coords + 2 * size_t(line->points > 0 ? line->points : 0));
        row.srid = geom->srid;
        rows.push_back(std::move(row));
    }
    return !bad;
}

// True when the arc runs against its table row: its start node is the row's
// NodeTo value.
bool runs_backwards(const Network &net, const PathStep &step, const ArcGeometryRow &row) {
    const NetworkNode &from = net.nodes[size_t(step.from)];
    if (net.text_codes) return row.has_to_text && row.to_text == net.code(from);
    return from.id == row.to_id;
}

// The path as one linestring joining the arcs' geometries; consecutive arcs
// share their junction vertex once.  Null when a fetched row is malformed.
GeomPtr build_path_geometry(sqlite3 *db, const Network &net, const std::vector<PathStep> &path) {
    std::vector<ArcGeometryRow> rows;
    if (!fetch_geometry_rows(db, net, path, rows)) return GeomPtr();
    std::unordered_map<int32_t, size_t> row_of;  // first fetched row per ROWID
    for (size_t i = 0; i < rows.size(); i++) row_of.emplace(rows[i].arc_rowid, i);

    const int32_t first_srid = rows.empty() ? -1 : rows.front().srid;
    int32_t srid = first_srid;
    int64_t vertices = 0;
    for (size_t i = 0; i < path.size(); i++) {
        auto it = row_of.find(net.arc_at(path[i].arc).arc_rowid);
        if (it == row_of.end()) continue;
        const ArcGeometryRow &row = rows[it->second];
        if (row.srid != first_srid) srid = -1;
        const int drop = i == 0 ? 0 : 1;
        if (row.points() > drop) vertices += row.points() - drop;
    }
    if (vertices > INT_MAX / 2) return GeomPtr();

    GeomPtr geom(orbeAllocGeomColl());
    if (!geom) throw std::bad_alloc();
    geom->srid = srid;
    orbeLinestring *line = orbeAddLinestringToGeomColl(geom.get(), int(vertices));
    if (!line) throw std::bad_alloc();
    int64_t out = 0;
    for (size_t i = 0; i < path.size(); i++) {
        const NetworkArc &arc = net.arc_at(path[i].arc);
        auto it = row_of.find(arc.arc_rowid);
        if (it == row_of.end()) continue;
        const ArcGeometryRow &row = rows[it->second];
        const int n = row.points();
        const int drop = i == 0 ? 0 : 1;
        const bool backwards = runs_backwards(net, path[i], row);
        for (int k = drop; k < n; k++) {
            const int v = backwards ? n - 1 - k : k;
            line->coords[2 * out] = row.coords[2 * size_t(v)];
            line->coords[2 * out + 1] = row.coords[2 * size_t(v) + 1];
            out++;
        }
    }
    return geom;
}

int vnet_filter(sqlite3_vtab_cursor *pCursor, int idxNum, const char *, int argc, sqlite3_value **argv) {
    NetworkCursor *cursor = cursor_of(pCursor);
    try {
        cursor->solution = Solution();
        cursor->eof = 1;
        const NetworkTable *vtab = vtab_of(cursor->pVtab);
        const Network &net = vtab->net;
        if (argc != 2 || (idxNum != kPlanFromThenTo && idxNum != kPlanToThenFrom)) return SQLITE_OK;
        Solution &s = cursor->solution;
        s.from_node = find_node(net, argv[idxNum == kPlanFromThenTo ? 0 : 1]);
        s.to_node = find_node(net, argv[idxNum == kPlanFromThenTo ? 1 : 0]);
        if (!s.from_node || !s.to_node) return SQLITE_OK;
        cursor->eof = 0;
        s.path = shortest_path(net, net.index_of(*s.from_node), net.index_of(*s.to_node));
        for (const PathStep &step : s.path) s.total_cost += net.arc_at(step.arc).cost;
        s.geometry = build_path_geometry(vtab->db, net, s.path);
    } catch (...) {
        // Out of memory: whatever was found stays; no geometry.
        cursor->solution.geometry.reset();
    }
    return SQLITE_OK;
}

int vnet_next(sqlite3_vtab_cursor *pCursor) {
    NetworkCursor *cursor = cursor_of(pCursor);
    Solution &s = cursor->solution;
    if (size_t(s.row_number) < s.path.size()) {
        s.row_number++;
        cursor->eof = 0;
    } else {
        cursor->eof = 1;
    }
    return SQLITE_OK;
}

int vnet_eof(sqlite3_vtab_cursor *pCursor) { return cursor_of(pCursor)->eof; }

void node_result(sqlite3_context *ctx, const Network &net, const NetworkNode *node) {
    if (!node)
        sqlite3_result_null(ctx);
    else if (net.text_codes)
        sqlite3_result_text(ctx, net.code(*node), -1, SQLITE_STATIC);
    else
        sqlite3_result_int(ctx, node->id);
}

int vnet_column(sqlite3_vtab_cursor *pCursor, sqlite3_context *ctx, int column) {
    NetworkCursor *cursor = cursor_of(pCursor);
    const Network &net = vtab_of(cursor->pVtab)->net;
    const Solution &s = cursor->solution;
    if (s.row_number == 0) {
        switch (column) {
            case kNodeFrom: node_result(ctx, net, s.from_node); break;
            case kNodeTo: node_result(ctx, net, s.to_node); break;
            case kCost: sqlite3_result_double(ctx, s.total_cost); break;
            case kGeometry: {
                unsigned char *blob = nullptr;
                int size = 0;
                bool encoded = false;
                try {
                    encoded = s.geometry && encode_nerita_blob(s.geometry.get(), blob, size);
                } catch (...) {
                    encoded = false;
                }
                if (encoded)
                    sqlite3_result_blob(ctx, blob, size, std::free);
                else
                    sqlite3_result_null(ctx);
                break;
            }
            default: sqlite3_result_null(ctx); break;
        }
        return SQLITE_OK;
    }
    if (size_t(s.row_number) > s.path.size()) {
        sqlite3_result_null(ctx);
        return SQLITE_OK;
    }
    const PathStep &step = s.path[size_t(s.row_number) - 1];
    const NetworkArc &arc = net.arc_at(step.arc);
    switch (column) {
        case kArcRowid: sqlite3_result_int(ctx, arc.arc_rowid); break;
        case kNodeFrom: node_result(ctx, net, &net.nodes[size_t(step.from)]); break;
        case kNodeTo: node_result(ctx, net, &net.nodes[size_t(arc.to)]); break;
        case kCost: sqlite3_result_double(ctx, arc.cost); break;
        default: sqlite3_result_null(ctx); break;
    }
    return SQLITE_OK;
}

int vnet_rowid(sqlite3_vtab_cursor *pCursor, sqlite_int64 *pRowid) {
    *pRowid = cursor_of(pCursor)->solution.row_number;
    return SQLITE_OK;
}

int vnet_update(sqlite3_vtab *, int, sqlite3_value **, sqlite_int64 *) { return SQLITE_READONLY; }

int vnet_nothing(sqlite3_vtab *) { return SQLITE_OK; }

constexpr sqlite3_module make_module() {
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = vnet_create;
    m.xConnect = vnet_create;
    m.xBestIndex = vnet_best_index;
    m.xDisconnect = vnet_disconnect;
    m.xDestroy = vnet_disconnect;
    m.xOpen = vnet_open;
    m.xClose = vnet_close;
    m.xFilter = vnet_filter;
    m.xNext = vnet_next;
    m.xEof = vnet_eof;
    m.xColumn = vnet_column;
    m.xRowid = vnet_rowid;
    m.xUpdate = vnet_update;
    m.xBegin = vnet_nothing;
    m.xSync = vnet_nothing;
    m.xCommit = vnet_nothing;
    m.xRollback = vnet_nothing;
    return m;
}

constexpr sqlite3_module network_module = make_module();

}  // namespace

}  // namespace nerita::vtables

extern "C" int sqlite3VirtualNetworkInit(sqlite3 *db) {
    return sqlite3_create_module_v2(db, "VirtualNetwork", &nerita::vtables::network_module, nullptr, nullptr);
}
