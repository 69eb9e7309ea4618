"""nerita view on a million points: one map view's request (/features for a
small box) answered through the R*Tree index, beside the same request on an
unindexed copy of the table (a scan of the MBRs), and the server's start
(layer extents read from the index) beside the unindexed layer's."""
import http.client
import json
import os
import random
import shutil
import subprocess
import tempfile
import time

import benchlib

ROWS = 1_000_000
NERITA = os.path.join(benchlib.ROOT, "build", "tools", "nerita")


def build(path):
    con = benchlib.connect(path)
    con.execute("SELECT InitSpatialMetaData()")
    con.execute("INSERT INTO spatial_ref_sys VALUES (4326, 'epsg', 4326, 'WGS 84', "
                "'+proj=longlat +datum=WGS84 +no_defs')")
    rng = random.Random(7)
    pts = [(i, "p%d" % i, rng.uniform(-180, 180), rng.uniform(-85, 85)) for i in range(ROWS)]
    for table, index in (("indexed", True), ("plain", False)):
        con.execute("CREATE TABLE %s (id INTEGER PRIMARY KEY, name TEXT)" % table)
        con.execute("SELECT AddGeometryColumn('%s', 'geom', 4326, 'POINT', 2)" % table)
        if index:
            con.execute("SELECT CreateSpatialIndex('%s', 'geom')" % table)
        con.executemany("INSERT INTO %s (id, name, geom) VALUES (?, ?, MakePoint(?, ?, 4326))" % table, pts)
    con.commit()
    con.close()


def main():
    work = tempfile.mkdtemp(prefix="nerita-bench-view-")
    try:
        db = os.path.join(work, "big.sqlite")
        build(db)
        t0 = time.perf_counter()
        proc = subprocess.Popen([NERITA, "view", db, "--port", "0"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        line = proc.stdout.readline()
        started = time.perf_counter() - t0
        port = int(line.split("http://127.0.0.1:")[1].split("/")[0])

        def features(layer):
            con = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
            con.request("GET", "/features?layer=%s.geom&bbox=10,40,12,42" % layer)
            body = json.loads(con.getresponse().read())
            con.close()
            return len(body["features"])

        counts = {}
        t_index = benchlib.best_time(lambda: counts.setdefault("indexed", features("indexed")))
        t_scan = benchlib.best_time(lambda: counts.setdefault("plain", features("plain")))
        assert counts["indexed"] == counts["plain"] > 0, counts
        proc.terminate()
        proc.wait()
        benchlib.header()
        benchlib.report("/features, 2x2 degree box of %d points" % ROWS, t_index, "same, unindexed (MBR scan)",
                        t_scan, 0.05)
        print("server start with both layers' extents: %.2f s (%d features in the box)" % (started,
                                                                                            counts["indexed"]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
