// build_network.cpp -- "nerita build-network": the network data table of
// VirtualNetwork built from an arcs table.
#include "tools/cli/support.h"

namespace nerita::cli {

const char *const kBuildNetworkHelp =
    "usage: nerita build-network DB ARCS_TABLE NETWORK_TABLE --from C --to C --geometry C [--cost C] [--oneway C]\n"
    "Builds NETWORK_TABLE, the routing data that VirtualNetwork reads, from the arcs\n"
    "of ARCS_TABLE.\n";

int cmd_build_network(Args &) { throw Failure("not available in this build"); }

}  // namespace nerita::cli
