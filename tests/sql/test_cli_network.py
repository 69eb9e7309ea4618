"""nerita build-network and the nerita_build_network program are one
command: the same exit statuses, messages, databases and network data."""
import os
import shutil
import subprocess
import tempfile
import unittest

import harness

BUILD = os.environ.get("NERITA_BUILD_DIR", os.path.join(harness.SOURCE_DIR, "build"))
PROGRAMS = {"nerita build-network": [os.path.join(BUILD, "tools", "nerita"), "build-network"],
            "nerita_build_network": [os.path.join(BUILD, "tools", "nerita_build_network")]}


class BuildNetworkTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nerita-net-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def make_db(self, name):
        path = os.path.join(self.dir, name)
        con = harness.connect(path)
        con.execute("CREATE TABLE arcs (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, geom BLOB)")
        for a, b, pts in [(1, 2, [(0, 0), (1, 0)]), (2, 3, [(1, 0), (1, 1)])]:
            con.execute("INSERT INTO arcs (a, b, geom) VALUES (?, ?, ?)", (a, b, harness.blob(("LINESTRING", pts))))
        con.commit()
        con.close()
        return path

    def test_both_names_behave_the_same(self):
        cases = [
            ["--help"],
            [],
            ["{db}", "arcs", "net", "--from", "a", "--to", "b"],
            ["{db}", "arcs", "net", "--from", "a", "--to", "b", "--geometry", "geom", "--speed", "x"],
            ["{missing}", "arcs", "net", "--from", "a", "--to", "b", "--geometry", "geom"],
            ["{db}", "arcs", "net", "--from", "nope", "--to", "b", "--geometry", "geom"],
            ["{db}", "arcs", "net", "--from", "a", "--to", "b", "--geometry", "geom"],
        ]
        for case in cases:
            with self.subTest(case=case):
                seen = []
                for name, argv in PROGRAMS.items():
                    db = self.make_db(name.replace(" ", "_") + ".db")
                    missing = os.path.join(self.dir, "missing.db")
                    args = [a.format(db=db, missing=missing) for a in case]
                    p = subprocess.run(argv + args, capture_output=True, text=True, timeout=120)
                    rows = []
                    if os.path.exists(db):
                        con = harness.connect(db)
                        if con.execute("SELECT count(*) FROM sqlite_master WHERE name = 'net'").fetchone()[0]:
                            rows = con.execute("SELECT * FROM net ORDER BY Id").fetchall()
                        con.close()
                    os.remove(db)
                    seen.append((p.returncode, p.stdout.replace(name, "PROG").replace(db, "DB"),
                                 p.stderr.replace(name, "PROG").replace(db, "DB"), rows,
                                 os.path.exists(missing)))
                self.assertEqual(seen[0], seen[1])
                self.assertFalse(seen[0][4])  # a missing database is never created


if __name__ == "__main__":
    harness.main()
