"""GeoPackage reading: a layer of 1 000 000 points read through ST_X/ST_Y,
beside the same points in a Nerita table read the same way (goal 1.5x), and
the header-only ST_MinX beside ST_X on the same GeoPackage layer."""
import os
import sys
import tempfile

import benchlib

N = int(os.environ.get("BENCH_GPKG_POINTS", "1000000"))


def build(path):
    con = benchlib.connect(path)
    con.execute("SELECT GpkgInit()")
    con.execute("SELECT GpkgAddGeometryColumn('pts_gpkg', 'geom', 'POINT', 4326)")
    con.execute("CREATE TABLE pts_nerita (id INTEGER PRIMARY KEY, geom BLOB)")
    con.execute("""WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
                   INSERT INTO pts_nerita (geom) SELECT MakePoint(i % 1000 * 0.01, i / 1000 * 0.01, 4326) FROM n""",
                (N - 1,))
    con.execute("INSERT INTO pts_gpkg (fid, geom) SELECT id, AsGPB(geom) FROM pts_nerita")
    con.commit()
    return con


def main():
    with tempfile.TemporaryDirectory() as tmp:
        con = build(os.path.join(tmp, "points.gpkg"))
        read = lambda table: lambda: con.execute(f"SELECT sum(ST_X(geom)), sum(ST_Y(geom)) FROM {table}").fetchone()
        assert read("pts_gpkg")() == read("pts_nerita")()
        benchlib.header()
        ok = benchlib.report(f"GeoPackage layer, {N} points, ST_X/ST_Y", benchlib.best_time(read("pts_gpkg")),
                             "Nerita table, ST_X/ST_Y", benchlib.best_time(read("pts_nerita")), 1.5)
        minx = lambda: con.execute("SELECT sum(ST_MinX(geom)), sum(ST_MaxY(geom)) FROM pts_gpkg").fetchone()
        benchlib.report(f"GeoPackage layer, ST_MinX/ST_MaxY (header)", benchlib.best_time(minx),
                        "GeoPackage layer, ST_X/ST_Y", benchlib.best_time(read("pts_gpkg")), 1.0)
        con.close()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
