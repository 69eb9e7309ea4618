"""nerita export-shp: a failed export (a full disk at any point, an output
that exists) exits 1 and leaves no output file; a good one writes the
.shp/.shx/.dbf with their .prj and .cpg."""
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest

import shapefile

import harness

BUILD = os.environ.get("NERITA_BUILD_DIR", os.path.join(harness.SOURCE_DIR, "build"))
NERITA = os.path.join(BUILD, "tools", "nerita")
EXTENSIONS = (".shp", ".shx", ".dbf", ".prj", ".cpg")


def run(*args, file_limit=None):
    def limit():
        # The limit makes a write past it fail with EFBIG, as a full disk
        # fails with ENOSPC; without the signal ignored it would kill.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))
    return subprocess.run([NERITA, *args], capture_output=True, text=True, timeout=300,
                          preexec_fn=limit if file_limit is not None else None)


class ExportTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="nerita-export-")
        cls.db = os.path.join(cls.dir, "t.sqlite")
        con = harness.connect(cls.db)
        con.execute("SELECT InitSpatialMetaData()")
        con.execute("INSERT INTO spatial_ref_sys VALUES (32632, 'epsg', 32632, 'WGS 84 / UTM zone 32N', "
                    "'+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs')")
        con.execute("CREATE TABLE pts (PKUID INTEGER PRIMARY KEY, name TEXT, n INTEGER)")
        con.execute("SELECT AddGeometryColumn('pts', 'geom', 32632, 'POINT', 2)")
        con.executemany("INSERT INTO pts (name, n, geom) VALUES (?, ?, MakePoint(?, ?, 32632))",
                        [(f"place {i:05d} " + "x" * 24, i, 500000.0 + i, 5000000.0 + i) for i in range(20000)])
        con.commit()
        con.close()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def outputs(self, base):
        return [ext for ext in EXTENSIONS if os.path.lexists(base + ext)]

    def test_full_disk_at_every_stage_fails_and_cleans_up(self):
        # .shp is 560 100 bytes, .dbf about 1.1 MB: the limits fall in the
        # headers, the records of each file and the flush.
        for limit in (50, 4096, 65536, 300000, 560099, 560100, 900000, 1000000):
            with self.subTest(limit=limit):
                base = os.path.join(self.dir, f"full{limit}")
                p = run("export-shp", self.db, "pts", "geom", base, file_limit=limit)
                self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
                self.assertNotIn("wrote", p.stdout)
                self.assertIn("File too large", p.stderr)
                self.assertEqual(self.outputs(base), [])

    def test_side_file_on_a_full_disk(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        for ext in (".prj", ".cpg"):
            with self.subTest(ext=ext):
                base = os.path.join(self.dir, "side" + ext[1:])
                os.symlink("/dev/full", base + ext)
                p = run("export-shp", self.db, "pts", "geom", base, "--overwrite")
                self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
                self.assertIn("No space left on device", p.stderr)
                self.assertEqual(self.outputs(base), [])

    def test_good_export_and_overwrite(self):
        base = os.path.join(self.dir, "good")
        p = run("export-shp", self.db, "pts", "geom", base + ".shp")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout, f"wrote 20000 shapes to {base}.shp\n")
        self.assertEqual(self.outputs(base), list(EXTENSIONS))
        with open(base + ".cpg") as f:
            self.assertEqual(f.read(), "UTF-8")
        with open(base + ".prj") as f:
            self.assertIn("UTM_Zone_32N", f.read())
        r = shapefile.Reader(base, encoding="utf-8")
        self.assertEqual(len(r), 20000)
        self.assertEqual([f[0] for f in r.fields[1:]], ["name", "n"])  # no PKUID field
        self.assertEqual(r.record(19999)["n"], 19999)
        r.close()
        # An existing output is kept unless --overwrite is given.
        before = os.path.getmtime(base + ".shp")
        p = run("export-shp", self.db, "pts", "geom", base)
        self.assertEqual(p.returncode, 1)
        self.assertIn(f"{base}.shp already exists (--overwrite replaces it)", p.stderr)
        self.assertEqual(os.path.getmtime(base + ".shp"), before)
        self.assertEqual(run("export-shp", self.db, "pts", "geom", base, "--overwrite").returncode, 0)
        # A database that does not exist is not created.
        missing = os.path.join(self.dir, "missing.sqlite")
        p = run("export-shp", missing, "pts", "geom", os.path.join(self.dir, "m"))
        self.assertEqual(p.returncode, 1)
        self.assertIn("no such database", p.stderr)
        self.assertFalse(os.path.exists(missing))


if __name__ == "__main__":
    harness.main()
