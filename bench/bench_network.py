"""VirtualNetwork against networkx on a grid of about one million arcs.

The arcs table is written in a temporary database, the network data table is
built with the nerita_build_network command, and one corner-to-corner
shortest-path query through SQL (every row read, path geometry included) is
timed beside networkx's dijkstra_path on the same graph.  The two costs are
checked to agree.

    /usr/bin/python3 bench/bench_network.py [arcs]
"""
import os
import random
import struct
import subprocess
import sys
import tempfile
import time

import benchlib

TOOL = os.path.join(os.path.dirname(benchlib.LIB), "tools", "nerita_build_network")
DBL_MAX = sys.float_info.max


def line_blob(x0, y0, x1, y1):
    """Nerita BLOB of a two-vertex LINESTRING, SRID -1."""
    return (b"\x00\x01" + struct.pack("<idddd", -1, min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1))
            + b"\x7c" + struct.pack("<ii4d", 2, 2, x0, y0, x1, y1) + b"\xfe")


def grid_arcs(arcs):
    side = int((arcs / 2) ** 0.5) + 2
    rng = random.Random(42)
    rows = []
    for y in range(side):
        for x in range(side):
            n = y * side + x + 1
            if x + 1 < side:
                rows.append((n, n + 1, rng.uniform(1.0, 2.0), line_blob(x, y, x + 1, y)))
            if y + 1 < side:
                rows.append((n, n + side, rng.uniform(1.0, 2.0), line_blob(x, y, x, y + 1)))
    return side, rows


def main():
    import networkx as nx

    target = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
    side, rows = grid_arcs(target)
    last = side * side
    print(f"grid {side} x {side}: {len(rows)} arcs, {last} nodes")
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "grid.db")
        con = benchlib.connect(path)
        con.execute("CREATE TABLE roads (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, cost DOUBLE, geom BLOB)")
        con.executemany("INSERT INTO roads (a, b, cost, geom) VALUES (?, ?, ?, ?)", rows)
        con.commit()
        con.close()

        start = time.perf_counter()
        p = subprocess.run([TOOL, path, "roads", "roads_net", "--from", "a", "--to", "b", "--geometry", "geom",
                            "--cost", "cost"], capture_output=True, text=True)
        build = time.perf_counter() - start
        if p.returncode != 0:
            sys.exit(f"bench_network: {p.stderr.strip()}")
        start = time.perf_counter()
        g = nx.Graph()
        g.add_weighted_edges_from((a, b, c) for a, b, c, _ in rows)
        nx_build = time.perf_counter() - start

        con = benchlib.connect(path)
        con.execute("CREATE VIRTUAL TABLE route USING VirtualNetwork(roads_net)")
        result = {}

        def ours():
            result["rows"] = con.execute("SELECT Cost, Geometry FROM route WHERE NodeFrom = ? AND NodeTo = ?",
                                         (1, last)).fetchall()

        def theirs():
            result["path"] = nx.dijkstra_path(g, 1, last, weight="weight")

        query = benchlib.best_time(ours, rounds=5)
        reference = benchlib.best_time(theirs, rounds=2)
        nx_cost = sum(g[u][v]["weight"] for u, v in zip(result["path"], result["path"][1:]))
        our_cost = result["rows"][0][0]
        print(f"corner to corner: cost {our_cost:.6f} over {len(result['rows']) - 1} arcs "
              f"(networkx {nx_cost:.6f} over {len(result['path']) - 1})")
        ok = abs(our_cost - nx_cost) <= 1e-9 * nx_cost
        benchlib.header()
        benchlib.report("build network (nerita_build_network)", build, "networkx Graph from the arcs", nx_build, 3.0)
        ok &= benchlib.report("corner-to-corner query (all rows, SQL)", query, "networkx dijkstra_path", reference,
                              0.1)
        con.close()
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
