// The C interface of the network builder: argument checks, message
// ownership, the savepoint (inside and outside the caller's transaction, and
// rolled back when writing fails part-way), progress reports, and a route
// over the result through VirtualNetwork.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "geom_builders.h"
#include "nerita.h"

namespace {

// Gives each test its own in-memory database with an empty roads table, then lets it fill the
// table with a chain of arcs, build a network and query the result. The helpers share one
// connection, so they also see changes that are not yet committed. A failed ASSERT inside a helper
// leaves only that helper, and the test itself runs on.
class NetworkBuilder : public ::testing::Test {
protected:
    sqlite3 *db = nullptr;

    void SetUp() override {
        // The library is initialised before the connection is opened. The tests then use
        // VirtualNetwork on that connection without registering anything themselves.
        nerita_init(0);
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        exec("CREATE TABLE roads (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, geom BLOB)");
    }
    void TearDown() override { sqlite3_close(db); }

    void exec(const std::string &sql) {
        char *err = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
    }

    // A chain of n arcs along the x axis: node i to node i + 1.
    void add_chain(int n) {
        // One transaction spares a commit for each row. A nested BEGIN fails in SQLite, so the
        // chain has to be added before a test opens its own transaction.
        exec("BEGIN");
        sqlite3_stmt *ins = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO roads VALUES (?, ?, ?, ?)", -1, &ins, nullptr), SQLITE_OK);
        for (int i = 1; i <= n; i++) {
            Coll g(orbeAllocGeomColl());
            // The middle vertex lifts each arc off the axis, so its length is about 1.118 and not
            // 1. A cost taken from the end points alone would show up as wrong.
            add_line(g.get(), {{double(i), 0.0}, {i + 0.5, 0.25}, {double(i + 1), 0.0}});
            Bytes b = encode(g.get());
            sqlite3_bind_int(ins, 1, i);
            sqlite3_bind_int(ins, 2, i);
            sqlite3_bind_int(ins, 3, i + 1);
            // The bytes die at the end of each pass, so SQLite is told to make its own copy.
            sqlite3_bind_blob(ins, 4, b.data(), int(b.size()), SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE);
            // A statement that has run must be reset before it is bound and stepped again.
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        exec("COMMIT");
    }

    int build(const char *network, char **err, orbeNetworkProgress progress = nullptr, void *data = nullptr) {
        // The two null arguments between the geometry column and the network name may be left out:
        // builds succeed without them.
        return orbeBuildNetwork(db, "roads", "a", "b", "geom", nullptr, nullptr, network, progress, data, err);
    }

    bool has_table(const char *name) {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE name = ?", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, name, -1, SQLITE_TRANSIENT);
        // Any schema object of that name counts, including one created in a transaction that is
        // still open on this connection.
        const bool found = sqlite3_step(s) == SQLITE_ROW;
        sqlite3_finalize(s);
        return found;
    }

    double route_cost(const char *vtab, int from, int to) {
        sqlite3_stmt *s = nullptr;
        // A table name cannot be a bound parameter, so it is spliced into the text, while the node
        // numbers are bound.
        const std::string sql = std::string("SELECT Cost FROM ") + vtab + " WHERE NodeFrom = ? AND NodeTo = ?";
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK);
        sqlite3_bind_int(s, 1, from);
        sqlite3_bind_int(s, 2, to);
        // Only the first row is read, and the tests expect it to carry the cost of the whole
        // route. -1 stands for no row, which no real cost can be mistaken for.
        const double cost = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_double(s, 0) : -1.0;
        sqlite3_finalize(s);
        return cost;
    }
};

TEST_F(NetworkBuilder, RequiredArgumentsAndMessageOwnership) {
    // The pointer starts as a non-null dummy, so the checks can tell a written result from an
    // untouched one. A failure stores a message that the caller releases with free, and a success
    // stores null.
    char *err = reinterpret_cast<char *>(1);
    EXPECT_EQ(orbeBuildNetwork(nullptr, "roads", "a", "b", "geom", nullptr, nullptr, "net", nullptr, nullptr, &err), 0);
    ASSERT_NE(err, nullptr);
    EXPECT_NE(std::string(err).find("missing argument"), std::string::npos);
    std::free(err);
    EXPECT_EQ(orbeBuildNetwork(db, "roads", nullptr, "b", "geom", nullptr, nullptr, "net", nullptr, nullptr, nullptr),
              0);
    // A failure without an out-pointer is still just a result.
    EXPECT_EQ(build("net", nullptr), 0);  // the table holds no arcs
    add_chain(3);
    err = reinterpret_cast<char *>(1);
    EXPECT_EQ(build("net", &err), 1);
    EXPECT_EQ(err, nullptr);
}

TEST_F(NetworkBuilder, BuildsAndRoutes) {
    add_chain(10);
    char *err = nullptr;
    ASSERT_EQ(build("net", &err), 1) << err;
    exec("CREATE VIRTUAL TABLE route USING VirtualNetwork(net)");
    // Each arc has two halves of 0.5 by 0.25, which gives about 1.118 per arc and 11.18 for the
    // ten.
    const double step = 2 * std::sqrt(0.5 * 0.5 + 0.25 * 0.25);
    EXPECT_NEAR(route_cost("route", 1, 11), 10 * step, 1e-12);
    // The way back costs the same, so arcs built without the two optional arguments can be
    // travelled in both directions.
    EXPECT_NEAR(route_cost("route", 11, 1), 10 * step, 1e-12);
    EXPECT_EQ(route_cost("route", 1, 12), -1.0);  // no such node: no rows
}

TEST_F(NetworkBuilder, JoinsTheCallersTransaction) {
    add_chain(3);
    exec("BEGIN");
    char *err = nullptr;
    ASSERT_EQ(build("net", &err), 1) << err;
    EXPECT_TRUE(has_table("net"));
    EXPECT_EQ(sqlite3_get_autocommit(db), 0);  // still inside the caller's transaction
    // The rollback can remove the table only if the builder did not commit the caller's
    // transaction.
    exec("ROLLBACK");
    EXPECT_FALSE(has_table("net"));
    // Outside a transaction the table is committed.
    ASSERT_EQ(build("net", &err), 1) << err;
    // Autocommit is on again, so the builder has left no transaction or savepoint open.
    EXPECT_EQ(sqlite3_get_autocommit(db), 1);
    EXPECT_TRUE(has_table("net"));
}

TEST_F(NetworkBuilder, FailedWriteIsRolledBack) {
    add_chain(20000);
    // This table exists before the build and must outlast its failure: only the builder's own work
    // may be undone.
    exec("CREATE TABLE keep (x)");
    // Room for the table itself but not for its rows.
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    const int pages = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    // The limit is set relative to the current size, so it stays tight however many pages the
    // 20000 arcs take up.
    exec("PRAGMA max_page_count = " + std::to_string(pages + 3));
    char *err = nullptr;
    EXPECT_EQ(build("net", &err), 0);
    ASSERT_NE(err, nullptr);
    EXPECT_NE(std::string(err).find("cannot write table \"net\""), std::string::npos) << err;
    std::free(err);
    EXPECT_FALSE(has_table("net"));
    EXPECT_TRUE(has_table("keep"));
    EXPECT_EQ(sqlite3_get_autocommit(db), 1);
    exec("PRAGMA max_page_count = 1000000");
    // With room again the same name can be built, so the failed attempt left nothing in its way.
    ASSERT_EQ(build("net", &err), 1) << err;
}

struct Stage {
    std::string name;
    int64_t done, total;
};

void record(void *data, const char *stage, int64_t done, int64_t total) {
    // The stage text is copied into a string, so the record does not depend on how long the
    // builder keeps its pointer valid.
    static_cast<std::vector<Stage> *>(data)->push_back({stage, done, total});
}

TEST_F(NetworkBuilder, ReportsProgress) {
    // The input is large enough for the first report to arrive before all arcs have been read,
    // which the check on its done value needs.
    add_chain(70000);
    std::vector<Stage> stages;
    char *err = nullptr;
    ASSERT_EQ(build("net", &err, record, &stages), 1) << err;
    ASSERT_GE(stages.size(), 4u);
    EXPECT_EQ(stages.front().name, "reading arcs");
    EXPECT_EQ(stages.front().total, 70000);
    EXPECT_LT(stages.front().done, stages.front().total);
    bool read_done = false, write_done = false;
    for (const Stage &s : stages) {
        EXPECT_LE(s.done, s.total);
        if (s.name == "reading arcs" && s.done == 70000) read_done = true;
        // A chain of 70000 arcs has one node more than arcs, hence 70001.
        if (s.name == "writing nodes" && s.done == 70001 && s.total == 70001) write_done = true;
    }
    EXPECT_TRUE(read_done);
    EXPECT_TRUE(write_done);
    EXPECT_EQ(stages.back().name, "writing nodes");
}

}  // namespace

// Every name the builder accepts opens: the network table given to
// VirtualNetwork as a quoted identifier, the arcs table and its columns
// (stored in the network data) quoted wherever the module places them.
TEST(NetworkBuilderNames, EveryAcceptedNameOpens) {
    nerita_init(0);
    const std::vector<std::string> names = {"-dash", "--", "-",  "",  " ", "\"",     "\"\"",     "a\"b",   "[x]",
                                            "`",     "'",  "x)", "(", ",", "a b, c", "\xC3\xA9", "select", "a.b"};
    // Doubles each embedded quote and wraps the whole name, so a\"b becomes \"a\"\"b\".
    auto quoted = [](const std::string &n) {
        std::string q = "\"";
        for (char c : n) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        return q + "\"";
    };
    int k = 0;
    for (const std::string &name : names) {
        SCOPED_TRACE("name [" + name + "]");
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        // The suffixes keep the three column names distinct, and later the network table distinct
        // from the arcs table, even where the name itself is empty.
        const std::string arcs = name, a = name + "a", b = name + "b", g = name + "g";
        const std::string create =
            "CREATE TABLE " + quoted(arcs) + " (" + quoted(a) + ", " + quoted(b) + ", " + quoted(g) + " BLOB)";
        ASSERT_EQ(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt *ins = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(db, ("INSERT INTO " + quoted(arcs) + " VALUES (1, 2, ?)").c_str(), -1, &ins, nullptr),
            SQLITE_OK);
        Coll line(orbeAllocGeomColl());
        add_line(line.get(), {{0.0, 0.0}, {3.0, 4.0}});
        Bytes bytes = encode(line.get());
        sqlite3_bind_blob(ins, 1, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE);
        sqlite3_finalize(ins);
        const std::string network = name + "net";
        char *err = nullptr;
        ASSERT_EQ(orbeBuildNetwork(db, arcs.c_str(), a.c_str(), b.c_str(), g.c_str(), nullptr, nullptr, network.c_str(),
                                   nullptr, nullptr, &err),
                  1)
            << (err ? err : "");
        std::free(err);
        const std::string vt =
            "CREATE VIRTUAL TABLE v" + std::to_string(k++) + " USING VirtualNetwork(" + quoted(network) + ")";
        char *msg = nullptr;
        ASSERT_EQ(sqlite3_exec(db, vt.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
        sqlite3_stmt *route = nullptr;
        // The counter was already advanced when the virtual table was created, so k - 1 names that
        // table.
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     ("SELECT Cost, Geometry IS NOT NULL FROM v" + std::to_string(k - 1) +
                                      " WHERE NodeFrom = 2 AND NodeTo = 1")
                                         .c_str(),
                                     -1, &route, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(route), SQLITE_ROW);
        // The only arc runs from (0, 0) to (3, 4), so its length is 5. A geometry that is not null
        // shows that the route also got its shape under this name.
        EXPECT_EQ(sqlite3_column_double(route, 0), 5.0);
        EXPECT_EQ(sqlite3_column_int(route, 1), 1);
        sqlite3_finalize(route);
        // Both statements are finalized by now; sqlite3_close refuses to close a connection that
        // still has open ones.
        sqlite3_close(db);
    }
}
