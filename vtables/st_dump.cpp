// st_dump.cpp -- ST_Dump, an eponymous table-valued function that lists the
// items of a geometry, one row each:
//
//     SELECT path, AsText(geom) FROM ST_Dump(GeomFromText('MULTIPOINT(1 2, 3 4)'));
//     -- 1 | POINT(1 2)
//     -- 2 | POINT(3 4)
//     SELECT d.path, ST_Area(d.geom) FROM parcels, ST_Dump(parcels.geom) AS d;
//
// Columns: path, the item's place from 1 (points first, then linestrings,
// then polygons, as the BLOB stores them), and geom, the item as a POINT,
// LINESTRING or POLYGON with the input's SRID.  NULL gives no rows; a value
// that is not a geometry fails the statement with "ST_Dump: argument 1 is
// not a geometry".  The table is read-only and exists in every schema
// without CREATE VIRTUAL TABLE.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "encodings/nerita_blob.h"
#include "geometry/support.h"
#include "nerita/core.h"
#include "vtables/st_dump.h"

namespace nerita::vtables {
namespace {

enum Column { kPath = 0, kGeom = 1, kInput = 2 };

struct DumpCursor {
    sqlite3_vtab_cursor base;
    std::vector<GeomPtr> items;  // the input's items, each as its own geometry
    size_t at = 0;
};

int dump_connect(sqlite3 *db, void *, int, const char *const *, sqlite3_vtab **ppVTab, char **) {
    const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(path INTEGER, geom BLOB, input HIDDEN)");
    if (rc != SQLITE_OK) return rc;
    auto *vtab = static_cast<sqlite3_vtab *>(sqlite3_malloc(sizeof(sqlite3_vtab)));
    if (!vtab) return SQLITE_NOMEM;
    std::memset(vtab, 0, sizeof *vtab);
    sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
    *ppVTab = vtab;
    return SQLITE_OK;
}

int dump_disconnect(sqlite3_vtab *vtab) {
    sqlite3_free(vtab);
    return SQLITE_OK;
}

// The hidden input column must be given (ST_Dump(x) is input = x).
int dump_best_index(sqlite3_vtab *, sqlite3_index_info *info) {
    for (int i = 0; i < info->nConstraint; i++) {
        const auto &c = info->aConstraint[i];
        if (c.iColumn != kInput || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
        if (!c.usable) return SQLITE_CONSTRAINT;
        info->aConstraintUsage[i].argvIndex = 1;
        info->aConstraintUsage[i].omit = 1;
        info->idxNum = 1;
        info->estimatedCost = 10;
        info->estimatedRows = 10;
        return SQLITE_OK;
    }
    return SQLITE_CONSTRAINT;
}

int dump_open(sqlite3_vtab *, sqlite3_vtab_cursor **ppCursor) {
    auto *cursor = new (std::nothrow) DumpCursor();
    if (!cursor) return SQLITE_NOMEM;
    *ppCursor = &cursor->base;
    return SQLITE_OK;
}

int dump_close(sqlite3_vtab_cursor *base) {
    delete reinterpret_cast<DumpCursor *>(base);
    return SQLITE_OK;
}

GeomPtr new_item(int srid, int type) {
    GeomPtr g(orbeAllocGeomColl());
    if (!g) throw std::bad_alloc();
    g->srid = srid;
    g->declared_type = type;
    return g;
}

// Splits geom into one geometry per item.
void split_items(orbeGeomColl *geom, std::vector<GeomPtr> &items) {
    for (orbePoint *p = geom->first_point; p; p = p->next) {
        GeomPtr g = new_item(geom->srid, ORBE_POINT);
        if (!orbeAddPointToGeomColl(g.get(), p->x, p->y)) throw std::bad_alloc();
        items.push_back(std::move(g));
    }
    for (orbeLinestring *l = geom->first_linestring; l; l = l->next) {
        GeomPtr g = new_item(geom->srid, ORBE_LINESTRING);
        orbeLinestring *copy = orbeCloneLinestring(l);
        if (!copy) throw std::bad_alloc();
        copy->next = nullptr;
        g->first_linestring = g->last_linestring = copy;
        items.push_back(std::move(g));
    }
    for (orbePolygon *poly = geom->first_polygon; poly; poly = poly->next) {
        GeomPtr g = new_item(geom->srid, ORBE_POLYGON);
        orbePolygon *copy = orbeClonePolygon(poly);
        if (!copy) throw std::bad_alloc();
        copy->next = nullptr;
        g->first_polygon = g->last_polygon = copy;
        items.push_back(std::move(g));
    }
}

int dump_filter(sqlite3_vtab_cursor *base, int idxNum, const char *, int argc, sqlite3_value **argv) {
    auto *cursor = reinterpret_cast<DumpCursor *>(base);
    cursor->items.clear();
    cursor->at = 0;
    if (idxNum != 1 || argc < 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) return SQLITE_OK;
    GeomPtr geom;
    if (sqlite3_value_type(argv[0]) == SQLITE_BLOB) {
        const auto *blob = static_cast<const unsigned char *>(sqlite3_value_blob(argv[0]));
        geom = decode_nerita_blob(blob, size_t(sqlite3_value_bytes(argv[0])));
    }
    if (!geom) {
        sqlite3_free(base->pVtab->zErrMsg);
        base->pVtab->zErrMsg = sqlite3_mprintf("ST_Dump: argument 1 is not a geometry");
        return SQLITE_ERROR;
    }
    try {
        split_items(geom.get(), cursor->items);
    } catch (const std::bad_alloc &) {
        cursor->items.clear();
        return SQLITE_NOMEM;
    }
    return SQLITE_OK;
}

int dump_next(sqlite3_vtab_cursor *base) {
    reinterpret_cast<DumpCursor *>(base)->at++;
    return SQLITE_OK;
}

int dump_eof(sqlite3_vtab_cursor *base) {
    auto *cursor = reinterpret_cast<DumpCursor *>(base);
    return cursor->at >= cursor->items.size();
}

int dump_column(sqlite3_vtab_cursor *base, sqlite3_context *ctx, int column) {
    auto *cursor = reinterpret_cast<DumpCursor *>(base);
    if (column == kPath) {
        sqlite3_result_int64(ctx, sqlite3_int64(cursor->at + 1));
    } else if (column == kGeom) {
        unsigned char *blob = nullptr;
        int size = 0;
        if (!encode_nerita_blob(cursor->items[cursor->at].get(), blob, size)) {
            sqlite3_result_null(ctx);
        } else {
            sqlite3_result_blob(ctx, blob, size, std::free);
        }
    } else {
        sqlite3_result_null(ctx);
    }
    return SQLITE_OK;
}

int dump_rowid(sqlite3_vtab_cursor *base, sqlite3_int64 *pRowid) {
    *pRowid = sqlite3_int64(reinterpret_cast<DumpCursor *>(base)->at + 1);
    return SQLITE_OK;
}

sqlite3_module make_module() {
    sqlite3_module m;
    std::memset(&m, 0, sizeof m);
    m.iVersion = 1;
    m.xCreate = nullptr;  // eponymous only: no CREATE VIRTUAL TABLE
    m.xConnect = dump_connect;
    m.xBestIndex = dump_best_index;
    m.xDisconnect = dump_disconnect;
    m.xDestroy = dump_disconnect;
    m.xOpen = dump_open;
    m.xClose = dump_close;
    m.xFilter = dump_filter;
    m.xNext = dump_next;
    m.xEof = dump_eof;
    m.xColumn = dump_column;
    m.xRowid = dump_rowid;
    return m;
}

const sqlite3_module kDumpModule = make_module();

}  // namespace

int register_st_dump(sqlite3 *db) { return sqlite3_create_module_v2(db, "ST_Dump", &kDumpModule, nullptr, nullptr); }

}  // namespace nerita::vtables
