// A host that links the library: nerita_init() (twice) and then several
// connections, each of which gets the functions and the connection settings
// without printing anything; the short banner when asked for.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "nerita.h"

namespace {

// A failed prepare and a query without rows both come back as "<error>", and SQL NULL as "<null>",
// so either shows up in a failed comparison instead of as an empty string. The text is copied into
// out because finalizing the statement invalidates the pointer from sqlite3_column_text.
std::string query_text(sqlite3 *db, const char *sql) {
    sqlite3_stmt *st = nullptr;
    std::string out = "<error>";
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char *t = sqlite3_column_text(st, 0);
        out = t ? reinterpret_cast<const char *>(t) : "<null>";
    }
    sqlite3_finalize(st);
    return out;
}

// The list of automatic extensions is shared by the whole process. Clearing it in a destructor
// also works when an ASSERT leaves the test early; otherwise later tests would open connections
// that still run the routine.
struct AutoInitReset {
    ~AutoInitReset() { sqlite3_reset_auto_extension(); }
};

}  // namespace

TEST(Host, NeritaInitReachesEveryLaterConnection) {
    AutoInitReset reset;
    // Where the platform has this locale, its name is neither "C" nor "POSIX", so the check
    // further down passes only if the numeric locale was switched in between.
    std::setlocale(LC_NUMERIC, "C.UTF-8");
    testing::internal::CaptureStdout();
    nerita_init(0);
    nerita_init(0);  // the engine keeps the routine once
    std::vector<sqlite3 *> dbs(3, nullptr);
    const std::string file = testing::TempDir() + "nerita_host_test.sqlite";
    // A file left by an earlier run would be reopened with its old contents.
    std::remove(file.c_str());
    ASSERT_EQ(sqlite3_open(":memory:", &dbs[0]), SQLITE_OK);
    ASSERT_EQ(sqlite3_open(file.c_str(), &dbs[1]), SQLITE_OK);
    ASSERT_EQ(sqlite3_open(":memory:", &dbs[2]), SQLITE_OK);
    std::string from_thread;
    // Registration happened on the main thread, yet a connection opened on another one must get
    // the functions too. The join comes before from_thread is read; if the open fails, the string
    // stays empty and the version check fails.
    std::thread([&] {
        sqlite3 *db = nullptr;
        if (sqlite3_open(":memory:", &db) == SQLITE_OK) from_thread = query_text(db, "SELECT nerita_version()");
        sqlite3_close(db);
    }).join();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const char *numeric = std::setlocale(LC_NUMERIC, nullptr);
    EXPECT_TRUE(std::string(numeric) == "C" || std::string(numeric) == "POSIX") << numeric;
    EXPECT_EQ(from_thread, "2.3.1");
    for (sqlite3 *db : dbs) {
        EXPECT_EQ(query_text(db, "SELECT nerita_version()"), "2.3.1");
        // The timeout belongs to a single connection and is 0 by default in SQLite, so 5000 shows
        // that settings are applied to each handle.
        EXPECT_EQ(query_text(db, "PRAGMA busy_timeout"), "5000");
        // Counting distinct narg values counts argument counts, not rows, so a function listed
        // more than once with the same arity still adds one.
        EXPECT_EQ(
            query_text(db, "SELECT count(DISTINCT narg) FROM pragma_function_list WHERE name = 'polygonfromtext'"),
            "2");
        sqlite3_close(db);
    }
    std::remove(file.c_str());
    EXPECT_STREQ(nerita_version(), "2.3.1");
    EXPECT_STREQ(neritaversion, "2.3.1");
}

TEST(Host, ShortBanner) {
    AutoInitReset reset;
    testing::internal::CaptureStdout();
    nerita_init(1);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    // Opened after the capture has ended, so the banner text holds only what nerita_init(1)
    // printed. The library versions come from SQL, which keeps the expected text independent of
    // the installed PROJ and GEOS.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const std::string proj = query_text(db, "SELECT proj4_version()");
    const std::string geos = query_text(db, "SELECT geos_version()");
    sqlite3_close(db);
    const std::string want = std::string("Nerita version ..: 2.3.1") +
                             "\tSupported Extensions:\n"
                             "\t- 'VirtualShape'\t[direct Shapefile access]\n"
                             "\t- 'VirtualText\t\t[direct CSV/TXT access]\n"
                             "\t- 'VirtualNetwork\t[Dijkstra shortest path]\n"
                             "\t- 'RTree'\t\t[Spatial Index - R*Tree]\n"
                             "\t- 'MbrCache'\t\t[Spatial Index - MBR cache]\n"
                             "\t- 'VirtualFDO'\t\t[FDO-OGR interoperability]\n"
                             "\t- 'Nerita'\t\t[Spatial SQL - OGC]\n"
                             "PROJ.4 version ......: " +
                             proj + "\n" + "GEOS version ........: " + geos + "\n";
    EXPECT_EQ(out, want);
}
