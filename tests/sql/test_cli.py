"""The nerita command: every subcommand on files made here (pyshp shapefiles,
CSV files), its errors, and the demo's map rendered in headless Chromium."""
import csv
import os
import shutil
import sqlite3
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

import shapefile

import harness

BUILD = os.environ.get("NERITA_BUILD_DIR", os.path.join(harness.SOURCE_DIR, "build"))
NERITA = os.path.join(BUILD, "tools", "nerita")


def run(*args, check=True):
    p = subprocess.run([NERITA, *args], capture_output=True, text=True, timeout=300)
    if check and p.returncode != 0:
        raise AssertionError(f"nerita {' '.join(args)} failed: {p.stderr}")
    return p


def write_parcels(base):
    w = shapefile.Writer(base, shapeType=shapefile.POLYGON)
    w.field("NAME", "C", 20)
    w.field("VALUE", "N", 10, 2)
    w.field("FLOORS", "N", 4, 0)
    w.poly([[(0, 0), (0, 10), (10, 10), (10, 0), (0, 0)]])
    w.record("Café Ålborg", 12.5, 2)
    w.poly([[(20, 0), (20, 10), (30, 10), (30, 0), (20, 0)], [(22, 2), (28, 2), (28, 8), (22, 8), (22, 2)]])
    w.record("Yard", 7.25, 0)
    w.close()


class CliTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nerita-cli-")
        self.db = os.path.join(self.dir, "t.sqlite")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def query(self, sql, params=()):
        con = harness.connect(self.db)
        try:
            return con.execute(sql, params).fetchall()
        finally:
            con.close()

    def test_help_and_bad_arguments(self):
        top = run("--help")
        self.assertIn("import-shp", top.stdout)
        for cmd in ("sql", "import-shp", "export-shp", "import-csv", "build-network", "render"):
            with self.subTest(cmd=cmd):
                self.assertTrue(run(cmd, "--help").stdout.startswith("usage: nerita " + cmd))
        for args, text in [
            (["bogus"], "unknown command 'bogus'"),
            (["sql"], "missing arguments"),
            (["sql", self.db, "SELECT 1", "--frob"], "unknown option --frob"),
            (["import-shp", self.db, os.path.join(self.dir, "none"), "t"], "no such file"),
            (["import-shp", self.db, os.path.join(self.dir, "none"), "t", "--srid", "x"], "needs an integer"),
            (["import-csv", self.db, os.path.join(self.dir, "none.csv"), "t"], "no such file"),
            (["render", self.db, "SELECT 1"], "-o FILE.svg is required"),
            (["sql", self.db, "SELECT nope(", "--init"], "SQL error"),
        ]:
            with self.subTest(args=args):
                p = run(*args, check=False)
                self.assertNotEqual(p.returncode, 0)
                lines = p.stderr.strip().split("\n")
                self.assertEqual(len(lines), 1, p.stderr)
                self.assertIn(text, lines[0])
                self.assertNotIn("Traceback", p.stderr)

    def test_sql_init(self):
        p = run("sql", self.db, "SELECT CheckSpatialMetaData(), AsText(MakePoint(1, 2))", "--init")
        self.assertEqual(p.stdout, "1|POINT(1 2)\n")

    def test_import_export_shapefile(self):
        base = os.path.join(self.dir, "parcels")
        write_parcels(base)
        run("import-shp", self.db, base + ".shp", "parcels", "--charset", "UTF-8", "--srid", "4326",
            "--spatial-index")
        rows = self.query("SELECT NAME, VALUE, FLOORS, GeometryType(Geometry), SRID(Geometry), Area(Geometry) "
                          "FROM parcels ORDER BY PKUID")
        self.assertEqual(rows, [("Café Ålborg", 12.5, 2, "POLYGON", 4326, 100.0),
                                ("Yard", 7.25, 0, "POLYGON", 4326, 64.0)])
        self.assertEqual(self.query("SELECT type, srid, spatial_index_enabled FROM geometry_columns"),
                         [("POLYGON", 4326, 1)])
        self.assertEqual(self.query("SELECT count(*) FROM idx_parcels_Geometry")[0][0], 2)
        # The same table written back out reads the same in pyshp.
        out = os.path.join(self.dir, "out")
        run("export-shp", self.db, "parcels", "Geometry", out, "--charset", "UTF-8")
        r = shapefile.Reader(out, encoding="utf-8")
        self.assertEqual(r.shapeType, shapefile.POLYGON)
        recs = [rec.as_dict() for rec in r.records()]
        self.assertEqual([x["NAME"] for x in recs], ["Café Ålborg", "Yard"])
        self.assertEqual(len(r.shape(1).parts), 2)
        r.close()
        # A second import of the same name fails and changes nothing.
        p = run("import-shp", self.db, base, "parcels", check=False)
        self.assertNotEqual(p.returncode, 0)
        self.assertIn("already exists", p.stderr)

    def test_failed_import_leaves_nothing(self):
        base = os.path.join(self.dir, "parcels")
        write_parcels(base)
        # An SRID that PROJ does not know fails before any table is made.
        p = run("import-shp", self.db, base, "parcels", "--srid", "999999", check=False)
        self.assertNotEqual(p.returncode, 0)
        self.assertEqual(self.query("SELECT count(*) FROM sqlite_master WHERE name LIKE '%parcels%'")[0][0], 0)

    def test_import_csv_with_points(self):
        path = os.path.join(self.dir, "pois.csv")
        with open(path, "w", newline="", encoding="utf-8") as f:
            w = csv.writer(f)
            w.writerow(["name", "x", "y"])
            w.writerow(["a", "1.5", "2.5"])
            w.writerow(["b, with comma", "-3", "4"])
        run("import-csv", self.db, path, "pois", "--x", "x", "--y", "y", "--srid", "4326")
        self.assertEqual(self.query("SELECT name, AsText(Geometry), SRID(Geometry) FROM pois ORDER BY name"),
                         [("a", "POINT(1.5 2.5)", 4326), ("b, with comma", "POINT(-3 4)", 4326)])
        p = run("import-csv", self.db, path, "pois2", "--x", "lon", "--y", "y", check=False)
        self.assertIn("no column 'lon'", p.stderr)
        self.assertEqual(self.query("SELECT count(*) FROM sqlite_master WHERE name = 'pois2'")[0][0], 0)

    def test_build_network_and_route(self):
        con = harness.connect(self.db)
        con.execute("CREATE TABLE arcs (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, geom BLOB)")
        pts = {1: (0, 0), 2: (1, 0), 3: (1, 1), 4: (0, 1)}
        for a, b in [(1, 2), (2, 3), (3, 4), (1, 4)]:
            con.execute("INSERT INTO arcs (a, b, geom) VALUES (?, ?, ?)",
                        (a, b, harness.blob(("LINESTRING", [pts[a], pts[b]]))))
        con.commit()
        con.close()
        run("build-network", self.db, "arcs", "net", "--from", "a", "--to", "b", "--geometry", "geom")
        con = harness.connect(self.db)
        con.execute("CREATE VIRTUAL TABLE route USING VirtualNetwork(net)")
        cost = con.execute("SELECT Cost FROM route WHERE NodeFrom = 1 AND NodeTo = 3 LIMIT 1").fetchone()[0]
        self.assertAlmostEqual(cost, 2.0)
        con.close()
        p = run("build-network", self.db, "arcs", "net2", "--from", "nope", "--to", "b", "--geometry", "geom",
                check=False)
        self.assertNotEqual(p.returncode, 0)
        self.assertEqual(self.query("SELECT count(*) FROM sqlite_master WHERE name = 'net2'")[0][0], 0)

    def test_render(self):
        con = harness.connect(self.db)
        con.execute("CREATE TABLE g (geom BLOB, label TEXT)")
        con.executemany("INSERT INTO g VALUES (?, ?)", [
            (harness.blob(("POLYGON", [[(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]])), "square"),
            (harness.blob(("LINESTRING", [(0, 0), (10, 10)])), None),
            (harness.blob(("POINT", (5, 5))), "a <point>"),
        ])
        con.commit()
        con.close()
        svg = os.path.join(self.dir, "map.svg")
        run("render", self.db, "SELECT geom, label FROM g", "-o", svg)
        root = ET.parse(svg).getroot()
        ns = "{http://www.w3.org/2000/svg}"
        self.assertEqual(len(list(root.iter(f"{ns}path"))), 2)
        self.assertEqual(len(list(root.iter(f"{ns}circle"))), 1)
        self.assertEqual(sorted(t.text for t in root.iter(f"{ns}text")), ["a <point>", "square"])
        vb = [float(v) for v in root.get("viewBox").split()]
        # Coordinates are relative to the view's corner; the view holds the
        # 10 x 10 square and a margin.
        self.assertEqual(vb[:2], [0, 0])
        self.assertGreater(min(vb[2:]), 10)


class DemoMapTest(unittest.TestCase):
    """Runs the demo and renders its map.svg in headless Chromium."""

    def test_demo_map_renders(self):
        chromium = shutil.which("chromium") or shutil.which("chromium-browser")
        if not chromium:
            self.skipTest("chromium is not installed")
        out = tempfile.mkdtemp(prefix="nerita-demo-")
        try:
            env = dict(os.environ, NERITA_DEMO_OUTPUT=out)
            p = subprocess.run(["/usr/bin/python3", os.path.join(harness.SOURCE_DIR, "examples", "demo.py")],
                               capture_output=True, text=True, timeout=600, env=env)
            self.assertEqual(p.returncode, 0, p.stdout[-2000:] + p.stderr[-2000:])
            svg = os.path.join(out, "map.svg")
            png = os.path.join(out, "map.png")
            args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    f"--user-data-dir={os.path.join(out, 'profile')}", "--window-size=1000,1000",
                    f"--screenshot={png}", "file://" + svg]
            if hasattr(os, "geteuid") and os.geteuid() == 0:
                args.insert(1, "--no-sandbox")
            # The browser is not ours: it runs without the sanitizer runtime
            # that the sanitized test build preloads into everything else.
            plain_env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
            subprocess.run(args, capture_output=True, timeout=120, env=plain_env)
            self.assertTrue(os.path.exists(png), "chromium wrote no screenshot")
            colours = subprocess.run(["convert", png, "-format", "%k", "info:"], capture_output=True, text=True,
                                     timeout=60, env=plain_env).stdout.strip()
            self.assertGreater(int(colours), 8, "the rendered map is blank")
        finally:
            shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    harness.main()
