// Fuzzes the filter MBR BLOB: the parser itself, then an MbrCache table
// queried, written and updated with the fuzzed BLOB.
#include "fuzz_sql.h"

FUZZ_TARGET(fuzz_filter_mbr) {
    double minx, miny, maxx, maxy;
    int mode;
    orbeParseFilterMbr(data, int(size), &minx, &miny, &maxx, &maxy, &mode);

    // Built on the first input and kept for later ones, so each run must leave roads as it found
    // it. The rows mix two plain boxes, a NULL, a two-byte BLOB and a box with SRID 4326.
    static sqlite3 *db = [] {
        sqlite3 *con = fuzz::open_connection();
        fuzz::run(con,
                  "CREATE TABLE roads (id INTEGER PRIMARY KEY, geom BLOB);"
                  "INSERT INTO roads (geom) VALUES (BuildMbr(0, 0, 1, 1)), (BuildMbr(5, 5, 9, 9)), (NULL), (x'0001'),"
                  " (BuildMbr(-3, -3, 3, 3, 4326));");
        return con;
    }();
    fuzz::run_each(db, {"SAVEPOINT fuzz", "CREATE VIRTUAL TABLE c USING MbrCache(roads, geom)"});
    for (const char *sql : {"SELECT rowid, mbr FROM c WHERE mbr = ?1", "INSERT INTO c (rowid, mbr) VALUES (100, ?1)",
                            "UPDATE c SET mbr = ?1 WHERE rowid = 1", "SELECT rowid FROM c WHERE mbr = ?1",
                            "SELECT count(*) FROM c", "DELETE FROM c WHERE rowid = 100"}) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) continue;
        // The count and DELETE statements have no ?1, so this bind fails with a range error, which
        // is ignored, and they still run.
        sqlite3_bind_blob(stmt, 1, data, int(size), SQLITE_TRANSIENT);
        while (sqlite3_step(stmt) == SQLITE_ROW) {}
        sqlite3_finalize(stmt);
    }
    // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then closes it, so
    // savepoints don't pile up across inputs.
    fuzz::run_each(db, {"DROP TABLE c", "ROLLBACK TO fuzz", "RELEASE fuzz"});
    return 0;
}
