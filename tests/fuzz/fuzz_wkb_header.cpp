// Fuzzes the WKB header check with every type filter, and the SQL
// constructors from WKB that run it before decoding.
#include "encodings/wkb.h"
#include "fuzz_sql.h"

// Hands the same bytes first to the header check, then as ?1 to each SELECT on one connection kept
// between inputs; results are dropped, not compared.
FUZZ_TARGET(fuzz_wkb_header) {
    for (int type = -1; type <= 8; type++) nerita::checkWkbHeader(data, int(size), type);

    static sqlite3 *db = fuzz::open_connection();
    for (const char *sql :
         {"SELECT AsText(GeomFromWKB(?1)), AsText(GeomFromWKB(?1, 4326))",
          "SELECT AsText(PointFromWKB(?1)), AsText(LineFromWKB(?1)), AsText(PolyFromWKB(?1))",
          "SELECT AsText(MPointFromWKB(?1)), AsText(MLineFromWKB(?1)), AsText(MPolyFromWKB(?1))",
          "SELECT AsText(GeomCollFromWKB(?1)), AsBinary(GeomFromWKB(?1)), Hex(AsBinary(GeomFromWKB(?1)))"}) {
        sqlite3_stmt *stmt = nullptr;
        // On a prepare error SQLite leaves stmt null, so there is nothing to finalize.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) continue;
        sqlite3_bind_blob(stmt, 1, data, int(size), SQLITE_TRANSIENT);
        // An error ends the loop just as SQLITE_DONE does, so the next SELECT still runs.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(stmt); i++) (void)sqlite3_column_text(stmt, i);
        }
        sqlite3_finalize(stmt);
    }
    return 0;
}
