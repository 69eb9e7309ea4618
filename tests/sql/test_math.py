"""Math functions and the variance aggregates through SQL: values, result
kinds, the NULL rules, and "abs" and "round" replacing the engine's own."""
import math
import sqlite3
import unittest

import harness
from harness import connect, run_cases


class ScalarTest(unittest.TestCase):
    def test_values_and_kinds(self):
        con = connect()
        run_cases(self, con, [
            ("SELECT abs(-5)", 5),
            ("SELECT abs(-5.5)", 5.5),
            ("SELECT abs(-9223372036854775807)", 9223372036854775807),
            ("SELECT abs(-9223372036854775808)", 9223372036854775808.0),
            ("SELECT round(2.5)", 3.0),
            ("SELECT round(-2.5)", -2.0),
            ("SELECT round(-2.6)", -3.0),
            ("SELECT round(7)", 7.0),
            ("SELECT ceil(1.2)", 2.0),
            ("SELECT ceiling(-1.2)", -1.0),
            ("SELECT floor(3)", 3.0),
            ("SELECT floor(-0.5)", -1.0),
            ("SELECT sqrt(4)", 2.0),
            ("SELECT sqrt(2.25)", 1.5),
            ("SELECT pi()", 3.141592653589793),
            ("SELECT degrees(1)", 57.29577951308232),
            ("SELECT radians(180)", 180 * 0.017453292519943295),
            ("SELECT sign(-0.0)", 0.0),
            ("SELECT sign(-3)", -1.0),
            ("SELECT sign(0.001)", 1.0),
            ("SELECT acos(1)", 0.0),
            ("SELECT asin(1)", math.asin(1)),
            ("SELECT atan(1)", math.atan(1)),
            ("SELECT cos(0)", 1.0),
            ("SELECT sin(pi() / 2)", 1.0),
            ("SELECT tan(0.5)", math.tan(0.5)),
            ("SELECT cot(0.5)", 1 / math.tan(0.5)),
            ("SELECT exp(1)", math.e),
            ("SELECT ln(1)", 0.0),
            ("SELECT log(exp(2))", 2.0),
            ("SELECT log(8, 2)", 3.0),
            ("SELECT log(100, 10)", 2.0),
            ("SELECT log2(1024)", 10.0),
            ("SELECT log10(1000)", 3.0),
            ("SELECT log10(0.001)", -3.0),
            ("SELECT pow(2, 10)", 1024.0),
            ("SELECT power(4, 0.5)", 2.0),
            ("SELECT pow(-8, 3)", -512.0),
            # INTEGER arguments beyond 32 bits keep their value.
            ("SELECT sqrt(17179869184)", 131072.0),
            ("SELECT abs(-17179869184)", 17179869184),
        ])

    def test_null_rules(self):
        con = connect()
        nulls = ["abs('x')", "abs(NULL)", "abs(x'01')", "acos(1.5)", "asin(-2)", "sqrt(-1)", "cot(0)", "ln(0)",
                 "log(-1)", "log(0)", "log2(0)", "log10(-5)", "log(8, 1)", "log(8, 0.5)", "log(0, 2)", "log(-8, 2)",
                 "log(8, NULL)", "pow(-8, 1.0 / 3)", "pow('2', 2)", "round('2.5')", "sign(NULL)", "sin('0')",
                 "exp(x'00')", "degrees('1')", "floor(NULL)", "ceil('1')", "radians(NULL)", "tan(NULL)",
                 "atan('1')", "cos(NULL)"]
        run_cases(self, con, [(f"SELECT {expr}", None) for expr in nulls])

    def test_replaces_the_engine_abs_and_round(self):
        plain = sqlite3.connect(":memory:")
        self.assertEqual(plain.execute("SELECT abs('x'), round(-2.5)").fetchone(), (0.0, -3.0))
        con = connect()
        self.assertEqual(con.execute("SELECT abs('x'), round(-2.5)").fetchone(), (None, -2.0))
        # The engine's two-argument round is left in place.
        self.assertEqual(con.execute("SELECT round(2.345, 2)").fetchone(), (2.35,))


class AggregateTest(unittest.TestCase):
    def setUp(self):
        self.con = connect()
        self.con.execute("CREATE TABLE t (grp INTEGER, v)")

    def fill(self, grp, values):
        self.con.executemany("INSERT INTO t VALUES (?, ?)", [(grp, v) for v in values])

    def aggregates(self, grp):
        return self.con.execute("SELECT var_pop(v), stddev_pop(v), var_samp(v), stddev_samp(v) FROM t "
                                "WHERE grp = ?", (grp,)).fetchone()

    def test_population_and_sample(self):
        self.fill(1, [2, 4, 4, 4, 5, 5, 7, 9])
        var_pop, sd_pop, var_samp, sd_samp = self.aggregates(1)
        self.assertEqual(var_pop, 4.0)
        self.assertEqual(sd_pop, 2.0)
        self.assertAlmostEqual(var_samp, 32 / 7, delta=1e-15)
        self.assertAlmostEqual(sd_samp, math.sqrt(32 / 7), delta=1e-15)
        # Non-numeric rows are skipped, FLOAT and INTEGER mix.
        self.fill(2, [2.0, None, 4, "x", 4, b"\x01", 4, 5, 5.0, 7, 9])
        self.assertEqual(self.aggregates(2)[:2], (4.0, 2.0))

    def test_small_groups(self):
        self.fill(1, [42])
        self.assertEqual(self.aggregates(1), (0.0, 0.0, None, None))
        self.fill(2, [None, "text", None])
        self.assertEqual(self.aggregates(2), (None, None, None, None))
        self.assertEqual(self.aggregates(3), (None, None, None, None))
        self.fill(4, [1, 3])
        self.assertEqual(self.aggregates(4), (1.0, 1.0, 2.0, math.sqrt(2.0)))

    def test_stable_on_large_offsets_and_grouping(self):
        base = 1e9
        self.fill(1, [base + x for x in (4, 7, 13, 16)])
        self.fill(2, [4, 7, 13, 16])
        rows = self.con.execute("SELECT grp, var_pop(v), var_samp(v) FROM t GROUP BY grp ORDER BY grp").fetchall()
        self.assertEqual(rows[1], (2, 22.5, 30.0))
        self.assertAlmostEqual(rows[0][1], 22.5, delta=1e-6)
        self.assertAlmostEqual(rows[0][2], 30.0, delta=1e-6)


if __name__ == "__main__":
    harness.main()
