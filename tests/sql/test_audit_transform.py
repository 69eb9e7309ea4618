"""Affine functions over every item of a collection with the exact formulas
and the rectangle after; "Transform" with definitions that name a system by
its code ("+init=epsg:..."); math results that are not numbers or overflow."""
import math
import unittest

from pyproj import Transformer

import harness
from harness import blob, connect, decode, run_cases

# Points, a linestring and polygons with and without holes, in one collection.
COLLECTION = ("GEOMETRYCOLLECTION", [
    ("POINT", (1.0, 2.0)),
    ("POINT", (-3.0, 0.0)),
    ("LINESTRING", [(0.0, 0.0), (5.0, -1.0), (2.5, 7.0)]),
    ("POLYGON", [[(10.0, 10.0), (20.0, 10.0), (20.0, 20.0), (10.0, 20.0), (10.0, 10.0)],
                 [(12.0, 12.0), (14.0, 12.0), (14.0, 14.0), (12.0, 12.0)],
                 [(16.0, 16.0), (18.0, 16.0), (18.0, 18.0), (16.0, 16.0)]]),
    ("POLYGON", [[(-5.0, -5.0), (-1.0, -5.0), (-1.0, -2.0), (-5.0, -5.0)]]),
])


def map_xy(geom, fn):
    kind, data = geom
    if kind == "POINT":
        return (kind, fn(*data))
    if kind == "LINESTRING":
        return (kind, [fn(*c) for c in data])
    if kind == "POLYGON":
        return (kind, [[fn(*c) for c in r] for r in data])
    return (kind, [map_xy(g, fn) for g in data])


def rectangle(geom):
    """Extent of the points, the linestrings and the exterior rings."""
    xy = []
    for kind, data in geom[1]:
        xy += [data] if kind == "POINT" else data if kind == "LINESTRING" else data[0]
    xs, ys = [c[0] for c in xy], [c[1] for c in xy]
    return (min(xs), min(ys), max(xs), max(ys))


def rotation(degrees):
    a = degrees * 0.017453292519943295
    ca, sa = math.cos(a), math.sin(a)
    return lambda x, y: (ca * x + sa * y, ca * y - sa * x)


class AffineFormulaTest(unittest.TestCase):
    def test_every_item_and_the_rectangle(self):
        con = connect()
        g = blob(COLLECTION, srid=4326)
        source = decode(g)["geom"]
        cases = [
            ("ShiftCoords(?, 1.5, -2)", lambda x, y: (x + 1.5, y - 2)),
            ("ScaleCoords(?, 3)", lambda x, y: (3 * x, 3 * y)),
            ("ScaleCoords(?, 2, -0.5)", lambda x, y: (2 * x, -0.5 * y)),
            ("RotateCoords(?, 30)", rotation(30)),
            ("RotateCoords(?, -45.5)", rotation(-45.5)),
            ("RotateCoordinates(?, 270)", rotation(270)),
            ("ReflectCoords(?, 0, 1)", lambda x, y: (x, -y)),
            ("ReflectCoords(?, -1, 5)", lambda x, y: (-x, -y)),
            ("ReflectCoords(?, 0, 0)", lambda x, y: (x, y)),
            ("SwapCoords(?)", lambda x, y: (y, x)),
        ]
        for expr, fn in cases:
            with self.subTest(expr=expr):
                d = decode(con.execute("SELECT " + expr, (g,)).fetchone()[0])
                want = map_xy(source, fn)
                self.assertEqual(d["geom"], want)
                self.assertEqual((d["srid"], d["type"]), (4326, "GEOMETRYCOLLECTION"))
                self.assertEqual(d["mbr"], rectangle(want))

    def test_kind_of_the_source_is_kept(self):
        con = connect()
        for geom in [("MULTIPOINT", [(1.0, 2.0), (3.0, 4.0)]),
                     ("MULTILINESTRING", [[(0.0, 0.0), (1.0, 1.0)], [(2.0, 2.0), (3.0, 5.0)]]),
                     ("MULTIPOLYGON", [[[(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 0.0)]]])]:
            with self.subTest(kind=geom[0]):
                d = decode(con.execute("SELECT RotateCoords(?, 90)", (blob(geom, srid=9),)).fetchone()[0])
                self.assertEqual((d["type"], d["srid"]), (geom[0], 9))


class InitDefinitionTest(unittest.TestCase):
    """Reference systems written as "+init=epsg:<code>" reproject like their
    spelt-out definitions, longitude as X."""

    SPELT = {4326: "+proj=longlat +datum=WGS84 +no_defs",
             32632: "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs"}

    def setUp(self):
        self.con = connect()
        self.con.execute("CREATE TABLE spatial_ref_sys (srid INTEGER PRIMARY KEY, proj4text TEXT)")
        self.con.executemany("INSERT INTO spatial_ref_sys VALUES (?, ?)",
                             [(1, "+init=epsg:4326"), (2, "+init=epsg:32632")]
                             + list(self.SPELT.items()))

    def test_both_directions(self):
        to_utm = Transformer.from_crs(self.SPELT[4326], self.SPELT[32632], always_xy=True)
        lonlat = [(9.0, 48.0), (10.5, 47.25), (8.25, 49.5), (9.0, 48.0)]
        utm = [to_utm.transform(*c) for c in lonlat]
        for source, target, given, want, tol in [(1, 2, lonlat, utm, 1e-6), (4326, 2, lonlat, utm, 1e-6),
                                                 (1, 32632, lonlat, utm, 1e-6), (2, 1, utm, lonlat, 1e-9)]:
            with self.subTest(source=source, target=target):
                got = self.con.execute("SELECT Transform(?, ?)",
                                       (blob(("POLYGON", [given]), srid=source), target)).fetchone()[0]
                self.assertIsInstance(got, bytes)
                d = decode(got)
                self.assertEqual(d["srid"], target)
                for (gx, gy), (wx, wy) in zip(d["polygons"][0][0], want):
                    self.assertAlmostEqual(gx, wx, delta=tol)
                    self.assertAlmostEqual(gy, wy, delta=tol)


class MathResultsTest(unittest.TestCase):
    def test_not_a_number_is_null_and_overflow_is_kept(self):
        # Functions without an error check hand the runtime's value over: an
        # infinity stays REAL, a NaN becomes NULL in the engine.
        run_cases(self, connect(), [
            ("SELECT sin(1e999)", None),
            ("SELECT cos(-1e999)", None),
            ("SELECT tan(1e999)", None),
            ("SELECT exp(1000)", math.inf),
            ("SELECT exp(-1000)", 0.0),
            ("SELECT pow(0, -1)", math.inf),
            ("SELECT pow(2, 0.5)", math.sqrt(2)),
            ("SELECT log(1e999)", math.inf),
            ("SELECT ceil(-0.5)", -0.0),
            ("SELECT typeof(sign(5))", "real"),
            ("SELECT typeof(abs(-7))", "integer"),
            ("SELECT typeof(abs(-7.0))", "real"),
        ])


if __name__ == "__main__":
    harness.main()
