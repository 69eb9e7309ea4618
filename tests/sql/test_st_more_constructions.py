"""Constructions in the ST_ dialect: ST_MakePolygon, ST_Node, ST_Snap,
ST_SharedPaths, ST_ConcaveHull, ST_VoronoiPolygons, ST_DelaunayTriangles,
ST_ReducePrecision and ST_Expand, checked against shapely (the same GEOS)
on random inputs where shapely has the operation, by their properties where
it has not, and their dialect rules."""
import unittest

from shapely import geometry as sg
from shapely import ops as sops

from harness import Error, connect, run_cases
from st_more_support import blob, parts, random_line, random_multipoint, random_polygon, rng, shape

SQ = blob(sg.box(0, 0, 10, 10), 4326)
SQ_UTM = blob(sg.box(0, 0, 10, 10), 32632)
RING = blob(sg.LineString([(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]), 4326)
OPEN = blob(sg.LineString([(0, 0), (10, 0), (10, 10)]), 4326)
HOLE = blob(sg.LineString([(2, 2), (4, 2), (4, 4), (2, 4), (2, 2)]), 4326)
TWO_HOLES = blob(sg.MultiLineString([[(2, 2), (4, 2), (4, 4), (2, 2)], [(6, 6), (8, 6), (8, 8), (6, 6)]]), 4326)
HOLE_UTM = blob(sg.LineString([(2, 2), (4, 2), (4, 4), (2, 4), (2, 2)]), 32632)
PTS = blob(sg.MultiPoint([(0, 0), (10, 0), (5, 8), (5, 3)]), 4326)
PT = blob(sg.Point(1, 1), 4326)


class MatchShapely(unittest.TestCase):
    def test_node_snap_shared_paths(self):
        con, r = connect(), rng(40)
        for _ in range(100):
            lines = sg.MultiLineString([random_line(r, 2) for _ in range(r.randint(2, 5))])
            got = shape(con, "SELECT ST_Node(?)", (blob(lines),))
            expected = sops.unary_union(lines)  # nodes the linework the same way
            self.assertAlmostEqual(got.length, lines.length, 6)
            self.assertTrue(got.equals(expected), lines.wkt)
        for _ in range(100):
            a, b = random_polygon(r), random_polygon(r)
            tol = r.uniform(0, 10)
            got = shape(con, "SELECT ST_Snap(?, ?, ?)", (blob(a), blob(b), tol))
            self.assertEqual(parts(got), parts(sops.snap(a, b, tol)))
        for _ in range(100):
            base = [(float(r.randint(0, 9)), float(r.randint(0, 9))) for _ in range(6)]
            a = sg.LineString(base)
            b = sg.LineString(base[r.randint(0, 2):r.randint(4, 6)][:: r.choice((1, -1))])
            if b.length == 0:
                continue
            got = shape(con, "SELECT ST_SharedPaths(?, ?)", (blob(a), blob(b)))
            self.assertEqual(parts(got), parts(sops.shared_paths(a, b)), (a.wkt, b.wkt))

    def test_voronoi_and_delaunay(self):
        con, r = connect(), rng(41)
        for _ in range(100):
            mp = random_multipoint(r)
            tol = r.choice((0.0, 0.5))
            got = shape(con, "SELECT ST_VoronoiPolygons(?, ?)", (blob(mp), tol))
            self.assertEqual(parts(got), parts(sops.voronoi_diagram(mp, tolerance=tol)), mp.wkt)
            env = sg.box(-100, -100, 200, 200)
            got = shape(con, "SELECT ST_VoronoiPolygons(?, 0, ?)", (blob(mp), blob(env)))
            self.assertEqual(parts(got), parts(sops.voronoi_diagram(mp, envelope=env)), mp.wkt)
            got = shape(con, "SELECT ST_DelaunayTriangles(?, ?)", (blob(mp), tol))
            self.assertEqual(parts(got), parts(sg.GeometryCollection(sops.triangulate(mp, tol))), mp.wkt)
            got = shape(con, "SELECT ST_DelaunayTriangles(?, ?, 1)", (blob(mp), tol))
            self.assertEqual(parts(got), parts(sg.MultiLineString(sops.triangulate(mp, tol, edges=True))), mp.wkt)


class Properties(unittest.TestCase):
    def test_concave_hull(self):
        con, r = connect(), rng(42)
        for _ in range(100):
            mp = random_multipoint(r, r.randint(5, 30))
            hull = mp.convex_hull
            if hull.geom_type != "Polygon":
                continue
            areas = []
            for ratio, holes in ((1, 0), (0.3, 0), (0.1, 1)):
                got = shape(con, "SELECT ST_ConcaveHull(?, ?, ?)", (blob(mp), ratio, holes))
                self.assertTrue(got.is_valid)
                self.assertTrue(got.buffer(1e-9).covers(mp), mp.wkt)
                self.assertTrue(hull.buffer(1e-9).covers(got), mp.wkt)
                areas.append(got.area)
            # The engine's hull of ratio 1 may cut off a sliver along a
            # nearly straight run of vertices, never more.
            self.assertGreater(areas[0], 0.98 * hull.area, mp.wkt)
            self.assertGreaterEqual(areas[0] + 1e-9, areas[1])

    def test_reduce_precision(self):
        con, r = connect(), rng(43)
        for _ in range(100):
            g = random_polygon(r)
            grid = r.choice((0.5, 1.0, 2.0))
            got = shape(con, "SELECT ST_ReducePrecision(?, ?)", (blob(g), grid))
            if got is None:
                continue
            self.assertTrue(got.is_valid)
            for x, y in (c for p in sg.MultiPolygon([got] if got.geom_type == "Polygon" else list(got.geoms)).geoms
                         for c in p.exterior.coords):
                self.assertEqual(x / grid, round(x / grid))
                self.assertEqual(y / grid, round(y / grid))
            self.assertLess(abs(got.area - g.area), g.length * grid)

    def test_make_polygon_and_expand(self):
        con, r = connect(), rng(44)
        for _ in range(100):
            p = random_polygon(r)
            shell = blob(sg.LineString(p.exterior.coords))
            got = shape(con, "SELECT ST_MakePolygon(?)", (shell,))
            self.assertTrue(got.equals_exact(p, 0))
            dx, dy = r.uniform(-2, 5), r.uniform(-2, 5)
            got = shape(con, "SELECT ST_Expand(?, ?, ?)", (blob(p), dx, dy))
            x0, y0, x1, y1 = p.bounds
            self.assertTrue(got.equals(sg.box(x0 - dx, y0 - dy, x1 + dx, y1 + dy)))


class Cases(unittest.TestCase):
    def test_cases_and_dialect_rules(self):
        con = connect()
        cases = [
            ("SELECT AsText(ST_MakePolygon(?, ?))", "POLYGON((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 4, 2 2))",
             (RING, HOLE)),
            ("SELECT ST_NumInteriorRings(ST_MakePolygon(?, ?))", 2, (RING, TWO_HOLES)),
            ("SELECT ST_SRID(ST_MakePolygon(?))", 4326, (RING,)),
            ("SELECT ST_MakePolygon(?)", Error("ST_MakePolygon: argument 1 is not a closed line"), (OPEN,)),
            ("SELECT ST_MakePolygon(?)", Error("ST_MakePolygon: argument 1 is not a LINESTRING"), (SQ,)),
            ("SELECT ST_MakePolygon(?, ?)", Error("ST_MakePolygon: argument 2 holds a line that is not closed"),
             (RING, OPEN)),
            ("SELECT ST_MakePolygon(?, ?)", Error("ST_MakePolygon: argument 2 is not a LINESTRING or MULTILINESTRING"),
             (RING, PT)),
            ("SELECT ST_MakePolygon(?, ?)", Error("ST_MakePolygon: operands have different SRIDs"), (RING, HOLE_UTM)),
            ("SELECT ST_MakePolygon(?, NULL)", None, (RING,)),
            ("SELECT ST_MakePolygon(NULL)", None),
            ("SELECT AsText(ST_Expand(?, 1))", "POLYGON((-1 -1, 11 -1, 11 11, -1 11, -1 -1))", (SQ,)),
            ("SELECT AsText(ST_Expand(?, 2, 0))", "POLYGON((-1 1, 3 1, 3 1, -1 1, -1 1))", (PT,)),
            ("SELECT ST_Expand(?, -6)", Error("ST_Expand: the rectangle shrinks to nothing"), (SQ,)),
            ("SELECT ST_Expand(?, 1e999)", Error("ST_Expand: the distances must be finite numbers"), (SQ,)),
            ("SELECT ST_Expand(?, NULL)", None, (SQ,)),
            ("SELECT ST_Expand(?, 'x')", Error("ST_Expand: argument 2 is not a number"), (SQ,)),
            ("SELECT ST_Node(NULL)", None),
            ("SELECT ST_Node(1)", Error("ST_Node: argument 1 is not a geometry")),
            ("SELECT ST_Snap(?, ?, 1)", Error("ST_Snap: operands have different SRIDs"), (SQ, SQ_UTM)),
            ("SELECT ST_Snap(?, ?, -1)", Error("ST_Snap: argument 3 must not be negative"), (SQ, SQ)),
            ("SELECT ST_Snap(?, ?, NULL)", None, (SQ, SQ)),
            ("SELECT ST_SharedPaths(?, ?)", Error("ST_SharedPaths: operands have different SRIDs"), (SQ, SQ_UTM)),
            ("SELECT ST_SharedPaths(?, ?)", Error("ST_SharedPaths: GEOS:"), (SQ, SQ)),
            ("SELECT ST_SharedPaths(NULL, ?)", None, (SQ,)),
            ("SELECT ST_ConcaveHull(?, 1.5)", Error("ST_ConcaveHull: argument 2 must lie between 0 and 1"), (PTS,)),
            ("SELECT ST_ConcaveHull(?, 0.5, 'yes')", Error("ST_ConcaveHull: argument 3 is not an integer"), (PTS,)),
            ("SELECT ST_ConcaveHull(?, NULL)", None, (PTS,)),
            ("SELECT ST_VoronoiPolygons(?, -1)", Error("ST_VoronoiPolygons: argument 2 must not be negative"), (PTS,)),
            ("SELECT ST_VoronoiPolygons(?, 0, ?)", Error("ST_VoronoiPolygons: operands have different SRIDs"),
             (PTS, SQ_UTM)),
            ("SELECT ST_VoronoiPolygons(?, 0, NULL)", None, (PTS,)),
            ("SELECT ST_NumGeometries(ST_VoronoiPolygons(?))", 4, (PTS,)),
            ("SELECT ST_DelaunayTriangles(?, 0, 2)", Error("ST_DelaunayTriangles: argument 3 must be 0 (triangles) or 1"),
             (PTS,)),
            ("SELECT ST_DelaunayTriangles(?, -1)", Error("ST_DelaunayTriangles: argument 2 must not be negative"),
             (PTS,)),
            ("SELECT ST_SRID(ST_DelaunayTriangles(?))", 4326, (PTS,)),
            ("SELECT ST_ReducePrecision(?, -1)", Error("ST_ReducePrecision: argument 2 must not be negative"), (SQ,)),
            ("SELECT ST_ReducePrecision(?, NULL)", None, (SQ,)),
            ("SELECT AsText(ST_ReducePrecision(MakePoint(1.26, 3.74), 0.5))", "POINT(1.5 3.5)"),
        ]
        run_cases(self, con, cases)


if __name__ == "__main__":
    unittest.main()
