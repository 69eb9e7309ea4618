// virtual_text.cpp -- the VirtualText module: a delimited text file read as
// a read-only table.
//
//     CREATE VIRTUAL TABLE towns USING VirtualText(
//         'towns.csv', 'CP1252'      -- path and charset: required
//         [, first_row_as_titles     -- n, N or 0 first: no titles; default yes
//         [, decimal_separator       -- COMMA: 3,25 is a number; default point
//         [, text_separator          -- SINGLEQUOTE: 'quoted'; default "quoted"
//         [, field_separator ]]]])   -- ';' (quotes included); default tab
//
// The file is loaded whole when the table is created or connected
// (text/text_reader.h).  The table has ROWNO, the 1-based row number, then
// one column per field, typed INTEGER, DOUBLE or TEXT by its values.  A file
// that cannot be loaded gives a table with ROWNO only and no rows.  Every
// scan starts again at the first row; writes fail with SQLITE_READONLY.
//
// Bounds: the path must name a regular file, and no line may take more than
// 256 MiB (text::kMaxLineBytes: its field bytes plus four bytes a field).
// A FIFO, device or directory, or a longer line, makes the creation fail
// with a message that says so ("[VirtualText module] cannot read ...: not a
// regular file", "[VirtualText module] line N of ... is longer than ...").
// Numbers are read without regard to the process's locale.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

#include "nerita/core.h"
#include "nerita/text.h"
#include "sql/engine.h"
#include "text/text_reader.h"
#include "vtables/module.h"

namespace nerita::vtables {
namespace {

using text::TextReader;

struct VirtualTextTable : sqlite3_vtab {
    sqlite3 *db;
    TextReader *reader;  // owned; null when the file could not be loaded
};

struct VirtualTextCursor : sqlite3_vtab_cursor {
    sqlite3_int64 current_row;
    int eof;
};

const char kIllegalArgs[] =
    "[VirtualText module] CREATE VIRTUAL: illegal arg list\n"
    "\t\t{ text_path, encoding [, first_row_as_titles [, [decimal_separator [, text_separator, "
    "[field_separator] ] ] ] }\n";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string ascii_lowered(const std::string &s) {
    std::string out(s);
    for (char &c : out) c = ascii_lower(c);
    return out;
}

text::TextFormat read_format(int argc, const char *const *argv) {
    text::TextFormat format;
    if (argc >= 6) {
        const char c = argv[5][0];
        format.first_row_as_titles = !(c == 'n' || c == 'N' || c == '0');
    }
    if (argc >= 7 && ascii_iequal(argv[6], "COMMA")) format.decimal_separator = ',';
    if (argc >= 8 && ascii_iequal(argv[7], "SINGLEQUOTE")) format.text_separator = '\'';
    if (argc >= 9) {
        const char *s = argv[8];
        if (std::strlen(s) == 3 && s[0] == '\'' && s[2] == '\'') format.field_separator = s[1];
    }
    return format;
}

const char *type_name(unsigned char type) {
    switch (type) {
        case text::kIntegerColumn: return " INTEGER";
        case text::kDoubleColumn: return " DOUBLE";
        default: return " TEXT";
    }
}

// ROWNO, then one column per field.  A name equal (ignoring ASCII case) to
// PKUID, Geometry or an earlier column's own name is replaced by COL_0,
// COL_1 ...
// kept: a title ROWNO is not renamed, so the declaration fails and the
// table is refused; pinned by test_virtual_text.py
// test_titles_and_column_names.
std::string table_declaration(const std::string &db_name, const TextReader *reader) {
    std::string sql = "CREATE TABLE " + sql::quote_identifier(db_name) + " (ROWNO INTEGER";
    if (reader) {
        std::unordered_set<std::string> taken = {"pkuid", "geometry"};
        int renamed = 0;
        for (int k = 0; k < reader->max_columns; k++) {
            const std::string &name = reader->column_names[size_t(k)];
            sql += ", ";
            if (taken.insert(ascii_lowered(name)).second) {
                sql += sql::quote_identifier(name);
            } else {
                sql += "COL_" + std::to_string(renamed++);
            }
            sql += type_name(reader->column_types[size_t(k)]);
        }
    }
    sql += ")";
    return sql;
}

void set_error(char **pzErr, const char *message) {
    if (pzErr) *pzErr = sqlite3_mprintf("%s", message);
}

// A DOUBLE column's normalised value: digits with at most one sign or point
// (a sign may stand inside, as in 3+5, where the number ends).  Read as
// strtod would in the "C" locale, whatever LC_NUMERIC the host has set
// since: the longest number at the front, 0 when there is none, and an
// overflow or underflow as +-HUGE_VAL or +-0.
double read_double(const char *value) {
    const char *p = value;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char *end = p + std::strlen(p);
    double d = 0.0;
    const auto [stop, ec] = std::from_chars(p, end, d, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // Too large when a digit other than 0 comes before the point.
        bool large = false;
        for (const char *q = p; q < stop && *q != '.'; q++) large = large || (*q >= '1' && *q <= '9');
        d = large ? HUGE_VAL : 0.0;
    } else if (ec != std::errc()) {
        return 0.0;  // no number at all, as "-" or "."
    }
    return negative ? -d : d;
}

int create_or_connect(sqlite3 *db, int argc, const char *const *argv, sqlite3_vtab **ppVTab, char **pzErr) {
    *ppVTab = nullptr;
    if (argc < 5 || argc > 9) {
        set_error(pzErr, kIllegalArgs);
        return SQLITE_ERROR;
    }
    // kept: the loose rule (either quote at each end, doubled quotes left
    // alone) that stored statements were written for; pinned by
    // test_virtual_text.py test_arguments.
    const std::string path = dequote_loose(argv[3] ? argv[3] : "");
    const std::string encoding = dequote_loose(argv[4] ? argv[4] : "");
    const text::TextFormat format = read_format(argc, argv);

    auto *table = static_cast<VirtualTextTable *>(sqlite3_malloc(sizeof(VirtualTextTable)));
    if (!table) return SQLITE_NOMEM;
    std::memset(table, 0, sizeof *table);
    table->db = db;

    std::unique_ptr<TextReader> reader;
    try {
        std::string load_error;
        reader = text::load_text_file(path, encoding, format, &load_error);
        if (!load_error.empty()) {
            sqlite3_free(table);
            if (pzErr) *pzErr = sqlite3_mprintf("[VirtualText module] %s", load_error.c_str());
            return SQLITE_ERROR;
        }
        const std::string declaration = table_declaration(argv[1], reader.get());
        if (sqlite3_declare_vtab(db, declaration.c_str()) != SQLITE_OK) {
            sqlite3_free(table);
            if (reader) {
                if (pzErr)
                    *pzErr = sqlite3_mprintf("[VirtualText module] CREATE VIRTUAL: invalid SQL statement \"%s\"",
                                             declaration.c_str());
            } else {
                set_error(pzErr, "[VirtualText module] cannot build a table from TEXT file\n");
            }
            return SQLITE_ERROR;
        }
    } catch (const std::bad_alloc &) {
        sqlite3_free(table);
        return SQLITE_NOMEM;
    } catch (...) {
        sqlite3_free(table);
        return SQLITE_ERROR;
    }
    table->reader = reader.release();
    *ppVTab = table;
    return SQLITE_OK;
}

int vt_create(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **ppVTab, char **pzErr) {
    return create_or_connect(db, argc, argv, ppVTab, pzErr);
}

int vt_best_index(sqlite3_vtab *, sqlite3_index_info *) { return SQLITE_OK; }

int vt_disconnect(sqlite3_vtab *vtab) {
    auto *table = static_cast<VirtualTextTable *>(vtab);
    delete table->reader;
    sqlite3_free(table);
    return SQLITE_OK;
}

const TextReader *reader_of(sqlite3_vtab_cursor *cursor) {
    return static_cast<VirtualTextTable *>(cursor->pVtab)->reader;
}

// The cursor at the first row; at the end at once when there are no rows.
void rewind(VirtualTextCursor *cursor) {
    const TextReader *reader = reader_of(cursor);
    cursor->current_row = 0;
    cursor->eof = (!reader || reader->row_count() == 0) ? 1 : 0;
}

int vt_open(sqlite3_vtab *vtab, sqlite3_vtab_cursor **ppCursor) {
    auto *cursor = static_cast<VirtualTextCursor *>(sqlite3_malloc(sizeof(VirtualTextCursor)));
    if (!cursor) return SQLITE_NOMEM;
    std::memset(cursor, 0, sizeof *cursor);
    cursor->pVtab = vtab;
    rewind(cursor);
    *ppCursor = cursor;
    return SQLITE_OK;
}

int vt_close(sqlite3_vtab_cursor *cursor) {
    sqlite3_free(cursor);
    return SQLITE_OK;
}

int vt_filter(sqlite3_vtab_cursor *cursor, int, const char *, int, sqlite3_value **) {
    rewind(static_cast<VirtualTextCursor *>(cursor));
    return SQLITE_OK;
}

int vt_next(sqlite3_vtab_cursor *base) {
    auto *cursor = static_cast<VirtualTextCursor *>(base);
    const TextReader *reader = reader_of(base);
    if (!reader) {
        cursor->eof = 1;
        return SQLITE_OK;
    }
    cursor->current_row++;
    if (cursor->current_row >= sqlite3_int64(reader->row_count())) cursor->eof = 1;
    return SQLITE_OK;
}

int vt_eof(sqlite3_vtab_cursor *cursor) { return static_cast<VirtualTextCursor *>(cursor)->eof; }

int vt_column(sqlite3_vtab_cursor *base, sqlite3_context *ctx, int column) {
    auto *cursor = static_cast<VirtualTextCursor *>(base);
    if (column == 0) {
        sqlite3_result_int64(ctx, cursor->current_row + 1);
        return SQLITE_OK;
    }
    const TextReader *reader = reader_of(base);
    if (!reader || column < 1 || column > reader->max_columns) return SQLITE_OK;
    if (cursor->eof || cursor->current_row >= sqlite3_int64(reader->row_count())) {
        sqlite3_result_null(ctx);
        return SQLITE_OK;
    }
    const size_t field = size_t(column - 1);
    const char *value = reader->value(size_t(cursor->current_row), field);
    if (!value) {
        sqlite3_result_null(ctx);
        return SQLITE_OK;
    }
    switch (reader->column_types[field]) {
        case text::kIntegerColumn: sqlite3_result_int64(ctx, std::strtoll(value, nullptr, 10)); break;
        case text::kDoubleColumn: sqlite3_result_double(ctx, read_double(value)); break;
        default: sqlite3_result_text(ctx, value, int(std::strlen(value)), SQLITE_STATIC); break;
    }
    return SQLITE_OK;
}

// kept: the rowid counts from 0 while ROWNO counts from 1; pinned by
// test_virtual_text.py test_titles_rows_and_rowids.
int vt_rowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *pRowid) {
    *pRowid = static_cast<VirtualTextCursor *>(cursor)->current_row;
    return SQLITE_OK;
}

int vt_update(sqlite3_vtab *, int, sqlite3_value **, sqlite3_int64 *) { return SQLITE_READONLY; }

int vt_nothing(sqlite3_vtab *) { return SQLITE_OK; }

constexpr sqlite3_module make_module() {
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = vt_create;
    m.xConnect = vt_create;
    m.xBestIndex = vt_best_index;
    m.xDisconnect = vt_disconnect;
    m.xDestroy = vt_disconnect;
    m.xOpen = vt_open;
    m.xClose = vt_close;
    m.xFilter = vt_filter;
    m.xNext = vt_next;
    m.xEof = vt_eof;
    m.xColumn = vt_column;
    m.xRowid = vt_rowid;
    m.xUpdate = vt_update;
    m.xBegin = vt_nothing;
    m.xSync = vt_nothing;
    m.xCommit = vt_nothing;
    m.xRollback = vt_nothing;
    return m;
}

}  // namespace
}  // namespace nerita::vtables

extern "C" {

// kept: writable, unlike the other module tables, as the public header has
// always declared it; pinned by test_text.cpp.
sqlite3_module virtualtext_module = nerita::vtables::make_module();

int sqlite3VirtualTextInit(sqlite3 *db) {
    return sqlite3_create_module_v2(db, "VirtualText", &virtualtext_module, nullptr, nullptr);
}

}  // extern "C"
