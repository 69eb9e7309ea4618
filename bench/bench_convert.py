"""nerita convert: a shapefile of 1 000 000 points (two attributes) to a
GeoPackage with its R*Tree index, beside `nerita import-shp --spatial-index`
of the same file into a Nerita database (goal 2x).  Both run as the command
a user types, best of three; BENCH_CONVERT_POINTS sets the size."""
import os
import subprocess
import sys
import tempfile
import time

import shapefile

import benchlib

N = int(os.environ.get("BENCH_CONVERT_POINTS", "1000000"))
BUILD = os.environ.get("NERITA_BUILD_DIR", os.path.join(benchlib.ROOT, "build"))
NERITA = os.path.join(BUILD, "tools", "nerita")


def write_points(base):
    w = shapefile.Writer(base, shapeType=shapefile.POINT, encoding="utf-8")
    w.field("name", "C", 16)
    w.field("n", "N", 10)
    for i in range(N):
        w.point(i % 1000 * 0.01, i // 1000 * 0.01)
        w.record(f"p{i}", i)
    w.close()


def timed(args, outputs):
    def once():
        for f in outputs:
            if os.path.exists(f):
                os.remove(f)
        p = subprocess.run([NERITA, *args], capture_output=True, text=True)
        if p.returncode != 0:
            sys.exit(p.stderr)
    return benchlib.best_time(once)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        base = os.path.join(tmp, "points")
        write_points(base)
        db, gpkg = os.path.join(tmp, "points.sqlite"), os.path.join(tmp, "points.gpkg")
        ref = timed(["import-shp", db, base, "points", "--srid", "4326", "--spatial-index"], [db])
        ours = timed(["convert", base + ".shp", gpkg, "--srid", "4326"], [gpkg])
        benchlib.header()
        ok = benchlib.report(f"convert shp -> gpkg + R*Tree, {N} points", ours,
                             "import-shp --spatial-index", ref, 2.0)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
