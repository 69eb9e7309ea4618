// spatial_window.cpp -- the SpatialWindow table-valued function: the rowids
// of a registered column whose rectangle meets a window, read from the
// column's R*Tree index (or its MBR cache).
//
//     SELECT rowid FROM SpatialWindow('roads', 'geom', 0, 0, 10, 10);
//     SELECT r.name FROM SpatialWindow('roads', 'geom', 0, 0, 10, 10) AS w
//         JOIN roads AS r ON r.rowid = w.rowid;
//
// An eponymous virtual table: the six arguments are its hidden columns
// table_name, column_name, xmin, ymin, xmax, ymax, all needed.  A rectangle
// meets the window when it overlaps or touches it (the idx_ comparison
// xmin <= wxmax AND xmax >= wxmin AND ymin <= wymax AND ymax >= wymin).
// A NULL window bound gives no row; a column without an index is an error
// that names CreateSpatialIndex.
//
// Over an R*Tree the window is answered by a depth-first walk of the
// index's node table (the layout in indexed_column.h), in node order,
// visiting only the nodes whose rectangle meets the window, one node read
// per visited node; over an MBR cache by the cache's own filter.  The
// statements are prepared once and kept between calls for the last column
// asked for, until the schema changes.
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "sql/engine.h"
#include "vtables/indexed_column.h"

namespace nerita::vtables {
namespace {

constexpr int kColRowid = 0;
constexpr int kColTable = 1;
constexpr int kArgCount = 6;  // table_name .. ymax, columns 1 to 6

constexpr int kPlanMissingArguments = 0;
constexpr int kPlanWindow = 1;

// A prepared window query over one column's index: the node reader of an
// R*Tree, or the filter query of an MBR cache.
struct WindowQuery {
    std::string table, column;  // as the caller wrote them
    int schema = -1;
    sql::Stmt node;  // R*Tree: data of a node by nodeno
    sql::Stmt stmt;  // MBR cache: the rowids meeting ?1..?4
    bool ready() const { return node || stmt; }
};

// A node on the walk's path: its cells (copied, as the next node read
// overwrites the statement's row) and the next cell to look at.
struct Frame {
    std::vector<unsigned char> cells;
    size_t count = 0, next = 0;
    int level = 0;
};

struct WindowTable : sqlite3_vtab {
    sqlite3 *db = nullptr;
    sql::Stmt version;
    WindowQuery spare;  // the last query, kept for the next cursor
};

struct WindowCursor : sqlite3_vtab_cursor {
    WindowQuery query;
    bool eof = true;
    sqlite3_int64 rowid = 0;
    double window[4] = {0, 0, 0, 0};  // xmin, ymin, xmax, ymax
    // The R*Tree walk: frames[0 .. depth) is the path from the root; the
    // frames beyond keep their buffers for the next walk.
    std::vector<Frame> frames;
    size_t depth = 0;
    std::unordered_set<sqlite3_int64> visited;  // nodes read, each once
};

WindowTable *table_of(sqlite3_vtab *v) { return static_cast<WindowTable *>(v); }
WindowCursor *cursor_of(sqlite3_vtab_cursor *c) { return static_cast<WindowCursor *>(c); }

void set_error(sqlite3_vtab *v, const std::string &text) {
    sqlite3_free(v->zErrMsg);
    v->zErrMsg = sqlite3_mprintf("%s", text.c_str());
}

// Hands the cursor's statement back to the table for the next query.
void release_query(WindowTable *t, WindowCursor *cur) {
    cur->depth = 0;
    if (!cur->query.ready()) return;
    for (sqlite3_stmt *s : {cur->query.node.get(), cur->query.stmt.get()}) {
        if (!s) continue;
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    t->spare = std::move(cur->query);
    cur->query = WindowQuery();
}

// The filter query of an MBR cache: ?1 xmax, ?2 xmin, ?3 ymax, ?4 ymin of
// the window.
std::string cache_window_sql(const IndexedColumn &col) {
    return "SELECT rowid FROM main." + sql::quote_identifier("cache_" + col.table + "_" + col.column) +
           " WHERE mbr = FilterMbrIntersects(?2, ?4, ?1, ?3)";
}

// Makes cur->query a statement for table.column, reusing the kept one when
// it is for the same names and the schema has not changed since.
bool open_query(WindowTable *t, WindowCursor *cur, const std::string &table, const std::string &column) {
    const int schema = schema_version(t->db, t->version);
    if (t->spare.ready() && t->spare.schema == schema && schema >= 0 && t->spare.table == table &&
        t->spare.column == column) {
        cur->query = std::move(t->spare);
        t->spare = WindowQuery();
        return true;
    }
    IndexedColumn col;
    std::string error;
    if (!find_indexed_column(t->db, "SpatialWindow", table, column, col, error)) {
        set_error(t, error);
        return false;
    }
    sql::Stmt stmt = col.index_kind == 1
                         ? sql::prepare(t->db, "SELECT data FROM " + index_table(col, "_node") + " WHERE nodeno = ?1")
                         : sql::prepare(t->db, cache_window_sql(col));
    if (!stmt) {
        set_error(t, std::string("SpatialWindow: cannot read the index of \"") + col.table + "\".\"" + col.column +
                         "\": " + sqlite3_errmsg(t->db));
        return false;
    }
    cur->query.table = table;
    cur->query.column = column;
    cur->query.schema = schema;
    (col.index_kind == 1 ? cur->query.node : cur->query.stmt) = std::move(stmt);
    return true;
}

// Whether a cell's rectangle meets the window: the comparisons the index
// query "xmin <= wxmax AND xmax >= wxmin AND ymin <= wymax AND ymax >= wymin"
// makes, on the cell's floats widened exactly as the R*Tree module widens
// them (a node's rectangle covers its children's, so the same test prunes).
bool meets_window(const WindowCursor *cur, const IndexCell &c) {
    return c.min_x <= cur->window[2] && c.max_x >= cur->window[0] && c.min_y <= cur->window[3] &&
           c.max_y >= cur->window[1];
}

// Reads node nodeno (level as its parent says, -1 for the root) onto the
// walk's path.  False with the error set when it cannot be read; true with
// nothing pushed for an index without a root.
bool push_node(sqlite3_vtab *v, WindowCursor *cur, sqlite3_int64 nodeno, int level) {
    if (!cur->visited.insert(nodeno).second) return true;
    sqlite3_stmt *s = cur->query.node.get();
    IndexNode node;
    const NodeRead read = read_index_node(s, nodeno, level, node);
    if (read == NodeRead::Found) {
        if (cur->frames.size() <= cur->depth) cur->frames.emplace_back();
        Frame &f = cur->frames[cur->depth++];
        f.cells.assign(node.cells, node.cells + node.count * kIndexCellBytes);
        f.count = node.count;
        f.next = 0;
        f.level = node.level;
    }
    sqlite3_reset(s);
    std::string error;
    if (node_read_outcome(read, level, "SpatialWindow", table_of(v)->db, error)) return true;
    set_error(v, error);
    return false;
}

// Walks on to the next leaf cell that meets the window.
void walk(sqlite3_vtab *v, WindowCursor *cur, int *rc) {
    while (cur->depth > 0) {
        Frame &f = cur->frames[cur->depth - 1];
        if (f.next >= f.count) {
            cur->depth--;
            continue;
        }
        const IndexCell cell = index_cell(f.cells.data(), f.next++);
        if (!meets_window(cur, cell)) continue;
        if (f.level == 0) {
            cur->rowid = cell.id;
            return;
        }
        if (cur->depth >= size_t(kMaxIndexDepth) + 1 || !push_node(v, cur, cell.id, f.level - 1)) {
            if (cur->depth >= size_t(kMaxIndexDepth) + 1) set_error(v, "SpatialWindow: malformed spatial index node");
            cur->depth = 0;
            cur->eof = true;
            *rc = SQLITE_ERROR;
            return;
        }
    }
    cur->eof = true;
}

void step(sqlite3_vtab *v, WindowCursor *cur, int *rc) {
    if (cur->query.node) return walk(v, cur, rc);
    const int r = sqlite3_step(cur->query.stmt.get());
    if (r == SQLITE_ROW) {
        cur->rowid = sqlite3_column_int64(cur->query.stmt.get(), 0);
        return;
    }
    cur->eof = true;
    if (r != SQLITE_DONE) {
        set_error(v, std::string("SpatialWindow: ") + sqlite3_errmsg(table_of(v)->db));
        *rc = r;
    }
}

// ---- module methods --------------------------------------------------------

int x_connect(sqlite3 *db, void *, int, const char *const *, sqlite3_vtab **out, char **) {
    const int rc = sqlite3_declare_vtab(db,
                                        "CREATE TABLE x(rowid INTEGER, table_name HIDDEN, column_name HIDDEN, "
                                        "xmin HIDDEN, ymin HIDDEN, xmax HIDDEN, ymax HIDDEN)");
    if (rc != SQLITE_OK) return rc;
    auto *t = new (std::nothrow) WindowTable();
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

// The window plan needs an equality on each of the six hidden columns; a
// plan where one of them is not yet known is refused, so the planner puts
// whatever supplies it first.  The index answers a window in about
// log(n) node reads plus its hits; a window of some hundred rows is assumed.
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
    info->idxNum = kPlanWindow;
    info->estimatedCost = 120.0;
    info->estimatedRows = 100;
    return SQLITE_OK;
}

int x_open(sqlite3_vtab *, sqlite3_vtab_cursor **out) {
    auto *cur = new (std::nothrow) WindowCursor();
    if (!cur) return SQLITE_NOMEM;
    *out = cur;
    return SQLITE_OK;
}

int x_close(sqlite3_vtab_cursor *c) {
    release_query(table_of(c->pVtab), cursor_of(c));
    delete cursor_of(c);
    return SQLITE_OK;
}

// Reads the name argument i (TEXT); false with the error set otherwise.
bool read_name_argument(sqlite3_vtab *v, sqlite3_value *value, int position, std::string &name) {
    if (sqlite3_value_type(value) != SQLITE_TEXT) {
        set_error(v, "SpatialWindow: argument " + std::to_string(position) + " is not a text");
        return false;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    if (!text) return false;
    name.assign(text, size_t(sqlite3_value_bytes(value)));
    return true;
}

int x_filter(sqlite3_vtab_cursor *c, int plan, const char *, int argc, sqlite3_value **argv) {
    WindowCursor *cur = cursor_of(c);
    WindowTable *t = table_of(c->pVtab);
    release_query(t, cur);
    cur->eof = true;
    if (plan != kPlanWindow || argc != kArgCount) {
        set_error(t, "SpatialWindow: takes six arguments (table, column, xmin, ymin, xmax, ymax)");
        return SQLITE_ERROR;
    }
    try {
        std::string table, column;
        if (!read_name_argument(t, argv[0], 1, table) || !read_name_argument(t, argv[1], 2, column))
            return SQLITE_ERROR;
        bool null_bound = false;
        for (int k = 0; k < 4; k++) {
            const int type = sqlite3_value_type(argv[2 + k]);
            if (type == SQLITE_NULL) {
                null_bound = true;
            } else if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) {
                set_error(t, "SpatialWindow: argument " + std::to_string(3 + k) + " is not a number");
                return SQLITE_ERROR;
            }
            cur->window[k] = sqlite3_value_double(argv[2 + k]);
        }
        if (!open_query(t, cur, table, column)) return SQLITE_ERROR;
        if (null_bound) return SQLITE_OK;
        int rc = SQLITE_OK;
        if (cur->query.node) {
            cur->visited.clear();
            cur->eof = false;
            if (!push_node(t, cur, 1, -1)) return SQLITE_ERROR;
            step(t, cur, &rc);
            return rc;
        }
        sqlite3_stmt *s = cur->query.stmt.get();
        sqlite3_bind_double(s, 1, cur->window[2]);
        sqlite3_bind_double(s, 2, cur->window[0]);
        sqlite3_bind_double(s, 3, cur->window[3]);
        sqlite3_bind_double(s, 4, cur->window[1]);
        cur->eof = false;
        step(t, cur, &rc);
        return rc;
    } catch (...) {
        return SQLITE_NOMEM;
    }
}

int x_next(sqlite3_vtab_cursor *c) {
    // The walk reads nodes into buffers it may have to grow.
    WindowCursor *cur = cursor_of(c);
    try {
        int rc = SQLITE_OK;
        step(c->pVtab, cur, &rc);
        return rc;
    } catch (...) {
        cur->depth = 0;
        cur->eof = true;
        return SQLITE_NOMEM;
    }
}

int x_eof(sqlite3_vtab_cursor *c) { return cursor_of(c)->eof; }

int x_column(sqlite3_vtab_cursor *c, sqlite3_context *ctx, int column) {
    const WindowCursor *cur = cursor_of(c);
    if (column == kColRowid) {
        sqlite3_result_int64(ctx, cur->rowid);
    } else if (column == kColTable || column == kColTable + 1) {
        const std::string &name = column == kColTable ? cur->query.table : cur->query.column;
        sqlite3_result_text(ctx, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
    } else if (column > kColTable + 1 && column <= kArgCount) {
        sqlite3_result_double(ctx, cur->window[column - kColTable - 2]);
    } else {
        sqlite3_result_null(ctx);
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

constexpr sqlite3_module spatial_window_module = make_module();

}  // namespace
}  // namespace nerita::vtables

extern "C" int sqlite3SpatialWindowInit(sqlite3 *db) {
    return sqlite3_create_module_v2(db, "SpatialWindow", &nerita::vtables::spatial_window_module, nullptr, nullptr);
}
