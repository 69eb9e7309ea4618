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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nerita.h"
#include "tools/cli/support.h"

namespace nerita::cli {
namespace {

// Prefix of the messages printed here. build_network_main replaces this default with the name it
// is given, before anything is parsed or printed.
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
                 "       [--cost COLUMN] [--oneway COLUMN] [--topology [--tolerance T]]\n"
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
                 "  --topology         derive the nodes from the lines' end points first: end points\n"
                 "                     within the tolerance of each other are one node, numbered\n"
                 "                     1, 2, ... and written into the --from and --to columns (added\n"
                 "                     to ARCS_TABLE when missing, replaced when present)\n"
                 "  --tolerance T      distance in map units within which end points meet (default 0:\n"
                 "                     equal coordinates only)\n"
                 "  -h, --help         show this text\n"
                 "\n"
                 "NETWORK_TABLE must not exist yet.  Bad input (a missing column, a NULL node, a geometry\n"
                 "that is not a LINESTRING) is refused and nothing is written.  Exit status: 0 on\n"
                 "success, 1 when the network cannot be built, 2 on a usage error.\n",
                 program);
}

// Returns the exit status as well as printing, so parse can report and stop in one return
// statement.
int usage_error(const std::string &message) {
    std::fprintf(stderr, "%s: %s (try --help)\n", program, message.c_str());
    return kExitUsage;
}

// The parsed command line. The pointers point into argv and own nothing; null means "not given",
// which parse relies on to find repeated and missing options.
struct Options {
    const char *db = nullptr, *arcs = nullptr, *network = nullptr;
    const char *from = nullptr, *to = nullptr, *geometry = nullptr, *cost = nullptr, *oneway = nullptr;
    const char *tolerance = nullptr;
    bool topology = false;
};

// Shared between show_progress, which fills it, and build_network_main, which reads it once the
// build has returned: rows and nodes go into the closing summary, and line_open tells whether the
// cursor still stands on an unfinished progress line.
struct NetworkProgress {
    bool on_terminal = false;
    bool line_open = false;
    int64_t rows = 0, nodes = 0;
};

// Callback handed to orbeBuildNetwork; data is the NetworkProgress passed along with it.
void show_progress(void *data, const char *stage, int64_t done, int64_t total) {
    auto *p = static_cast<NetworkProgress *>(data);
    // The totals are taken before the terminal test below, so the summary has its counts even when
    // standard error is redirected or the input is small. They are matched by stage name, so these
    // strings must equal the ones the builder reports.
    if (std::strcmp(stage, "reading arcs") == 0 && done == total) p->rows = total;
    if (std::strcmp(stage, "writing nodes") == 0 && done == total) p->nodes = total;
    if (!p->on_terminal || total < kProgressThreshold) return;
    // The carriage return makes each report overwrite the one before. For example 50000 of 200000
    // done gives 5000000 / 200000, shown as 25%.
    std::fprintf(stderr, "\r%s: %s %lld/%lld (%d%%)", program, stage, static_cast<long long>(done),
                 static_cast<long long>(total), total > 0 ? int(done * 100 / total) : 100);
    // Stays true while a stage is under way, so a build that stops halfway leaves a mark for the
    // caller to end the line.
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
            // Help takes effect as soon as it is reached, so the required arguments need not be
            // present; a mistake further left on the command line is reported first.
            print_usage(stdout);
            return kExitOk;
        }
        if (arg == "--topology") {
            o.topology = true;
            continue;
        }
        // Points at the Options member that the argument names, so that the checks for a missing
        // or repeated value are written once for all options taking one. It stays null for
        // anything else.
        const char **slot = nullptr;
        if (arg == "--tolerance")
            slot = &o.tolerance;
        else if (arg == "--from")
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
            // The next argument is taken as the value whatever it looks like, even when it starts
            // with a dash.
            if (i + 1 >= argc) return usage_error("option " + arg + " needs a column name");
            if (*slot) return usage_error("option " + arg + " given twice");
            *slot = argv[++i];
            continue;
        }
        // A lone "-" is let through as a positional argument; longer words with a leading dash
        // that matched nothing above are refused.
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
    if (o.tolerance && !o.topology) return usage_error("--tolerance goes with --topology");
    if (o.tolerance) {
        // Checked here so that a bad value is a usage error before the database is opened; the
        // text is kept and converted again in derive_topology. A non-empty *end catches trailing
        // characters as in "5m", and !(t >= 0) catches NaN as well as negative numbers, because
        // comparisons with NaN are false.
        char *end = nullptr;
        const double t = std::strtod(o.tolerance, &end);
        if (*end || !(t >= 0) || !std::isfinite(t)) return usage_error("--tolerance needs a distance >= 0");
    }
    // Negative, so it cannot be confused with an exit status; kExitOk already means that help was
    // shown.
    return -1;
}

// Union-find over end point numbers.
struct Sets {
    // parent[i] is the next element towards the root, and a root is its own parent. The caller
    // must fill it that way before the first find.
    std::vector<size_t> parent;
    // Returns the root of i's set and shortens the path while walking, by pointing elements at
    // their grandparents. With the chain 3, 2, 1, 0 a find(3) sets parent[3] to 1, moves to 1, and
    // ends at 0.
    size_t find(size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    // The smaller root becomes the parent, so the root of a set is its lowest end point number,
    // whatever the order of the joins.
    void join(size_t a, size_t b) {
        a = find(a), b = find(b);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
};

// Numbers the nodes of the arcs' end points and writes them into the from
// and to columns: end points closer than the tolerance (through a chain of
// such points) are one node; nodes are numbered in the order the rows first
// reach them.  Runs inside the caller's transaction.
void derive_topology(Database &db, const Options &o) {
    const double tolerance = o.tolerance ? std::strtod(o.tolerance, nullptr) : 0;
    const std::string arcs = quote_identifier(o.arcs), g = quote_identifier(o.geometry);
    std::vector<ColumnInfo> columns = db.columns("main", o.arcs);
    // An empty column list is taken to mean that the table does not exist.
    if (columns.empty()) throw Failure(std::string("no such table: ") + o.arcs);
    for (const char *c : {o.from, o.to}) {
        bool present = false;
        // SQLite compares column names without regard to case, so "From_Node" must count as
        // present when "from_node" is asked for; adding it would fail as a duplicate.
        for (const ColumnInfo &ci : columns) present |= strcasecmp(ci.name.c_str(), c) == 0;
        if (!present) db.exec("ALTER TABLE " + arcs + " ADD COLUMN " + quote_identifier(c) + " INTEGER");
    }
    struct End {
        int64_t rowid;
        double x, y;
    };
    // Row r of the query owns entries 2r and 2r + 1, and the update loop below depends on this
    // pairing.
    std::vector<End> ends;  // start and end point of each row, in turn
    {
        // The block ends the SELECT before the UPDATE of the same table is prepared; all the end
        // points are in memory by then.
        sqlite3_stmt *raw = nullptr;
        // The order by ROWID decides the node numbers, since nodes are numbered as rows reach
        // them; without it the numbering would hang on the query plan.
        const std::string sql = "SELECT ROWID, GeometryType(" + g + "), X(StartPoint(" + g + ")), Y(StartPoint(" + g +
                                ")), X(EndPoint(" + g + ")), Y(EndPoint(" + g + ")) FROM " + arcs + " ORDER BY ROWID";
        if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            // The message is copied first because its buffer belongs to the connection and later
            // calls on it may overwrite it.
            const std::string why = sqlite3_errmsg(db.handle());
            sqlite3_finalize(raw);
            throw Failure("cannot read the arcs: " + why);
        }
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> q(raw, sqlite3_finalize);
        int rc;
        while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
            const auto *type = sqlite3_column_text(q.get(), 1);
            // The type is null when the SQL function returns NULL, so that is tested before the
            // comparison.
            if (!type || std::strcmp(reinterpret_cast<const char *>(type), "LINESTRING") != 0)
                throw Failure("row " + std::to_string(sqlite3_column_int64(q.get(), 0)) + " of " + o.arcs +
                              ": the geometry is not a LINESTRING");
            const int64_t id = sqlite3_column_int64(q.get(), 0);
            ends.push_back({id, sqlite3_column_double(q.get(), 2), sqlite3_column_double(q.get(), 3)});
            ends.push_back({id, sqlite3_column_double(q.get(), 4), sqlite3_column_double(q.get(), 5)});
        }
        // The loop ends on errors too; without this test a read broken off midway would pass as a
        // shorter table.
        if (rc != SQLITE_DONE) throw Failure(std::string("cannot read the arcs: ") + sqlite3_errmsg(db.handle()));
    }
    // Points meet through a grid of cells as wide as the tolerance: only
    // the 3 x 3 cells around a point can hold its partners.
    Sets sets{std::vector<size_t>(ends.size())};
    for (size_t i = 0; i < ends.size(); i++) sets.parent[i] = i;
    // A tolerance of 0 cannot be a cell width, as key would divide by zero. Width 1 serves there:
    // equal coordinates fall into the same cell, and the distance test below still demands a
    // distance of 0.
    const double cell = tolerance > 0 ? tolerance : 1;
    std::map<std::pair<int64_t, int64_t>, std::vector<size_t>> grid;
    // Rounds down, not towards zero, so cells keep the same width across the origin: with a
    // tolerance of 10, 3 falls into cell 0 and -3 into cell -1, where a bare cast would put both
    // into 0.
    auto key = [cell](double v) { return int64_t(std::floor(v / cell)); };
    // Each point is compared with those before it and then entered in the grid, so a pair is
    // tested once. With a tolerance of 10 and points at x = 0, 8 and 16 on one line, 8 joins 0 and
    // 16 joins 8: all three are one node although the outer two lie 16 apart.
    for (size_t i = 0; i < ends.size(); i++) {
        const int64_t cx = key(ends[i].x), cy = key(ends[i].y);
        for (int64_t dx = -1; dx <= 1; dx++)
            for (int64_t dy = -1; dy <= 1; dy++) {
                auto it = grid.find({cx + dx, cy + dy});
                if (it == grid.end()) continue;
                for (size_t j : it->second)
                    if (std::hypot(ends[i].x - ends[j].x, ends[i].y - ends[j].y) <= tolerance) sets.join(i, j);
            }
        grid[{cx, cy}].push_back(i);
    }
    // Node number given to each set's root, filled on first use.
    std::map<size_t, int64_t> node_of_root;
    Progress progress("deriving nodes", long(ends.size() / 2));
    sqlite3_stmt *raw = nullptr;
    const std::string update = "UPDATE " + arcs + " SET " + quote_identifier(o.from) + " = ?, " +
                               quote_identifier(o.to) + " = ? WHERE ROWID = ?";
    if (sqlite3_prepare_v2(db.handle(), update.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        const std::string why = sqlite3_errmsg(db.handle());
        sqlite3_finalize(raw);
        throw Failure("cannot write the nodes: " + why);
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> up(raw, sqlite3_finalize);
    // Takes one row per turn, start point before end point. For two rows A-B and B-C the ends are
    // A, B, B, C; the two B entries share a root, so the rows get (1, 2) and (2, 3). Writing i + 1
    // < size also keeps an empty table from wrapping below zero.
    for (size_t i = 0; i + 1 < ends.size(); i += 2) {
        int64_t ids[2];
        for (size_t k = 0; k < 2; k++) {
            const size_t root = sets.find(i + k);
            auto it = node_of_root.find(root);
            // The size is read before the insertion, so the first root gets 0 + 1 = 1 and the
            // numbers have no gaps.
            if (it == node_of_root.end()) it = node_of_root.emplace(root, int64_t(node_of_root.size()) + 1).first;
            ids[k] = it->second;
        }
        sqlite3_bind_int64(up.get(), 1, ids[0]);
        sqlite3_bind_int64(up.get(), 2, ids[1]);
        sqlite3_bind_int64(up.get(), 3, ends[i].rowid);
        if (sqlite3_step(up.get()) != SQLITE_DONE)
            throw Failure(std::string("cannot write the nodes: ") + sqlite3_errmsg(db.handle()));
        // A stepped statement must be reset before new values can be bound for the next row.
        sqlite3_reset(up.get());
        progress.step();
    }
    progress.done();
}

}  // namespace

// Runs the command from arguments to exit status: parse, open, derive the nodes if asked, build,
// commit, report. The arguments are read from argv[1] on; argv[0] is ignored in favour of name.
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
    // Borrowed from database, so it must not be used after database.reset() below.
    sqlite3 *db = database->handle();
    NetworkProgress progress;
    progress.on_terminal = isatty(STDERR_FILENO) != 0;
    char *err = nullptr;
    // The derived nodes and the network are written together or not at all.
    std::unique_ptr<Transaction> tx;
    // Without --topology tx stays null, and the later commit is skipped.
    if (o.topology) {
        try {
            tx = std::make_unique<Transaction>(*database);
            derive_topology(*database, o);
        } catch (const std::exception &e) {
            // Gives up the transaction, and with it any added columns and written nodes, before
            // the failure is reported.
            tx.reset();
            std::fprintf(stderr, "%s: %s\n", program, e.what());
            return kExitFailed;
        }
    }
    int ok = orbeBuildNetwork(db, o.arcs, o.from, o.to, o.geometry, o.cost, o.oneway, o.network, show_progress,
                              &progress, &err);
    // Ends a progress line left unfinished by a failed build, so that the error message starts on
    // a line of its own.
    if (progress.line_open) std::fputc('\n', stderr);
    // The commit waits for a successful build, and a commit that fails is turned into a failure of
    // the command. The text is duplicated because e.what() does not outlive the handler, and with
    // strdup because err is released by free below.
    if (ok && tx) {
        try {
            tx->commit();
        } catch (const std::exception &e) {
            ok = 0;
            err = strdup(e.what());
        }
    }
    // The transaction goes before the connection it works on. After a failed build it is still
    // uncommitted here, so the derived nodes are dropped too.
    tx.reset();
    database.reset();
    if (!ok) {
        // err can still be null if the builder gave no message, hence the fallback text; free
        // accepts null.
        std::fprintf(stderr, "%s: %s\n", program, err ? err : "cannot build the network");
        std::free(err);
        return kExitFailed;
    }
    // Both counts were collected by show_progress during the build, not queried from the new
    // table.
    std::printf("%s: %lld nodes from %lld arcs of %s\n", o.network, static_cast<long long>(progress.nodes),
                static_cast<long long>(progress.rows), o.arcs);
    return kExitOk;
}

}  // namespace nerita::cli
