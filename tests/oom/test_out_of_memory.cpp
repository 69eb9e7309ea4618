// test_out_of_memory.cpp -- the library under a failing allocator.
//
// This program replaces malloc, calloc, realloc and operator new with
// versions that, once armed with a budget of k allocations, fail every
// allocation after the k-th (memory exhausted) or only the one after it (a
// passing shortage).  For every k until a run completes within its budget,
// and in both modes, it checks that:
//   * opening a connection (nerita_init's automatic initialisation) either
//     fails or gives a connection with every SQL function and module;
//   * UPDATE t SET g = Buffer(g, 1) either fails with SQLITE_NOMEM and
//     leaves the data as it was, or buffers every row: it never writes NULL;
//   * a scan of an MbrCache table fails with SQLITE_NOMEM or succeeds.
// Under AddressSanitizer, whose runtime owns malloc, only operator new and
// the engine's allocator (SQLITE_CONFIG_MALLOC) fail; the library's own
// malloc calls are then left alone.
// Usage: nerita_out_of_memory_test (exit status 0 when every check held).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "nerita.h"

// ---- the failing allocator -------------------------------------------------

namespace {

using MallocFn = void *(*)(size_t);
using CallocFn = void *(*)(size_t, size_t);
using ReallocFn = void *(*)(void *, size_t);

MallocFn real_malloc = nullptr;
CallocFn real_calloc = nullptr;
ReallocFn real_realloc = nullptr;

bool armed = false;
bool fail_once = false;  // only the first allocation past the budget fails
long budget = 0;         // allocations left before they fail
long used = 0;           // allocations made while armed

#if !defined(__SANITIZE_ADDRESS__)
// A few bytes for dlsym's own needs while the real functions are looked up
// (the replacement allocator is built without the sanitizers only).
alignas(16) unsigned char bootstrap[4096];
size_t bootstrap_used = 0;
#endif

bool resolving = false;
void resolve() {
    if (real_malloc || resolving) return;
    resolving = true;
    real_malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    real_calloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
    real_realloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
    resolving = false;
}

// True when this allocation is to fail.
bool fail_now() {
    if (!armed) return false;
    used++;
    if (budget > 0) {
        budget--;
        return false;
    }
    if (budget < 0) return false;  // the one failure has been given
    if (fail_once) budget = -1;
    return true;
}

void arm(long k) {
    budget = k;
    used = 0;
    armed = true;
}
void disarm() { armed = false; }

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kInterposeMalloc = false;
#else
constexpr bool kInterposeMalloc = true;
#endif

// The engine's allocator for the sanitizer build: a size header before each
// block.
void *engine_malloc(int n) {
    if (fail_now()) return nullptr;
    auto *p = static_cast<sqlite3_int64 *>(std::malloc(size_t(n) + 8));
    if (!p) return nullptr;
    p[0] = n;
    return p + 1;
}
void engine_free(void *p) {
    if (p) std::free(static_cast<sqlite3_int64 *>(p) - 1);
}
int engine_size(void *p) { return p ? int(static_cast<sqlite3_int64 *>(p)[-1]) : 0; }
void *engine_realloc(void *p, int n) {
    if (!p) return engine_malloc(n);
    if (fail_now()) return nullptr;
    auto *q = static_cast<sqlite3_int64 *>(std::realloc(static_cast<sqlite3_int64 *>(p) - 1, size_t(n) + 8));
    if (!q) return nullptr;
    q[0] = n;
    return q + 1;
}
int engine_roundup(int n) { return (n + 7) & ~7; }
int engine_init(void *) { return SQLITE_OK; }
void engine_shutdown(void *) {}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" void *malloc(size_t n) {
    resolve();
    if (!real_malloc) return nullptr;
    if (fail_now()) return nullptr;
    return real_malloc(n);
}

extern "C" void *calloc(size_t count, size_t n) {
    resolve();
    if (!real_calloc) {
        // dlsym itself asking for memory while it looks the functions up.
        const size_t bytes = (count * n + 15) & ~size_t(15);
        if (bootstrap_used + bytes > sizeof bootstrap) return nullptr;
        void *p = bootstrap + bootstrap_used;
        bootstrap_used += bytes;
        return p;
    }
    if (fail_now()) return nullptr;
    return real_calloc(count, n);
}

extern "C" void *realloc(void *p, size_t n) {
    resolve();
    if (!real_realloc) return nullptr;
    if (fail_now()) return nullptr;
    return real_realloc(p, n);
}

#endif

namespace {
// operator new's memory: through the failing malloc, or failed here when
// malloc is not replaced.
void *new_memory(size_t n) noexcept {
    if (!kInterposeMalloc && fail_now()) return nullptr;
    return std::malloc(n ? n : 1);
}
}  // namespace

void *operator new(size_t n) {
    void *p = new_memory(n);
    if (!p) throw std::bad_alloc();
    return p;
}
void *operator new[](size_t n) { return operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return new_memory(n); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return new_memory(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }

// ---- the checks ----------------------------------------------------------------

namespace {

int failures = 0;

void fail(const std::string &what) {
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    failures++;
}

long count_of(sqlite3 *db, const char *sql) {
    sqlite3_stmt *stmt = nullptr;
    long n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
}

const char kFunctionCount[] = "SELECT count(*) FROM pragma_function_list WHERE builtin = 0";
const char kModuleCount[] =
    "SELECT count(*) FROM pragma_module_list WHERE name IN "
    "('VirtualShape', 'VirtualText', 'VirtualNetwork', 'MbrCache', 'VirtualFDO')";

// Opening under every budget: a connection that opens is complete.
void check_open() {
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    const long functions = count_of(db, kFunctionCount);
    sqlite3_close(db);
    if (functions <= 0) return fail("no functions on a connection opened without memory pressure");
    for (long k = 0;; k++) {
        db = nullptr;
        arm(k);
        const int rc = sqlite3_open(":memory:", &db);
        disarm();
        const bool complete = used <= k;
        if (rc == SQLITE_OK) {
            const long f = count_of(db, kFunctionCount), m = count_of(db, kModuleCount);
            if (f != functions || m != 5)
                fail("open with budget " + std::to_string(k) + " succeeded with " + std::to_string(f) +
                     " functions and " + std::to_string(m) + " modules");
        }
        sqlite3_close(db);
        if (complete) {
            std::printf("open: %ld budgets checked\n", k + 1);
            return;
        }
    }
}

const char kRows[] =
    "INSERT INTO t (id, g) VALUES "
    "(1, GeomFromText('POLYGON((0 0, 10 0, 10 10, 0 10, 0 0))')),"
    "(2, GeomFromText('LINESTRING(0 0, 5 5, 10 0)')),"
    "(3, GeomFromText('POINT(3 4)'))";

std::vector<std::string> column_blobs(sqlite3 *db, const char *sql) {
    std::vector<std::string> out;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        if (sqlite3_column_type(stmt, 0) == SQLITE_NULL) {
            out.push_back("<NULL>");
            continue;
        }
        const void *b = sqlite3_column_blob(stmt, 0);
        out.emplace_back(static_cast<const char *>(b), size_t(sqlite3_column_bytes(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    return out;
}

// UPDATE t SET g = Buffer(g, 1) under every budget.
void check_buffer_update() {
    std::vector<std::string> buffered;
    {
        sqlite3 *db = nullptr;
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, g BLOB)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, kRows, nullptr, nullptr, nullptr);
        sqlite3_exec(db, "UPDATE t SET g = Buffer(g, 1)", nullptr, nullptr, nullptr);
        buffered = column_blobs(db, "SELECT g FROM t ORDER BY id");
        sqlite3_close(db);
    }
    if (buffered.size() != 3) return fail("the reference update gave no rows");
    long nomem = 0;
    for (long k = 0;; k++) {
        sqlite3 *db = nullptr;
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, g BLOB)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, kRows, nullptr, nullptr, nullptr);
        const std::vector<std::string> before = column_blobs(db, "SELECT g FROM t ORDER BY id");
        arm(k);
        const int rc = sqlite3_exec(db, "UPDATE t SET g = Buffer(g, 1)", nullptr, nullptr, nullptr);
        disarm();
        const bool complete = used <= k;
        const std::vector<std::string> after = column_blobs(db, "SELECT g FROM t ORDER BY id");
        const std::string at = " (budget " + std::to_string(k) + ")";
        if (rc == SQLITE_OK) {
            if (after != buffered) fail("the update succeeded but the rows are not the buffers" + at);
        } else if (rc == SQLITE_NOMEM) {
            nomem++;
            if (after != before) fail("the update failed but changed the rows" + at);
        } else {
            fail("the update answered " + std::to_string(rc) + " " + sqlite3_errstr(rc) + at);
        }
        sqlite3_close(db);
        if (complete) {
            std::printf("update: %ld budgets checked, %ld answered SQLITE_NOMEM\n", k + 1, nomem);
            return;
        }
    }
}

// A scan of an MbrCache table: its cursor allocation failing is SQLITE_NOMEM.
void check_cache_scan() {
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, g BLOB)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, kRows, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE VIRTUAL TABLE c USING MbrCache(t, g)", nullptr, nullptr, nullptr);
    if (count_of(db, "SELECT count(*) FROM c") != 3) fail("the cache holds no rows");
    for (long k = 0;; k++) {
        arm(k);
        sqlite3_stmt *stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM c", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) rc = SQLITE_OK;
        }
        sqlite3_finalize(stmt);
        disarm();
        const bool complete = used <= k;
        if (rc != SQLITE_OK && rc != SQLITE_NOMEM)
            fail("the cache scan answered " + std::to_string(rc) + " (budget " + std::to_string(k) + ")");
        if (complete) {
            std::printf("cache scan: %ld budgets checked\n", k + 1);
            break;
        }
    }
    sqlite3_close(db);
}

}  // namespace

int main() {
    if (kInterposeMalloc) {
        resolve();
    } else {
        static const sqlite3_mem_methods methods = {engine_malloc,  engine_free, engine_realloc,  engine_size,
                                                    engine_roundup, engine_init, engine_shutdown, nullptr};
        sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
    }
    sqlite3_initialize();
    nerita_init(0);
    for (bool once : {false, true}) {
        fail_once = once;
        std::printf("%s:\n", once ? "one allocation fails" : "every allocation past the budget fails");
        check_open();
        check_buffer_update();
        check_cache_scan();
    }
    if (failures) std::fprintf(stderr, "%d failures\n", failures);
    return failures ? 1 : 0;
}
