"""Crash safety: a process killed with SIGKILL in the middle of a bulk import
into a column with an R*Tree index leaves a database whose index equals its
table once it is reopened.  The index rows are written by triggers inside the
user's own statements, so they share the statement's transaction: a killed
transaction leaves neither its rows nor their index entries, and every
committed one leaves both."""
import os
import signal
import subprocess
import sys
import tempfile
import unittest

import harness

# The importer: one transaction for the whole import (or one per row with
# "autocommit"), printing a line once rows are in flight.
IMPORTER = r"""
import sqlite3, sys
sys.path.insert(0, sys.argv[1])
import harness
path, mode = sys.argv[2], sys.argv[3]
con = harness.connect(path)
if mode == "autocommit":
    con.isolation_level = None
i = 0
def rows():
    global i
    while True:
        i += 1
        if i == 500:
            print("importing", flush=True)
        yield (i % 360 - 180 + 0.5, i % 170 - 85 + 0.25)
if mode == "autocommit":
    for x, y in rows():
        con.execute("INSERT INTO pts (geom) VALUES (MakePoint(?, ?, 4326))", (x, y))
else:
    con.execute("BEGIN")
    con.executemany("INSERT INTO pts (geom) VALUES (MakePoint(?, ?, 4326))", rows())
"""


class KilledImport(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "crash.sqlite")

    def tearDown(self):
        self.dir.cleanup()

    def make_database(self, journal_mode):
        con = harness.connect(self.path)
        con.execute(f"PRAGMA journal_mode = {journal_mode}")
        self.assertEqual(con.execute("SELECT InitSpatialMetaData()").fetchone()[0], 1)
        con.execute("INSERT INTO spatial_ref_sys VALUES (4326, 'epsg', 4326, 'WGS 84', "
                    "'+proj=longlat +datum=WGS84 +no_defs')")
        con.execute("CREATE TABLE pts (id INTEGER PRIMARY KEY)")
        self.assertEqual(con.execute("SELECT AddGeometryColumn('pts', 'geom', 4326, 'POINT', 2)").fetchone()[0], 1)
        self.assertEqual(con.execute("SELECT CreateSpatialIndex('pts', 'geom')").fetchone()[0], 1)
        con.executemany("INSERT INTO pts (geom) VALUES (MakePoint(?, ?, 4326))", [(i, -i) for i in range(100)])
        con.commit()
        con.close()

    def kill_import(self, mode):
        child = subprocess.Popen([sys.executable, "-c", IMPORTER, os.path.dirname(os.path.abspath(__file__)),
                                  self.path, mode], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            # The library's banner comes first.
            line = child.stdout.readline()
            while line and line.strip() != "importing":
                line = child.stdout.readline()
            self.assertEqual(line.strip(), "importing")
        finally:
            child.send_signal(signal.SIGKILL)
            child.wait(timeout=60)
            child.stdout.close()
        self.assertEqual(child.returncode, -signal.SIGKILL)

    def check_index_equals_table(self):
        con = harness.connect(self.path)
        try:
            self.assertEqual(con.execute("PRAGMA integrity_check").fetchone()[0], "ok")
            self.assertEqual(con.execute("SELECT rtreecheck('idx_pts_geom')").fetchone()[0], "ok")
            rows = con.execute("SELECT count(*) FROM pts").fetchone()[0]
            self.assertEqual(con.execute("SELECT count(*) FROM idx_pts_geom").fetchone()[0], rows)
            # Every row once in the index, with a rectangle around its point.
            self.assertEqual(con.execute(
                "SELECT count(*) FROM pts p LEFT JOIN idx_pts_geom i ON i.pkid = p.ROWID WHERE i.pkid IS NULL "
                "OR NOT (i.xmin <= MbrMinX(p.geom) AND i.xmax >= MbrMaxX(p.geom) AND i.ymin <= MbrMinY(p.geom) "
                "AND i.ymax >= MbrMaxY(p.geom) AND i.xmax - i.xmin < 1e-3 AND i.ymax - i.ymin < 1e-3)").fetchone()[0], 0)
            # The database still takes writes through its triggers.
            con.execute("INSERT INTO pts (geom) VALUES (MakePoint(1, 2, 4326))")
            con.commit()
            self.assertEqual(con.execute("SELECT count(*) FROM idx_pts_geom").fetchone()[0], rows + 1)
            return rows
        finally:
            con.close()

    def test_killed_transaction_leaves_rows_and_index_as_before(self):
        for journal_mode in ("delete", "wal"):
            with self.subTest(journal_mode=journal_mode):
                for ext in ("", "-journal", "-wal", "-shm"):
                    if os.path.exists(self.path + ext):
                        os.remove(self.path + ext)
                self.make_database(journal_mode)
                self.kill_import("transaction")
                # The import's transaction never committed: only the first 100 rows.
                self.assertEqual(self.check_index_equals_table(), 100)

    def test_killed_row_by_row_import_keeps_every_committed_row_indexed(self):
        self.make_database("delete")
        self.kill_import("autocommit")
        self.assertGreaterEqual(self.check_index_equals_table(), 100 + 499)


if __name__ == "__main__":
    unittest.main()
