"""k = 10 nearest neighbours of random points among POINTS random points:
SpatialNearest (from Python, one statement per query) beside shapely's
STRtree over the same points (a growing square around the target until it
holds k points within its half side, then the k smallest distances), both
timed per query in the same run.  Answers are checked equal.  Goal: faster
than shapely.

    /usr/bin/python3 bench/bench_spatial_nearest.py [points]   (default 1 000 000)
"""
import math
import random
import sys
import warnings

import benchlib
from shapely import geometry as sg
from shapely.strtree import STRtree

K = 10
QUERIES = 1000


def shapely_nearest(tree, geoms, x, y, r):
    target = sg.Point(x, y)
    while True:
        items = tree.query_items(sg.box(x - r, y - r, x + r, y + r))
        near = sorted((target.distance(geoms[i]), i + 1) for i in items)
        near = [p for p in near if p[0] <= r]
        if len(near) >= K or r > 2000:
            return near[:K]
        r *= 2


def main():
    points = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    rng = random.Random(9)
    pts = [(rng.uniform(0, 1000), rng.uniform(0, 1000)) for _ in range(points)]
    targets = [(rng.uniform(0, 1000), rng.uniform(0, 1000)) for _ in range(QUERIES)]

    con = benchlib.connect()
    con.execute("SELECT InitSpatialMetaData()")
    con.execute("INSERT OR IGNORE INTO spatial_ref_sys VALUES (4326, 'epsg', 4326, 'WGS 84', '+proj=longlat')")
    con.execute("CREATE TABLE p (id INTEGER PRIMARY KEY)")
    con.execute("SELECT AddGeometryColumn('p', 'geom', 4326, 'POINT', 2)")
    with con:
        con.executemany("INSERT INTO p (id, geom) VALUES (?, MakePoint(?, ?, 4326))",
                        ((i + 1, x, y) for i, (x, y) in enumerate(pts)))
    con.execute("SELECT CreateSpatialIndex('p', 'geom')")
    geoms = [sg.Point(x, y) for x, y in pts]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the items argument of shapely 1.8
        tree = STRtree(geoms, list(range(points)))
    # The half side that holds about 2k points: a good first guess for shapely.
    r0 = math.sqrt(2 * K / (points / 1e6))

    sql = "SELECT rowid, distance FROM SpatialNearest('p', 'geom', MakePoint(?, ?, 4326), 10)"
    ours, theirs = [], []
    t_ours = benchlib.best_time(lambda: ours.__setitem__(slice(None), [con.execute(sql, t).fetchall() for t in targets]))
    t_shapely = benchlib.best_time(
        lambda: theirs.__setitem__(slice(None), [shapely_nearest(tree, geoms, x, y, r0) for x, y in targets]))
    for a, b in zip(ours, theirs):
        assert [r for r, _ in a] == [r for _, r in b], (a, b)
        assert all(abs(d1 - d2) <= 1e-9 for (_, d1), (d2, _) in zip(a, b)), (a, b)
    print(f"{points} points, {QUERIES} queries of k = {K}, answers equal")
    benchlib.header()
    ok = benchlib.report("SpatialNearest k=10, per query", t_ours / QUERIES, "shapely STRtree", t_shapely / QUERIES, 1.0)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
