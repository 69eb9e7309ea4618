// needs: decode_gpb
// Fuzzes the GeoPackage geometry BLOB reader: the header alone, the whole
// BLOB (re-encoded and read again, which must succeed), and the SQL paths
// that take it (the ST_ argument layer with its header-only reading).
#include <cstdlib>
#include <string>

#include "encodings/gpkg_blob.h"
#include "fuzz_sql.h"

FUZZ_TARGET(fuzz_gpkg_blob) {
    std::string error;
    nerita::GpbHeader header;
    nerita::read_gpb_header(data, size, header, error);
    nerita::GeomPtr geom = nerita::decode_gpb(data, size, error);
    if (geom) {
        unsigned char *out = nullptr;
        int n = 0;
        if (nerita::encode_gpb(geom.get(), out, n)) {
            if (!nerita::decode_gpb(out, size_t(n), error)) std::abort();
            std::free(out);
        }
    }

    static sqlite3 *db = fuzz::open_connection();
    for (const char *sql : {"SELECT IsGPB(?1), AsText(GeomFromGPB(?1))",
                            "SELECT ST_MinX(?1), ST_MaxY(?1), ST_IsEmpty(?1), ST_SRID(?1), ST_GeometryType(?1)",
                            "SELECT ST_Area(?1), ST_X(?1)"}) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) continue;
        sqlite3_bind_blob(stmt, 1, data, int(size), SQLITE_TRANSIENT);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(stmt); i++) (void)sqlite3_column_text(stmt, i);
        }
        sqlite3_finalize(stmt);
    }
    return 0;
}
