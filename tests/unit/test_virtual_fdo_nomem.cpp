// VirtualFDO and the FDO metadata functions with allocators that fail from
// the n-th allocation on (the engine's allocator and C++ operator new share
// one count), for every n until a statement runs through: each run either
// gives the full, right answer or fails with SQLITE_NOMEM, never a short
// scan, a NULL or another error.
//
// operator new is replaced for the whole test program (failing_new.cpp); it
// only ever fails while a test has armed the count, and otherwise is malloc.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "failing_new.h"
#include "nerita.h"

namespace {

sqlite3_mem_methods g_default;

void *failing_malloc(int n) { return failing_new::should_fail_allocation() ? nullptr : g_default.xMalloc(n); }
void *failing_realloc(void *p, int n) {
    return failing_new::should_fail_allocation() ? nullptr : g_default.xRealloc(p, n);
}

// Installs the failing allocator for the life of the object (the engine is
// shut down and initialised again around it, which also drops automatic
// extensions).
struct FailingAllocator {
    FailingAllocator() {
        sqlite3_shutdown();
        sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_default);
        sqlite3_mem_methods m = g_default;
        m.xMalloc = failing_malloc;
        m.xRealloc = failing_realloc;
        ok = sqlite3_config(SQLITE_CONFIG_MALLOC, &m) == SQLITE_OK && sqlite3_initialize() == SQLITE_OK;
        nerita_init(0);
    }
    ~FailingAllocator() {
        failing_new::alloc_countdown = -1;
        sqlite3_shutdown();
        sqlite3_config(SQLITE_CONFIG_MALLOC, &g_default);
        sqlite3_initialize();
    }
    bool ok = false;
};

void arm(long n) {
    failing_new::alloc_failed = false;
    failing_new::alloc_countdown = n;
}
void disarm() { failing_new::alloc_countdown = -1; }

sqlite3 *fdo_db() {
    sqlite3 *db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) return db;
    sqlite3_exec(db,
                 "SELECT InitFDOSpatialMetaData();"
                 "CREATE TABLE roads (id INTEGER PRIMARY KEY, name TEXT, geom TEXT);"
                 "INSERT INTO geometry_columns VALUES ('roads', 'geom', 2, 2, 4326, 'WKT');"
                 "CREATE VIRTUAL TABLE fdo_roads USING VirtualFDO(roads);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
                 "INSERT INTO roads (name, geom) SELECT 'r' || i, 'LINESTRING(0 0, ' || i || ' 1)' FROM n;",
                 nullptr, nullptr, nullptr);
    return db;
}

// Steps sql to its first row; the step's code, with the first column in
// value when there is a row.
int first_row(sqlite3 *db, const char *sql, std::string &value) {
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            // read without a conversion, which could itself run out of memory
            const int type = sqlite3_column_type(st, 0);
            const unsigned char *t = type == SQLITE_TEXT ? sqlite3_column_text(st, 0) : nullptr;
            value = type == SQLITE_INTEGER ? std::to_string(sqlite3_column_int64(st, 0))
                    : t                    ? reinterpret_cast<const char *>(t)
                                           : "NULL";
        } else {
            rc = sqlite3_finalize(st);  // the statement's own error code
            st = nullptr;
        }
    }
    sqlite3_finalize(st);
    return rc;
}

int count_of(sqlite3 *db, const char *sql) {
    std::string v;
    return first_row(db, sql, v) == SQLITE_ROW ? std::stoi(v) : -1;
}

// Runs sql under the failing allocator for n = 0, 1, ... until a run meets
// no failure; every run must give want or fail with SQLITE_NOMEM.
// before, when given, runs outside the failures ahead of every attempt.
void expect_answer_or_nomem(sqlite3 *db, const char *sql, const std::string &want, const char *before = nullptr) {
    for (long n = 0; n < 100000; n++) {
        if (before) sqlite3_exec(db, before, nullptr, nullptr, nullptr);
        std::string value;
        arm(n);
        const int rc = first_row(db, sql, value);
        const bool failed = failing_new::alloc_failed;
        disarm();
        if (rc == SQLITE_ROW) {
            ASSERT_EQ(value, want) << sql << " with allocation " << n << " failing";
        } else {
            ASSERT_EQ(rc, SQLITE_NOMEM) << sql << " with allocation " << n << " failing: " << sqlite3_errmsg(db);
        }
        if (!failed) return;
    }
    FAIL() << sql << " never ran through";
}

}  // namespace

class VirtualFdoNoMem : public ::testing::TestWithParam<bool> {};

TEST_P(VirtualFdoNoMem, ScansWritesAndMetadataAnswerOrFailWithNoMem) {
    failing_new::alloc_once = GetParam();
    FailingAllocator allocator;
    ASSERT_TRUE(allocator.ok);
    sqlite3 *db = fdo_db();
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(count_of(db, "SELECT count(geom) FROM fdo_roads"), 50);

    // reads: a short scan or a NULL geometry would change the answer
    expect_answer_or_nomem(db, "SELECT count(*) || ',' || count(geom) FROM fdo_roads", "50,50");
    expect_answer_or_nomem(db, "SELECT count(*) FROM fdo_roads a JOIN fdo_roads b ON a.id = b.id", "50");

    // writes through the wrapper: done, or SQLITE_NOMEM; a row written is whole
    for (long n = 0;; n++) {
        ASSERT_LT(n, 100000);
        sqlite3_exec(db, "DELETE FROM roads WHERE id > 50", nullptr, nullptr, nullptr);
        arm(n);
        const int rc = sqlite3_exec(db,
                                    "INSERT INTO fdo_roads (id, name, geom) SELECT 1000, 'x', geom FROM fdo_roads "
                                    "WHERE id = 2",
                                    nullptr, nullptr, nullptr);
        const bool failed = failing_new::alloc_failed;
        disarm();
        const int written = count_of(db, "SELECT count(*) FROM roads WHERE id > 50");
        if (rc == SQLITE_OK) {
            ASSERT_EQ(written, 1) << n;
        } else {
            ASSERT_EQ(rc, SQLITE_NOMEM) << n << ": " << sqlite3_errmsg(db);
        }
        if (written == 1) {
            ASSERT_EQ(count_of(db, "SELECT count(*) FROM roads WHERE id > 50 AND geom = 'LINESTRING(0 0, 2 1)'"), 1)
                << n;
        }
        if (!failed) break;
    }
    sqlite3_exec(db, "DELETE FROM roads WHERE id > 50", nullptr, nullptr, nullptr);

    // the metadata functions: 1, or SQLITE_NOMEM (never 0 or NULL)
    const char *unregister = "DELETE FROM geometry_columns WHERE f_geometry_column = 'geom'";
    expect_answer_or_nomem(db, "SELECT RecoverFDOGeometryColumn('roads', 'geom', 4326, 2, 2, 'WKT')", "1", unregister);
    expect_answer_or_nomem(db, "SELECT DiscardFDOGeometryColumn('roads', 'geom')", "1");
    sqlite3_exec(db, "INSERT INTO geometry_columns VALUES ('roads', 'geom', 2, 2, 4326, 'WKT')", nullptr, nullptr,
                 nullptr);
    expect_answer_or_nomem(db, "SELECT AutoFDOStart()", "1");
    expect_answer_or_nomem(db, "SELECT AutoFDOStop()", "1");
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
}

INSTANTIATE_TEST_SUITE_P(FailingAllocations, VirtualFdoNoMem, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "Once" : "FromThenOn"; });

// The ST_ format functions: the encoders throw std::bad_alloc, which the
// call guard answers with SQLITE_NOMEM, never with NULL or a format error.
class StFormatsNoMem : public ::testing::TestWithParam<bool> {};

// expect_answer_or_nomem for answers longer than a short string: the text is
// copied into room reserved before the failures are armed.
void expect_text_or_nomem(sqlite3 *db, const char *sql, const std::string &want) {
    std::string value;
    value.reserve(want.size() + 256);
    for (long n = 0; n < 100000; n++) {
        value.clear();
        arm(n);
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            const unsigned char *t = sqlite3_column_type(st, 0) == SQLITE_TEXT ? sqlite3_column_text(st, 0) : nullptr;
            const char *text = t ? reinterpret_cast<const char *>(t) : "NULL";
            if (std::strlen(text) < value.capacity()) value.append(text);
        } else if (st) {
            rc = sqlite3_finalize(st);
            st = nullptr;
        }
        sqlite3_finalize(st);
        const bool failed = failing_new::alloc_failed;
        disarm();
        if (rc == SQLITE_ROW) {
            ASSERT_EQ(value, want) << sql << " with allocation " << n << " failing";
        } else {
            ASSERT_EQ(rc, SQLITE_NOMEM) << sql << " with allocation " << n << " failing: " << sqlite3_errmsg(db);
        }
        if (!failed) return;
    }
    FAIL() << sql << " never ran through";
}

TEST_P(StFormatsNoMem, AnswerOrFailWithNoMem) {
    failing_new::alloc_once = GetParam();
    FailingAllocator allocator;
    ASSERT_TRUE(allocator.ok);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    expect_text_or_nomem(db,
                         "SELECT ST_AsText(ST_GeomFromGeoJSON('{\"type\":\"MultiPolygon\",\"coordinates\":"
                         "[[[[0,0],[1,0],[1,1],[0,0]],[[0.1,0.1],[0.2,0.1],[0.2,0.2],[0.1,0.1]]]]}'))",
                         "MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0), (0.1 0.1, 0.2 0.1, 0.2 0.2, 0.1 0.1)))");
    expect_text_or_nomem(db, "SELECT ST_AsGeoJSON(ST_GeomFromText('LINESTRING(0 0, 1.5 2, 3 4)', 4326))",
                         "{\"type\":\"LineString\",\"coordinates\":[[0,0],[1.5,2],[3,4]]}");
    expect_text_or_nomem(db,
                         "SELECT ST_AsEWKT(ST_GeomFromEWKB(ST_AsEWKB(ST_GeomFromEWKT("
                         "'SRID=3857;GEOMETRYCOLLECTION(POINT(1 2), POLYGON((0 0, 1 0, 1 1, 0 0)))'))))",
                         "SRID=3857;GEOMETRYCOLLECTION(POINT(1 2), POLYGON((0 0, 1 0, 1 1, 0 0)))");
    expect_text_or_nomem(db, "SELECT ST_AsText(ST_GeomFromText('POINT EMPTY'))", "POINT EMPTY");
    expect_text_or_nomem(db, "SELECT ST_AsGML(3, ST_GeomFromWKB(ST_AsBinary(ST_GeomFromText('POINT(1 2)'))))",
                         "<gml:Point><gml:pos>1 2</gml:pos></gml:Point>");
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
}

INSTANTIATE_TEST_SUITE_P(FailingAllocations, StFormatsNoMem, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "Once" : "FromThenOn"; });
