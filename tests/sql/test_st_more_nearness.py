"""Validity and nearness in the ST_ dialect: ST_MakeValid, ST_IsValidReason,
ST_IsValidDetail, ST_DWithin, ST_ClosestPoint, ST_ShortestLine,
ST_HausdorffDistance, ST_FrechetDistance, ST_MaxDistance, checked against
shapely (the same GEOS) on random inputs, and their dialect rules."""
import math
import unittest

from shapely import geometry as sg
from shapely import ops as sops
from shapely import validation as sval

import harness
from harness import Approx, Error, connect, run_cases
from st_more_support import blob, parts, random_line, random_point, random_polygon, rng, shape

SQ = blob(sg.box(0, 0, 10, 10), 4326)
SQ_UTM = blob(sg.box(0, 0, 10, 10), 32632)
PT = blob(sg.Point(3, 4), 4326)
INF_LINE = harness.blob(("LINESTRING", [(0, 0), (float("inf"), 1)]), 4326)
BOWTIE = blob(sg.Polygon([(0, 0), (10, 10), (10, 0), (0, 10), (0, 0)]), 4326)


def random_invalid_polygon(r):
    """A ring of random vertices: most cross themselves."""
    ring = [(round(r.uniform(0, 50), 2), round(r.uniform(0, 50), 2)) for _ in range(r.randint(4, 8))]
    return sg.Polygon(ring)


def random_geometry(r):
    return [random_point, random_line, random_polygon][r.randrange(3)](r)


def discrete_frechet(a, b):
    p, q = list(a.coords), list(b.coords)
    d = [[0.0] * len(q) for _ in p]
    for i, pi in enumerate(p):
        for j, qj in enumerate(q):
            c = math.dist(pi, qj)
            if i == 0 and j == 0:
                d[i][j] = c
            elif i == 0:
                d[i][j] = max(d[i][j - 1], c)
            elif j == 0:
                d[i][j] = max(d[i - 1][j], c)
            else:
                d[i][j] = max(min(d[i - 1][j], d[i - 1][j - 1], d[i][j - 1]), c)
    return d[-1][-1]


def vertices(g):
    if hasattr(g, "geoms"):
        return [c for x in g.geoms for c in vertices(x)]
    if g.geom_type == "Polygon":
        return list(g.exterior.coords)
    return list(g.coords)


class Validity(unittest.TestCase):
    def test_make_valid_matches_shapely(self):
        con, r = connect(), rng(18)
        for _ in range(150):
            g = random_invalid_polygon(r)
            got = shape(con, "SELECT ST_MakeValid(?)", (blob(g),))
            expected = sval.make_valid(g)
            with self.subTest(wkt=g.wkt):
                self.assertTrue(got.is_valid)
                self.assertEqual(parts(got), parts(expected))

    def test_reasons_match_the_engine(self):
        con, r = connect(), rng(19)
        for _ in range(150):
            g = random_invalid_polygon(r)
            reason = con.execute("SELECT ST_IsValidReason(?)", (blob(g),)).fetchone()[0]
            self.assertEqual(reason, sval.explain_validity(g), g.wkt)
            detail = con.execute("SELECT ST_IsValidDetail(?)", (blob(g),)).fetchone()[0]
            if g.is_valid:
                self.assertEqual(detail, "Valid Geometry")
            else:
                # "Self-intersection[x y]" against "Self-intersection at POINT(x y)"
                self.assertEqual(detail.split(" at POINT(")[0], reason.split("[")[0], g.wkt)
                x, y = map(float, detail.split("POINT(")[1].rstrip(")").split())
                ex, ey = map(float, reason.split("[")[1].rstrip("]").split())
                self.assertAlmostEqual(x, ex, 5)
                self.assertAlmostEqual(y, ey, 5)

    def test_cases(self):
        con = connect()
        run_cases(self, con, [
            ("SELECT ST_IsValidReason(?)", "Valid Geometry", (SQ,)),
            ("SELECT ST_IsValidDetail(?)", "Valid Geometry", (SQ,)),
            ("SELECT ST_IsValidDetail(?)", "Self-intersection at POINT(5 5)", (BOWTIE,)),
            ("SELECT ST_SRID(ST_MakeValid(?))", 4326, (BOWTIE,)),
            ("SELECT ST_Area(ST_MakeValid(?))", 50.0, (BOWTIE,)),
            ("SELECT ST_IsValidReason(?)", "Invalid Coordinate", (INF_LINE,)),
            ("SELECT ST_IsValidDetail(?)", "Invalid Coordinate", (INF_LINE,)),
            ("SELECT ST_MakeValid(NULL)", None),
            ("SELECT ST_IsValidReason(NULL)", None),
            ("SELECT ST_IsValidDetail(NULL)", None),
            ("SELECT ST_MakeValid('x')", Error("ST_MakeValid: argument 1 is not a geometry")),
            ("SELECT ST_IsValidReason(3)", Error("ST_IsValidReason: argument 1 is not a geometry")),
            ("SELECT ST_IsValidDetail(x'0001')", Error("ST_IsValidDetail: argument 1 is not a geometry")),
        ])


class Nearness(unittest.TestCase):
    def test_dwithin_matches_the_distance(self):
        con, r = connect(), rng(20)
        for _ in range(300):
            a, b = random_geometry(r), random_geometry(r)
            d = r.uniform(0, 60)
            dist = a.distance(b)
            if abs(dist - d) < 1e-9:
                continue
            got = con.execute("SELECT ST_DWithin(?, ?, ?)", (blob(a), blob(b), d)).fetchone()[0]
            self.assertEqual(got, int(dist <= d), (a.wkt, b.wkt, d))

    def test_nearest_points_match_shapely(self):
        con, r = connect(), rng(21)
        for _ in range(200):
            a, b = random_geometry(r), random_geometry(r)
            pa, pb = sops.nearest_points(a, b)
            cp = shape(con, "SELECT ST_ClosestPoint(?, ?)", (blob(a), blob(b)))
            sl = shape(con, "SELECT ST_ShortestLine(?, ?)", (blob(a), blob(b)))
            self.assertEqual(cp.geom_type, "Point")
            self.assertTrue(cp.equals_exact(pa, 1e-9), (a.wkt, b.wkt))
            self.assertEqual(list(sl.coords), [pa.coords[0], pb.coords[0]])

    def test_distances_match_shapely(self):
        con, r = connect(), rng(22)
        for _ in range(200):
            a, b = random_line(r), random_line(r)
            args = (blob(a), blob(b))
            self.assertEqual(con.execute("SELECT ST_HausdorffDistance(?, ?)", args).fetchone()[0],
                             a.hausdorff_distance(b))
            self.assertAlmostEqual(con.execute("SELECT ST_FrechetDistance(?, ?)", args).fetchone()[0],
                                   discrete_frechet(a, b), 9)
            va, vb = vertices(a), vertices(b)
            self.assertAlmostEqual(con.execute("SELECT ST_MaxDistance(?, ?)", args).fetchone()[0],
                                   max(math.dist(p, q) for p in va for q in vb), 9)

    def test_max_distance_over_polygons_and_points(self):
        con, r = connect(), rng(23)
        for _ in range(100):
            a, b = random_polygon(r), random_geometry(r)
            va, vb = vertices(a), vertices(b)
            got = con.execute("SELECT ST_MaxDistance(?, ?)", (blob(a), blob(b))).fetchone()[0]
            self.assertAlmostEqual(got, max(math.dist(p, q) for p in va for q in vb), 9)

    def test_densified_measures_reach_the_true_distance(self):
        con = connect()
        # Vertices alone miss the far middle of b's long segment.
        a = blob(sg.LineString([(0, 0), (5, 3), (10, 0)]))
        b = blob(sg.LineString([(0, 0), (10, 0)]))
        plain = con.execute("SELECT ST_HausdorffDistance(?, ?)", (b, a)).fetchone()[0]
        dense = con.execute("SELECT ST_HausdorffDistance(?, ?, 0.1)", (b, a)).fetchone()[0]
        self.assertLess(dense, plain + 1e-12)
        self.assertAlmostEqual(con.execute("SELECT ST_FrechetDistance(?, ?, 0.5)", (a, b)).fetchone()[0], 3.0, 9)

    def test_cases(self):
        con = connect()
        run_cases(self, con, [
            ("SELECT ST_DWithin(?, ?, 1)", 1, (SQ, PT)),
            ("SELECT ST_DWithin(MakePoint(0, 0), MakePoint(3, 4), 4.999999)", 0),
            ("SELECT ST_DWithin(MakePoint(0, 0), MakePoint(3, 4), 5)", 1),
            ("SELECT ST_DWithin(MakePoint(0, 0), MakePoint(3, 4), 0)", 0),
            ("SELECT ST_SRID(ST_ClosestPoint(?, ?))", 4326, (SQ, PT)),
            ("SELECT ST_MaxDistance(MakePoint(0, 0), MakePoint(3, 4))", 5.0),
            ("SELECT ST_FrechetDistance(GeomFromText('LINESTRING(0 0, 10 0)'), GeomFromText('LINESTRING(10 0, 0 0)'))",
             10.0),
        ])

    def test_dialect_rules(self):
        con = connect()
        cases = []
        for fn in ("ST_ClosestPoint", "ST_ShortestLine", "ST_HausdorffDistance", "ST_FrechetDistance",
                   "ST_MaxDistance"):
            cases += [(f"SELECT {fn}(NULL, ?)", None, (PT,)), (f"SELECT {fn}(?, NULL)", None, (PT,)),
                      (f"SELECT {fn}(?, 'x')", Error(f"{fn}: argument 2 is not a geometry"), (PT,)),
                      (f"SELECT {fn}(?, ?)", Error(f"{fn}: operands have different SRIDs (4326 and 32632)"),
                       (PT, SQ_UTM))]
        cases += [
            ("SELECT ST_DWithin(?, ?, NULL)", None, (SQ, PT)),
            ("SELECT ST_DWithin(NULL, ?, 1)", None, (PT,)),
            ("SELECT ST_DWithin(?, ?, 'far')", Error("ST_DWithin: argument 3 is not a number"), (SQ, PT)),
            ("SELECT ST_DWithin(?, ?, -1)", Error("ST_DWithin: argument 3 must not be negative"), (SQ, PT)),
            ("SELECT ST_DWithin(?, ?, 1)", Error("ST_DWithin: operands have different SRIDs (32632 and 4326)"),
             (SQ_UTM, PT)),
            ("SELECT ST_HausdorffDistance(?, ?, 0)", Error("ST_HausdorffDistance: argument 3 must lie in (0, 1]"),
             (SQ, PT)),
            ("SELECT ST_FrechetDistance(?, ?, 1.5)", Error("ST_FrechetDistance: argument 3 must lie in (0, 1]"),
             (SQ, PT)),
            ("SELECT ST_HausdorffDistance(?, ?, NULL)", None, (SQ, PT)),
        ]
        run_cases(self, con, cases)


if __name__ == "__main__":
    unittest.main()
