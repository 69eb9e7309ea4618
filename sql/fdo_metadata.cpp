// fdo_metadata.cpp -- the FDO metadata layout and its SQL functions.
//
//     SELECT InitFDOSpatialMetaData();
//     SELECT AddFDOGeometryColumn('roads', 'geom', 4326, 2, 2, 'WKB');
//     SELECT RecoverFDOGeometryColumn('roads', 'geom', 4326, 2, 2, 'WKB');
//     SELECT DiscardFDOGeometryColumn('roads', 'geom');
//     SELECT AutoFDOStart();   -- one VirtualFDO wrapper fdo_<table> per table
//     SELECT AutoFDOStop();
//
// Geometries of this layout live in plain columns as WKT text, WKB or FGF;
// they get no triggers, index or cache.  Failures write one line on standard
// error and answer 0; running out of memory is answered as SQLITE_NOMEM.
// Names go into statements as quoted identifiers or as bound parameters
// (catalogue lookups use an escaped LIKE pattern, so a name matches itself
// case-insensitively and nothing else); a name is its whole byte length, and
// one holding a NUL byte is refused.  The metadata and the tables it
// registers live in the main database, and every statement says so: an
// attached database or a temp table of the same name is never touched.
#include <strings.h>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "encodings/fgf.h"
#include "encodings/wkb.h"
#include "encodings/wkt.h"
#include "geometry/support.h"
#include "nerita/encodings.h"
#include "sql/call.h"
#include "sql/functions.h"
#include "sql/metadata.h"
#include "sql/report.h"

namespace nerita::sql {
namespace {

const char *const kFdoTables[] = {
    "CREATE TABLE spatial_ref_sys (\n"
    "srid INTEGER PRIMARY KEY,\n"
    "auth_name TEXT,\n"
    "auth_srid INTEGER,\n"
    "srtext TEXT)",
    "CREATE TABLE geometry_columns (\n"
    "f_table_name TEXT,\n"
    "f_geometry_column TEXT,\n"
    "geometry_type INTEGER,\n"
    "coord_dimension INTEGER,\n"
    "srid INTEGER,\n"
    "geometry_format TEXT)",
};

// A TEXT argument with its whole byte length; an engine that cannot
// produce the text has run out of memory.
std::string text_arg(const Call &call, int i) {
    const char *t = call.text(i);
    if (!t) {
        if (call.type(i) == SQLITE_TEXT) throw std::bad_alloc();
        return std::string();
    }
    return std::string(t, size_t(call.text_bytes(i)));
}

bool holds_nul(const std::string &name) { return name.find('\0') != std::string::npos; }

// Whether the connection's last failure was running out of memory.
bool out_of_memory(sqlite3 *db) { return sqlite3_errcode(db) == SQLITE_NOMEM; }

// The arguments of Add/RecoverFDOGeometryColumn, checked in order.
struct FdoColumnArgs {
    std::string table, column, format;
    int srid = -1, type = 0, dims = 0;
};

bool read_fdo_column_args(const Call &call, const char *fn, FdoColumnArgs &out) {
    const NamedArgument *args = registration_arguments(kLayoutFdo);
    for (int i = 0; i < kRegistrationArgs; i++)
        if (!argument_kind_fits(call, fn, args, i)) return false;
    out.table = text_arg(call, 0);
    out.column = text_arg(call, 1);
    if (holds_nul(out.table) || holds_nul(out.column)) {
        report_nul_argument(fn, kLayoutFdo, holds_nul(out.table) ? 0 : 1);
        return false;
    }
    out.srid = call.integer(2);
    out.type = call.integer(3);
    out.dims = call.integer(4);
    const std::string format = text_arg(call, 5);
    if (out.type < 1 || out.type > 7) {
        report(Message::IllegalGeometryType, fn);
        return false;
    }
    if (out.dims < 2 || out.dims > 4) {
        report(Message::DimensionTwoToFour, fn);
        return false;
    }
    for (const char *known : {"WKT", "WKB", "FGF"})
        if (format.size() == 3 && strcasecmp(format.c_str(), known) == 0) out.format = known;
    if (out.format.empty()) {
        report(Message::GeometryFormat, fn);
        return false;
    }
    return true;
}

bool register_fdo_column(sqlite3 *db, const std::string &catalogue_name, const FdoColumnArgs &a, std::string &error) {
    Stmt ins = prepare(db,
                       "INSERT INTO main.geometry_columns (f_table_name, f_geometry_column, geometry_type, "
                       "coord_dimension, srid, geometry_format) VALUES (?, ?, ?, ?, ?, ?)");
    if (!ins) {
        error = sqlite3_errmsg(db);
        return false;
    }
    sqlite3_bind_text(ins.get(), 1, catalogue_name.data(), int(catalogue_name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(ins.get(), 2, a.column.data(), int(a.column.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(ins.get(), 3, a.type);
    sqlite3_bind_int(ins.get(), 4, a.dims);
    sqlite3_bind_int(ins.get(), 5, a.srid > 0 ? a.srid : -1);
    sqlite3_bind_text(ins.get(), 6, a.format.data(), int(a.format.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(ins.get()) != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
    }
    return true;
}

// A stored value is valid when it is NULL, or decodes in the column's format
// to a geometry of the registered type (the formats carry no SRID: the
// registered one is what the wrapper gives them).  Running out of memory
// throws std::bad_alloc.
bool valid_stored_value(const FdoColumnArgs &a, sqlite3_stmt *q) {
    const int type = sqlite3_column_type(q, 0);
    if (type == SQLITE_NULL) return true;
    GeomPtr geom;
    if (a.format == "WKT") {
        if (type != SQLITE_TEXT) return false;
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(q, 0));
        if (!text) throw std::bad_alloc();
        geom = parse_wkt(text, std::strlen(text), -1);
    } else {
        if (type != SQLITE_BLOB) return false;
        const auto *bytes = static_cast<const unsigned char *>(sqlite3_column_blob(q, 0));
        const int size = sqlite3_column_bytes(q, 0);
        if (!bytes || size <= 0) return false;
        geom = a.format == "WKB" ? decode_wkb(bytes, size_t(size)) : decode_fgf(bytes, size_t(size));
    }
    return geom && orbeGeometryType(geom.get()) == a.type;
}

enum class Check { kPassed, kFailed, kNoMemory };

Check validate_fdo_column(sqlite3 *db, const FdoColumnArgs &a) {
    // The column is qualified by the table: a bare "name" that is no column
    // would be read as a string literal, and an empty table would then
    // register a column it does not have.  The table is main's, named by
    // itself as its alias (so the engine's messages name it as written).
    const std::string table = quote_identifier(a.table);
    Stmt q = prepare(db, "SELECT " + table + "." + quote_identifier(a.column) + " FROM main." + table + " AS " + table);
    if (!q) {
        if (out_of_memory(db)) return Check::kNoMemory;
        report(Message::ValidationStep, "recoverFDOGeomColumn", sqlite3_errcode(db), sqlite3_errmsg(db));
        return Check::kFailed;
    }
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW)
        if (!valid_stored_value(a, q.get())) return Check::kFailed;
    if (rc != SQLITE_DONE) {
        if (rc == SQLITE_NOMEM) return Check::kNoMemory;
        report(Message::ValidationStep, "recoverFDOGeomColumn", sqlite3_errcode(db), sqlite3_errmsg(db));
        return Check::kFailed;
    }
    return Check::kPassed;
}

// The distinct table names registered in the FDO geometry_columns, each with
// its whole byte length.  kFailed when the database is not in the FDO layout
// or the query fails.
Check fdo_tables(sqlite3 *db, std::vector<std::string> &names) {
    if (checkSpatialMetaData(db) != kLayoutFdo) return Check::kFailed;
    Stmt q = prepare(db, "SELECT DISTINCT f_table_name FROM main.geometry_columns");
    if (!q) return out_of_memory(db) ? Check::kNoMemory : Check::kFailed;
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        const unsigned char *name = sqlite3_column_text(q.get(), 0);
        if (name)
            names.emplace_back(reinterpret_cast<const char *>(name), size_t(sqlite3_column_bytes(q.get(), 0)));
        else if (sqlite3_column_type(q.get(), 0) != SQLITE_NULL)
            return Check::kNoMemory;
    }
    if (rc == SQLITE_DONE) return Check::kPassed;
    return rc == SQLITE_NOMEM ? Check::kNoMemory : Check::kFailed;
}

// ---- reading a stored CREATE VIRTUAL TABLE statement -----------------------

// One token of SQL text: a word (keyword or bare name), a quoted name with
// its quotes removed, or one punctuation character.
struct Token {
    enum Kind { kEnd, kWord, kQuoted, kPunct } kind = kEnd;
    std::string text;
};

bool word_char(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

// Reads the token at i (after blanks and comments) and moves i past it.
// A quoted name or comment without its end gives kEnd.
Token next_token(const std::string &sql, size_t &i) {
    const size_t n = sql.size();
    for (;;) {
        while (i < n && std::isspace(static_cast<unsigned char>(sql[i]))) i++;
        if (i + 1 < n && sql[i] == '-' && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n') i++;
        } else if (i + 1 < n && sql[i] == '/' && sql[i + 1] == '*') {
            const size_t close = sql.find("*/", i + 2);
            if (close == std::string::npos) return Token();
            i = close + 2;
        } else {
            break;
        }
    }
    Token t;
    if (i >= n) return t;
    const char c = sql[i];
    if (c == '"' || c == '\'' || c == '`' || c == '[') {
        const char close = c == '[' ? ']' : c;
        for (size_t j = i + 1; j < n; j++) {
            if (sql[j] != close) {
                t.text += sql[j];
            } else if (close != ']' && j + 1 < n && sql[j + 1] == close) {
                t.text += close;
                j++;
            } else {
                t.kind = Token::kQuoted;
                i = j + 1;
                return t;
            }
        }
        return Token();
    }
    if (word_char(static_cast<unsigned char>(c))) {
        const size_t start = i;
        while (i < n && word_char(static_cast<unsigned char>(sql[i]))) i++;
        t.kind = Token::kWord;
        t.text = sql.substr(start, i - start);
        return t;
    }
    t.kind = Token::kPunct;
    t.text = std::string(1, c);
    i++;
    return t;
}

bool is_keyword(const Token &t, const char *word) {
    return t.kind == Token::kWord && strcasecmp(t.text.c_str(), word) == 0;
}

bool is_name(const Token &t) { return t.kind == Token::kWord || t.kind == Token::kQuoted; }

// The module a stored "CREATE VIRTUAL TABLE [IF NOT EXISTS] [schema.]name
// USING module ..." statement names, read token by token (a quoted name may
// hold any words, USING among them); empty for any other statement.
std::string virtual_table_module(const std::string &sql) {
    size_t i = 0;
    for (const char *word : {"CREATE", "VIRTUAL", "TABLE"})
        if (!is_keyword(next_token(sql, i), word)) return std::string();
    size_t after_table = i;
    if (is_keyword(next_token(sql, i), "IF")) {
        if (!is_keyword(next_token(sql, i), "NOT") || !is_keyword(next_token(sql, i), "EXISTS")) return std::string();
    } else {
        i = after_table;
    }
    if (!is_name(next_token(sql, i))) return std::string();
    Token t = next_token(sql, i);
    if (t.kind == Token::kPunct && t.text == ".") {
        if (!is_name(next_token(sql, i))) return std::string();
        t = next_token(sql, i);
    }
    if (!is_keyword(t, "USING")) return std::string();
    const Token module = next_token(sql, i);
    return is_name(module) ? module.text : std::string();
}

bool creates_virtual_fdo(const std::string &sql) {
    return strcasecmp(virtual_table_module(sql).c_str(), "VirtualFDO") == 0;
}

// The wrapper of table t: its name and the two statements of AutoFDOStart,
// both on the main database.
struct Wrapper {
    std::string name, drop, create;
    explicit Wrapper(const std::string &t)
        : name("fdo_" + t), drop("DROP TABLE IF EXISTS main." + quote_identifier(name)),
          create("CREATE VIRTUAL TABLE main." + quote_identifier(name) + " USING VirtualFDO(" + quote_identifier(t) +
                 ")") {}
};

// Whether the wrapper's name may be dropped: no table of that name exists in
// the main database, or it is a VirtualFDO table.  A table that merely bears
// the name (a real table fdo_x, itself registered as an FDO table, say, or a
// virtual table of another module) is never dropped.
Check wrapper_name_free(sqlite3 *db, const Wrapper &w) {
    Stmt q = prepare(db, "SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name LIKE ? ESCAPE '\\'");
    if (!q) return out_of_memory(db) ? Check::kNoMemory : Check::kFailed;
    const std::string pattern = like_exact(w.name);
    sqlite3_bind_text(q.get(), 1, pattern.data(), int(pattern.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        const char *sql = reinterpret_cast<const char *>(sqlite3_column_text(q.get(), 0));
        if (!sql && sqlite3_column_type(q.get(), 0) != SQLITE_NULL) return Check::kNoMemory;
        if (!sql || !creates_virtual_fdo(std::string(sql, size_t(sqlite3_column_bytes(q.get(), 0)))))
            return Check::kFailed;
    }
    if (rc == SQLITE_DONE) return Check::kPassed;
    return rc == SQLITE_NOMEM ? Check::kNoMemory : Check::kFailed;
}

// Runs one statement of AutoFDOStart / AutoFDOStop.
Check exec_quiet(sqlite3 *db, const std::string &sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return Check::kPassed;
    return out_of_memory(db) ? Check::kNoMemory : Check::kFailed;
}

// The first steps of Add/RecoverFDOGeometryColumn: the argument checks, then
// the table lookup (name receives the catalogue's spelling).  On failure
// writes the function's line, sets its result (0, or NULL when the lookup
// itself failed, SQLITE_NOMEM when memory ran out) and returns false.
bool start_column_call(const Call &call, const char *fn, FdoColumnArgs &a, std::string &name) {
    if (!read_fdo_column_args(call, fn, a)) {
        call.int_result(0);
        return false;
    }
    const std::string &table = a.table;
    std::string error;
    const Lookup lookup = find_table(call.db(), table, name, error);
    if (lookup == Lookup::Found) return true;
    if (lookup == Lookup::Failed && out_of_memory(call.db())) {
        sqlite3_result_error_nomem(call.context());
        return false;
    }
    report_lookup(call, fn, lookup, table, error);
    return false;
}

// Runs an SQL function's body; running out of memory anywhere in it is
// answered as SQLITE_NOMEM, never as a result.
template <void (*Body)(const Call &)>
void run_fdo_function(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    try {
        Body(call);
    } catch (const std::bad_alloc &) {
        sqlite3_result_error_nomem(ctx);
    }
}

// Answers 0 after a failed statement whose message was written, or
// SQLITE_NOMEM when the failure was running out of memory.
void fail(const Call &call, const char *fn, const std::string &error) {
    if (out_of_memory(call.db())) return sqlite3_result_error_nomem(call.context());
    report(Message::Error, fn, error);
    call.int_result(0);
}

void init_fdo_metadata(const Call &call) {
    std::string error;
    for (const char *sql : kFdoTables) {
        if (!exec_sql(call.db(), sql, error)) {
            if (out_of_memory(call.db())) return sqlite3_result_error_nomem(call.context());
            // kept: the classic line misspells the function "InitFDOSpatiaMetaData";
            // pinned by test_init_and_layout (test_fdo.py).
            report(Message::Error, "InitFDOSpatiaMetaData", error);
            return call.int_result(0);
        }
    }
    call.int_result(1);
}

void add_fdo_column(const Call &call) {
    FdoColumnArgs a;
    std::string name, error;
    if (!start_column_call(call, "AddFDOGeometryColumn", a, name)) return;
    const std::string alter =
        "ALTER TABLE main." + quote_identifier(a.table) + " ADD COLUMN " + quote_identifier(a.column) + " BLOB";
    // kept: when the registration fails, the column the ALTER added stays
    // (test_add_column pins it).
    if (!exec_sql(call.db(), alter, error) || !register_fdo_column(call.db(), name, a, error))
        return fail(call, "AddFDOGeometryColumn", error);
    call.int_result(1);
}

void recover_fdo_column(const Call &call) {
    FdoColumnArgs a;
    std::string name, error;
    if (!start_column_call(call, "RecoverFDOGeometryColumn", a, name)) return;
    switch (validate_fdo_column(call.db(), a)) {
        case Check::kNoMemory: return sqlite3_result_error_nomem(call.context());
        case Check::kFailed: report(Message::ValidationFailed, "RecoverFDOGeometryColumn"); return call.int_result(0);
        case Check::kPassed: break;
    }
    if (!register_fdo_column(call.db(), name, a, error)) return fail(call, "RecoverFDOGeometryColumn", error);
    call.int_result(1);
}

void discard_fdo_column(const Call &call) {
    const char *fn = "DiscardFDOGeometryColumn";
    const NamedArgument *args = registration_arguments(kLayoutFdo);
    for (int i = 0; i < 2; i++)
        if (!argument_kind_fits(call, fn, args, i)) return call.int_result(0);
    const std::string table = text_arg(call, 0), column = text_arg(call, 1);
    if (holds_nul(table) || holds_nul(column)) {
        report_nul_argument(fn, kLayoutFdo, holds_nul(table) ? 0 : 1);
        return call.int_result(0);
    }
    Stmt del = prepare(call.db(),
                       "DELETE FROM main.geometry_columns WHERE f_table_name LIKE ? ESCAPE '\\' "
                       "AND f_geometry_column LIKE ? ESCAPE '\\'");
    bool ok = false;
    if (del) {
        const std::string table_pattern = like_exact(table), column_pattern = like_exact(column);
        sqlite3_bind_text(del.get(), 1, table_pattern.data(), int(table_pattern.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(del.get(), 2, column_pattern.data(), int(column_pattern.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(del.get()) == SQLITE_DONE;
    }
    if (!ok) return fail(call, fn, sqlite3_errmsg(call.db()));
    call.int_result(1);
}

// AutoFDOStart (create true) and AutoFDOStop: the count of wrappers made, or
// of drop statements run, up to the first failure.  A registered name that
// holds a NUL byte names no table: it counts as a failure.
void auto_fdo(const Call &call, bool create) {
    std::vector<std::string> names;
    switch (fdo_tables(call.db(), names)) {
        case Check::kNoMemory: return sqlite3_result_error_nomem(call.context());
        case Check::kFailed: return call.int_result(0);
        case Check::kPassed: break;
    }
    int count = 0;
    for (const std::string &t : names) {
        if (holds_nul(t)) break;
        const Wrapper w(t);
        Check step = wrapper_name_free(call.db(), w);
        if (step == Check::kPassed) step = exec_quiet(call.db(), w.drop);
        if (step == Check::kPassed && create) step = exec_quiet(call.db(), w.create);
        if (step == Check::kNoMemory) return sqlite3_result_error_nomem(call.context());
        if (step == Check::kFailed) break;
        count++;
    }
    call.int_result(count);
}

void auto_fdo_start(const Call &call) { auto_fdo(call, true); }
void auto_fdo_stop(const Call &call) { auto_fdo(call, false); }

}  // namespace

void fn_InitFDOSpatialMetaData(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    run_fdo_function<init_fdo_metadata>(ctx, argc, argv);
}

void fn_AddFDOGeometryColumn(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    run_fdo_function<add_fdo_column>(ctx, argc, argv);
}

void fn_RecoverFDOGeometryColumn(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    run_fdo_function<recover_fdo_column>(ctx, argc, argv);
}

void fn_DiscardFDOGeometryColumn(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    run_fdo_function<discard_fdo_column>(ctx, argc, argv);
}

void fn_AutoFDOStart(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    run_fdo_function<auto_fdo_start>(ctx, argc, argv);
}

void fn_AutoFDOStop(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    run_fdo_function<auto_fdo_stop>(ctx, argc, argv);
}

}  // namespace nerita::sql
