"""WKT and WKB through SQL over 100 000 rows of mixed geometries, one
statement each.

GeomFromText and AsText are compared per vertex with the GEOS WKT reader and
writer (shapely.wkt.loads / .wkt) over the same geometries in the same run;
GeomFromWKB and AsBinary with the engine's floor, the same statement calling
the built-in length() or substr() on the same column; the round trip
AsBinary(GeomFromWKB(wkb)) with two nested substr(); the header-only functions
(MbrMinX, MbrMaxY, SRID) with length()."""
import random
import sys

import benchlib
from shapely import wkt as shapely_wkt

ROWS = 100_000


def fmt(v):
    s = "%.6f" % v
    return s.rstrip("0").rstrip(".")


def coords(rng, n):
    x0, y0 = rng.uniform(-180, 170), rng.uniform(-80, 70)
    return [(x0 + rng.random() * 10, y0 + rng.random() * 10) for _ in range(n)]


def ring(rng, n):
    pts = coords(rng, n - 1)
    return pts + [pts[0]]


def vl(pts):
    return ",".join(f"{fmt(x)} {fmt(y)}" for x, y in pts)


def random_wkt(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return f"POINT({vl(coords(rng, 1))})", 1
    if kind == 1:
        n = rng.randint(2, 30)
        return f"LINESTRING({vl(coords(rng, n))})", n
    if kind == 2:
        n = rng.randint(4, 30)
        return f"POLYGON(({vl(ring(rng, n))}))", n
    if kind == 3:
        n = rng.randint(2, 10)
        return f"MULTIPOINT({vl(coords(rng, n))})", n
    if kind == 4:
        parts = [coords(rng, rng.randint(2, 10)) for _ in range(rng.randint(2, 4))]
        return "MULTILINESTRING(" + ",".join(f"({vl(p)})" for p in parts) + ")", sum(map(len, parts))
    polys = [[ring(rng, rng.randint(4, 10)), ring(rng, 4)] for _ in range(rng.randint(1, 3))]
    text = "MULTIPOLYGON(" + ",".join("(" + ",".join(f"({vl(r)})" for r in p) + ")" for p in polys) + ")"
    return text, sum(len(r) for p in polys for r in p)


def main():
    rng = random.Random(42)
    rows = [random_wkt(rng) for _ in range(ROWS)]
    vertices = sum(n for _, n in rows)
    con = benchlib.connect()
    con.execute("CREATE TABLE t (wkt TEXT, geom BLOB, wkb BLOB)")
    con.executemany("INSERT INTO t (wkt) VALUES (?)", ((w,) for w, _ in rows))
    con.execute("UPDATE t SET geom = GeomFromText(wkt)")
    con.execute("UPDATE t SET wkb = AsBinary(geom)")
    con.commit()
    assert con.execute("SELECT count(*) FROM t WHERE geom IS NULL").fetchone()[0] == 0

    texts = [w for w, _ in rows]
    shapes = [shapely_wkt.loads(w) for w in texts]
    print(f"{ROWS} rows, {vertices} vertices ({vertices / ROWS:.1f} per row)")
    benchlib.header()

    def query(sql):
        return lambda: con.execute(sql).fetchone()

    ok = True
    figures = [
        ("GeomFromText", query("SELECT count(GeomFromText(wkt)) FROM t"),
         "shapely.wkt.loads", lambda: [shapely_wkt.loads(s) for s in texts], 1.0),
        ("AsText", query("SELECT count(AsText(geom)) FROM t"),
         "shapely .wkt", lambda: [g.wkt for g in shapes], 1.0),
        ("GeomFromWKB", query("SELECT count(GeomFromWKB(wkb)) FROM t"),
         "length(wkb)", query("SELECT count(length(wkb)) FROM t"), 1.5),
        ("AsBinary", query("SELECT count(AsBinary(geom)) FROM t"),
         "length(geom)", query("SELECT count(length(geom)) FROM t"), 1.5),
        # length() of a BLOB column never loads the BLOB itself; substr(x, 1)
        # loads it and returns a copy, the least any BLOB-to-BLOB function does.
        ("GeomFromWKB", query("SELECT count(GeomFromWKB(wkb)) FROM t"),
         "substr(wkb, 1)", query("SELECT count(substr(wkb, 1)) FROM t"), 1.5),
        ("AsBinary", query("SELECT count(AsBinary(geom)) FROM t"),
         "substr(geom, 1)", query("SELECT count(substr(geom, 1)) FROM t"), 1.5),
        # The round trip makes two BLOBs from one, as two nested substr() do.
        ("AsBinary(GeomFromWKB)", query("SELECT count(AsBinary(GeomFromWKB(wkb))) FROM t"),
         "substr(substr(wkb, 1), 1)", query("SELECT count(substr(substr(wkb, 1), 1)) FROM t"), 1.5),
        # Header-only functions: the BLOB is loaded and its header read, the
        # body never decoded.
        ("MbrMinX", query("SELECT count(MbrMinX(geom)) FROM t"),
         "length(geom)", query("SELECT count(length(geom)) FROM t"), 1.2),
        ("MbrMaxY", query("SELECT count(MbrMaxY(geom)) FROM t"),
         "length(geom)", query("SELECT count(length(geom)) FROM t"), 1.2),
        ("SRID", query("SELECT count(SRID(geom)) FROM t"),
         "length(geom)", query("SELECT count(length(geom)) FROM t"), 1.2),
    ]
    for name, ours, ref_name, ref, goal in figures:
        # Alternate the two so that a busy machine slows both alike.
        t_ours = t_ref = float("inf")
        for _ in range(5):
            t_ours = min(t_ours, benchlib.best_time(ours, rounds=1))
            t_ref = min(t_ref, benchlib.best_time(ref, rounds=1))
        ok &= benchlib.report(f"{name} ({t_ours / vertices * 1e9:.0f} ns/vertex)", t_ours, ref_name, t_ref, goal)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
