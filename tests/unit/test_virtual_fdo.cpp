// VirtualFDO's xUpdate called directly, with arguments the engine itself
// never passes (a delete whose rowid is not an INTEGER): SQLITE_MISMATCH and
// nothing deleted.  The module table is reached through a probe module that
// forwards to my_fdo_module and keeps the table record it creates.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "nerita.h"

namespace {

sqlite3_vtab *g_created = nullptr;

int probe_create(sqlite3 *db, void *aux, int argc, const char *const *argv, sqlite3_vtab **vtab, char **err) {
    const int rc = my_fdo_module.xCreate(db, aux, argc, argv, vtab, err);
    if (rc == SQLITE_OK) g_created = *vtab;
    return rc;
}

struct AutoInitReset {
    ~AutoInitReset() { sqlite3_reset_auto_extension(); }
};

int count_rows(sqlite3 *db) {
    sqlite3_stmt *st = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM roads", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return n;
}

// Protected copies of the values of one row of sql.
std::vector<sqlite3_value *> values_of(sqlite3 *db, const char *sql) {
    std::vector<sqlite3_value *> out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        for (int i = 0; i < sqlite3_column_count(st); i++)
            out.push_back(sqlite3_value_dup(sqlite3_column_value(st, i)));
    sqlite3_finalize(st);
    return out;
}

}  // namespace

TEST(VirtualFdo, WriteResultsOfXUpdate) {
    AutoInitReset reset;
    nerita_init(0);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "SELECT InitFDOSpatialMetaData();"
                           "CREATE TABLE roads (id INTEGER PRIMARY KEY, name TEXT, geom BLOB);"
                           "INSERT INTO geometry_columns VALUES ('roads', 'geom', 2, 2, 4326, 'WKB');"
                           "INSERT INTO roads (name) VALUES ('a'), ('b');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    static sqlite3_module probe;
    probe = my_fdo_module;
    probe.xCreate = probe_create;
    probe.xConnect = probe_create;
    ASSERT_EQ(sqlite3_create_module(db, "FdoProbe", &probe, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE VIRTUAL TABLE p USING FdoProbe(roads)", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_NE(g_created, nullptr);

    std::vector<sqlite3_value *> v = values_of(db, "SELECT '1', 1.0, NULL, x'01', 2, 'LINESTRING(0 0, 1 1)'");
    ASSERT_EQ(v.size(), 6u);
    sqlite_int64 rowid = 0;
    // a delete whose rowid is TEXT, FLOAT, NULL or a BLOB
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(probe.xUpdate(g_created, 1, &v[size_t(i)], &rowid), SQLITE_MISMATCH) << i;
        EXPECT_EQ(count_rows(db), 2);
    }
    // an INTEGER one deletes the row
    EXPECT_EQ(probe.xUpdate(g_created, 1, &v[4], &rowid), SQLITE_OK);
    EXPECT_EQ(count_rows(db), 1);
    // an insert whose geometry is text: SQLITE_CONSTRAINT, nothing written
    sqlite3_value *insert[] = {v[2], v[2], v[2], v[0], v[5]};
    EXPECT_EQ(probe.xUpdate(g_created, 5, insert, &rowid), SQLITE_CONSTRAINT);
    EXPECT_EQ(count_rows(db), 1);
    // with a NULL geometry it is written, and the new rowid handed back
    sqlite3_value *insert_null[] = {v[2], v[4], v[2], v[0], v[2]};
    EXPECT_EQ(probe.xUpdate(g_created, 5, insert_null, &rowid), SQLITE_OK);
    EXPECT_EQ(rowid, 2);  // row 2 was deleted: the real table gives 2 again
    EXPECT_EQ(count_rows(db), 2);

    for (sqlite3_value *x : v) sqlite3_value_free(x);
    g_created = nullptr;
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
}
