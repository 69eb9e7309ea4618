// nerita_build_network -- the "nerita build-network" command under the name
// of the older stand-alone program, for scripts that still call it: the same
// code, the same arguments, messages, exit statuses and databases.
#include "tools/cli/support.h"

int main(int argc, char **argv) { return nerita::cli::build_network_main("nerita_build_network", argc, argv); }
