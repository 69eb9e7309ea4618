// The text-file reader's bounds, called directly with a small line bound;
// the VirtualText table's numbers under a host's comma-decimal LC_NUMERIC;
// and the text and shapefile tables' cursors when the engine's allocator
// fails.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "nerita.h"
#include "text/text_reader.h"

namespace {

namespace fs = std::filesystem;
using nerita::text::load_text_file;
using nerita::text::TextFormat;

class TempFolder {
public:
    TempFolder() {
        char tmpl[] = "/tmp/nerita_text_reader_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~TempFolder() { fs::remove_all(dir_); }
    std::string path(const std::string &name) const { return (dir_ / name).string(); }
    std::string write(const std::string &name, const std::string &bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

private:
    fs::path dir_;
};

std::string line_error(int line, const std::string &path, int bound) {
    return "line " + std::to_string(line) + " of \"" + path + "\" is longer than " + std::to_string(bound) + " bytes";
}

TEST(TextReaderBounds, LinesPastTheBoundAreRefused) {
    EXPECT_EQ(nerita::text::kMaxLineBytes, size_t(268435456));
    TempFolder tmp;
    TextFormat format;
    // A line's storage is its field bytes (each with a terminator) plus four
    // bytes a field: "aaaaaaaaaa\tb" takes 11 + 2 + 8 = 21.
    const std::string fits = tmp.write("fits.txt", "h\tk\naaaaaaaaaa\tb\n");
    std::string error = "stale";
    auto reader = load_text_file(fits, "UTF-8", format, &error, 21);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(error, "");
    EXPECT_STREQ(reader->value(0, 0), "aaaaaaaaaa");

    struct Case {
        const char *what;
        std::string bytes;
        const char *encoding;
        int line;
    };
    const Case cases[] = {
        {"a data line one byte too long", "h\tk\naaaaaaaaaaa\tb\n", "UTF-8", 2},
        {"the title line", "hhhhhhhhhhhhhhhhhhhhhhhh\nx\n", "UTF-8", 1},
        {"a last line without a line feed", "h\nx\n" + std::string(30, 'y'), "UTF-8", 3},
        {"a quoted field with doubled quotes", "h\n\"" + std::string(60, '"') + "\"\n", "UTF-8", 2},
        {"empty fields cost four bytes each", "h\n" + std::string(10, '\t') + "\n", "UTF-8", 2},
        {"NUL bytes without end", std::string(100000, '\0'), "UTF-8", 1},
        // Ten euro signs take one byte each in CP1252 and three in UTF-8.
        {"a line that grows in conversion", "h\n" + std::string(10, '\x80') + "\n", "CP1252", 2},
    };
    for (const Case &c : cases) {
        const std::string path = tmp.write("long.txt", c.bytes);
        error.clear();
        EXPECT_EQ(load_text_file(path, c.encoding, format, &error, 21), nullptr) << c.what;
        EXPECT_EQ(error, line_error(c.line, path, 21)) << c.what;
    }
    // Without titles the first line is line 1 of the data.
    format.first_row_as_titles = false;
    const std::string grown = tmp.write("grown.txt", "ok\n" + std::string(10, '\x80') + "\n");
    EXPECT_EQ(load_text_file(grown, "CP1252", format, &error, 21), nullptr);
    EXPECT_EQ(error, line_error(2, grown, 21));
}

// A path that names no regular file is refused before it is read, and a
// FIFO without a writer does not block; a path that does not exist stays a
// plain load failure without a message.
TEST(TextReaderBounds, OnlyRegularFilesAreRead) {
    TempFolder tmp;
    const std::string fifo = tmp.path("pipe.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = tmp.path("folder.txt");
    fs::create_directory(folder);
    for (const std::string &path : {fifo, folder, std::string("/dev/zero"), std::string("/dev/null")}) {
        std::string error;
        EXPECT_EQ(load_text_file(path, "UTF-8", TextFormat(), &error), nullptr) << path;
        EXPECT_EQ(error, "cannot read \"" + path + "\": not a regular file");
    }
    std::string error = "stale";
    EXPECT_EQ(load_text_file(tmp.path("missing.txt"), "UTF-8", TextFormat(), &error), nullptr);
    EXPECT_EQ(error, "");
    const std::string link = tmp.path("link.txt");
    fs::create_symlink(tmp.write("real.txt", "a\n1\n"), link);
    EXPECT_NE(load_text_file(link, "UTF-8", TextFormat(), &error), nullptr);
}

// ---- SQL through a connection ----------------------------------------------------

struct Connection {
    sqlite3 *db = nullptr;
    Connection() {
        nerita_init(0);
        if (sqlite3_open(":memory:", &db) != SQLITE_OK) ADD_FAILURE() << "cannot open a connection";
    }
    ~Connection() { sqlite3_close(db); }
    int exec(const std::string &sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
};

// Finds or builds a locale whose decimal mark is a comma: an installed one,
// else de_DE compiled with localedef into folder (used through LOCPATH).
std::string comma_locale(const TempFolder &tmp) {
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "it_IT.UTF-8", "nl_NL.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) return name;
    const std::string command = "localedef -i de_DE -f UTF-8 '" + tmp.path("de_DE.UTF-8") + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return std::string();
    setenv("LOCPATH", tmp.path("").c_str(), 1);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return "de_DE.UTF-8";
    unsetenv("LOCPATH");
    return std::string();
}

// The library sets LC_NUMERIC when a connection opens; a host may change it
// afterwards, and the table still reads 1.5 as one and a half.
TEST(VirtualTextLocale, NumbersDoNotFollowLcNumeric) {
    TempFolder tmp;
    const std::string path = tmp.write("numbers.txt", "v\tw\n1.5\t2.25\n10\t3+5\n.\t12-\n");
    Connection c;
    const std::string locale = comma_locale(tmp);
    if (locale.empty()) {
        std::setlocale(LC_NUMERIC, "C");
        GTEST_SKIP() << "no comma-decimal locale is installed and localedef could not build de_DE.UTF-8";
    }
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << locale;
    ASSERT_EQ(std::strtod("1.5", nullptr), 1.0) << "the locale reads 1.5 as 1";

    ASSERT_EQ(c.exec("CREATE VIRTUAL TABLE t USING VirtualText('" + path + "', 'UTF-8')"), SQLITE_OK)
        << sqlite3_errmsg(c.db);
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(c.db, "SELECT typeof(v), v, w FROM t", -1, &stmt, nullptr), SQLITE_OK);
    const double expected[][2] = {{1.5, 2.25}, {10.0, 3.0}, {0.0, -12.0}};
    for (const auto &row : expected) {
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), "real");
        EXPECT_EQ(sqlite3_column_double(stmt, 1), row[0]);
        EXPECT_EQ(sqlite3_column_double(stmt, 2), row[1]);
    }
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
}

// ---- a failing allocator -----------------------------------------------------------

// The engine's allocator, with the n-th allocation after arming failing.
class FailingAllocator {
public:
    FailingAllocator() {
        sqlite3_shutdown();
        sqlite3_config(SQLITE_CONFIG_GETMALLOC, &original_);
        sqlite3_mem_methods methods = original_;
        methods.xMalloc = fail_or_malloc;
        methods.xRealloc = fail_or_realloc;
        sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
        sqlite3_initialize();
    }
    ~FailingAllocator() {
        sqlite3_shutdown();
        sqlite3_config(SQLITE_CONFIG_MALLOC, &original_);
        sqlite3_initialize();
    }
    static void arm(int n) { countdown_ = n; }
    // Disarms; true when the armed failure happened.
    static bool disarm() {
        const bool failed = countdown_ == kFailed;
        countdown_ = kDisarmed;
        return failed;
    }

private:
    static constexpr int kDisarmed = -1, kFailed = -2;
    static bool fail_now() {
        if (countdown_ < 0) return false;
        if (countdown_-- > 0) return false;
        countdown_ = kFailed;
        return true;
    }
    static void *fail_or_malloc(int n) { return fail_now() ? nullptr : original_.xMalloc(n); }
    static void *fail_or_realloc(void *p, int n) { return fail_now() ? nullptr : original_.xRealloc(p, n); }

    static inline sqlite3_mem_methods original_;
    static inline int countdown_ = kDisarmed;
};

// Every allocation of a scan fails in turn: the statement answers
// SQLITE_NOMEM each time, never another error.
void expect_scans_answer_nomem(sqlite3 *db, const char *sql) {
    for (int n = 0; n < 10000; n++) {
        sqlite3_stmt *stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        FailingAllocator::arm(n);
        const int rc = sqlite3_step(stmt);
        const bool failed = FailingAllocator::disarm();
        sqlite3_finalize(stmt);
        if (!failed) {
            EXPECT_EQ(rc, SQLITE_ROW) << sql;
            return;
        }
        EXPECT_EQ(rc, SQLITE_NOMEM) << sql << " with allocation " << n << " failing";
    }
    ADD_FAILURE() << sql << ": the scan never completed";
}

TEST(VirtualTablesOutOfMemory, CursorsAnswerNoMem) {
    FailingAllocator allocator;
    TempFolder tmp;
    const std::string text = tmp.write("rows.txt", "a\tb\n1\tx\n2\ty\n");
    Connection c;
    ASSERT_EQ(c.exec("CREATE VIRTUAL TABLE t USING VirtualText('" + text + "', 'UTF-8')"), SQLITE_OK);
    // A shapefile that does not exist still gives a table, and its scans
    // still open a cursor.
    ASSERT_EQ(c.exec("CREATE VIRTUAL TABLE s USING VirtualShape('" + tmp.path("none") + "', 'UTF-8', 4326)"),
              SQLITE_OK);
    expect_scans_answer_nomem(c.db, "SELECT count(*) FROM t");
    expect_scans_answer_nomem(c.db, "SELECT count(*) FROM s");
}

}  // namespace
