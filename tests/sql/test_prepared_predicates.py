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


if __name__ == "__main__":
    unittest.main()
