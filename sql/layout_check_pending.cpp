// Interim layout detection used by the FDO functions until the native
// metadata module provides checkSpatialMetaData: tells the FDO layout (2)
// from anything else by the columns of the two metadata tables.
#include <set>
#include <string>
#include <strings.h>

#include "sql/engine.h"

namespace nerita::sql {

namespace {
std::set<std::string> column_names(sqlite3 *db, const char *table) {
    std::set<std::string> names;
    Stmt q = prepare(db, std::string("PRAGMA table_info(\"") + table + "\")");
    if (!q) return names;
    while (sqlite3_step(q.get()) == SQLITE_ROW) {
        std::string n = reinterpret_cast<const char *>(sqlite3_column_text(q.get(), 1));
        for (char &c : n) c = char(tolower(static_cast<unsigned char>(c)));
        names.insert(n);
    }
    return names;
}
}  // namespace

int checkSpatialMetaData(sqlite3 *db) {
    const auto gc = column_names(db, "geometry_columns");
    const auto srs = column_names(db, "spatial_ref_sys");
    auto has = [](const std::set<std::string> &s, const char *n) { return s.count(n) > 0; };
    if (srs.empty() || !has(srs, "auth_name") || !has(srs, "srid")) return 0;
    const bool native = has(gc, "f_table_name") && has(gc, "f_geometry_column") && has(gc, "coord_dimension") &&
                        has(gc, "type") && has(gc, "srid") && has(gc, "spatial_index_enabled");
    const bool fdo = has(gc, "f_table_name") && has(gc, "f_geometry_column") && has(gc, "geometry_type") &&
                     has(gc, "coord_dimension") && has(gc, "geometry_format") && has(gc, "srid");
    if (has(srs, "ref_sys_name") && has(srs, "auth_srid") && has(srs, "proj4text") && native) return 1;
    if (has(srs, "srtext") && has(srs, "auth_srid") && fdo) return 2;
    return 0;
}

}  // namespace nerita::sql
