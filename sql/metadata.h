// metadata.h -- the native spatial metadata as seen from C++: the layout
// test, the geometry type names, the trigger builder, and the small SQL
// helpers that every metadata, registration and index function shares.
//
// Names are never spliced raw into SQL text: identifiers go through
// escape_identifier_body() inside "...", literals through
// escape_literal_body() inside '...', and catalogue lookups bind the name
// as a parameter (like_exact() turns a name into a LIKE pattern that
// matches that name alone, case-insensitively, with ESCAPE '\').  The
// index functions and the trigger builder bind their arguments as LIKE
// patterns, % and _ being wildcards there.
//
// Every statement names its schema: the metadata, the registered tables and
// their triggers and index tables all live in main, never in temp or in an
// attached database that happens to hold the same names.
#ifndef NERITA_SQL_METADATA_H
#define NERITA_SQL_METADATA_H

#include <string>
#include <utility>
#include <vector>

#include "sql/engine.h"

namespace nerita::sql {

// Layout codes of a database's metadata tables.
constexpr int kLayoutNone = 0;
constexpr int kLayoutNative = 1;
constexpr int kLayoutFdo = 2;

// Values of geometry_columns.spatial_index_enabled (0: no index).
constexpr int kIndexRTree = 1;
constexpr int kIndexMbrCache = 2;

// Code of the generic "GEOMETRY" type: any class.
constexpr int kAnyGeometry = -1;

// 0 none, 1 native, 2 FDO (a database with both column sets counts as native).
int checkSpatialMetaData(sqlite3 *db);

// "POINT" ... "GEOMETRYCOLLECTION" (codes 1..7) and "GEOMETRY" (-1), matched
// without regard to ASCII case.  False for any other name.
bool geometry_type_code(const char *name, int &code);
// The capitalised name of a code (1..7 or -1); null for any other code.
const char *geometry_type_name(int code);
// Whether a geometry of class cls fits a column declared with code.
inline bool geometry_class_fits(int code, int cls) { return code == kAnyGeometry || code == cls; }

// How the trigger builder matches its table and column arguments against
// geometry_columns: as LIKE patterns (case-insensitive, % and _ wildcards),
// or as the exact names of one registration.
enum class NameMatch { Pattern, Exact };

// (Re)creates the constraint and index / cache triggers of every matching
// registered column, and creates or refills its idx_ table or (re)creates
// its cache_ table, all inside one savepoint.  False when it failed or
// refused (a column whose derived names belong to another registered
// column, a table with no free rowid alias, an idx_ or cache_ name taken by
// another kind of table): its line is written on standard error, refusals
// in the form "<fn>() error: ...", and everything it did is undone.
bool updateTableTriggers(sqlite3 *db, const std::string &table, const std::string &column, NameMatch match,
                         const char *fn);

// ---- the triggers of a registered column -----------------------------------

// What a trigger of a registered column does: the type and SRID check, the
// upkeep of the R*Tree index or of the MBR cache, or nothing any more (the
// type and SRID triggers of earlier versions, only ever dropped).
enum class TriggerKind { Constraint, Index, Cache, Legacy };
enum class TriggerEvent { Insert, Update, Delete };

struct ColumnTrigger {
    const char *prefix;  // the trigger is named prefix + table + "_" + column
    TriggerKind kind;
    TriggerEvent event;
};

// Every trigger a registered column can carry, in the order
// DiscardGeometryColumn drops them; the builder writes the kinds in the
// order Legacy (dropped), Constraint, Index, Cache.
inline constexpr ColumnTrigger kColumnTriggers[] = {
    {"ggi_", TriggerKind::Constraint, TriggerEvent::Insert}, {"ggu_", TriggerKind::Constraint, TriggerEvent::Update},
    {"gii_", TriggerKind::Index, TriggerEvent::Insert},      {"giu_", TriggerKind::Index, TriggerEvent::Update},
    {"gid_", TriggerKind::Index, TriggerEvent::Delete},      {"gci_", TriggerKind::Cache, TriggerEvent::Insert},
    {"gcu_", TriggerKind::Cache, TriggerEvent::Update},      {"gcd_", TriggerKind::Cache, TriggerEvent::Delete},
    {"gti_", TriggerKind::Legacy, TriggerEvent::Insert},     {"gtu_", TriggerKind::Legacy, TriggerEvent::Update},
    {"gsi_", TriggerKind::Legacy, TriggerEvent::Insert},     {"gsu_", TriggerKind::Legacy, TriggerEvent::Update},
};

// ---- shared checks ---------------------------------------------------------

class Call;  // sql/call.h

// One argument of the metadata functions as their messages name it; kind
// 'T' (String) or 'I' (Integer).
struct NamedArgument {
    const char *name;
    char kind;
};

// The arguments of the registration functions, for the native layout
// (AddGeometryColumn, RecoverGeometryColumn) and the FDO layout
// (AddFDOGeometryColumn, RecoverFDOGeometryColumn); the discard and index
// functions take the first two, the table and column names.  layout is
// kLayoutNative or kLayoutFdo.
constexpr int kRegistrationArgs = 6;
const NamedArgument *registration_arguments(int layout);

// Whether argument i is of the kind args[i] names.  If not, writes
// "<fn>() error: argument <i+1> [<name>] is not of the <String|Integer> type".
bool argument_kind_fits(const Call &call, const char *fn, const NamedArgument *args, int i);

// Writes the refusal of name argument i (0 table, 1 column) that holds a
// NUL byte, in the wording of the layout's functions.
void report_nul_argument(const char *fn, int layout, int i);

// The table and column arguments of the native discard and index
// functions, each tested for TEXT then read whole in turn.  On the first
// fault writes its line, answers 0 and returns false.
bool read_name_arguments(const Call &call, const char *fn, std::string &table, std::string &column);

// How a table lookup ended.
enum class Lookup { Found, Missing, Failed };

// The catalogue spelling of `table` among main's tables (the last match of
// a case-insensitive comparison, % and _ taken literally), with its whole
// byte length.  Failed sets error to the engine's text.
Lookup find_table(sqlite3 *db, const std::string &table, std::string &name, std::string &error);

// Writes the line of a lookup that found no table, and answers: SQL NULL
// after a failed lookup ("<fn>: \"<error>\""), 0 for a missing table
// ("<fn>() error: table '<table>' does not exists").
void report_lookup(const Call &call, const char *fn, Lookup lookup, const std::string &table, const std::string &error);

// Reads TEXT argument i as a name of its whole byte length.  False when the
// name holds a NUL byte: the engine would read it cut at the NUL, and act
// on another name.
bool read_name(const Call &call, int i, std::string &name);

// The name under which the rows' real rowid can be read in `table` of schema:
// the first of ROWID, _ROWID_ and OID that no column of the table takes.
// Null when all three are taken, or the table has no rowid.
const char *rowid_alias(sqlite3 *db, const std::string &table, const std::string &schema = "main");

// Per-column objects are named prefix + table + "_" + column, so two
// columns can derive the same names (a_b.c and a.b_c).  Finds a registered
// column, other than table.column itself, whose derived names equal
// table.column's (ASCII case ignored, as the engine compares names).
// Answers false and leaves other empty when there is none or the lookup
// fails (error set then).
bool derived_names_taken(sqlite3 *db, const std::string &table, const std::string &column,
                         std::pair<std::string, std::string> &other, std::string &error);

// One savepoint around a call: rolled back and released on destruction
// unless release() succeeded.  The engine may already have ended the
// transaction (a RAISE(ROLLBACK) of a metadata trigger); the rollback then
// has nothing left to undo.
class Savepoint {
public:
    explicit Savepoint(sqlite3 *db);
    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;
    ~Savepoint();
    // Whether the savepoint was opened; error holds the engine's text if not.
    bool open(std::string &error) const;
    bool release(std::string &error);

private:
    sqlite3 *db_;
    bool open_ = false;
    std::string error_;
};

}  // namespace nerita::sql

#endif
