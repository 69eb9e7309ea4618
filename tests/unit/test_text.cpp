// SQL-name checks, literal cleaning and the iconv-based charset functions.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nerita.h"

// Feeds edge inputs to the SQL-name checks, the literal cleaner and the charset converters, then
// drives the text table's module record through a live connection. The cleaner and the in-place
// converter rewrite the caller's buffer, so those tests pad it for growth and read it back. A
// converter handle is created once, serves many calls and is freed by the caller, as is each
// string it returns. The tests share no variables.
TEST(SqlNames, IllegalIdentifiers) {
    struct Case {
        const char *name;
        int illegal;
    };
    // A legal name starts with an ASCII letter and goes on with letters, digits or underscores.
    // Bytes from 0x80 up are refused, so an accented letter makes a name illegal.
    const Case cases[] = {
        {nullptr, 1},       {"", 1},      {"1abc", 1}, {"_abc", 1},   {"a b", 1}, {"a-b", 1},
        {"caf\xc3\xa9", 1}, {"a\x80", 1}, {"a", 0},    {"Abc_12", 0}, {"z9_", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(orbeIllegalSqlName(c.name), c.illegal) << (c.name ? c.name : "(null)");
}

TEST(SqlNames, ReservedWordLists) {
    // Keywords match in any mix of cases.
    for (const char *w : {"SELECT", "select", "SeLeCt", "GLOB", "autoincrement", "where", "VALUES"})
        EXPECT_EQ(orbeIsReservedSqliteName(w), 1) << w;
    // Only whole words count: neither SELEC, a prefix of a keyword, nor SELECTX, which extends
    // one, matches. ABSOLUTE is absent here but present in the general SQL list below.
    for (const char *w : {"Geometry", "ABSOLUTE", "", "SELECTX", "SELEC"})
        EXPECT_EQ(orbeIsReservedSqliteName(w), 0) << w;
    EXPECT_EQ(orbeIsReservedSqliteName(nullptr), 0);

    for (const char *w : {"ABSOLUTE", "select", "zone", "CURRENT_TRANSFORM_GROUP_FOR_TYPE", "Window"})
        EXPECT_EQ(orbeIsReservedSqlName(w), 1) << w;
    // GLOB and AUTOINCREMENT are the reverse case: reserved for SQLite, not in this list.
    for (const char *w : {"GLOB", "AUTOINCREMENT", "Geometry", ""}) EXPECT_EQ(orbeIsReservedSqlName(w), 0) << w;
    EXPECT_EQ(orbeIsReservedSqlName(nullptr), 0);
}

TEST(SqlNames, CleanSqlString) {
    struct Case {
        const char *in;
        const char *out;
    };
    // Each single quote is doubled and trailing spaces are dropped. "O'Neil  " goes from 8
    // characters to 7: two spaces leave and one quote is added. A trailing tab is not a space and
    // stays.
    const Case cases[] = {
        {"O'Neil  ", "O''Neil"}, {"tab\t", "tab\t"}, {"''", "''''"}, {"   ", ""}, {"", ""}, {"a b ", "a b"},
    };
    for (const Case &c : cases) {
        // Cleaning happens in place and can lengthen the text, so the buffer is larger than any
        // input.
        char buf[64];
        std::strcpy(buf, c.in);
        orbeCleanSqlString(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    orbeCleanSqlString(nullptr);

    // The cleaned text may hold 1023 bytes; a longer one is left untouched.
    std::string fits(1021, 'x');
    // The input is 1021 + 2 = 1023 bytes. The space goes and the quote doubles, so the result is
    // 1021 + 2 = 1023 bytes, exactly the limit.
    fits += "' ";
    std::string buf = fits + std::string(16, '\0');
    orbeCleanSqlString(&buf[0]);
    // Going through c_str() cuts the string at its terminator, so the padding is not compared.
    EXPECT_EQ(std::string(buf.c_str()), std::string(1021, 'x') + "''");

    // Cleaned, this would take 1022 + 2 = 1024 bytes, one too many. Even its trailing spaces must
    // then survive.
    std::string too_long = std::string(1022, 'x') + "'  ";
    buf = too_long + std::string(16, '\0');
    orbeCleanSqlString(&buf[0]);
    EXPECT_EQ(std::string(buf.c_str()), too_long);
}

TEST(Charset, LocaleCharsetIsAName) {
    const char *cs = orbeGetLocaleCharset();
    ASSERT_NE(cs, nullptr);
    EXPECT_GT(std::strlen(cs), 0u);
    // The name is one the converters accept.
    void *conv = orbeCreateUTF8Converter(cs);
    EXPECT_NE(conv, nullptr) << cs;
    orbeFreeUTF8Converter(conv);
}

TEST(Charset, ConvertToUtf8) {
    // Starting from 7, a value the calls below do not produce, shows that the flag is really
    // written.
    int err = 7;
    EXPECT_EQ(orbeConvertToUTF8(nullptr, "a", 1, &err), nullptr);
    EXPECT_EQ(err, 1);

    EXPECT_EQ(orbeCreateUTF8Converter("NO-SUCH-CHARSET"), nullptr);
    orbeFreeUTF8Converter(nullptr);

    void *latin1 = orbeCreateUTF8Converter("ISO-8859-1");
    ASSERT_NE(latin1, nullptr);
    const char e_acute[] = "\xe9";
    char *out = orbeConvertToUTF8(latin1, e_acute, 1, &err);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(err, 0);
    // Three bytes are compared so that the terminator after the two UTF-8 bytes is checked too.
    EXPECT_EQ(std::memcmp(out, "\xc3\xa9\0", 3), 0);
    std::free(out);

    // Input need not be terminated: only buflen bytes are read.
    const char unterminated[3] = {'a', 'b', '\xe9'};
    // The length of 2 stops before the 0xE9, which would otherwise add two more bytes to the
    // output.
    out = orbeConvertToUTF8(latin1, unterminated, 2, &err);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "ab");
    std::free(out);
    // Empty input is a success: it gives an allocated empty string, which must still be freed, and
    // not null.
    out = orbeConvertToUTF8(latin1, "", 0, &err);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "");
    std::free(out);
    // A negative length or missing bytes are refused; no flag pointer is needed.
    err = 0;
    EXPECT_EQ(orbeConvertToUTF8(latin1, "abc", -1, &err), nullptr);
    EXPECT_EQ(err, 1);
    err = 0;
    EXPECT_EQ(orbeConvertToUTF8(latin1, nullptr, 3, &err), nullptr);
    EXPECT_EQ(err, 1);
    out = orbeConvertToUTF8(latin1, "ok", 2, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "ok");
    std::free(out);
    orbeFreeUTF8Converter(latin1);

    // Invalid input sets the flag; the converter stays usable afterwards.
    void *utf8 = orbeCreateUTF8Converter("UTF-8");
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(orbeConvertToUTF8(utf8, "a\xff", 2, &err), nullptr);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(orbeConvertToUTF8(utf8, "\xc3", 1, &err), nullptr);  // incomplete sequence
    EXPECT_EQ(err, 1);
    // The call before ended inside a sequence. A clean result here shows that no half-read bytes
    // carry over and that the flag returns to 0.
    out = orbeConvertToUTF8(utf8, "\xe2\x82\xac", 3, &err);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_STREQ(out, "\xe2\x82\xac");
    std::free(out);
    orbeFreeUTF8Converter(utf8);

    // Output larger than four bytes per input byte still fits.
    void *utf16 = orbeCreateUTF8Converter("UTF-16LE");
    ASSERT_NE(utf16, nullptr);
    // Little-endian units D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The third
    // byte is zero, so the length, not a terminator, must decide where the input ends.
    const char pair[] = {'\x3d', '\xd8', '\x00', '\xde'};  // U+1F600 as a surrogate pair
    out = orbeConvertToUTF8(utf16, pair, 4, &err);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "\xf0\x9f\x98\x80");
    std::free(out);
    orbeFreeUTF8Converter(utf16);
}

TEST(Charset, ConvertInPlace) {
    char buf[64] = "caf\xe9";
    char *p = buf;
    // The text grows from 4 to 5 bytes within the same storage, so the caller must provide the
    // room.
    EXPECT_EQ(orbeConvertCharset(&p, "CP1252", "UTF-8"), 1);
    EXPECT_STREQ(buf, "caf\xc3\xa9");
    EXPECT_EQ(orbeConvertCharset(&p, "UTF-8", "ISO-8859-1"), 1);
    EXPECT_STREQ(buf, "caf\xe9");

    // Unknown charsets, invalid input and null texts leave the text alone.
    EXPECT_EQ(orbeConvertCharset(&p, "NO-SUCH-CHARSET", "UTF-8"), 0);
    EXPECT_EQ(orbeConvertCharset(&p, "UTF-8", "NO-SUCH-CHARSET"), 0);
    EXPECT_EQ(orbeConvertCharset(&p, "UTF-8", "ISO-8859-1"), 0);  // a lone 0xE9 is not UTF-8
    // One check covers the three failed calls above, since each had to leave the bytes as they
    // were.
    EXPECT_STREQ(buf, "caf\xe9");
    EXPECT_EQ(orbeConvertCharset(nullptr, "UTF-8", "UTF-8"), 0);
    char *null_text = nullptr;
    EXPECT_EQ(orbeConvertCharset(&null_text, "UTF-8", "UTF-8"), 0);

    // Output is limited to 65536 bytes.
    std::string big(40000, '\xe9');
    std::string room = big + std::string(100000, '\0');
    char *q = &room[0];
    EXPECT_EQ(orbeConvertCharset(&q, "ISO-8859-1", "UTF-8"), 0);
    EXPECT_EQ(std::string(room.c_str()), big);
    std::string fits(30000, '\xe9');
    room = fits + std::string(40000, '\0');
    q = &room[0];
    EXPECT_EQ(orbeConvertCharset(&q, "ISO-8859-1", "UTF-8"), 1);
    EXPECT_EQ(std::strlen(room.c_str()), 60000u);

    // Exactly 65536 bytes of output still convert; one more does not.
    std::string edge(32768, '\xe9');
    room = edge + std::string(70000, '\0');
    q = &room[0];
    EXPECT_EQ(orbeConvertCharset(&q, "ISO-8859-1", "UTF-8"), 1);
    EXPECT_EQ(std::strlen(room.c_str()), 65536u);
    // One ASCII byte brings the output to 65536 + 1 = 65537 bytes.
    edge += 'a';
    room = edge + std::string(70000, '\0');
    q = &room[0];
    EXPECT_EQ(orbeConvertCharset(&q, "ISO-8859-1", "UTF-8"), 0);
    EXPECT_EQ(std::string(room.c_str()), edge);
}

// The exported module record serves a table under any name it is registered
// with, once a connection has been initialised.
TEST(VirtualTextModule, ExportedRecord) {
    EXPECT_EQ(virtualtext_module.iVersion, 1);
    EXPECT_NE(virtualtext_module.xUpdate, nullptr);
    EXPECT_EQ(virtualtext_module.xFindFunction, nullptr);
    // Without xRename, SQLite refuses ALTER TABLE ... RENAME on such a table.
    EXPECT_EQ(virtualtext_module.xRename, nullptr);

    const std::string path = testing::TempDir() + "nerita_module_record.txt";
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The first line supplies the column names a and b. The last row has no line feed and must
    // still count, which gives the sum 3 and the text "xy".
    std::fputs("a\tb\n1\tx\n2\ty", f);
    std::fclose(f);

    nerita_init(0);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // Clears the automatic extensions for connections opened later; this one is already open and
    // keeps what it was given.
    sqlite3_reset_auto_extension();
    ASSERT_EQ(sqlite3_create_module(db, "CopyOfText", &virtualtext_module, nullptr), SQLITE_OK);
    const std::string sql = "CREATE VIRTUAL TABLE t USING CopyOfText('" + path + "', 'UTF-8')";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT sum(a), group_concat(b, '') FROM t", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 3);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)), "xy");
    // An unfinalized statement would make sqlite3_close answer SQLITE_BUSY and leave the
    // connection open.
    sqlite3_finalize(stmt);
    // The module has an xUpdate, yet a delete must still fail.
    EXPECT_NE(sqlite3_exec(db, "DELETE FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    std::remove(path.c_str());
}
