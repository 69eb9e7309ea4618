"""SpatialWindow: rowids whose index rectangle meets a window, compared with
plain SQL over the idx_ table (and over the cache_ table for a column with an
MBR cache) on random boxes; NULL geometries, the page cache of the index fill, bad arguments, columns
without an index, and use in a plain JOIN, an IN subquery and a correlated
subquery."""
import random
import sqlite3
import unittest

from harness import blob, main
from spatial_fixture import spatial_db

WINDOW_SQL = ("SELECT pkid FROM idx_b_geom WHERE xmin <= ?3 AND xmax >= ?1 AND ymin <= ?4 AND ymax >= ?2 "
              "ORDER BY pkid")


def box(x1, y1, x2, y2, srid=4326):
    return blob(("POLYGON", [[(x1, y1), (x2, y1), (x2, y2), (x1, y2), (x1, y1)]]), srid)


def random_boxes(rng, n):
    rows = []
    for i in range(1, n + 1):
        x, y = rng.uniform(-180, 170), rng.uniform(-90, 80)
        rows.append((i, box(x, y, x + rng.uniform(0, 10), y + rng.uniform(0, 10))))
    return rows


def boxes_db(n=3000, seed=7, index="CreateSpatialIndex"):
    """Table b (id, geom GEOMETRY 4326) of n random boxes, NULL geometries
    among them, then indexed."""
    con = spatial_db()
    con.execute("CREATE TABLE b (id INTEGER PRIMARY KEY, name TEXT)")
    con.execute("SELECT AddGeometryColumn('b', 'geom', 4326, 'GEOMETRY', 2)")
    rows = random_boxes(random.Random(seed), n)
    for i in range(10, n, 97):
        rows[i] = (rows[i][0], None)
    con.execute("BEGIN")
    con.executemany("INSERT INTO b (id, name, geom) VALUES (?, 'n' || ?1, ?2)", rows)
    con.execute("COMMIT")
    assert con.execute(f"SELECT {index}('b', 'geom')").fetchone()[0] == 1
    return con


def windows(rng, n):
    out = []
    for _ in range(n):
        x, y, w, h = rng.uniform(-190, 180), rng.uniform(-100, 90), rng.uniform(0, 40), rng.uniform(0, 40)
        out.append((x, y, x + w, y + h))
    return out


def ids(con, sql, params=()):
    return [r[0] for r in con.execute(sql, params)]


class AnswersEqualPlainSql(unittest.TestCase):
    def test_random_windows_over_the_rtree(self):
        con = boxes_db()
        for w in windows(random.Random(1), 150) + [(0, 0, 0, 0), (5, 5, 4, 4), (-1e9, -1e9, 1e9, 1e9)]:
            got = ids(con, "SELECT rowid FROM SpatialWindow('b', 'geom', ?, ?, ?, ?) ORDER BY rowid", w)
            self.assertEqual(got, ids(con, WINDOW_SQL, w), w)

    def test_touching_edge_counts_and_integer_bounds(self):
        con = boxes_db(n=0)
        con.execute("INSERT INTO b (id, geom) VALUES (1, ?), (2, ?)", (box(0, 0, 1, 1), box(3, 3, 4, 4)))
        self.assertEqual(ids(con, "SELECT rowid FROM SpatialWindow('b', 'geom', 1, 1, 3, 3) ORDER BY 1"), [1, 2])
        self.assertEqual(ids(con, "SELECT rowid FROM SpatialWindow('b', 'geom', 1.5, 1.5, 2.5, 2.5)"), [])

    def test_index_kept_in_step_with_writes(self):
        con = boxes_db(n=200)
        w = (0, 0, 50, 50)
        q = "SELECT rowid FROM SpatialWindow('b', 'geom', ?, ?, ?, ?) ORDER BY rowid"
        before = ids(con, q, w)
        con.execute("INSERT INTO b (id, geom) VALUES (9999, ?)", (box(10, 10, 11, 11),))
        con.execute("DELETE FROM b WHERE id = ?", (before[0],) if before else (1,))
        got = ids(con, q, w)
        self.assertEqual(got, ids(con, WINDOW_SQL, w))
        self.assertIn(9999, got)

    def test_names_match_without_regard_to_case(self):
        con = boxes_db(n=100)
        w = (-50, -50, 50, 50)
        self.assertEqual(ids(con, "SELECT rowid FROM SpatialWindow('B', 'GEOM', ?, ?, ?, ?) ORDER BY 1", w),
                         ids(con, WINDOW_SQL, w))

    def test_mbr_cache_column(self):
        con = boxes_db(n=1500, index="CreateMbrCache")
        for w in windows(random.Random(2), 40):
            got = ids(con, "SELECT rowid FROM SpatialWindow('b', 'geom', ?, ?, ?, ?) ORDER BY rowid", w)
            want = ids(con, "SELECT rowid FROM cache_b_geom WHERE mbr = FilterMbrIntersects(?, ?, ?, ?) "
                            "ORDER BY rowid", w)
            self.assertEqual(got, want, w)


class IndexFill(unittest.TestCase):
    def test_fill_restores_the_cache_size(self):
        # The fill runs with a large page cache; the connection's own setting
        # (KiB when negative, pages when positive) comes back, and the index
        # holds every row with a rectangle.
        for setting in (-1234, 500, -1048576):
            con = boxes_db(n=0)
            con.executemany("INSERT INTO b (id, geom) VALUES (?, ?)", random_boxes(random.Random(1), 300))
            con.execute("SELECT DisableSpatialIndex('b', 'geom')")
            con.execute("DROP TABLE idx_b_geom")
            con.execute(f"PRAGMA cache_size = {setting}")
            self.assertEqual(con.execute("SELECT CreateSpatialIndex('b', 'geom')").fetchone()[0], 1)
            self.assertEqual(con.execute("PRAGMA cache_size").fetchone()[0], setting)
            self.assertEqual(con.execute("SELECT count(*) FROM idx_b_geom").fetchone()[0], 300)


class Arguments(unittest.TestCase):
    def test_null_bound_gives_no_row(self):
        con = boxes_db(n=50)
        self.assertEqual(ids(con, "SELECT rowid FROM SpatialWindow('b', 'geom', NULL, 0, 10, 10)"), [])

    def test_errors(self):
        con = boxes_db(n=50)
        con.execute("CREATE TABLE plain (id INTEGER PRIMARY KEY)")
        con.execute("SELECT AddGeometryColumn('plain', 'geom', 4326, 'POINT', 2)")
        cases = [
            ("SELECT rowid FROM SpatialWindow('plain', 'geom', 0, 0, 1, 1)",
             "has no spatial index; build one with CreateSpatialIndex('plain', 'geom')"),
            ("SELECT rowid FROM SpatialWindow('b', 'nosuch', 0, 0, 1, 1)", "is not a registered geometry column"),
            ("SELECT rowid FROM SpatialWindow('b', 'geom', 'x', 0, 1, 1)", "argument 3 is not a number"),
            ("SELECT rowid FROM SpatialWindow(1, 'geom', 0, 0, 1, 1)", "argument 1 is not a text"),
            ("SELECT rowid FROM SpatialWindow('b', 'geom', 0, 0, 1)", "takes six arguments"),
        ]
        for sql, text in cases:
            with self.assertRaises(sqlite3.OperationalError, msg=sql) as cm:
                con.execute(sql).fetchall()
            self.assertIn(text, str(cm.exception), sql)

    def test_disabled_index_is_an_error_even_after_a_cached_query(self):
        con = boxes_db(n=50)
        ids(con, "SELECT rowid FROM SpatialWindow('b', 'geom', 0, 0, 10, 10)")
        self.assertEqual(con.execute("SELECT DisableSpatialIndex('b', 'geom')").fetchone()[0], 1)
        with self.assertRaises(sqlite3.OperationalError) as cm:
            con.execute("SELECT rowid FROM SpatialWindow('b', 'geom', 0, 0, 10, 10)").fetchall()
        self.assertIn("CreateSpatialIndex", str(cm.exception))

    def test_quoted_names(self):
        con = spatial_db()
        con.execute('CREATE TABLE "o\'d""t" (id INTEGER PRIMARY KEY)')
        con.execute("SELECT AddGeometryColumn('o''d\"t', 'g', 4326, 'POLYGON', 2)")
        con.execute('INSERT INTO "o\'d""t" (id, g) VALUES (1, ?)', (box(0, 0, 1, 1),))
        self.assertEqual(con.execute("SELECT CreateSpatialIndex('o''d\"t', 'g')").fetchone()[0], 1)
        self.assertEqual(ids(con, "SELECT rowid FROM SpatialWindow('o''d\"t', 'g', 0, 0, 2, 2)"), [1])


class InQueries(unittest.TestCase):
    def setUp(self):
        self.con = boxes_db()
        self.w = (-20, -20, 30, 25)
        self.want = ids(self.con, WINDOW_SQL, self.w)

    def test_plain_join_either_order(self):
        for sql in [
            "SELECT b.id FROM SpatialWindow('b', 'geom', ?, ?, ?, ?) AS w JOIN b ON b.rowid = w.rowid ORDER BY 1",
            "SELECT b.id FROM b JOIN SpatialWindow('b', 'geom', ?, ?, ?, ?) AS w ON b.rowid = w.rowid ORDER BY 1",
            "SELECT id FROM b WHERE rowid IN (SELECT rowid FROM SpatialWindow('b', 'geom', ?, ?, ?, ?)) ORDER BY 1",
        ]:
            self.assertEqual(ids(self.con, sql, self.w), self.want, sql)
            plan = " ".join(r[3] for r in self.con.execute("EXPLAIN QUERY PLAN " + sql, self.w))
            self.assertNotIn("SCAN b", plan, sql)

    def test_window_from_another_table_and_correlated_subquery(self):
        con = self.con
        wins = windows(random.Random(3), 30)
        con.execute("CREATE TABLE q (id INTEGER PRIMARY KEY, x1, y1, x2, y2)")
        con.executemany("INSERT INTO q (x1, y1, x2, y2) VALUES (?, ?, ?, ?)", wins)
        want = [(i + 1, len(ids(con, WINDOW_SQL, w))) for i, w in enumerate(wins)]
        correlated = con.execute(
            "SELECT q.id, (SELECT count(*) FROM SpatialWindow('b', 'geom', q.x1, q.y1, q.x2, q.y2)) "
            "FROM q ORDER BY q.id").fetchall()
        self.assertEqual(correlated, want)
        joined = dict(con.execute(
            "SELECT q.id, count(b.id) FROM q JOIN SpatialWindow('b', 'geom', q.x1, q.y1, q.x2, q.y2) AS w "
            "JOIN b ON b.rowid = w.rowid GROUP BY q.id").fetchall())
        self.assertEqual([(i, joined.get(i, 0)) for i, _ in want], want)

    def test_point_in_polygon_join(self):
        # The join as docs/spatial-queries.md writes it, against the same
        # predicate over every pair.
        con = self.con
        rng = random.Random(4)
        con.execute("CREATE TABLE z (id INTEGER PRIMARY KEY, g BLOB)")
        for i in range(1, 21):
            x, y, d = rng.uniform(-180, 150), rng.uniform(-90, 60), rng.uniform(5, 30)
            con.execute("INSERT INTO z VALUES (?, ?)", (i, blob(("POLYGON", [[(x, y), (x + d, y), (x, y + d), (x, y)]]), 4326)))
        con.execute("UPDATE b SET geom = Centroid(geom) WHERE geom IS NOT NULL")
        sql = ("SELECT z.id, count(*) FROM z "
               "JOIN SpatialWindow('b', 'geom', MbrMinX(z.g), MbrMinY(z.g), MbrMaxX(z.g), MbrMaxY(z.g)) AS w "
               "JOIN b ON b.rowid = w.rowid WHERE Contains(z.g, b.geom) GROUP BY z.id ORDER BY z.id")
        want = con.execute("SELECT z.id, count(*) FROM z CROSS JOIN b WHERE Contains(z.g, b.geom) = 1 "
                           "GROUP BY z.id ORDER BY z.id").fetchall()
        self.assertEqual(con.execute(sql).fetchall(), want)
        self.assertGreater(sum(c for _, c in want), 50)
        plan = " ".join(r[3] for r in con.execute("EXPLAIN QUERY PLAN " + sql))
        self.assertNotIn("SCAN b", plan)

    def test_two_windows_at_once(self):
        sql = ("SELECT count(*) FROM SpatialWindow('b', 'geom', 0, 0, 30, 30) AS a "
               "JOIN SpatialWindow('b', 'geom', 20, 20, 50, 50) AS c ON a.rowid = c.rowid")
        want = set(ids(self.con, WINDOW_SQL, (0, 0, 30, 30))) & set(ids(self.con, WINDOW_SQL, (20, 20, 50, 50)))
        self.assertEqual(self.con.execute(sql).fetchone()[0], len(want))


class JoinAgainstShapely(unittest.TestCase):
    """The point-in-polygon join in both orders (the polygons outside with a
    window over the points' index, and the points outside with a window over
    the polygons'), on polygons with holes, MultiPolygons and rectangles whose
    vertices lie on a grid, and points on that grid, on vertices and
    anywhere: every pair a predicate finds is shapely's, none missing."""

    @staticmethod
    def ring(rng, cx, cy, r0, r1, n, step):
        import math
        rs = [rng.uniform(r0, r1) for _ in range(n)]
        pts = [(round((cx + rs[i] * math.cos(2 * math.pi * i / n)) / step) * step,
                round((cy + rs[i] * math.sin(2 * math.pi * i / n)) / step) * step) for i in range(n)]
        return pts + [pts[0]]

    @classmethod
    def setUpClass(cls):
        from shapely import geometry as sg, wkb
        rng = random.Random(11)
        con = spatial_db()
        for t, kind in (("poly", "MULTIPOLYGON"), ("pt", "POINT")):
            con.execute(f"CREATE TABLE {t} (id INTEGER PRIMARY KEY)")
            con.execute(f"SELECT AddGeometryColumn('{t}', 'geom', 4326, '{kind}', 2)")
        polys = []
        while len(polys) < 60:
            cx, cy, step, kind = rng.uniform(10, 90), rng.uniform(10, 90), rng.choice([1, 0.5, 0.25]), rng.random()
            if kind < 0.3:
                g = sg.Polygon(cls.ring(rng, cx, cy, 5, 8, rng.randint(4, 30), step),
                               [cls.ring(rng, cx, cy, 1, 3, rng.randint(3, 10), step)])
            elif kind < 0.5:
                x0, y0 = round(cx), round(cy)
                g = sg.box(x0, y0, x0 + rng.randint(1, 8), y0 + rng.randint(1, 8))
            elif kind < 0.7:
                g = sg.MultiPolygon([sg.Polygon(cls.ring(rng, cx, cy, 2, 4, rng.randint(3, 12), step)),
                                     sg.Polygon(cls.ring(rng, cx + 9, cy, 2, 4, rng.randint(3, 12), step))])
            else:
                g = sg.Polygon(cls.ring(rng, cx, cy, 3, 9, rng.randint(3, 60), step))
            g = g if g.geom_type == "MultiPolygon" else sg.MultiPolygon([g])
            if g.is_valid:
                polys.append(g)
        con.executemany("INSERT INTO poly (id, geom) VALUES (?, GeomFromWKB(?, 4326))",
                        [(i + 1, g.wkb) for i, g in enumerate(polys)])
        pts = []
        for _ in range(4000):
            r = rng.random()
            if r < 0.4:
                pts.append((round(rng.uniform(0, 100) * 4) / 4, round(rng.uniform(0, 100) * 4) / 4))
            elif r < 0.6:
                pts.append(rng.choice(list(rng.choice(list(rng.choice(polys).geoms)).exterior.coords)))
            else:
                pts.append((rng.uniform(0, 100), rng.uniform(0, 100)))
        con.executemany("INSERT INTO pt (id, geom) VALUES (?, MakePoint(?, ?, 4326))",
                        [(i + 1, x, y) for i, (x, y) in enumerate(pts)])
        con.execute("SELECT CreateSpatialIndex('pt', 'geom')")
        con.execute("SELECT CreateSpatialIndex('poly', 'geom')")
        cls.con, cls.polys, cls.pts, cls.point = con, polys, pts, sg.Point

    def test_both_orders_find_shapelys_pairs(self):
        orders = {
            "polygons outside": "SELECT p.id, s.id FROM poly AS p JOIN SpatialWindow('pt', 'geom', MbrMinX(p.geom), "
                                "MbrMinY(p.geom), MbrMaxX(p.geom), MbrMaxY(p.geom)) AS w "
                                "JOIN pt AS s ON s.rowid = w.rowid WHERE {fn}(p.geom, s.geom) = 1",
            "points outside": "SELECT p.id, s.id FROM pt AS s JOIN SpatialWindow('poly', 'geom', MbrMinX(s.geom), "
                              "MbrMinY(s.geom), MbrMaxX(s.geom), MbrMaxY(s.geom)) AS w "
                              "JOIN poly AS p ON p.rowid = w.rowid WHERE {fn}(p.geom, s.geom) = 1",
        }
        for fn, method in (("ST_Contains", "contains"), ("ST_Covers", "covers"), ("Intersects", "intersects"),
                           ("Touches", "touches")):
            want = set()
            for i, g in enumerate(self.polys):
                x0, y0, x1, y1 = g.bounds
                for j, (x, y) in enumerate(self.pts):
                    if x0 <= x <= x1 and y0 <= y <= y1 and getattr(g, method)(self.point(x, y)):
                        want.add((i + 1, j + 1))
            self.assertGreater(len(want), 100, fn)
            for name, sql in orders.items():
                self.assertEqual(set(self.con.execute(sql.format(fn=fn)).fetchall()), want, (fn, name))


class IndexNodes(unittest.TestCase):
    """The window walks the R*Tree's node table itself: a tree of three
    levels answers as the index query does, and a damaged node table (outside
    input) gives an error, never a wrong walk or a hang."""

    def test_three_level_tree(self):
        con = boxes_db(n=40000, seed=3)
        depth = con.execute("SELECT hex(substr(data, 1, 2)) FROM idx_b_geom_node WHERE nodeno = 1").fetchone()[0]
        self.assertGreaterEqual(int(depth, 16), 2)
        for w in windows(random.Random(4), 60) + [(-1e9, -1e9, 1e9, 1e9), (float("-inf"), 0, float("inf"), 1)]:
            got = ids(con, "SELECT rowid FROM SpatialWindow('b', 'geom', ?, ?, ?, ?) ORDER BY rowid", w)
            self.assertEqual(got, ids(con, WINDOW_SQL, w), w)

    def test_damaged_node_table(self):
        def root_cell_to(child):
            # The root keeps its depth and count; its first cell points at child.
            return ("UPDATE idx_b_geom_node SET data = substr(data, 1, 4) || "
                    f"x'{child:016x}' || substr(data, 13) WHERE nodeno = 1")

        cases = [
            ("a truncated root", "UPDATE idx_b_geom_node SET data = x'0001' WHERE nodeno = 1", "malformed"),
            ("a count beyond the node", "UPDATE idx_b_geom_node SET data = x'00010fff' WHERE nodeno = 1",
             "malformed"),
            ("a depth beyond the limit", "UPDATE idx_b_geom_node SET data = x'00ff' || substr(data, 3) "
             "WHERE nodeno = 1", "malformed"),
            ("a missing child", root_cell_to(999999), "misses a node"),
            ("a child that is the root again", root_cell_to(1), None),
        ]
        for what, damage, text in cases:
            with self.subTest(what):
                con = boxes_db(n=3000)
                con.execute(damage)
                sql = "SELECT count(*) FROM SpatialWindow('b', 'geom', -1e9, -1e9, 1e9, 1e9)"
                if text is None:
                    self.assertLessEqual(con.execute(sql).fetchone()[0], 3000)
                    continue
                with self.assertRaises(sqlite3.OperationalError) as cm:
                    con.execute(sql).fetchall()
                self.assertIn(text, str(cm.exception))

    def test_empty_index(self):
        con = boxes_db(n=0)
        self.assertEqual(ids(con, "SELECT rowid FROM SpatialWindow('b', 'geom', -1e9, -1e9, 1e9, 1e9)"), [])
        con.execute("DELETE FROM idx_b_geom_node")
        self.assertEqual(ids(con, "SELECT rowid FROM SpatialWindow('b', 'geom', -1e9, -1e9, 1e9, 1e9)"), [])


if __name__ == "__main__":
    main()
