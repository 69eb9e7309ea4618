// columns.cpp -- registering geometry columns in geometry_columns:
//
//     SELECT AddGeometryColumn('roads', 'geom', 4326, 'LINESTRING', 2 [, 1]);
//     SELECT RecoverGeometryColumn('roads', 'geom', 4326, 'LINESTRING', 2);
//     SELECT DiscardGeometryColumn('roads', 'geom');
//
// AddGeometryColumn adds the column (ALTER TABLE) and registers it;
// RecoverGeometryColumn registers an existing column once every value in it
// is a geometry of the right class and SRID; both then write the column's
// triggers.  DiscardGeometryColumn removes the registration and the
// triggers, and leaves the column, its data and any index table in place.
//
// Each call runs in one savepoint: a registration that fails leaves neither
// the new column nor a row of geometry_columns behind.  Names are taken
// whole and exactly (ASCII case ignored, as the engine compares names);
// every statement names main, where the metadata lives.
#include <cstring>
#include <string>
#include <vector>

#include "encodings/nerita_blob.h"
#include "sql/call.h"
#include "sql/functions.h"
#include "sql/metadata.h"
#include "sql/report.h"

namespace nerita::sql {
namespace {

struct Registration {
    std::string table, column;
    int srid = 0;
    int type_code = 0;
    const char *type_name = nullptr;
    bool not_null = false;
};

// Argument checks shared by AddGeometryColumn and RecoverGeometryColumn:
// kinds, names, type name, dimension.  Writes the message and answers 0 on
// failure.
bool read_registration(const Call &call, const char *fn, Registration &r) {
    const NamedArgument *args = registration_arguments(kLayoutNative);
    for (int i = 0; i < call.argc() && i < kRegistrationArgs; i++) {
        if (argument_kind_fits(call, fn, args, i)) continue;
        call.int_result(0);
        return false;
    }
    for (int i = 0; i < 2; i++) {
        if (read_name(call, i, i == 0 ? r.table : r.column)) continue;
        report_nul_argument(fn, kLayoutNative, i);
        call.int_result(0);
        return false;
    }
    const char *type = call.text(3);
    if (!type || std::strlen(type) != size_t(call.text_bytes(3)) || !geometry_type_code(type, r.type_code)) {
        report(Message::IllegalGeometryType, fn);
        call.int_result(0);
        return false;
    }
    if (call.integer(4) != 2) {
        report(Message::DimensionOnlyTwo, fn);
        call.int_result(0);
        return false;
    }
    r.srid = call.integer(2);
    r.type_name = geometry_type_name(r.type_code);
    r.not_null = call.argc() > 5 && call.integer(5) != 0;
    return true;
}

// Whether `name` of main is a shadow table of a virtual table (the R*Tree's
// _node, _parent and _rowid tables among them).
bool is_shadow_table(sqlite3 *db, const std::string &name) {
    Stmt stmt = prepare(db, "SELECT type FROM pragma_table_list WHERE schema = 'main' AND name = ?1");
    if (!stmt) return false;
    bind_texts(stmt.get(), {name});
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) return false;
    const auto *type = reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 0));
    return type && std::strcmp(type, "shadow") == 0;
}

// Whether the table has the column (ASCII case ignored).
bool has_column(sqlite3 *db, const std::string &table, const std::string &column) {
    Stmt stmt = prepare(db, "SELECT 1 FROM pragma_table_xinfo(?1, 'main') WHERE name = ?2 COLLATE NOCASE");
    if (!stmt) return false;
    bind_texts(stmt.get(), {table, column});
    return sqlite3_step(stmt.get()) == SQLITE_ROW;
}

// The refusals of both registration functions, checked before anything is
// written: a shadow table, and a column whose derived trigger and index
// names belong to another registered column.  Writes the line and answers 0.
bool may_register(const Call &call, const char *fn, const Registration &r, const std::string &catalogue_name) {
    sqlite3 *db = call.db();
    if (is_shadow_table(db, catalogue_name)) {
        report(Message::ShadowTable, fn, r.table);
        call.int_result(0);
        return false;
    }
    std::pair<std::string, std::string> other;
    std::string error;
    if (derived_names_taken(db, catalogue_name, r.column, other, error)) {
        report(Message::NamesShared, fn, catalogue_name, r.column, other.first, other.second);
        call.int_result(0);
        return false;
    }
    if (!error.empty()) {
        report(Message::Error, fn, error);
        call.int_result(0);
        return false;
    }
    return true;
}

// Steps 1-4 of both registration functions; false when the call is over
// (its result already set, or left NULL when the lookup itself failed).
bool locate_table(const Call &call, const char *fn, const Registration &r, std::string &catalogue_name) {
    std::string error;
    const Lookup lookup = find_table(call.db(), r.table, catalogue_name, error);
    if (lookup == Lookup::Found) return may_register(call, fn, r, catalogue_name);
    report_lookup(call, fn, lookup, r.table, error);
    return false;
}

bool register_column(sqlite3 *db, const std::string &catalogue_name, const Registration &r, std::string &error) {
    const std::string srid = r.srid <= 0 ? "-1" : std::to_string(r.srid);
    const std::string sql =
        "INSERT INTO main.geometry_columns (f_table_name, f_geometry_column, type, "
        "coord_dimension, srid, spatial_index_enabled) VALUES ('" +
        escape_literal_body(catalogue_name) + "', '" + escape_literal_body(r.column) + "', '" + r.type_name + "', 2, " +
        srid + ", 0)";
    return exec_sql(db, sql, error);
}

enum class Validation { Valid, Invalid, Failed };

// Every value of the column must be a decodable geometry with exactly the
// SRID given and the declared class (any class for GEOMETRY).
Validation validate_column(sqlite3 *db, const Registration &r) {
    const std::string sql =
        "SELECT \"" + escape_identifier_body(r.column) + "\" FROM main.\"" + escape_identifier_body(r.table) + "\"";
    Stmt stmt = prepare(db, sql);
    if (!stmt) return Validation::Failed;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(stmt.get()); i++) {
            if (sqlite3_column_type(stmt.get(), i) != SQLITE_BLOB) return Validation::Invalid;
            const auto *b = static_cast<const unsigned char *>(sqlite3_column_blob(stmt.get(), i));
            const int n = sqlite3_column_bytes(stmt.get(), i);
            GeomPtr g = n > 0 ? decode_nerita_blob(b, size_t(n)) : GeomPtr();
            if (!g || g->srid != r.srid || !geometry_class_fits(r.type_code, orbeGeometryType(g.get())))
                return Validation::Invalid;
        }
    }
    return rc == SQLITE_DONE ? Validation::Valid : Validation::Failed;
}

// The registration itself, in one savepoint: the statement that adds the
// column (none when it exists already), the geometry_columns row, then the
// triggers.  Answers 1, or writes the line and answers 0 with nothing left
// behind.
void register_in_savepoint(const Call &call, const char *fn, const Registration &r, const std::string &catalogue_name,
                           const std::string &alter) {
    sqlite3 *db = call.db();
    std::string error;
    Savepoint savepoint(db);
    if (!savepoint.open(error) || (!alter.empty() && !exec_sql(db, alter, error)) ||
        !register_column(db, catalogue_name, r, error)) {
        report(Message::Error, fn, error);
        return call.int_result(0);
    }
    // kept: a failure of the trigger builder is reported on its own line and
    // the registration still answers 1 (the builder undoes only its own
    // work; test_failed_catalogue_lookups).
    updateTableTriggers(db, catalogue_name, r.column, NameMatch::Exact, fn);
    if (!savepoint.release(error)) {
        report(Message::Error, fn, error);
        return call.int_result(0);
    }
    call.int_result(1);
}

}  // namespace

// AddGeometryColumn(table, column, srid, geometry_type, dimension [, not_null])
void fn_AddGeometryColumn(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    Registration r;
    if (!read_registration(call, "AddGeometryColumn", r)) return;
    std::string catalogue_name;
    if (!locate_table(call, "AddGeometryColumn", r, catalogue_name)) return;
    std::string alter = "ALTER TABLE main.\"" + escape_identifier_body(r.table) + "\" ADD COLUMN \"" +
                        escape_identifier_body(r.column) + "\" " + r.type_name;
    if (r.not_null) alter += " NOT NULL DEFAULT ''";
    register_in_savepoint(call, "AddGeometryColumn", r, catalogue_name, alter);
}

// RecoverGeometryColumn(table, column, srid, geometry_type, dimension)
void fn_RecoverGeometryColumn(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    Registration r;
    if (!read_registration(call, "RecoverGeometryColumn", r)) return;
    sqlite3 *db = call.db();
    std::string catalogue_name;
    if (!locate_table(call, "RecoverGeometryColumn", r, catalogue_name)) return;
    if (!has_column(db, catalogue_name, r.column)) {
        report(Message::ColumnMissing, "RecoverGeometryColumn", r.column);
        return call.int_result(0);
    }
    switch (validate_column(db, r)) {
        case Validation::Valid: break;
        case Validation::Failed:
            report(Message::ValidationStep, "recoverGeomColumn", sqlite3_errcode(db), sqlite3_errmsg(db));
            [[fallthrough]];
        case Validation::Invalid: report(Message::ValidationFailed, "RecoverGeometryColumn"); return call.int_result(0);
    }
    register_in_savepoint(call, "RecoverGeometryColumn", r, catalogue_name, std::string());
}

// DiscardGeometryColumn(table, column)
void fn_DiscardGeometryColumn(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    Call call(ctx, argc, argv);
    std::string names[2];
    if (!read_name_arguments(call, "DiscardGeometryColumn", names[0], names[1])) return;
    const std::string &table = names[0], &column = names[1];
    sqlite3 *db = call.db();
    std::string error;
    Savepoint savepoint(db);
    bool ok =
        savepoint.open(error) && exec_bound(db,
                                            "DELETE FROM main.geometry_columns WHERE f_table_name LIKE ?1 ESCAPE '\\' "
                                            "AND f_geometry_column LIKE ?2 ESCAPE '\\'",
                                            {like_exact(table), like_exact(column)}, error);
    // The triggers named after table.column may be another registered
    // column's (a_b.c for a.b_c): those stay.
    std::pair<std::string, std::string> other;
    const bool taken = ok && derived_names_taken(db, table, column, other, error);
    if (ok && !error.empty()) ok = false;
    const std::string derived = escape_identifier_body(table) + "_" + escape_identifier_body(column);
    for (const ColumnTrigger &trigger : kColumnTriggers) {
        if (!ok || taken) break;
        ok = exec_sql(db, std::string("DROP TRIGGER IF EXISTS main.\"") + trigger.prefix + derived + "\"", error);
    }
    if (!ok || !savepoint.release(error)) {
        report(Message::Error, "DiscardGeometryColumn", error);
        return call.int_result(0);
    }
    // kept: 1 also when no such column was registered (the DELETE matched
    // nothing); pinned by test_discard (test_spatial_tables.py).
    call.int_result(1);
}

}  // namespace nerita::sql
