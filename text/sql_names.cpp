// sql_names.cpp -- checks for names and values that a host program places
// into SQL text it builds: whether a name can stand unquoted as an
// identifier, whether it is an SQLite keyword or a standard SQL reserved
// word, and cleaning a text for use between single quotes.  C functions for
// hosts; the library's own SQL quotes names itself.
#include <cstring>

#include "nerita/text.h"

namespace {

// Both lists end with a null entry and are searched from the first word.
// clang-format off
const char *const kSqliteKeywords[] = {
    "ALL", "ALTER", "AND", "AS", "AUTOINCREMENT", "BETWEEN", "BY", "CASE", "CHECK", "COLLATE",
    "COMMIT", "CONSTRAINT", "CREATE", "CROSS", "DEFAULT", "DEFERRABLE", "DELETE", "DISTINCT",
    "DROP", "ELSE", "ESCAPE", "EXCEPT", "FOREIGN", "FROM", "FULL", "GLOB", "GROUP", "HAVING", "IN",
    "INDEX", "INNER", "INSERT", "INTERSECT", "INTO", "IS", "ISNULL", "JOIN", "LEFT", "LIKE",
    "LIMIT", "NATURAL", "NOT", "NOTNULL", "NULL", "ON", "OR", "ORDER", "OUTER", "PRIMARY",
    "REFERENCES", "RIGHT", "ROLLBACK", "SELECT", "SET", "TABLE", "THEN", "TO", "TRANSACTION",
    "UNION", "UNIQUE", "UPDATE", "USING", "VALUES", "WHEN", "WHERE", nullptr,
};

// Neither list contains the other: GLOB, INDEX and LIMIT are only in the SQLite list, ABSOLUTE
// only in this one. A host that wants to avoid both sets has to ask both functions.
const char *const kSqlReservedWords[] = {
    "ABSOLUTE", "ACTION", "ADD", "AFTER", "ALL", "ALLOCATE", "ALTER", "AND", "ANY", "ARE", "ARRAY",
    "AS", "ASC", "ASENSITIVE", "ASSERTION", "ASYMMETRIC", "AT", "ATOMIC", "AUTHORIZATION", "AVG",
    "BEFORE", "BEGIN", "BETWEEN", "BIGINT", "BINARY", "BIT", "BIT_LENGTH", "BLOB", "BOOLEAN",
    "BOTH", "BREADTH", "BY", "CALL", "CALLED", "CASCADE", "CASCADED", "CASE", "CAST", "CATALOG",
    "CHAR", "CHARACTER", "CHARACTER_LENGTH", "CHAR_LENGTH", "CHECK", "CLOB", "CLOSE", "COALESCE",
    "COLLATE", "COLLATION", "COLUMN", "COMMIT", "CONDITION", "CONNECT", "CONNECTION", "CONSTRAINT",
    "CONSTRAINTS", "CONSTRUCTOR", "CONTAINS", "CONTINUE", "CONVERT", "CORRESPONDING", "COUNT",
    "CREATE", "CROSS", "CUBE", "CURRENT", "CURRENT_DATE", "CURRENT_DEFAULT_TRANSFORM_GROUP",
    "CURRENT_PATH", "CURRENT_ROLE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_TRANSFORM_GROUP_FOR_TYPE", "CURRENT_USER", "CURSOR", "CYCLE", "DATA", "DATE", "DAY",
    "DEALLOCATE", "DEC", "DECIMAL", "DECLARE", "DEFAULT", "DEFERRABLE", "DEFERRED", "DELETE",
    "DEPTH", "DEREF", "DESC", "DESCRIBE", "DESCRIPTOR", "DETERMINISTIC", "DIAGNOSTICS",
    "DISCONNECT", "DISTINCT", "DO", "DOMAIN", "DOUBLE", "DROP", "DYNAMIC", "EACH", "ELEMENT",
    "ELSE", "ELSEIF", "END", "EQUALS", "ESCAPE", "EXCEPT", "EXCEPTION", "EXEC", "EXECUTE", "EXISTS",
    "EXIT", "EXTERNAL", "EXTRACT", "FALSE", "FETCH", "FILTER", "FIRST", "FLOAT", "FOR", "FOREIGN",
    "FOUND", "FREE", "FROM", "FULL", "FUNCTION", "GENERAL", "GET", "GLOBAL", "GO", "GOTO", "GRANT",
    "GROUP", "GROUPING", "HANDLER", "HAVING", "HOLD", "HOUR", "IDENTITY", "IF", "IMMEDIATE", "IN",
    "INDICATOR", "INITIALLY", "INNER", "INOUT", "INPUT", "INSENSITIVE", "INSERT", "INT", "INTEGER",
    "INTERSECT", "INTERVAL", "INTO", "IS", "ISOLATION", "ITERATE", "JOIN", "KEY", "LANGUAGE",
    "LARGE", "LAST", "LATERAL", "LEADING", "LEAVE", "LEFT", "LEVEL", "LIKE", "LOCAL", "LOCALTIME",
    "LOCALTIMESTAMP", "LOCATOR", "LOOP", "LOWER", "MAP", "MATCH", "MAX", "MEMBER", "MERGE",
    "METHOD", "MIN", "MINUTE", "MODIFIES", "MODULE", "MONTH", "MULTISET", "NAMES", "NATIONAL",
    "NATURAL", "NCHAR", "NCLOB", "NEW", "NEXT", "NO", "NONE", "NOT", "NULL", "NULLIF", "NUMERIC",
    "OBJECT", "OCTET_LENGTH", "OF", "OLD", "ON", "ONLY", "OPEN", "OPTION", "OR", "ORDER",
    "ORDINALITY", "OUT", "OUTER", "OUTPUT", "OVER", "OVERLAPS", "PAD", "PARAMETER", "PARTIAL",
    "PARTITION", "PATH", "POSITION", "PRECISION", "PREPARE", "PRESERVE", "PRIMARY", "PRIOR",
    "PRIVILEGES", "PROCEDURE", "PUBLIC", "RANGE", "READ", "READS", "REAL", "RECURSIVE", "REF",
    "REFERENCES", "REFERENCING", "RELATIVE", "RELEASE", "REPEAT", "RESIGNAL", "RESTRICT", "RESULT",
    "RETURN", "RETURNS", "REVOKE", "RIGHT", "ROLE", "ROLLBACK", "ROLLUP", "ROUTINE", "ROW", "ROWS",
    "SAVEPOINT", "SCHEMA", "SCOPE", "SCROLL", "SEARCH", "SECOND", "SECTION", "SELECT", "SENSITIVE",
    "SESSION", "SESSION_USER", "SET", "SETS", "SIGNAL", "SIMILAR", "SIZE", "SMALLINT", "SOME",
    "SPACE", "SPECIFIC", "SPECIFICTYPE", "SQL", "SQLCODE", "SQLERROR", "SQLEXCEPTION", "SQLSTATE",
    "SQLWARNING", "START", "STATE", "STATIC", "SUBMULTISET", "SUBSTRING", "SUM", "SYMMETRIC",
    "SYSTEM", "SYSTEM_USER", "TABLE", "TABLESAMPLE", "TEMPORARY", "THEN", "TIME", "TIMESTAMP",
    "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO", "TRAILING", "TRANSACTION", "TRANSLATE", "TRANSLATION",
    "TREAT", "TRIGGER", "TRIM", "TRUE", "UNDER", "UNDO", "UNION", "UNIQUE", "UNKNOWN", "UNNEST",
    "UNTIL", "UPDATE", "UPPER", "USAGE", "USER", "USING", "VALUE", "VALUES", "VARCHAR", "VARYING",
    "VIEW", "WHEN", "WHENEVER", "WHERE", "WHILE", "WINDOW", "WITH", "WITHIN", "WITHOUT", "WORK",
    "WRITE", "YEAR", "ZONE", nullptr,
};
// clang-format on

bool ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Fixed ranges rather than isdigit and its kin keep the answer independent of the locale, and no
// byte above 127 ever matches.
bool ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
unsigned char ascii_lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Walks both texts in step and folds only A-Z, so "Select" equals "SELECT". With "IN" and "INT"
// the third step compares the terminator with 't' and returns false, so neither text is read past
// its end.
bool equal_ignoring_ascii_case(const char *a, const char *b) {
    for (;; a++, b++) {
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
        // The two bytes are equal at this point, so a terminator in one means both texts have
        // ended.
        if (!*a) return true;
    }
}

// Gives 1 for a whole-word match and 0 otherwise. A null name is in no list, and an empty one
// matches nothing because no entry is empty.
int in_word_list(const char *const *list, const char *name) {
    if (!name) return 0;
    for (; *list; list++)
        if (equal_ignoring_ascii_case(*list, name)) return 1;
    return 0;
}

// Applies to the text after trimming and quote doubling, not to the text as passed in.
constexpr size_t kCleanedCapacity = 1023;  // bytes, the terminator excluded

}  // namespace

extern "C" {

// Returns 1 for a name that cannot stand unquoted and 0 for one that can, judged by its characters
// alone: "road_2" gives 0, "2road" and "_road" give 1. Keywords are not looked up, so "select"
// also gives 0; the two functions below answer that question.
int orbeIllegalSqlName(const char *name) {
    if (!name || !*name) return 1;
    // The first character has a stricter rule than the rest: digits and underscores are accepted
    // only after a letter.
    if (!ascii_letter(static_cast<unsigned char>(name[0]))) return 1;
    for (const char *p = name; *p; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // Bytes of accented or other non-ASCII characters fall outside all three tests, so such a
        // name counts as illegal.
        if (!ascii_letter(c) && !ascii_digit(c) && c != '_') return 1;
    }
    return 0;
}

int orbeIsReservedSqliteName(const char *name) { return in_word_list(kSqliteKeywords, name); }

int orbeIsReservedSqlName(const char *name) { return in_word_list(kSqlReservedWords, name); }

// Works in place: trailing spaces go and each single quote is doubled, so "it's  " becomes
// "it''s". The text can grow, so the caller's buffer must have room for the result: three quotes
// need seven bytes with the terminator. Calling it again on its own result doubles the quotes once
// more.
void orbeCleanSqlString(char *value) {
    if (!value) return;
    size_t len = std::strlen(value);
    while (len > 0 && value[len - 1] == ' ') len--;
    // Counts the final length before anything is written: the trimmed length plus one for each
    // quote, so "it's" gives 4 + 1 = 5. Leading spaces are kept, and a text of spaces alone ends
    // up empty.
    size_t grown = len;
    for (size_t i = 0; i < len; i++)
        if (value[i] == '\'') grown++;
    // Too long for the cleaned-text capacity: the text stays as it was.
    if (grown > kCleanedCapacity) return;
    // The result is built aside because doubling a quote directly in value would overwrite the
    // next character before it is read. The check above keeps out at 1023 or less, which leaves
    // the last byte for the terminator.
    char cleaned[kCleanedCapacity + 1];
    size_t out = 0;
    for (size_t i = 0; i < len; i++) {
        cleaned[out++] = value[i];
        if (value[i] == '\'') cleaned[out++] = '\'';
    }
    cleaned[out] = '\0';
    // The extra byte copies the terminator, which also cuts off the trailing spaces when the text
    // got shorter.
    std::memcpy(value, cleaned, out + 1);
}

}  // extern "C"
