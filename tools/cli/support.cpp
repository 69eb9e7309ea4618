// support.cpp -- argument parsing, the connection wrapper, transactions
// and progress for the nerita command.
#include "tools/cli/support.h"

#include <proj.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace nerita::cli {

// ---- Args ----------------------------------------------------------------------

Args::Args(int argc, char **argv) : words_(argv, argv + argc), used_(size_t(argc), false) {}

// Every word counts here, used or not, so the answer does not depend on which options were taken
// before the call. A help word standing as another option's value counts as well.
bool Args::wants_help() const {
    return std::any_of(words_.begin(), words_.end(), [](const std::string &w) { return w == "--help" || w == "-h"; });
}

// Takes a switch out of the words. The scan goes on after the first match, so a switch given twice
// is marked used each time and expect_positional does not meet a leftover.
bool Args::flag(const char *name) {
    bool found = false;
    for (size_t i = 0; i < words_.size(); i++)
        if (!used_[i] && words_[i] == name) used_[i] = found = true;
    return found;
}

// The last occurrence wins, and each one is consumed together with its value. The value is not
// examined, so a word with a leading dash such as -1 can be given as one.
std::string Args::option(const char *name, const std::string &fallback) {
    std::string value = fallback;
    for (size_t i = 0; i < words_.size(); i++) {
        if (used_[i] || words_[i] != name) continue;
        // A name that ends the command line has no word after it. Throwing here also keeps the
        // access to i + 1 within the vector.
        if (i + 1 >= words_.size()) throw Failure(std::string("option ") + name + " needs a value");
        used_[i] = used_[i + 1] = true;
        value = words_[i + 1];
    }
    return value;
}

int Args::int_option(const char *name, int fallback) {
    const std::string text = option(name, "");
    // An option left out and one given an empty value look the same here, and both yield the
    // fallback.
    if (text.empty()) return fallback;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // A nonzero *end means text is left over: "12abc" stops at the a, and "abc" stops at its first
    // character. The explicit limits matter where long is wider than int, since strtol sets errno
    // only when long itself overflows.
    if (errno || *end || v < INT32_MIN || v > INT32_MAX)
        throw Failure(std::string("option ") + name + " needs an integer, not '" + text + "'");
    return int(v);
}

// Call this after all flag, option and int_option calls. They mark the words they recognise, and
// whatever is still unmarked is taken as a positional argument or, with a leading dash, reported
// as an unknown option.
void Args::expect_positional(size_t min, size_t max) {
    positional_.clear();
    for (size_t i = 0; i < words_.size(); i++) {
        if (used_[i]) continue;
        // A lone dash passes as a positional argument because of the size test, while something
        // like -5 is refused when no option has consumed it.
        if (words_[i].size() > 1 && words_[i][0] == '-') throw Failure("unknown option " + words_[i]);
        positional_.push_back(words_[i]);
    }
    if (positional_.size() < min) throw Failure("missing arguments (see --help)");
    if (positional_.size() > max) throw Failure("too many arguments (see --help)");
}

// ---- quoting --------------------------------------------------------------------

namespace {
// Doubling the quote character is SQL's own escape, so no other character needs treatment: O'Brien
// with a single quote as q becomes 'O''Brien'.
std::string quoted(const std::string &text, char q) {
    std::string out(1, q);
    for (char c : text) {
        if (c == q) out += q;
        out += c;
    }
    return out + q;
}
}  // namespace

std::string quote_identifier(const std::string &name) { return quoted(name, '"'); }
std::string quote_literal(const std::string &text) { return quoted(text, '\''); }

std::string module_text_arg(const std::string &text) {
    // Module arguments lose their enclosing quotes and nothing else, so the
    // text must hold neither quote of the pair chosen, nor a parenthesis
    // that would end the argument list early.
    if (text.find(')') != std::string::npos || text.find('(') != std::string::npos)
        throw Failure("'" + text + "': parentheses are not supported in this argument");
    // Single quotes are preferred. Text with an apostrophe, such as O'Brien, goes out in double
    // quotes unchanged, because doubling the apostrophe would leave both in the argument.
    if (text.find('\'') == std::string::npos) return "'" + text + "'";
    if (text.find('"') == std::string::npos) return "\"" + text + "\"";
    throw Failure("'" + text + "' holds both kinds of quotes");
}

// ---- Database -----------------------------------------------------------------

bool path_exists(const std::string &path) {
    struct stat st;
    // Only a regular file counts: a directory of that name gives false, as does a path that stat
    // cannot reach. Symbolic links are followed to their target.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Opens the connection and proves it usable in three steps: open, read the schema, look for the
// extension. The destructor does not run for an object whose constructor throws, so each failure
// after the open call closes the handle itself before throwing.
Database::Database(const std::string &path, OpenMode mode) {
    if (mode == kExisting && !path_exists(path)) throw Failure("no such database: " + path);
    const int flags = SQLITE_OPEN_READWRITE | (mode == kCreate ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. It carries the error message
        // and still has to be closed, so the message is copied first. A null handle means that not
        // even the connection could be allocated.
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw Failure("cannot open " + path + ": " + why);
    }
    // The schema is read first, so that a file of another kind is named as
    // such before any statement of the command fails on it.
    const int rc = sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // The low byte is the primary result code, so an extended code still compares equal to
        // SQLITE_NOTADB. Code and message are both taken before close() discards the handle that
        // holds them.
        const int code = sqlite3_errcode(db_) & 0xFF;
        const std::string why = sqlite3_errmsg(db_);
        close();
        if (code == SQLITE_NOTADB) throw Failure(path + " is not an SQLite database");
        throw Failure("cannot read " + path + ": " + why);
    }
    // Make sure the extension is there (nerita_init ran before opening).
    sqlite3_stmt *probe = nullptr;
    // Preparing is enough for the test, since SQLite resolves function names at that point and
    // fails with an error if the function is not registered.
    if (sqlite3_prepare_v2(db_, "SELECT nerita_version()", -1, &probe, nullptr) != SQLITE_OK) {
        sqlite3_finalize(probe);
        close();
        throw Failure("the spatial extension is not available on the connection");
    }
    sqlite3_finalize(probe);
}

Database::~Database() { close(); }

// May be called repeatedly, because the pointer is cleared. Statements must be finalized first:
// sqlite3_close refuses a connection that still has some, and the pointer is dropped either way.
void Database::close() {
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
}

// The text comes from the connection's most recent error, so call this right after the failing
// call, before another SQLite call can replace the message.
void Database::fail(const std::string &what) { throw Failure(what + ": " + sqlite3_errmsg(db_)); }

// May hold several statements. SQLite stops at the first that fails, and the ones before it keep
// their effect unless the caller has a transaction open.
void Database::exec(const std::string &sql) {
    char *err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The message is copied before it is freed, as err is memory that SQLite allocated and the
        // caller must release.
        const std::string why = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        throw Failure(why);
    }
}

// The caller owns the returned statement and must finalize it; the methods below wrap it in Stmt
// for that. Parameters are bound as text in order, the first vector element to parameter 1, and
// SQLite copies each one, so the vector may go away before the statement runs.
sqlite3_stmt *Database::prepare(const std::string &sql, const std::vector<std::string> &params) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        fail("cannot run " + sql);
    }
    for (size_t i = 0; i < params.size(); i++)
        sqlite3_bind_text(stmt, int(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    return stmt;
}

namespace {
// Lets unique_ptr finalize a statement on every way out of a scope, including the exceptions that
// fail() throws.
struct Finalize {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;
}  // namespace

bool Database::table_exists(const std::string &name) {
    // Both sides are lowered because SQLite matches table names without regard to ASCII case.
    // Views count as tables here, and only the main schema is searched, not attached or temporary
    // ones.
    return single_int("SELECT count(*) FROM sqlite_master WHERE type IN ('table', 'view') AND lower(name) = lower(?)",
                      {name}) > 0;
}

std::vector<ColumnInfo> Database::columns(const std::string &schema, const std::string &table) {
    Stmt q(prepare("PRAGMA " + quote_identifier(schema) + ".table_info(" + quote_identifier(table) + ")", {}));
    std::vector<ColumnInfo> out;
    while (sqlite3_step(q.get()) == SQLITE_ROW) {
        const auto *n = reinterpret_cast<const char *>(sqlite3_column_text(q.get(), 1));
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(q.get(), 2));
        // Column 5 of table_info is the column's place in the primary key, counted from 1, or 0
        // when it is not part of it.
        out.push_back({n ? n : "", t ? t : "", sqlite3_column_int(q.get(), 5)});
    }
    return out;
}

// Returns the first column of the first row. No row, an SQL NULL and an empty string all come back
// as "", so a caller cannot tell them apart.
std::string Database::single_text(const std::string &sql, const std::vector<std::string> &params) {
    Stmt q(prepare(sql, params));
    const int rc = sqlite3_step(q.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail("query failed");
    if (rc != SQLITE_ROW) return "";
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(q.get(), 0));
    return t ? t : "";
}

long Database::single_int(const std::string &sql, const std::vector<std::string> &params) {
    Stmt q(prepare(sql, params));
    const int rc = sqlite3_step(q.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail("query failed");
    // No row gives 0, and so does an SQL NULL, which SQLite converts to 0 when read as an integer.
    return rc == SQLITE_ROW ? long(sqlite3_column_int64(q.get(), 0)) : 0;
}

// Runs a function call that reports success by returning the integer 1. A missing row is an SQL
// error and goes through fail(), while any other result is a refusal by the function itself, for
// which the connection may hold no error text.
void Database::expect_one(const std::string &sql, const std::vector<std::string> &params, const std::string &message) {
    Stmt q(prepare(sql, {}));
    for (size_t i = 0; i < params.size(); i++) {
        // Parameters that look like integers are bound as integers, since the
        // metadata functions test their arguments' storage classes.
        char *end = nullptr;
        const long long v = std::strtoll(params[i].c_str(), &end, 10);
        // The whole text must parse: "4326" is bound as an integer, "4326a" stays text. The empty
        // check is needed because an empty string also leaves end at the terminator.
        if (!params[i].empty() && *end == '\0')
            sqlite3_bind_int64(q.get(), int(i + 1), v);
        else
            sqlite3_bind_text(q.get(), int(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    const int rc = sqlite3_step(q.get());
    if (rc != SQLITE_ROW) fail(message);
    if (sqlite3_column_type(q.get(), 0) != SQLITE_INTEGER || sqlite3_column_int(q.get(), 0) != 1)
        throw Failure(message + " (see the message above)");
}

// Feeds column i of the select to parameter i + 1 of the insert, so the two statements must list
// their columns in the same order. It opens no transaction: after a failure, rows already inserted
// remain unless the caller rolls back.
void Database::copy_rows(const std::string &select, const std::string &insert, Progress &progress) {
    Stmt src(prepare(select, {}));
    Stmt dst(prepare(insert, {}));
    const int n = sqlite3_column_count(src.get());
    int rc;
    while ((rc = sqlite3_step(src.get())) == SQLITE_ROW) {
        // Binding the value itself, not its text, keeps the storage class, so BLOBs and NULLs
        // arrive unchanged.
        for (int i = 0; i < n; i++) sqlite3_bind_value(dst.get(), i + 1, sqlite3_column_value(src.get(), i));
        if (sqlite3_step(dst.get()) != SQLITE_DONE) fail("cannot insert row");
        // A statement that has run must be reset before new values can be bound to it for the next
        // row.
        sqlite3_reset(dst.get());
        progress.step();
    }
    // The loop ends on an error as well as at the end of the data, and only SQLITE_DONE tells that
    // all rows were read.
    if (rc != SQLITE_DONE) fail("cannot read the source rows");
}

namespace {

// One result value as text: NULL as null, a geometry BLOB as its WKT (as a
// GeoJSON geometry object in JSON), any other BLOB as X'hex' (hex digits
// alone in JSON).
struct Cell {
    // Only the JSON output reads this; the other modes print the empty text, so NULL and an empty
    // string look alike there.
    bool null = false;
    // Numbers are printed without quotes in JSON and aligned to the right in a box.
    bool number = false;
    std::string text;
    bool json = false;  // text is a JSON value to print as it is
};

// Prints result sets to stdout. For each statement the caller uses begin, then cell and row for
// each record, then end. List, CSV and JSON write rows as they come; a box holds them all back
// until end, because column widths depend on every row.
class ResultPrinter {
public:
    // Either statement stays null if its function cannot be prepared, and BLOBs then fall through
    // to hex. The GeoJSON one is also null outside JSON mode.
    ResultPrinter(sqlite3 *db, OutputMode mode) : mode_(mode) {
        sqlite3_prepare_v2(db, "SELECT AsText(?1)", -1, &wkt_, nullptr);
        if (mode.kind == OutputMode::kJson) sqlite3_prepare_v2(db, "SELECT ST_AsGeoJSON(?1)", -1, &geojson_, nullptr);
    }
    ~ResultPrinter() {
        sqlite3_finalize(wkt_);
        sqlite3_finalize(geojson_);
    }

    // The GeoJSON geometry object of a geometry BLOB, or "" when it has none.
    std::string geojson(sqlite3_value *v) {
        if (!geojson_) return "";
        sqlite3_bind_value(geojson_, 1, v);
        std::string out;
        // A function that does not recognise the BLOB gives something other than text, and out
        // stays empty. The text belongs to the statement, so it is copied before the reset.
        if (sqlite3_step(geojson_) == SQLITE_ROW && sqlite3_column_type(geojson_, 0) == SQLITE_TEXT)
            out = reinterpret_cast<const char *>(sqlite3_column_text(geojson_, 0));
        sqlite3_reset(geojson_);
        return out;
    }

    Cell cell(sqlite3_stmt *q, int i) {
        Cell c;
        switch (sqlite3_column_type(q, i)) {
            case SQLITE_NULL: c.null = true; break;
            case SQLITE_INTEGER:
            case SQLITE_FLOAT:
                c.number = true;
                c.text = reinterpret_cast<const char *>(sqlite3_column_text(q, i));
                break;
            case SQLITE_BLOB: {
                // In JSON, any geometry (ours or a GeoPackage's) as a GeoJSON object.
                if (mode_.kind == OutputMode::kJson) {
                    const std::string object = geojson(sqlite3_column_value(q, i));
                    if (!object.empty()) {
                        c.text = object;
                        c.json = true;
                        break;
                    }
                }
                c.text.clear();
                // List mode skips the WKT attempt, so its BLOBs, geometries included, appear as
                // hex.
                if (mode_.kind != OutputMode::kList && wkt_) {
                    sqlite3_bind_value(wkt_, 1, sqlite3_column_value(q, i));
                    const bool geometry =
                        sqlite3_step(wkt_) == SQLITE_ROW && sqlite3_column_type(wkt_, 0) == SQLITE_TEXT;
                    if (geometry) c.text = reinterpret_cast<const char *>(sqlite3_column_text(wkt_, 0));
                    sqlite3_reset(wkt_);
                    if (geometry) break;
                }
                const auto *b = static_cast<const unsigned char *>(sqlite3_column_blob(q, i));
                const int size = sqlite3_column_bytes(q, i);
                static const char digits[] = "0123456789ABCDEF";
                std::string hex;
                // The high half of the byte comes first: 0x2F gives digits[2] and digits[15], that
                // is 2F.
                for (int k = 0; k < size; k++) hex += digits[b[k] >> 4], hex += digits[b[k] & 15];
                c.text = mode_.kind == OutputMode::kJson ? hex : "X'" + hex + "'";
                break;
            }
            default: c.text = reinterpret_cast<const char *>(sqlite3_column_text(q, i));
        }
        return c;
    }

    void begin(sqlite3_stmt *q) {
        names_.clear();
        rows_.clear();
        for (int i = 0; i < sqlite3_column_count(q); i++) names_.push_back(sqlite3_column_name(q, i));
        if (mode_.header && (mode_.kind == OutputMode::kList || mode_.kind == OutputMode::kCsv)) {
            std::vector<Cell> header;
            for (const std::string &n : names_) header.push_back({false, false, n});
            line(header);
        }
        // Each statement with columns gets a JSON array of its own, so the opening bracket is due
        // again.
        if (mode_.kind == OutputMode::kJson) first_row_ = true;
    }

    void row(std::vector<Cell> cells) {
        if (mode_.kind == OutputMode::kBox) {
            rows_.push_back(std::move(cells));
            return;
        }
        if (mode_.kind == OutputMode::kJson) {
            std::fputs(first_row_ ? "[" : ",\n", stdout);
            first_row_ = false;
            std::fputc('{', stdout);
            for (size_t i = 0; i < cells.size(); i++) {
                if (i) std::fputc(',', stdout);
                std::fputs((json_string(names_[i]) + ":").c_str(), stdout);
                const Cell &c = cells[i];
                std::fputs(c.null     ? "null"
                           : c.json   ? c.text.c_str()
                           : c.number ? json_number(c.text).c_str()
                                      : json_string(c.text).c_str(),
                           stdout);
            }
            std::fputc('}', stdout);
            return;
        }
        line(cells);
    }

    void end() {
        // The opening bracket is written together with the first row, so the closing one is
        // written only if a row came.
        if (mode_.kind == OutputMode::kJson && !first_row_) std::fputs("]\n", stdout);
        if (mode_.kind == OutputMode::kBox && !names_.empty()) box();
    }

private:
    // JSON has no Inf or NaN: those become null.
    static std::string json_number(const std::string &t) {
        // Ordinary numbers hold none of these letters, not even with an exponent as in 1.0e+20,
        // while Inf and NaN do.
        return t.find_first_of("IiNn") != std::string::npos ? "null" : t;
    }
    static std::string csv_field(const std::string &s) {
        // Only fields with a comma, a quote or a line break are quoted, with inner quotes doubled:
        // a,"b" becomes "a,""b""".
        if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
        std::string out = "\"";
        for (char ch : s) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        return out + "\"";
    }
    void line(const std::vector<Cell> &cells) {
        for (size_t i = 0; i < cells.size(); i++) {
            if (i) std::fputc(mode_.kind == OutputMode::kCsv ? ',' : '|', stdout);
            std::fputs(mode_.kind == OutputMode::kCsv ? csv_field(cells[i].text).c_str() : cells[i].text.c_str(),
                       stdout);
        }
        std::fputc('\n', stdout);
    }
    // Width in characters of UTF-8 text (continuation bytes do not count).
    static size_t width(const std::string &s) {
        size_t n = 0;
        // Continuation bytes have the top bits 10. An e with acute accent is C3 A9: C3 counts, A9
        // does not, so the width is 1.
        for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
        return n;
    }
    // Widths start from the column names and grow to the widest cell, so the padding computed
    // below cannot go negative.
    void box() {
        std::vector<size_t> w;
        for (const std::string &n : names_) w.push_back(width(n));
        for (const auto &r : rows_)
            for (size_t i = 0; i < r.size(); i++) w[i] = std::max(w[i], width(r[i].text));
        auto rule = [&](const char *left, const char *mid, const char *right) {
            std::string out = left;
            for (size_t i = 0; i < w.size(); i++) {
                // The extra 2 matches the space that cells() puts on each side of a text, which
                // keeps rules and rows aligned.
                for (size_t k = 0; k < w[i] + 2; k++) out += "\u2500";
                out += i + 1 < w.size() ? mid : right;
            }
            std::puts(out.c_str());
        };
        auto cells = [&](const std::vector<std::string> &texts, const std::vector<bool> &right_align) {
            std::string out = "\u2502";
            for (size_t i = 0; i < texts.size(); i++) {
                const std::string pad(w[i] - width(texts[i]), ' ');
                out += " " + (right_align[i] ? pad + texts[i] : texts[i] + pad) + " \u2502";
            }
            std::puts(out.c_str());
        };
        rule("\u250c", "\u252c", "\u2510");
        cells(names_, std::vector<bool>(names_.size(), false));
        rule("\u251c", "\u253c", "\u2524");
        for (const auto &r : rows_) {
            std::vector<std::string> texts;
            std::vector<bool> numbers;
            for (const Cell &c : r) texts.push_back(c.text), numbers.push_back(c.number);
            cells(texts, numbers);
        }
        rule("\u2514", "\u2534", "\u2518");
    }

    OutputMode mode_;
    sqlite3_stmt *wkt_ = nullptr;
    sqlite3_stmt *geojson_ = nullptr;
    std::vector<std::string> names_;
    std::vector<std::vector<Cell>> rows_;
    bool first_row_ = true;
};

}  // namespace

void Database::print_query_results(const std::string &sql, OutputMode mode) {
    ResultPrinter printer(db_, mode);
    const char *tail = sql.c_str();
    while (tail && *tail) {
        sqlite3_stmt *raw = nullptr;
        // The call moves tail past the statement it compiled. Each statement is compiled only
        // after the one before it has run, so a script can create a table and then query it. An
        // error stops the script there.
        if (sqlite3_prepare_v2(db_, tail, -1, &raw, &tail) != SQLITE_OK) {
            sqlite3_finalize(raw);
            fail("SQL error");
        }
        Stmt q(raw);
        if (!q) continue;  // whitespace or a comment
        const int n = sqlite3_column_count(q.get());
        // A statement without result columns, such as an INSERT, is still stepped to its end but
        // prints nothing.
        if (n > 0) printer.begin(q.get());
        int rc;
        while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
            std::vector<Cell> cells;
            for (int i = 0; i < n; i++) cells.push_back(printer.cell(q.get(), i));
            printer.row(std::move(cells));
        }
        if (rc != SQLITE_DONE) fail("SQL error");
        if (n > 0) printer.end();
    }
}

void Database::ensure_spatial_metadata() {
    if (single_int("SELECT CheckSpatialMetaData()") == 0) {
        // Tables of these names that the check did not accept belong to some other layout, so
        // creation is refused before it touches them.
        if (single_int("SELECT count(*) FROM sqlite_master WHERE name IN ('geometry_columns', 'spatial_ref_sys')"))
            throw Failure("the database has metadata tables of an unknown layout");
        if (single_int("SELECT InitSpatialMetaData()") != 1) throw Failure("cannot create the spatial metadata");
    }
}

void Database::ensure_srid(int srid) {
    if (srid == kUndefinedSrid) {
        // Geometries of no known reference system: a row of its own, so the
        // column's registration (which names an SRID of spatial_ref_sys)
        // succeeds.
        if (single_int("SELECT count(*) FROM spatial_ref_sys WHERE srid = -1") == 0)
            exec(
                "INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text) "
                "VALUES (-1, 'NONE', -1, 'Undefined', '')");
        return;
    }
    if (srid <= 0) throw Failure("SRID " + std::to_string(srid) + " is not a reference system (-1 is undefined)");
    // An SRID already listed is left as it is, so a definition edited by the user is kept.
    if (single_int("SELECT count(*) FROM spatial_ref_sys WHERE srid = ?", {std::to_string(srid)}) > 0) return;
    PJ_CONTEXT *ctx = proj_context_create();
    PJ *crs = proj_create(ctx, ("EPSG:" + std::to_string(srid)).c_str());
    if (!crs) {
        proj_context_destroy(ctx);
        throw Failure("SRID " + std::to_string(srid) +
                      " is not in spatial_ref_sys and PROJ does not know EPSG:" + std::to_string(srid));
    }
    const char *def = proj_as_proj_string(ctx, crs, PJ_PROJ_4, nullptr);
    const char *name = proj_get_name(crs);
    // Both pointers refer to memory owned by the PROJ object, so the strings are copied before it
    // is destroyed. The context goes last, since the object depends on it.
    const std::string proj4 = def ? def : "", crs_name = name ? name : "";
    proj_destroy(crs);
    proj_context_destroy(ctx);
    if (proj4.empty()) throw Failure("PROJ has no PROJ.4 definition for EPSG:" + std::to_string(srid));
    Stmt ins(
        prepare("INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text) "
                "VALUES (?, 'epsg', ?, ?, ?)",
                {}));
    sqlite3_bind_int(ins.get(), 1, srid);
    sqlite3_bind_int(ins.get(), 2, srid);
    sqlite3_bind_text(ins.get(), 3, crs_name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins.get(), 4, proj4.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(ins.get()) != SQLITE_DONE) fail("cannot add SRID " + std::to_string(srid));
}

// Returns the EPSG code PROJ finds for the file's definition, or 0 when the file is unreadable,
// empty, not understood or matched too weakly. The name is written only when a code is found, and
// may be passed as null.
int identify_prj(const std::string &prj_path, std::string *name) {
    FILE *f = std::fopen(prj_path.c_str(), "rb");
    if (!f) return 0;
    std::string wkt;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && wkt.size() < (1u << 20)) wkt.append(buf, n);
    std::fclose(f);
    while (!wkt.empty() && std::isspace(static_cast<unsigned char>(wkt.back()))) wkt.pop_back();
    if (wkt.empty()) return 0;
    PJ_CONTEXT *ctx = proj_context_create();
    proj_log_level(ctx, PJ_LOG_NONE);
    PJ *crs = proj_create(ctx, wkt.c_str());
    int code = 0, best = 0;
    if (crs) {
        int *confidence = nullptr;
        PJ_OBJ_LIST *found = proj_identify(ctx, crs, "EPSG", nullptr, &confidence);
        const int count = found ? proj_list_get_count(found) : 0;
        for (int i = 0; i < count; i++) {
            // Keeps the best match of at least 70 percent confidence, and the first one among
            // equals: with 70, 90, 90 the second candidate wins.
            if (confidence[i] < 70 || confidence[i] <= best) continue;
            PJ *candidate = proj_list_get(ctx, found, i);
            const char *id = candidate ? proj_get_id_code(candidate, 0) : nullptr;
            if (id && std::atoi(id) > 0) {
                code = std::atoi(id);
                best = confidence[i];
                if (name) name->assign(proj_get_name(candidate) ? proj_get_name(candidate) : "");
            }
            proj_destroy(candidate);
        }
        proj_int_list_destroy(confidence);
        proj_list_destroy(found);
        proj_destroy(crs);
    }
    proj_context_destroy(ctx);
    return code;
}

// ---- Transaction ------------------------------------------------------------------

Transaction::Transaction(Database &db) : db_(db) { db_.exec("BEGIN"); }

Transaction::~Transaction() {
    // Rolls back unless commit() succeeded. The autocommit test covers the errors after which
    // SQLite has already rolled back by itself, when another ROLLBACK would fail. The Database
    // must outlive this object.
    if (open_ && db_.handle() && !sqlite3_get_autocommit(db_.handle()))
        sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    db_.exec("COMMIT");
    // Reached only if COMMIT succeeded; when it throws, open_ stays true and the destructor rolls
    // back what is still pending.
    open_ = false;
}

// ---- Progress ---------------------------------------------------------------------

Progress::Progress(std::string label, long total) : label_(std::move(label)), total_(total), tty_(isatty(2)) {}

void Progress::step() {
    count_++;
    // Draws only on a terminal and with a known total, which also keeps the division below from
    // dividing by zero. The count advances regardless.
    if (!tty_ || total_ <= 0) return;
    const int percent = int(count_ * 100 / total_);
    // Redraws only when the whole percentage changes, so a long copy does not write to the
    // terminal for every row.
    if (percent == last_percent_) return;
    last_percent_ = percent;
    const int filled = percent * 30 / 100;
    // The carriage return overwrites the previous bar. At 45 percent, filled is 45 * 30 / 100 =
    // 13, so 13 marks are cut from the string and 17 blanks follow.
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled, "##############################", 30 - filled,
                 "", percent);
    std::fflush(stderr);
}

void Progress::step_to(long count) {
    // One less, because step() adds one before it draws.
    count_ = count - 1;
    step();
}

void Progress::done() {
    // Ends the line that the carriage returns kept reusing, so later output starts on a fresh one.
    if (tty_ && total_ > 0) std::fputc('\n', stderr);
}

}  // namespace nerita::cli
