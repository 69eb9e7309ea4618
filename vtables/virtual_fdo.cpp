// virtual_fdo.cpp -- the VirtualFDO module: a read-write view of a table
// whose geometry columns hold WKT text, WKB or FGF (registered in the FDO
// layout of geometry_columns), in which every such geometry appears as a
// Nerita BLOB.
//
//     CREATE VIRTUAL TABLE fdo_roads USING VirtualFDO(roads);
//     SELECT GLength(geom) FROM fdo_roads;
//     INSERT INTO fdo_roads (name, geom) VALUES ('a', GeomFromText('LINESTRING(0 0,1 1)', 4326));
//
// The real table lives in the wrapper's own database (CREATE VIRTUAL TABLE
// aux.fdo_roads USING VirtualFDO(roads) wraps aux.roads); a wrapper in temp
// over a table that temp does not have wraps main's.  The registration is
// read from that database's geometry_columns, or from main's when it has
// none for the table.
//
// The wrapper owns no data: each cursor steps one prepared statement over the
// real table in rowid order (up to the highest rowid present when the scan
// started), and writes go straight to the real table after the geometry is
// checked against the registered SRID and type and converted back to the
// column's storage format.  An UPDATE leaves the stored value of a geometry
// column it does not assign alone.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "encodings/fgf.h"
#include "encodings/nerita_blob.h"
#include "encodings/wkb.h"
#include "encodings/wkt.h"
#include "geometry/support.h"
#include "nerita/encodings.h"
#include "sql/engine.h"
#include "sql/metadata.h"
#include "vtables/module.h"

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
    std::string type;       // as the real table reports it
    std::string type_decl;  // as it goes into the declaration (same declared type)
    bool not_null = false;
    bool is_geometry = false;
    GeometryColumn geometry;
};

struct FdoTable : sqlite3_vtab {
    sqlite3 *db = nullptr;
    std::string schema;  // the database holding the real table
    std::string table;
    std::string qualified;  // "schema"."table", as every statement names it
    std::string rowid;      // ROWID, _ROWID_ or OID: the first name no column hides
    std::vector<Column> columns;
};

struct FdoCursor : sqlite3_vtab_cursor {
    Stmt scan;
    sqlite3_int64 rowid = kFirstRowid;
    bool eof = true;
};

FdoTable *table_of(sqlite3_vtab *vtab) { return static_cast<FdoTable *>(vtab); }
FdoCursor *cursor_of(sqlite3_vtab_cursor *cur) { return static_cast<FdoCursor *>(cur); }

void set_error(char **pzErr, char *message) {
    if (pzErr) *pzErr = message;
}

// The engine's 3.22 interface: an UPDATE tells the module which columns it
// leaves unchanged.
bool engine_has_nochange() {
    static const bool has = sqlite3_libversion_number() >= 3022000;
    return has;
}

void set_vtab_error(FdoTable &t, const char *message) {
    if (t.zErrMsg) sqlite3_free(t.zErrMsg);
    t.zErrMsg = sqlite3_mprintf("%s", message ? message : "");
}

std::string invalid_table_message(const std::string &t) {
    return "[VirtualFDO module] '" + t + "' isn't a valid FDO-OGR Geometry table\n";
}

char *engine_text(const std::string &text) { return sqlite3_mprintf("%s", text.c_str()); }

int format_code(const char *name) {
    if (!name) return kUnknownFormat;
    if (ascii_iequal(name, "WKT")) return kWkt;
    if (ascii_iequal(name, "WKB")) return kWkb;
    if (ascii_iequal(name, "FGF")) return kFgf;
    return kUnknownFormat;
}

int fgf_dims_for(int coord_dimension) {
    if (coord_dimension == 3) return 1;
    if (coord_dimension == 4) return 3;
    return 0;
}

// Words that, unquoted in a column definition, would end the type or change
// the column (engines from 3.24 name every keyword themselves).
bool sql_keyword(const std::string &word) {
    if (sqlite3_libversion_number() >= 3024000) return sqlite3_keyword_check(word.data(), int(word.size())) != 0;
    static const char *const risky[] = {"AS",  "CHECK", "COLLATE", "CONSTRAINT", "DEFAULT",    "GENERATED",
                                        "KEY", "NOT",   "NULL",    "PRIMARY",    "REFERENCES", "UNIQUE"};
    for (const char *r : risky)
        if (ascii_iequal(word.c_str(), r)) return true;
    return false;
}

// A declared type the engine reads back unchanged when written as it is:
// plain words that are no keywords, then at most a parenthesised list of
// numbers ("VARCHAR(10)", "DOUBLE PRECISION", "NUMERIC(10, 2)").
bool plain_type(const std::string &type) {
    size_t i = 0, n = type.size();
    bool word_seen = false;
    while (i < n) {
        const unsigned char ch = static_cast<unsigned char>(type[i]);
        if (std::isspace(ch)) {
            i++;
        } else if (std::isalpha(ch) || ch == '_') {
            size_t j = i;
            while (j < n && (std::isalnum(static_cast<unsigned char>(type[j])) || type[j] == '_')) j++;
            if (sql_keyword(type.substr(i, j - i))) return false;
            word_seen = true;
            i = j;
        } else if (ch == '(' && word_seen) {
            size_t j = i + 1;
            while (j < n && type[j] != ')') {
                const unsigned char c = static_cast<unsigned char>(type[j]);
                if (!(std::isdigit(c) || std::isspace(c) || std::strchr("+-.,eE", c))) return false;
                j++;
            }
            if (j == n) return false;
            for (j++; j < n; j++)
                if (!std::isspace(static_cast<unsigned char>(type[j]))) return false;
            return true;
        } else {
            return false;
        }
    }
    return true;
}

// The declared type as written into the declaration: as it is when plain,
// else as one quoted identifier, which the engine takes as the same type
// text (a type such as "INT, b TEXT" must not declare a column of its own).
std::string type_declaration(const std::string &type) { return plain_type(type) ? type : quote_identifier(type); }

// The name under which the real table's rowid can be read: null when every
// alias is hidden by a column.
const char *rowid_alias(const std::vector<Column> &columns) {
    for (const char *alias : {"ROWID", "_ROWID_", "OID"}) {
        bool hidden = false;
        for (const Column &c : columns)
            if (ascii_iequal(c.name.c_str(), alias)) hidden = true;
        if (!hidden) return alias;
    }
    return nullptr;
}

// What a failed statement means for the caller: SQLITE_NOMEM when the
// engine ran out of memory, else SQLITE_ERROR.
int failure_code(sqlite3 *db) { return sqlite3_errcode(db) == SQLITE_NOMEM ? SQLITE_NOMEM : SQLITE_ERROR; }

// Reads the real table's columns from its own database: SQLITE_OK, or
// SQLITE_ERROR when the table has none (or does not exist), or SQLITE_NOMEM.
int read_layout(FdoTable &t) {
    t.columns.clear();
    Stmt info =
        sql::prepare(t.db, "PRAGMA " + quote_identifier(t.schema) + ".table_info(" + quote_identifier(t.table) + ")");
    if (!info) return failure_code(t.db);
    int rc;
    while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
        Column c;
        const unsigned char *name = sqlite3_column_text(info.get(), 1);
        const unsigned char *type = sqlite3_column_text(info.get(), 2);
        c.name = name ? reinterpret_cast<const char *>(name) : "";
        c.type = type ? reinterpret_cast<const char *>(type) : "";
        c.not_null = sqlite3_column_int(info.get(), 3) != 0;
        c.type_decl = type_declaration(c.type);
        t.columns.push_back(std::move(c));
    }
    if (rc != SQLITE_DONE) return failure_code(t.db);
    return t.columns.empty() ? SQLITE_ERROR : SQLITE_OK;
}

// Marks the geometry columns registered for the table in the geometry_columns
// of one database: SQLITE_OK when it has at least one row for the table,
// SQLITE_ERROR when it has none (or no such table, or not the FDO columns),
// SQLITE_NOMEM.
int read_geometry_columns(FdoTable &t, const std::string &schema) {
    Stmt q = sql::prepare(t.db,
                          "SELECT f_geometry_column, geometry_type, srid, geometry_format, coord_dimension\n"
                          "FROM " +
                              quote_identifier(schema) + ".geometry_columns WHERE f_table_name LIKE ? ESCAPE '\\'");
    if (!q) return failure_code(t.db);
    const std::string pattern = like_exact(t.table);
    sqlite3_bind_text(q.get(), 1, pattern.c_str(), int(pattern.size()), SQLITE_TRANSIENT);
    int found = 0, rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        found++;
        const char *name = reinterpret_cast<const char *>(sqlite3_column_text(q.get(), 0));
        if (!name) continue;
        GeometryColumn g;
        g.type = sqlite3_column_int(q.get(), 1);
        g.srid = sqlite3_column_int(q.get(), 2);
        g.format = format_code(reinterpret_cast<const char *>(sqlite3_column_text(q.get(), 3)));
        g.fgf_dims = fgf_dims_for(sqlite3_column_int(q.get(), 4));
        for (Column &c : t.columns) {
            // A column registered twice keeps its first registration.
            if (!c.is_geometry && ascii_iequal(c.name.c_str(), name)) {
                c.is_geometry = true;
                c.geometry = g;
            }
        }
    }
    if (rc != SQLITE_DONE) return failure_code(t.db);
    return found > 0 ? SQLITE_OK : SQLITE_ERROR;
}

// Finds the real table and its registration; SQLITE_OK, SQLITE_ERROR (not a
// valid FDO table) or SQLITE_NOMEM.
int read_table(FdoTable &t) {
    int rc = read_layout(t);
    if (rc == SQLITE_ERROR && ascii_iequal(t.schema.c_str(), "temp")) {
        t.schema = "main";
        rc = read_layout(t);
    }
    if (rc != SQLITE_OK) return rc;
    t.qualified = quote_identifier(t.schema) + "." + quote_identifier(t.table);
    rc = read_geometry_columns(t, t.schema);
    if (rc == SQLITE_ERROR && !ascii_iequal(t.schema.c_str(), "main")) rc = read_geometry_columns(t, "main");
    return rc;
}

std::string declaration(const FdoTable &t, const char *vtab_name) {
    std::string sql = "CREATE TABLE " + quote_identifier(vtab_name ? vtab_name : "");
    for (size_t i = 0; i < t.columns.size(); i++) {
        const Column &c = t.columns[i];
        sql += i == 0 ? "(" : ", ";
        sql += quote_identifier(c.name) + " " + c.type_decl;
        if (c.not_null) sql += " NOT NULL";
    }
    sql += ")";
    return sql;
}

// One statement per cursor, stepped in rowid order from the lower bound up
// to the highest rowid present when the scan starts (the subquery runs once
// per scan), so that a statement that inserts into the real table what it
// reads through the wrapper ends.
std::string scan_sql(const FdoTable &t) {
    std::string sql = "SELECT " + t.rowid;
    for (const Column &c : t.columns) sql += "," + quote_identifier(c.name);
    sql += " FROM " + t.qualified + " WHERE " + t.rowid + " >= ? AND " + t.rowid + " <= (SELECT max(" + t.rowid +
           ") FROM " + t.qualified + ") ORDER BY " + t.rowid;
    return sql;
}

int fdo_create(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **ppVTab, char **pzErr) {
    try {
        if (argc != 4) {
            set_error(pzErr, sqlite3_mprintf("[VirtualFDO module] CREATE VIRTUAL: illegal arg list {table_name}\n"));
            return SQLITE_ERROR;
        }
        auto t = std::make_unique<FdoTable>();
        *static_cast<sqlite3_vtab *>(t.get()) = sqlite3_vtab{};
        t->db = db;
        t->schema = argv[1] ? argv[1] : "main";
        t->table = dequote_strict(argv[3] ? argv[3] : "");
        int rc = read_table(*t);
        if (rc == SQLITE_NOMEM) return SQLITE_NOMEM;
        // The wrapper reads and writes rows by rowid: a table without one
        // (WITHOUT ROWID, or every alias hidden by a column) is refused.
        const char *alias = rc == SQLITE_OK ? rowid_alias(t->columns) : nullptr;
        if (alias) {
            t->rowid = alias;
            if (!sql::prepare(db, scan_sql(*t))) {
                if (sqlite3_errcode(db) == SQLITE_NOMEM) return SQLITE_NOMEM;
                alias = nullptr;
            }
        }
        if (!alias) {
            set_error(pzErr, engine_text(invalid_table_message(t->table)));
            return SQLITE_ERROR;
        }
        const std::string decl = declaration(*t, argv[2]);
        rc = sqlite3_declare_vtab(db, decl.c_str());
        if (rc == SQLITE_NOMEM) return SQLITE_NOMEM;
        if (rc != SQLITE_OK) {
            set_error(pzErr, engine_text("[VirtualFDO module] CREATE VIRTUAL: invalid SQL statement \"" + decl + "\""));
            return SQLITE_ERROR;
        }
        *ppVTab = t.release();
        return SQLITE_OK;
    } catch (const std::bad_alloc &) {
        return SQLITE_NOMEM;
    } catch (...) {
        return SQLITE_ERROR;
    }
}

int fdo_best_index(sqlite3_vtab *, sqlite3_index_info *) { return SQLITE_OK; }

int fdo_disconnect(sqlite3_vtab *vtab) {
    if (vtab->zErrMsg) sqlite3_free(vtab->zErrMsg);
    delete table_of(vtab);
    return SQLITE_OK;
}

// Steps the scan to its next row: SQLITE_OK at a row or at the end (eof
// set), else the engine's error, which ends the scan and is handed on (an
// error that merely ended the scan would give a query too few rows).
int step_cursor(FdoCursor &cur, FdoTable &t) {
    const int rc = sqlite3_step(cur.scan.get());
    if (rc == SQLITE_ROW) {
        cur.eof = false;
        cur.rowid = sqlite3_column_int64(cur.scan.get(), 0);
        return SQLITE_OK;
    }
    cur.eof = true;
    if (rc == SQLITE_DONE) return SQLITE_OK;
    if (rc == SQLITE_NOMEM) return SQLITE_NOMEM;
    set_vtab_error(t, sqlite3_errmsg(t.db));
    return rc;
}

// The cursor record comes from the engine's allocator, so that running out
// of memory there is answered like any of the engine's own failures.
int fdo_open(sqlite3_vtab *vtab, sqlite3_vtab_cursor **ppCursor) {
    FdoTable &t = *table_of(vtab);
    void *memory = sqlite3_malloc(int(sizeof(FdoCursor)));
    if (!memory) return SQLITE_NOMEM;
    FdoCursor *cur = nullptr;
    try {
        cur = new (memory) FdoCursor();
        *static_cast<sqlite3_vtab_cursor *>(cur) = sqlite3_vtab_cursor{};
        cur->scan = sql::prepare(t.db, scan_sql(t));
    } catch (...) {
        if (cur) cur->~FdoCursor();
        sqlite3_free(memory);
        return SQLITE_NOMEM;
    }
    if (!cur->scan) {
        const int rc = failure_code(t.db);
        if (rc != SQLITE_NOMEM) set_vtab_error(t, sqlite3_errmsg(t.db));
        cur->~FdoCursor();
        sqlite3_free(memory);
        return rc;
    }
    *ppCursor = cur;
    return SQLITE_OK;
}

int fdo_close(sqlite3_vtab_cursor *cursor) {
    FdoCursor *cur = cursor_of(cursor);
    cur->~FdoCursor();
    sqlite3_free(cur);
    return SQLITE_OK;
}

// Every scan starts again from the lowest rowid, so the wrapper can be the
// inner table of a join or sit in a correlated subquery.
int fdo_filter(sqlite3_vtab_cursor *cursor, int, const char *, int, sqlite3_value **) {
    FdoCursor &cur = *cursor_of(cursor);
    sqlite3_reset(cur.scan.get());
    cur.rowid = kFirstRowid;
    sqlite3_bind_int64(cur.scan.get(), 1, kFirstRowid);
    return step_cursor(cur, *table_of(cursor->pVtab));
}

int fdo_next(sqlite3_vtab_cursor *cursor) { return step_cursor(*cursor_of(cursor), *table_of(cursor->pVtab)); }

int fdo_eof(sqlite3_vtab_cursor *cursor) { return cursor_of(cursor)->eof ? 1 : 0; }

// The stored value of a geometry column as a Nerita geometry, or null when
// it does not decode; running out of memory throws std::bad_alloc.
GeomPtr decode_stored(const GeometryColumn &g, sqlite3_value *v) {
    const int type = sqlite3_value_type(v);
    GeomPtr geom;
    if (g.format == kWkt && type == SQLITE_TEXT) {
        const char *text = reinterpret_cast<const char *>(sqlite3_value_text(v));
        if (!text) throw std::bad_alloc();
        geom = parse_wkt(text, std::strlen(text), -1);
    } else if ((g.format == kWkb || g.format == kFgf) && type == SQLITE_BLOB) {
        const auto *bytes = static_cast<const unsigned char *>(sqlite3_value_blob(v));
        const int size = sqlite3_value_bytes(v);
        if (bytes && size > 0)
            geom = g.format == kWkb ? decode_wkb(bytes, size_t(size)) : decode_fgf(bytes, size_t(size));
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
        // A geometry column that an UPDATE does not assign is left without a
        // value: xUpdate then keeps what is stored (Z and M ordinates, the
        // exact WKT text, a value that does not decode).
        if (engine_has_nochange() && sqlite3_vtab_nochange(ctx)) return SQLITE_OK;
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
    } catch (const std::bad_alloc &) {
        sqlite3_result_error_nomem(ctx);
        return SQLITE_NOMEM;
    } catch (...) {
        sqlite3_result_null(ctx);
        return SQLITE_OK;
    }
}

int fdo_rowid(sqlite3_vtab_cursor *cursor, sqlite_int64 *pRowid) {
    *pRowid = cursor_of(cursor)->rowid;
    return SQLITE_OK;
}

// Binds the value written to column c as parameter index: SQLITE_OK,
// SQLITE_CONSTRAINT when a geometry does not belong in the column, or the
// engine's failure to bind (SQLITE_NOMEM).  Running out of memory in a
// conversion throws std::bad_alloc.
int bind_value(sqlite3_stmt *stmt, int index, const Column &c, sqlite3_value *v) {
    const int type = sqlite3_value_type(v);
    if (!c.is_geometry) {
        switch (type) {
            case SQLITE_FLOAT: return sqlite3_bind_double(stmt, index, sqlite3_value_double(v));
            case SQLITE_INTEGER: return sqlite3_bind_int64(stmt, index, sqlite3_value_int64(v));
            case SQLITE_TEXT: {
                const unsigned char *text = sqlite3_value_text(v);
                if (!text) return SQLITE_NOMEM;
                return sqlite3_bind_text(stmt, index, reinterpret_cast<const char *>(text), sqlite3_value_bytes(v),
                                         SQLITE_TRANSIENT);
            }
            case SQLITE_BLOB:
                return sqlite3_bind_blob(stmt, index, sqlite3_value_blob(v), sqlite3_value_bytes(v), SQLITE_TRANSIENT);
            default: return sqlite3_bind_null(stmt, index);
        }
    }
    if (type == SQLITE_NULL) return sqlite3_bind_null(stmt, index);
    if (type != SQLITE_BLOB) return SQLITE_CONSTRAINT;
    const auto *bytes = static_cast<const unsigned char *>(sqlite3_value_blob(v));
    const int size = sqlite3_value_bytes(v);
    if (!bytes || size <= 0) return SQLITE_CONSTRAINT;
    GeomPtr geom = decode_nerita_blob(bytes, size_t(size));
    if (!geom || geom->srid != c.geometry.srid || orbeGeometryType(geom.get()) != c.geometry.type)
        return SQLITE_CONSTRAINT;
    if (c.geometry.format == kWkt) {
        std::string text;
        write_wkt(geom.get(), text);
        if (text.empty()) return SQLITE_CONSTRAINT;
        return sqlite3_bind_text(stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
    unsigned char *out = nullptr;
    int out_size = 0;
    if (c.geometry.format == kWkb)
        encode_wkb(geom.get(), out, out_size);
    else if (c.geometry.format == kFgf)
        encode_fgf(geom.get(), out, out_size, c.geometry.fgf_dims);
    if (!out) return SQLITE_CONSTRAINT;
    // The engine calls free() on out itself should binding fail.
    return sqlite3_bind_blob(stmt, index, out, out_size, std::free);
}

// Prepares sql, binds the values of the given columns (argv[2 + column]) to
// ?1, ?2 ... and steps it; the engine's result, SQLITE_ERROR when sql cannot
// be prepared, SQLITE_CONSTRAINT (nothing run) for a geometry that does not
// belong in its column, SQLITE_NOMEM when memory ran out.
int write_row(FdoTable &t, const std::string &sql, const std::vector<size_t> &columns, sqlite3_value **argv) {
    Stmt stmt = sql::prepare(t.db, sql);
    if (!stmt) {
        const int rc = failure_code(t.db);
        if (rc != SQLITE_NOMEM) set_vtab_error(t, sqlite3_errmsg(t.db));
        return rc;
    }
    int index = 1;
    for (size_t c : columns) {
        const int rc = bind_value(stmt.get(), index++, t.columns[c], argv[2 + c]);
        if (rc != SQLITE_OK) return rc;
    }
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        if (rc != SQLITE_NOMEM) set_vtab_error(t, sqlite3_errmsg(t.db));
        return rc;
    }
    return SQLITE_OK;
}

int fdo_update(sqlite3_vtab *vtab, int argc, sqlite3_value **argv, sqlite_int64 *pRowid) {
    try {
        FdoTable &t = *table_of(vtab);
        const std::string &table = t.qualified;
        if (argc == 1) {
            if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) return SQLITE_MISMATCH;
            Stmt del = sql::prepare(t.db, "DELETE FROM " + table + " WHERE " + t.rowid + " = ?");
            int rc = del ? SQLITE_OK : failure_code(t.db);
            if (rc == SQLITE_OK) {
                sqlite3_bind_int64(del.get(), 1, sqlite3_value_int64(argv[0]));
                rc = sqlite3_step(del.get());
                if (rc == SQLITE_DONE) return SQLITE_OK;
            }
            if (rc != SQLITE_NOMEM) set_vtab_error(t, sqlite3_errmsg(t.db));
            return rc;
        }
        const size_t count = std::min(t.columns.size(), size_t(argc - 2));
        std::vector<size_t> columns;
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            // Insert: every column; the rowid proposed in argv[1] is not used.
            std::string sql = "INSERT INTO " + table + " ", values;
            for (size_t i = 0; i < count; i++) {
                sql += (i == 0 ? "(" : ", ") + quote_identifier(t.columns[i].name);
                values += i == 0 ? "?" : ", ?";
                columns.push_back(i);
            }
            sql += ") VALUES (" + values + ")";
            const int rc = write_row(t, sql, columns, argv);
            if (rc == SQLITE_OK) *pRowid = sqlite3_last_insert_rowid(t.db);
            return rc;
        }
        // Update: every column but the geometry columns the statement leaves
        // unchanged; a changed rowid in argv[1] is not applied.
        std::string sql = "UPDATE " + table + " SET";
        for (size_t i = 0; i < count; i++) {
            if (t.columns[i].is_geometry && engine_has_nochange() && sqlite3_value_nochange(argv[2 + i])) continue;
            sql += (columns.empty() ? " " : ", ") + quote_identifier(t.columns[i].name) + " = ?";
            columns.push_back(i);
        }
        if (columns.empty()) return SQLITE_OK;
        sql += " WHERE " + t.rowid + " = " + std::to_string(sqlite3_value_int64(argv[0]));
        return write_row(t, sql, columns, argv);
    } catch (const std::bad_alloc &) {
        return SQLITE_NOMEM;
    } catch (...) {
        return SQLITE_ERROR;
    }
}

int fdo_noop(sqlite3_vtab *) { return SQLITE_OK; }

constexpr sqlite3_module make_module() {
    sqlite3_module m{};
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
    return m;
}

}  // namespace
}  // namespace nerita::vtables

extern "C" {

// The module record is a constant, complete before the first connection
// registers it (constant initialisation): every connection on every thread
// calls through the same slots, and no registration ever writes to it.
NERITA_API extern const sqlite3_module my_fdo_module = nerita::vtables::make_module();

int sqlite3VirtualFDOInit(sqlite3 *db) {
    return sqlite3_create_module_v2(db, "VirtualFDO", &my_fdo_module, nullptr, nullptr);
}

}  // extern "C"
