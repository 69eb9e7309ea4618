"""SpatialNearest: the k nearest rows of an indexed column, compared with
shapely's distances over every row (nearest first, ties by rowid) on random
points, lines and polygons; ties on a grid, k beyond the row count, NULL rows
and EMPTY or NULL arguments, another SRID, a column without an index, the
index kept in step with writes, and use in a plain JOIN and a correlated
subquery."""
import random
import sqlite3
import unittest

from shapely.geometry import LineString, Point, Polygon

from harness import blob, main
from spatial_fixture import spatial_db


def shapes(rng, n):
    """n random shapely geometries: points, short lines and small polygons."""
    out = []
    for i in range(n):
        x, y = rng.uniform(0, 1000), rng.uniform(0, 1000)
        kind = i % 3
        if kind == 0:
            out.append(Point(x, y))
        elif kind == 1:
            out.append(LineString([(x, y), (x + rng.uniform(-20, 20), y + rng.uniform(-20, 20))]))
        else:
            d = rng.uniform(1, 15)
            out.append(Polygon([(x, y), (x + d, y), (x + d / 2, y + d), (x, y)]))
    return out


def indexed_db(geoms, srid=4326, kind="GEOMETRY"):
    """Table s (id, geom) with geoms at ids 1.. (None for a NULL row), indexed."""
    con = spatial_db()
    con.execute("CREATE TABLE s (id INTEGER PRIMARY KEY, name TEXT)")
    con.execute(f"SELECT AddGeometryColumn('s', 'geom', {srid}, '{kind}', 2)")
    con.execute("BEGIN")
    con.executemany("INSERT INTO s (id, name, geom) VALUES (?, 'n' || ?1, ?2)",
                    [(i + 1, blob(g, srid) if g is not None else None) for i, g in enumerate(geoms)])
    con.execute("COMMIT")
    assert con.execute("SELECT CreateSpatialIndex('s', 'geom')").fetchone()[0] == 1
    return con


def expected(geoms, target, k):
    """(rowid, distance) of the k nearest non-NULL rows by shapely, ties by rowid."""
    pairs = sorted(((target.distance(g), i + 1) for i, g in enumerate(geoms) if g is not None))
    return [(rowid, d) for d, rowid in pairs[:k]]


def nearest(con, target, k, srid=4326):
    return con.execute("SELECT rowid, distance FROM SpatialNearest('s', 'geom', ?, ?)",
                       (blob(target, srid), k)).fetchall()


class AnswersEqualShapely(unittest.TestCase):
    def assert_same(self, got, want, msg=None):
        self.assertEqual([r for r, _ in got], [r for r, _ in want], msg)
        for (_, a), (_, b) in zip(got, want):
            self.assertAlmostEqual(a, b, delta=1e-9 * max(1.0, b), msg=msg)

    def test_random_shapes_and_targets(self):
        rng = random.Random(11)
        geoms = shapes(rng, 6000)  # several levels of R*Tree nodes
        for i in range(0, 6000, 211):
            geoms[i] = None
        con = indexed_db(geoms)
        targets = [Point(rng.uniform(-100, 1100), rng.uniform(-100, 1100)) for _ in range(25)]
        targets += [LineString([(100, 100), (900, 200)]), Polygon([(400, 400), (600, 400), (500, 600)])]
        for target in targets:
            for k in (1, 10, 37):
                self.assert_same(nearest(con, target, k), expected(geoms, target, k), (target.wkt, k))

    def test_ties_come_in_rowid_order(self):
        # A 10 x 10 grid in a shuffled rowid order: many rows at equal distances.
        cells = [(x, y) for x in range(10) for y in range(10)]
        random.Random(5).shuffle(cells)
        geoms = [Point(x, y) for x, y in cells]
        con = indexed_db(geoms)
        for target in (Point(4, 4), Point(4.5, 4.5), Point(-3, 0)):
            got = nearest(con, target, 30)
            self.assertEqual(got, expected(geoms, target, 30), target.wkt)
            self.assertEqual(got, sorted(got, key=lambda r: (r[1], r[0])))

    def test_k_beyond_the_row_count_and_null_rows(self):
        geoms = [Point(i, 0) for i in range(20)]
        geoms[3] = geoms[7] = None
        con = indexed_db(geoms)
        got = nearest(con, Point(0, 0), 1000)
        self.assertEqual(len(got), 18)
        self.assertEqual(got, expected(geoms, Point(0, 0), 1000))

    def test_index_kept_in_step_with_writes(self):
        rng = random.Random(3)
        geoms = [Point(rng.uniform(0, 100), rng.uniform(0, 100)) for _ in range(2000)]
        con = indexed_db(geoms, kind="POINT")
        target = Point(50, 50)
        nearest(con, target, 5)  # keeps its statements for the next query
        gone = [r for r, _ in expected(geoms, target, 3)]
        con.execute("BEGIN")
        for r in gone:
            con.execute("DELETE FROM s WHERE id = ?", (r,))
            geoms[r - 1] = None
        con.execute("UPDATE s SET geom = ? WHERE id = 1999", (blob(Point(50.001, 50), 4326),))
        geoms[1998] = Point(50.001, 50)
        for i in range(2000, 3000):
            p = Point(rng.uniform(0, 100), rng.uniform(0, 100))
            geoms.append(p)
            con.execute("INSERT INTO s (id, geom) VALUES (?, ?)", (i + 1, blob(p, 4326)))
        self.assert_same(nearest(con, target, 12), expected(geoms, target, 12))
        con.execute("COMMIT")
        self.assert_same(nearest(con, target, 12), expected(geoms, target, 12))


class Arguments(unittest.TestCase):
    def setUp(self):
        self.con = indexed_db([Point(i, i) for i in range(50)])

    def test_no_row(self):
        for sql, params in [
            ("SELECT rowid FROM SpatialNearest('s', 'geom', NULL, 3)", ()),
            ("SELECT rowid FROM SpatialNearest('s', 'geom', ?, NULL)", (blob(Point(0, 0), 4326),)),
            ("SELECT rowid FROM SpatialNearest('s', 'geom', ?, 0)", (blob(Point(0, 0), 4326),)),
            ("SELECT rowid FROM SpatialNearest('s', 'geom', ?, -4)", (blob(Point(0, 0), 4326),)),
            ("SELECT rowid FROM SpatialNearest('s', 'geom', ?, 3)", (blob(("GEOMETRYCOLLECTION", []), 4326),)),
        ]:
            self.assertEqual(self.con.execute(sql, params).fetchall(), [], sql)

    def test_geopackage_argument(self):
        p = blob(Point(10.2, 9.9), 4326)
        self.assertEqual(
            self.con.execute("SELECT rowid, distance FROM SpatialNearest('s', 'geom', AsGPB(?), 3)", (p,)).fetchall(),
            nearest(self.con, Point(10.2, 9.9), 3))

    def test_errors(self):
        con = self.con
        con.execute("CREATE TABLE plain (id INTEGER PRIMARY KEY)")
        con.execute("SELECT AddGeometryColumn('plain', 'geom', 4326, 'POINT', 2)")
        con.execute("CREATE TABLE cached (id INTEGER PRIMARY KEY)")
        con.execute("SELECT AddGeometryColumn('cached', 'geom', 4326, 'POINT', 2)")
        con.execute("SELECT CreateMbrCache('cached', 'geom')")
        p = blob(Point(0, 0), 4326)
        cases = [
            ("SELECT rowid FROM SpatialNearest('s', 'geom', ?, 3)", (blob(Point(0, 0), 3003),),
             "operands have different SRIDs (3003 and 4326)"),
            ("SELECT rowid FROM SpatialNearest('plain', 'geom', ?, 3)", (p,),
             "has no spatial index; build one with CreateSpatialIndex('plain', 'geom')"),
            ("SELECT rowid FROM SpatialNearest('cached', 'geom', ?, 3)", (p,), "CreateSpatialIndex"),
            ("SELECT rowid FROM SpatialNearest('s', 'nosuch', ?, 3)", (p,), "is not a registered geometry column"),
            ("SELECT rowid FROM SpatialNearest('s', 'geom', x'0001', 3)", (), "argument 3 is not a geometry"),
            ("SELECT rowid FROM SpatialNearest('s', 'geom', 'POINT(0 0)', 3)", (), "argument 3 is not a geometry"),
            ("SELECT rowid FROM SpatialNearest('s', 'geom', ?, 2.5)", (p,), "argument 4 is not an integer"),
            ("SELECT rowid FROM SpatialNearest('s', 'geom', ?)", (p,), "takes four arguments"),
        ]
        for sql, params, text in cases:
            with self.assertRaises(sqlite3.OperationalError, msg=sql) as cm:
                con.execute(sql, params).fetchall()
            self.assertIn(text, str(cm.exception), sql)

    def test_malformed_index_node_is_an_error(self):
        con = self.con
        con.execute("UPDATE idx_s_geom_node SET data = x'00000009' WHERE nodeno = 1")
        with self.assertRaises(sqlite3.OperationalError) as cm:
            nearest(con, Point(0, 0), 3)
        self.assertIn("malformed spatial index node", str(cm.exception))


class InQueries(unittest.TestCase):
    def setUp(self):
        rng = random.Random(21)
        self.geoms = shapes(rng, 1500)
        self.con = indexed_db(self.geoms)
        self.targets = [Point(rng.uniform(0, 1000), rng.uniform(0, 1000)) for _ in range(20)]

    def test_plain_join_and_order_by_distance(self):
        target = self.targets[0]
        want = [("n%d" % r, d) for r, d in expected(self.geoms, target, 8)]
        for sql in [
            "SELECT s.name, n.distance FROM SpatialNearest('s', 'geom', ?, 8) AS n JOIN s ON s.rowid = n.rowid",
            "SELECT s.name, n.distance FROM s JOIN SpatialNearest('s', 'geom', ?, 8) AS n ON s.rowid = n.rowid "
            "ORDER BY n.distance",
        ]:
            got = self.con.execute(sql, (blob(target, 4326),)).fetchall()
            self.assertEqual([g[0] for g in got], [w[0] for w in want], sql)

    def test_correlated_subquery_and_join_from_another_table(self):
        con = self.con
        con.execute("CREATE TABLE q (id INTEGER PRIMARY KEY, g BLOB)")
        con.executemany("INSERT INTO q (id, g) VALUES (?, ?)",
                        [(i + 1, blob(t, 4326)) for i, t in enumerate(self.targets)])
        want = {i + 1: [r for r, _ in expected(self.geoms, t, 3)] for i, t in enumerate(self.targets)}
        got = con.execute("SELECT q.id, (SELECT group_concat(rowid) FROM SpatialNearest('s', 'geom', q.g, 3)) "
                          "FROM q").fetchall()
        self.assertEqual({i: [int(x) for x in c.split(",")] for i, c in got}, want)
        rows = con.execute("SELECT q.id, s.id FROM q JOIN SpatialNearest('s', 'geom', q.g, 3) AS n "
                           "JOIN s ON s.rowid = n.rowid").fetchall()
        joined = {}
        for qid, sid in rows:
            joined.setdefault(qid, []).append(sid)
        self.assertEqual(joined, want)


if __name__ == "__main__":
    main()
