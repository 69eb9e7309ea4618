// virtual_fdo.cpp -- the VirtualFDO module: a read-write view of a table
// whose geometry columns hold WKT text, WKB or FGF (registered in the FDO
// layout of geometry_columns), in which every such geometry appears as a
// Nerita BLOB.
//
//     CREATE VIRTUAL TABLE fdo_roads USING VirtualFDO(roads);
//     SELECT GLength(geom) FROM fdo_roads;
//     INSERT INTO fdo_roads (name, geom) VALUES ('a', GeomFromText('LINESTRING(0 0,1 1)', 4326));
//
// The wrapper owns no data: each cursor steps one prepared statement over the
// real table in rowid order, and writes go straight to the real table after
// the geometry is checked against the registered SRID and type and converted
// back to the column's storage format.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "encodings/nerita_blob.h"
#include "encodings/wkb.h"
#include "geometry/support.h"
#include "nerita/encodings.h"
#include "sql/engine.h"
#include "sql/metadata.h"

namespace nerita::vtables {
namespace {

using sql::like_exact;
using sql::quote_identifier;
using sql::Stmt;

constexpr sqlite3_int64 kFirstRowid = static_cast<sqlite3_int64>(0x8000000000000002ULL);

enum Format { kUnknownFormat = 0, kWkt = 1, kWkb = 2, kFgf = 3 };

struct GeometryColumn {
    int srid = -1;
    int type = 0;
    int format = kUnknownFormat;
    int fgf_dims = 0;  // FGF dimension code: 1 XYZ, 3 XYZM, 0 XY
};

struct Column {
    std::string name;
    std::string type;
    bool not_null = false;
    bool is_geometry = false;
    GeometryColumn geometry;
};

struct FdoTable {
    sqlite3_vtab base;  // must stay first
    sqlite3 *db = nullptr;
    std::string table;
    std::vector<Column> columns;
};

struct FdoCursor {
    sqlite3_vtab_cursor base;  // must stay first
    Stmt scan;
    sqlite3_int64 rowid = kFirstRowid;
    bool eof = true;
};

FdoTable *table_of(sqlite3_vtab *vtab) { return reinterpret_cast<FdoTable *>(vtab); }
FdoCursor *cursor_of(sqlite3_vtab_cursor *cur) { return reinterpret_cast<FdoCursor *>(cur); }

// Module arguments arrive as written: a name given as "x" or 'x' (or [x])
// is taken without its quotes.
std::string dequote(const char *arg) {
    std::string s(arg ? arg : "");
    if (s.size() >= 2) {
        const char open = s.front(), close = s.back();
        const char want = open == '[' ? ']' : open;
        if ((open == '"' || open == '\'' || open == '`' || open == '[') && close == want) {
            std::string out;
            for (size_t i = 1; i + 1 < s.size(); i++) {
                out += s[i];
                if (open != '[' && s[i] == open && i + 2 < s.size() && s[i + 1] == open) i++;
            }
            return out;
        }
    }
    return s;
}

void set_error(char **pzErr, char *message) {
    if (pzErr) *pzErr = message;
}

std::string invalid_table_message(const std::string &t) {
    return "[VirtualFDO module] '" + t + "' isn't a valid FDO-OGR Geometry table\n";
}

char *engine_text(const std::string &text) { return sqlite3_mprintf("%s", text.c_str()); }

int format_code(const char *name) {
    if (!name) return kUnknownFormat;
    if (strcasecmp(name, "WKT") == 0) return kWkt;
    if (strcasecmp(name, "WKB") == 0) return kWkb;
    if (strcasecmp(name, "FGF") == 0) return kFgf;
    return kUnknownFormat;
}

int fgf_dims_for(int coord_dimension) {
    if (coord_dimension == 3) return 1;
    if (coord_dimension == 4) return 3;
    return 0;
}

bool read_layout(FdoTable &t) {
    Stmt info = sql::prepare(t.db, "PRAGMA table_info(" + quote_identifier(t.table) + ")");
    if (!info) return false;
    while (sqlite3_step(info.get()) == SQLITE_ROW) {
        Column c;
        const unsigned char *name = sqlite3_column_text(info.get(), 1);
        const unsigned char *type = sqlite3_column_text(info.get(), 2);
        c.name = name ? reinterpret_cast<const char *>(name) : "";
        c.type = type ? reinterpret_cast<const char *>(type) : "";
        c.not_null = sqlite3_column_int(info.get(), 3) != 0;
        t.columns.push_back(std::move(c));
    }
    return !t.columns.empty();
}

bool read_geometry_columns(FdoTable &t) {
    Stmt q = sql::prepare(t.db,
                          "SELECT f_geometry_column, geometry_type, srid, geometry_format, coord_dimension\n"
                          "FROM geometry_columns WHERE f_table_name LIKE ? ESCAPE '\\'");
    if (!q) return false;
    const std::string pattern = like_exact(t.table);
    sqlite3_bind_text(q.get(), 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
    int found = 0;
    while (sqlite3_step(q.get()) == SQLITE_ROW) {
        found++;
        const char *name = reinterpret_cast<const char *>(sqlite3_column_text(q.get(), 0));
        if (!name) continue;
        GeometryColumn g;
        g.type = sqlite3_column_int(q.get(), 1);
        g.srid = sqlite3_column_int(q.get(), 2);
        g.format = format_code(reinterpret_cast<const char *>(sqlite3_column_text(q.get(), 3)));
        g.fgf_dims = fgf_dims_for(sqlite3_column_int(q.get(), 4));
        for (Column &c : t.columns) {
            if (strcasecmp(c.name.c_str(), name) == 0) {
                c.is_geometry = true;
                c.geometry = g;
            }
        }
    }
    return found > 0;
}

std::string declaration(const FdoTable &t, const char *vtab_name) {
    std::string sql = "CREATE TABLE " + quote_identifier(vtab_name ? vtab_name : "");
    for (size_t i = 0; i < t.columns.size(); i++) {
        const Column &c = t.columns[i];
        sql += i == 0 ? "(" : ", ";
        sql += quote_identifier(c.name) + " " + c.type;
        if (c.not_null) sql += " NOT NULL";
    }
    sql += ")";
    return sql;
}

int fdo_create(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **ppVTab, char **pzErr) {
    try {
        if (argc != 4) {
            set_error(pzErr, sqlite3_mprintf("[VirtualFDO module] CREATE VIRTUAL: illegal arg list {table_name}\n"));
            return SQLITE_ERROR;
        }
        auto t = std::make_unique<FdoTable>();
        std::memset(&t->base, 0, sizeof t->base);
        t->db = db;
        t->table = dequote(argv[3]);
        if (!read_layout(*t) || !read_geometry_columns(*t)) {
            set_error(pzErr, engine_text(invalid_table_message(t->table)));
            return SQLITE_ERROR;
        }
        const std::string decl = declaration(*t, argv[2]);
        if (sqlite3_declare_vtab(db, decl.c_str()) != SQLITE_OK) {
            set_error(pzErr, engine_text("[VirtualFDO module] CREATE VIRTUAL: invalid SQL statement \"" + decl + "\""));
            return SQLITE_ERROR;
        }
        *ppVTab = &t.release()->base;
        return SQLITE_OK;
    } catch (const std::bad_alloc &) {
        return SQLITE_NOMEM;
    } catch (...) {
        return SQLITE_ERROR;
    }
}

int fdo_best_index(sqlite3_vtab *, sqlite3_index_info *) { return SQLITE_OK; }

int fdo_disconnect(sqlite3_vtab *vtab) {
    delete table_of(vtab);
    return SQLITE_OK;
}

// One statement per cursor, stepped in rowid order from the lower bound.
std::string scan_sql(const FdoTable &t) {
    std::string sql = "SELECT ROWID";
    for (const Column &c : t.columns) sql += "," + quote_identifier(c.name);
    sql += " FROM " + quote_identifier(t.table) + " WHERE ROWID >= ? ORDER BY ROWID";
    return sql;
}

void step_cursor(FdoCursor &cur) {
    if (!cur.scan || sqlite3_step(cur.scan.get()) != SQLITE_ROW) {
        cur.eof = true;
        return;
    }
    cur.eof = false;
    cur.rowid = sqlite3_column_int64(cur.scan.get(), 0);
}

void rewind_cursor(FdoCursor &cur) {
    if (!cur.scan) {
        cur.eof = true;
        return;
    }
    sqlite3_reset(cur.scan.get());
    cur.rowid = kFirstRowid;
    sqlite3_bind_int64(cur.scan.get(), 1, kFirstRowid);
    step_cursor(cur);
}

int fdo_open(sqlite3_vtab *vtab, sqlite3_vtab_cursor **ppCursor) {
    try {
        auto cur = std::make_unique<FdoCursor>();
        std::memset(&cur->base, 0, sizeof cur->base);
        cur->scan = sql::prepare(table_of(vtab)->db, scan_sql(*table_of(vtab)));
        rewind_cursor(*cur);
        *ppCursor = &cur.release()->base;
        return SQLITE_OK;
    } catch (...) {
        return SQLITE_ERROR;
    }
}

int fdo_close(sqlite3_vtab_cursor *cursor) {
    delete cursor_of(cursor);
    return SQLITE_OK;
}

// Every scan starts again from the lowest rowid, so the wrapper can be the
// inner table of a join or sit in a correlated subquery.
int fdo_filter(sqlite3_vtab_cursor *cursor, int, const char *, int, sqlite3_value **) {
    rewind_cursor(*cursor_of(cursor));
    return SQLITE_OK;
}

int fdo_next(sqlite3_vtab_cursor *cursor) {
    step_cursor(*cursor_of(cursor));
    return SQLITE_OK;
}

int fdo_eof(sqlite3_vtab_cursor *cursor) { return cursor_of(cursor)->eof ? 1 : 0; }

// The stored value of a geometry column as a Nerita geometry, or null.
GeomPtr decode_stored(const GeometryColumn &g, sqlite3_value *v) {
    const int type = sqlite3_value_type(v);
    GeomPtr geom;
    if (g.format == kWkt && type == SQLITE_TEXT) {
        geom.reset(orbeParseWkt(reinterpret_cast<const char *>(sqlite3_value_text(v)), -1));
    } else if ((g.format == kWkb || g.format == kFgf) && type == SQLITE_BLOB) {
        const auto *bytes = static_cast<const unsigned char *>(sqlite3_value_blob(v));
        const int size = sqlite3_value_bytes(v);
        if (bytes && size > 0)
            geom.reset(g.format == kWkb ? orbeFromWkb(bytes, unsigned(size)) : orbeFromFgf(bytes, unsigned(size)));
    }
    if (geom) geom->srid = g.srid;
    return geom;
}

int fdo_column(sqlite3_vtab_cursor *cursor, sqlite3_context *ctx, int i) {
    try {
        FdoCursor &cur = *cursor_of(cursor);
        const FdoTable &t = *table_of(cursor->pVtab);
        if (cur.eof || i < 0 || size_t(i) >= t.columns.size()) {
            sqlite3_result_null(ctx);
            return SQLITE_OK;
        }
        sqlite3_value *v = sqlite3_column_value(cur.scan.get(), i + 1);
        const Column &c = t.columns[size_t(i)];
        if (!c.is_geometry) {
            sqlite3_result_value(ctx, v);
            return SQLITE_OK;
        }
        unsigned char *blob = nullptr;
        int size = 0;
        if (c.geometry.format == kWkb && sqlite3_value_type(v) == SQLITE_BLOB) {
            // WKB converts to a Nerita BLOB directly, without the geometry model.
            const auto *bytes = static_cast<const unsigned char *>(sqlite3_value_blob(v));
            const int n = sqlite3_value_bytes(v);
            if (bytes && n > 0) wkb_to_nerita_blob(bytes, size_t(n), c.geometry.srid, blob, size);
        } else if (GeomPtr geom = decode_stored(c.geometry, v)) {
            encode_nerita_blob(geom.get(), blob, size);
        }
        if (blob)
            sqlite3_result_blob(ctx, blob, size, std::free);
        else
            sqlite3_result_null(ctx);
        return SQLITE_OK;
    } catch (...) {
        sqlite3_result_null(ctx);
        return SQLITE_OK;
    }
}

int fdo_rowid(sqlite3_vtab_cursor *cursor, sqlite_int64 *pRowid) {
    *pRowid = cursor_of(cursor)->rowid;
    return SQLITE_OK;
}

// Binds the value written to column c as parameter index; false when a
// geometry does not belong in the column.
bool bind_value(sqlite3_stmt *stmt, int index, const Column &c, sqlite3_value *v) {
    const int type = sqlite3_value_type(v);
    if (!c.is_geometry) {
        switch (type) {
            case SQLITE_FLOAT: sqlite3_bind_double(stmt, index, sqlite3_value_double(v)); break;
            case SQLITE_INTEGER: sqlite3_bind_int64(stmt, index, sqlite3_value_int64(v)); break;
            case SQLITE_TEXT:
                sqlite3_bind_text(stmt, index, reinterpret_cast<const char *>(sqlite3_value_text(v)),
                                  sqlite3_value_bytes(v), SQLITE_TRANSIENT);
                break;
            case SQLITE_BLOB:
                sqlite3_bind_blob(stmt, index, sqlite3_value_blob(v), sqlite3_value_bytes(v), SQLITE_TRANSIENT);
                break;
            default: sqlite3_bind_null(stmt, index); break;
        }
        return true;
    }
    if (type == SQLITE_NULL) {
        sqlite3_bind_null(stmt, index);
        return true;
    }
    if (type != SQLITE_BLOB) return false;
    const auto *bytes = static_cast<const unsigned char *>(sqlite3_value_blob(v));
    const int size = sqlite3_value_bytes(v);
    if (!bytes || size <= 0) return false;
    GeomPtr geom = decode_nerita_blob(bytes, size_t(size));
    if (!geom || geom->srid != c.geometry.srid || orbeGeometryType(geom.get()) != c.geometry.type) return false;
    if (c.geometry.format == kWkt) {
        char *text = nullptr;
        orbeOutWkt(geom.get(), &text);
        if (!text) return false;
        sqlite3_bind_text(stmt, index, text, int(std::strlen(text)), std::free);
        return true;
    }
    unsigned char *out = nullptr;
    int out_size = 0;
    if (c.geometry.format == kWkb)
        orbeToWkb(geom.get(), &out, &out_size);
    else if (c.geometry.format == kFgf)
        orbeToFgf(geom.get(), &out, &out_size, c.geometry.fgf_dims);
    if (!out) return false;
    sqlite3_bind_blob(stmt, index, out, out_size, std::free);
    return true;
}

int write_row(FdoTable &t, const std::string &sql, int argc, sqlite3_value **argv, sqlite_int64 *pRowid,
              bool is_insert) {
    Stmt stmt = sql::prepare(t.db, sql);
    if (!stmt) return SQLITE_ERROR;
    for (int i = 2; i < argc && size_t(i - 2) < t.columns.size(); i++)
        if (!bind_value(stmt.get(), i - 1, t.columns[size_t(i - 2)], argv[i])) return SQLITE_CONSTRAINT;
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
    if (is_insert) *pRowid = sqlite3_last_insert_rowid(t.db);
    return SQLITE_OK;
}

int fdo_update(sqlite3_vtab *vtab, int argc, sqlite3_value **argv, sqlite_int64 *pRowid) {
    try {
        FdoTable &t = *table_of(vtab);
        const std::string table = quote_identifier(t.table);
        if (argc == 1) {
            if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) return SQLITE_MISMATCH;
            Stmt del = sql::prepare(t.db, "DELETE FROM " + table + " WHERE ROWID = ?");
            if (!del) return SQLITE_ERROR;
            sqlite3_bind_int64(del.get(), 1, sqlite3_value_int64(argv[0]));
            const int rc = sqlite3_step(del.get());
            return rc == SQLITE_DONE ? SQLITE_OK : rc;
        }
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            std::string sql = "INSERT INTO " + table + " ", values;
            for (size_t i = 0; i < t.columns.size(); i++) {
                sql += (i == 0 ? "(" : ", ") + quote_identifier(t.columns[i].name);
                values += i == 0 ? "?" : ", ?";
            }
            sql += ") VALUES (" + values + ")";
            return write_row(t, sql, argc, argv, pRowid, true);
        }
        std::string sql = "UPDATE " + table + " SET";
        for (size_t i = 0; i < t.columns.size(); i++) sql += (i == 0 ? " " : ", ") + quote_identifier(t.columns[i].name) + " = ?";
        sql += " WHERE ROWID = " + std::to_string(sqlite3_value_int64(argv[0]));
        return write_row(t, sql, argc, argv, pRowid, false);
    } catch (const std::bad_alloc &) {
        return SQLITE_NOMEM;
    } catch (...) {
        return SQLITE_ERROR;
    }
}

int fdo_noop(sqlite3_vtab *) { return SQLITE_OK; }

}  // namespace
}  // namespace nerita::vtables

extern "C" {

NERITA_API sqlite3_module my_fdo_module;

int sqlite3VirtualFDOInit(sqlite3 *db) {
    using namespace nerita::vtables;
    sqlite3_module &m = my_fdo_module;
    std::memset(&m, 0, sizeof m);
    m.iVersion = 1;
    m.xCreate = fdo_create;
    m.xConnect = fdo_create;
    m.xBestIndex = fdo_best_index;
    m.xDisconnect = fdo_disconnect;
    m.xDestroy = fdo_disconnect;
    m.xOpen = fdo_open;
    m.xClose = fdo_close;
    m.xFilter = fdo_filter;
    m.xNext = fdo_next;
    m.xEof = fdo_eof;
    m.xColumn = fdo_column;
    m.xRowid = fdo_rowid;
    m.xUpdate = fdo_update;
    m.xBegin = fdo_noop;
    m.xSync = fdo_noop;
    m.xCommit = fdo_noop;
    m.xRollback = fdo_noop;
    sqlite3_create_module_v2(db, "VirtualFDO", &m, nullptr, nullptr);
    return SQLITE_OK;
}

}  // extern "C"
