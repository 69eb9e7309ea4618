"""nerita import-shp and import-csv as a GIS user meets them: reference
systems from .prj files (written here by pyproj), charsets from .cpg files,
round trips through export-shp, and files that must not import."""
import os
import shutil
import subprocess
import tempfile
import unittest

import pyproj
import shapefile

import harness

BUILD = os.environ.get("NERITA_BUILD_DIR", os.path.join(harness.SOURCE_DIR, "build"))
NERITA = os.path.join(BUILD, "tools", "nerita")


def run(*args):
    return subprocess.run([NERITA, *args], capture_output=True, text=True, timeout=300)


def write_points(base, names=("Zürich", "Genève"), encoding="utf-8", prj_epsg=None, cpg=None):
    w = shapefile.Writer(base, shapeType=shapefile.POINT, encoding=encoding)
    w.field("NAME", "C", 30)
    w.field("POP", "N", 10, 0)
    w.field("SHARE", "N", 12, 4)
    for i, name in enumerate(names):
        w.point(500000.0 + i, 5000000.0 + i)
        w.record(name, 1000 * (i + 1), 0.125 * (i + 1))
    w.close()
    if prj_epsg:
        with open(base + ".prj", "w") as f:
            f.write(pyproj.CRS.from_epsg(prj_epsg).to_wkt("WKT1_ESRI"))
    if cpg:
        with open(base + ".cpg", "w") as f:
            f.write(cpg)


class ImportTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nerita-import-")
        self.db = os.path.join(self.dir, "t.sqlite")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def query(self, sql, params=()):
        con = harness.connect(self.db)
        try:
            return con.execute(sql, params).fetchall()
        finally:
            con.close()

    def ok(self, *args):
        p = run(*args)
        self.assertEqual(p.returncode, 0, p.stderr)
        return p

    def test_reference_system(self):
        plain = os.path.join(self.dir, "plain")
        write_points(plain)
        # No --srid and no .prj: an undefined reference system that works.
        self.ok("import-shp", self.db, plain, "plain")
        self.assertEqual(self.query("SELECT srid FROM geometry_columns WHERE f_table_name = 'plain'"), [(-1,)])
        self.assertEqual(self.query("SELECT DISTINCT SRID(Geometry) FROM plain"), [(-1,)])
        # The .prj's EPSG code, identified by PROJ, said on stderr.
        utm = os.path.join(self.dir, "utm")
        write_points(utm, prj_epsg=32632)
        p = self.ok("import-shp", self.db, utm, "utm")
        self.assertIn("EPSG:32632", p.stderr)
        self.assertEqual(self.query("SELECT srid FROM geometry_columns WHERE f_table_name = 'utm'"), [(32632,)])
        self.assertEqual(self.query("SELECT count(*) FROM spatial_ref_sys WHERE srid = 32632"), [(1,)])
        # --srid wins, with a warning when it contradicts the .prj.
        p = self.ok("import-shp", self.db, utm, "forced", "--srid", "4326")
        self.assertIn("warning: --srid 4326 contradicts", p.stderr)
        self.assertEqual(self.query("SELECT DISTINCT SRID(Geometry) FROM forced"), [(4326,)])
        p = self.ok("import-shp", self.db, utm, "agreed", "--srid", "32632")
        self.assertNotIn("warning", p.stderr)
        # CSV points without --srid.
        csv = os.path.join(self.dir, "p.csv")
        with open(csv, "w") as f:
            f.write("name,x,y\na,1.5,2.5\n")
        self.ok("import-csv", self.db, csv, "pois", "--x", "x", "--y", "y")
        self.assertEqual(self.query("SELECT AsText(Geometry), SRID(Geometry) FROM pois"), [("POINT(1.5 2.5)", -1)])

    def test_cpg_and_round_trip(self):
        names = ("Zürich", "Genève", "Ærø")
        base = os.path.join(self.dir, "towns")
        write_points(base, names=names, prj_epsg=32632, cpg="UTF-8")
        self.ok("import-shp", self.db, base, "towns")
        first = self.query("SELECT * FROM towns ORDER BY PKUID")
        self.assertEqual([r[1] for r in first], list(names))
        # The spellings a .cpg may use for the same charsets.
        for cpg, encoding in (("utf8\n", "utf-8"), ("65001", "utf-8"), ("1252", "cp1252"), ("ANSI 1252", "cp1252"),
                              ("8859_1", "latin-1"), ("ISO 88591", "latin-1"), ("CP1252", "cp1252")):
            with self.subTest(cpg=cpg):
                other = os.path.join(self.dir, "c" + str(abs(hash(cpg))))
                write_points(other, names=names, encoding=encoding, cpg=cpg)
                table = os.path.basename(other)
                self.ok("import-shp", self.db, other, table)
                self.assertEqual([r[0] for r in self.query(f"SELECT NAME FROM {table} ORDER BY PKUID")], list(names))
        # export-shp writes .cpg and .prj; a new import gives the same table.
        out = os.path.join(self.dir, "out")
        self.ok("export-shp", self.db, "towns", "Geometry", out)
        with open(out + ".cpg") as f:
            self.assertEqual(f.read(), "UTF-8")
        self.assertEqual(pyproj.CRS.from_wkt(open(out + ".prj").read()).to_epsg(), 32632)
        self.ok("import-shp", self.db, out, "again")
        con = harness.connect(self.db)
        cols = [(r[1], r[2]) for r in con.execute("PRAGMA table_info(towns)")]
        cols_again = [(r[1], r[2]) for r in con.execute("PRAGMA table_info(again)")]
        again = con.execute("SELECT * FROM again ORDER BY PKUID").fetchall()
        meta = con.execute("SELECT f_table_name, type, srid FROM geometry_columns WHERE f_table_name IN "
                           "('towns', 'again') ORDER BY f_table_name DESC").fetchall()
        con.close()
        self.assertEqual(cols_again, cols)
        self.assertEqual(again, first)
        self.assertEqual(meta, [("towns", "POINT", 32632), ("again", "POINT", 32632)])

    def test_files_that_do_not_import(self):
        d = self.dir
        w = shapefile.Writer(os.path.join(d, "patch"), shapeType=shapefile.MULTIPATCH)
        w.field("A", "C", 5)
        w.multipatch([[(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 0, 0)]], partTypes=[shapefile.TRIANGLE_STRIP])
        w.record("x")
        w.close()
        w = shapefile.Writer(os.path.join(d, "nulls"), shapeType=shapefile.NULL)
        w.field("A", "C", 5)
        w.null()
        w.record("x")
        w.close()
        # CP1252 texts read as UTF-8: the reader stops at record 21 of 30.
        w = shapefile.Writer(os.path.join(d, "cp"), shapeType=shapefile.POINT, encoding="cp1252")
        w.field("A", "C", 10)
        for i in range(30):
            w.point(i, i)
            w.record("Zürich" if i == 20 else "abc")
        w.close()
        with open(os.path.join(d, "junk.shp"), "wb") as f:
            f.write(b"not a shapefile" * 10)
        for ext in (".shx", ".dbf"):
            shutil.copy(os.path.join(d, "cp" + ext), os.path.join(d, "junk" + ext))
        csv = os.path.join(d, "p.csv")
        with open(csv, "w") as f:
            f.write("name,x,y\na,1.5,2.5\nb,east,3\n")
        header_only = os.path.join(d, "h.csv")
        with open(header_only, "w") as f:
            f.write("name,x,y\n")
        for args, text in [
            (["import-shp", self.db, os.path.join(d, "patch"), "t"], "shape type 31 (MultiPatch)"),
            (["import-shp", self.db, os.path.join(d, "nulls"), "t"], "shape type 0 (null shapes only)"),
            (["import-shp", self.db, os.path.join(d, "cp"), "t", "--charset", "UTF-8"],
             "could read only 20 of the 30 records"),
            (["import-shp", self.db, os.path.join(d, "cp"), "t", "--charset", "NO-SUCH"], "unknown charset 'NO-SUCH'"),
            (["import-shp", self.db, os.path.join(d, "junk"), "t"], "junk.shp is not a shapefile"),
            (["import-csv", self.db, csv, "t", "--charset", "NO-SUCH"], "unknown charset 'NO-SUCH'"),
            (["import-csv", self.db, header_only, "t"], "cannot read"),
            (["import-csv", self.db, csv, "t", "--x", "name", "--y", "y"], "--x column 'name' holds text"),
            (["import-csv", self.db, csv, "t", "--x", "x", "--y", "y"], "--x column 'x' holds text"),
        ]:
            with self.subTest(args=args[3:]):
                p = run(*args)
                self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
                self.assertIn(text, p.stderr)
                self.assertNotIn("imported", p.stdout)
                if os.path.exists(self.db):
                    self.assertEqual(self.query("SELECT count(*) FROM sqlite_master WHERE name = 't'"), [(0,)])
        # The same file with its right charset imports all 30 records.
        self.ok("import-shp", self.db, os.path.join(d, "cp"), "t")
        self.assertEqual(self.query("SELECT count(*), sum(A = 'Zürich') FROM t"), [(30, 1)])

    def test_empty_shapefile_keeps_its_type(self):
        base = os.path.join(self.dir, "empty")
        w = shapefile.Writer(base, shapeType=shapefile.POINT)
        w.field("A", "C", 5)
        w.close()
        self.ok("import-shp", self.db, base, "empty")
        self.assertEqual(self.query("SELECT type FROM geometry_columns"), [("POINT",)])
        out = os.path.join(self.dir, "out")
        self.ok("export-shp", self.db, "empty", "Geometry", out)
        self.assertEqual(shapefile.Reader(out).shapeType, shapefile.POINT)

    def test_reading_commands_need_an_existing_database(self):
        missing = os.path.join(self.dir, "missing.sqlite")
        for args in (["sql", missing, "SELECT 1"], ["render", missing, "SELECT 1", "-o", missing + ".svg"],
                     ["build-network", missing, "a", "n", "--from", "f", "--to", "t", "--geometry", "g"],
                     ["export-shp", missing, "t", "g", os.path.join(self.dir, "x")]):
            with self.subTest(cmd=args[0]):
                p = run(*args)
                self.assertEqual(p.returncode, 1)
                self.assertIn("no such database: " + missing, p.stderr)
                self.assertFalse(os.path.exists(missing))
        self.ok("sql", missing, "SELECT 1", "--init")  # --init creates it
        self.assertTrue(os.path.exists(missing))
        # A file of another kind is named as such, for every command.
        junk = os.path.join(self.dir, "junk.db")
        with open(junk, "wb") as f:
            f.write(b"this is not a database" * 100)
        csv = os.path.join(self.dir, "p.csv")
        with open(csv, "w") as f:
            f.write("a\n1\n")
        for args in (["sql", junk, "SELECT 1"], ["render", junk, "SELECT 1", "-o", junk + ".svg"],
                     ["import-csv", junk, csv, "t"], ["export-shp", junk, "t", "g", os.path.join(self.dir, "x")]):
            with self.subTest(cmd=args[0]):
                p = run(*args)
                self.assertEqual(p.returncode, 1)
                self.assertEqual(p.stderr, f"nerita {args[0]}: {junk} is not an SQLite database\n")


if __name__ == "__main__":
    harness.main()
