"""nerita --version and the output modes of nerita sql, read back with
Python's own csv and json modules."""
import csv
import io
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import harness

BUILD = os.environ.get("NERITA_BUILD_DIR", os.path.join(harness.SOURCE_DIR, "build"))
NERITA = os.path.join(BUILD, "tools", "nerita")
QUERY = ("SELECT 1 AS n, 'a,\"quoted\"\nline' AS t, MakePoint(1.5, 2, 4326) AS g, NULL AS z, 2.5 AS r, "
         "x'00ff' AS b UNION ALL SELECT 2, 'Zürich', NULL, 3, -1e300 * 1e300, NULL")


def run(*args):
    return subprocess.run([NERITA, *args], capture_output=True, text=True, timeout=120)


class SqlOutputTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nerita-sql-")
        self.db = os.path.join(self.dir, "t.sqlite")
        self.assertEqual(run("sql", self.db, "SELECT 1", "--init").returncode, 0)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_version(self):
        p = run("--version")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertRegex(p.stdout, r"^nerita 2\.3\.1 \(SQLite 3\.[0-9.]+, GEOS [^,]+, PROJ .+\)\n$")

    def test_modes(self):
        p = run("sql", self.db, QUERY, "--json")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(json.loads(p.stdout), [
            {"n": 1, "t": 'a,"quoted"\nline', "g": {"type": "Point", "coordinates": [1.5, 2]}, "z": None,
             "r": 2.5, "b": "00FF"},
            {"n": 2, "t": "Zürich", "g": None, "z": 3, "r": None, "b": None}])
        # a GeoPackage geometry too, with a ring of a polygon
        p = run("sql", self.db, "SELECT AsGPB(GeomFromText('POLYGON((0 0, 2 0, 2 2, 0 0))', 4326)) AS g", "--json")
        self.assertEqual(json.loads(p.stdout),
                         [{"g": {"type": "Polygon", "coordinates": [[[0, 0], [2, 0], [2, 2], [0, 0]]]}}])
        p = run("sql", self.db, QUERY, "--csv", "--header")
        rows = list(csv.reader(io.StringIO(p.stdout)))
        self.assertEqual(rows[0], ["n", "t", "g", "z", "r", "b"])
        self.assertEqual(rows[1], ["1", 'a,"quoted"\nline', "POINT(1.5 2)", "", "2.5", "X'00FF'"])
        self.assertEqual(rows[2][:4], ["2", "Zürich", "", "3"])
        p = run("sql", self.db, "SELECT 1 AS one, 'x' AS two", "--header")
        self.assertEqual(p.stdout, "one|two\n1|x\n")
        p = run("sql", self.db, "SELECT 10 AS n, 'Zürich' AS name UNION ALL SELECT 7, 'a'", "--box")
        self.assertEqual(p.stdout.split("\n"), [
            "┌────┬────────┐",
            "│ n  │ name   │",
            "├────┼────────┤",
            "│ 10 │ Zürich │",
            "│  7 │ a      │",
            "└────┴────────┘", ""])
        p = run("sql", self.db, "SELECT 1", "--csv", "--json")
        self.assertEqual(p.returncode, 1)
        self.assertIn("exclude each other", p.stderr)


if __name__ == "__main__":
    harness.main()
