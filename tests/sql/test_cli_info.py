"""nerita info: tables, their geometry columns, reference systems, counts,
extents and index kinds; one table's columns."""
import os
import shutil
import subprocess
import tempfile
import unittest

import harness

BUILD = os.environ.get("NERITA_BUILD_DIR", os.path.join(harness.SOURCE_DIR, "build"))
NERITA = os.path.join(BUILD, "tools", "nerita")


def run(*args):
    return subprocess.run([NERITA, *args], capture_output=True, text=True, timeout=120)


class InfoTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nerita-info-")
        self.db = os.path.join(self.dir, "t.sqlite")
        con = harness.connect(self.db)
        con.execute("SELECT InitSpatialMetaData()")
        con.execute("INSERT INTO spatial_ref_sys VALUES (4326, 'epsg', 4326, 'WGS 84', "
                    "'+proj=longlat +datum=WGS84 +no_defs')")
        con.execute("CREATE TABLE roads (id INTEGER PRIMARY KEY, name TEXT)")
        con.execute("SELECT AddGeometryColumn('roads', 'geom', 4326, 'LINESTRING', 2)")
        con.execute("SELECT CreateSpatialIndex('roads', 'geom')")
        con.execute("INSERT INTO roads (name, geom) VALUES ('a', GeomFromText('LINESTRING(1 2, 3 4)', 4326)), "
                    "('b', GeomFromText('LINESTRING(-1 0.5, 2 8)', 4326)), ('c', NULL)")
        con.execute("CREATE TABLE notes (txt TEXT)")
        con.commit()
        con.close()

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_overview_and_one_table(self):
        p = run("info", self.db)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout, "notes: 0 rows\n"
                                   "roads: 3 rows\n"
                                   "  geom: LINESTRING, SRID 4326 (WGS 84), R*Tree spatial index\n"
                                   "    2 geometries, extent (-1, 0.5) - (3, 8)\n")
        p = run("info", self.db, "ROADS")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertTrue(p.stdout.startswith("roads: 3 rows\n  geom: LINESTRING"), p.stdout)
        self.assertIn("  columns:\n    id INTEGER PRIMARY KEY\n    name TEXT\n    geom LINESTRING\n", p.stdout)
        p = run("info", self.db, "idx_roads_geom")
        self.assertEqual(p.returncode, 1)
        self.assertIn("no table 'idx_roads_geom'", p.stderr)


if __name__ == "__main__":
    harness.main()
