"""Benchmark: "Transform" of 1 000 000 points from EPSG:4326 to UTM zone 32N
through SQL, against pyproj's vectorised transform of the same points in the
same run (goal: within 2 times).  Also shows that the transformation's
set-up is paid by the first row only: the first call on a new thread against
the per-row cost of the long run."""
import struct
import sys
import threading
import time

import numpy as np
from pyproj import Transformer

import benchlib

N = 1_000_000
WGS84 = "+proj=longlat +datum=WGS84 +no_defs"
UTM32 = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs"


def point_blob(pack, x, y):
    # Nerita BLOB of a POINT with SRID 4326 (its rectangle is the point).
    return pack(0, 1, 4326, x, y, x, y, 0x7C, 1, x, y, 0xFE)


def setup(con, lon, lat):
    con.execute("CREATE TABLE spatial_ref_sys (srid INTEGER NOT NULL PRIMARY KEY, auth_name TEXT NOT NULL, "
                "auth_srid INTEGER NOT NULL, ref_sys_name TEXT, proj4text TEXT NOT NULL)")
    con.executemany("INSERT INTO spatial_ref_sys VALUES (?, 'epsg', ?, NULL, ?)",
                    [(4326, 4326, WGS84), (32632, 32632, UTM32)])
    con.execute("CREATE TABLE pts (g BLOB)")
    pack = struct.Struct("<BBiddddBiddB").pack
    con.executemany("INSERT INTO pts VALUES (?)", ((point_blob(pack, x, y),) for x, y in zip(lon.tolist(), lat.tolist())))
    con.commit()


def first_call_on_new_thread():
    """Seconds for one Transform on a thread that has not reprojected yet."""
    out = {}

    def run():
        con = benchlib.connect()
        setup(con, np.array([9.0]), np.array([45.0]))
        t = time.perf_counter()
        con.execute("SELECT Transform(g, 32632) FROM pts").fetchone()
        out["t"] = time.perf_counter() - t
    th = threading.Thread(target=run)
    th.start()
    th.join()
    return out["t"]


def main():
    rng = np.random.default_rng(32632)
    lon = rng.uniform(6.0, 12.0, N)
    lat = rng.uniform(40.0, 60.0, N)
    con = benchlib.connect()
    setup(con, lon, lat)

    query = "SELECT count(Transform(g, 32632)) FROM pts"
    assert con.execute(query).fetchone()[0] == N
    transformer = Transformer.from_crs(WGS84, UTM32, always_xy=True)
    # Rounds alternate between the two, so that a busy moment of the machine
    # does not fall on one side only; the best round of each counts.
    ours = ref = float("inf")
    for _ in range(5):
        ours = min(ours, benchlib.best_time(lambda: con.execute(query).fetchone(), rounds=1))
        ref = min(ref, benchlib.best_time(lambda: transformer.transform(lon, lat), rounds=1))

    # Same answers as the reference on a sample of rows.
    x, y = transformer.transform(lon[:1000], lat[:1000])
    rows = con.execute("SELECT Transform(g, 32632) FROM pts LIMIT 1000").fetchall()
    for (b,), wx, wy in zip(rows, x, y):
        gx, gy = struct.unpack_from("<dd", b, 43)
        assert abs(gx - wx) < 1e-6 and abs(gy - wy) < 1e-6, (gx, gy, wx, wy)

    benchlib.header()
    ok = benchlib.report("Transform 1M points 4326 -> UTM 32N (SQL)", ours, "pyproj vectorised", ref, 2.0)
    first = first_call_on_new_thread()
    per_row = ours / N
    print(f"{'first row on a new thread (set-up)':44s} {first * 1e3:10.2f}ms   "
          f"{'per row in the 1M run':28s} {per_row * 1e6:10.3f}us {first / per_row:8.0f}x")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
