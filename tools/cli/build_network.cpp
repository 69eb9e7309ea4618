// build_network.cpp -- "nerita build-network": the network data table of
// VirtualNetwork built from an arcs table through orbeBuildNetwork().
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "nerita.h"
#include "tools/cli/support.h"

namespace nerita::cli {

const char *const kBuildNetworkHelp =
    "usage: nerita build-network DB ARCS_TABLE NETWORK_TABLE --from C --to C --geometry C [--cost C] [--oneway C]\n"
    "Builds NETWORK_TABLE, the routing data that VirtualNetwork reads, from the arcs\n"
    "of ARCS_TABLE. Each arc runs from the node in column --from to the node in\n"
    "column --to (integer ids or text codes) along the linestring in --geometry.\n"
    "  --cost C     cost of each arc (default: the linestring's length)\n"
    "  --oneway C   0 for an arc travelled both ways, anything else for one-way\n"
    "               (default: every arc both ways)\n"
    "Then: CREATE VIRTUAL TABLE route USING VirtualNetwork(NETWORK_TABLE);\n"
    "      SELECT * FROM route WHERE NodeFrom = 1 AND NodeTo = 9;\n";

namespace {

void show_progress(void *, const char *stage, int64_t done, int64_t total) {
    if (total <= 0) return;
    const int percent = int(done * 100 / total);
    std::fprintf(stderr, "\r%-14s %3d%%", stage, percent);
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

int cmd_build_network(Args &args) {
    const std::string from = args.option("--from", ""), to = args.option("--to", "");
    const std::string geometry = args.option("--geometry", "");
    const std::string cost = args.option("--cost", ""), oneway = args.option("--oneway", "");
    args.expect_positional(3, 3);
    if (from.empty() || to.empty() || geometry.empty()) throw Failure("--from, --to and --geometry are required");
    Database db(args.positional(0), Database::kExisting);
    char *err = nullptr;
    const int ok = orbeBuildNetwork(db.handle(), args.positional(1).c_str(), from.c_str(), to.c_str(),
                                    geometry.c_str(), cost.empty() ? nullptr : cost.c_str(),
                                    oneway.empty() ? nullptr : oneway.c_str(), args.positional(2).c_str(),
                                    isatty(2) ? show_progress : nullptr, nullptr, &err);
    if (!ok) {
        const std::string why = err ? err : "cannot build the network";
        std::free(err);
        throw Failure(why);
    }
    std::printf("built %s from %s\n", args.positional(2).c_str(), args.positional(1).c_str());
    return 0;
}

}  // namespace nerita::cli
