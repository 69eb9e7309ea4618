"""The SQL spatial operations over the geometry engine: argument rules and
their NULL / -1 answers, the edge cases of each family, GUnion as scalar and
aggregate, Polygonize and BuildRings, and a comparison with shapely (the same
engine called directly) over random valid and invalid geometries."""
import itertools
import math
import random
import unittest

from shapely import geometry as sg
from shapely.errors import ShapelyError

import harness
from harness import Approx, blob, connect, decode, run_cases, to_shapely

SQ = blob(("POLYGON", [[(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]]), 4326)
SQ2 = blob(("POLYGON", [[(5, 5), (15, 5), (15, 15), (5, 15), (5, 5)]]), 3003)
FAR = blob(("POLYGON", [[(100, 100), (101, 100), (101, 101), (100, 100)]]))
BOWTIE = blob(("POLYGON", [[(0, 0), (10, 10), (10, 0), (0, 10), (0, 0)]]))
OPEN_RING = blob(("POLYGON", [[(0, 0), (10, 0), (10, 10), (0, 10)]]))
LINE = blob(("LINESTRING", [(0, 0), (4, 0), (4, 3)]), 32632)
RING = blob(("LINESTRING", [(0, 0), (1, 0), (1, 1), (0, 0)]))
TWO_RINGS = blob(("MULTILINESTRING", [[(0, 0), (1, 0), (1, 1), (0, 0)], [(5, 5), (6, 5), (6, 6), (5, 5)]]))
PT = blob(("POINT", (3, 4)), 4326)
UNDECODABLE = b"\x00\x01" + b"\x00" * 50


def wkt(b):
    return to_shapely(b).wkt


def normalised(g):
    return g.normalize().wkt


class ArgumentRules(unittest.TestCase):
    def test_bad_arguments(self):
        con = connect()
        cases = []
        for name in ("Equals", "Intersects", "Disjoint", "Overlaps", "Crosses", "Touches", "Within", "Contains"):
            cases += [
                (f"SELECT {name}(?, 'abc')", -1, (SQ,)),
                (f"SELECT {name}(?, x'00')", -1, (SQ,)),
                (f"SELECT {name}(NULL, ?)", -1, (SQ,)),
                (f"SELECT {name}(?, ?)", -1, (UNDECODABLE, SQ)),
                (f"SELECT {name}(?, ?)", -1, (OPEN_RING, SQ)),
            ]
        for name in ("IsValid", "IsSimple", "IsRing"):
            cases += [(f"SELECT {name}(1)", -1), (f"SELECT {name}(?)", -1, (UNDECODABLE,)),
                      (f"SELECT {name}(?)", -1, (OPEN_RING,))]
        for fn in ("Area(?)", "GLength(?)", "Distance(?, 1)", "Buffer(?, '10')", "Buffer(?, NULL)",
                   "Simplify(?, 'a')", "SimplifyPreserveTopology(?, x'01')", "ConvexHull(1.5)", "Boundary('g')",
                   "Centroid(x'00')", "PointOnSurface(NULL)", "Intersection(?, 'x')", "Difference(1, 2)",
                   "SymDifference(NULL, NULL)", "GUnion(?, 3)", "Polygonize(?, '1')", "Polygonize(?, 1.0)",
                   "BuildRings(?)", "BuildRings('LINESTRING(0 0, 1 1)')"):
            cases.append((f"SELECT {fn}", None, (UNDECODABLE,) * fn.count("?")))
        cases += [
            ("SELECT Relate(?, ?, 1)", -1, (SQ, SQ2)),
            ("SELECT Relate(?, ?, NULL)", -1, (SQ, SQ2)),
            ("SELECT Relate(?, 'x', 'T********')", -1, (SQ,)),
        ]
        run_cases(self, con, cases)

    def test_engine_failures(self):
        con = connect()
        run_cases(self, con, [
            # the engine cannot read an unclosed ring: measures give NULL, not 0.0
            ("SELECT Area(?)", None, (OPEN_RING,)),
            ("SELECT GLength(?)", None, (OPEN_RING,)),
            ("SELECT Distance(?, ?)", None, (SQ, OPEN_RING)),
            ("SELECT Buffer(?, 1)", None, (OPEN_RING,)),
            ("SELECT Centroid(?)", None, (OPEN_RING,)),
            # an overlay of an invalid polygon raises a topology exception there
            ("SELECT Intersection(?, ?)", None, (BOWTIE, SQ2)),
            ("SELECT GUnion(?, ?)", None, (SQ2, BOWTIE)),
            # a pattern the engine rejects: its exception value
            ("SELECT Relate(?, ?, 'T*')", 2, (SQ, SQ2)),
        ])


class EngineMessages(unittest.TestCase):
    """Engine errors reach standard error as "GEOS: " lines, from the thread
    that opened the connection and from any other thread alike (each thread
    has its own engine context with the same handler)."""

    def messages(self, con):
        with harness.CapturedStderr() as err:
            self.assertEqual(con.execute("SELECT Relate(?, ?, 'T*')", (SQ, SQ2)).fetchone()[0], 2)
            self.assertIsNone(con.execute("SELECT Intersection(?, ?)", (BOWTIE, SQ2)).fetchone()[0])
        return [line for line in err.text.splitlines() if line]

    def test_lines_from_every_thread(self):
        import threading
        got = {"main": self.messages(connect())}
        worker = threading.Thread(target=lambda: got.update(worker=self.messages(connect())))
        worker.start()
        worker.join()
        for lines in got.values():
            self.assertEqual(len(lines), 2, lines)
            self.assertTrue(all(line.startswith("GEOS: ") for line in lines), lines)
            self.assertIn("TopologyException", lines[1])


class UnsafeForTheEngine(unittest.TestCase):
    """Geometries on which the engine itself crashes or never returns: empty
    parts inside a collection are left out (they add nothing), and NaN or
    infinite coordinates are not handed over at all."""

    def test_empty_parts_are_left_out(self):
        con = connect()
        one = lambda sql, *args: con.execute(sql, args).fetchone()[0]
        E = (math.nan, math.nan)  # the empty point
        box = blob(("POLYGON", [[(0, 0), (4, 0), (4, 4), (0, 4), (0, 0)]]), 6)
        tri = [(0, 0), (4, 0), (4, 4), (0, 0)]
        pairs = [  # (with empty parts, the same without them)
            (blob(("MULTIPOINT", [E, (1, 1)]), 6), blob(("MULTIPOINT", [(1, 1)]), 6)),
            (blob(("MULTILINESTRING", [[], [(0, 0), (1, 1)]]), 6), blob(("MULTILINESTRING", [[(0, 0), (1, 1)]]), 6)),
            (blob(("POLYGON", [tri, []]), 6), blob(("POLYGON", [tri]), 6)),
            (blob(("MULTIPOLYGON", [[[]], [tri, []]]), 6), blob(("MULTIPOLYGON", [[tri]]), 6)),
            (blob(("GEOMETRYCOLLECTION", [("POINT", E), ("LINESTRING", [(0, 0), (1, 1)])]), 6),
             blob(("GEOMETRYCOLLECTION", [("LINESTRING", [(0, 0), (1, 1)])]), 6)),
        ]
        # :g is the geometry, :box a box around it
        calls = ["IsSimple(:g)", "IsValid(:g)", "PointOnSurface(:g)", "Centroid(:g)", "Area(:g)", "GLength(:g)",
                 "Buffer(:g, -0.5)", "Buffer(:g, 1)", "Boundary(:g)", "SimplifyPreserveTopology(:g, 1)",
                 "Distance(:g, :g)", "Distance(:box, :g)", "Within(:g, :box)", "Contains(:box, :g)", "Intersects(:g, :g)",
                 "Intersection(:g, :box)", "GUnion(:g, :box)"]
        for with_empty, without in pairs:
            for sql in calls:
                with self.subTest(sql=sql, geom=decode(without)["type"]):
                    ask = lambda g: con.execute("SELECT " + sql, {"g": g, "box": box}).fetchone()[0]
                    self.assertEqual(ask(with_empty), ask(without))
        # only empty parts: an empty collection for the engine
        mp = blob(("MULTIPOINT", [E, E]))
        self.assertIsNone(one("SELECT PointOnSurface(?)", mp))
        self.assertEqual(one("SELECT IsSimple(?)", mp), 1)

    def test_non_finite_coordinates_are_refused(self):
        con = connect()
        nan_x = blob(("POINT", (math.nan, 1)))
        inf_line = blob(("LINESTRING", [(0, 0), (math.inf, 1)]))
        nan_line = blob(("LINESTRING", [(0, 0), (math.nan, 1), (2, 2)]))
        nan_poly = blob(("POLYGON", [[(0, 0), (math.nan, 0), (4, 4), (0, 0)]]))
        mp = blob(("MULTIPOINT", [(math.nan, math.nan), (1, 1)]))
        cases = [("SELECT IsValid(?)", 0, (g,)) for g in (nan_x, inf_line, nan_poly)]
        cases += [
            ("SELECT Intersection(?, ?)", None, (nan_x, SQ)),
            ("SELECT Difference(?, ?)", None, (SQ, nan_x)),
            ("SELECT SimplifyPreserveTopology(?, 1)", None, (nan_line,)),
            ("SELECT SimplifyPreserveTopology(?, 1)", None, (nan_poly,)),
            # finite, but too wide for the engine's segment index
            ("SELECT SimplifyPreserveTopology(?, 1)", None, (blob(("LINESTRING", [(0, 0), (1e308, 1)])),)),
            ("SELECT GLength(SimplifyPreserveTopology(?, 1))", 2e150, (blob(("LINESTRING", [(0, 0), (1e150, 0), (2e150, 0)])),)),
            ("SELECT Distance(?, ?)", None, (inf_line, mp)),
            ("SELECT Area(?)", None, (nan_poly,)),
            ("SELECT Intersects(?, ?)", -1, (nan_x, SQ)),
            ("SELECT Relate(?, ?, 'T********')", -1, (SQ, inf_line)),
            ("SELECT IsSimple(?)", -1, (nan_line,)),
            ("SELECT IsRing(?)", -1, (inf_line,)),
            ("SELECT Polygonize(?)", None, (blob(("LINESTRING", [(0, 0), (1, 0), (math.nan, 1), (0, 0)])),)),
            ("SELECT BdPolyFromWKB(AsBinary(?))", None, (blob(("LINESTRING", [(0, 0), (1, 0), (math.nan, 1), (0, 0)])),)),
        ]
        run_cases(self, con, cases)


class Operations(unittest.TestCase):
    def test_tests_and_measures(self):
        con = connect()
        run_cases(self, con, [
            ("SELECT Intersects(?, ?)", 1, (SQ, SQ2)),
            ("SELECT Overlaps(?, ?)", 1, (SQ, SQ2)),
            ("SELECT Disjoint(?, ?)", 1, (SQ, FAR)),
            ("SELECT Within(?, ?)", 1, (PT, SQ)),
            ("SELECT Contains(?, ?)", 1, (SQ, PT)),
            ("SELECT Contains(?, ?)", 0, (PT, SQ)),
            ("SELECT Touches(?, ?)", 1, (LINE, blob(("POINT", (4, 3))))),
            ("SELECT Crosses(?, ?)", 1, (LINE, blob(("LINESTRING", [(2, -1), (2, 1)])))),
            ("SELECT Equals(?, ?)", 1, (SQ, blob(("POLYGON", [[(10, 10), (0, 10), (0, 0), (10, 0), (10, 10)]])))),
            ("SELECT Relate(?, ?, 'T*T***T**')", 1, (SQ, SQ2)),
            ("SELECT Relate(?, ?, 'T*F**FFF*')", 0, (SQ, SQ2)),
            ("SELECT Relate(?, ?, 'T*F**FFF*')", 1, (SQ, SQ)),
            ("SELECT Area(?)", 100.0, (SQ,)),
            ("SELECT Area(?)", 0.0, (LINE,)),
            ("SELECT GLength(?)", 7.0, (LINE,)),
            ("SELECT Distance(?, ?)", Approx(math.hypot(90, 90)), (SQ, FAR)),
            ("SELECT Distance(?, ?)", 0.0, (SQ, SQ2)),
            ("SELECT IsValid(?)", 1, (SQ,)),
            ("SELECT IsValid(?)", 0, (BOWTIE,)),
            ("SELECT IsSimple(?)", 0, (blob(("LINESTRING", [(0, 0), (2, 2), (2, 0), (0, 2)])),)),
            ("SELECT IsSimple(?)", 1, (LINE,)),
            ("SELECT IsRing(?)", 1, (RING,)),
            ("SELECT IsRing(?)", 0, (LINE,)),
            ("SELECT IsRing(?)", -1, (TWO_RINGS,)),
            ("SELECT IsRing(?)", -1, (SQ,)),
        ])

    def test_constructive_operations(self):
        con = connect()
        one = lambda sql, *args: con.execute(sql, args).fetchone()[0]
        self.assertEqual(one("SELECT Buffer(?, 10)", SQ), one("SELECT Buffer(?, 10.0)", SQ))
        buf = one("SELECT Buffer(?, 1)", PT)
        self.assertEqual(decode(buf)["srid"], 4326)
        self.assertEqual(len(decode(buf)["polygons"][0][0]), 4 * 30 + 1)
        self.assertEqual(decode(buf)["mbr"], (2.0, 3.0, 4.0, 5.0))
        self.assertEqual(wkt(one("SELECT ConvexHull(?)", LINE)), "POLYGON ((0 0, 4 3, 4 0, 0 0))")
        self.assertEqual(decode(one("SELECT ConvexHull(?)", LINE))["srid"], 32632)
        self.assertEqual(wkt(one("SELECT Boundary(?)", LINE)), "MULTIPOINT (0 0, 4 3)")
        self.assertIsNone(one("SELECT Boundary(?)", PT))
        c = decode(one("SELECT Centroid(?)", SQ))
        self.assertEqual((c["type"], c["points"], c["srid"]), ("POINT", [(5.0, 5.0)], 4326))
        p = decode(one("SELECT PointOnSurface(?)", LINE))
        self.assertEqual((p["type"], p["srid"]), ("POINT", 32632))
        self.assertIn(p["points"][0], [(4.0, 0.0), (0.0, 0.0), (4.0, 3.0)])
        wavy = blob(("LINESTRING", [(0, 0), (1, 0.01), (2, 0), (3, 0.01), (4, 0)]), 9)
        self.assertEqual(wkt(one("SELECT Simplify(?, 1)", wavy)), "LINESTRING (0 0, 4 0)")
        self.assertEqual(wkt(one("SELECT SimplifyPreserveTopology(?, 1)", wavy)), "LINESTRING (0 0, 4 0)")
        self.assertEqual(decode(one("SELECT Simplify(?, 1)", wavy))["srid"], 9)

    def test_overlays(self):
        con = connect()
        one = lambda sql, *args: con.execute(sql, args).fetchone()[0]
        inter = decode(one("SELECT Intersection(?, ?)", SQ, SQ2))
        self.assertEqual(inter["srid"], 4326)
        self.assertEqual(to_shapely(one("SELECT Intersection(?, ?)", SQ, SQ2)).area, 25.0)
        self.assertEqual(decode(one("SELECT Difference(?, ?)", SQ2, SQ))["srid"], 3003)
        self.assertEqual(to_shapely(one("SELECT SymDifference(?, ?)", SQ, SQ2)).area, 150.0)
        u = one("SELECT GUnion(?, ?)", SQ, SQ2)
        self.assertEqual((decode(u)["srid"], to_shapely(u).area), (4326, 175.0))
        # empty answers are NULL, whatever type the engine gives them
        for sql, args in [("SELECT Intersection(?, ?)", (SQ, FAR)),
                          ("SELECT Intersection(?, ?)", (LINE, blob(("LINESTRING", [(50, 50), (60, 60)])))),
                          ("SELECT Intersection(?, ?)", (PT, blob(("POINT", (7, 7))))),
                          ("SELECT Difference(?, ?)", (SQ, SQ)),
                          ("SELECT SymDifference(?, ?)", (LINE, LINE))]:
            with self.subTest(sql=sql):
                self.assertIsNone(one(sql, *args))
        # a MULTIPOINT first operand keeps its multi-form on a one-point answer
        mp = blob(("MULTIPOINT", [(1, 1)]))
        self.assertEqual(decode(one("SELECT GUnion(?, ?)", mp, blob(("POINT", (1, 1)))))["type"], "MULTIPOINT")
        self.assertEqual(decode(one("SELECT GUnion(?, ?)", blob(("POINT", (1, 1))), mp))["type"], "POINT")

    def test_srid_and_declared_type_of_every_geometry_answer(self):
        con = connect()
        one = lambda sql, *args: con.execute(sql, args).fetchone()[0]
        mpoly = blob(("MULTIPOLYGON", [[[(0, 0), (2, 0), (2, 2), (0, 2), (0, 0)]]]), 77)
        holed = blob(("POLYGON", [[(0, 0), (9, 0), (9, 9), (0, 9), (0, 0)], [(1, 1), (2, 1), (2, 2), (1, 1)]]), 5)
        lines = blob(("MULTILINESTRING", [[(0, 0), (1, 0), (1, 1), (0, 0)]]), 12)
        cases = [
            ("Buffer(?, 1)", (LINE,), "POLYGON", 32632),
            ("ConvexHull(?)", (SQ2,), "POLYGON", 3003),
            ("Simplify(?, 0.1)", (LINE,), "LINESTRING", 32632),
            ("SimplifyPreserveTopology(?, 0.1)", (holed,), "POLYGON", 5),
            ("Boundary(?)", (SQ2,), "LINESTRING", 3003),
            ("Boundary(?)", (holed,), "MULTILINESTRING", 5),
            ("Boundary(?)", (LINE,), "MULTIPOINT", 32632),
            ("Centroid(?)", (LINE,), "POINT", 32632),
            ("PointOnSurface(?)", (SQ2,), "POINT", 3003),
            ("Intersection(?, ?)", (SQ2, SQ), "POLYGON", 3003),
            ("Difference(?, ?)", (SQ, SQ2), "POLYGON", 4326),
            ("SymDifference(?, ?)", (SQ2, SQ), "MULTIPOLYGON", 3003),
            ("GUnion(?, ?)", (SQ2, SQ), "POLYGON", 3003),
            ("GUnion(?, ?)", (mpoly, SQ), "MULTIPOLYGON", 77),  # one polygon, first operand multi
            ("GUnion(?, ?)", (SQ, mpoly), "POLYGON", 4326),
            ("Intersection(?, ?)", (mpoly, SQ), "POLYGON", 77),  # only the union keeps the multi-form
            ("Polygonize(?)", (lines,), "POLYGON", 12),
            ("Polygonize(?, 7)", (lines,), "MULTIPOLYGON", 12),
        ]
        for sql, args, kind, srid in cases:
            with self.subTest(sql=sql, srid=srid):
                got = decode(one("SELECT " + sql, *args))
                self.assertEqual((got["type"], got["srid"]), (kind, srid))

    def test_polygonize_and_build_rings(self):
        con = connect()
        one = lambda sql, *args: con.execute(sql, args).fetchone()[0]
        square_line = blob(("LINESTRING", [(0, 0), (1, 0), (1, 1), (0, 1), (0, 0)]), 4326)
        p = decode(one("SELECT Polygonize(?)", square_line))
        self.assertEqual((p["type"], p["srid"]), ("POLYGON", 4326))
        p = decode(one("SELECT Polygonize(?, 1)", square_line))
        self.assertEqual((p["type"], len(p["polygons"])), ("MULTIPOLYGON", 1))
        self.assertEqual(decode(one("SELECT Polygonize(?, 0)", TWO_RINGS))["type"], "MULTIPOLYGON")
        open_lines = blob(("MULTILINESTRING", [[(0, 0), (1, 0)], [(1, 0), (1, 1)]]))
        self.assertIsNone(one("SELECT Polygonize(?)", open_lines))  # no face
        # open lines that close a face together reach the engine unchecked
        halves = blob(("MULTILINESTRING", [[(0, 0), (1, 0), (1, 1)], [(1, 1), (0, 1), (0, 0)]]), 8)
        self.assertEqual(to_shapely(one("SELECT Polygonize(?)", halves)).area, 1.0)
        self.assertIsNone(one("SELECT BdPolyFromWKB(AsBinary(?))", halves))
        self.assertIsNone(one("SELECT Polygonize(?)", SQ))
        self.assertIsNone(one("SELECT Polygonize(?)", blob(("GEOMETRYCOLLECTION", [("POINT", (0, 0)),
                                                                                   ("LINESTRING", [(0, 0), (1, 1)])]))))
        cases = [
            ([[(0, 0), (1, 0), (1, 1)], [(1, 1), (0, 1), (0, 0)]], ("LINESTRING", [(0, 0), (1, 0), (1, 1), (0, 1), (0, 0)])),
            ([[(0, 0), (1, 0), (1, 1)], [(0, 0), (0, 1), (1, 1)]], ("LINESTRING", [(0, 0), (1, 0), (1, 1), (0, 1), (0, 0)])),
            ([[(0, 0), (1, 0), (1, 0), (0, 0)], [(5, 5), (6, 5), (5, 5)]],
             ("MULTILINESTRING", [[(0, 0), (1, 0), (1, 0), (0, 0)], [(5, 5), (6, 5), (5, 5)]])),
            ([[(0, 0), (1, 1)]], None),
            ([[(0, 0), (1, 0), (0, 0)], [(7, 7), (8, 8)]], ("LINESTRING", [(0, 0), (1, 0), (0, 0)])),
            ([[(7, 7), (8, 8)], [(0, 0), (1, 0), (0, 0)]], None),
        ]
        for lines, expected in cases:
            with self.subTest(lines=lines):
                r = one("SELECT BuildRings(?)", blob(("MULTILINESTRING", lines), 2154))
                if expected is None:
                    self.assertIsNone(r)
                else:
                    self.assertEqual((decode(r)["geom"], decode(r)["srid"]), (expected, 2154))
        mixed = blob(("GEOMETRYCOLLECTION", [("POINT", (0, 0)), ("LINESTRING", [(0, 0), (1, 0), (0, 0)])]))
        self.assertIsNone(one("SELECT BuildRings(?)", mixed))


class UnionAggregate(unittest.TestCase):
    def setUp(self):
        self.con = connect()
        self.con.execute("CREATE TABLE t (grp INTEGER, g BLOB)")

    def union(self, rows, where=""):
        self.con.execute("DELETE FROM t")
        self.con.executemany("INSERT INTO t VALUES (0, ?)", [(r,) for r in rows])
        return self.con.execute("SELECT GUnion(g) FROM t " + where).fetchone()[0]

    def test_running_union(self):
        squares = [blob(sg.box(i, 0, i + 2, 2), 4326 + i) for i in range(5)]
        got = self.union(squares)
        self.assertEqual(decode(got)["srid"], 4326)
        self.assertTrue(to_shapely(got).equals(sg.box(0, 0, 6, 2)))
        # rows that are not geometries leave the union as it was
        got = self.union([None, b"junk", squares[0], 12, UNDECODABLE, squares[1], "text"])
        self.assertTrue(to_shapely(got).equals(sg.box(0, 0, 3, 2)))
        self.assertEqual(decode(self.union([squares[2]]))["srid"], 4328)

    def test_nothing_to_unite_gives_null(self):
        self.assertIsNone(self.union([]))
        self.assertIsNone(self.union([None, None]))
        self.assertIsNone(self.union([b"x", 3]))
        self.assertIsNone(self.con.execute("SELECT GUnion(g) FROM t WHERE 0").fetchone()[0])

    def test_a_failing_row_makes_the_union_null(self):
        a, b = blob(sg.box(0, 0, 2, 2)), blob(sg.box(5, 5, 6, 6))
        self.assertIsNone(self.union([a, BOWTIE, b]))
        self.assertIsNone(self.union([BOWTIE, a, b]))
        self.assertIsNotNone(self.union([a, b]))

    def test_empty_rows_and_empty_running_unions_add_nothing(self):
        a, b = blob(sg.box(0, 0, 2, 2), 31), blob(sg.box(2, 0, 3, 2))
        nothing = blob(("GEOMETRYCOLLECTION", []))  # decodes, but holds no item
        empty_point = blob(("POINT", (math.nan, math.nan)))  # the engine's POINT EMPTY
        for rows in ([nothing, a, b], [a, nothing, b], [empty_point, empty_point, a, b]):
            with self.subTest(rows=len(rows)):
                got = self.union(rows)
                self.assertIsNotNone(got)
                self.assertTrue(to_shapely(got).equals(sg.box(0, 0, 3, 2)))
                self.assertEqual(decode(got)["srid"], 31)
        self.assertIsNone(self.union([nothing, nothing]))
        self.assertIsNone(self.union([empty_point, empty_point]))

    def test_groups(self):
        self.con.executemany("INSERT INTO t VALUES (?, ?)", [
            (1, blob(sg.box(0, 0, 1, 1))), (2, blob(sg.Point(9, 9))), (1, blob(sg.box(1, 0, 2, 1))),
            (2, BOWTIE), (2, blob(sg.Point(8, 8))), (3, None)])
        got = dict(self.con.execute("SELECT grp, GUnion(g) FROM t GROUP BY grp").fetchall())
        self.assertEqual(to_shapely(got[1]).area, 2.0)
        self.assertIsNone(got[2])
        self.assertIsNone(got[3])


# ---- comparison with the engine called directly -------------------------------

def random_geometries(seed=4):
    rnd = random.Random(seed)
    grid = lambda: (rnd.randint(0, 12), rnd.randint(0, 12))
    real = lambda: (rnd.uniform(0, 12), rnd.uniform(0, 12))
    out = []
    for _ in range(6):
        out.append(sg.Point(*(grid() if rnd.random() < 0.5 else real())))
        out.append(sg.LineString([grid() if rnd.random() < 0.6 else real() for _ in range(rnd.randint(2, 5))]))
        # valid: a convex hull or a buffered point; invalid: vertices in random order
        out.append(sg.MultiPoint([real() for _ in range(6)]).convex_hull)
        out.append(sg.Point(*grid()).buffer(rnd.uniform(0.5, 4), 3))
        pts = [grid() for _ in range(rnd.randint(3, 6))]
        out.append(sg.Polygon(pts + [pts[0]]))
    x, y = grid()
    out += [
        sg.Polygon([(x, y), (x + 6, y), (x + 6, y + 6), (x, y + 6)], [[(x + 1, y + 1), (x + 2, y + 1), (x + 2, y + 2)]]),
        sg.MultiPolygon([sg.box(0, 0, 3, 3), sg.box(5, 5, 8, 9)]),
        sg.MultiPolygon([sg.box(0, 0, 4, 4), sg.box(2, 2, 6, 6)]),  # overlapping parts: invalid
        sg.MultiLineString([[(0, 0), (5, 5)], [(0, 5), (5, 0)]]),
        sg.MultiPoint([(1, 1), (4, 4), (4, 4)]),
        sg.GeometryCollection([sg.Point(2, 3), sg.LineString([(0, 0), (9, 3)]), sg.box(6, 6, 9, 9)]),
        sg.Polygon([(0, 0), (10, 10), (10, 0), (0, 10)]),
    ]
    return out


def multi_like(first, answer):
    """A single answer in the multi-form of the union's first operand."""
    multi = {("MultiPoint", "Point"): sg.MultiPoint, ("MultiLineString", "LineString"): sg.MultiLineString,
             ("MultiPolygon", "Polygon"): sg.MultiPolygon}.get((first.geom_type, answer.geom_type))
    return multi([answer]) if multi else answer


def engine_call(fn):
    try:
        return fn()
    except (ShapelyError, ValueError):
        return "exception"


class AgainstTheEngine(unittest.TestCase):
    """Every answer equals what shapely gets from the same engine for the
    same geometry (read back from the BLOB, so that both sides see the same
    coordinates in the same order)."""

    @classmethod
    def setUpClass(cls):
        cls.con = connect()
        cls.blobs = [blob(g, 4326) for g in random_geometries()]
        cls.shapes = [to_shapely(b) for b in cls.blobs]

    def one(self, sql, *args):
        return self.con.execute(sql, args).fetchone()[0]

    def assertGeometry(self, got, expected, msg):
        if expected == "exception" or expected.is_empty:
            self.assertIsNone(got, msg)
        else:
            self.assertIsNotNone(got, msg)
            self.assertEqual(normalised(to_shapely(got)), normalised(expected), msg)
            self.assertEqual(decode(got)["srid"], 4326, msg)

    def test_predicates(self):
        names = {"Equals": "equals", "Intersects": "intersects", "Disjoint": "disjoint", "Overlaps": "overlaps",
                 "Crosses": "crosses", "Touches": "touches", "Within": "within", "Contains": "contains"}
        n = len(self.blobs)
        for i, j in itertools.product(range(n), range(n)):
            a, b = self.shapes[i], self.shapes[j]
            for sql_name, method in names.items():
                want = engine_call(lambda: getattr(a, method)(b))
                got = self.one(f"SELECT {sql_name}(?, ?)", self.blobs[i], self.blobs[j])
                self.assertEqual(got, 2 if want == "exception" else int(want), (sql_name, a.wkt, b.wkt))
            for pattern in ("T*F**FFF*", "FF*FF****", "T********"):
                want = engine_call(lambda: a.relate_pattern(b, pattern))
                got = self.one("SELECT Relate(?, ?, ?)", self.blobs[i], self.blobs[j], pattern)
                self.assertEqual(got, 2 if want == "exception" else int(want), (pattern, a.wkt, b.wkt))

    def test_measures_and_tests(self):
        for b, g in zip(self.blobs, self.shapes):
            self.assertEqual(self.one("SELECT Area(?)", b), g.area, g.wkt)
            self.assertEqual(self.one("SELECT GLength(?)", b), g.length, g.wkt)
            self.assertEqual(self.one("SELECT IsValid(?)", b), int(g.is_valid), g.wkt)
            self.assertEqual(self.one("SELECT IsSimple(?)", b), int(g.is_simple), g.wkt)
            for b2, g2 in zip(self.blobs, self.shapes):
                self.assertEqual(self.one("SELECT Distance(?, ?)", b, b2), g.distance(g2), (g.wkt, g2.wkt))

    def test_unary_operations(self):
        for b, g in zip(self.blobs, self.shapes):
            self.assertGeometry(self.one("SELECT Buffer(?, 1.5)", b), engine_call(lambda: g.buffer(1.5, 30)), g.wkt)
            self.assertGeometry(self.one("SELECT ConvexHull(?)", b), engine_call(lambda: g.convex_hull), g.wkt)
            self.assertGeometry(self.one("SELECT Boundary(?)", b), engine_call(lambda: g.boundary), g.wkt)
            self.assertGeometry(self.one("SELECT Simplify(?, 1)", b),
                                engine_call(lambda: g.simplify(1, preserve_topology=False)), g.wkt)
            self.assertGeometry(self.one("SELECT SimplifyPreserveTopology(?, 1)", b),
                                engine_call(lambda: g.simplify(1)), g.wkt)
            self.assertGeometry(self.one("SELECT Centroid(?)", b), engine_call(lambda: g.centroid), g.wkt)
            self.assertGeometry(self.one("SELECT PointOnSurface(?)", b),
                                engine_call(lambda: g.representative_point()), g.wkt)

    def test_overlays(self):
        ops = {"Intersection": "intersection", "Difference": "difference", "SymDifference": "symmetric_difference",
               "GUnion": "union"}
        for (b, g), (b2, g2) in itertools.product(zip(self.blobs, self.shapes), repeat=2):
            for sql_name, method in ops.items():
                want = engine_call(lambda: getattr(g, method)(g2))
                if method == "union" and want != "exception":
                    want = multi_like(g, want)
                self.assertGeometry(self.one(f"SELECT {sql_name}(?, ?)", b, b2), want, (sql_name, g.wkt, g2.wkt))


if __name__ == "__main__":
    harness.main()
