// network_search.cpp -- Dijkstra's shortest-path search for VirtualNetwork.
//
// The working records (cost, arriving arc, settled flag) are built for every
// node of the network at each query and released after it.  The queue is a
// binary heap that may hold several entries for one node; an entry whose
// node is already settled is skipped when it comes out.
#include "network/network_search.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

namespace nerita::network {

namespace {

constexpr double kUnreached = 1.7976931348623157e308;

using QueueEntry = std::pair<double, int32_t>;  // cost, node index

}  // namespace

std::vector<PathStep> shortest_path(const Network &net, int32_t from_index, int32_t to_index) {
    const size_t n = net.nodes.size();
    std::vector<PathStep> path;
    if (from_index < 0 || to_index < 0 || size_t(from_index) >= n || size_t(to_index) >= n) return path;

    std::vector<double> cost(n, kUnreached);
    std::vector<int64_t> via_arc(n, -1);
    std::vector<int32_t> previous(n, -1);
    std::vector<char> settled(n, 0);
    std::vector<QueueEntry> storage;
    storage.reserve(std::min<size_t>(n + 1, 1 << 16));
    std::priority_queue<QueueEntry, std::vector<QueueEntry>, std::greater<QueueEntry>> queue(std::greater<QueueEntry>(),
                                                                                             std::move(storage));

    cost[size_t(from_index)] = 0.0;
    queue.emplace(0.0, from_index);
    while (!queue.empty()) {
        const int32_t node = queue.top().second;
        queue.pop();
        if (node == to_index) break;
        if (settled[size_t(node)]) continue;
        settled[size_t(node)] = 1;
        const NetworkNode &rec = net.nodes[size_t(node)];
        const double base = cost[size_t(node)];
        for (int32_t a = 0; a < rec.arc_count; a++) {
            const int64_t pos = net.arc_offset(rec, a);
            const NetworkArc &arc = net.arc_at(pos);
            const size_t next = size_t(arc.to);
            if (settled[next]) continue;
            const double candidate = base + arc.cost;
            if (cost[next] > candidate) {  // false for a NaN candidate
                cost[next] = candidate;
                via_arc[next] = pos;
                previous[next] = node;
                queue.emplace(candidate, arc.to);
            }
        }
    }

    // Walk back from the end node; the start node carries no arriving arc.
    // The walk is bounded by the node count, so no cycle can make it hang.
    for (int32_t node = to_index; node != from_index && path.size() < n;) {
        const int64_t pos = via_arc[size_t(node)];
        if (pos < 0) {
            path.clear();
            break;
        }
        node = previous[size_t(node)];
        path.push_back(PathStep{pos, node});
    }
    std::reverse(path.begin(), path.end());
    return path;
}

}  // namespace nerita::network
