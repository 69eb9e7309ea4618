// stub.h -- placeholder bodies for registry rows whose subsystem has not
// landed yet: they answer SQL NULL.
#ifndef NERITA_SQL_STUB_H
#define NERITA_SQL_STUB_H

#include "sql/engine.h"

#define NERITA_SQL_STUB(name) \
    void name(sqlite3_context *ctx, int, sqlite3_value **) { sqlite3_result_null(ctx); }
#define NERITA_SQL_STUB_FINAL(name) \
    void name(sqlite3_context *ctx) { sqlite3_result_null(ctx); }

#endif
