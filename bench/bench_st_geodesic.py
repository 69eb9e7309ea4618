"""Benchmark: the cascaded ST_Union aggregate over 10 000 overlapping
polygons against the classic pairwise GUnion aggregate (goal: 10 times
faster) and shapely's unary_union of the same polygons (goal: within 1.3
times); ST_DistanceSpheroid over 1 000 000 point pairs against pyproj's
Geod.inv vectorised over the same pairs (goal: within 2 times); and
InitSpatialMetaData('EPSG') against its 5 s budget."""
import random
import sqlite3
import struct
import sys
import threading
import time

import numpy as np
from pyproj import Geod
from shapely.geometry import Point
from shapely.ops import unary_union

import benchlib

N_POLYGONS = 10_000
N_PAIRS = 1_000_000
CLASSIC_CAP = 60.0


def polygons(n):
    rng = random.Random(10)
    side = (n ** 0.5) * 2.0  # about a third of the plane covered, many overlaps
    return [Point(rng.uniform(0, side), rng.uniform(0, side)).buffer(rng.uniform(0.8, 2.0), 8) for _ in range(n)]


def bench_union(polys):
    con = benchlib.connect()
    con.execute("CREATE TABLE t (g BLOB)")
    con.executemany("INSERT INTO t VALUES (GeomFromWKB(?, 0))", ((p.wkb,) for p in polys))
    con.commit()
    ours = benchlib.best_time(lambda: con.execute("SELECT ST_Area(ST_Union(g)) FROM t").fetchone())
    ref = benchlib.best_time(lambda: unary_union(polys))
    area = con.execute("SELECT ST_Area(ST_Union(g)) FROM t").fetchone()[0]
    print(f"# union area: ST_Union {area:.6f}, shapely {unary_union(polys).area:.6f}", flush=True)
    ok = benchlib.report(f"ST_Union aggregate, {len(polys)} polygons", ours, "shapely unary_union", ref, 1.3)
    # The pairwise aggregate grows quadratically: it is stopped after
    # CLASSIC_CAP seconds, and the figure is then a lower bound.
    timer = threading.Timer(CLASSIC_CAP, con.interrupt)
    t = time.perf_counter()
    timer.start()
    try:
        con.execute("SELECT Area(GUnion(g)) FROM t").fetchone()
        note = "GUnion aggregate (pairwise)"
    except sqlite3.OperationalError:
        note = f"GUnion, stopped at {CLASSIC_CAP:.0f} s"
    finally:
        timer.cancel()
    classic = time.perf_counter() - t
    ok &= benchlib.report(f"ST_Union aggregate, {len(polys)} polygons", ours, note, classic, 0.1)
    return ok


def point_blob(pack, x, y):
    return pack(0, 1, 4326, x, y, x, y, 0x7C, 1, x, y, 0xFE)


def bench_distance():
    rng = np.random.default_rng(18)
    lon1, lon2 = rng.uniform(-180, 180, N_PAIRS), rng.uniform(-180, 180, N_PAIRS)
    lat1, lat2 = rng.uniform(-90, 90, N_PAIRS), rng.uniform(-90, 90, N_PAIRS)
    con = benchlib.connect()
    con.execute("CREATE TABLE pairs (a BLOB, b BLOB)")
    pack = struct.Struct("<BBiddddBiddB").pack
    con.executemany("INSERT INTO pairs VALUES (?, ?)",
                    ((point_blob(pack, a, b), point_blob(pack, c, d))
                     for a, b, c, d in zip(lon1.tolist(), lat1.tolist(), lon2.tolist(), lat2.tolist())))
    con.commit()
    geod = Geod(ellps="WGS84")
    ours = benchlib.best_time(lambda: con.execute("SELECT sum(ST_DistanceSpheroid(a, b)) FROM pairs").fetchone())
    ref = benchlib.best_time(lambda: geod.inv(lon1, lat1, lon2, lat2))
    got = con.execute("SELECT sum(ST_DistanceSpheroid(a, b)) FROM pairs").fetchone()[0]
    want = float(np.sum(geod.inv(lon1, lat1, lon2, lat2)[2]))
    print(f"# distance sums: ours {got:.3f}, pyproj {want:.3f}")
    return benchlib.report(f"ST_DistanceSpheroid, {N_PAIRS} pairs", ours, "pyproj Geod.inv (numpy)", ref, 2.0)


def bench_epsg():
    def init():
        con = benchlib.connect()
        con.execute("SELECT InitSpatialMetaData('EPSG')").fetchone()
        return con
    ours = benchlib.best_time(init, rounds=2)
    count = init().execute("SELECT count(*) FROM spatial_ref_sys").fetchone()[0]
    print(f"# InitSpatialMetaData('EPSG'): {count} reference systems")
    return benchlib.report("InitSpatialMetaData('EPSG')", ours, "budget 5 s", 5.0, 1.0)


def main():
    benchlib.header()
    ok = bench_union(polygons(N_POLYGONS))
    ok &= bench_distance()
    ok &= bench_epsg()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
