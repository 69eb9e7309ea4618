// virtual_shape.cpp -- the VirtualShape module: a shapefile read as a
// read-only table.
//
//     CREATE VIRTUAL TABLE roads USING VirtualShape('/data/roads', 'CP1252', 4326);
//     SELECT PKUID, AsText(Geometry), name FROM roads;
//
// The three arguments are the base path (without extension), the charset of
// the .dbf texts and the SRID stamped on every geometry.  The table has the
// columns PKUID (row number from 1), Geometry (Nerita BLOB, NULL for a null
// shape) and one column per .dbf field.  Files that cannot be opened give a
// table with PKUID and Geometry only and no rows.  A .shp, .shx or .dbf path
// that exists but is not a regular file (a FIFO, whose open would wait for a
// writer, a device or a directory) makes the creation fail with
// "[VirtualShape module] cannot read \"<path>\": not a regular file".
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encodings/nerita_blob.h"
#include "geometry/support.h"
#include "nerita/shapefile.h"
#include "shapefile/shapefile_internal.h"
#include "sql/engine.h"
#include "sql/report.h"
#include "vtables/module.h"

namespace nerita::vtables {
namespace {

struct VirtualShapeTable : sqlite3_vtab {
    sqlite3 *db;
    orbeShapefile *shapefile;
    int srid;
};

struct VirtualShapeCursor : sqlite3_vtab_cursor {
    int current_row;
    int blob_size;
    unsigned char *blob;
    int eof;
};

VirtualShapeTable *table_of(sqlite3_vtab *vt) { return static_cast<VirtualShapeTable *>(vt); }
VirtualShapeCursor *cursor_of(sqlite3_vtab_cursor *c) { return static_cast<VirtualShapeCursor *>(c); }
VirtualShapeTable *table_of(VirtualShapeCursor *c) { return table_of(c->pVtab); }

std::string column_type(const orbeDbfField *f) {
    switch (f->type) {
        case 'N': return (f->decimals > 0 || f->length > 18) ? "DOUBLE" : "INTEGER";
        case 'F': return "DOUBLE";
        default: return "VARCHAR(" + std::to_string(int(f->length)) + ")";
    }
}

// The declared schema: PKUID, Geometry and one column per field; a field
// whose name clashes (case-insensitively) with PKUID, Geometry or an earlier
// field is declared as COL_n.
std::string declaration(const std::string &table, const orbeDbfList *list) {
    std::string sql = "CREATE TABLE " + nerita::sql::quote_identifier(table) + " (PKUID INTEGER, Geometry BLOB";
    std::vector<std::string> kept = {"PKUID", "Geometry"};
    int renamed = 0;
    for (const orbeDbfField *f = list->first; f; f = f->next) {
        const std::string name = f->name ? f->name : "";
        bool clash = false;
        for (const std::string &k : kept) clash = clash || ascii_iequal(k, name);
        std::string column;
        if (clash) {
            column = "COL_" + std::to_string(renamed++);
        } else {
            column = nerita::sql::quote_identifier(name);
            kept.push_back(name);
        }
        sql += ", " + column + " " + column_type(f);
    }
    sql += ")";
    return sql;
}

// The first of the three files that exists but is not a regular file, or
// an empty text.  Only stat() looks at them: nothing is opened here.
std::string non_regular_part(const std::string &base) {
    for (const char *extension : {".shx", ".shp", ".dbf"}) {
        const std::string path = base + extension;
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return path;
    }
    return std::string();
}

bool is_multi_part_kind(int shape) {
    const auto k = nerita::shp::kind_of(shape);
    return k == nerita::shp::Kind::Polyline || k == nerita::shp::Kind::Polygon;
}

int create_table(sqlite3 *db, int argc, const char *const *argv, sqlite3_vtab **out, char **err) {
    *out = nullptr;
    if (argc != 6) {
        *err = sqlite3_mprintf("[VirtualShape module] CREATE VIRTUAL: illegal arg list {shp_path, encoding, srid}");
        return SQLITE_ERROR;
    }
    // kept: the loose rule (either quote at each end, doubled quotes left
    // alone) that stored statements were written for; pinned by
    // test_virtual_shape.py test_arguments.
    const std::string path = dequote_loose(argv[3] ? argv[3] : "");
    const std::string encoding = dequote_loose(argv[4] ? argv[4] : "");
    // kept: the SRID is read as written, so a quoted one ('4326') reads as
    // 0 and becomes -1 like any other non-positive value; pinned by
    // test_virtual_shape.py test_arguments.
    int srid = std::atoi(argv[5]);
    if (srid <= 0) srid = -1;
    const std::string refused = non_regular_part(path);
    if (!refused.empty()) {
        *err = sqlite3_mprintf("[VirtualShape module] cannot read \"%s\": not a regular file", refused.c_str());
        return SQLITE_ERROR;
    }

    auto *table = static_cast<VirtualShapeTable *>(sqlite3_malloc(sizeof(VirtualShapeTable)));
    if (!table) return SQLITE_NOMEM;
    std::memset(table, 0, sizeof *table);
    table->db = db;
    table->srid = srid;
    table->shapefile = orbeAllocShapefile();
    if (!table->shapefile) {
        sqlite3_free(table);
        return SQLITE_NOMEM;
    }
    auto release = [&] {
        orbeFreeShapefile(table->shapefile);
        sqlite3_free(table);
    };
    auto fail = [&](char *message) {
        release();
        *err = message;
        return SQLITE_ERROR;
    };
    try {
        orbeShapefile *shp = table->shapefile;
        orbeOpenShpRead(shp, path.c_str(), encoding.c_str(), "UTF-8");
        if (!shp->valid) {
            const std::string sql =
                "CREATE TABLE " + nerita::sql::quote_identifier(argv[2]) + " (PKUID INTEGER, Geometry BLOB)";
            if (sqlite3_declare_vtab(db, sql.c_str()) != SQLITE_OK)
                return fail(sqlite3_mprintf("[VirtualShape module] cannot build a table from Shapefile\n"));
        } else {
            if (is_multi_part_kind(shp->shape)) orbeShpAnalyze(shp);
            const std::string sql = declaration(argv[2], shp->dbf);
            if (sqlite3_declare_vtab(db, sql.c_str()) != SQLITE_OK)
                return fail(
                    sqlite3_mprintf("[VirtualShape module] CREATE VIRTUAL: invalid SQL statement \"%s\"", sql.c_str()));
        }
    } catch (...) {
        // Out of memory while building the declaration: nothing may stay
        // allocated behind the error.
        release();
        throw;
    }
    *out = table;
    return SQLITE_OK;
}

int vshp_create(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **out, char **err) {
    try {
        return create_table(db, argc, argv, out, err);
    } catch (...) {
        return SQLITE_NOMEM;
    }
}

int vshp_best_index(sqlite3_vtab *, sqlite3_index_info *) { return SQLITE_OK; }

int vshp_disconnect(sqlite3_vtab *vt) {
    VirtualShapeTable *table = table_of(vt);
    // The handle does not own the geometry its last read left in the list.
    if (table->shapefile) orbeResetDbfEntity(table->shapefile->dbf);
    orbeFreeShapefile(table->shapefile);
    sqlite3_free(table);
    return SQLITE_OK;
}

void drop_blob(VirtualShapeCursor *c) {
    std::free(c->blob);
    c->blob = nullptr;
    c->blob_size = 0;
}

// Reads entity current_row into the shared field list and this cursor's BLOB.
void read_row(VirtualShapeCursor *c) {
    VirtualShapeTable *table = table_of(c);
    orbeShapefile *shp = table->shapefile;
    if (!shp || !shp->valid) {
        c->eof = 1;
        return;
    }
    drop_blob(c);
    if (orbeReadShpEntity(shp, c->current_row, table->srid)) {
        c->current_row++;
        if (shp->dbf->geometry) {
            unsigned char *blob = nullptr;
            int size = 0;
            nerita::encode_nerita_blob(shp->dbf->geometry, blob, size);
            c->blob = blob;
            c->blob_size = size;
        }
        return;
    }
    if (shp->last_error) sql::report(sql::Message::ReaderError, shp->last_error);
    c->eof = 1;
}

int vshp_open(sqlite3_vtab *vt, sqlite3_vtab_cursor **out) {
    try {
        auto *c = static_cast<VirtualShapeCursor *>(sqlite3_malloc(sizeof(VirtualShapeCursor)));
        if (!c) return SQLITE_NOMEM;
        std::memset(c, 0, sizeof *c);
        c->pVtab = vt;
        read_row(c);
        *out = c;
        return SQLITE_OK;
    } catch (...) {
        return SQLITE_ERROR;
    }
}

int vshp_close(sqlite3_vtab_cursor *cur) {
    VirtualShapeCursor *c = cursor_of(cur);
    drop_blob(c);
    sqlite3_free(c);
    return SQLITE_OK;
}

// Every scan starts again from the first shape, so the table also works as
// the inner side of a join.
int vshp_filter(sqlite3_vtab_cursor *cur, int, const char *, int, sqlite3_value **) {
    try {
        VirtualShapeCursor *c = cursor_of(cur);
        c->current_row = 0;
        c->eof = 0;
        read_row(c);
        return SQLITE_OK;
    } catch (...) {
        return SQLITE_ERROR;
    }
}

int vshp_next(sqlite3_vtab_cursor *cur) {
    try {
        read_row(cursor_of(cur));
        return SQLITE_OK;
    } catch (...) {
        return SQLITE_ERROR;
    }
}

int vshp_eof(sqlite3_vtab_cursor *cur) { return cursor_of(cur)->eof; }

// The field at position index of the list, after making sure the shared list
// holds this cursor's row (another cursor of the table may have read since).
const orbeDbfField *field_for(VirtualShapeCursor *c, int index) {
    orbeShapefile *shp = table_of(c)->shapefile;
    const int row = c->current_row - 1;
    if (shp->dbf->row_id != row && !orbeReadShpEntity(shp, row, table_of(c)->srid)) return nullptr;
    const orbeDbfField *f = shp->dbf->first;
    for (int i = 0; f && i < index; i++) f = f->next;
    return f;
}

int vshp_column(sqlite3_vtab_cursor *cur, sqlite3_context *ctx, int i) {
    try {
        VirtualShapeCursor *c = cursor_of(cur);
        if (i == 0) {
            sqlite3_result_int(ctx, c->current_row);
        } else if (i == 1) {
            if (c->blob)
                sqlite3_result_blob(ctx, c->blob, c->blob_size, SQLITE_TRANSIENT);
            else
                sqlite3_result_null(ctx);
        } else {
            const orbeDbfField *f = field_for(c, i - 2);
            if (!f) return SQLITE_OK;
            const orbeValue *v = f->value;
            if (!v) {
                sqlite3_result_null(ctx);
            } else if (v->kind == ORBE_INT_VALUE) {
                sqlite3_result_int64(ctx, v->int_value);
            } else if (v->kind == ORBE_DOUBLE_VALUE) {
                sqlite3_result_double(ctx, v->double_value);
            } else if (v->kind == ORBE_TEXT_VALUE && v->text) {
                sqlite3_result_text(ctx, v->text, int(std::strlen(v->text)), SQLITE_TRANSIENT);
            } else {
                sqlite3_result_null(ctx);
            }
        }
        return SQLITE_OK;
    } catch (...) {
        return SQLITE_NOMEM;
    }
}

int vshp_rowid(sqlite3_vtab_cursor *cur, sqlite_int64 *rowid) {
    *rowid = cursor_of(cur)->current_row;
    return SQLITE_OK;
}

int vshp_update(sqlite3_vtab *, int, sqlite3_value **, sqlite_int64 *) { return SQLITE_READONLY; }

int vshp_nothing(sqlite3_vtab *) { return SQLITE_OK; }

constexpr sqlite3_module make_module() {
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = vshp_create;
    m.xConnect = vshp_create;
    m.xBestIndex = vshp_best_index;
    m.xDisconnect = vshp_disconnect;
    m.xDestroy = vshp_disconnect;
    m.xOpen = vshp_open;
    m.xClose = vshp_close;
    m.xFilter = vshp_filter;
    m.xNext = vshp_next;
    m.xEof = vshp_eof;
    m.xColumn = vshp_column;
    m.xRowid = vshp_rowid;
    m.xUpdate = vshp_update;
    m.xBegin = vshp_nothing;
    m.xSync = vshp_nothing;
    m.xCommit = vshp_nothing;
    m.xRollback = vshp_nothing;
    return m;
}

constexpr sqlite3_module virtual_shape_module = make_module();

}  // namespace
}  // namespace nerita::vtables

extern "C" int sqlite3VirtualShapeInit(sqlite3 *db) {
    return sqlite3_create_module_v2(db, "VirtualShape", &nerita::vtables::virtual_shape_module, nullptr, nullptr);
}
