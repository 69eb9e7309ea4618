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

    def test_topology_from_plain_lines(self):
        path = os.path.join(self.dir, "roads.db")
        con = harness.connect(path)
        con.execute("CREATE TABLE roads (name TEXT, geom BLOB)")
        # A square of four roads whose ends miss each other by a millimetre,
        # and a spur from its north-east corner.
        ends = [((0, 0), (100, 0.001)), ((100, 0), (100, 100)), ((100.001, 100), (0, 100)), ((0, 100), (0, 0.001)),
                ((100, 100.001), (150, 150))]
        con.executemany("INSERT INTO roads VALUES (?, ?)",
                        [(f"r{i}", harness.blob(("LINESTRING", [a, b]))) for i, (a, b) in enumerate(ends)])
        con.commit()
        con.close()
        nerita = PROGRAMS["nerita build-network"]
        p = subprocess.run(nerita + [path, "roads", "net", "--from", "a", "--to", "b", "--geometry", "geom",
                                     "--topology", "--tolerance", "0.01"], capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout, "net: 5 nodes from 5 arcs of roads\n")
        con = harness.connect(path)
        self.assertEqual(con.execute("SELECT name, a, b FROM roads ORDER BY ROWID").fetchall(),
                         [("r0", 1, 2), ("r1", 2, 3), ("r2", 3, 4), ("r3", 4, 1), ("r4", 3, 5)])
        con.execute("CREATE VIRTUAL TABLE route USING VirtualNetwork(net)")
        cost = con.execute("SELECT Cost FROM route WHERE NodeFrom = 1 AND NodeTo = 5 LIMIT 1").fetchone()[0]
        self.assertAlmostEqual(cost, 200 + 50 * 2 ** 0.5, places=2)
        con.close()
        # Without a tolerance the millimetre gaps keep the ends apart; the
        # columns are replaced.
        p = subprocess.run(nerita + [path, "roads", "net0", "--from", "a", "--to", "b", "--geometry", "geom",
                                     "--topology"], capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout, "net0: 9 nodes from 5 arcs of roads\n")
        # A failed build leaves the arcs as they were.
        p = subprocess.run(nerita + [path, "roads", "net", "--from", "c", "--to", "d", "--geometry", "geom",
                                     "--topology"], capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 1)
        self.assertIn("already exists", p.stderr)
        con = harness.connect(path)
        self.assertEqual([r[1] for r in con.execute("PRAGMA table_info(roads)")], ["name", "geom", "a", "b"])
        con.close()
        p = subprocess.run(nerita + [path, "roads", "n2", "--from", "a", "--to", "b", "--geometry", "geom",
                                     "--tolerance", "1"], capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 2)
        self.assertIn("--tolerance goes with --topology", p.stderr)


if __name__ == "__main__":
    harness.main()
