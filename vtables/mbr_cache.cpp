// mbr_cache.cpp -- the MbrCache virtual-table module: the bounding
// rectangles of one geometry column of one table, kept in memory.
//
//     CREATE VIRTUAL TABLE cache_roads_geom USING MbrCache(roads, geom);
//     SELECT rowid FROM cache_roads_geom
//         WHERE mbr = FilterMbrIntersects(0, 0, 10, 10);
//
// The cache loads itself from the table on first use; the gci_/gcu_/gcd_
// triggers keep it in step by writing rows (rowid, BuildMbrFilter(...)).
// Rectangles live in pages of 32 blocks of 32 cells; a page and a block
// carry the rectangle of their used cells, so a search skips 1024 or 32
// cells at once, and a page carries its rowid range for lookups by rowid.
//
// A transaction or savepoint rolled back by the engine drops the store: the
// next use reloads it from the table as committed.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "nerita/core.h"
#include "nerita/mbr.h"
#include "sql/engine.h"
#include "sql/report.h"

namespace nerita::vtab {
namespace {

using sql::escape_identifier_body;

constexpr int kCells = 32;
constexpr int kBlocks = 32;
constexpr uint32_t kAllBits = 0xFFFFFFFFu;
constexpr double kEmptyMin = 1.7976931348623157e308;
constexpr double kEmptyMax = -1.7976931348623157e308;
constexpr sqlite3_int64 kNoSmallestRowid = INT64_MAX;
constexpr sqlite3_int64 kNoLargestRowid = INT64_MIN + 2;

// Plans chosen by xBestIndex.
constexpr int kPlanFullScan = 0;
constexpr int kPlanRowid = 1;
constexpr int kPlanFilter = 2;
constexpr int kPlanUnsupported = -1;

// Index k of a 32-bit mask is the bit 0x80000000 >> k.
constexpr uint32_t bit(int k) { return 0x80000000u >> k; }

struct Rect {
    double min_x = kEmptyMin, min_y = kEmptyMin, max_x = kEmptyMax, max_y = kEmptyMax;

    void widen(const Rect &r) {
        if (r.min_x < min_x) min_x = r.min_x;
        if (r.min_y < min_y) min_y = r.min_y;
        if (r.max_x > max_x) max_x = r.max_x;
        if (r.max_y > max_y) max_y = r.max_y;
    }
    // Non-strict; false with a NaN.
    bool meets(const Rect &f) const {
        return max_x >= f.min_x && f.max_x >= min_x && max_y >= f.min_y && f.max_y >= min_y;
    }
    bool contains(const Rect &f) const {
        return f.min_x >= min_x && max_x >= f.max_x && f.min_y >= min_y && max_y >= f.max_y;
    }
};

struct Cell {
    sqlite3_int64 rowid = 0;
    Rect rect;
};

struct Block {
    uint32_t used = 0;
    Rect rect;
    Cell cells[kCells];

    void recompute() {
        rect = Rect();
        for (int c = 0; c < kCells; c++)
            if (used & bit(c)) rect.widen(cells[c].rect);
    }
};

struct Page {
    uint32_t full = 0;
    Rect rect;
    Block blocks[kBlocks];
    sqlite3_int64 smallest_rowid = kNoSmallestRowid;
    sqlite3_int64 largest_rowid = kNoLargestRowid;

    void widen_rowids(sqlite3_int64 rowid) {
        if (rowid < smallest_rowid) smallest_rowid = rowid;
        if (rowid > largest_rowid) largest_rowid = rowid;
    }
    // The page's rectangle and rowid range from its used cells.
    void recompute() {
        rect = Rect();
        smallest_rowid = kNoSmallestRowid;
        largest_rowid = kNoLargestRowid;
        for (Block &b : blocks)
            for (int c = 0; c < kCells; c++)
                if (b.used & bit(c)) {
                    rect.widen(b.cells[c].rect);
                    widen_rowids(b.cells[c].rowid);
                }
    }
};

struct CellRef {
    Page *page = nullptr;
    int block = 0;
    Cell *cell = nullptr;
};

// The pages in creation order; `insertion` is where the next row goes first.
class Store {
public:
    void insert(sqlite3_int64 rowid, const Rect &r) {
        Page &page = insertion_page();
        int b = 0;
        while (page.full & bit(b)) b++;
        Block &block = page.blocks[b];
        int c = 0;
        while (block.used & bit(c)) c++;
        block.cells[c].rowid = rowid;
        block.cells[c].rect = r;
        block.used |= bit(c);
        block.rect.widen(r);
        page.rect.widen(r);
        if (block.used == kAllBits) page.full |= bit(b);
        page.widen_rowids(rowid);
    }

    CellRef find(sqlite3_int64 rowid) {
        for (auto &p : pages_) {
            if (rowid < p->smallest_rowid || rowid > p->largest_rowid) continue;
            for (int b = 0; b < kBlocks; b++) {
                Block &block = p->blocks[b];
                for (int c = 0; c < kCells; c++)
                    if ((block.used & bit(c)) && block.cells[c].rowid == rowid) return {p.get(), b, &block.cells[c]};
            }
        }
        return {};
    }

    void remove(const CellRef &ref) {
        Block &block = ref.page->blocks[ref.block];
        block.used &= ~bit(int(ref.cell - block.cells));
        ref.page->full &= ~bit(ref.block);
        block.recompute();
        ref.page->recompute();
    }

    void replace(const CellRef &ref, const Rect &r) {
        ref.cell->rect = r;
        ref.page->blocks[ref.block].recompute();
        ref.page->recompute();
    }

    size_t page_count() const { return pages_.size(); }
    Page &page(size_t i) { return *pages_[i]; }

private:
    Page &insertion_page() {
        if (insertion_ < pages_.size() && pages_[insertion_]->full != kAllBits) return *pages_[insertion_];
        for (size_t i = 0; i < pages_.size(); i++)
            if (pages_[i]->full != kAllBits) {
                insertion_ = i;
                return *pages_[i];
            }
        pages_.push_back(std::make_unique<Page>());
        insertion_ = pages_.size() - 1;
        return *pages_.back();
    }

    std::vector<std::unique_ptr<Page>> pages_;
    size_t insertion_ = SIZE_MAX;
};

struct CacheTable : sqlite3_vtab {
    sqlite3 *db = nullptr;
    std::unique_ptr<Store> store;
    std::string table, column;
    bool invalid = false;
    int open_cursors = 0;
    bool stale = false;  // dropped while a cursor still walks it
};

struct CacheCursor : sqlite3_vtab_cursor {
    bool eof = false;
    size_t page = 0;
    int block = 0;
    int cell = 0;
    Cell *current = nullptr;
    int plan = kPlanFullScan;
    Rect filter;
    int mode = FilterWithin;
};

CacheTable *table_of(sqlite3_vtab *v) { return static_cast<CacheTable *>(v); }
CacheCursor *cursor_of(sqlite3_vtab_cursor *c) { return static_cast<CacheCursor *>(c); }

// A module argument written as a quoted identifier "..." names what is
// between the quotes (doubled quotes undone); any other argument is taken
// exactly as written.
std::string module_argument(const char *arg) {
    std::string s(arg ? arg : "");
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return s;
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); i++) {
        out += s[i];
        if (s[i] == '"' && s[i + 1] == '"') i++;
    }
    return out;
}

bool ascii_iequal(const char *a, const std::string &b) {
    size_t i = 0;
    for (; a[i] && i < b.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return !a[i] && i == b.size();
}

// The table has at least two columns, one of which is `column`.
bool column_exists(sqlite3 *db, const std::string &table, const std::string &column) {
    sql::Stmt stmt = sql::prepare(db, "PRAGMA table_info(\"" + escape_identifier_body(table) + "\")");
    if (!stmt) return false;
    int rows = 0, rc;
    bool found = false;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        rows++;
        const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 1));
        if (name && ascii_iequal(name, column)) found = true;
    }
    return rc == SQLITE_DONE && rows >= 2 && found;
}

// Reads every row's rectangle from the table; the store stays absent when
// the statement fails.
void load_store(CacheTable *t) {
    const std::string c = escape_identifier_body(t->column);
    const std::string sql = "SELECT ROWID, MbrMinX(\"" + c + "\"), MbrMinY(\"" + c + "\"), MbrMaxX(\"" + c +
                            "\"), MbrMaxY(\"" + c + "\") FROM \"" + escape_identifier_body(t->table) + "\"";
    sql::Stmt stmt = sql::prepare(t->db, sql);
    if (!stmt) {
        std::fprintf(stderr, "cache SQL error: %s\n", sqlite3_errmsg(t->db));
        return;
    }
    auto store = std::make_unique<Store>();
    for (;;) {
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            // kept: this line goes to standard output, not standard error
            // (report.cpp's table says so); pinned by
            // test_failed_load_step_is_reported_and_retried.
            sql::report(sql::Message::CacheLoadStep, sqlite3_errmsg(t->db));
            return;
        }
        sqlite3_stmt *s = stmt.get();
        if (sqlite3_column_type(s, 0) != SQLITE_INTEGER) continue;
        bool bounds = true;
        for (int i = 1; i <= 4; i++) bounds = bounds && sqlite3_column_type(s, i) == SQLITE_FLOAT;
        if (!bounds) continue;
        Rect r;
        r.min_x = sqlite3_column_double(s, 1);
        r.min_y = sqlite3_column_double(s, 2);
        r.max_x = sqlite3_column_double(s, 3);
        r.max_y = sqlite3_column_double(s, 4);
        store->insert(sqlite3_column_int64(s, 0), r);
    }
    t->store = std::move(store);
}

// The store of a valid instance, loaded on demand; null when it cannot be
// loaded.
Store *ensure_store(CacheTable *t) {
    if (t->invalid) return nullptr;
    if (t->stale && t->open_cursors == 0) {
        t->store.reset();
        t->stale = false;
    }
    if (!t->store) load_store(t);
    return t->store.get();
}

// Forgets the store (a rollback made it wrong); deferred while a cursor
// still stands on its cells.
void drop_store(CacheTable *t) {
    if (t->open_cursors > 0) {
        t->stale = true;
        return;
    }
    t->store.reset();
    t->stale = false;
}

// A filter MBR BLOB value; false when it is not one.
bool read_filter(sqlite3_value *v, Rect &r, int &mode) {
    if (sqlite3_value_type(v) != SQLITE_BLOB) return false;
    const auto *b = static_cast<const unsigned char *>(sqlite3_value_blob(v));
    return orbeParseFilterMbr(b, sqlite3_value_bytes(v), &r.min_x, &r.min_y, &r.max_x, &r.max_y, &mode) == 1;
}

bool cell_passes(const CacheCursor *cur, const Rect &cell) {
    switch (cur->mode) {
        case FilterIntersects: return cell.meets(cur->filter);
        case FilterContains: return cell.contains(cur->filter);
        default: return cur->filter.contains(cell);
    }
}

// Moves to the next used cell after the cursor's position (the current
// cell excluded); with `filtered`, only cells passing the filter, skipping
// pages and blocks whose rectangle misses it.
void search(CacheCursor *cur, bool filtered) {
    Store *store = table_of(cur->pVtab)->store.get();
    for (size_t p = cur->page; store && p < store->page_count(); p++) {
        Page &page = store->page(p);
        const bool first_page = p == cur->page;
        if (filtered && !page.rect.meets(cur->filter)) continue;
        for (int b = first_page ? cur->block : 0; b < kBlocks; b++) {
            Block &block = page.blocks[b];
            if (filtered && !block.rect.meets(cur->filter)) continue;
            const bool first_block = first_page && b == cur->block;
            for (int c = first_block ? cur->cell : 0; c < kCells; c++) {
                if (!(block.used & bit(c))) continue;
                Cell *cell = &block.cells[c];
                if (cell == cur->current) continue;
                if (filtered && !cell_passes(cur, cell->rect)) continue;
                cur->page = p;
                cur->block = b;
                cur->cell = c;
                cur->current = cell;
                return;
            }
        }
    }
    cur->current = nullptr;
    cur->eof = true;
}

// The "mbr" column as read back: the rectangle as WKT with two decimals,
// each correctly rounded from the binary value as C's "%1.2f" gives it
// (0.125 reads 0.12, 2.675 reads 2.67), whatever the process locale.
void append_fixed2(std::string &out, double v) {
    char digits[400];  // the longest double in fixed notation, plus two decimals
    const auto res = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 2);
    out.append(digits, res.ec == std::errc() ? res.ptr : digits);
}

std::string rectangle_text(const Rect &r) {
    const double corners[10] = {r.min_x, r.min_y, r.max_x, r.min_y, r.max_x,
                                r.max_y, r.min_x, r.max_y, r.min_x, r.min_y};
    std::string text = "POLYGON((";
    for (int i = 0; i < 10; i++) {
        if (i > 0) text += i % 2 ? " " : ", ";
        append_fixed2(text, corners[i]);
    }
    text += "))";
    return text;
}

// ---- module methods --------------------------------------------------------

int x_create(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **out, char **err) {
    try {
        auto *t = new (std::nothrow) CacheTable();
        if (!t) return SQLITE_NOMEM;
        std::unique_ptr<CacheTable> guard(t);
        t->db = db;
        if (argc != 5) {
            *err = sqlite3_mprintf("[MbrCache module] CREATE VIRTUAL: illegal arg list {table_name, geo_column_name}");
            return SQLITE_ERROR;
        }
        t->table = module_argument(argv[3]);
        t->column = module_argument(argv[4]);
        const bool found = column_exists(db, t->table, t->column);
        const std::string schema =
            "CREATE TABLE \"" + escape_identifier_body(argv[2]) + "\" (\"rowid\" INTEGER, \"mbr\" BLOB)";
        if (sqlite3_declare_vtab(db, schema.c_str()) != SQLITE_OK) {
            *err = found ? sqlite3_mprintf("[MbrCache module] CREATE VIRTUAL: invalid SQL statement \"%s\"",
                                           schema.c_str())
                         : sqlite3_mprintf("[MbrCache module] cannot build the VirtualTable\n");
            return SQLITE_ERROR;
        }
        t->invalid = !found;
        // The cache triggers write here: safe for a schema that is not trusted.
        sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
        *out = guard.release();
        return SQLITE_OK;
    } catch (...) {
        return SQLITE_NOMEM;
    }
}

int x_disconnect(sqlite3_vtab *v) {
    delete table_of(v);
    return SQLITE_OK;
}

int x_best_index(sqlite3_vtab *, sqlite3_index_info *info) {
    int rowid_eq = 0, mbr_eq = 0, other = 0;
    int rowid_at = -1, mbr_at = -1;
    for (int i = 0; i < info->nConstraint; i++) {
        const auto &c = info->aConstraint[i];
        if (!c.usable) continue;
        // LIMIT and OFFSET are left to the engine, as if absent.
        if (c.op == SQLITE_INDEX_CONSTRAINT_LIMIT || c.op == SQLITE_INDEX_CONSTRAINT_OFFSET) continue;
        if (c.op == SQLITE_INDEX_CONSTRAINT_EQ && c.iColumn == 1) {
            mbr_eq++;
            mbr_at = i;
        } else if (c.op == SQLITE_INDEX_CONSTRAINT_EQ && c.iColumn == 0) {
            rowid_eq++;
            rowid_at = i;
        } else {
            other++;
        }
    }
    if (rowid_eq + mbr_eq + other == 0) {
        info->idxNum = kPlanFullScan;
    } else if (rowid_eq == 1 && mbr_eq == 0 && other == 0) {
        info->idxNum = kPlanRowid;
        info->estimatedCost = 1.0;
        info->aConstraintUsage[rowid_at].argvIndex = 1;
        info->aConstraintUsage[rowid_at].omit = 1;
    } else if (mbr_eq == 1) {
        // Any other constraint is left for the engine to test on the rows the
        // filter yields (a join's t.rowid = c.rowid, typically): answering
        // "unsupported" here would make the engine settle for a plan that
        // returns no rows at all.
        info->idxNum = kPlanFilter;
        info->aConstraintUsage[mbr_at].argvIndex = 1;
        info->aConstraintUsage[mbr_at].omit = 1;
    } else {
        info->idxNum = kPlanUnsupported;
    }
    return SQLITE_OK;
}

int x_open(sqlite3_vtab *v, sqlite3_vtab_cursor **out) {
    auto *cur = new (std::nothrow) CacheCursor();
    if (!cur) return SQLITE_NOMEM;
    CacheTable *t = table_of(v);
    try {
        ensure_store(t);
    } catch (...) {
        delete cur;
        return SQLITE_NOMEM;
    }
    cur->eof = t->invalid;
    t->open_cursors++;
    *out = cur;
    return SQLITE_OK;
}

int x_close(sqlite3_vtab_cursor *c) {
    CacheTable *t = table_of(c->pVtab);
    delete cursor_of(c);
    if (--t->open_cursors == 0 && t->stale) drop_store(t);
    return SQLITE_OK;
}

int x_filter(sqlite3_vtab_cursor *c, int plan, const char *, int argc, sqlite3_value **argv) {
    CacheCursor *cur = cursor_of(c);
    CacheTable *t = table_of(c->pVtab);
    cur->page = 0;
    cur->block = 0;
    cur->cell = 0;
    cur->current = nullptr;
    cur->eof = false;
    cur->plan = plan;
    if (t->invalid || !t->store) {
        cur->eof = true;
        return SQLITE_OK;
    }
    switch (plan) {
        case kPlanFullScan: search(cur, false); break;
        case kPlanRowid: {
            const CellRef ref = argc > 0 ? t->store->find(sqlite3_value_int64(argv[0])) : CellRef();
            cur->current = ref.cell;
            cur->eof = ref.cell == nullptr;
            break;
        }
        case kPlanFilter: {
            int mode = 0;
            if (argc < 1 || !read_filter(argv[0], cur->filter, mode) || mode == FilterBuild) {
                cur->eof = true;
                break;
            }
            cur->mode = mode;
            search(cur, true);
            break;
        }
        default: cur->eof = true; break;
    }
    return SQLITE_OK;
}

int x_next(sqlite3_vtab_cursor *c) {
    CacheCursor *cur = cursor_of(c);
    CacheTable *t = table_of(c->pVtab);
    if (t->invalid || !t->store) {
        cur->eof = true;
    } else if (cur->plan == kPlanFullScan) {
        search(cur, false);
    } else if (cur->plan == kPlanFilter) {
        search(cur, true);
    } else {
        cur->eof = true;
    }
    if (cur->eof) cur->current = nullptr;
    return SQLITE_OK;
}

int x_eof(sqlite3_vtab_cursor *c) { return cursor_of(c)->eof ? 1 : 0; }

int x_column(sqlite3_vtab_cursor *c, sqlite3_context *ctx, int column) {
    const Cell *cell = cursor_of(c)->current;
    if (!cell) {
        sqlite3_result_null(ctx);
    } else if (column == 0) {
        sqlite3_result_int64(ctx, cell->rowid);
    } else {
        try {
            const std::string text = rectangle_text(cell->rect);
            sqlite3_result_text(ctx, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
        } catch (...) {
            return SQLITE_NOMEM;
        }
    }
    return SQLITE_OK;
}

int x_rowid(sqlite3_vtab_cursor *c, sqlite3_int64 *rowid) {
    const Cell *cell = cursor_of(c)->current;
    *rowid = cell ? cell->rowid : 0;
    return SQLITE_OK;
}

// One write: delete (argc 1), insert (argv[0] NULL) or update.
int update_cell(CacheTable *t, int argc, sqlite3_value **argv, sqlite3_int64 *out_rowid) {
    if (t->invalid) return SQLITE_OK;
    Store *store = ensure_store(t);
    if (argc == 1) {
        if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) return SQLITE_MISMATCH;
        if (!store) return SQLITE_OK;
        const CellRef ref = store->find(sqlite3_value_int64(argv[0]));
        if (ref.cell) store->remove(ref);
        return SQLITE_OK;
    }
    if (argc != 4) return SQLITE_MISMATCH;
    Rect r;
    int mode = 0;
    const bool build = read_filter(argv[3], r, mode) && mode == FilterBuild;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        if (sqlite3_value_type(argv[2]) != SQLITE_INTEGER || !build) return SQLITE_MISMATCH;
        const sqlite3_int64 rowid = sqlite3_value_int64(argv[2]);
        *out_rowid = rowid;
        if (store && !store->find(rowid).cell) store->insert(rowid, r);
        return SQLITE_OK;
    }
    if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER || !build) return SQLITE_MISMATCH;
    if (!store) return SQLITE_OK;
    const CellRef ref = store->find(sqlite3_value_int64(argv[0]));
    if (ref.cell) store->replace(ref, r);
    return SQLITE_OK;
}

int x_update(sqlite3_vtab *v, int argc, sqlite3_value **argv, sqlite3_int64 *out_rowid) {
    try {
        return update_cell(table_of(v), argc, argv, out_rowid);
    } catch (...) {
        return SQLITE_NOMEM;
    }
}

int x_nothing(sqlite3_vtab *) { return SQLITE_OK; }
int x_savepoint(sqlite3_vtab *, int) { return SQLITE_OK; }

int x_rollback(sqlite3_vtab *v) {
    drop_store(table_of(v));
    return SQLITE_OK;
}

int x_rollback_to(sqlite3_vtab *v, int) {
    drop_store(table_of(v));
    return SQLITE_OK;
}

sqlite3_module make_module() {
    sqlite3_module m{};
    m.iVersion = 2;
    m.xCreate = x_create;
    m.xConnect = x_create;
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
    m.xUpdate = x_update;
    m.xBegin = x_nothing;
    m.xSync = x_nothing;
    m.xCommit = x_nothing;
    m.xRollback = x_rollback;
    m.xSavepoint = x_savepoint;
    m.xRelease = x_savepoint;
    m.xRollbackTo = x_rollback_to;
    return m;
}

sqlite3_module mbr_cache_module = make_module();

}  // namespace
}  // namespace nerita::vtab

extern "C" {

int sqlite3MbrCacheInit(sqlite3 *db) {
    return sqlite3_create_module_v2(db, "MbrCache", &nerita::vtab::mbr_cache_module, nullptr, nullptr);
}

}  // extern "C"
