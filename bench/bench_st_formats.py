"""The ST_ format functions through SQL over 100 000 rows of mixed geometries
with full-precision coordinates, one statement each, every figure beside its
reference over the same rows in the same run:

  ST_GeomFromText    beside GeomFromText    (the same WKT; goal 1.1x)
  ST_AsText          beside AsText          (the same BLOBs; goal 1.1x)
  ST_AsGeoJSON       beside ST_AsText       (goal 1.0x)
  ST_GeomFromGeoJSON beside ST_GeomFromText (the same geometries; goal 1.5x)

The two statements of a figure run alternately for ROUNDS rounds and the
medians are compared, so that a busy machine slows both alike."""
import random
import statistics
import sys
import time

import benchlib

ROWS = 100_000
ROUNDS = 7


def coords(rng, n):
    x0, y0 = rng.uniform(-180, 170), rng.uniform(-80, 70)
    return [(x0 + rng.random() * 10, y0 + rng.random() * 10) for _ in range(n)]


def ring(rng, n):
    pts = coords(rng, n - 1)
    return pts + [pts[0]]


def num(v):
    # The shortest round-trip text, kept out of exponent notation (which the
    # classic reader does not take).
    return repr(v + 1.0 if abs(v) < 1e-3 else v)


def vl(pts):
    return ",".join(f"{num(x)} {num(y)}" for x, y in pts)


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
        return f"MULTIPOINT({vl(coords(rng, n))})", n  # the bare form: both readers take it
    if kind == 4:
        parts = [coords(rng, rng.randint(2, 10)) for _ in range(rng.randint(2, 4))]
        return "MULTILINESTRING(" + ",".join(f"({vl(p)})" for p in parts) + ")", sum(map(len, parts))
    polys = [[ring(rng, rng.randint(4, 10)), ring(rng, 4)] for _ in range(rng.randint(1, 3))]
    text = "MULTIPOLYGON(" + ",".join("(" + ",".join(f"({vl(r)})" for r in p) + ")" for p in polys) + ")"
    return text, sum(len(r) for p in polys for r in p)


def timed(fn):
    t = time.perf_counter()
    fn()
    return time.perf_counter() - t


def main():
    rng = random.Random(17)
    rows = [random_wkt(rng) for _ in range(ROWS)]
    vertices = sum(n for _, n in rows)
    con = benchlib.connect()
    con.execute("CREATE TABLE t (wkt TEXT, geom BLOB, json TEXT)")
    con.executemany("INSERT INTO t (wkt) VALUES (?)", ((w,) for w, _ in rows))
    con.execute("UPDATE t SET geom = ST_GeomFromText(wkt)")
    con.execute("UPDATE t SET json = ST_AsGeoJSON(geom)")
    con.commit()
    assert con.execute("SELECT count(*) FROM t WHERE GeomFromText(wkt) IS NULL").fetchone()[0] == 0
    print(f"{ROWS} rows, {vertices} vertices ({vertices / ROWS:.1f} per row), medians of {ROUNDS} alternating rounds")
    benchlib.header()

    def query(sql):
        return lambda: con.execute(sql).fetchone()

    figures = [
        ("ST_GeomFromText", "SELECT count(ST_GeomFromText(wkt)) FROM t",
         "GeomFromText", "SELECT count(GeomFromText(wkt)) FROM t", 1.1),
        ("ST_AsText", "SELECT count(ST_AsText(geom)) FROM t", "AsText", "SELECT count(AsText(geom)) FROM t", 1.1),
        ("ST_AsGeoJSON", "SELECT count(ST_AsGeoJSON(geom)) FROM t",
         "ST_AsText", "SELECT count(ST_AsText(geom)) FROM t", 1.0),
        ("ST_GeomFromGeoJSON", "SELECT count(ST_GeomFromGeoJSON(json)) FROM t",
         "ST_GeomFromText", "SELECT count(ST_GeomFromText(wkt)) FROM t", 1.5),
    ]
    ok = True
    for name, ours_sql, ref_name, ref_sql, goal in figures:
        ours, ref = query(ours_sql), query(ref_sql)
        t_ours, t_ref = [], []
        for _ in range(ROUNDS):
            t_ours.append(timed(ours))
            t_ref.append(timed(ref))
        m_ours, m_ref = statistics.median(t_ours), statistics.median(t_ref)
        ok &= benchlib.report(f"{name} ({m_ours / vertices * 1e9:.0f} ns/vertex)", m_ours, ref_name, m_ref, goal)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
