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


if __name__ == "__main__":
    harness.main()
