"""ST_Intersects against the classic Intersects over 100 000 rows, in the
same run (goal: within 1.1 times).  Two statements each: every row against
one query polygon (the prepared-geometry path), and row pairs that change on
every call (the plain engine test).  The two names run in alternating rounds
and the medians are reported, since the machine is shared and noisy."""
import math
import random
import statistics
import time

import benchlib

ROWS = 100_000
ROUNDS = 7


def star(rng, cx, cy, r, n):
    radii = [r * rng.uniform(0.5, 1) for _ in range(n)]
    pts = [(cx + radii[i] * math.cos(2 * math.pi * i / n), cy + radii[i] * math.sin(2 * math.pi * i / n))
           for i in range(n)]
    return "POLYGON((" + ",".join(f"{x} {y}" for x, y in pts + pts[:1]) + "))"


def random_wkt(rng):
    cx, cy = rng.uniform(0, 1000), rng.uniform(0, 1000)
    if rng.random() < 0.5:
        return f"POINT({cx} {cy})"
    return star(rng, cx, cy, rng.uniform(2, 20), rng.randint(5, 20))


def timed(con, sql, params=()):
    t = time.perf_counter()
    con.execute(sql, params).fetchone()
    return time.perf_counter() - t


def main():
    rng = random.Random(17)
    con = benchlib.connect()
    con.execute("CREATE TABLE t (a BLOB, b BLOB)")
    con.executemany("INSERT INTO t VALUES (GeomFromText(?), GeomFromText(?))",
                    ((random_wkt(rng), random_wkt(rng)) for _ in range(ROWS)))
    con.commit()
    query = con.execute("SELECT GeomFromText(?)", (star(rng, 500, 500, 300, 64),)).fetchone()[0]

    workloads = [
        ("rows against one polygon", "SELECT sum({fn}(a, ?)) FROM t", (query,)),
        ("row pairs", "SELECT sum({fn}(a, b)) FROM t", ()),
    ]
    print(f"{ROWS} rows, {ROUNDS} alternating rounds, medians")
    benchlib.header()
    ok = True
    for label, sql, params in workloads:
        classic, st = sql.format(fn="Intersects"), sql.format(fn="ST_Intersects")
        assert con.execute(classic, params).fetchone() == con.execute(st, params).fetchone()
        ours, ref = [], []
        for _ in range(ROUNDS):
            ref.append(timed(con, classic, params))
            ours.append(timed(con, st, params))
        ok &= benchlib.report(f"ST_Intersects, {label}", statistics.median(ours), "Intersects",
                              statistics.median(ref), 1.1)
    return 0 if ok else 1


if __name__ == "__main__":
    raise SystemExit(main())
