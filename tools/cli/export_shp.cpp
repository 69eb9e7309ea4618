// export_shp.cpp -- "nerita export-shp": a table's geometries and attributes
// written as a shapefile through the library's writer.
//
// The shape type follows the column's registered geometry type (or, for an
// unregistered or generic column, the geometries found); the other columns
// become .dbf fields typed from their values.  A .prj file is written when
// PROJ knows the SRID.  On failure the partial files are removed.
#include <proj.h>

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nerita.h"
#include "tools/cli/support.h"

namespace nerita::cli {

// Exports one geometry column, with the table's other columns, as a shapefile and its side files.
// cmd_export_shp checks the arguments and refuses existing outputs; export_shapefile then writes
// the shapefile, the .prj and the .cpg in that order and removes them all if a step throws. In
// write_shapefile the shape class and the field plan come first, because the writer is opened with
// both. The order of the plan then ties each .dbf field to its column in the row query.
const char *const kExportShpHelp =
    "usage: nerita export-shp DB TABLE COLUMN PATH [--charset CHARSET]\n"
    "Writes the geometries of TABLE.COLUMN and the table's other columns as the\n"
    "shapefile PATH (.shp, .shx, .dbf, .cpg, and .prj when the SRID is known). The shape\n"
    "type follows the column's registered geometry type: points, multipoints,\n"
    "lines or polygons (multi-forms included).\n"
    "  --charset C   charset of the .dbf texts (default UTF-8), also written to PATH.cpg\n"
    "  --overwrite   replace existing output files (refused otherwise)\n"
    "On failure (a full disk, a geometry the shape type cannot hold) the partial\n"
    "files are removed and the exit status is 1.\n";

namespace {

struct Finalize {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

Stmt prepare(sqlite3 *db, const std::string &sql) {
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        // A failed prepare leaves s null, which finalize accepts, and the message stays with db.
        sqlite3_finalize(s);
        throw Failure(std::string("cannot read the table: ") + sqlite3_errmsg(db));
    }
    return Stmt(s);
}

// The shape class for a geometry type name; 0 when a shapefile cannot hold it.
int shape_class(const std::string &type) {
    // Lines and polygons share a class with their multi forms; points do not, as a point record
    // holds a single position. choose_shape reads 0 in two ways: for the registered type it means
    // that the data must decide, for a type found in the data it is an error.
    if (type == "POINT") return ORBE_POINT;
    if (type == "MULTIPOINT") return ORBE_MULTIPOINT;
    if (type == "LINESTRING" || type == "MULTILINESTRING") return ORBE_LINESTRING;
    if (type == "POLYGON" || type == "MULTIPOLYGON") return ORBE_POLYGON;
    return 0;
}

int choose_shape(Database &db, const std::string &table, const std::string &column) {
    std::string registered;
    if (db.single_int("SELECT CheckSpatialMetaData()") == 1)
        registered = db.single_text(
            "SELECT type FROM geometry_columns WHERE lower(f_table_name) = lower(?) AND "
            "lower(f_geometry_column) = lower(?)",
            {table, column});
    if (int cls = shape_class(registered)) return cls;
    // Generic or unregistered column: the kinds found in the data decide.
    std::set<int> classes;
    Stmt q = prepare(db.handle(), "SELECT DISTINCT GeometryType(" + quote_identifier(column) + ") FROM " +
                                      quote_identifier(table) + " WHERE " + quote_identifier(column) + " IS NOT NULL");
    while (sqlite3_step(q.get()) == SQLITE_ROW) {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(q.get(), 0));
        const int cls = shape_class(t ? t : "");
        if (!cls) throw Failure(std::string("a shapefile cannot hold ") + (t ? t : "this") + " geometries");
        classes.insert(cls);
    }
    // A point can be stored as a multipoint of one, so the two merge: {POINT, MULTIPOINT} becomes
    // {MULTIPOINT} and passes the test below, while a line beside them still fails it.
    if (classes.count(ORBE_POINT) && classes.count(ORBE_MULTIPOINT))
        classes.erase(ORBE_POINT), classes.insert(ORBE_MULTIPOINT);
    if (classes.size() > 1) throw Failure("the column mixes points, lines and polygons; a shapefile holds one kind");
    if (classes.empty()) throw Failure("the column holds no geometry");
    return *classes.begin();
}

// One .dbf field. Entry i of the plan is also field i of the writer's list and column i + 1 of the
// row query, so the order must not change in between.
struct FieldPlan {
    std::string column;  // table column
    std::string name;    // .dbf field name (at most 10 characters, unique)
    char type = 'C';
    int width = 1;
    int decimals = 0;
};

std::string dbf_name(const std::string &column, std::set<std::string> &taken) {
    std::string base;
    for (char c : column) base += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
    if (base.empty()) base = "FIELD";
    base = base.substr(0, 10);
    std::string name = base;
    // The suffix replaces the end of the name to stay within 10 characters. Once population_2010
    // has taken population, population_2020 becomes populatio1 and the next one populatio2.
    for (int n = 1; taken.count(name); n++) {
        const std::string suffix = std::to_string(n);
        name = base.substr(0, 10 - suffix.size()) + suffix;
    }
    taken.insert(name);
    return name;
}

// Field types from the values: integers only give N(18, 0); any real gives
// N(24, 8); any text or BLOB gives C as wide as the longest value.
std::vector<FieldPlan> plan_fields(Database &db, const std::string &table, const std::string &geometry) {
    std::vector<FieldPlan> plan;
    std::set<std::string> taken;
    const std::vector<ColumnInfo> columns = db.columns("main", table);
    // Tells a lone PKUID key, left out below, from one that is part of a composite key, which
    // stays a field.
    const long key_columns =
        std::count_if(columns.begin(), columns.end(), [](const ColumnInfo &c) { return c.pk > 0; });
    for (const ColumnInfo &c : columns) {
        if (strcasecmp(c.name.c_str(), geometry.c_str()) == 0) continue;
        // The PKUID key that import-shp gives every table is the record
        // number, which the shapefile keeps by itself: written as a field
        // it would come back from a new import as a second PKUID.
        if (strcasecmp(c.name.c_str(), "PKUID") == 0 && c.pk == 1 && key_columns == 1 &&
            strcasecmp(c.type.c_str(), "INTEGER") == 0)
            continue;
        FieldPlan f;
        f.column = c.name;
        f.name = dbf_name(c.name, taken);
        const std::string col = quote_identifier(c.name);
        // The sums count values by their stored type, as SQLite lets it vary from row to row. The
        // cast to BLOB makes length count bytes, as a .dbf width does, and turns numbers into
        // their text, so 125 has length 3. On an empty table all three results are NULL and read
        // as 0.
        Stmt q = prepare(db.handle(), "SELECT sum(typeof(" + col + ") IN ('text', 'blob')), sum(typeof(" + col +
                                          ") = 'real'), max(length(CAST(" + col + " AS BLOB))) FROM " +
                                          quote_identifier(table));
        sqlite3_step(q.get());
        const long texts = sqlite3_column_int64(q.get(), 0);
        const long reals = sqlite3_column_int64(q.get(), 1);
        const long longest = sqlite3_column_int64(q.get(), 2);
        // A column without values keeps the kind its declared type says.
        std::string declared;
        for (char ch : c.type) declared += char(std::toupper(static_cast<unsigned char>(ch)));
        const bool declared_real = declared.find("REAL") != std::string::npos ||
                                   declared.find("FLOA") != std::string::npos ||
                                   declared.find("DOUB") != std::string::npos;
        // An integer has at least one digit, so longest is 0 only for a column with nothing but
        // NULLs and empty values.
        const bool no_numbers = longest == 0 && reals == 0;
        // One text or BLOB makes the whole column C. Without values the declared type decides:
        // DOUBLE gives N(24, 8), INTEGER N(18, 0), and a type such as DATE gives C.
        if (texts > 0 || (no_numbers && !declared_real && declared.find("INT") == std::string::npos)) {
            f.type = 'C';
            // A declared width (VARCHAR(30), as an import gives) is kept, so
            // that a round trip gives back the same table.
            long declared_width = 0;
            const auto open = declared.find("CHAR(");
            // The + 5 steps over CHAR( to the digits, and atol stops at the bracket: VARCHAR(30)
            // gives 30.
            if (open != std::string::npos) declared_width = std::atol(declared.c_str() + open + 5);
            // SQLite does not enforce a declared width, so the larger number wins: 40 bytes in a
            // VARCHAR(30) give 40. The lower bound serves columns of NULLs; 254 is the widest a C
            // field can be.
            f.width = int(std::clamp<long>(std::max(longest, declared_width), 1, 254));
        } else if (reals > 0 || (no_numbers && declared_real)) {
            f.type = 'N';
            f.width = 24;
            f.decimals = 8;
        } else {
            f.type = 'N';
            f.width = 18;
        }
        plan.push_back(f);
    }
    return plan;
}

// Writes a small side file (.prj, .cpg) whole; a short write or a failed
// close is a failure, so a full disk never leaves a truncated file behind
// a success.
void write_side_file(const std::string &name, const std::string &text) {
    FILE *f = std::fopen(name.c_str(), "wb");
    if (!f) throw Failure("cannot write " + name + ": " + std::strerror(errno));
    // Cleared so that a stale code is not reported. The fflush below brings out a write error
    // while errno can still be saved ahead of fclose.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    const int error = errno;
    // fclose stands first in the test, so the file is closed even after a failed write. The
    // message uses errno if only the close failed, otherwise the saved code, or EIO if none was
    // set.
    if (std::fclose(f) != 0 || !written)
        throw Failure("cannot write " + name + ": " + std::strerror(written ? errno : error ? error : EIO));
}

long export_srid(Database &db, const std::string &table, const std::string &column) {
    return db.single_int("SELECT SRID(" + quote_identifier(column) + ") FROM " + quote_identifier(table) + " WHERE " +
                         quote_identifier(column) + " IS NOT NULL LIMIT 1");
}

void write_prj(long srid, const std::string &path) {
    // An SRID that is not positive, or that PROJ cannot resolve, gives no .prj and is not a
    // failure.
    if (srid <= 0) return;
    PJ_CONTEXT *ctx = proj_context_create();
    PJ *crs = proj_create(ctx, ("EPSG:" + std::to_string(srid)).c_str());
    const char *wkt = crs ? proj_as_wkt(ctx, crs, PJ_WKT1_ESRI, nullptr) : nullptr;
    // Copied because the text belongs to crs, which is destroyed next.
    const std::string text = wkt ? wkt : "";
    proj_destroy(crs);
    proj_context_destroy(ctx);
    if (!text.empty()) write_side_file(path + ".prj", text);
}

// The .cpg names the .dbf's charset the way GIS programs read it: "UTF-8",
// or the bare code page number for the Windows code pages.
std::string cpg_text(const std::string &charset) {
    // utf8 becomes UTF-8 and cp1252 becomes 1252. A bare CP, or CP with anything but digits after
    // it, is returned as given, like ISO-8859-1.
    if (strcasecmp(charset.c_str(), "UTF-8") == 0 || strcasecmp(charset.c_str(), "UTF8") == 0) return "UTF-8";
    if (charset.size() > 2 && strncasecmp(charset.c_str(), "CP", 2) == 0 &&
        charset.find_first_not_of("0123456789", 2) == std::string::npos)
        return charset.substr(2);
    return charset;
}

// Serves both the test for existing files and the cleanup after a failure, so a new kind of output
// has to be listed here.
const char *const kOutputExtensions[] = {".shp", ".shx", ".dbf", ".prj", ".cpg"};

void remove_outputs(const std::string &path) {
    for (const char *ext : kOutputExtensions) std::remove((path + ext).c_str());
}

struct ShapefileFree {
    void operator()(orbeShapefile *h) const { orbeFreeShapefile(h); }
};

long write_shapefile(Database &db, const std::string &table, const std::string &column, const std::string &path,
                     const std::string &charset) {
    // Both read the table and can throw, so they run before the field list is allocated by hand.
    const int shape = choose_shape(db, table, column);
    const std::vector<FieldPlan> plan = plan_fields(db, table, column);

    orbeDbfList *fields = orbeAllocDbfList();
    // Byte position of a field among the record's fields: widths 30, 18 and 24 give offsets 0, 30
    // and 48.
    uint32_t offset = 0;
    for (const FieldPlan &f : plan) {
        orbeAddDbfField(fields, f.name.c_str(), static_cast<unsigned char>(f.type), offset,
                        static_cast<unsigned char>(f.width), static_cast<unsigned char>(f.decimals));
        offset += uint32_t(f.width);
    }
    std::unique_ptr<orbeShapefile, ShapefileFree> shp(orbeAllocShapefile());
    orbeOpenShpWrite(shp.get(), path.c_str(), shape, fields, "UTF-8", charset.c_str());
    // After a failed open the field list is freed here; after a good one it is left alone, and the
    // rows go through shp->dbf.
    if (!shp->valid) {
        const std::string why = shp->last_error ? shp->last_error : "cannot create the shapefile";
        orbeFreeDbfList(fields);
        throw Failure(why);
    }

    // The geometry is column 0 and the fields follow in plan order, which the i + 1 in the loop
    // relies on.
    std::string select = "SELECT " + quote_identifier(column);
    for (const FieldPlan &f : plan) select += ", " + quote_identifier(f.column);
    select += " FROM " + quote_identifier(table) + " ORDER BY ROWID";
    Stmt q = prepare(db.handle(), select);
    Progress progress("exporting " + table, db.single_int("SELECT count(*) FROM " + quote_identifier(table)));
    long written = 0;
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        orbeDbfList *entity = shp->dbf;
        orbeResetDbfEntity(entity);
        orbeDbfField *field = entity->first;
        for (size_t i = 0; i < plan.size() && field; i++, field = field->next) {
            const int col = int(i) + 1;
            // Chosen by the stored value, not by the planned field type: an integer in a column
            // planned as real still goes through orbeSetIntValue. BLOBs share the text branch.
            switch (sqlite3_column_type(q.get(), col)) {
                case SQLITE_INTEGER: orbeSetIntValue(field, sqlite3_column_int64(q.get(), col)); break;
                case SQLITE_FLOAT: orbeSetDoubleValue(field, sqlite3_column_double(q.get(), col)); break;
                case SQLITE_NULL: orbeSetNullValue(field); break;
                default: orbeSetStrValue(field, reinterpret_cast<const char *>(sqlite3_column_text(q.get(), col)));
            }
        }
        orbeGeomColl *geom = nullptr;
        // geom stays null for anything but a BLOB, and the row still goes to the writer.
        if (sqlite3_column_type(q.get(), 0) == SQLITE_BLOB)
            geom = orbeFromNeritaBlobWkb(static_cast<const unsigned char *>(sqlite3_column_blob(q.get(), 0)),
                                         unsigned(sqlite3_column_bytes(q.get(), 0)));
        entity->geometry = geom;
        const int ok = orbeWriteShpEntity(shp.get(), entity);
        // entity serves the next row too, so it must let go of geom before geom is freed.
        entity->geometry = nullptr;
        orbeFreeGeomColl(geom);
        // The writer's own error is reported as it stands; otherwise the message names the row,
        // counted from 1 in ROWID order.
        if (!ok && orbeShpWriteError(shp.get())) throw Failure(orbeShpWriteError(shp.get()));
        if (!ok)
            throw Failure("row " + std::to_string(written + 1) + ": " +
                          (shp->last_error ? shp->last_error : "cannot be written"));
        written++;
        progress.step();
    }
    progress.done();
    // The loop also ends on a read error, which only rc tells from the last row. Without this test
    // a partial export would pass as complete.
    if (rc != SQLITE_DONE) throw Failure(std::string("cannot read the table: ") + sqlite3_errmsg(db.handle()));
    orbeFlushShpHeaders(shp.get());
    if (!orbeCloseShpWrite(shp.get()))
        throw Failure(shp->last_error ? shp->last_error : "cannot complete the shapefile");
    return written;
}

}  // namespace

long export_shapefile(Database &db, const std::string &table, const std::string &column, const std::string &path,
                      const std::string &charset) {
    // The side files are written only after the shapefile is complete. When an exception reaches
    // the handler, write_shapefile has already unwound and released its shapefile handle, so the
    // removal comes after that. The bare throw passes on the same exception.
    try {
        const long written = write_shapefile(db, table, column, path, charset);
        write_prj(export_srid(db, table, column), path);
        write_side_file(path + ".cpg", cpg_text(charset));
        return written;
    } catch (...) {
        remove_outputs(path);
        throw;
    }
}

int cmd_export_shp(Args &args) {
    const std::string charset = args.option("--charset", "UTF-8");
    const bool overwrite = args.flag("--overwrite");
    args.expect_positional(4, 4);
    const std::string table = args.positional(1), column = args.positional(2);
    std::string path = args.positional(3);
    // Lets the user name the .shp itself: out/roads.SHP becomes out/roads, to which each extension
    // is added. The size test keeps a bare .shp from becoming an empty path.
    if (path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".shp") == 0) path.resize(path.size() - 4);
    Database db(args.positional(0), Database::kExisting);
    if (!db.table_exists(table)) throw Failure("no table '" + table + "'");
    bool has_column = false;
    for (const ColumnInfo &c : db.columns("main", table)) has_column |= strcasecmp(c.name.c_str(), column.c_str()) == 0;
    if (!has_column) throw Failure("no column '" + column + "' in table '" + table + "'");
    // Must stay ahead of export_shapefile: a failure inside it removes all these files, while a
    // refusal here leaves the existing ones untouched.
    if (!overwrite)
        for (const char *ext : kOutputExtensions)
            if (path_exists(path + ext)) throw Failure(path + ext + " already exists (--overwrite replaces it)");
    const long written = export_shapefile(db, table, column, path, charset);
    std::printf("wrote %ld shapes to %s.shp\n", written, path.c_str());
    return 0;
}

}  // namespace nerita::cli
