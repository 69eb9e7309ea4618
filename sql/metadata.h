// metadata.h -- the native spatial metadata as seen from C++: the layout
// test, the geometry type names, the trigger builder, and the small SQL
// helpers that every metadata, registration and index function shares.
//
// Names are never spliced raw into SQL text: identifiers go through
// escape_identifier_body() inside "...", literals through
// escape_literal_body() inside '...', and catalogue lookups bind the name
// as a parameter (like_exact() turns a name into a LIKE pattern that
// matches that name alone, case-insensitively, with ESCAPE '\').
#ifndef NERITA_SQL_METADATA_H
#define NERITA_SQL_METADATA_H

#include <string>
#include <vector>

#include "sql/engine.h"

namespace nerita::sql {

// Layout codes of a database's metadata tables.
constexpr int kLayoutNone = 0;
constexpr int kLayoutNative = 1;
constexpr int kLayoutFdo = 2;

// Values of geometry_columns.spatial_index_enabled.
constexpr int kIndexNone = 0;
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

// (Re)creates the constraint and index / cache triggers of every registered
// column whose table and column names equal table and column (ASCII case
// ignored), and creates or refills its idx_ table or (re)creates its
// cache_ table.  Failures are reported on standard error.
void updateTableTriggers(sqlite3 *db, const std::string &table, const std::string &column);

// ---- SQL text helpers ------------------------------------------------------
// (escape_identifier_body, escape_literal_body and like_exact are declared
// with the other quoting helpers in sql/engine.h.)

// Runs one or more statements with sqlite3_exec; on failure error holds the
// engine's text.
bool exec_sql(sqlite3 *db, const std::string &sql, std::string &error);
// Prepares sql, binds texts to ?1, ?2 ... and steps it to the end.
bool exec_bound(sqlite3 *db, const std::string &sql, const std::vector<std::string> &texts, std::string &error);
// Binds texts to ?1, ?2 ... of a prepared statement.
void bind_texts(sqlite3_stmt *stmt, const std::vector<std::string> &texts);

}  // namespace nerita::sql

#endif
