// Concurrency soak: eight threads, each with its own connection to one
// database file, insert, update and delete rows of an R*Tree-indexed column
// and of an MBR-cached column while running engine operations, index and
// cache queries and reprojections, for a fixed time.  Afterwards the index
// and the cache must hold exactly the rows of their tables, with the rows'
// rectangles.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "nerita.h"

namespace {

// Prepares a WAL database with an R*Tree on pts and an MBR cache on areas, lets the workers loop
// until a shared deadline, then compares index and cache with the tables over a fresh connection.
// Each worker opens its own Db, so threads share no SQLite handle; they share the failure list
// behind its mutex, two atomic counters and the deadline. Workers record failures as texts, which
// the main thread reports after joining them. exec runs scripts whose rows do not matter, while
// rows and scalar return results as text, so a check compares plain strings.
constexpr int kThreads = 8;
constexpr auto kDuration = std::chrono::seconds(15);

// Pasted between single quotes into an INSERT, so the text must not contain an apostrophe. Both
// axes have the same length, which makes the projection spherical.
const char *kMercator =
    "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +nadgrids=@null +no_defs";

// Owns one connection. Copying is deleted because two copies would close the same handle twice.
struct Db {
    sqlite3 *db = nullptr;
    explicit Db(const std::string &path) {
        // A constructor cannot use the fatal ASSERT macros, which return from the function, so a
        // failed open is recorded and construction goes on.
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path;
    }
    // sqlite3_open usually yields a handle even when it fails, so it is closed in both cases. A
    // connection with unfinalized statements would refuse to close, which is why the helpers below
    // finalize theirs.
    ~Db() { sqlite3_close(db); }
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;
};

// Runs sql; "" on success, else the engine's message.
std::string exec(sqlite3 *db, const std::string &sql) {
    char *err = nullptr;
    // sqlite3_exec stops at the first statement that fails. A script that breaks after its BEGIN
    // therefore leaves the transaction open, and the caller has to roll it back.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return "";
    // The fallback word keeps a failure without a message from looking like success, which is the
    // empty string. The text is copied before SQLite's buffer is freed.
    std::string msg = err ? err : "error";
    sqlite3_free(err);
    return msg;
}

// Every row of a query as texts (NULL as "NULL").
std::vector<std::vector<std::string>> rows(sqlite3 *db, const std::string &sql, std::string *error = nullptr) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        if (error) *error = sqlite3_errmsg(db);
        return out;
    }
    int rc;
    // An error in the middle of a scan keeps the rows read so far, so a caller must look at error
    // and not at the size of the result.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(stmt); i++) {
            // SQLite's text pointer is good only until the next step or conversion, so the text
            // goes into a string at once.
            const unsigned char *t = sqlite3_column_text(stmt, i);
            row.push_back(t ? reinterpret_cast<const char *>(t) : "NULL");
        }
        out.push_back(row);
    }
    if (rc != SQLITE_DONE && error) *error = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return out;
}

std::string scalar(sqlite3 *db, const std::string &sql) {
    std::string error;
    auto r = rows(db, sql, &error);
    // Errors and empty results become texts too, so a failed comparison with "1" or "ok" prints
    // the reason. A NULL cell arrives as "NULL".
    if (!error.empty()) return "error: " + error;
    return r.empty() || r[0].empty() ? "no row" : r[0][0];
}

// False when the engine does not know the function (at any argument count).
bool have_function(sqlite3 *db, const char *name) {
    sqlite3_stmt *stmt = nullptr;
    const std::string sql = std::string("SELECT ") + name + "()";
    // Calling with no arguments is enough: a known function that needs some fails with a different
    // message, such as a wrong argument count. The message is looked at only if the prepare
    // failed.
    const bool known = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK ||
                       std::string(sqlite3_errmsg(db)).find("no such function") == std::string::npos;
    sqlite3_finalize(stmt);
    return known;
}

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before a connection is opened: Db loads no extension itself, yet its connections
        // call the library's SQL functions.
        nerita_init(0);
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char dir[] = "/tmp/nerita-soak-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/soak.sqlite";
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so the database and the side files of both
        // journal modes go first. Removing a file that does not exist just fails, and that result
        // is ignored.
        for (const char *ext : {"", "-wal", "-shm", "-journal"}) std::remove((path_ + ext).c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_, path_;
};

TEST_F(Soak, IndexAndCacheEqualTheirTablesAfterConcurrentWork) {
    {
        // The enclosing block closes this connection before the workers open theirs.
        Db setup(path_);
        const char *needed[] = {"AddGeometryColumn", "CreateSpatialIndex", "CreateMbrCache", "Buffer",
                                "Transform",         "MakePoint",          "BuildMbr",       "FilterMbrIntersects"};
        for (const char *name : needed)
            if (!have_function(setup.db, name)) GTEST_SKIP() << name << " is not available in this build";
        // WAL lets readers go on while another connection writes. The mode is stored in the
        // database file, so the workers need not set it again.
        ASSERT_EQ(exec(setup.db, "PRAGMA journal_mode = WAL"), "");
        ASSERT_EQ(scalar(setup.db, "SELECT InitSpatialMetaData()"), "1");
        ASSERT_EQ(exec(setup.db, std::string("INSERT INTO spatial_ref_sys VALUES (4326, 'epsg', 4326, 'WGS 84', "
                                             "'+proj=longlat +datum=WGS84 +no_defs');"
                                             "INSERT INTO spatial_ref_sys VALUES (3857, 'epsg', 3857, 'Mercator', '") +
                                     kMercator +
                                     "');"
                                     "CREATE TABLE pts (id INTEGER PRIMARY KEY, owner INTEGER);"
                                     "CREATE TABLE areas (id INTEGER PRIMARY KEY, owner INTEGER);"),
                  "");
        ASSERT_EQ(scalar(setup.db, "SELECT AddGeometryColumn('pts', 'geom', 4326, 'POINT', 2)"), "1");
        ASSERT_EQ(scalar(setup.db, "SELECT AddGeometryColumn('areas', 'geom', 4326, 'POLYGON', 2)"), "1");
        ASSERT_EQ(scalar(setup.db, "SELECT CreateSpatialIndex('pts', 'geom')"), "1");
        ASSERT_EQ(scalar(setup.db, "SELECT CreateMbrCache('areas', 'geom')"), "1");
    }

    std::mutex failures_lock;
    std::vector<std::string> failures;
    std::atomic<long> writes{0}, queries{0};
    const auto deadline = std::chrono::steady_clock::now() + kDuration;

    // Captures the locals by reference, which holds because the threads are joined before the test
    // body leaves their scope.
    auto worker = [&](int id) {
        auto fail = [&](const std::string &what) {
            std::lock_guard<std::mutex> hold(failures_lock);
            // Capped so that an error repeating for the whole run does not flood the report; one
            // entry is enough to fail the test.
            if (failures.size() < 20) failures.push_back("thread " + std::to_string(id) + ": " + what);
        };
        Db con(path_);
        // A fixed seed per thread gives distinct, repeatable coordinates, though the interleaving
        // of threads still varies between runs.
        std::mt19937 rng(unsigned(1000 + id));
        std::uniform_real_distribution<double> coord(-80, 80);
        const std::string owner = std::to_string(id);
        while (std::chrono::steady_clock::now() < deadline) {
            // One write transaction: inserts into both columns, then an
            // update and a delete of this thread's own rows.
            std::string sql = "BEGIN IMMEDIATE;";
            // Five rows go into each table and one is deleted below, so a committed round leaves
            // four more rows per table and the thread does not run out of its own rows.
            for (int i = 0; i < 5; i++) {
                const double x = coord(rng), y = coord(rng);
                char buf[512];
                std::snprintf(buf, sizeof buf,
                              "INSERT INTO pts (owner, geom) VALUES (%s, MakePoint(%.6f, %.6f, 4326));"
                              "INSERT INTO areas (owner, geom) VALUES (%s, BuildMbr(%.6f, %.6f, %.6f, %.6f, 4326));",
                              owner.c_str(), x, y, owner.c_str(), x, y, x + 1.5, y + 0.5);
                sql += buf;
            }
            char buf[768];
            const double dx = coord(rng) / 100;
            // The two tables are treated in opposite ways: pts moves its newest row and deletes
            // its oldest, areas moves its oldest and deletes its newest. The oldest area is thus
            // shifted again round after round, by less than 0.81 degrees each time.
            std::snprintf(buf, sizeof buf,
                          "UPDATE pts SET geom = ShiftCoords(geom, %.4f, %.4f) WHERE id = "
                          "(SELECT max(id) FROM pts WHERE owner = %s);"
                          "UPDATE areas SET geom = ShiftCoords(geom, %.4f, 0) WHERE id = "
                          "(SELECT min(id) FROM areas WHERE owner = %s);"
                          "DELETE FROM pts WHERE id = (SELECT min(id) FROM pts WHERE owner = %s);"
                          "DELETE FROM areas WHERE id = (SELECT max(id) FROM areas WHERE owner = %s);"
                          "COMMIT;",
                          dx, -dx, owner.c_str(), dx, owner.c_str(), owner.c_str(), owner.c_str());
            sql += buf;
            std::string err = exec(con.db, sql);
            if (!err.empty()) {
                // Ends a transaction that failed halfway, so the next BEGIN can start. If BEGIN
                // itself failed there is nothing to roll back, and the result is ignored.
                exec(con.db, "ROLLBACK");
                fail("write: " + err);
                continue;
            }
            writes++;

            // Reads: the engine, the index, the cache and reprojection.
            const double qx = coord(rng), qy = coord(rng);
            char q[1024];
            // The same 20 by 20 window goes to both lookups in different argument orders. For qx =
            // 10 and qy = -30 the index gets 10, 30, -30, -10 (x range, then y range) and the
            // filter gets 10, -30, 30, -10 (two corners).
            std::snprintf(q, sizeof q,
                          "SELECT count(*), sum(Area(Buffer(p.geom, 0.25)) > 0), sum(Intersects(a.geom, p.geom)) "
                          "FROM pts AS p, areas AS a WHERE p.ROWID IN (SELECT pkid FROM idx_pts_geom WHERE "
                          "xmin >= %.3f AND xmax <= %.3f AND ymin >= %.3f AND ymax <= %.3f) "
                          "AND a.ROWID IN (SELECT rowid FROM cache_areas_geom WHERE "
                          "mbr = FilterMbrIntersects(%.3f, %.3f, %.3f, %.3f))",
                          qx, qx + 20, qy, qy + 20, qx, qy, qx + 20, qy + 20);
            for (const std::string &query :
                 {std::string(q),
                  std::string("SELECT MbrMinX(Transform(geom, 3857)), Area(ConvexHull(geom)) FROM areas "
                              "WHERE owner = ") +
                      owner + " ORDER BY id DESC LIMIT 3",
                  std::string("SELECT Distance(a.geom, b.geom), Area(Intersection(a.geom, b.geom)) FROM areas a, "
                              "areas b WHERE a.id = (SELECT max(id) FROM areas) AND b.owner = ") +
                      owner + " LIMIT 5"}) {
                std::string error;
                // The rows are dropped, since other threads change the data all the time and no
                // fixed result could be expected; only an error counts.
                rows(con.db, query, &error);
                if (!error.empty()) fail("query: " + error + " in " + query);
                queries++;
            }
            // The rows this connection inserted went through its own cache's
            // triggers, so its cache must find the newest of them.
            const std::string newest = scalar(con.db, "SELECT max(id) FROM areas WHERE owner = " + owner);
            const std::string rect = "(SELECT geom FROM areas WHERE id = " + newest + ")";
            const std::string found =
                scalar(con.db, "SELECT " + newest +
                                   " IN (SELECT rowid FROM cache_areas_geom WHERE mbr = "
                                   "FilterMbrIntersects(MbrMinX(" +
                                   rect + "), MbrMinY(" + rect + "), MbrMaxX(" + rect + "), MbrMaxY(" + rect + ")))");
            if (newest != "NULL" && found != "1") fail("own row " + newest + " not in the cache: " + found);
        }
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++) threads.emplace_back(worker, i);
    // After the joins no other thread is left, so the failure list can be read without the lock.
    for (auto &t : threads) t.join();
    for (const auto &f : failures) ADD_FAILURE() << f;
    std::printf("soak: %ld write transactions, %ld queries\n", writes.load(), queries.load());
    EXPECT_GT(writes.load(), kThreads);
    EXPECT_GT(queries.load(), kThreads);

    // The workers' connections are closed by now, so this one sees what was committed to the file.
    Db check(path_);
    EXPECT_EQ(scalar(check.db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(scalar(check.db, "SELECT rtreecheck('idx_pts_geom')"), "ok");
    // The R*Tree holds each row once with its rectangle (stored as floats:
    // rounded outwards by less than a float's step).
    EXPECT_EQ(scalar(check.db, "SELECT count(*) FROM pts"), scalar(check.db, "SELECT count(*) FROM idx_pts_geom"));
    // The LEFT JOIN turns a missing index entry into NULL, which the first condition counts. Near
    // 80 a float's step is about 0.0000076, so the 1e-4 limit allows for rounding but not for a
    // stale rectangle.
    EXPECT_EQ(scalar(check.db,
                     "SELECT count(*) FROM pts p LEFT JOIN idx_pts_geom i ON i.pkid = p.ROWID WHERE i.pkid IS NULL "
                     "OR i.xmin > MbrMinX(p.geom) OR i.xmax < MbrMaxX(p.geom) OR i.ymin > MbrMinY(p.geom) "
                     "OR i.ymax < MbrMaxY(p.geom) OR MbrMinX(p.geom) - i.xmin > 1e-4 "
                     "OR i.ymax - MbrMaxY(p.geom) > 1e-4"),
              "0");
    // The opposite direction: entries left behind for rows that are gone.
    EXPECT_EQ(scalar(check.db, "SELECT count(*) FROM idx_pts_geom WHERE pkid NOT IN (SELECT ROWID FROM pts)"), "0");
    // A cache loaded now holds each row of its table with its exact rectangle.
    EXPECT_EQ(
        scalar(check.db, "SELECT count(*) FROM cache_areas_geom WHERE mbr = FilterMbrIntersects(-1e9, -1e9, 1e9, 1e9)"),
        scalar(check.db, "SELECT count(*) FROM areas"));
    // Each row is looked up by its own rectangle in both modes. Holding within and containing at
    // once is possible only if the cached rectangle equals the row's.
    for (const char *mode : {"FilterMbrWithin", "FilterMbrContains"}) {
        EXPECT_EQ(scalar(check.db, std::string("SELECT count(*) FROM areas a WHERE a.ROWID NOT IN (SELECT rowid FROM "
                                               "cache_areas_geom WHERE mbr = ") +
                                       mode + "(MbrMinX(a.geom), MbrMinY(a.geom), MbrMaxX(a.geom), MbrMaxY(a.geom)))"),
                  "0")
            << mode;
    }
}

}  // namespace
