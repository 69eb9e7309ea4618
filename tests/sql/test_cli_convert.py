"""nerita convert: layers copied between shapefiles, CSV, GeoJSON, GeoPackages
and Nerita databases keep their names, types, values and SRIDs; what it writes
is read by independent clients (pyshp, plain SQLite, shapely, pyproj,
@ngageoint/geopackage); a failure exits 1 and leaves no output behind."""
import json
import os
import resource
import shutil
import signal
import sqlite3
import struct
import subprocess
import tempfile
import unittest

import shapefile
import shapely.wkb
from pyproj import CRS, Transformer

import harness

BUILD = os.environ.get("NERITA_BUILD_DIR", os.path.join(harness.SOURCE_DIR, "build"))
NERITA = os.path.join(BUILD, "tools", "nerita")
JS_DIR = os.path.join(harness.SOURCE_DIR, "tests", "js")
JS_LIBRARY = os.path.join(JS_DIR, "node_modules", "@ngageoint", "geopackage")

PLACES = [("Zürich", 1, 0.25, (8.5417, 47.3769)), ("Bern, \"BE\"", 2, -1.5, (7.4474, 46.948)),
          ("Genève", 3, 0.125, (6.1432, 46.2044))]


def run(*args, file_limit=None):
    def limit():
        # a write past the limit fails with EFBIG, as a full disk fails
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))
    return subprocess.run([NERITA, "convert", *args], capture_output=True, text=True, timeout=300,
                          preexec_fn=limit if file_limit is not None else None)


def gpb_geometry(blob):
    """srs_id and shapely geometry of a GeoPackage geometry BLOB, read here."""
    assert blob[:2] == b"GP" and blob[2] == 0, blob[:8]
    flags = blob[3]
    srs_id = struct.unpack("<i" if flags & 1 else ">i", blob[4:8])[0]
    envelope = {0: 0, 1: 32, 2: 48, 3: 48, 4: 64}[(flags >> 1) & 7]
    return srs_id, shapely.wkb.loads(bytes(blob[8 + envelope:]))


def write_points_shapefile(base, srid=4326):
    w = shapefile.Writer(base, shapeType=shapefile.POINT, encoding="utf-8")
    w.field("name", "C", 30)
    w.field("count", "N", 10)
    w.field("ratio", "N", 20, 8)
    for name, n, r, (x, y) in PLACES:
        w.point(x, y)
        w.record(name, n, r)
    w.close()
    with open(base + ".cpg", "w") as f:
        f.write("UTF-8")
    with open(base + ".prj", "w") as f:
        f.write(CRS.from_epsg(srid).to_wkt("WKT1_ESRI"))


class ConvertTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nerita-convert-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def convert(self, *args):
        p = run(*args)
        self.assertEqual(p.returncode, 0, p.stderr)
        return p

    def assert_fails(self, args, message):
        p = run(*args)
        self.assertEqual(p.returncode, 1, p.stdout)
        self.assertIn(message, p.stderr)

    def check_places_gpkg(self, gpkg, table, srid=4326, key="fid"):
        """The layer, read back with plain SQLite (no extension loaded)."""
        con = sqlite3.connect(gpkg)
        self.assertEqual(con.execute("PRAGMA application_id").fetchone()[0], 0x47504B47)
        self.assertEqual(con.execute("PRAGMA user_version").fetchone()[0], 10400)
        self.assertEqual(con.execute("SELECT column_name, geometry_type_name, srs_id FROM gpkg_geometry_columns "
                                     "WHERE table_name = ?", (table,)).fetchall(), [("geom", "POINT", srid)])
        self.assertEqual(con.execute("SELECT organization, organization_coordsys_id FROM gpkg_spatial_ref_sys "
                                     "WHERE srs_id = ?", (srid,)).fetchone(), ("EPSG", srid))
        cols = {r[1]: r[2] for r in con.execute(f'PRAGMA table_info("{table}")')}
        self.assertEqual(cols, {key: "INTEGER", "name": "TEXT(30)", "count": "INTEGER", "ratio": "DOUBLE", "geom": "POINT"})
        rows = con.execute(f'SELECT {key}, name, count, ratio, geom FROM "{table}" ORDER BY {key}').fetchall()
        self.assertEqual([r[:4] for r in rows], [(i + 1, n, c, r) for i, (n, c, r, _) in enumerate(PLACES)])
        for row, (_, _, _, xy) in zip(rows, PLACES):
            s, g = gpb_geometry(row[4])
            self.assertEqual((s, g.x, g.y), (srid, *xy))
        # the R*Tree index, filled, with the standard's extension row and the contents' extent
        self.assertEqual(con.execute(f'SELECT count(*) FROM "rtree_{table}_geom"').fetchone()[0], len(PLACES))
        self.assertEqual(con.execute("SELECT extension_name FROM gpkg_extensions WHERE table_name = ?",
                                     (table,)).fetchone()[0], "gpkg_rtree_index")
        self.assertEqual(con.execute("SELECT min_x, max_y FROM gpkg_contents WHERE table_name = ?", (table,)).fetchone(),
                         (6.1432, 47.3769))
        con.close()

    def test_shapefile_to_geopackage_and_back(self):
        write_points_shapefile(self.path("places"))
        self.convert(self.path("places.shp"), self.path("out.gpkg"))
        self.check_places_gpkg(self.path("out.gpkg"), "places")
        self.convert(self.path("out.gpkg"), self.path("back.shp"))
        r = shapefile.Reader(self.path("back"), encoding="utf-8")
        self.assertEqual([(f[0], f[1], f[2], f[3]) for f in r.fields[1:]],
                         [("name", "C", 30, 0), ("count", "N", 18, 0), ("ratio", "N", 24, 8)])
        self.assertEqual([tuple(rec) for rec in r.records()], [(n, c, rt) for n, c, rt, _ in PLACES])
        self.assertEqual([tuple(s.points[0]) for s in r.shapes()], [xy for *_, xy in PLACES])
        with open(self.path("back.prj")) as f:
            self.assertEqual(CRS.from_wkt(f.read()).to_epsg(), 4326)
        r.close()

    def test_csv_to_geopackage(self):
        with open(self.path("places.csv"), "w", encoding="utf-8") as f:
            f.write("name,count,ratio,lon,lat\n")
            for name, n, r, (x, y) in PLACES:
                f.write('"%s",%d,%r,%r,%r\n' % (name.replace('"', '""'), n, r, x, y))
        self.convert(self.path("places.csv"), self.path("out.gpkg"), "-s_srs", "EPSG:4326", "-nln", "towns")
        con = sqlite3.connect(self.path("out.gpkg"))
        cols = {r[1]: r[2] for r in con.execute("PRAGMA table_info(towns)")}
        self.assertEqual((cols["count"], cols["ratio"], cols["name"], cols["lon"]), ("INTEGER", "DOUBLE", "TEXT", "DOUBLE"))
        rows = con.execute("SELECT name, count, ratio, geom FROM towns ORDER BY fid").fetchall()
        self.assertEqual([r[:3] for r in rows], [(n, c, r) for n, c, r, _ in PLACES])
        self.assertEqual([gpb_geometry(r[3])[0] for r in rows], [4326] * 3)
        self.assertEqual([tuple(gpb_geometry(r[3])[1].coords[0]) for r in rows], [xy for *_, xy in PLACES])
        con.close()

    def test_columns_named_as_the_key_or_geometry_are_renamed(self):
        with open(self.path("clash.csv"), "w") as f:
            f.write("fid,geom,geom_1,x,y\n5,a,b,1,2\n")
        p = self.convert(self.path("clash.csv"), self.path("clash.gpkg"))
        self.assertIn("column 'fid' written as 'fid_1'", p.stderr)
        con = sqlite3.connect(self.path("clash.gpkg"))
        self.assertEqual(con.execute("SELECT fid, fid_1, geom_2, geom_1, x, y FROM clash").fetchall(),
                         [(1, 5, "a", "b", 1, 2)])
        con.close()

    def test_csv_with_wkt_round_trip_keeps_every_digit(self):
        wkt = "POLYGON((0.1 0.2, 10.123456789012 0, 10 10, 0 10, 0.1 0.2))"
        with open(self.path("shapes.csv"), "w") as f:
            f.write(f'id,WKT\n1,"{wkt}"\n')
        self.convert(self.path("shapes.csv"), self.path("shapes.gpkg"), "--srid", "3857")
        self.convert(self.path("shapes.gpkg"), self.path("again.csv"))
        with open(self.path("again.csv"), newline="") as f:
            self.assertEqual(f.read(), f'WKT,id\r\n"{wkt.replace(", ", ",").replace(",", ", ")}",1\r\n')

    def test_geopackage_to_nerita_database_and_back(self):
        write_points_shapefile(self.path("places"), srid=32632)
        self.convert(self.path("places.shp"), self.path("a.gpkg"))
        self.convert(self.path("a.gpkg"), self.path("town.sqlite"))
        con = harness.connect(self.path("town.sqlite"))
        self.assertEqual(con.execute("SELECT f_geometry_column, type, srid FROM geometry_columns "
                                     "WHERE f_table_name = 'places'").fetchone(), ("geom", "POINT", 32632))
        self.assertEqual(con.execute("SELECT fid, name, count, ratio, X(geom), Y(geom), SRID(geom) FROM places "
                                     "ORDER BY fid").fetchall(),
                         [(i + 1, n, c, r, x, y, 32632) for i, (n, c, r, (x, y)) in enumerate(PLACES)])
        self.assertEqual(con.execute("SELECT count(*) FROM idx_places_geom").fetchone()[0], 3)
        con.close()
        # a second layer goes into the same database; then both come out into one GeoPackage
        write_points_shapefile(self.path("more"), srid=32632)
        self.convert(self.path("more.shp"), self.path("town.sqlite"))
        self.convert(self.path("town.sqlite"), self.path("b.gpkg"))
        for table in ("places", "more"):
            self.check_places_gpkg(self.path("b.gpkg"), table, srid=32632)

    def test_geojson_to_geopackage_and_back(self):
        features = [
            {"type": "Feature", "properties": {"name": "Z\u00fcrich \ud83d\ude00", "n": 1, "x": 0.5, "ok": True,
                                               "tags": {"a": [1, 2]}, "none": None},
             "geometry": {"type": "Polygon", "coordinates": [[[0, 0], [4, 0], [4, 4], [0, 4], [0, 0]],
                                                             [[1, 1], [1, 2], [2, 2], [1, 1]]]}},
            {"type": "Feature", "properties": {"name": "b", "n": 2, "x": 2, "ok": False},
             "geometry": {"type": "MultiPolygon", "coordinates": [[[[5, 5], [6, 5], [6, 6], [5, 5]]]]}},
            {"type": "Feature", "properties": {"name": "no shape", "n": 3, "x": -1.25}, "geometry": None},
        ]
        for f, fid in zip(features, (10, 20, 30)):
            f["id"] = fid
        with open(self.path("in.geojson"), "w") as f:
            json.dump({"type": "FeatureCollection", "features": features}, f, ensure_ascii=True)
        self.convert(self.path("in.geojson"), self.path("gj.gpkg"), "-nln", "areas")
        con = sqlite3.connect(self.path("gj.gpkg"))
        self.assertEqual(con.execute("SELECT geometry_type_name, srs_id FROM gpkg_geometry_columns").fetchone(),
                         ("GEOMETRY", 4326))
        cols = {r[1]: r[2] for r in con.execute("PRAGMA table_info(areas)")}
        self.assertEqual((cols["name"], cols["n"], cols["x"], cols["ok"], cols["tags"]),
                         ("TEXT", "INTEGER", "REAL", "INTEGER", "TEXT"))
        self.assertEqual(con.execute("SELECT fid FROM areas ORDER BY fid").fetchall(), [(10,), (20,), (30,)])
        rows = con.execute("SELECT name, n, x, ok, tags, \"none\", geom FROM areas ORDER BY fid").fetchall()
        self.assertEqual([r[:6] for r in rows], [("Zürich 😀", 1, 0.5, 1, '{"a": [1, 2]}', None),
                                                 ("b", 2, 2.0, 0, None, None), ("no shape", 3, -1.25, None, None, None)])
        self.assertEqual(gpb_geometry(rows[0][6])[1].wkt, "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0), (1 1, 1 2, 2 2, 1 1))")
        self.assertIsNone(rows[2][6])
        con.close()
        self.convert(self.path("gj.gpkg"), self.path("out.geojson"))
        with open(self.path("out.geojson"), encoding="utf-8") as f:
            back = json.load(f)
        self.assertEqual(back["type"], "FeatureCollection")
        self.assertEqual([(f["id"], f["geometry"]) for f in back["features"]],
                         [(f["id"], f["geometry"]) for f in features])
        self.assertEqual(back["features"][0]["properties"],
                         {"name": "Zürich 😀", "n": 1, "x": 0.5, "ok": 1, "tags": '{"a": [1, 2]}', "none": None})

    def test_geojson_output_is_wgs84_and_reprojection_matches_pyproj(self):
        write_points_shapefile(self.path("places"))
        self.convert(self.path("places.shp"), self.path("utm.gpkg"), "-t_srs", "EPSG:32632")
        to_utm = Transformer.from_crs(4326, 32632, always_xy=True)
        con = sqlite3.connect(self.path("utm.gpkg"))
        self.assertEqual(con.execute("SELECT srs_id FROM gpkg_geometry_columns").fetchone()[0], 32632)
        for (blob,), (*_, (lon, lat)) in zip(con.execute("SELECT geom FROM places ORDER BY fid"), PLACES):
            srs, g = gpb_geometry(blob)
            ex, ey = to_utm.transform(lon, lat)
            self.assertEqual(srs, 32632)
            self.assertAlmostEqual(g.x, ex, places=4)
            self.assertAlmostEqual(g.y, ey, places=4)
        con.close()
        # GeoJSON from a projected layer comes back to longitude/latitude
        self.convert(self.path("utm.gpkg"), self.path("back.geojson"))
        with open(self.path("back.geojson")) as f:
            coords = [f["geometry"]["coordinates"] for f in json.load(f)["features"]]
        for (x, y), (*_, (lon, lat)) in zip(coords, PLACES):
            self.assertAlmostEqual(x, lon, places=7)
            self.assertAlmostEqual(y, lat, places=7)
        self.assert_fails([self.path("utm.gpkg"), self.path("x.geojson"), "-t_srs", "3857"], "WGS 84")

    def test_failures_leave_no_output(self):
        good = {"type": "Feature", "properties": {"a": 1}, "geometry": {"type": "Point", "coordinates": [1, 2]}}
        bad = {"type": "Feature", "properties": {"a": 2}, "geometry": {"type": "Point", "coordinates": [1]}}
        with open(self.path("bad.geojson"), "w") as f:
            json.dump({"type": "FeatureCollection", "features": [good] * 500 + [bad]}, f)
        with open(self.path("cut.geojson"), "w") as f:
            f.write(json.dumps({"type": "FeatureCollection", "features": [good] * 50})[:-30])
        for src, message in (("bad.geojson", "feature 501"), ("cut.geojson", "cut.geojson at byte")):
            for dst in ("new.gpkg", "new.sqlite", "new.shp", "new.csv", "new.geojson"):
                with self.subTest(src=src, dst=dst):
                    self.assert_fails([self.path(src), self.path(dst)], message)
                    self.assertEqual(sorted(os.listdir(self.dir)), ["bad.geojson", "cut.geojson"])
        # an existing database keeps what it had, and gets no new table
        write_points_shapefile(self.path("places"))
        self.convert(self.path("places.shp"), self.path("keep.gpkg"))
        before = sqlite3.connect(self.path("keep.gpkg")).execute("SELECT name FROM sqlite_master ORDER BY 1").fetchall()
        self.assert_fails([self.path("bad.geojson"), self.path("keep.gpkg")], "feature 501")
        self.assertEqual(sqlite3.connect(self.path("keep.gpkg")).execute(
            "SELECT name FROM sqlite_master ORDER BY 1").fetchall(), before)
        self.check_places_gpkg(self.path("keep.gpkg"), "places")
        # a shapefile cannot hold points and lines together: refused after the reading
        mixed = [good, {"type": "Feature", "properties": {"a": 3},
                        "geometry": {"type": "LineString", "coordinates": [[0, 0], [1, 1]]}}]
        with open(self.path("mixed.geojson"), "w") as f:
            json.dump({"type": "FeatureCollection", "features": mixed}, f)
        self.assert_fails([self.path("mixed.geojson"), self.path("mixed.shp")], "a shapefile holds one kind")
        self.assertFalse([n for n in os.listdir(self.dir) if n.startswith("mixed.") and n != "mixed.geojson"])
        # a full disk while the file outputs are written
        for dst in ("full.csv", "full.geojson", "full.shp", "full.gpkg"):
            with self.subTest(dst=dst):
                p = run(self.path("places.shp"), self.path(dst), file_limit=60)
                self.assertEqual(p.returncode, 1, p.stdout)
                self.assertFalse([n for n in os.listdir(self.dir) if n.startswith("full")])
        # a reprojection that fails mid-way fails the conversion
        with open(self.path("far.csv"), "w") as f:
            f.write("x,y\n10,50\n10,95\n")
        self.assert_fails([self.path("far.csv"), self.path("far.gpkg"), "--srid", "4326", "-t_srs", "32632"], "row 2")
        self.assertFalse(os.path.exists(self.path("far.gpkg")))

    def test_damaged_geojson_is_refused_cleanly(self):
        doc = json.dumps({"type": "FeatureCollection", "name": "x", "features": [
            {"type": "Feature", "id": 7, "properties": {"s": "a\\\"]}", "o": {"k": [1, {"z": None}]}},
             "geometry": {"type": "LineString", "coordinates": [[0, 0], [1e300, -2.5e-300]]}}] * 3})
        for cut in range(0, len(doc), 7):
            with self.subTest(cut=cut):
                with open(self.path("cut.geojson"), "w") as f:
                    f.write(doc[:cut])
                p = run(self.path("cut.geojson"), self.path("cut.gpkg"), "--overwrite")
                self.assertIn(p.returncode, (0, 1), p.stderr)
                self.assertEqual(os.path.exists(self.path("cut.gpkg")), p.returncode == 0)
                if os.path.exists(self.path("cut.gpkg")):
                    os.remove(self.path("cut.gpkg"))
        for text, message in (('{"type": "Feature", "features": []}', "not \"FeatureCollection\""),
                              ('{"type": "FeatureCollection"}', "no \"features\""),
                              ('{"features": [{"type": "Feature", "properties": {}, "geometry": {"type": "Point", '
                               '"coordinates": [1, 2]}} {}]}', "expected ','"),
                              ('{"features": [' + "[" * 100 + "]" * 100 + "]}", "nested too deeply"),
                              ('{"features": [{"type": "Feature", "properties": {"a": 01}, "geometry": null}]}',
                               "expected ','")):
            with self.subTest(text=text[:40]):
                with open(self.path("odd.geojson"), "w") as f:
                    f.write(text)
                self.assert_fails([self.path("odd.geojson"), self.path("odd.gpkg")], message)
                self.assertFalse(os.path.exists(self.path("odd.gpkg")))

    def test_existing_outputs_need_overwrite(self):
        write_points_shapefile(self.path("places"))
        self.convert(self.path("places.shp"), self.path("o.gpkg"))
        self.convert(self.path("places.shp"), self.path("o.csv"))
        self.assert_fails([self.path("places.shp"), self.path("o.gpkg")], "layer 'places' already exists")
        self.assert_fails([self.path("places.shp"), self.path("o.csv")], "o.csv already exists")
        self.convert(self.path("places.shp"), self.path("o.gpkg"), "-overwrite")
        self.check_places_gpkg(self.path("o.gpkg"), "places")
        self.convert(self.path("o.gpkg"), self.path("o.csv"), "--overwrite")
        for args, message in (
                (["nothing.shp", "x.gpkg"], "no such file"),
                (["places.shp", "x.kml"], "cannot tell the format"),
                (["o.gpkg", "x.sqlite", "--table", "roads"], "no layer 'roads'"),
                (["o.gpkg", "o.gpkg"], "same file"),
                (["places.shp", "x.gpkg", "-t_srs", "nowhere"], "-t_srs needs an EPSG code")):
            with self.subTest(args=args):
                self.assert_fails([a if a.startswith("-") or a in ("roads", "nowhere") else self.path(a)
                                   for a in args], message)


class DemoTest(unittest.TestCase):
    def test_demo_writes_its_town_as_a_geopackage(self):
        out = tempfile.mkdtemp(prefix="nerita-demo-gpkg-")
        try:
            p = subprocess.run(["/usr/bin/python3", os.path.join(harness.SOURCE_DIR, "examples", "demo.py")],
                               capture_output=True, text=True, timeout=600, env=dict(os.environ, NERITA_DEMO_OUTPUT=out))
            self.assertEqual(p.returncode, 0, p.stdout[-2000:] + p.stderr[-2000:])
            town = sqlite3.connect(os.path.join(out, "town.sqlite"))
            layers = town.execute("SELECT f_table_name, srid FROM geometry_columns ORDER BY 1").fetchall()
            gpkg = sqlite3.connect(os.path.join(out, "town.gpkg"))
            self.assertEqual(gpkg.execute("SELECT table_name, srs_id FROM gpkg_geometry_columns ORDER BY 1").fetchall(),
                             layers)
            for table, _ in layers:
                self.assertEqual(gpkg.execute(f'SELECT count(*) FROM "{table}"').fetchone(),
                                 town.execute(f'SELECT count(*) FROM "{table}"').fetchone())
            gpkg.close()
            town.close()
        finally:
            shutil.rmtree(out, ignore_errors=True)


@unittest.skipUnless(shutil.which("node") and os.path.isdir(JS_LIBRARY), "@ngageoint/geopackage not installed")
class IndependentLibraryTest(unittest.TestCase):
    def test_library_reads_a_converted_geopackage(self):
        d = tempfile.mkdtemp(prefix="nerita-convert-js-")
        try:
            write_points_shapefile(os.path.join(d, "places"))
            p = run(os.path.join(d, "places.shp"), os.path.join(d, "c.gpkg"))
            self.assertEqual(p.returncode, 0, p.stderr)
            p = subprocess.run(["node", os.path.join(JS_DIR, "check_gpkg.js"), "read", os.path.join(d, "c.gpkg")],
                               capture_output=True, text=True, timeout=300)
            self.assertEqual(p.returncode, 0, p.stderr[-2000:])
            places = json.loads(p.stdout)["tables"]["places"]
            self.assertEqual((places["srs_id"], places["organization"], places["column"], places["geometry_type"],
                              places["rtree"]), (4326, "EPSG", "geom", "POINT", True))
            self.assertEqual([(f["properties"]["name"], f["properties"]["count"], f["properties"]["ratio"],
                               tuple(f["geometry"]["coordinates"])) for f in places["features"]],
                             [(n, c, r, xy) for n, c, r, xy in PLACES])
        finally:
            shutil.rmtree(d, ignore_errors=True)

    def test_their_geopackage_converted_to_valid_geojson(self):
        d = tempfile.mkdtemp(prefix="nerita-convert-js-")
        try:
            theirs, out = os.path.join(d, "theirs.gpkg"), os.path.join(d, "places.geojson")
            p = subprocess.run(["node", os.path.join(JS_DIR, "check_gpkg.js"), "write", theirs],
                               capture_output=True, text=True, timeout=300)
            self.assertEqual(p.returncode, 0, p.stderr[-2000:])
            p = run(theirs, out, "--table", "places")
            self.assertEqual(p.returncode, 0, p.stderr)
            with open(out) as f:
                got = json.load(f)
            self.assertEqual([(f["properties"]["name"], f["geometry"]["type"]) for f in got["features"]],
                             [("well", "Point"), ("road", "LineString"), ("field", "Polygon")])
            self.assertEqual(got["features"][0]["geometry"]["coordinates"], [1.5, 2.5])
            # an independent validator finds nothing to say about it
            check = ("const { check } = require('@placemarkio/check-geojson');"
                     "check(require('fs').readFileSync(process.argv[1], 'utf8'));")
            p = subprocess.run(["node", "-e", check, out], capture_output=True, text=True, timeout=120, cwd=JS_DIR)
            self.assertEqual(p.returncode, 0, p.stderr[-2000:])
        finally:
            shutil.rmtree(d, ignore_errors=True)


class GeoJsonCommandsTest(unittest.TestCase):
    """import-geojson and export-geojson: convert with a GeoJSON file on one
    side, under the names a user looks for."""

    def nerita(self, *args):
        return subprocess.run([NERITA, *args], capture_output=True, text=True, timeout=300)

    def test_round_trip_through_the_two_commands(self):
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "in.geojson")
            features = [{"type": "Feature", "properties": {"name": n, "rank": r},
                         "geometry": {"type": "Point", "coordinates": list(xy)}} for n, r, _, xy in PLACES]
            with open(src, "w", encoding="utf-8") as f:
                json.dump({"type": "FeatureCollection", "features": features}, f, ensure_ascii=False)
            db = os.path.join(d, "t.sqlite")
            p = self.nerita("import-geojson", db, src, "places")
            self.assertEqual(p.returncode, 0, p.stderr)
            con = sqlite3.connect(db)
            self.assertEqual(sorted(r[0] for r in con.execute("SELECT name FROM places")),
                             sorted(n for n, *_ in PLACES))
            column = con.execute("SELECT f_geometry_column FROM geometry_columns WHERE f_table_name = 'places'"
                                 ).fetchone()[0]
            con.close()
            out = os.path.join(d, "out.geojson")
            p = self.nerita("export-geojson", db, "places", column, out)
            self.assertEqual(p.returncode, 0, p.stderr)
            with open(out, encoding="utf-8") as f:
                back = json.load(f)
            self.assertEqual(sorted(ft["properties"]["name"] for ft in back["features"]),
                             sorted(n for n, *_ in PLACES))
            for ft in back["features"]:
                want = next(xy for n, _, _, xy in PLACES if n == ft["properties"]["name"])
                self.assertEqual(tuple(ft["geometry"]["coordinates"]), want)
            # An existing output is kept unless --overwrite is given.
            p = self.nerita("export-geojson", db, "places", column, out)
            self.assertEqual(p.returncode, 1)
            self.assertEqual(self.nerita("export-geojson", db, "places", column, out, "--overwrite").returncode, 0)

    def test_a_column_that_is_not_registered_is_an_error(self):
        with tempfile.TemporaryDirectory() as d:
            db = os.path.join(d, "t.sqlite")
            con = sqlite3.connect(db)
            con.execute("CREATE TABLE t (a)")
            con.close()
            p = self.nerita("export-geojson", db, "t", "a", os.path.join(d, "o.geojson"))
            self.assertEqual(p.returncode, 1)
            self.assertIn("is not a registered geometry column", p.stderr)
            self.assertFalse(os.path.exists(os.path.join(d, "o.geojson")))


if __name__ == "__main__":
    unittest.main()
