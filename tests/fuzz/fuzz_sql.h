// Helpers for the fuzz targets that reach a decoder through SQL: one
// in-memory connection with the library attached, a private scratch
// directory for files, and statements run to their last row.
#ifndef NERITA_FUZZ_SQL_H
#define NERITA_FUZZ_SQL_H

#include <dirent.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "nerita.h"

namespace fuzz {

inline sqlite3 *open_connection() {
    static const bool attached = [] {
        nerita_init(0);
        return true;
    }();
    (void)attached;
    sqlite3 *db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) std::abort();
    return db;
}

// A directory of this process, removed at exit; the file names inside are
// reused by every run.
inline const std::string &scratch_dir() {
    // Kept in a plain array: the exit handler runs after static strings are gone.
    static char path[] = "/tmp/nerita-fuzz-XXXXXX";
    static const std::string dir = [] {
        if (!mkdtemp(path)) std::abort();
        std::atexit([] {
            if (DIR *listing = opendir(path)) {
                while (const dirent *e = readdir(listing))
                    if (e->d_name[0] != '.') std::remove((std::string(path) + "/" + e->d_name).c_str());
                closedir(listing);
            }
            rmdir(path);
        });
        return std::string(path);
    }();
    return dir;
}

inline void write_file(const std::string &path, const unsigned char *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

// Runs the statements of sql, reading every column of every row; errors
// are expected and ignored, but a statement that does not compile ends the
// text (use run_each for statements that must run whatever came before).
inline void run(sqlite3 *db, const std::string &sql) {
    const char *tail = sql.c_str();
    while (tail && *tail) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, tail, -1, &stmt, &tail) != SQLITE_OK) return;
        if (!stmt) continue;
        int rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW && rows++ < 100000) {
            for (int i = 0; i < sqlite3_column_count(stmt); i++) {
                if (sqlite3_column_type(stmt, i) == SQLITE_BLOB)
                    (void)sqlite3_column_blob(stmt, i);
                else
                    (void)sqlite3_column_text(stmt, i);
                (void)sqlite3_column_bytes(stmt, i);
            }
        }
        sqlite3_finalize(stmt);
    }
}

// Runs each statement on its own, so a failing one never skips the others
// (the clean-up of one input must happen whatever the input did).
inline void run_each(sqlite3 *db, std::initializer_list<const char *> statements) {
    for (const char *sql : statements) run(db, sql);
}

// Reads a little-endian 16-bit length and takes that many bytes (or what
// is left) off the front of the input.
inline std::string take_chunk(const unsigned char *&data, size_t &size) {
    if (size < 2) {
        std::string rest(reinterpret_cast<const char *>(data), size);
        data += size;
        size = 0;
        return rest;
    }
    size_t n = size_t(data[0]) | size_t(data[1]) << 8;
    data += 2;
    size -= 2;
    if (n > size) n = size;
    std::string chunk(reinterpret_cast<const char *>(data), n);
    data += n;
    size -= n;
    return chunk;
}

}  // namespace fuzz

#ifndef NERITA_FUZZ_REPLAY
// The engine keeps caches between inputs, so nearly every input ends with
// more allocations than releases, and libFuzzer would scan for leaks after
// each one (a hundredfold slowdown).  Leaks are still reported when the run
// ends, by LeakSanitizer at exit.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static std::vector<char *> args;
    static char no_leak_scan[] = "-detect_leaks=0";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, no_leak_scan);
    args.push_back(nullptr);
    *argc = int(args.size()) - 1;
    *argv = args.data();
    return 0;
}
#endif

#endif
