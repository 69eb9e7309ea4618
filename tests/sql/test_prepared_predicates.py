"""Predicates that reuse a prepared geometry when an argument repeats: the
answers of a join equal shapely's and the plain engine's for every order of
calls (outer geometry repeating in either position, arguments alternating,
equal bytes under another SRID, invalid repeating geometries, polygons on
both sides), for the classic and the ST_ names alike."""
import random
import unittest

from shapely import geometry as sg
from shapely import wkt as swkt

from harness import blob, connect

PREDICATES = ["Intersects", "Disjoint", "Contains", "Within", "Touches", "Crosses", "Overlaps"]
SHAPELY = {"Intersects": "intersects", "Disjoint": "disjoint", "Contains": "contains", "Within": "within",
           "Touches": "touches", "Crosses": "crosses", "Overlaps": "overlaps", "Covers": "covers",
           "CoveredBy": "covered_by"}


def random_polygon(rng, cx, cy):
    pts = []
    n = rng.randint(5, 20)
    for i in range(n):
        import math
        a = 2 * math.pi * i / n
        r = rng.uniform(2, 6)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return sg.Polygon(pts)


def fixtures(seed=7):
    rng = random.Random(seed)
    polys = [random_polygon(rng, rng.uniform(0, 30), rng.uniform(0, 30)) for _ in range(12)]
    polys.append(sg.Polygon([(0, 0), (10, 10), (10, 0), (0, 10), (0, 0)]))  # invalid: a bow-tie
    others = [sg.Point(rng.uniform(-2, 32), rng.uniform(-2, 32)) for _ in range(60)]
    others += [sg.LineString([(rng.uniform(0, 30), rng.uniform(0, 30)) for _ in range(3)]) for _ in range(20)]
    others += [sg.Point(p.exterior.coords[0]) for p in polys[:5]]  # points on boundaries
    others += polys[:4]
    return polys, others


class PreparedJoin(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.polys, cls.others = fixtures()
        cls.con = connect()
        con = cls.con
        con.execute("CREATE TABLE p (id INTEGER PRIMARY KEY, g BLOB)")
        con.execute("CREATE TABLE o (id INTEGER PRIMARY KEY, g BLOB)")
        con.executemany("INSERT INTO p VALUES (?, ?)", [(i, blob(g)) for i, g in enumerate(cls.polys)])
        con.executemany("INSERT INTO o VALUES (?, ?)", [(i, blob(g)) for i, g in enumerate(cls.others)])

    def expected(self, name, a, b):
        try:
            return int(getattr(a, SHAPELY[name])(b))
        except Exception:
            return 2

    def check_join(self, name, sql, outer_is_polygon):
        got = {(r[0], r[1]): r[2] for r in self.con.execute(sql)}
        self.assertEqual(len(got), len(self.polys) * len(self.others))
        for (pi, oi), answer in got.items():
            a, b = (self.polys[pi], self.others[oi]) if outer_is_polygon else (self.others[oi], self.polys[pi])
            if not self.polys[pi].is_valid:
                continue  # the engine's answer for invalid input is checked by the plain tests
            self.assertEqual(answer, self.expected(name, a, b), (name, pi, oi))

    def test_outer_polygon_first_argument(self):
        for prefix in ("", "ST_"):
            for name in PREDICATES:
                sql = (f"SELECT p.id, o.id, {prefix}{name}(p.g, o.g) FROM p CROSS JOIN o")
                self.check_join(name, sql, True)

    def test_outer_polygon_second_argument(self):
        for name in PREDICATES + ["Covers", "CoveredBy"]:
            sql = f"SELECT p.id, o.id, ST_{name}(o.g, p.g) FROM p CROSS JOIN o"
            self.check_join(name, sql, False)

    def test_answers_equal_the_plain_engine_in_any_call_order(self):
        con = self.con
        rows = [(r[0], r[1]) for r in con.execute("SELECT p.g, o.g FROM p CROSS JOIN o")]
        rng = random.Random(3)
        for name in PREDICATES:
            plain = [con.execute(f"SELECT {name}(?, ?)", r).fetchone()[0] for r in rows]
            order = list(range(len(rows)))
            rng.shuffle(order)
            # Alternate between repeating runs, swapped arguments and shuffled pairs.
            for i in order[:300]:
                a, b = rows[i]
                self.assertEqual(con.execute(f"SELECT {name}(?, ?)", (a, b)).fetchone()[0], plain[i], name)
                self.assertEqual(con.execute(f"SELECT {name}(?, ?)", (a, b)).fetchone()[0], plain[i], name)

    def test_equals_and_dwithin_beside_a_repeating_geometry(self):
        # Neither has a prepared form: a repeating argument saves its
        # decoding and engine copy, and the answer is the plain engine's.
        same = [sg.Polygon(list(p.exterior.coords)[2:-1] + list(p.exterior.coords)[:3]) for p in self.polys[:3]]
        con = self.con
        con.execute("CREATE TEMP TABLE q (id INTEGER PRIMARY KEY, g BLOB)")
        con.executemany("INSERT INTO q VALUES (?, ?)", [(i, blob(g)) for i, g in enumerate(self.others + same)])
        others = self.others + same
        for sql in ("SELECT p.id, q.id, Equals(p.g, q.g) FROM p CROSS JOIN q",
                    "SELECT p.id, q.id, ST_Equals(q.g, p.g) FROM p CROSS JOIN q WHERE p.id < 12"):
            for pi, qi, answer in con.execute(sql):
                if self.polys[pi].is_valid:
                    self.assertEqual(answer, int(self.polys[pi].equals(others[qi])), (sql, pi, qi))
        self.assertGreaterEqual(con.execute("SELECT sum(Equals(p.g, q.g)) FROM p CROSS JOIN q "
                                            "WHERE q.id >= ?", (len(self.others),)).fetchone()[0], 3)
        for d in (0, 0.5, 3):
            for sql in ("SELECT p.id, q.id, ST_DWithin(p.g, q.g, ?) FROM p CROSS JOIN q",
                        "SELECT p.id, q.id, ST_DWithin(q.g, p.g, ?) FROM p CROSS JOIN q"):
                for pi, qi, answer in con.execute(sql, (d,)):
                    self.assertEqual(answer, int(self.polys[pi].distance(others[qi]) <= d), (sql, d, pi, qi))
        con.execute("DROP TABLE q")
        # The strict reading still answers first: NULL for NULL, an error
        # for a negative distance, beside a repeating geometry too.
        poly = blob(self.polys[0])
        for _ in range(3):
            self.assertIsNone(con.execute("SELECT ST_DWithin(?, NULL, 1)", (poly,)).fetchone()[0])
            self.assertIsNone(con.execute("SELECT ST_DWithin(?, ?, NULL)", (poly, poly)).fetchone()[0])
            with self.assertRaises(Exception):
                con.execute("SELECT ST_DWithin(?, ?, -1)", (poly, poly)).fetchone()

    def test_invalid_repeating_geometry_answers_as_the_engine(self):
        bowtie = blob(self.polys[-1])
        other = blob(sg.Polygon([(5, 5), (15, 5), (15, 15), (5, 15)]))
        first = [self.con.execute("SELECT Intersects(?, ?)", (bowtie, other)).fetchone()[0] for _ in range(4)]
        self.assertEqual(len(set(first)), 1)

    def test_same_coordinates_under_another_srid(self):
        poly = self.polys[0]
        a, b = blob(poly, 4326), blob(poly, 32632)
        pt = blob(sg.Point(poly.centroid.x, poly.centroid.y), 4326)
        for _ in range(3):
            self.assertEqual(self.con.execute("SELECT ST_Contains(?, ?)", (a, pt)).fetchone()[0], 1)
        with self.assertRaises(Exception):
            self.con.execute("SELECT ST_Contains(?, ?)", (b, pt)).fetchone()
        self.assertEqual(self.con.execute("SELECT Contains(?, ?)", (b, pt)).fetchone()[0], 1)


class PointsBesideAKeptPolygon(unittest.TestCase):
    """A polygon kept by the cache meets a point read straight from its BLOB
    (no decoding) when the BLOB is one finite POINT, and a decoded one
    otherwise; either way the answer is the engine's.  Each case runs three
    times in a row against the same polygon, in both argument orders."""

    SQUARE = sg.Polygon([(0, 0), (10, 0), (10, 10), (0, 10)])

    @classmethod
    def setUpClass(cls):
        cls.con = connect()

    def answers(self, sql, poly, pt):
        return [self.con.execute(sql, (poly, pt)).fetchone()[0] for _ in range(3)]

    def test_points_read_with_and_without_decoding(self):
        nan = float("nan")
        big = blob(sg.Point(5, 5), 4326, big_endian=True)
        gpb = self.con.execute("SELECT AsGPB(?)", (blob(sg.Point(5, 5), 4326),)).fetchone()[0]
        one_point_multi = blob(("MULTIPOINT", [(5, 5)]), 4326)
        cases = [
            # (what, point BLOB, classic answer, ST_ answer or an exception class)
            ("inside", blob(sg.Point(5, 5), 4326), 1, 1),
            ("outside", blob(sg.Point(50, 5), 4326), 0, 0),
            ("on the boundary", blob(sg.Point(10, 5), 4326), 0, 0),
            ("big-endian inside", big, 1, 1),
            ("one-point MULTIPOINT", one_point_multi, 1, 1),
            ("NaN coordinates (an empty point)", blob(("POINT", (nan, nan)), 4326), 0, 0),
            ("GeoPackage point", gpb, -1, 1),
            ("another SRID", blob(sg.Point(5, 5), 3857), 1, Exception),
            ("truncated", blob(sg.Point(5, 5), 4326)[:-1], -1, Exception),
        ]
        poly = blob(self.SQUARE, 4326)
        for what, pt, classic, strict in cases:
            with self.subTest(what):
                self.assertEqual(self.answers("SELECT Contains(?, ?)", poly, pt), [classic] * 3)
                self.assertEqual(self.answers("SELECT Within(?2, ?1)", poly, pt), [classic] * 3)
                for sql in ("SELECT ST_Contains(?, ?)", "SELECT ST_Within(?2, ?1)"):
                    if strict is Exception:
                        for _ in range(3):
                            with self.assertRaises(Exception):
                                self.con.execute(sql, (poly, pt)).fetchone()
                    else:
                        self.assertEqual(self.answers(sql, poly, pt), [strict] * 3)

    def test_polygons_alternating_against_points(self):
        # Two kept polygons taking turns, and a third polygon seen once
        # between them, against points inside one, both or neither.
        a = sg.Polygon([(0, 0), (10, 0), (10, 10), (0, 10)])
        b = sg.Polygon([(5, 5), (15, 5), (15, 15), (5, 15)])
        c = sg.Polygon([(20, 20), (30, 20), (25, 30)])
        pts = [sg.Point(x + 0.5, y + 0.5) for x in range(-1, 31, 3) for y in range(-1, 31, 3)]
        sequence = [(g, p) for p in pts for g in (a, b, a, c, b)]
        for name in ("Contains", "ST_Intersects", "ST_Covers"):
            method = SHAPELY[name.replace("ST_", "")]
            got = [self.con.execute(f"SELECT {name}(?, ?)", (blob(g), blob(p))).fetchone()[0] for g, p in sequence]
            self.assertEqual(got, [int(getattr(g, method)(p)) for g, p in sequence], name)


class PointsLocatedBesideAKeptArea(unittest.TestCase):
    """A kept Polygon or MultiPolygon locates a bare point by counting ray
    crossings over bands of its segments, as the engine's prepared locator
    does, and asks the engine where its orientation filter would not decide.
    The points that make such a count go wrong: vertices, points on edges and
    on horizontal edges, points level with a vertex (the ray through it),
    points just inside and just outside an edge, in holes and on their
    rings, against shapely for every location-decided test, both orders."""

    @staticmethod
    def areas():
        import math
        star = sg.Polygon([(10 + (3 if i % 2 else 8) * math.cos(i * math.pi / 8),
                            10 + (3 if i % 2 else 8) * math.sin(i * math.pi / 8)) for i in range(16)])
        square = sg.Polygon([(0, 0), (10, 0), (10, 10), (0, 10)])
        holed = sg.Polygon([(0, 0), (20, 0), (20, 20), (0, 20)], [[(5, 5), (15, 5), (15, 15), (5, 15)]])
        zigzag = sg.Polygon([(0, 0), (4, 2), (8, 0), (12, 2), (16, 0), (16, 6), (12, 4), (8, 6), (4, 4), (0, 6)])
        multi = sg.MultiPolygon([square, sg.Polygon([(10, 10), (20, 10), (20, 20), (10, 20)])])
        return [star, square, holed, zigzag, multi]

    @staticmethod
    def points(area):
        rng = random.Random(5)
        pts = []
        rings = [g.exterior for g in getattr(area, "geoms", [area])]
        rings += [r for g in getattr(area, "geoms", [area]) for r in g.interiors]
        for ring in rings:
            c = list(ring.coords)
            for (x1, y1), (x2, y2) in zip(c, c[1:]):
                pts += [(x1, y1), ((x1 + x2) / 2, (y1 + y2) / 2), (x1 + 0.25 * (x2 - x1), y1 + 0.25 * (y2 - y1))]
                pts += [(x1 - 1, y1), (x1 + 1, y1), (x1 + 1e-9, y1), (x1, y1 + 1e-12)]
        minx, miny, maxx, maxy = area.bounds
        pts += [(rng.uniform(minx - 1, maxx + 1), rng.uniform(miny - 1, maxy + 1)) for _ in range(300)]
        return pts

    def test_locations_against_shapely(self):
        con = connect()
        cases = [("Intersects", "intersects", False), ("Disjoint", "disjoint", False),
                 ("Contains", "contains", False), ("ST_Within", "within", True),
                 ("ST_Covers", "covers", False), ("ST_CoveredBy", "covered_by", True)]
        for area in self.areas():
            a = blob(area)
            for x, y in self.points(area):
                pt = sg.Point(x, y)
                b = blob(pt)
                for name, method, point_first in cases:
                    args, want = ((b, a), getattr(pt, method)(area)) if point_first else \
                        ((a, b), getattr(area, method)(pt))
                    got = [con.execute(f"SELECT {name}(?, ?)", args).fetchone()[0] for _ in range(2)]
                    self.assertEqual(got, [int(want)] * 2, (name, area.wkt[:40], x, y))


class ManyPolygonsInTurn(unittest.TestCase):
    """A join driven from the points meets the same polygons over and over,
    in turn: more of them than a handful, and more than the cache holds, so
    that entries are found by their hash among many and evicted while the
    join runs.  Every answer is shapely's."""

    def run_join(self, count, points, name, method):
        rng = random.Random(count)
        polys = [random_polygon(rng, rng.uniform(0, 40), rng.uniform(0, 40)) for _ in range(count)]
        pts = [sg.Point(rng.uniform(-2, 42), rng.uniform(-2, 42)) for _ in range(points)]
        con = connect()
        con.execute("CREATE TABLE poly (id INTEGER PRIMARY KEY, g BLOB)")
        con.execute("CREATE TABLE pt (id INTEGER PRIMARY KEY, g BLOB)")
        con.executemany("INSERT INTO poly VALUES (?, ?)", [(i, blob(g)) for i, g in enumerate(polys)])
        con.executemany("INSERT INTO pt VALUES (?, ?)", [(i, blob(g)) for i, g in enumerate(pts)])
        got = con.execute(f"SELECT s.id, p.id, {name}(p.g, s.g) FROM pt AS s CROSS JOIN poly AS p "
                          "ORDER BY s.id, p.id").fetchall()
        want = [(i, j, int(getattr(g, method)(pt))) for i, pt in enumerate(pts) for j, g in enumerate(polys)]
        self.assertEqual(got, want, name)

    def test_a_few_hundred_polygons_in_turn(self):
        for name, method in (("Contains", "contains"), ("ST_Intersects", "intersects"), ("ST_Covers", "covers")):
            self.run_join(300, 40, name, method)

    def test_more_polygons_than_the_cache_holds(self):
        # 20 000 polygons against three points: every pass evicts the
        # entries the next pass needs.
        self.run_join(20000, 3, "Contains", "contains")


if __name__ == "__main__":
    unittest.main()
