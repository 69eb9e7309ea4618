"""The ST_ names over the shared operations: constructors (ST_Point,
ST_MakeEnvelope), ST_AsSVG, the accessors, ST_Perimeter, ST_Buffer with a
parameter string, the DE-9IM matrix, the affine transforms, ST_Transform,
ST_Polygonize and ST_BuildArea.  The strict rules are checked per family;
the engine-backed answers are compared with shapely (the same GEOS) on
random geometries."""
import ctypes
import math
import random
import unittest

from pyproj import Transformer
from shapely import affinity
from shapely.geometry import LineString, MultiLineString, MultiPoint, MultiPolygon, Point, Polygon
from shapely.geometry.base import geom_factory
from shapely.geos import lgeos
from shapely.ops import polygonize

import harness
from harness import Approx, CapturedStderr, Error, blob, connect, decode, run_cases, to_shapely

SQ = blob(("POLYGON", [[(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]]), 4326)
SQ_UTM = blob(("POLYGON", [[(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]]), 32632)
LINE = blob(("LINESTRING", [(0, 0), (5, 5), (10, 0)]), 4326)
PT = blob(("POINT", (3, 4)), 4326)
UNDECODABLE = b"\x00\x01" + b"\x00" * 50

WGS84 = "+proj=longlat +datum=WGS84 +no_defs"
UTM32 = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs"


def with_ref_sys(con):
    con.execute("CREATE TABLE spatial_ref_sys (srid INTEGER NOT NULL PRIMARY KEY, auth_name TEXT NOT NULL, "
                "auth_srid INTEGER NOT NULL, ref_sys_name TEXT, proj4text TEXT NOT NULL)")
    con.executemany("INSERT INTO spatial_ref_sys VALUES (?, 'epsg', ?, NULL, ?)",
                    [(4326, 4326, WGS84), (32632, 32632, UTM32), (6000, 6000, "+proj=nosuchprojection")])
    return con


def one(con, sql, params=()):
    return con.execute(sql, params).fetchone()[0]


# ---- random geometries ----------------------------------------------------------

def random_polygon(rng, cx, cy, r, holes=False):
    """A star-shaped polygon around (cx, cy), sometimes with a hole."""
    n = rng.randint(4, 12)
    # jittered even angles: every gap is below half a turn, so the centre is inside
    angles = [2 * math.pi * (i + rng.uniform(-0.4, 0.4)) / n for i in range(n)]
    radii = [r * rng.uniform(0.4, 1) for _ in angles]
    ring = [(cx + k * math.cos(a), cy + k * math.sin(a)) for k, a in zip(radii, angles)]
    inner = []
    if holes and rng.random() < 0.5:
        s = 0.2 * r
        inner = [[(cx - s, cy - s), (cx - s, cy + s), (cx + s, cy + s), (cx + s, cy - s)]]
    return Polygon(ring, inner)


def random_geometry(rng):
    cx, cy = rng.uniform(0, 20), rng.uniform(0, 20)
    kind = rng.choice(["point", "line", "polygon", "polygon", "multipolygon", "multipoint"])
    if kind == "point":
        return Point(cx, cy)
    if kind == "multipoint":
        return MultiPoint([(cx + rng.uniform(-3, 3), cy + rng.uniform(-3, 3)) for _ in range(rng.randint(2, 5))])
    if kind == "line":
        return LineString([(cx + rng.uniform(-6, 6), cy + rng.uniform(-6, 6)) for _ in range(rng.randint(2, 6))])
    if kind == "polygon":
        return random_polygon(rng, cx, cy, rng.uniform(1, 8), holes=True)
    return MultiPolygon([random_polygon(rng, cx, cy, 2), random_polygon(rng, cx + 10, cy + 3, 3)])


def random_pairs(seed, n):
    rng = random.Random(seed)
    for _ in range(n):
        a, b = random_geometry(rng), random_geometry(rng)
        if a.is_valid and b.is_valid:
            yield a, b


def assert_same_shape(test, got_blob, expected, msg=""):
    """got (a Nerita BLOB, or NULL for an empty answer) covers the same
    region as the shapely geometry expected."""
    if expected.is_empty:
        test.assertTrue(got_blob is None or to_shapely(got_blob).is_empty, msg)
        return
    test.assertIsInstance(got_blob, bytes, msg)
    got = to_shapely(got_blob)
    test.assertAlmostEqual(got.area, expected.area, delta=1e-9 * max(1.0, expected.area), msg=msg)
    test.assertAlmostEqual(got.length, expected.length, delta=1e-9 * max(1.0, expected.length), msg=msg)
    if expected.area > 0:
        test.assertLess(got.symmetric_difference(expected).area, 1e-9 * max(1.0, expected.area), msg)
    else:
        test.assertTrue(got.equals(expected), msg)


_build_area = lgeos._lgeos.GEOSBuildArea_r
_build_area.restype = ctypes.c_void_p
_build_area.argtypes = [ctypes.c_void_p, ctypes.c_void_p]


def shapely_build_area(g):
    return geom_factory(_build_area(lgeos.geos_handle, g._geom))


class Rules(unittest.TestCase):
    def test_null_in_null_out(self):
        con = connect()
        calls = ["ST_Point(NULL, 1)", "ST_Point(1, 2, NULL)", "ST_MakePoint(1, NULL)",
                 "ST_MakeEnvelope(0, 0, NULL, 1)", "ST_AsSVG(NULL)", "ST_AsSVG(?, NULL)", "ST_X(NULL)",
                 "ST_Y(NULL)", "ST_GeometryType(NULL)", "ST_Dimension(NULL)", "ST_IsEmpty(NULL)",
                 "ST_IsClosed(NULL)", "ST_IsRing(NULL)", "ST_Perimeter(NULL)", "ST_Buffer(NULL, 1)",
                 "ST_Buffer(?, NULL)", "ST_Buffer(?, 1, NULL)", "ST_Relate(?, NULL)", "ST_Transform(NULL, 4326)",
                 "ST_Transform(?, NULL)", "ST_Translate(?, NULL, 1)", "ST_Scale(NULL, 1, 1)",
                 "ST_Rotate(?, NULL)", "ST_FlipCoordinates(NULL)", "ST_Polygonize(NULL)", "ST_BuildArea(NULL)"]
        run_cases(self, con, [(f"SELECT {c}", None, (SQ,) * c.count("?")) for c in calls])

    def test_wrong_arguments_raise_named_errors(self):
        con = with_ref_sys(connect())
        run_cases(self, con, [
            ("SELECT ST_Point('a', 1)", Error("ST_Point: argument 1 is not a number")),
            ("SELECT ST_Point(1, 2, 4.5)", Error("ST_Point: argument 3 is not an integer")),
            ("SELECT ST_MakeEnvelope(0, 0, 1, 1, 'x')", Error("ST_MakeEnvelope: argument 5 is not an integer")),
            ("SELECT ST_AsSVG(?, 'x')", Error("ST_AsSVG: argument 2 is not an integer"), (SQ,)),
            ("SELECT ST_X(?)", Error("ST_X: argument 1 is not a point"), (LINE,)),
            ("SELECT ST_Y(?)", Error("ST_Y: argument 1 is not a point"), (SQ,)),
            ("SELECT ST_GeometryType(?)", Error("ST_GeometryType: argument 1 is not a geometry"), (UNDECODABLE,)),
            ("SELECT ST_IsEmpty('POINT(1 2)')", Error("ST_IsEmpty: argument 1 is not a geometry")),
            ("SELECT ST_IsEmpty(?)", Error("ST_IsEmpty: argument 1 is not a geometry"), (UNDECODABLE,)),
            ("SELECT ST_IsRing(?)", Error("ST_IsRing: argument 1 is not a linestring"), (SQ,)),
            ("SELECT ST_Polygonize(?)", Error("ST_Polygonize: argument 1 holds items that are not linestrings"),
             (SQ,)),
            ("SELECT ST_Perimeter(3)", Error("ST_Perimeter: argument 1 is not a geometry")),
            ("SELECT ST_Relate(?, ?)", Error("ST_Relate: operands have different SRIDs (4326 and 32632)"),
             (SQ, SQ_UTM)),
            ("SELECT ST_Relate(?, ?)", Error("ST_Relate: argument 2 is not a geometry"), (SQ, UNDECODABLE)),
            ("SELECT ST_Rotate(?, 'x')", Error("ST_Rotate: argument 2 is not a number"), (SQ,)),
            ("SELECT ST_Transform(?, 'x')", Error("ST_Transform: argument 2 is not an integer"), (SQ,)),
            ("SELECT ST_Transform('x', 4326)", Error("ST_Transform: argument 1 is not a BLOB")),
            ("SELECT ST_Transform(?, 4326)", Error("ST_Transform: argument 1 is not a geometry"), (UNDECODABLE,)),
            ("SELECT ST_Transform(?, 9999)", Error("ST_Transform: unknown SRID: 9999"), (SQ,)),
            ("SELECT ST_Transform(?, 4326)", Error("ST_Transform: unknown SRID: 1234"),
             (blob(("POINT", (1, 2)), 1234),)),
            ("SELECT ST_Transform(?, 6000)", Error("ST_Transform: PROJ cannot transform from SRID 4326 to SRID 6000"),
             (PT,)),
        ])

    def test_classic_twins_keep_their_answers(self):
        con = connect()
        run_cases(self, con, [
            ("SELECT X(?)", None, (LINE,)),
            ("SELECT IsEmpty('POINT(1 2)')", -1),
            ("SELECT IsEmpty(?)", 1, (UNDECODABLE,)),
            ("SELECT IsRing(?)", -1, (SQ,)),
            ("SELECT Polygonize(?)", None, (SQ,)),
            ("SELECT MakePoint(1, 2, 4.5)", None),
        ])

    def test_transform_errors_write_nothing_to_stderr(self):
        con = with_ref_sys(connect())
        with CapturedStderr() as err:
            with self.assertRaises(Exception):
                con.execute("SELECT ST_Transform(?, 9999)", (SQ,)).fetchone()
        self.assertEqual(err.text, "")
        with CapturedStderr() as err:
            self.assertIsNone(con.execute("SELECT Transform(?, 9999)", (SQ,)).fetchone()[0])
        self.assertIn("unknown SRID: 9999", err.text)

    def test_registration_flags(self):
        con = with_ref_sys(connect())
        con.execute("CREATE TABLE t (g BLOB)")
        for expr in ("ST_X(g)", "ST_GeometryType(g)", "ST_Perimeter(g)", "ST_Buffer(g, 1, 'quad_segs=2')",
                     "ST_Relate(g, g)", "ST_Rotate(g, 1)", "ST_BuildArea(g)", "ST_MakeEnvelope(0, 0, 1, 1)"):
            con.execute(f"CREATE INDEX IF NOT EXISTS i{abs(hash(expr))} ON t ({expr})")
        with self.assertRaises(Exception) as cm:
            con.execute("CREATE INDEX tr ON t (ST_Transform(g, 4326))")
        self.assertIn("non-deterministic", str(cm.exception))


class Constructors(unittest.TestCase):
    def test_points_envelopes_and_svg(self):
        con = connect()
        self.assertEqual(one(con, "SELECT ST_Point(1.5, -2, 4326)"), one(con, "SELECT MakePoint(1.5, -2, 4326)"))
        self.assertEqual(one(con, "SELECT ST_MakePoint(1, 2)"), one(con, "SELECT MakePoint(1, 2)"))
        env = decode(one(con, "SELECT ST_MakeEnvelope(1, 2, 4, 6, 32632)"))
        self.assertEqual((env["srid"], env["type"], env["mbr"]), (32632, "POLYGON", (1, 2, 4, 6)))
        for args in ("", ", 1", ", 0, 2"):
            self.assertEqual(one(con, f"SELECT ST_AsSVG(?{args})", (SQ,)), one(con, f"SELECT AsSvg(?{args})", (SQ,)))


class Accessors(unittest.TestCase):
    def test_geometry_types(self):
        con = connect()
        cases = [(("POINT", (1, 2)), "ST_Point", 0), (("LINESTRING", [(0, 0), (1, 1)]), "ST_LineString", 1),
                 (("POLYGON", [[(0, 0), (1, 0), (1, 1), (0, 0)]]), "ST_Polygon", 2),
                 (("MULTIPOINT", [(0, 0), (1, 1)]), "ST_MultiPoint", 0),
                 (("MULTILINESTRING", [[(0, 0), (1, 1)]]), "ST_MultiLineString", 1),
                 (("MULTIPOLYGON", [[[(0, 0), (1, 0), (1, 1), (0, 0)]]]), "ST_MultiPolygon", 2),
                 (("GEOMETRYCOLLECTION", [("POINT", (1, 2)), ("LINESTRING", [(0, 0), (1, 1)])]),
                  "ST_GeometryCollection", 1)]
        for geom, name, dim in cases:
            b = blob(geom)
            self.assertEqual(con.execute("SELECT ST_GeometryType(?), ST_Dimension(?), ST_IsEmpty(?)",
                                         (b, b, b)).fetchone(), (name, dim, 0), name)

    def test_coordinates_and_line_tests(self):
        con = connect()
        ring = blob(("LINESTRING", [(0, 0), (4, 0), (4, 4), (0, 0)]))
        figure8 = blob(("LINESTRING", [(0, 0), (4, 4), (4, 0), (0, 4), (0, 0)]))
        run_cases(self, con, [
            ("SELECT ST_X(?)", 3.0, (PT,)), ("SELECT ST_Y(?)", 4.0, (PT,)),
            ("SELECT ST_IsClosed(?)", 1, (ring,)), ("SELECT ST_IsClosed(?)", 0, (LINE,)),
            ("SELECT ST_IsRing(?)", 1, (ring,)), ("SELECT ST_IsRing(?)", 0, (figure8,)),
            ("SELECT ST_IsRing(?)", 0, (LINE,)),
        ])


class Operations(unittest.TestCase):
    """ST_ answers against shapely on random geometries."""

    def test_predicates_and_relate_matrix(self):
        con = connect()
        names = {"ST_Intersects": "intersects", "ST_Disjoint": "disjoint", "ST_Contains": "contains",
                 "ST_Within": "within", "ST_Touches": "touches", "ST_Crosses": "crosses",
                 "ST_Overlaps": "overlaps", "ST_Equals": "equals", "ST_Covers": "covers",
                 "ST_CoveredBy": "covered_by"}
        cols = ", ".join(f"{n}(?, ?)" for n in names) + ", ST_Relate(?, ?)"
        checked = 0
        for a, b in random_pairs(17, 150):
            ba, bb = blob(a), blob(b)
            row = con.execute(f"SELECT {cols}", (ba, bb) * (len(names) + 1)).fetchone()
            expected = [int(getattr(a, m)(b)) for m in names.values()] + [a.relate(b)]
            self.assertEqual(list(row), expected, (a.wkt, b.wkt))
            checked += 1
        self.assertGreater(checked, 100)

    def test_overlays(self):
        con = connect()
        ops = {"ST_Intersection": "intersection", "ST_Union": "union", "ST_Difference": "difference",
               "ST_SymDifference": "symmetric_difference"}
        for a, b in random_pairs(18, 80):
            if a.geom_type in ("LineString", "Point") or b.geom_type in ("LineString", "Point"):
                continue
            for fn, method in ops.items():
                got = one(con, f"SELECT {fn}(?, ?)", (blob(a), blob(b)))
                assert_same_shape(self, got, getattr(a, method)(b), f"{fn} {a.wkt} {b.wkt}")

    def test_buffer_with_parameters(self):
        con = connect()
        styles = [  # parameter string, shapely keywords
            (None, dict(resolution=8)),
            ("quad_segs=3", dict(resolution=3)),
            ("endcap=flat join=mitre mitre_limit=2", dict(resolution=8, cap_style=2, join_style=2, mitre_limit=2)),
            ("endcap=square join=bevel", dict(resolution=8, cap_style=3, join_style=3)),
            ("ENDCAP=butt join=miter miter_limit=1.5 quad_segs=4",
             dict(resolution=4, cap_style=2, join_style=2, mitre_limit=1.5)),
            ("side=left", dict(resolution=8, single_sided=True)),
        ]
        rng = random.Random(19)
        for _ in range(25):
            g = random_geometry(rng)
            if not g.is_valid:
                continue
            d = rng.choice([0.5, 1.5, 3.0, -0.5])
            for params, kw in styles:
                sql = "SELECT ST_Buffer(?, ?)" if params is None else "SELECT ST_Buffer(?, ?, ?)"
                args = (blob(g), d) if params is None else (blob(g), d, params)
                assert_same_shape(self, one(con, sql, args), g.buffer(d, **kw), f"{params} {d} {g.wkt}")
        line = LineString([(0, 0), (10, 0), (10, 5)])
        assert_same_shape(self, one(con, "SELECT ST_Buffer(?, 2, 'side=right')", (blob(line),)),
                          line.buffer(-2, resolution=8, single_sided=True))

    def test_buffer_defaults_and_parameter_errors(self):
        con = connect()
        pt = blob(("POINT", (0, 0)))
        run_cases(self, con, [
            ("SELECT ST_NumPoints(ST_ExteriorRing(ST_Buffer(?, 1)))", 33, (pt,)),
            ("SELECT NumPoints(ExteriorRing(Buffer(?, 1)))", 121, (pt,)),
            ("SELECT ST_Buffer(?, 1, 'quad_segs=x')", Error("ST_Buffer: invalid value 'x' for buffer parameter "
                                                             "'quad_segs'"), (pt,)),
            ("SELECT ST_Buffer(?, 1, 'quad_segs=0')", Error("invalid value '0'"), (pt,)),
            ("SELECT ST_Buffer(?, 1, 'endcap=pointy')", Error("invalid value 'pointy' for buffer parameter 'endcap'"),
             (pt,)),
            ("SELECT ST_Buffer(?, 1, 'mitre_limit=-1')", Error("buffer parameter 'mitre_limit'"), (pt,)),
            ("SELECT ST_Buffer(?, 1, 'side=up')", Error("buffer parameter 'side'"), (pt,)),
            ("SELECT ST_Buffer(?, 1, 'colour=red')", Error("ST_Buffer: unknown buffer parameter 'colour'"), (pt,)),
            ("SELECT ST_Buffer(?, 1, 'quad_segs')", Error("ST_Buffer: malformed buffer parameter 'quad_segs'"),
             (pt,)),
            ("SELECT ST_Buffer(?, 1, '=3')", Error("malformed buffer parameter"), (pt,)),
            ("SELECT ST_Buffer(?, 1, 3)", Error("ST_Buffer: argument 3 is not a text"), (pt,)),
            ("SELECT ST_NumPoints(ST_ExteriorRing(ST_Buffer(?, 1, '  ')))", 33, (pt,)),
        ])

    def test_perimeter_counts_polygonal_parts_only(self):
        con = connect()
        rng = random.Random(20)
        for _ in range(60):
            g = random_geometry(rng)
            polys = list(getattr(g, "geoms", [g]))
            expected = sum(p.length for p in polys if p.geom_type == "Polygon")
            self.assertAlmostEqual(one(con, "SELECT ST_Perimeter(?)", (blob(g),)), expected, delta=1e-9, msg=g.wkt)
        mixed = blob(("GEOMETRYCOLLECTION", [("LINESTRING", [(0, 0), (100, 0)]),
                                             ("POLYGON", [[(0, 0), (2, 0), (2, 2), (0, 2), (0, 0)],
                                                          [(0.5, 0.5), (1, 0.5), (1, 1), (0.5, 1), (0.5, 0.5)]])]))
        self.assertEqual(one(con, "SELECT ST_Perimeter(?)", (mixed,)), 10.0)

    def test_build_area_and_polygonize(self):
        con = connect()
        rng = random.Random(21)
        for _ in range(40):
            cx, cy = rng.uniform(0, 20), rng.uniform(0, 20)
            outer = random_polygon(rng, cx, cy, 8)
            inner = affinity.scale(outer, 0.3, 0.3, origin=(cx, cy))  # star-shaped about the centre: inside
            other = random_polygon(rng, cx + 30, cy, 3)
            lines = MultiLineString([list(r.exterior.coords) for r in (outer, inner, other)])
            expected = shapely_build_area(lines)
            assert_same_shape(self, one(con, "SELECT ST_BuildArea(?)", (blob(lines),)), expected, lines.wkt)
            faces = list(polygonize(lines))
            poly = one(con, "SELECT ST_Polygonize(?)", (blob(lines),))
            self.assertEqual(len(getattr(to_shapely(poly), "geoms", [None])), len(faces))
            self.assertAlmostEqual(to_shapely(poly).area, sum(f.area for f in faces), delta=1e-9 * outer.area)
        # A polygon's rings are areas too; an open line encloses none.
        self.assertAlmostEqual(one(con, "SELECT ST_Area(ST_BuildArea(?))", (SQ,)), 100.0)
        self.assertEqual(one(con, "SELECT ST_IsEmpty(ST_BuildArea(?))", (LINE,)), 1)


class Transforms(unittest.TestCase):
    def test_affine_steps_match_shapely(self):
        con = connect()
        rng = random.Random(22)
        for _ in range(30):
            g = random_geometry(rng)
            b = blob(g, 4326)
            angle, dx, dy, sx, sy = rng.uniform(-7, 7), rng.uniform(-9, 9), rng.uniform(-9, 9), rng.uniform(-3, 3), \
                rng.uniform(-3, 3)
            for sql, args, expected in [
                ("SELECT ST_Rotate(?, ?)", (b, angle), affinity.rotate(g, angle, origin=(0, 0), use_radians=True)),
                ("SELECT ST_Translate(?, ?, ?)", (b, dx, dy), affinity.translate(g, dx, dy)),
                ("SELECT ST_Scale(?, ?, ?)", (b, sx, sy), affinity.scale(g, sx, sy, origin=(0, 0))),
                ("SELECT ST_FlipCoordinates(?)", (b,), affinity.affine_transform(g, [0, 1, 1, 0, 0, 0])),
            ]:
                got = one(con, sql, args)
                self.assertEqual(decode(got)["srid"], 4326)
                self.assertTrue(to_shapely(got).equals_exact(expected, 1e-9), (sql, g.wkt))

    def test_rotation_is_counter_clockwise_in_radians(self):
        con = connect()
        r = con.execute("SELECT ST_X(ST_Rotate(ST_Point(1, 0), pi() / 2)), ST_Y(ST_Rotate(ST_Point(1, 0), pi() / 2))"
                        ).fetchone()
        self.assertAlmostEqual(r[0], 0.0, delta=1e-15)
        self.assertAlmostEqual(r[1], 1.0, delta=1e-15)
        # the classic RotateCoords turns clockwise by degrees
        self.assertAlmostEqual(one(con, "SELECT Y(RotateCoords(MakePoint(1, 0), 90))"), -1.0, delta=1e-15)

    def test_transform_matches_pyproj(self):
        con = with_ref_sys(connect())
        to_utm = Transformer.from_crs(WGS84, UTM32, always_xy=True)
        pt = one(con, "SELECT ST_Transform(ST_Point(9.5, 45.25, 4326), 32632)")
        d = decode(pt)
        x, y = to_utm.transform(9.5, 45.25)
        self.assertEqual(d["srid"], 32632)
        self.assertAlmostEqual(d["points"][0][0], x, delta=1e-6)
        self.assertAlmostEqual(d["points"][0][1], y, delta=1e-6)
        poly = Polygon([(9, 45), (10, 45), (10, 46), (9, 45)])
        got = to_shapely(one(con, "SELECT ST_Transform(?, 32632)", (blob(poly, 4326),)))
        expected = Polygon([to_utm.transform(*c) for c in poly.exterior.coords])
        self.assertTrue(got.equals_exact(expected, 1e-6))
        self.assertEqual(one(con, "SELECT ST_Transform(?, 4326)", (PT,)), one(con, "SELECT Transform(?, 4326)", (PT,)))


if __name__ == "__main__":
    harness.main()
