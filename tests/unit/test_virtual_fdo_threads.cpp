// VirtualFDO under threads: connections on four threads scan a wrapper while
// four other threads keep opening connections (each of which registers the
// module again through the automatic initialisation).  The module table the
// scanning connections call through must never change under them.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "nerita.h"

namespace {

// Automatic extensions are registered for the whole process, so a destructor clears them even when
// an ASSERT leaves the test early. Otherwise later tests would still get them on each connection
// they open.
struct AutoInitReset {
    ~AutoInitReset() { sqlite3_reset_auto_extension(); }
};

constexpr int kRows = 20;

sqlite3 *open_wrapped_db() {
    sqlite3 *db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) return db;
    std::string sql =
        "SELECT InitFDOSpatialMetaData();"
        "CREATE TABLE roads (id INTEGER PRIMARY KEY, name TEXT, geom TEXT);"
        "INSERT INTO geometry_columns VALUES ('roads', 'geom', 2, 2, 4326, 'WKT');"
        "CREATE VIRTUAL TABLE fdo_roads USING VirtualFDO(roads);";
    // Each line runs from (0,0) to (1,1), about 1.41 long, so a full scan gives kRows for both the
    // count and the positive lengths.
    for (int i = 0; i < kRows; i++) sql += "INSERT INTO roads (name, geom) VALUES ('r', 'LINESTRING(0 0, 1 1)');";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    return db;
}

}  // namespace

TEST(VirtualFdoThreads, ScansSurviveConnectionsOpenedElsewhere) {
    AutoInitReset reset;
    nerita_init(0);
    constexpr int kScanners = 4, kOpeners = 4, kIterations = 300;
    std::vector<sqlite3 *> dbs;
    for (int i = 0; i < kScanners; i++) {
        dbs.push_back(open_wrapped_db());
        ASSERT_NE(dbs.back(), nullptr);
    }
    std::atomic<int> bad_scans{0}, failed_opens{0};
    std::atomic<bool> start{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kScanners; i++) {
        // The handle is copied into the lambda, so each scanner has its own connection. The
        // counters and the start flag are shared by reference and outlive the threads, which are
        // joined below.
        threads.emplace_back([&, db = dbs[size_t(i)]] {
            while (!start) std::this_thread::yield();
            sqlite3_stmt *st = nullptr;
            // A NULL length adds nothing to the sum, so a geometry lost in the scan shows up even
            // when the row count is right.
            if (sqlite3_prepare_v2(db, "SELECT count(*), sum(GLength(geom) > 0) FROM fdo_roads", -1, &st, nullptr) !=
                SQLITE_OK) {
                bad_scans++;
                return;
            }
            for (int n = 0; n < kIterations; n++) {
                if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int(st, 0) != kRows ||
                    sqlite3_column_int(st, 1) != kRows)
                    bad_scans++;
                // The reset ends the current scan, so the next step reads the wrapper again from
                // its first row.
                sqlite3_reset(st);
            }
            sqlite3_finalize(st);
        });
    }
    for (int i = 0; i < kOpeners; i++) {
        threads.emplace_back([&] {
            while (!start) std::this_thread::yield();
            for (int n = 0; n < kIterations; n++) {
                sqlite3 *db = nullptr;
                if (sqlite3_open(":memory:", &db) != SQLITE_OK) failed_opens++;
                // sqlite3_open can hand back a handle even when it fails, so the close runs either
                // way; closing a null handle does nothing.
                sqlite3_close(db);
            }
        });
    }
    // Raised only once all eight threads exist, so that scans and opens overlap.
    start = true;
    for (std::thread &t : threads) t.join();
    for (sqlite3 *db : dbs) EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
    EXPECT_EQ(bad_scans.load(), 0);
    EXPECT_EQ(failed_opens.load(), 0);
}

// The exported module record is complete before any connection registers it.
TEST(VirtualFdoThreads, ModuleRecordIsReadyBeforeAnyRegistration) {
    EXPECT_EQ(my_fdo_module.iVersion, 1);
    EXPECT_NE(my_fdo_module.xCreate, nullptr);
    EXPECT_NE(my_fdo_module.xOpen, nullptr);
    EXPECT_NE(my_fdo_module.xColumn, nullptr);
    EXPECT_NE(my_fdo_module.xUpdate, nullptr);
    // SQLite treats this method and xRename as optional, so null is a valid entry for both.
    EXPECT_EQ(my_fdo_module.xFindFunction, nullptr);
    EXPECT_EQ(my_fdo_module.xRename, nullptr);
}
