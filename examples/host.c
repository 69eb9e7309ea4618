/*
** host.c -- a program that links Nerita: nerita_init() once, then every
** connection it opens speaks spatial SQL.
**
**   cc host.c $(pkg-config --cflags --libs nerita) -o host
**   ./host [-v] [database] [sql]
*/
#include <stdio.h>
#include <string.h>

#include <sqlite3.h>

#include "nerita.h"

static int print_row(void *unused, int n, char **values, char **names) {
    (void)unused;
    for (int i = 0; i < n; i++) printf("%s%s=%s", i ? "|" : "", names[i], values[i] ? values[i] : "NULL");
    printf("\n");
    return 0;
}

int main(int argc, char **argv) {
    int verbose = 0;
    int arg = 1;
    if (arg < argc && strcmp(argv[arg], "-v") == 0) {
        verbose = 1;
        arg++;
    }
    const char *path = arg < argc ? argv[arg++] : ":memory:";
    const char *sql = arg < argc ? argv[arg++] : "SELECT nerita_version(), geos_version(), proj4_version()";

    nerita_init(verbose);
    sqlite3 *db = NULL;
    if (sqlite3_open(path, &db) != SQLITE_OK) {
        fprintf(stderr, "cannot open %s: %s\n", path, sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    char *err = NULL;
    int rc = sqlite3_exec(db, sql, print_row, NULL, &err);
    if (rc != SQLITE_OK) {
        fprintf(stderr, "SQL error: %s\n", err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
    }
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : 1;
}
