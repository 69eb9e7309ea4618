"""ST_Collect (two geometries and aggregate), ST_Dump, ST_UnaryUnion, the
cascaded ST_Union aggregate and ST_Extent, checked against shapely on the
same geometries; and the reference systems taken from PROJ's database
(InsertEpsgSrid, InitSpatialMetaData('EPSG')), checked against pyproj."""
import random
import unittest
import warnings

from pyproj import CRS, Transformer
from shapely import wkb as shapely_wkb
from shapely.geometry import GeometryCollection, LineString, MultiPoint, MultiPolygon, Point, box
from shapely.ops import unary_union

from harness import Error, connect, run_cases


def random_polygons(rng, n, spread=100.0):
    polys = []
    for _ in range(n):
        x, y = rng.uniform(0, spread), rng.uniform(0, spread)
        polys.append(Point(x, y).buffer(rng.uniform(0.5, 5), 8))
    return polys


def to_shapely(con, blob):
    return shapely_wkb.loads(con.execute("SELECT AsBinary(?)", (blob,)).fetchone()[0])


class Collections(unittest.TestCase):
    def setUp(self):
        self.con = connect()

    def load(self, geoms, srid=4326):
        self.con.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, g BLOB)")
        self.con.executemany("INSERT INTO t(g) VALUES (GeomFromWKB(?, ?))", [(g.wkb, srid) for g in geoms])

    def test_union_aggregate_matches_unary_union(self):
        rng = random.Random(7)
        polys = random_polygons(rng, 400)
        self.load(polys)
        got = self.con.execute("SELECT ST_Union(g), ST_SRID(ST_Union(g)) FROM t").fetchone()
        mine, want = to_shapely(self.con, got[0]), unary_union(polys)
        self.assertEqual(got[1], 4326)
        self.assertAlmostEqual(mine.area, want.area, delta=1e-9 * want.area)
        self.assertLess(mine.symmetric_difference(want).area, 1e-9 * want.area)
        # the classic pairwise aggregate gives the same figure
        classic = to_shapely(self.con, self.con.execute("SELECT GUnion(g) FROM t").fetchone()[0])
        self.assertAlmostEqual(classic.area, want.area, delta=1e-6 * want.area)
        # groups, NULL rows and no rows
        self.con.execute("INSERT INTO t(g) VALUES (NULL)")
        rows = self.con.execute("SELECT id % 2, ST_Area(ST_Union(g)) FROM t GROUP BY id % 2 ORDER BY 1").fetchall()
        for parity, area in rows:
            part = [p for i, p in enumerate(polys, 1) if i % 2 == parity]
            self.assertAlmostEqual(area, unary_union(part).area, delta=1e-9 * area)
        self.assertIsNone(self.con.execute("SELECT ST_Union(g) FROM t WHERE id < 0").fetchone()[0])
        self.assertIsNone(self.con.execute("SELECT ST_Union(g) FROM t WHERE g IS NULL").fetchone()[0])

    def test_aggregate_faults(self):
        self.load([box(0, 0, 1, 1)])
        self.con.execute("INSERT INTO t(g) VALUES (MakePoint(5, 5, 32632)), (x'0001')")
        for fn in ("ST_Union", "ST_Collect", "ST_Extent"):
            run_cases(self, self.con, [
                (f"SELECT {fn}(g) FROM t WHERE id <= 2", Error(f"{fn}: operands have different SRIDs (4326 and 32632)")),
                (f"SELECT {fn}(g) FROM t WHERE id IN (1, 3)", Error(f"{fn}: argument 1 is not a geometry")),
            ])

    def test_unary_union(self):
        rng = random.Random(3)
        polys = random_polygons(rng, 50, spread=20)
        multi = MultiPolygon(polys)  # overlapping parts: not valid, dissolved by the union
        blob = self.con.execute("SELECT ST_UnaryUnion(GeomFromWKB(?, 4326))", (multi.wkb,)).fetchone()[0]
        mine, want = to_shapely(self.con, blob), unary_union(polys)
        self.assertLess(mine.symmetric_difference(want).area, 1e-9 * want.area)
        run_cases(self, self.con, [
            ("SELECT AsText(ST_UnaryUnion(GeomFromText('MULTIPOINT(1 1, 1 1, 2 2)')))", "MULTIPOINT(1 1, 2 2)"),
            ("SELECT ST_UnaryUnion(NULL)", None),
            ("SELECT ST_UnaryUnion(1)", Error("ST_UnaryUnion: argument 1 is not a geometry")),
        ])

    def test_collect(self):
        run_cases(self, self.con, [
            ("SELECT AsText(ST_Collect(MakePoint(1, 2), MakePoint(3, 4)))", "MULTIPOINT(1 2, 3 4)"),
            ("SELECT AsText(ST_Collect(GeomFromText('LINESTRING(0 0, 1 1)'), GeomFromText('MULTILINESTRING((2 2, 3 3))')))",
             "MULTILINESTRING((0 0, 1 1), (2 2, 3 3))"),
            ("SELECT GeometryType(ST_Collect(MakePoint(1, 2), GeomFromText('POLYGON((0 0, 1 0, 1 1, 0 0))')))",
             "GEOMETRYCOLLECTION"),
            # overlapping polygons are kept as they are, not dissolved
            ("SELECT ST_Area(ST_Collect(GeomFromText('POLYGON((0 0, 2 0, 2 2, 0 0))'), "
             "GeomFromText('POLYGON((0 0, 2 0, 2 2, 0 0))')))", 4.0),
            ("SELECT ST_SRID(ST_Collect(MakePoint(1, 2, 4326), MakePoint(3, 4, 4326)))", 4326),
            ("SELECT ST_Collect(MakePoint(1, 2), NULL)", None),
            ("SELECT ST_Collect(MakePoint(1, 2, 4326), MakePoint(3, 4))",
             Error("ST_Collect: operands have different SRIDs (4326 and -1)")),
        ])
        pts = [Point(i, i * 2) for i in range(20)]
        self.load(pts)
        blob = self.con.execute("SELECT ST_Collect(g) FROM (SELECT g FROM t ORDER BY id)").fetchone()[0]
        self.assertTrue(to_shapely(self.con, blob).equals(MultiPoint(pts)))
        self.assertIsNone(self.con.execute("SELECT ST_Collect(g) FROM t WHERE id < 0").fetchone()[0])

    def test_extent(self):
        rng = random.Random(5)
        geoms = random_polygons(rng, 30) + [LineString([(-3, 7), (2, 250)]), Point(400, -2)]
        self.load(geoms, srid=32632)
        blob, srid = self.con.execute("SELECT ST_Extent(g), ST_SRID(ST_Extent(g)) FROM t").fetchone()
        self.assertEqual(srid, 32632)
        self.assertTrue(to_shapely(self.con, blob).equals(box(*GeometryCollection(geoms).bounds)))
        self.con.execute("INSERT INTO t(g) VALUES (NULL)")
        self.assertIsNone(self.con.execute("SELECT ST_Extent(g) FROM t WHERE g IS NULL").fetchone()[0])

    def test_dump(self):
        gc = "GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1), POLYGON((0 0, 4 0, 4 4, 0 0), (1 0.5, 3 0.5, 3 2.5, 1 0.5)))"
        rows = self.con.execute("SELECT path, AsText(geom), ST_SRID(geom) FROM ST_Dump(GeomFromText(?, 4326))",
                                (gc,)).fetchall()
        self.assertEqual(rows, [(1, "POINT(1 2)", 4326), (2, "LINESTRING(0 0, 1 1)", 4326),
                                (3, "POLYGON((0 0, 4 0, 4 4, 0 0), (1 0.5, 3 0.5, 3 2.5, 1 0.5))", 4326)])
        # beside a table, one dump per row
        self.load([MultiPoint([(0, 0), (1, 1)]), Point(5, 5)])
        rows = self.con.execute("SELECT t.id, d.path, AsText(d.geom) FROM t, ST_Dump(t.g) AS d ORDER BY 1, 2").fetchall()
        self.assertEqual(rows, [(1, 1, "POINT(0 0)"), (1, 2, "POINT(1 1)"), (2, 1, "POINT(5 5)")])
        self.assertEqual(self.con.execute("SELECT count(*) FROM ST_Dump(NULL)").fetchone()[0], 0)
        for bad in ("1", "x'0001'", "'POINT(1 2)'"):
            with self.assertRaisesRegex(Exception, "ST_Dump: argument 1 is not a geometry"):
                self.con.execute(f"SELECT * FROM ST_Dump({bad})").fetchall()
        with self.assertRaises(Exception):
            self.con.execute("SELECT * FROM ST_Dump").fetchall()  # the argument is required


class EpsgSystems(unittest.TestCase):
    def test_insert_epsg_srid(self):
        con = connect()
        con.execute("SELECT InitSpatialMetaData()")
        run_cases(self, con, [("SELECT InsertEpsgSrid(2056)", 1), ("SELECT InsertEpsgSrid(4326)", 1),
                              ("SELECT InsertEpsgSrid(2056)", 0),  # already there
                              ("SELECT InsertEpsgSrid(999999)", 0), ("SELECT InsertEpsgSrid('x')", 0)])
        rows = con.execute("SELECT srid, auth_name, auth_srid, ref_sys_name, proj4text FROM spatial_ref_sys "
                           "ORDER BY srid").fetchall()
        self.assertEqual([r[:3] for r in rows], [(2056, "epsg", 2056), (4326, "epsg", 4326)])
        for srid, _, _, name, proj4 in rows:
            crs = CRS.from_epsg(srid)
            self.assertEqual(name, crs.name)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")  # a PROJ.4 form is lossy by nature
                self.assertEqual(CRS.from_proj4(proj4).to_proj4(), crs.to_proj4())
        # with no metadata there is nowhere to insert
        self.assertEqual(connect().execute("SELECT InsertEpsgSrid(4326)").fetchone()[0], 0)

    def test_init_spatial_metadata_epsg(self):
        plain, epsg = connect(), connect()
        self.assertEqual(plain.execute("SELECT InitSpatialMetaData()").fetchone()[0], 1)
        self.assertEqual(epsg.execute("SELECT InitSpatialMetaData('EPSG')").fetchone()[0], 1)
        schema = "SELECT type, name, sql FROM sqlite_master ORDER BY name"
        self.assertEqual(plain.execute(schema).fetchall(), epsg.execute(schema).fetchall())
        count = epsg.execute("SELECT count(*) FROM spatial_ref_sys").fetchone()[0]
        self.assertGreater(count, 5000)
        for code in (4326, 2056, 32632, 3857):
            name = epsg.execute("SELECT ref_sys_name FROM spatial_ref_sys WHERE srid = ?", (code,)).fetchone()[0]
            self.assertEqual(name, CRS.from_epsg(code).name)
        # a second call fails as InitSpatialMetaData() does, and changes nothing
        self.assertEqual(epsg.execute("SELECT InitSpatialMetaData('EPSG')").fetchone()[0], 0)
        self.assertEqual(epsg.execute("SELECT count(*) FROM spatial_ref_sys").fetchone()[0], count)
        self.assertEqual(connect().execute("SELECT InitSpatialMetaData('ESRI')").fetchone()[0], 0)
        # the rows serve the classic reprojection
        x, y = epsg.execute("SELECT X(p), Y(p) FROM (SELECT Transform(MakePoint(7.44, 46.95, 4326), 2056) AS p)").fetchone()
        src, dst = (epsg.execute("SELECT proj4text FROM spatial_ref_sys WHERE srid = ?", (c,)).fetchone()[0]
                    for c in (4326, 2056))
        want = Transformer.from_crs(CRS.from_proj4(src), CRS.from_proj4(dst), always_xy=True).transform(7.44, 46.95)
        self.assertAlmostEqual(x, want[0], delta=1e-3)
        self.assertAlmostEqual(y, want[1], delta=1e-3)

    def test_st_transform_takes_epsg_codes_without_rows(self):
        want = Transformer.from_crs("EPSG:4326", "EPSG:2056", always_xy=True).transform(7.44, 46.95)
        for con in (connect(), connect()):
            x, y, srid = con.execute("SELECT ST_X(p), ST_Y(p), ST_SRID(p) FROM "
                                     "(SELECT ST_Transform(ST_Point(7.44, 46.95, 4326), 2056) AS p)").fetchone()
            self.assertAlmostEqual(x, want[0], delta=1e-3)
            self.assertAlmostEqual(y, want[1], delta=1e-3)
            self.assertEqual(srid, 2056)
        # with metadata the row wins; a code PROJ does not know is still refused
        con = connect()
        con.execute("SELECT InitSpatialMetaData()")
        con.execute("INSERT INTO spatial_ref_sys VALUES (2056, 'x', 2056, 'shifted', "
                    "'+proj=somerc +lat_0=46.9524055555556 +lon_0=7.43958333333333 +k_0=1 +x_0=0 +y_0=0 "
                    "+ellps=bessel +units=m +no_defs')")
        x = con.execute("SELECT ST_X(ST_Transform(ST_Point(7.44, 46.95, 4326), 2056))").fetchone()[0]
        self.assertLess(abs(x), 1000)
        with self.assertRaises(Exception):
            con.execute("SELECT ST_Transform(ST_Point(7.44, 46.95, 4326), 999999)").fetchone()
        # the classic Transform keeps to spatial_ref_sys
        self.assertIsNone(connect().execute("SELECT Transform(MakePoint(7.44, 46.95, 4326), 2056)").fetchone()[0])


if __name__ == "__main__":
    unittest.main()
