"""VirtualFDO: a full scan of 100 000 WKB rows through the wrapper, beside a
plain SELECT of the same rows with GeomFromWKB applied (goal: within 3x)."""
import random
import struct

import benchlib

ROWS = 100_000


def wkb_line(rng):
    n = rng.randint(2, 12)
    pts = b"".join(struct.pack("<dd", rng.uniform(0, 1000), rng.uniform(0, 1000)) for _ in range(n))
    return b"\x01" + struct.pack("<ii", 2, n) + pts


def main():
    con = benchlib.connect()
    con.execute("SELECT InitFDOSpatialMetaData()")
    con.execute("CREATE TABLE roads (id INTEGER PRIMARY KEY, name TEXT, geom BLOB)")
    con.execute("INSERT INTO geometry_columns VALUES ('roads', 'geom', 2, 2, 4326, 'WKB')")
    rng = random.Random(1)
    con.executemany("INSERT INTO roads (name, geom) VALUES (?, ?)",
                    ((f"road {i}", wkb_line(rng)) for i in range(ROWS)))
    con.execute("CREATE VIRTUAL TABLE fdo_roads USING VirtualFDO(roads)")
    assert con.execute("SELECT count(geom) FROM fdo_roads").fetchone()[0] == ROWS

    def wrapper():
        con.execute("SELECT sum(length(geom)), count(name) FROM fdo_roads").fetchone()

    def plain():
        con.execute("SELECT sum(length(GeomFromWKB(geom, 4326))), count(name) FROM roads").fetchone()

    benchlib.header()
    ok = benchlib.report(f"VirtualFDO scan, {ROWS} WKB rows", benchlib.best_time(wrapper), "SELECT GeomFromWKB(...)",
                         benchlib.best_time(plain), 3.0)
    raise SystemExit(0 if ok else 1)


if __name__ == "__main__":
    main()
