"""The entry point answers the first registration the engine refuses,
instead of reporting success over a half-initialised connection."""
import sqlite3
import unittest

import harness
from harness import connect


class EntryFailureTest(unittest.TestCase):
    def test_refused_registration_fails_the_load(self):
        con = connect()
        # While a statement is running, the engine refuses to replace a
        # function that is already registered (SQLITE_BUSY).
        cur = con.execute("WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 3) "
                          "SELECT AsText(MakePoint(v, 0)) FROM n")
        self.assertEqual(cur.fetchone(), ("POINT(1 0)",))
        with self.assertRaises(sqlite3.OperationalError) as ctx:
            con.load_extension(harness.LIB)
        self.assertIn("Nerita: initialisation failed", str(ctx.exception))
        # The running statement is not disturbed, and a load after it works.
        self.assertEqual(cur.fetchall(), [("POINT(2 0)",), ("POINT(3 0)",)])
        con.load_extension(harness.LIB)
        self.assertEqual(con.execute("SELECT AsText(MakePoint(1, 2))").fetchone(), ("POINT(1 2)",))


if __name__ == "__main__":
    unittest.main()
