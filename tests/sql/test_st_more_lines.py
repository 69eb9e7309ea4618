"""Lines in the ST_ dialect: ST_LineInterpolatePoint, ST_LineLocatePoint,
ST_LineSubstring, ST_LineMerge, ST_OffsetCurve, ST_Segmentize, ST_Reverse,
ST_AddPoint / ST_RemovePoint / ST_SetPoint, ST_MakeLine (scalar and
aggregate) and ST_Azimuth, checked against shapely (the same GEOS) or plain
Python on random lines, and their dialect rules."""
import math
import unittest

from shapely import geometry as sg
from shapely import ops as sops

from harness import Approx, Error, connect, run_cases
from st_more_support import blob, parts, random_line, random_point, rng, shape

LINE = blob(sg.LineString([(0, 0), (10, 0), (10, 10)]), 4326)
LINE_UTM = blob(sg.LineString([(0, 0), (10, 0)]), 32632)
PT = blob(sg.Point(3, 4), 4326)
PT_UTM = blob(sg.Point(3, 4), 32632)
SQ = blob(sg.box(0, 0, 10, 10), 4326)
TWO_LINES = blob(sg.MultiLineString([[(0, 0), (1, 0)], [(5, 5), (6, 6)]]), 4326)


def coords(g):
    return [tuple(c) for c in g.coords]


class Measures(unittest.TestCase):
    def test_interpolate_and_locate_match_shapely(self):
        con, r = connect(), rng(30)
        for _ in range(200):
            line, pt, f = random_line(r), random_point(r), r.random()
            got = shape(con, "SELECT ST_LineInterpolatePoint(?, ?)", (blob(line), f))
            self.assertTrue(got.equals_exact(line.interpolate(f, normalized=True), 1e-9))
            at = con.execute("SELECT ST_LineLocatePoint(?, ?)", (blob(line), blob(pt))).fetchone()[0]
            self.assertAlmostEqual(at, line.project(pt, normalized=True), 12)

    def test_substring_matches_shapely(self):
        con, r = connect(), rng(31)
        for _ in range(200):
            line = random_line(r)
            s, e = sorted((r.random(), r.random()))
            if r.random() < 0.1:
                e = s
            got = shape(con, "SELECT ST_LineSubstring(?, ?, ?)", (blob(line), s, e))
            expected = sops.substring(line, s, e, normalized=True)
            with self.subTest(line=line.wkt, s=s, e=e):
                self.assertEqual(got.geom_type, expected.geom_type)
                self.assertTrue(got.equals_exact(expected, 1e-9), (got.wkt, expected.wkt))

    def test_azimuth(self):
        con, r = connect(), rng(32)
        for _ in range(100):
            a, b = random_point(r), random_point(r)
            expected = math.atan2(b.x - a.x, b.y - a.y) % (2 * math.pi)
            got = con.execute("SELECT ST_Azimuth(?, ?)", (blob(a), blob(b))).fetchone()[0]
            self.assertAlmostEqual(got, expected, 12)
        run_cases(self, con, [
            ("SELECT ST_Azimuth(MakePoint(0, 0), MakePoint(0, 1))", 0.0),
            ("SELECT ST_Azimuth(MakePoint(0, 0), MakePoint(-1, 0))", Approx(1.5 * math.pi)),
            ("SELECT ST_Azimuth(MakePoint(0, 0), MakePoint(0, -1))", Approx(math.pi)),
            ("SELECT ST_Azimuth(MakePoint(1, 1), MakePoint(1, 1))", None),
        ])


class Edits(unittest.TestCase):
    def test_merge_offset_segmentize_reverse_match_shapely(self):
        con, r = connect(), rng(33)
        for _ in range(100):
            # Lines that share end points, so that merging has work to do.
            pts = [(float(r.randint(0, 6)), float(r.randint(0, 6))) for _ in range(6)]
            lines = sg.MultiLineString([[pts[i], pts[i + 1]] for i in range(5) if pts[i] != pts[i + 1]])
            if lines.is_empty:
                continue
            got = shape(con, "SELECT ST_LineMerge(?)", (blob(lines),))
            self.assertEqual(parts(got), parts(sops.linemerge(lines)), lines.wkt)
        for _ in range(100):
            line = random_line(r)
            d = r.uniform(0.5, 5)
            got = shape(con, "SELECT ST_OffsetCurve(?, ?, 'quad_segs=4 join=mitre mitre_limit=2')", (blob(line), d))
            expected = line.parallel_offset(d, "left", resolution=4, join_style=2, mitre_limit=2)
            self.assertEqual(parts(got), parts(expected), line.wkt)
            got = shape(con, "SELECT ST_Reverse(?)", (blob(line),))
            self.assertEqual(coords(got), coords(line)[::-1])
            most = r.uniform(1, 30)
            got = shape(con, "SELECT ST_Segmentize(?, ?)", (blob(line), most))
            c = coords(line)
            self.assertEqual(got.coords[0], c[0])
            self.assertAlmostEqual(got.length, line.length, 9)
            expected_n = 1 + sum(max(1, math.ceil(math.dist(p, q) / most)) for p, q in zip(c, c[1:]))
            self.assertEqual(len(got.coords), expected_n)
            self.assertTrue(all(math.dist(p, q) <= most + 1e-9 for p, q in zip(got.coords, got.coords[1:])))

    def test_vertex_edits(self):
        con, r = connect(), rng(34)
        for _ in range(100):
            line, pt = random_line(r), random_point(r)
            c = coords(line)
            at = r.randint(0, len(c))
            got = shape(con, "SELECT ST_AddPoint(?, ?, ?)", (blob(line), blob(pt), at))
            self.assertEqual(coords(got), c[:at] + [(pt.x, pt.y)] + c[at:])
            got = shape(con, "SELECT ST_AddPoint(?, ?)", (blob(line), blob(pt)))
            self.assertEqual(coords(got), c + [(pt.x, pt.y)])
            at = r.randint(-len(c), len(c) - 1)
            got = shape(con, "SELECT ST_SetPoint(?, ?, ?)", (blob(line), at, blob(pt)))
            expected = list(c)
            expected[at] = (pt.x, pt.y)
            self.assertEqual(coords(got), expected)
            if len(c) > 2:
                got = shape(con, "SELECT ST_RemovePoint(?, ?)", (blob(line), at))
                expected = list(c)
                del expected[at]
                self.assertEqual(coords(got), expected)

    def test_make_line(self):
        con, r = connect(), rng(35)
        con.execute("CREATE TABLE fix (t INTEGER, g BLOB)")
        points = [random_point(r) for _ in range(50)]
        order = list(range(50))
        r.shuffle(order)
        con.executemany("INSERT INTO fix VALUES (?, ?)", [(t, blob(points[t], 4326)) for t in order])
        con.execute("INSERT INTO fix VALUES (99, NULL)")
        got = shape(con, "SELECT ST_MakeLine(g) FROM (SELECT g FROM fix ORDER BY t)")
        self.assertEqual(coords(got), [(p.x, p.y) for p in points])
        got = shape(con, "SELECT ST_MakeLine(g) FROM (SELECT g FROM fix ORDER BY t DESC)")
        self.assertEqual(coords(got), [(p.x, p.y) for p in points][::-1])
        run_cases(self, con, [
            ("SELECT ST_SRID(ST_MakeLine(g)) FROM fix", 4326),
            ("SELECT ST_MakeLine(g) FROM fix WHERE t > 1000", None),
            ("SELECT ST_MakeLine(g) FROM fix WHERE t = 3", Error("ST_MakeLine: a line needs at least two vertices")),
            ("SELECT ST_MakeLine(g) FROM (SELECT g FROM fix UNION ALL SELECT ?)",
             Error("ST_MakeLine: operands have different SRIDs (4326 and 32632)"), (PT_UTM,)),
            ("SELECT ST_MakeLine(g) FROM (SELECT g FROM fix UNION ALL SELECT ?)",
             Error("ST_MakeLine: argument 1 is not a POINT, MULTIPOINT or LINESTRING"), (SQ,)),
            ("SELECT ST_MakeLine(g) FROM (SELECT g FROM fix UNION ALL SELECT 'x')",
             Error("ST_MakeLine: argument 1 is not a geometry")),
            ("SELECT AsText(ST_MakeLine(MakePoint(0, 0), MakePoint(1, 2)))", "LINESTRING(0 0, 1 2)"),
            ("SELECT AsText(ST_MakeLine(GeomFromText('LINESTRING(0 0, 1 1)'), GeomFromText('LINESTRING(1 1, 2 0)')))",
             "LINESTRING(0 0, 1 1, 2 0)"),
            ("SELECT AsText(ST_MakeLine(GeomFromText('MULTIPOINT(0 0, 1 1)'), MakePoint(2, 0)))",
             "LINESTRING(0 0, 1 1, 2 0)"),
            ("SELECT ST_MakeLine(MakePoint(0, 0), NULL)", None),
            ("SELECT ST_MakeLine(?, ?)", Error("ST_MakeLine: operands have different SRIDs (4326 and 32632)"),
             (PT, PT_UTM)),
            ("SELECT ST_MakeLine(?, ?)", Error("ST_MakeLine: argument 2 is not a POINT, MULTIPOINT or LINESTRING"),
             (PT, SQ)),
        ])


class DialectRules(unittest.TestCase):
    def test_null_kinds_srids_and_ranges(self):
        con = connect()
        cases = []
        for sql, params in [("ST_LineInterpolatePoint(NULL, 0.5)", ()), ("ST_LineInterpolatePoint(?, NULL)", (LINE,)),
                            ("ST_LineLocatePoint(?, NULL)", (LINE,)), ("ST_LineSubstring(?, 0, NULL)", (LINE,)),
                            ("ST_LineMerge(NULL)", ()), ("ST_OffsetCurve(?, NULL)", (LINE,)),
                            ("ST_OffsetCurve(?, 1, NULL)", (LINE,)), ("ST_Segmentize(NULL, 1)", ()),
                            ("ST_Reverse(NULL)", ()), ("ST_AddPoint(?, NULL)", (LINE,)),
                            ("ST_AddPoint(?, ?, NULL)", (LINE, PT)), ("ST_RemovePoint(?, NULL)", (LINE,)),
                            ("ST_SetPoint(?, 0, NULL)", (LINE,)), ("ST_Azimuth(NULL, ?)", (PT,))]:
            cases.append((f"SELECT {sql}", None, params))
        cases += [
            ("SELECT ST_LineInterpolatePoint(?, 1.5)", Error("ST_LineInterpolatePoint: argument 2 must lie between 0 and 1"),
             (LINE,)),
            ("SELECT ST_LineInterpolatePoint(?, -0.1)", Error("argument 2 must lie between 0 and 1"), (LINE,)),
            ("SELECT ST_LineInterpolatePoint(?, 'half')", Error("ST_LineInterpolatePoint: argument 2 is not a number"),
             (LINE,)),
            ("SELECT ST_LineInterpolatePoint(?, 0.5)", Error("ST_LineInterpolatePoint: argument 1 is not a LINESTRING"),
             (SQ,)),
            ("SELECT ST_LineInterpolatePoint(?, 0.5)", Error("argument 1 is not a LINESTRING"), (TWO_LINES,)),
            ("SELECT ST_LineLocatePoint(?, ?)", Error("ST_LineLocatePoint: argument 2 is not a POINT"), (LINE, SQ)),
            ("SELECT ST_LineLocatePoint(?, ?)", Error("ST_LineLocatePoint: operands have different SRIDs"),
             (LINE, PT_UTM)),
            ("SELECT ST_LineSubstring(?, 0.6, 0.4)", Error("ST_LineSubstring: argument 2 must not exceed argument 3"),
             (LINE,)),
            ("SELECT ST_LineSubstring(?, 0, 2)", Error("ST_LineSubstring: argument 3 must lie between 0 and 1"),
             (LINE,)),
            ("SELECT AsText(ST_LineSubstring(?, 0.5, 0.5))", "POINT(10 0)", (LINE,)),
            ("SELECT AsText(ST_LineSubstring(?, 0, 1))", "LINESTRING(0 0, 10 0, 10 10)", (LINE,)),
            ("SELECT ST_LineLocatePoint(GeomFromText('LINESTRING(1 1, 1 1)'), MakePoint(5, 5))", 0.0),
            ("SELECT ST_OffsetCurve(?, 1, 'join=square')", Error("ST_OffsetCurve: argument 3: join must be"), (LINE,)),
            ("SELECT ST_OffsetCurve(?, 1, 'quad_segs=0')", Error("argument 3: quad_segs must be 1 to 1000"), (LINE,)),
            ("SELECT ST_OffsetCurve(?, 1, 'width=3')", Error("argument 3: unknown option 'width'"), (LINE,)),
            ("SELECT ST_OffsetCurve(?, 1, 'mitre_limit=-1')", Error("mitre_limit must be a positive number"), (LINE,)),
            ("SELECT ST_Segmentize(?, 0)", Error("ST_Segmentize: argument 2 must be a positive number"), (LINE,)),
            ("SELECT ST_Segmentize(?, -3)", Error("ST_Segmentize: argument 2 must be a positive number"), (LINE,)),
            ("SELECT ST_Reverse('x')", Error("ST_Reverse: argument 1 is not a geometry")),
            ("SELECT ST_AddPoint(?, ?, 4)", Error("ST_AddPoint: argument 3 must be -1 or 0 to 3"), (LINE, PT)),
            ("SELECT ST_AddPoint(?, ?, 0.5)", Error("ST_AddPoint: argument 3 is not an integer"), (LINE, PT)),
            ("SELECT ST_AddPoint(?, ?)", Error("ST_AddPoint: argument 2 is not a POINT"), (LINE, LINE)),
            ("SELECT ST_AddPoint(?, ?)", Error("ST_AddPoint: operands have different SRIDs"), (LINE, PT_UTM)),
            ("SELECT ST_RemovePoint(?, 3)", Error("ST_RemovePoint: argument 2 is not a vertex of the line (it has 3)"),
             (LINE,)),
            ("SELECT ST_RemovePoint(?, -4)", Error("argument 2 is not a vertex of the line"), (LINE,)),
            ("SELECT ST_RemovePoint(?, 0)", Error("ST_RemovePoint: a line keeps at least two vertices"), (LINE_UTM,)),
            ("SELECT ST_SetPoint(?, 5, ?)", Error("ST_SetPoint: argument 2 is not a vertex of the line"), (LINE, PT)),
            ("SELECT ST_SetPoint(?, 0, ?)", Error("ST_SetPoint: operands have different SRIDs"), (LINE, PT_UTM)),
            ("SELECT ST_Azimuth(?, ?)", Error("ST_Azimuth: argument 2 is not a POINT"), (PT, LINE)),
            ("SELECT ST_Azimuth(?, ?)", Error("ST_Azimuth: operands have different SRIDs"), (PT, PT_UTM)),
            ("SELECT ST_SRID(ST_LineSubstring(?, 0.1, 0.2))", 4326, (LINE,)),
            ("SELECT ST_SRID(ST_Reverse(?))", 4326, (LINE,)),
        ]
        run_cases(self, con, cases)


if __name__ == "__main__":
    unittest.main()
