"""Affine transforms and "Transform" through SQL: argument kinds, every
vertex of every kind of geometry, reprojection checked against pyproj over
the same PROJ, the spatial_ref_sys lookup and its messages."""
import math
import random
import unittest

from pyproj import Transformer

import harness
from harness import blob, connect, decode, run_cases

WGS84 = "+proj=longlat +datum=WGS84 +no_defs"
SYSTEMS = {
    4326: WGS84,
    32632: "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs",
    3857: "+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +nadgrids=@null "
          "+wktext +no_defs",
    3035: "+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000 +ellps=GRS80 +towgs84=0,0,0,0,0,0,0 "
          "+units=m +no_defs",
    27700: "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +ellps=airy "
           "+towgs84=446.448,-125.157,542.06,0.15,0.247,0.842,-20.489 +units=m +no_defs",
    4001: "+proj=latlong +ellps=WGS84 +towgs84=0,0,0",  # geographic, spelt differently
    4002: "+proj=longlat +datum=NAD27 +no_defs",
    6000: "+proj=nosuchprojection",
    6001: "",
}

CREATE_REF_SYS = ("CREATE TABLE spatial_ref_sys (srid INTEGER NOT NULL PRIMARY KEY, "
                  "auth_name VARCHAR(256) NOT NULL, auth_srid INTEGER NOT NULL, ref_sys_name VARCHAR(256), "
                  "proj4text VARCHAR(2048) NOT NULL)")


def with_ref_sys(con):
    con.execute(CREATE_REF_SYS)
    con.executemany("INSERT INTO spatial_ref_sys VALUES (?, 'test', ?, NULL, ?)",
                    [(s, s, t) for s, t in SYSTEMS.items()])
    return con


def geom_is(kind_data, srid=None):
    def check(value):
        if not isinstance(value, bytes):
            return False
        d = decode(value)
        return d["geom"] == kind_data and (srid is None or d["srid"] == srid)
    return check


def rotated(x, y, degrees):
    a = degrees * 0.017453292519943295
    return (math.cos(a) * x + math.sin(a) * y, math.cos(a) * y - math.sin(a) * x)


SQUARE_WITH_HOLE = ("POLYGON", [[(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)], [(2, 2), (4, 2), (4, 4), (2, 2)]])


class AffineTest(unittest.TestCase):
    def test_each_function_and_alias(self):
        con = connect()
        pt = blob(("POINT", (1.0, 2.0)), srid=4326)
        poly = blob(SQUARE_WITH_HOLE, srid=7)
        mixed = blob(("GEOMETRYCOLLECTION", [("POINT", (1, 1)), ("LINESTRING", [(0, 0), (2, -3)])]), srid=3)
        run_cases(self, con, [
            ("SELECT ShiftCoords(?, 10, -2.5)", geom_is(("POINT", (11.0, -0.5)), 4326), (pt,)),
            ("SELECT ShiftCoordinates(?, 10, -2.5)", geom_is(("POINT", (11.0, -0.5)), 4326), (pt,)),
            ("SELECT ScaleCoords(?, 2)", geom_is(("POINT", (2.0, 4.0))), (pt,)),
            ("SELECT ScaleCoordinates(?, 2, 3)", geom_is(("POINT", (2.0, 6.0))), (pt,)),
            # Clockwise about the origin: x' = cos a x + sin a y, y' = cos a y - sin a x.
            ("SELECT RotateCoords(?, 90)", geom_is(("POINT", rotated(1.0, 2.0, 90))), (pt,)),
            ("SELECT RotateCoordinates(?, 180)", geom_is(("POINT", rotated(1.0, 2.0, 180))), (pt,)),
            ("SELECT ReflectCoords(?, 1, 0)", geom_is(("POINT", (-1.0, 2.0))), (pt,)),
            ("SELECT ReflectCoordinates(?, 0, 1)", geom_is(("POINT", (1.0, -2.0))), (pt,)),
            ("SELECT SwapCoords(?)", geom_is(("POINT", (2.0, 1.0)), 4326), (pt,)),
            ("SELECT SwapCoordinates(?)", geom_is(("POINT", (2.0, 1.0))), (pt,)),
            # Every ring of a polygon, in order, SRID and kind kept.
            ("SELECT ShiftCoords(?, 1, 1)",
             geom_is(("POLYGON", [[(1, 1), (11, 1), (11, 11), (1, 11), (1, 1)], [(3, 3), (5, 3), (5, 5), (3, 3)]]), 7),
             (poly,)),
            ("SELECT ScaleCoords(?, -1)",
             geom_is(("GEOMETRYCOLLECTION", [("POINT", (-1, -1)), ("LINESTRING", [(0, 0), (-2, 3)])]), 3), (mixed,)),
            # The header rectangle follows the new coordinates.
            ("SELECT ShiftCoords(?, 5, 0)", lambda v: decode(v)["mbr"] == (5.0, 0.0, 15.0, 10.0), (poly,)),
        ])

    def test_argument_kinds(self):
        con = connect()
        pt = blob(("POINT", (1.0, 2.0)))
        empty = blob(("GEOMETRYCOLLECTION", []))
        run_cases(self, con, [
            ("SELECT ShiftCoords(?, '1', 2)", None, (pt,)),
            ("SELECT ShiftCoords(?, 1, NULL)", None, (pt,)),
            ("SELECT ShiftCoords('POINT(1 2)', 1, 2)", None),
            ("SELECT ShiftCoords(x'00010203', 1, 2)", None),
            ("SELECT ScaleCoords(?, x'01')", None, (pt,)),
            ("SELECT RotateCoords(?, '90')", None, (pt,)),
            ("SELECT ReflectCoords(?, 1.0, 0)", None, (pt,)),
            ("SELECT ReflectCoords(?, 1, 0.0)", None, (pt,)),
            ("SELECT SwapCoords(NULL)", None),
            # INTEGER factors are numeric.
            ("SELECT ShiftCoords(?, 1, 2)", geom_is(("POINT", (2.0, 4.0))), (pt,)),
            # A collection without items encodes to nothing.
            ("SELECT SwapCoords(?)", None, (empty,)),
            ("SELECT ShiftCoords(?, 1, 1)", None, (empty,)),
        ])


def random_lonlat_geoms(rng, lon0, lat0, spread):
    def p():
        return (lon0 + rng.uniform(-spread, spread), lat0 + rng.uniform(-spread, spread))
    out = [("POINT", p()), ("MULTIPOINT", [p() for _ in range(5)]), ("LINESTRING", [p() for _ in range(7)])]
    cx, cy = lon0, lat0
    s = spread
    ext = [(cx - s, cy - s), (cx + s, cy - s), (cx + s, cy + s), (cx - s, cy + s), (cx - s, cy - s)]
    holes = [[(cx - s / 2 + d, cy - s / 2), (cx - s / 4 + d, cy - s / 2), (cx - s / 4 + d, cy - s / 4),
              (cx - s / 2 + d, cy - s / 2)] for d in (0.0, s / 2)]
    out.append(("POLYGON", [ext] + holes))
    out.append(("MULTIPOLYGON", [[ext], [[(x + 2 * s + 0.1, y) for x, y in ext]]]))
    out.append(("GEOMETRYCOLLECTION", [("POINT", p()), ("LINESTRING", [p(), p()]), ("POLYGON", [ext] + holes[:1])]))
    return out


def map_coords(geom, fn):
    kind, data = geom
    if kind == "POINT":
        return (kind, fn(data))
    if kind in ("MULTIPOINT", "LINESTRING"):
        return (kind, [fn(c) for c in data])
    if kind in ("MULTILINESTRING", "POLYGON"):
        return (kind, [[fn(c) for c in r] for r in data])
    if kind == "MULTIPOLYGON":
        return (kind, [[[fn(c) for c in r] for r in p] for p in data])
    return (kind, [map_coords(g, fn) for g in data])


def flat(geom):
    kind, data = geom
    if kind == "POINT":
        return [data]
    if kind in ("MULTIPOINT", "LINESTRING"):
        return list(data)
    if kind in ("MULTILINESTRING", "POLYGON"):
        return [c for r in data for c in r]
    if kind == "MULTIPOLYGON":
        return [c for p in data for r in p for c in r]
    return [c for g in data for c in flat(g)]


def shape(geom):
    """The geometry with every coordinate replaced by None: its structure."""
    return map_coords(geom, lambda c: None)


class TransformTest(unittest.TestCase):
    def setUp(self):
        self.con = with_ref_sys(connect())

    def transform(self, geom, source, target):
        row = self.con.execute("SELECT Transform(?, ?)", (blob(geom, srid=source), target)).fetchone()
        return row[0]

    def assert_matches_pyproj(self, geom, source, target, tol):
        got = self.transform(geom, source, target)
        self.assertIsInstance(got, bytes, (geom, source, target))
        d = decode(got)
        self.assertEqual(d["srid"], target)
        # The result keeps the kind, the lists, the ring counts and their order.
        self.assertEqual(shape(d["geom"]), shape(geom if geom[0] != "GEOMETRYCOLLECTION" else decode(blob(geom))["geom"]))
        t = Transformer.from_crs(SYSTEMS[source], SYSTEMS[target], always_xy=True)
        src = flat(decode(blob(geom))["geom"])
        want = [t.transform(x, y) for x, y in src]
        for (gx, gy), (wx, wy) in zip(flat(d["geom"]), want):
            self.assertAlmostEqual(gx, wx, delta=tol)
            self.assertAlmostEqual(gy, wy, delta=tol)

    def test_against_pyproj(self):
        rng = random.Random(4)
        pairs = [(4326, 32632, 9.0, 48.0, 2.0), (4326, 3857, -70.0, -30.0, 10.0), (4326, 3035, 10.0, 52.0, 5.0),
                 (4326, 27700, -2.0, 53.0, 1.5), (4001, 32632, 9.0, 48.0, 2.0), (4002, 4326, -100.0, 40.0, 3.0)]
        for source, target, lon0, lat0, spread in pairs:
            for g in random_lonlat_geoms(rng, lon0, lat0, spread):
                with self.subTest(source=source, target=target, kind=g[0]):
                    self.assert_matches_pyproj(g, source, target, 1e-6)
        # Projected to geographic and projected to projected, starting from
        # projected coordinates.
        for source, target in [(32632, 4326), (32632, 4001), (3035, 27700), (3857, 32632)]:
            to_src = Transformer.from_crs(WGS84, SYSTEMS[source], always_xy=True)
            for g in random_lonlat_geoms(rng, 8.0, 50.0, 1.0):
                g = map_coords(g, lambda c: to_src.transform(*c))
                with self.subTest(source=source, target=target, kind=g[0]):
                    self.assert_matches_pyproj(g, source, target, 1e-9 if target in (4326, 4001) else 1e-6)

    def test_geographic_output_is_in_degrees_whatever_the_spelling(self):
        utm = Transformer.from_crs(WGS84, SYSTEMS[32632], always_xy=True).transform(10.0, 50.0)
        for target in (4326, 4001):
            d = decode(self.transform(("POINT", utm), 32632, target))
            self.assertAlmostEqual(d["points"][0][0], 10.0, delta=1e-9)
            self.assertAlmostEqual(d["points"][0][1], 50.0, delta=1e-9)

    def test_same_system_and_failures(self):
        pt = ("POINT", (10.0, 50.0))
        run_cases(self, self.con, [
            # Same system: still a reprojection, and the SRID is the target's.
            ("SELECT Transform(?, 4326)", geom_is(pt, 4326), (blob(pt, srid=4326),)),
            ("SELECT Transform(?, '32632')", None, (blob(pt, srid=4326),)),
            ("SELECT Transform(?, 32632.0)", None, (blob(pt, srid=4326),)),
            ("SELECT Transform(?, NULL)", None, (blob(pt, srid=4326),)),
            ("SELECT Transform('POINT(1 2)', 32632)", None),
            ("SELECT Transform(x'0001', 32632)", None),
            # A definition PROJ rejects, on either side.
            ("SELECT Transform(?, 6000)", None, (blob(pt, srid=4326),)),
            ("SELECT Transform(?, 4326)", None, (blob(pt, srid=6000),)),
            # A vertex that cannot be projected fails the whole geometry.
            ("SELECT Transform(?, 32632)", None, (blob(("MULTIPOINT", [(10, 50), (10, 100)]), srid=4326),)),
            ("SELECT Transform(?, 32632)", None, (blob(("GEOMETRYCOLLECTION", []), srid=4326),)),
        ])

    def test_points_are_encoded_like_any_geometry(self):
        # A POINT row takes a shorter road; its BLOB must be the encoder's.
        for big_endian in (False, True):
            pt = blob(("POINT", (10.25, 50.5)), srid=4326, big_endian=big_endian)
            got, via_model, multi = self.con.execute(
                "SELECT Transform(?1, 32632), SwapCoords(SwapCoords(Transform(?1, 32632))), Transform(?2, 32632)",
                (pt, blob(("MULTIPOINT", [(10.25, 50.5)]), srid=4326))).fetchone()
            self.assertEqual(got, via_model)
            d = decode(got)
            self.assertEqual((d["type"], d["srid"]), ("POINT", 32632))
            self.assertEqual(d["mbr"], d["points"][0] * 2)
            self.assertEqual(d["points"], decode(multi)["points"])
        self.assertIsNone(self.con.execute("SELECT Transform(?, 32632)",
                                           (blob(("POINT", (10.0, 95.0)), srid=4326),)).fetchone()[0])

    def test_rows_with_different_systems_in_one_statement(self):
        # The definitions found for one row must not leak into the next.
        rng = random.Random(9)
        to = {s: Transformer.from_crs(WGS84, SYSTEMS[s], always_xy=True) for s in (4326, 32632, 3035)}
        rows = []
        for i in range(60):
            source = rng.choice([4326, 32632, 3035, 4001, 1234])
            lon, lat = rng.uniform(7, 11), rng.uniform(46, 54)
            xy = to[source].transform(lon, lat) if source in to else (lon, lat)
            target = rng.choice([4326, 32632, 27700])
            rows.append((i, blob(("POINT", xy), srid=source), target, source, xy))
        self.con.execute("CREATE TABLE pts (id INTEGER PRIMARY KEY, g BLOB, target INTEGER)")
        self.con.executemany("INSERT INTO pts VALUES (?, ?, ?)", [r[:3] for r in rows])
        for sql in ["SELECT id, Transform(g, 27700) FROM pts ORDER BY id",
                    "SELECT id, Transform(g, target) FROM pts ORDER BY id"]:
            for (i, got), (_, _, target, source, xy) in zip(self.con.execute(sql), rows):
                if "target)" not in sql:
                    target = 27700
                with self.subTest(sql=sql, id=i):
                    if source == 1234:
                        self.assertIsNone(got)
                        continue
                    d = decode(got)
                    self.assertEqual(d["srid"], target)
                    wx, wy = Transformer.from_crs(SYSTEMS[source], SYSTEMS[target], always_xy=True).transform(*xy)
                    self.assertAlmostEqual(d["points"][0][0], wx, delta=1e-6)
                    self.assertAlmostEqual(d["points"][0][1], wy, delta=1e-6)

    def test_more_system_pairs_than_the_cache_keeps(self):
        values = []
        for z in range(1, 41):
            self.con.execute("INSERT INTO spatial_ref_sys VALUES (?, 'test', ?, NULL, ?)",
                             (42600 + z, 42600 + z, f"+proj=utm +zone={z} +datum=WGS84 +units=m +no_defs"))
            values.append(z)
        for _ in range(2):
            for z in values:
                lon = -183.0 + 6.0 * z
                d = decode(self.transform(("POINT", (lon, 10.0)), 4326, 42600 + z))
                self.assertAlmostEqual(d["points"][0][0], 500000.0, delta=1e-6)


def hex_blob(geom, srid):
    return "x'" + blob(geom, srid=srid).hex() + "'"


class LookupMessagesTest(unittest.TestCase):
    """The lookup's messages, on the standard error stream of a shell."""

    def shell(self, sql):
        out, err = harness.run_sqlite_shell(sql)
        return out.splitlines()[-1] if out.strip() else "", err

    def test_unknown_srid_messages(self):
        pt = hex_blob(("POINT", (10.0, 50.0)), 4326)
        setup = (CREATE_REF_SYS + ";\n"
                 "INSERT INTO spatial_ref_sys VALUES (4326, 'epsg', 4326, NULL, '" + WGS84 + "');\n"
                 "INSERT INTO spatial_ref_sys VALUES (5000, 'test', 5000, NULL, '');\n")
        cases = [
            ("SELECT Transform(" + pt + ", 1234) IS NULL;", "unknown SRID: 1234\n"),
            ("SELECT Transform(" + pt + ", 5000) IS NULL;", "unknown SRID: 5000\n"),
            ("SELECT Transform(" + hex_blob(("POINT", (1.0, 1.0)), 77) + ", 1234) IS NULL;",
             "unknown SRID: 77\nunknown SRID: 1234\n"),
            # Reported on every row, not once per statement.
            ("SELECT count(Transform(g, 4326)) = 0 FROM (SELECT " + hex_blob(("POINT", (1.0, 1.0)), 88)
             + " AS g UNION ALL SELECT " + hex_blob(("POINT", (2.0, 1.0)), 88) + ");",
             "unknown SRID: 88\nunknown SRID: 88\n"),
            # Both missing: both reported, in that order, on every row.
            ("SELECT count(Transform(g, 1234)) = 0 FROM (SELECT " + hex_blob(("POINT", (1.0, 1.0)), 77)
             + " AS g UNION ALL SELECT " + hex_blob(("POINT", (2.0, 1.0)), 77) + ");",
             "unknown SRID: 77\nunknown SRID: 1234\n" * 2),
        ]
        for sql, want in cases:
            with self.subTest(sql=sql[:60]):
                last, err = self.shell(setup + sql + "\n")
                self.assertEqual(last, "1")
                self.assertEqual(err, want)

    def test_null_definition_and_missing_table(self):
        pt = hex_blob(("POINT", (10.0, 50.0)), 4326)
        last, err = self.shell("CREATE TABLE spatial_ref_sys (srid INTEGER PRIMARY KEY, proj4text TEXT);\n"
                               "INSERT INTO spatial_ref_sys VALUES (4326, NULL);\n"
                               "SELECT Transform(" + pt + ", 4326) IS NULL;\n")
        self.assertEqual((last, err), ("1", "unknown SRID: 4326\nunknown SRID: 4326\n"))
        last, err = self.shell("SELECT Transform(" + pt + ", 32632) IS NULL;\n")
        self.assertEqual(last, "1")
        self.assertEqual(err, "unknown SRID: 4326\t<no such table: spatial_ref_sys>\n"
                              "unknown SRID: 32632\t<no such table: spatial_ref_sys>\n")
        # A failed lookup is made again on the next row, with its message.
        rows = " UNION ALL ".join("SELECT " + pt + " AS g" for _ in range(3))
        last, err = self.shell(f"SELECT count(Transform(g, 32632)) FROM ({rows});\n")
        self.assertEqual(last, "0")
        self.assertEqual(err, "unknown SRID: 4326\t<no such table: spatial_ref_sys>\n"
                              "unknown SRID: 32632\t<no such table: spatial_ref_sys>\n" * 3)


# Affine functions over every item of a collection with the exact formulas
# and the rectangle after; "Transform" with definitions that name a system by
# its code ("+init=epsg:..."); math results that are not numbers or overflow.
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
