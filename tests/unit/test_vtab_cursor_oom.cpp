// Out of memory when a cursor is opened: the MbrCache and VirtualNetwork
// modules answer SQLITE_NOMEM, and the engine reports it as such.
//
// The test program's operator new (failing_new.cpp) fails the next
// non-throwing allocation, which the modules use for their cursors, when a
// test asks for it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <new>
#include <string>

#include "failing_new.h"
#include "geom_builders.h"
#include "nerita.h"

namespace {

class CursorOutOfMemory : public ::testing::Test {
protected:
    sqlite3 *db = nullptr;

    void SetUp() override {
        nerita_init(0);
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    }
    void TearDown() override {
        failing_new::nothrow_failures = 0;
        sqlite3_close(db);
    }

    void exec(const std::string &sql) {
        char *err = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
    }

    // Steps `sql` with the cursor's allocation failing, then again without.
    void expect_nomem_then_rows(const std::string &sql) {
        sqlite3_stmt *s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        failing_new::nothrow_failures = 1;
        const int rc = sqlite3_step(s);
        const int left = failing_new::nothrow_failures;
        failing_new::nothrow_failures = 0;
        EXPECT_EQ(left, 0) << "the cursor was not allocated";
        EXPECT_EQ(rc, SQLITE_NOMEM) << sqlite3_errmsg(db);
        sqlite3_reset(s);
        EXPECT_EQ(sqlite3_step(s), SQLITE_ROW) << sqlite3_errmsg(db);
        sqlite3_finalize(s);
    }
};

TEST_F(CursorOutOfMemory, MbrCache) {
    exec("CREATE TABLE t (id INTEGER PRIMARY KEY, g BLOB, n INTEGER)");
    exec("INSERT INTO t VALUES (1, BuildMbr(0, 0, 1, 1), 0)");
    exec("CREATE VIRTUAL TABLE c USING MbrCache(t, g)");
    expect_nomem_then_rows("SELECT rowid FROM c WHERE mbr = FilterMbrIntersects(0, 0, 2, 2)");
}

TEST_F(CursorOutOfMemory, VirtualNetwork) {
    exec("CREATE TABLE roads (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, geom BLOB)");
    exec("INSERT INTO roads VALUES (1, 1, 2, GeomFromText('LINESTRING(0 0, 1 0)'))");
    char *err = nullptr;
    ASSERT_EQ(orbeBuildNetwork(db, "roads", "a", "b", "geom", nullptr, nullptr, "net", nullptr, nullptr, &err), 1)
        << (err ? err : "");
    exec("CREATE VIRTUAL TABLE route USING VirtualNetwork(net)");
    expect_nomem_then_rows("SELECT Cost FROM route WHERE NodeFrom = 1 AND NodeTo = 2");
}

}  // namespace
