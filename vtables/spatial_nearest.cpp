// spatial_nearest.cpp -- the SpatialNearest table-valued function: the k rows
// of a registered, indexed column nearest to a geometry, with their distance,
// nearest first.
//
//     SELECT rowid, distance FROM SpatialNearest('shops', 'geom', MakePoint(3, 4, 4326), 10);
//     SELECT s.name, n.distance FROM SpatialNearest('shops', 'geom', @here, 5) AS n
//         JOIN shops AS s ON s.rowid = n.rowid;
//
// An eponymous virtual table: the four arguments are its hidden columns
// table_name, column_name, geometry, k.  The distance is the geometry
// engine's distance between the argument and the row's geometry; rows at the
// same distance come in rowid order.  Rows whose geometry is NULL or empty
// have no distance and are never returned.  A NULL geometry or k gives no
// row; a geometry of another SRID than the column's, and a column without
// an R*Tree index, are errors.
//
// The search is best-first over the R*Tree's node table (idx_<t>_<c>_node,
// the engine's own layout: a node is a 2-byte depth (root only), a 2-byte
// cell count, then cells of a 64-bit id and four 32-bit floats, all
// big-endian).  One queue holds nodes and index entries keyed by the
// distance between their rectangle and the argument's rectangle (a lower
// bound of the true distance) and candidates keyed by their true distance;
// a candidate leaves the queue only when nothing nearer can remain.  Rows
// are produced as the cursor advances, so only what is read is searched.
// Node contents are outside input: sizes are checked, a node is read once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "encodings/empty_geometry.h"
#include "encodings/gpkg_blob.h"
#include "encodings/nerita_blob.h"
#include "operations/geos_ops.h"
#include "sql/call.h"
#include "sql/engine.h"
#include "vtables/indexed_column.h"

namespace nerita::vtables {
namespace {

constexpr int kColRowid = 0;
constexpr int kColDistance = 1;
constexpr int kColTable = 2;
constexpr int kArgCount = 4;  // table_name, column_name, geometry, k

constexpr int kPlanMissingArguments = 0;
constexpr int kPlanNearest = 1;


// Statements over one column, prepared once and kept between queries.
struct NearestQuery {
    std::string table, column;  // as the caller wrote them
    int schema = -1;
    int srid = -1;
    sql::Stmt node;      // data of a node by nodeno
    sql::Stmt geometry;  // the column's value by rowid
};

struct NearestTable : sqlite3_vtab {
    sqlite3 *db = nullptr;
    sql::Stmt version;
    NearestQuery spare;
};

// What the queue holds, nearest key first; on equal keys nodes and index
// entries come before candidates, and candidates go in rowid order.
enum class Kind : int { Node = 0, Entry = 1, Candidate = 2 };
struct Item {
    double key;
    Kind kind;
    sqlite3_int64 id;
    int level;  // of a node
};
bool after(const Item &a, const Item &b) {  // heap order: a comes out after b
    if (a.key != b.key) return a.key > b.key;
    if (a.kind != b.kind) return a.kind > b.kind;
    return a.id > b.id;
}

struct NearestCursor : sqlite3_vtab_cursor {
    NearestQuery query;
    GeomPtr target;
    double min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // target's rectangle
    std::vector<Item> heap;
    std::unordered_set<sqlite3_int64> nodes_read;
    sqlite3_int64 wanted = 0, produced = 0;
    bool eof = true;
    sqlite3_int64 rowid = 0;
    double distance = 0;
};

NearestTable *table_of(sqlite3_vtab *v) { return static_cast<NearestTable *>(v); }
NearestCursor *cursor_of(sqlite3_vtab_cursor *c) { return static_cast<NearestCursor *>(c); }

void set_error(sqlite3_vtab *v, const std::string &text) {
    sqlite3_free(v->zErrMsg);
    v->zErrMsg = sqlite3_mprintf("%s", text.c_str());
}

void release_query(NearestTable *t, NearestCursor *cur) {
    if (!cur->query.node) return;
    sqlite3_reset(cur->query.node.get());
    sqlite3_reset(cur->query.geometry.get());
    t->spare = std::move(cur->query);
    cur->query = NearestQuery();
}

bool open_query(NearestTable *t, NearestCursor *cur, const std::string &table, const std::string &column) {
    const int schema = schema_version(t->db, t->version);
    if (t->spare.node && t->spare.schema == schema && schema >= 0 && t->spare.table == table &&
        t->spare.column == column) {
        cur->query = std::move(t->spare);
        t->spare = NearestQuery();
        return true;
    }
    IndexedColumn col;
    std::string error;
    if (!find_indexed_column(t->db, "SpatialNearest", table, column, col, error)) {
        set_error(t, error);
        return false;
    }
    if (col.index_kind != 1) {
        set_error(t, "SpatialNearest: \"" + col.table + "\".\"" + col.column +
                         "\" has an MBR cache, not an R*Tree index; build one with DisableSpatialIndex then "
                         "CreateSpatialIndex('" +
                         sql::escape_literal_body(col.table) + "', '" + sql::escape_literal_body(col.column) + "')");
        return false;
    }
    NearestQuery q;
    q.node = sql::prepare(t->db, "SELECT data FROM " + index_table(col, "_node") + " WHERE nodeno = ?1");
    q.geometry = sql::prepare(t->db, "SELECT " + sql::quote_identifier(col.column) + " FROM main." +
                                         sql::quote_identifier(col.table) + " WHERE " + col.rowid + " = ?1");
    if (!q.node || !q.geometry) {
        set_error(t, std::string("SpatialNearest: cannot read the index of \"") + col.table + "\".\"" + col.column +
                         "\": " + sqlite3_errmsg(t->db));
        return false;
    }
    q.table = table;
    q.column = column;
    q.schema = schema;
    q.srid = col.srid;
    cur->query = std::move(q);
    return true;
}

// A geometry value as the ST_ functions read it: a Nerita BLOB, or a
// GeoPackage geometry BLOB.  Null when it is neither.
GeomPtr decode_geometry(const unsigned char *bytes, int size) {
    if (!bytes || size <= 0) return GeomPtr();
    if (looks_like_gpb(bytes, size_t(size))) {
        std::string error;
        return decode_gpb(bytes, size_t(size), error);
    }
    return decode_nerita_blob(bytes, size_t(size));
}

// Distance between the target's rectangle and a cell's.
double rect_distance(const NearestCursor *cur, double x0, double x1, double y0, double y1) {
    const double dx = std::max({0.0, x0 - cur->max_x, cur->min_x - x1});
    const double dy = std::max({0.0, y0 - cur->max_y, cur->min_y - y1});
    return std::sqrt(dx * dx + dy * dy);
}

void push(NearestCursor *cur, const Item &item) {
    cur->heap.push_back(item);
    std::push_heap(cur->heap.begin(), cur->heap.end(), after);
}

// Reads node `nodeno` (at `level`, or the root when level < 0) and queues
// its cells.  False with the error set when the node cannot be read.
bool expand_node(sqlite3_vtab *v, NearestCursor *cur, sqlite3_int64 nodeno, int level) {
    if (!cur->nodes_read.insert(nodeno).second) return true;
    sqlite3_stmt *s = cur->query.node.get();
    IndexNode node;
    const NodeRead read = read_index_node(s, nodeno, level, node);
    for (size_t i = 0; read == NodeRead::Found && i < node.count; i++) {
        const IndexCell cell = index_cell(node.cells, i);
        const double d = rect_distance(cur, cell.min_x, cell.max_x, cell.min_y, cell.max_y);
        if (node.level > 0)
            push(cur, {std::isnan(d) ? 0.0 : d, Kind::Node, cell.id, node.level - 1});
        else
            push(cur, {std::isnan(d) ? 0.0 : d, Kind::Entry, cell.id, 0});
    }
    sqlite3_reset(s);
    std::string error;
    if (node_read_outcome(read, level, "SpatialNearest", table_of(v)->db, error)) return true;
    set_error(v, error);
    return false;
}

// The true distance from the target to row `rowid`; false when the row has
// no distance (gone, NULL, empty, not a geometry, or refused by the engine).
bool row_distance(NearestCursor *cur, sqlite3_int64 rowid, double &distance) {
    sqlite3_stmt *s = cur->query.geometry.get();
    sqlite3_bind_int64(s, 1, rowid);
    bool ok = false;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) == SQLITE_BLOB) {
        GeomPtr geom =
            decode_geometry(static_cast<const unsigned char *>(sqlite3_column_blob(s, 0)), sqlite3_column_bytes(s, 0));
        ok = geom && !is_empty_geometry(geom.get()) && geos_ops::distance(cur->target.get(), geom.get(), &distance) &&
             !std::isnan(distance);
    }
    sqlite3_reset(s);
    return ok;
}

// Advances to the next nearest row, or to the end.
bool advance(sqlite3_vtab *v, NearestCursor *cur) {
    if (cur->produced >= cur->wanted) {
        cur->eof = true;
        return true;
    }
    while (!cur->heap.empty()) {
        std::pop_heap(cur->heap.begin(), cur->heap.end(), after);
        const Item item = cur->heap.back();
        cur->heap.pop_back();
        if (item.kind == Kind::Node) {
            if (!expand_node(v, cur, item.id, item.level)) return false;
        } else if (item.kind == Kind::Entry) {
            double d = 0;
            if (row_distance(cur, item.id, d)) push(cur, {d, Kind::Candidate, item.id, 0});
        } else {
            cur->rowid = item.id;
            cur->distance = item.key;
            cur->produced++;
            return true;
        }
    }
    cur->eof = true;
    return true;
}

// ---- module methods --------------------------------------------------------

int x_connect(sqlite3 *db, void *, int, const char *const *, sqlite3_vtab **out, char **) {
    const int rc =
        sqlite3_declare_vtab(db,
                             "CREATE TABLE x(rowid INTEGER, distance REAL, table_name HIDDEN, column_name HIDDEN, "
                             "geometry HIDDEN, k HIDDEN)");
    if (rc != SQLITE_OK) return rc;
    auto *t = new (std::nothrow) NearestTable();
    if (!t) return SQLITE_NOMEM;
    t->db = db;
    sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
    *out = t;
    return SQLITE_OK;
}

int x_disconnect(sqlite3_vtab *v) {
    delete table_of(v);
    return SQLITE_OK;
}

// Needs an equality on each hidden column; a plan where one is not yet known
// is refused.  A search reads a few nodes per level and one row per
// candidate: about k rows at some tens of row reads' cost each.
int x_best_index(sqlite3_vtab *, sqlite3_index_info *info) {
    int at[kArgCount];
    bool complete = false;
    const int rc = plan_arguments(info, kColTable, kArgCount, at, complete);
    if (rc != SQLITE_OK) return rc;
    if (!complete) {
        info->idxNum = kPlanMissingArguments;
        info->estimatedCost = 1e12;
        return SQLITE_OK;
    }
    double k = 10;
    sqlite3_value *value = nullptr;
    if (sqlite3_libversion_number() >= 3038000 && sqlite3_vtab_rhs_value(info, at[3], &value) == SQLITE_OK && value &&
        sqlite3_value_type(value) == SQLITE_INTEGER)
        k = std::max<double>(1, double(sqlite3_value_int64(value)));
    info->idxNum = kPlanNearest;
    info->estimatedRows = sqlite3_int64(std::min(k, 1e9));
    info->estimatedCost = 50.0 + 20.0 * std::min(k, 1e9);
    // The rows come nearest first: an ORDER BY distance needs no sort.
    if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn == kColDistance && !info->aOrderBy[0].desc)
        info->orderByConsumed = 1;
    return SQLITE_OK;
}

int x_open(sqlite3_vtab *, sqlite3_vtab_cursor **out) {
    auto *cur = new (std::nothrow) NearestCursor();
    if (!cur) return SQLITE_NOMEM;
    *out = cur;
    return SQLITE_OK;
}

int x_close(sqlite3_vtab_cursor *c) {
    release_query(table_of(c->pVtab), cursor_of(c));
    delete cursor_of(c);
    return SQLITE_OK;
}

bool read_name_argument(sqlite3_vtab *v, sqlite3_value *value, int position, std::string &name) {
    if (sqlite3_value_type(value) != SQLITE_TEXT) {
        set_error(v, "SpatialNearest: argument " + std::to_string(position) + " is not a text");
        return false;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    if (!text) return false;
    name.assign(text, size_t(sqlite3_value_bytes(value)));
    return true;
}

int start_search(NearestTable *t, NearestCursor *cur, sqlite3_value **argv) {
    std::string table, column;
    if (!read_name_argument(t, argv[0], 1, table) || !read_name_argument(t, argv[1], 2, column)) return SQLITE_ERROR;
    const int geometry_type = sqlite3_value_type(argv[2]);
    const int k_type = sqlite3_value_type(argv[3]);
    if (geometry_type != SQLITE_NULL && geometry_type != SQLITE_BLOB) {
        set_error(t, "SpatialNearest: argument 3 is not a geometry");
        return SQLITE_ERROR;
    }
    if (k_type != SQLITE_NULL && k_type != SQLITE_INTEGER) {
        set_error(t, "SpatialNearest: argument 4 is not an integer");
        return SQLITE_ERROR;
    }
    if (!open_query(t, cur, table, column)) return SQLITE_ERROR;
    if (geometry_type == SQLITE_NULL || k_type == SQLITE_NULL) return SQLITE_OK;
    cur->target =
        decode_geometry(static_cast<const unsigned char *>(sqlite3_value_blob(argv[2])), sqlite3_value_bytes(argv[2]));
    if (!cur->target) {
        set_error(t, "SpatialNearest: argument 3 is not a geometry");
        return SQLITE_ERROR;
    }
    if (cur->target->srid != cur->query.srid) {
        set_error(t, "SpatialNearest: " + sql::different_srids(cur->target->srid, cur->query.srid));
        return SQLITE_ERROR;
    }
    cur->wanted = sqlite3_value_int64(argv[3]);
    if (cur->wanted <= 0 || is_empty_geometry(cur->target.get())) return SQLITE_OK;
    orbeMbrGeometry(cur->target.get());
    cur->min_x = cur->target->min_x;
    cur->min_y = cur->target->min_y;
    cur->max_x = cur->target->max_x;
    cur->max_y = cur->target->max_y;
    cur->eof = false;
    if (!expand_node(t, cur, 1, -1)) return SQLITE_ERROR;
    return advance(t, cur) ? SQLITE_OK : SQLITE_ERROR;
}

int x_filter(sqlite3_vtab_cursor *c, int plan, const char *, int argc, sqlite3_value **argv) {
    NearestCursor *cur = cursor_of(c);
    NearestTable *t = table_of(c->pVtab);
    release_query(t, cur);
    cur->target.reset();
    cur->heap.clear();
    cur->nodes_read.clear();
    cur->wanted = cur->produced = 0;
    cur->eof = true;
    if (plan != kPlanNearest || argc != kArgCount) {
        set_error(t, "SpatialNearest: takes four arguments (table, column, geometry, k)");
        return SQLITE_ERROR;
    }
    try {
        const int rc = start_search(t, cur, argv);
        if (rc != SQLITE_OK) cur->eof = true;
        return rc;
    } catch (...) {
        cur->eof = true;
        return SQLITE_NOMEM;
    }
}

int x_next(sqlite3_vtab_cursor *c) {
    NearestCursor *cur = cursor_of(c);
    try {
        if (!advance(c->pVtab, cur)) {
            cur->eof = true;
            return SQLITE_ERROR;
        }
        return SQLITE_OK;
    } catch (...) {
        cur->eof = true;
        return SQLITE_NOMEM;
    }
}

int x_eof(sqlite3_vtab_cursor *c) { return cursor_of(c)->eof; }

int x_column(sqlite3_vtab_cursor *c, sqlite3_context *ctx, int column) {
    const NearestCursor *cur = cursor_of(c);
    switch (column) {
        case kColRowid: sqlite3_result_int64(ctx, cur->rowid); break;
        case kColDistance: sqlite3_result_double(ctx, cur->distance); break;
        case kColTable: {
            const std::string &name = cur->query.table;
            sqlite3_result_text(ctx, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
            break;
        }
        case kColTable + 1: {
            const std::string &name = cur->query.column;
            sqlite3_result_text(ctx, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
            break;
        }
        case kColTable + 3: sqlite3_result_int64(ctx, cur->wanted); break;
        default: sqlite3_result_null(ctx); break;
    }
    return SQLITE_OK;
}

int x_rowid(sqlite3_vtab_cursor *c, sqlite3_int64 *rowid) {
    *rowid = cursor_of(c)->rowid;
    return SQLITE_OK;
}

constexpr sqlite3_module make_module() {
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = nullptr;  // eponymous only
    m.xConnect = x_connect;
    m.xBestIndex = x_best_index;
    m.xDisconnect = x_disconnect;
    m.xDestroy = x_disconnect;
    m.xOpen = x_open;
    m.xClose = x_close;
    m.xFilter = x_filter;
    m.xNext = x_next;
    m.xEof = x_eof;
    m.xColumn = x_column;
    m.xRowid = x_rowid;
    return m;
}

constexpr sqlite3_module spatial_nearest_module = make_module();

}  // namespace
}  // namespace nerita::vtables

extern "C" int sqlite3SpatialNearestInit(sqlite3 *db) {
    return sqlite3_create_module_v2(db, "SpatialNearest", &nerita::vtables::spatial_nearest_module, nullptr, nullptr);
}
