// network_search.h -- shortest paths over a loaded Network.
//
// Dijkstra's search with a binary heap: O(E log V) per query.  Among paths of
// exactly equal cost the result is deterministic: the heap orders entries by
// cost and then by node index, and a node's label only changes on a strictly
// smaller cost.
#ifndef NERITA_NETWORK_NETWORK_SEARCH_H
#define NERITA_NETWORK_NETWORK_SEARCH_H

#include <cstdint>
#include <vector>

#include "network/network_data.h"

namespace nerita::network {

// One arc of a path: its position in Network::arcs and its start node.
struct PathStep {
    int64_t arc;
    int32_t from;
};

// The path's arcs in travel order; empty when the end is unreachable or is
// the start.
std::vector<PathStep> shortest_path(const Network &net, int32_t from_index, int32_t to_index);

}  // namespace nerita::network

#endif
