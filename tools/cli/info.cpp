// info.cpp -- "nerita info": what a spatial database holds, in the manner of
// ogrinfo.  Without a table: every table with its registered geometry
// columns (type, SRID and its name, row count, extent, index kind); with a
// table: the same for it, and its columns.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tools/cli/support.h"

namespace nerita::cli {

// Prints a plain-text summary of a database to standard output. cmd_info first loads the
// registered geometry columns, because that list serves twice: it yields the names of index and
// cache tables to hide, and later the geometry lines printed under each table. The remaining names
// come from sqlite_master, are narrowed to one if a table was asked for, and are printed in name
// order. Each geometry column costs a further aggregate query over its table.
const char *const kInfoHelp =
    "usage: nerita info DB [TABLE]\n"
    "Lists the tables of DB with their registered geometry columns: geometry type,\n"
    "SRID and reference system name, row count, extent and spatial index kind.\n"
    "With TABLE, describes that table and its columns.\n";

namespace {

// One registered column. The SRID stays text because it is only printed; srs_name is empty when
// the reference system has no row or no name.
struct GeometryColumn {
    std::string table, column, type, srid, srs_name;
    long index = 0;  // 0 none, 1 R*Tree, 2 MBR cache
};

// Fifteen significant digits hide binary rounding noise: 0.1 prints as 0.1, where 17 digits would
// give 0.10000000000000001.
std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// Returns an empty list when the metadata check does not give 1 or the query cannot be prepared,
// so tables are still listed, just without geometry lines. The LEFT JOIN keeps columns whose SRID
// is absent from spatial_ref_sys.
std::vector<GeometryColumn> geometry_columns(Database &db) {
    std::vector<GeometryColumn> out;
    if (db.single_int("SELECT CheckSpatialMetaData()") != 1) return out;
    sqlite3_stmt *q = nullptr;
    sqlite3_prepare_v2(db.handle(),
                       "SELECT g.f_table_name, g.f_geometry_column, g.type, g.srid, s.ref_sys_name, "
                       "g.spatial_index_enabled FROM geometry_columns g LEFT JOIN spatial_ref_sys s ON s.srid = g.srid "
                       "ORDER BY g.f_table_name, g.f_geometry_column",
                       -1, &q, nullptr);
    while (q && sqlite3_step(q) == SQLITE_ROW) {
        // A NULL column gives a null pointer, from which std::string must not be built, so it
        // becomes empty text.
        auto text = [q](int i) {
            const auto *t = sqlite3_column_text(q, i);
            return std::string(t ? reinterpret_cast<const char *>(t) : "");
        };
        out.push_back({text(0), text(1), text(2), text(3), text(4), long(sqlite3_column_int64(q, 5))});
    }
    sqlite3_finalize(q);
    return out;
}

void describe_geometry(Database &db, const GeometryColumn &g) {
    const std::string t = quote_identifier(g.table), c = quote_identifier(g.column);
    // The order must match the index codes in GeometryColumn; a code outside 0 to 2 is caught
    // below before it can index the array.
    const char *kinds[] = {"no spatial index", "R*Tree spatial index", "MBR cache"};
    std::printf("  %s: %s, SRID %s%s, %s\n", g.column.c_str(), g.type.c_str(), g.srid.c_str(),
                g.srs_name.empty() ? "" : (" (" + g.srs_name + ")").c_str(),
                g.index >= 0 && g.index <= 2 ? kinds[g.index] : "unknown index kind");
    sqlite3_stmt *q = nullptr;
    // One scan gives count and extent. count(column) skips NULL geometries, so it can be lower
    // than the row count cmd_info prints for the table.
    const std::string sql = "SELECT count(" + c + "), min(MbrMinX(" + c + ")), min(MbrMinY(" + c + ")), max(MbrMaxX(" +
                            c + ")), max(MbrMaxY(" + c + ")) FROM " + t;
    if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW) {
        std::printf("    %lld geometries", static_cast<long long>(sqlite3_column_int64(q, 0)));
        // min() over no non-NULL values is NULL, so an empty table prints "0 geometries" and no
        // extent.
        if (sqlite3_column_type(q, 1) != SQLITE_NULL)
            std::printf(", extent (%s, %s) - (%s, %s)", number(sqlite3_column_double(q, 1)).c_str(),
                        number(sqlite3_column_double(q, 2)).c_str(), number(sqlite3_column_double(q, 3)).c_str(),
                        number(sqlite3_column_double(q, 4)).c_str());
        std::printf("\n");
    }
    sqlite3_finalize(q);
}

}  // namespace

int cmd_info(Args &args) {
    args.expect_positional(1, 2);
    Database db(args.positional(0), Database::kExisting);
    const std::vector<GeometryColumn> geoms = geometry_columns(db);
    // The metadata and the index and cache tables of registered columns are
    // the extension's own, not the user's.
    std::set<std::string> own = {"geometry_columns", "spatial_ref_sys", "geom_cols_ref_sys"};
    // Table Roads with column Geom hides idx_roads_geom, its _node, _parent and _rowid companions,
    // and cache_roads_geom. Names are stored in lower case, so the lookup below must lower its
    // side too.
    for (const GeometryColumn &g : geoms) {
        std::string lower;
        for (char ch : g.table + "_" + g.column) lower += char(std::tolower(static_cast<unsigned char>(ch)));
        for (const char *suffix : {"", "_node", "_parent", "_rowid"}) own.insert("idx_" + lower + suffix);
        own.insert("cache_" + lower);
    }
    std::vector<std::string> tables;
    sqlite3_stmt *q = nullptr;
    sqlite3_prepare_v2(db.handle(),
                       "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite_%' "
                       "ORDER BY name",
                       -1, &q, nullptr);
    while (q && sqlite3_step(q) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char *>(sqlite3_column_text(q, 0));
        std::string lower;
        for (char ch : name) lower += char(std::tolower(static_cast<unsigned char>(ch)));
        if (!own.count(lower)) tables.push_back(name);
    }
    sqlite3_finalize(q);
    // The search runs on the filtered list, so naming a hidden table such as geometry_columns ends
    // in the same failure as a missing one. Case is ignored, and the stored spelling is what gets
    // printed.
    if (args.positional_count() == 2) {
        const std::string wanted = args.positional(1);
        std::vector<std::string> one;
        for (const std::string &t : tables)
            if (strcasecmp(t.c_str(), wanted.c_str()) == 0) one.push_back(t);
        if (one.empty()) throw Failure("no table '" + wanted + "' in " + args.positional(0));
        tables = one;
    }
    for (const std::string &t : tables) {
        std::printf("%s: %ld rows\n", t.c_str(), db.single_int("SELECT count(*) FROM " + quote_identifier(t)));
        // The metadata may spell a table's name in another case than sqlite_master does, hence the
        // case-blind match.
        for (const GeometryColumn &g : geoms)
            if (strcasecmp(g.table.c_str(), t.c_str()) == 0) describe_geometry(db, g);
        if (args.positional_count() == 2) {
            std::printf("  columns:\n");
            for (const ColumnInfo &c : db.columns("main", t))
                std::printf("    %s %s%s\n", c.name.c_str(), c.type.empty() ? "(no type)" : c.type.c_str(),
                            c.pk ? " PRIMARY KEY" : "");
        }
    }
    return 0;
}

}  // namespace nerita::cli
