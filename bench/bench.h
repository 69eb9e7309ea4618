// bench.h -- the benchmark runner shared by the C++ benchmarks.
//
// A benchmark measures a figure and its reference in the same run and
// prints them side by side with their ratio and the goal:
//
//     nerita::bench::Timer t;
//     double ours = t.seconds_per_call([&] { encode(); });
//     double ref = t.seconds_per_call([&] { memcpy(); });
//     nerita::bench::report("re-encode 1000 vertices", ours, "memcpy", ref, 3.0);
#ifndef NERITA_BENCH_BENCH_H
#define NERITA_BENCH_BENCH_H

#include <chrono>
#include <cstdio>
#include <functional>

namespace nerita::bench {

// Best of several rounds of the per-call time, each round at least min_seconds.
inline double seconds_per_call(const std::function<void()> &fn, double min_seconds = 0.2, int rounds = 5) {
    using clock = std::chrono::steady_clock;
    double best = 1e300;
    for (int r = 0; r < rounds; r++) {
        long calls = 0;
        const auto start = clock::now();
        double elapsed = 0;
        do {
            fn();
            calls++;
            elapsed = std::chrono::duration<double>(clock::now() - start).count();
        } while (elapsed < min_seconds);
        const double per_call = elapsed / double(calls);
        if (per_call < best) best = per_call;
    }
    return best;
}

inline void header() {
    std::printf("%-44s %14s   %-28s %14s %8s %8s\n", "figure", "ours", "reference", "reference", "ratio", "goal");
}

// Prints one figure beside its reference; ratio = ours / reference, and the
// goal is the largest acceptable ratio.
inline bool report(const char *name, double ours, const char *ref_name, double ref, double goal) {
    const double ratio = ref > 0 ? ours / ref : 0;
    const bool ok = ratio <= goal;
    std::printf("%-44s %12.3fus   %-28s %12.3fus %8.2f %7.2f %s\n", name, ours * 1e6, ref_name, ref * 1e6, ratio, goal,
                ok ? "ok" : "MISSED");
    return ok;
}

}  // namespace nerita::bench

#endif
