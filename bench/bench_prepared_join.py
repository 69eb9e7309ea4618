"""Point-in-polygon join through the R*Tree: Contains (prepared polygon
reused across its candidate points) beside the same join answered by the
full relate pattern of Contains (the engine rebuilt and related for every
pair, as before the prepared path) and beside shapely's STRtree with
prepared polygons over the same data.  Answers are checked equal.  A last
line runs candidate pairs whose polygon changes on every row (no reuse is
possible: each polygon is validated and prepared for one point) beside the
full relate of the same pairs."""
import math
import random
import time

import benchlib
from shapely import geometry as sg
from shapely import prepared as sp
from shapely.strtree import STRtree

POINTS = 200_000
POLYGONS = 2_000


def polygon(rng):
    cx, cy = rng.uniform(0, 1000), rng.uniform(0, 1000)
    n = rng.randint(20, 60)
    pts = []
    for i in range(n):
        a = 2 * math.pi * i / n
        r = rng.uniform(4, 12)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return sg.Polygon(pts)


def main():
    rng = random.Random(5)
    polys = [polygon(rng) for _ in range(POLYGONS)]
    pts = [(rng.uniform(0, 1000), rng.uniform(0, 1000)) for _ in range(POINTS)]
    con = benchlib.connect()
    con.execute("CREATE TABLE poly (id INTEGER PRIMARY KEY, geom BLOB)")
    con.execute("CREATE TABLE pt (id INTEGER PRIMARY KEY, geom BLOB)")
    con.executemany("INSERT INTO poly (id, geom) VALUES (?, GeomFromText(?))",
                    ((i, p.wkt) for i, p in enumerate(polys)))
    con.executemany("INSERT INTO pt (id, geom) VALUES (?, MakePoint(?, ?))",
                    ((i, x, y) for i, (x, y) in enumerate(pts)))
    con.execute("CREATE VIRTUAL TABLE idx_pt_geom USING rtree(pkid, xmin, xmax, ymin, ymax)")
    con.execute("INSERT INTO idx_pt_geom SELECT id, MbrMinX(geom), MbrMaxX(geom), MbrMinY(geom), MbrMaxY(geom) "
                "FROM pt")
    con.commit()

    join = ("SELECT count(*) FROM poly p CROSS JOIN pt q ON q.rowid IN "
            "(SELECT pkid FROM idx_pt_geom WHERE xmin <= MbrMaxX(p.geom) AND xmax >= MbrMinX(p.geom) "
            "AND ymin <= MbrMaxY(p.geom) AND ymax >= MbrMinY(p.geom)) AND {test}")
    answers = {}

    def ours():
        answers["ours"] = con.execute(join.format(test="Contains(p.geom, q.geom) = 1")).fetchone()[0]

    def relate():
        answers["relate"] = con.execute(join.format(test="Relate(p.geom, q.geom, 'T*****FF*') = 1")).fetchone()[0]

    def shapely_join():
        tree = STRtree([sg.Point(x, y) for x, y in pts])
        n = 0
        for poly in polys:
            prep = sp.prep(poly)
            n += sum(1 for c in tree.query(poly) if prep.contains(c))
        answers["shapely"] = n

    t_ours = benchlib.best_time(ours)
    t_relate = benchlib.best_time(relate)
    t_shapely = benchlib.best_time(shapely_join, rounds=1)
    assert answers["ours"] == answers["relate"] == answers["shapely"], answers

    con.execute("CREATE TABLE pairs AS SELECT p.geom AS a, q.geom AS b FROM poly p CROSS JOIN pt q ON q.rowid IN "
                "(SELECT pkid FROM idx_pt_geom WHERE xmin <= MbrMaxX(p.geom) AND xmax >= MbrMinX(p.geom) "
                "AND ymin <= MbrMaxY(p.geom) AND ymax >= MbrMinY(p.geom)) ORDER BY random() LIMIT 20000")

    def pairs_against_relate(table):
        """Best seconds of Contains and of the full relate over the pairs in
        table, their answers checked equal."""
        sql = f"SELECT count(*) FROM {table} WHERE {{test}}"
        got = {}

        def run(key, test):
            got[key] = con.execute(sql.format(test=test)).fetchone()[0]

        t_contains = benchlib.best_time(lambda: run("contains", "Contains(a, b) = 1"))
        t_full = benchlib.best_time(lambda: run("relate", "Relate(a, b, 'T*****FF*') = 1"))
        assert got["contains"] == got["relate"], (table, got)
        return t_contains, t_full

    t_changing, t_changing_relate = pairs_against_relate("pairs")
    # The same pairs with every polygon a different one (moved by its own
    # millionth of a unit, points staying inside or outside as before nearly
    # always): more of them than the cache keeps, read in the same order on
    # every round, so that none is ever found again.
    con.execute("CREATE TABLE fresh AS SELECT ShiftCoords(a, rowid * 1e-6, 0) AS a, b FROM pairs")
    t_distinct, t_distinct_relate = pairs_against_relate("fresh")
    benchlib.header()
    benchlib.report(f"join {POLYGONS} polygons x {POINTS} points", t_ours, "full relate per pair", t_relate, 0.5)
    benchlib.report("join, same", t_ours, "shapely STRtree + prepared", t_shapely, 1.0)
    benchlib.report("20 000 pairs, polygon changing every row", t_changing, "full relate per pair",
                    t_changing_relate, 1.0)
    benchlib.report("20 000 pairs, every polygon a new one", t_distinct, "full relate per pair",
                    t_distinct_relate, 1.0)


if __name__ == "__main__":
    main()
