/*
** nerita/text.h -- character-set conversion and SQL name checks.
**
** Name checks, for hosts that build SQL text from names found elsewhere (a
** DBF column, user input):
**   orbeIllegalSqlName()       1 when the name cannot stand unquoted as an
**                              identifier (null, empty, a byte other than an
**                              ASCII letter, digit or underscore, or a first
**                              byte that is not a letter), else 0.
**   orbeIsReservedSqliteName() 1 when the name, ignoring ASCII case, is one
**                              of SQLite's keywords, else 0.
**   orbeIsReservedSqlName()    1 when it is a reserved word of standard SQL.
**   orbeCleanSqlString()       removes trailing spaces (0x20 only) and
**                              doubles every apostrophe, in place, so that
**                              the text can be placed between single quotes.
**                              The caller's buffer must hold the grown text.
**                              The cleaned text may be at most 1023 bytes:
**                              a text whose cleaned form would be longer is
**                              left completely unchanged (nothing is trimmed
**                              or doubled, nothing is written).
**
** Character sets (names as iconv accepts them: "UTF-8", "CP1252" ...):
**   orbeGetLocaleCharset()     the current locale's character set; a static
**                              string that must not be freed.
**   orbeConvertCharset()       converts *text in place from one charset to
**                              another: 1 on success; 0, text unchanged, on
**                              an unknown charset, an invalid or incomplete
**                              sequence, or more than 65536 bytes of output.
**                              The caller's buffer must hold the result.
**   orbeCreateUTF8Converter()  a reusable converter from a charset to UTF-8,
**                              or null when iconv cannot convert from it;
**                              release it with orbeFreeUTF8Converter() (null
**                              is accepted).  One converter must not be used
**                              by two threads at once.
**   orbeConvertToUTF8()        converts len bytes (no terminator needed):
**                              a malloc()ed NUL-terminated UTF-8 text that
**                              the caller frees, with *err 0; or null with
**                              *err 1 (null converter, invalid input).
**
** The text-file virtual table "VirtualText" converts every text field it
** reads through the UTF-8 converter; its module record is exported below.
*/
#ifndef NERITA_TEXT_H
#define NERITA_TEXT_H

#include "nerita/core.h"

#ifdef __cplusplus
extern "C" {
#endif

NERITA_API int orbeIllegalSqlName(const char *name);
NERITA_API int orbeIsReservedSqliteName(const char *name);
NERITA_API int orbeIsReservedSqlName(const char *name);
NERITA_API void orbeCleanSqlString(char *value);

NERITA_API const char *orbeGetLocaleCharset(void);
NERITA_API int orbeConvertCharset(char **text, const char *fromCs, const char *toCs);
NERITA_API void *orbeCreateUTF8Converter(const char *fromCS);
NERITA_API void orbeFreeUTF8Converter(void *cvtCS);
NERITA_API char *orbeConvertToUTF8(void *cvtCS, const char *buf, int buflen, int *err);

/* The "VirtualText" module record, as registered by sqlite3VirtualTextInit(). */
struct sqlite3_module;
NERITA_API extern struct sqlite3_module virtualtext_module;

#ifdef __cplusplus
}
#endif

#endif
