// nerita_gen_docs.cpp -- writes the function reference (docs/functions.md)
// from the registry table, or lists the registry's examples for the test
// that runs them.
//
//     nerita_gen_docs                 the reference, in Markdown, on stdout
//     nerita_gen_docs --examples      one line per entry: name, TAB, example,
//                                     TAB, answer (entries without an example
//                                     give an empty example)
//     nerita_gen_docs --names         every registered name, one per line
//
// Grouping: a row whose FunctionDoc is empty belongs to the entry of the
// nearest earlier documented row with the same implementation and rules
// (an alias, or a further argument count of one implementation); failing
// that, to the nearest earlier documented row of the same name and rules (a
// further argument count with an implementation of its own).  A row that
// belongs to no entry, an entry without signature or summary, or an example
// without an answer is an error: the program says which on stderr and exits
// with status 1, so the test suite fails until the row is documented.
//
// The tool walks the library's own table, so it is linked with the
// library's object files (the shared library exports the C interface only).
#include <strings.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sql/registry.h"

namespace {

using nerita::sql::Dialect;
using nerita::sql::FunctionRow;
using nerita::sql::kFunctionRegistry;
using nerita::sql::kFunctionRegistrySize;

struct Entry {
    const FunctionRow *row;                    // the documented row
    std::vector<const FunctionRow *> members;  // every row of the entry, itself first
};

bool documented(const FunctionRow &row) { return row.doc.signature || row.doc.summary || row.doc.example; }

bool same_implementation(const FunctionRow &a, const FunctionRow &b) {
    return a.scalar == b.scalar && a.final == b.final && a.dialect == b.dialect;
}

bool same_name(const FunctionRow &a, const FunctionRow &b) {
    return a.dialect == b.dialect && strcasecmp(a.name, b.name) == 0;
}

// Groups the rows into entries; false (with messages on stderr) when a row
// or an entry is incomplete.
bool build_entries(std::vector<Entry> &entries) {
    bool ok = true;
    for (size_t i = 0; i < kFunctionRegistrySize; ++i) {
        const FunctionRow &row = kFunctionRegistry[i];
        if (!row.name) continue;
        if (documented(row)) {
            if (!row.doc.signature || !row.doc.summary) {
                std::fprintf(stderr, "%s/%d: the entry needs a signature and a summary\n", row.name, row.nargs);
                ok = false;
            }
            if (row.doc.example && !row.doc.answer) {
                std::fprintf(stderr, "%s/%d: the example has no answer\n", row.name, row.nargs);
                ok = false;
            }
            for (const char *text : {row.doc.signature, row.doc.summary, row.doc.example, row.doc.answer}) {
                if (text && std::strpbrk(text, "\t\n")) {
                    std::fprintf(stderr, "%s/%d: a doc field holds a tab or a line break\n", row.name, row.nargs);
                    ok = false;
                }
            }
            entries.push_back({&row, {&row}});
            continue;
        }
        Entry *owner = nullptr;
        for (auto it = entries.rbegin(); it != entries.rend() && !owner; ++it)
            if (same_implementation(*it->row, row)) owner = &*it;
        for (auto it = entries.rbegin(); it != entries.rend() && !owner; ++it)
            if (same_name(*it->row, row)) owner = &*it;
        if (!owner) {
            std::fprintf(stderr,
                         "%s/%d: no entry in the function reference (fill its FunctionDoc in sql/registry.cpp)\n",
                         row.name, row.nargs);
            ok = false;
            continue;
        }
        owner->members.push_back(&row);
    }
    return ok;
}

// A cell of a Markdown table: pipes escaped.
std::string cell(const char *text) {
    std::string out;
    for (const char *p = text ? text : ""; *p; ++p) {
        if (*p == '|') out += '\\';
        out += *p;
    }
    return out;
}

std::string code_cell(const char *text) {
    if (!text || !*text) return "";
    return "`" + cell(text) + "`";
}

// "GeomFromText (1, 2), GeometryFromText (1, 2)": the names of an entry with
// their argument counts, in registry order.
std::string names_of(const Entry &entry) {
    std::vector<std::pair<const char *, std::string>> names;
    for (const FunctionRow *row : entry.members) {
        const std::string count = std::to_string(row->nargs) + (row->final ? " aggregate" : "");
        bool found = false;
        for (auto &name : names) {
            if (std::strcmp(name.first, row->name) == 0) {
                name.second += ", " + count;
                found = true;
            }
        }
        if (!found) names.push_back({row->name, count});
    }
    std::string out;
    for (const auto &name : names) {
        if (!out.empty()) out += "; ";
        out += name.first + std::string(" (") + name.second + ")";
    }
    return out;
}

const char *kHeader = R"(# Nerita SQL function reference

<!-- Generated from the registry (sql/registry.cpp) by tools/docs/nerita_gen_docs.cpp.
     Do not edit: change the FunctionDoc of the row and run scripts/gen-docs. -->

Every SQL function of the library, in registry order, under its two faces:
the classic names and the `ST_` names. Each entry gives the call, the names
and argument counts that share it, what it answers, and an example with its
answer. The test suite runs every example on a fresh in-memory database with
the library loaded and compares the answer.

## The two faces

| | Classic names (`GeomFromText`, `Intersects`, `GLength` ...) | `ST_` names (`ST_Intersects`, `ST_Length` ...) |
|---|---|---|
| NULL argument | NULL (predicates and tests: -1) | NULL in, NULL out |
| Argument of the wrong kind, BLOB that is not a geometry | NULL (predicates and tests: -1, `IsEmpty` of a bad BLOB: 1) | SQL error naming the function and the fault: `ST_Intersects: argument 2 is not a geometry` |
| Geometries of different SRIDs | computed as given; the answer takes the first operand's SRID | SQL error: `ST_Union: operands have different SRIDs (4326 and 32632)` |
| Geometry engine failure | NULL (predicates: 2); the engine's message goes to standard error as a line `GEOS: ...` | SQL error: `ST_Buffer: GEOS: ...`; nothing is written to standard error |
| Metadata and index functions | 1 on success; 0 and a line `Name() error: ...` on standard error | (no `ST_` counterparts) |
| Geometry types | `GeometryType` answers `POINT`, `LINESTRING` ... | see the `ST_` entries below |
| WKT output | `AsText` rounds coordinates to 6 decimals (trailing zeros dropped) | see the `ST_` entries below |

Both faces are registered deterministic and innocuous where the answer
depends on the arguments alone, so they work in expression indexes, generated
columns and schemas under `PRAGMA trusted_schema=OFF`. The metadata, index,
EXIF and reprojection functions read or write tables or files and are
neither; the version texts of the linked libraries are innocuous only.

## How to read the examples

Each example is one statement. Its answer is written as text: `NULL` for SQL
NULL, an integer in decimal, a real as the shortest decimal that reads back
to the same double (Python's `repr`: `2.0`, `0.1`, `1e-07`), a text as it
is. Examples that answer a BLOB wrap it in `AsText` or `hex()`. Examples
that need reference systems or tables say so by answering the failure a
fresh database gives.
)";

void print_section(const std::vector<Entry> &entries, Dialect dialect, const char *title, const char *intro) {
    std::printf("\n## %s\n\n%s\n\n", title, intro);
    std::printf("| Call | Names (argument counts) | Answers | Example | Answer |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const Entry &entry : entries) {
        if (entry.row->dialect != dialect) continue;
        const auto &doc = entry.row->doc;
        std::printf("| %s | %s | %s | %s | %s |\n", code_cell(doc.signature).c_str(),
                    cell(names_of(entry).c_str()).c_str(), cell(doc.summary).c_str(), code_cell(doc.example).c_str(),
                    code_cell(doc.answer).c_str());
    }
}

void print_reference(const std::vector<Entry> &entries) {
    std::fputs(kHeader, stdout);
    print_section(entries, Dialect::Classic, "Classic names",
                  "The classic rules hold: bad input gives NULL (or the function's own no-answer value), "
                  "diagnostics go to standard error, `AsText` rounds to 6 decimals.");
    print_section(entries, Dialect::Strict, "ST_ names",
                  "The `ST_` rules hold: NULL in gives NULL out, any other fault raises an SQL error "
                  "naming the function, nothing is written to standard error.");
    std::printf("\n## Table-valued functions\n\n%s\n\n",
                "Used in FROM as `SELECT ... FROM ST_Dump(geom)`; the `ST_` rules hold.");
    std::printf("| Call | Name | Answers | Example | Answer |\n");
    std::printf("|---|---|---|---|---|\n");
    for (size_t i = 0; i < nerita::sql::kTableFunctionDocsSize; ++i) {
        const auto &t = nerita::sql::kTableFunctionDocs[i];
        std::printf("| %s | %s | %s | %s | %s |\n", code_cell(t.doc.signature).c_str(), cell(t.name).c_str(),
                    cell(t.doc.summary).c_str(), code_cell(t.doc.example).c_str(), code_cell(t.doc.answer).c_str());
    }
}

}  // namespace

int main(int argc, char **argv) {
    const char *mode = argc > 1 ? argv[1] : "";
    if (argc > 2 || (*mode && std::strcmp(mode, "--examples") != 0 && std::strcmp(mode, "--names") != 0)) {
        std::fprintf(stderr, "usage: %s [--examples | --names]\n", argv[0]);
        return 2;
    }
    if (std::strcmp(mode, "--names") == 0) {
        for (size_t i = 0; i < kFunctionRegistrySize; ++i)
            if (kFunctionRegistry[i].name) std::printf("%s\n", kFunctionRegistry[i].name);
        return 0;
    }
    std::vector<Entry> entries;
    if (!build_entries(entries)) return 1;
    if (std::strcmp(mode, "--examples") == 0) {
        for (const Entry &entry : entries)
            std::printf("%s\t%s\t%s\n", entry.row->name, entry.row->doc.example ? entry.row->doc.example : "",
                        entry.row->doc.answer ? entry.row->doc.answer : "");
        for (size_t i = 0; i < nerita::sql::kTableFunctionDocsSize; ++i) {
            const auto &t = nerita::sql::kTableFunctionDocs[i];
            std::printf("%s\t%s\t%s\n", t.name, t.doc.example, t.doc.answer);
        }
        return 0;
    }
    print_reference(entries);
    return 0;
}
