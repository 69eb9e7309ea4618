"""What one "Transform" statement remembers between rows (the definitions
and the PROJ transformation between them) and when it must forget it: the
thread's cache dropping the transformation in the middle of the statement,
the statement carried on by another thread after the first one ended, two
call sites with different targets, and a definition changed between two runs
of the same statement."""
import sqlite3
import threading
import unittest

from pyproj import Transformer

import harness
from harness import blob, connect, decode

WGS84 = "+proj=longlat +datum=WGS84 +no_defs"


def utm(zone):
    return f"+proj=utm +zone={zone} +datum=WGS84 +units=m +no_defs"


CREATE_REF_SYS = ("CREATE TABLE spatial_ref_sys (srid INTEGER NOT NULL PRIMARY KEY, "
                  "auth_name TEXT NOT NULL, auth_srid INTEGER NOT NULL, ref_sys_name TEXT, "
                  "proj4text TEXT NOT NULL)")

# More target systems than the thread's cache of transformations keeps.
ZONES = range(1, 21)
ZONE_SRID = 42600


def setup(con, rows=50):
    con.execute(CREATE_REF_SYS)
    systems = [(4326, WGS84), (32632, utm(32)), (3857, "+proj=merc +a=6378137 +b=6378137 +units=m +no_defs")]
    systems += [(ZONE_SRID + z, utm(z)) for z in ZONES]
    con.executemany("INSERT INTO spatial_ref_sys VALUES (?, 'test', ?, NULL, ?)", [(s, s, t) for s, t in systems])
    con.execute("CREATE TABLE pts (id INTEGER PRIMARY KEY, g BLOB)")
    pts = [(i, 6.0 + i * 0.1, 44.0 + i * 0.2) for i in range(rows)]
    con.executemany("INSERT INTO pts VALUES (?, ?)", [(i, blob(("POINT", (x, y)), srid=4326)) for i, x, y in pts])
    return pts


def expected(target_def, x, y):
    return Transformer.from_crs(WGS84, target_def, always_xy=True).transform(x, y)


def connect_any_thread():
    con = sqlite3.connect(":memory:", check_same_thread=False)
    con.enable_load_extension(True)
    con.load_extension(harness.LIB)
    return con


class TransformMemoTest(unittest.TestCase):
    def assert_point(self, got, srid, want):
        d = decode(got)
        self.assertEqual(d["srid"], srid)
        self.assertAlmostEqual(d["points"][0][0], want[0], delta=1e-6)
        self.assertAlmostEqual(d["points"][0][1], want[1], delta=1e-6)

    def test_cache_drops_the_remembered_transformation_mid_statement(self):
        # On every row the subquery reprojects through every zone, which
        # pushes the outer call's transformation out of the thread's cache
        # before the next row; the outer call must find it again.
        con = connect()
        pts = setup(con, rows=8)
        sql = ("SELECT id, Transform(g, 32632), "
               "(SELECT count(Transform(MakePoint(9, 45, 4326), srid)) FROM spatial_ref_sys "
               f" WHERE srid > {ZONE_SRID}), Transform(g, 3857) FROM pts ORDER BY id")
        rows = con.execute(sql).fetchall()
        self.assertEqual(len(rows), len(pts))
        merc = "+proj=merc +a=6378137 +b=6378137 +units=m +no_defs"
        for (i, utm32, n, web), (_, x, y) in zip(rows, pts):
            with self.subTest(id=i):
                self.assertEqual(n, len(ZONES))
                self.assert_point(utm32, 32632, expected(utm(32), x, y))
                self.assert_point(web, 3857, expected(merc, x, y))

    def test_statement_carried_on_by_another_thread(self):
        # The first rows are stepped on a thread that then ends (and with it
        # its PROJ context and transformations); the main thread steps the
        # rest of the same statement.
        con = connect_any_thread()
        pts = setup(con)
        cur = con.execute("SELECT id, Transform(g, 32632) FROM pts ORDER BY id")
        got = []
        worker = threading.Thread(target=lambda: got.extend(cur.fetchmany(10)))
        worker.start()
        worker.join()
        got.extend(cur.fetchall())
        self.assertEqual([r[0] for r in got], [p[0] for p in pts])
        for (i, g), (_, x, y) in zip(got, pts):
            with self.subTest(id=i):
                self.assert_point(g, 32632, expected(utm(32), x, y))

    def test_failed_rows_between_good_ones(self):
        # A row PROJ cannot transform leaves the kept transformation's error
        # state set; the next row through it must still succeed.
        con = connect()
        setup(con, rows=0)
        good = [(9.0 + i, 45.0 + i) for i in range(4)]
        con.execute("CREATE TABLE mixed (id INTEGER PRIMARY KEY, g BLOB)")
        rows = []
        for i, xy in enumerate(good):
            rows.append((2 * i, blob(("POINT", (10.0, 95.0)), srid=4326)))
            rows.append((2 * i + 1, blob(("POINT", xy), srid=4326)))
        con.executemany("INSERT INTO mixed VALUES (?, ?)", rows)
        got = con.execute("SELECT id, Transform(g, 32632) FROM mixed ORDER BY id").fetchall()
        self.assertEqual([g is None for _, g in got], [i % 2 == 0 for i in range(len(rows))])
        for (_, g), xy in zip(got[1::2], good):
            self.assert_point(g, 32632, expected(utm(32), *xy))

    def test_changed_definition_is_read_by_the_next_run(self):
        con = connect()
        pts = setup(con, rows=3)
        sql = "SELECT Transform(g, 32632) FROM pts ORDER BY id"
        for zone in (32, 31, 33):
            con.execute("UPDATE spatial_ref_sys SET proj4text = ? WHERE srid = 32632", (utm(zone),))
            for (g,), (_, x, y) in zip(con.execute(sql).fetchall(), pts):
                self.assert_point(g, 32632, expected(utm(zone), x, y))


if __name__ == "__main__":
    harness.main()
