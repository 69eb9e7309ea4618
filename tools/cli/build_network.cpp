// build_network.cpp -- "nerita build-network": writes the network data
// table of a VirtualNetwork table from a table of arcs.
//
//   nerita build-network roads.db roads roads_net --from a --to b --geometry geom
//   sqlite3 roads.db "CREATE VIRTUAL TABLE route USING VirtualNetwork(roads_net)"
//
// The work is done by orbeBuildNetwork(); this command opens the database
// (an existing one only), reads the arguments, shows progress on a terminal
// and turns a failure into one line on standard error.  Exit status 0 on
// success, 1 when the network cannot be built, 2 on a usage error.  The
// nerita_build_network program runs the same code under its own name.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "nerita.h"
#include "tools/cli/support.h"

namespace nerita::cli {
namespace {

const char *program = "nerita build-network";


// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Progress lines only for inputs at least this large.
constexpr int64_t kProgressThreshold = 100000;

void print_usage(FILE *out) {
    std::fprintf(out,
                 "usage: %s DB ARCS_TABLE NETWORK_TABLE --from COLUMN --to COLUMN --geometry COLUMN\n"
                 "       [--cost COLUMN] [--oneway COLUMN]\n"
                 "\n"
                 "Reads the arcs of ARCS_TABLE in database DB and writes NETWORK_TABLE, the network\n"
                 "data that a VirtualNetwork table routes over:\n"
                 "  CREATE VIRTUAL TABLE route USING VirtualNetwork(NETWORK_TABLE);\n"
                 "  SELECT * FROM route WHERE NodeFrom = 1 AND NodeTo = 9;\n"
                 "\n"
                 "  --from COLUMN      start node of each arc (all INTEGER ids or all TEXT codes)\n"
                 "  --to COLUMN        end node of each arc\n"
                 "  --geometry COLUMN  the arc's LINESTRING (a Nerita geometry BLOB)\n"
                 "  --cost COLUMN      the arc's cost, a number >= 0 (default: the LINESTRING's length)\n"
                 "  --oneway COLUMN    0 for an arc travelled both ways, any other INTEGER for an arc\n"
                 "                     travelled from its start node to its end node only\n"
                 "                     (default: every arc both ways)\n"
                 "  -h, --help         show this text\n"
                 "\n"
                 "NETWORK_TABLE must not exist yet.  Bad input (a missing column, a NULL node, a geometry\n"
                 "that is not a LINESTRING) is refused and nothing is written.  Exit status: 0 on\n"
                 "success, 1 when the network cannot be built, 2 on a usage error.\n",
                 program);
}

int usage_error(const std::string &message) {
    std::fprintf(stderr, "%s: %s (try --help)\n", program, message.c_str());
    return kExitUsage;
}

struct Options {
    const char *db = nullptr, *arcs = nullptr, *network = nullptr;
    const char *from = nullptr, *to = nullptr, *geometry = nullptr, *cost = nullptr, *oneway = nullptr;
};

struct NetworkProgress {
    bool on_terminal = false;
    bool line_open = false;
    int64_t rows = 0, nodes = 0;
};

void show_progress(void *data, const char *stage, int64_t done, int64_t total) {
    auto *p = static_cast<NetworkProgress *>(data);
    if (std::strcmp(stage, "reading arcs") == 0 && done == total) p->rows = total;
    if (std::strcmp(stage, "writing nodes") == 0 && done == total) p->nodes = total;
    if (!p->on_terminal || total < kProgressThreshold) return;
    std::fprintf(stderr, "\r%s: %s %lld/%lld (%d%%)", program, stage, static_cast<long long>(done),
                 static_cast<long long>(total), total > 0 ? int(done * 100 / total) : 100);
    p->line_open = done != total;
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Parses the command line; returns -1 to go on, else the exit status.
int parse(int argc, char **argv, Options &o) {
    const char *positional[3] = {nullptr, nullptr, nullptr};
    int n_positional = 0;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            print_usage(stdout);
            return kExitOk;
        }
        const char **slot = nullptr;
        if (arg == "--from")
            slot = &o.from;
        else if (arg == "--to")
            slot = &o.to;
        else if (arg == "--geometry")
            slot = &o.geometry;
        else if (arg == "--cost")
            slot = &o.cost;
        else if (arg == "--oneway")
            slot = &o.oneway;
        if (slot) {
            if (i + 1 >= argc) return usage_error("option " + arg + " needs a column name");
            if (*slot) return usage_error("option " + arg + " given twice");
            *slot = argv[++i];
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') return usage_error("unknown option " + arg);
        if (n_positional == 3) return usage_error("unexpected argument " + arg);
        positional[n_positional++] = argv[i];
    }
    if (n_positional < 3) return usage_error("expected DB, ARCS_TABLE and NETWORK_TABLE");
    o.db = positional[0];
    o.arcs = positional[1];
    o.network = positional[2];
    if (!o.from) return usage_error("missing --from COLUMN");
    if (!o.to) return usage_error("missing --to COLUMN");
    if (!o.geometry) return usage_error("missing --geometry COLUMN");
    return -1;
}

}  // namespace

int build_network_main(const char *name, int argc, char **argv) {
    program = name;
    Options o;
    const int status = parse(argc, argv, o);
    if (status >= 0) return status;

    nerita_init(0);
    // An existing database only: a misspelt path must not create a new file.
    std::unique_ptr<Database> database;
    try {
        database = std::make_unique<Database>(o.db, Database::kExisting);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: cannot open database: %s\n", program, e.what());
        return kExitFailed;
    }
    sqlite3 *db = database->handle();
    NetworkProgress progress;
    progress.on_terminal = isatty(STDERR_FILENO) != 0;
    char *err = nullptr;
    const int ok = orbeBuildNetwork(db, o.arcs, o.from, o.to, o.geometry, o.cost, o.oneway, o.network, show_progress,
                                    &progress, &err);
    if (progress.line_open) std::fputc('\n', stderr);
    database.reset();
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", program, err ? err : "cannot build the network");
        std::free(err);
        return kExitFailed;
    }
    std::printf("%s: %lld nodes from %lld arcs of %s\n", o.network, static_cast<long long>(progress.nodes),
                static_cast<long long>(progress.rows), o.arcs);
    return kExitOk;
}

}  // namespace nerita::cli
