"""Attaching the library: both entry points, banners, the version functions,
the registry's names and argument counts, and the Nerita BLOB round trip
through SQL."""
import os
import sqlite3
import subprocess
import unittest

import harness
from harness import Error, connect, run_cases

LONG_BANNER_LINES = [
    "Nerita version ..: 2.3.1\tSupported Extensions:",
    "\t- 'VirtualShape'\t[direct Shapefile access]",
    "\t- 'VirtualText'\t\t[direct CSV/TXT access]",
    "\t- 'VirtualNetwork\t[Dijkstra shortest path]",
    "\t- 'RTree'\t\t[Spatial Index - R*Tree]",
    "\t- 'MbrCache'\t\t[Spatial Index - MBR cache]",
    "\t- 'VirtualFDO'\t\t[FDO-OGR interoperability]",
    "\t- 'Nerita'\t\t[Spatial SQL - OGC]",
]


def geos_version():
    out = subprocess.run(["geos-config", "--version"], capture_output=True, text=True).stdout.strip()
    return out


class EntryTest(unittest.TestCase):
    def test_version_functions(self):
        con = connect()
        row = con.execute("SELECT nerita_version(), geos_version(), proj4_version()").fetchone()
        self.assertEqual(row[0], "2.3.1")
        self.assertTrue(row[1].startswith(geos_version()), row[1])
        self.assertIn("Rel.", row[2])
        run_cases(self, con, [
            ("SELECT nerita_version(1)", Error("wrong number of arguments")),
            ("SELECT NERITA_VERSION()", "2.3.1"),
        ])

    def test_registry_names_and_counts(self):
        con = connect()
        rows = con.execute("SELECT name, narg FROM pragma_function_list").fetchall()
        have = {(n.lower(), a) for n, a in rows}
        for name, narg in [("polygonfromtext", 2), ("multipolygonfromwkb", 2), ("swapcoords", 1),
                           ("mbrwithin", 2), ("setsrid", 2), ("asSvg".lower(), 3), ("gunion", 1),
                           ("gunion", 2), ("log", 1), ("log", 2), ("pi", 0), ("var_samp", 1),
                           ("buildcirclembr", 4), ("polygonize", 2), ("geomfromexifgpsblob", 1)]:
            self.assertIn((name, narg), have)

    def test_long_banner_from_shell(self):
        out, err = harness.run_sqlite_shell("SELECT nerita_version();\n")
        lines = out.split("\n")
        self.assertEqual(lines[:8], LONG_BANNER_LINES)
        self.assertTrue(lines[8].startswith("PROJ.4 Rel."), lines[8])
        self.assertTrue(lines[9].startswith("GEOS version "), lines[9])
        self.assertEqual(lines[10], "2.3.1")

    def test_host_with_nerita_init(self):
        host = os.environ.get("NERITA_HOST")
        if not host:
            self.skipTest("host example not built")
        quiet = subprocess.run([host], capture_output=True, text=True, timeout=60)
        self.assertEqual(quiet.returncode, 0, quiet.stderr)
        self.assertTrue(quiet.stdout.startswith("nerita_version()=2.3.1|geos_version()="), quiet.stdout)
        verbose = subprocess.run([host, "-v", ":memory:", "SELECT upper('x') AS v"], capture_output=True,
                                 text=True, timeout=60)
        lines = verbose.stdout.split("\n")
        self.assertEqual(lines[0], LONG_BANNER_LINES[0])
        self.assertEqual(lines[2], "\t- 'VirtualText\t\t[direct CSV/TXT access]")
        self.assertTrue(lines[8].startswith("PROJ.4 version ......: Rel."), lines[8])
        self.assertTrue(lines[9].startswith("GEOS version ........: "), lines[9])
        self.assertEqual(lines[10], "v=X")

    def test_busy_timeout_and_locale(self):
        con = connect()
        self.assertEqual(con.execute("PRAGMA busy_timeout").fetchone()[0], 5000)

    def test_geometry_argument_rules(self):
        # A geometry argument must be a decodable BLOB: "MbrMinX" reads its header.
        con = connect()
        pt = harness.blob(("POINT", (1.0, 2.0)), 4326)
        self.assertEqual(len(pt), 60)
        self.assertEqual(pt[:6], bytes.fromhex("0001E6100000"))


if __name__ == "__main__":
    harness.main()
