// Fuzzes VirtualText: the input's first byte picks the table options
// (titles, decimal comma, quote character, field separator); the rest is
// written to a file that a VirtualText table then reads row by row.
#include <string>

#include "fuzz_sql.h"

FUZZ_TARGET(fuzz_virtual_text) {
    if (size < 1) return 0;
    const unsigned char options = data[0];
    const std::string path = fuzz::scratch_dir() + "/input.txt";
    fuzz::write_file(path, data + 1, size - 1);

    static const char *const kSeparators[] = {"','", "';'", "'|'", "' '", "':'", "'\t'", "'x'", "'\"'"};
    static const char *const kCharsets[] = {"UTF-8", "CP1252", "ISO-8859-1", "UTF-16LE"};
    std::string sql = "CREATE VIRTUAL TABLE t USING VirtualText('" + path + "', '" + kCharsets[(options >> 6) & 3] +
                      "', " + ((options & 1) ? "1" : "0") + ", " + ((options & 2) ? "COMMA" : "POINT") + ", " +
                      ((options & 4) ? "SINGLEQUOTE" : "DOUBLEQUOTE");
    if (options & 0x38) sql += std::string(", ") + kSeparators[(options >> 3) & 7];
    sql += ");";

    static sqlite3 *db = fuzz::open_connection();
    fuzz::run(db, sql);
    fuzz::run_each(db,
                   {"SELECT * FROM t", "SELECT * FROM t WHERE ROWNO = 2", "SELECT count(*) FROM t", "DROP TABLE t"});
    return 0;
}
