"""The rules of the ST_ names: NULL in gives NULL out, every other fault is
an SQL error naming the function and the fault, operands of different SRIDs
are refused, engine errors are raised (never written to standard error),
and the classic names keep their NULL / -1 answers for the same input."""
import subprocess
import sys
import unittest

import harness
from harness import Error, blob, connect, run_cases

SQ = blob(("POLYGON", [[(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]]), 4326)
SQ_UTM = blob(("POLYGON", [[(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]]), 32632)
BOWTIE = blob(("POLYGON", [[(0, 0), (10, 10), (10, 0), (0, 10), (0, 0)]]), 4326)
PT = blob(("POINT", (3, 4)), 4326)
UNDECODABLE = b"\x00\x01" + b"\x00" * 50


class StrictRules(unittest.TestCase):
    def test_null_in_null_out(self):
        con = connect()
        cases = [(f"SELECT {fn}(NULL, ?)", None, (SQ,)) for fn in
                 ("ST_Intersects", "ST_Contains", "ST_Distance", "ST_Union", "ST_Intersection")]
        cases += [(f"SELECT {fn}(?, NULL)", None, (SQ,)) for fn in ("ST_Equals", "ST_Difference")]
        cases += [(f"SELECT {fn}(NULL)", None) for fn in ("ST_Area", "ST_Length", "ST_SRID", "ST_IsValid",
                                                         "ST_Centroid", "ST_NumPoints")]
        cases += [("SELECT ST_Relate(?, ?, NULL)", None, (SQ, SQ)), ("SELECT ST_Simplify(?, NULL)", None, (SQ,))]
        run_cases(self, con, cases)

    def test_wrong_arguments_raise_named_errors(self):
        con = connect()
        run_cases(self, con, [
            ("SELECT ST_Intersects(?, ?)", Error("ST_Intersects: argument 2 is not a geometry"), (SQ, UNDECODABLE)),
            ("SELECT ST_Intersects(?, 3)", Error("ST_Intersects: argument 2 is not a geometry"), (SQ,)),
            ("SELECT ST_Area('POINT(1 2)')", Error("ST_Area: argument 1 is not a geometry")),
            ("SELECT ST_Simplify(?, 'x')", Error("ST_Simplify: argument 2 is not a number"), (SQ,)),
            ("SELECT ST_PointN(?, 1.5)", Error("ST_PointN: argument 2 is not an integer"), (SQ,)),
            ("SELECT ST_Union(?, ?)", Error("ST_Union: operands have different SRIDs (4326 and 32632)"),
             (SQ, SQ_UTM)),
            ("SELECT ST_Distance(?, ?)", Error("ST_Distance: operands have different SRIDs (32632 and 4326)"),
             (SQ_UTM, PT)),
            ("SELECT ST_Relate(?, ?, 'XX')", Error("ST_Relate: argument 3 is not a DE-9IM pattern"), (SQ, SQ)),
            ("SELECT ST_Intersection(?, ?)", Error("ST_Intersection: GEOS: TopologyException"), (BOWTIE, SQ)),
        ])

    def test_classic_names_keep_their_answers(self):
        con = connect()
        run_cases(self, con, [
            ("SELECT Intersects(?, ?)", -1, (SQ, UNDECODABLE)),
            ("SELECT Intersects(?, NULL)", -1, (SQ,)),
            ("SELECT Area('POINT(1 2)')", None),
            ("SELECT GUnion(?, ?)", harness.Kind("blob"), (SQ, SQ_UTM)),
            ("SELECT Intersection(?, ?)", None, (BOWTIE, SQ)),
        ])

    def test_shared_answers_match_the_classic_names(self):
        con = connect()
        pairs = [("Intersects", "ST_Intersects"), ("Contains", "ST_Contains"), ("Touches", "ST_Touches"),
                 ("Distance", "ST_Distance"), ("AsBinary(Intersection", "AsBinary(ST_Intersection")]
        for classic, st in pairs:
            close = ")" if "(" in classic else ""
            a = con.execute(f"SELECT {classic}(?, ?){close}", (SQ, PT)).fetchone()[0]
            b = con.execute(f"SELECT {st}(?, ?){close}", (SQ, PT)).fetchone()[0]
            self.assertEqual(a, b, st)
        self.assertEqual(con.execute("SELECT ST_Relate(?, ?, 'T*F**F***')", (PT, SQ)).fetchone()[0], 1)

    def test_union_aggregate_skips_null_rows(self):
        con = connect()
        con.execute("CREATE TABLE t (g BLOB)")
        con.executemany("INSERT INTO t VALUES (?)", [(SQ,), (None,), (PT,)])
        self.assertEqual(con.execute("SELECT ST_Area(ST_Union(g)) FROM t").fetchone()[0], 100.0)
        con.execute("INSERT INTO t VALUES (?)", (SQ_UTM,))
        with self.assertRaises(Exception) as cm:
            con.execute("SELECT ST_Union(g) FROM t").fetchone()
        self.assertIn("different SRIDs", str(cm.exception))

    def test_engine_errors_write_nothing_to_stderr(self):
        script = (
            "import sqlite3, sys\n"
            "sys.path.insert(0, %r)\n"
            "import harness\n"
            "con = harness.connect()\n"
            "a = bytes.fromhex(%r); b = bytes.fromhex(%r)\n"
            "try:\n"
            "    con.execute('SELECT ST_Intersection(?, ?)', (a, b)).fetchone()\n"
            "except sqlite3.Error as e:\n"
            "    print('raised', e)\n"
        ) % (harness.os.path.dirname(harness.__file__), BOWTIE.hex(), SQ.hex())
        p = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
        self.assertIn("raised ST_Intersection: GEOS:", p.stdout)
        self.assertNotIn("GEOS", p.stderr)


if __name__ == "__main__":
    unittest.main()
