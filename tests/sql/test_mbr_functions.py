"""SQL rectangle functions: builders, filter BLOBs, bound readers and the
seven MBR predicates, with their argument rules."""
import struct
import unittest

from harness import blob, connect, decode, main, run_cases

UNIT = blob(("POLYGON", [[(0, 0), (1, 0), (1, 1), (0, 1), (0, 0)]]))
RIGHT = blob(("POLYGON", [[(1, 0), (2, 0), (2, 1), (1, 1), (1, 0)]]))
FAR = blob(("POLYGON", [[(5, 0), (6, 0), (6, 1), (5, 1), (5, 0)]]))
BIG = blob(("POLYGON", [[(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]]))
SMALL = blob(("POLYGON", [[(2, 2), (3, 2), (3, 3), (2, 3), (2, 2)]]))
LINE_BE = blob(("LINESTRING", [(-3, 4), (7, -1)]), big_endian=True)


def header(b):
    return decode(b)["srid"], decode(b)["mbr"]


class Builders(unittest.TestCase):
    def setUp(self):
        self.con = connect()

    def value(self, sql, params=()):
        return self.con.execute(sql, params).fetchone()[0]

    def test_make_point(self):
        b = self.value("SELECT MakePoint(1.5, 2)")
        self.assertEqual(len(b), 60)
        self.assertEqual(header(b), (-1, (1.5, 2.0, 1.5, 2.0)))
        self.assertEqual(decode(b)["geom"], ("POINT", (1.5, 2.0)))
        self.assertEqual(header(self.value("SELECT MakePoint(1, 2, 4326)"))[0], 4326)
        # An integer coordinate beyond 32 bits is taken whole.
        self.assertEqual(decode(self.value("SELECT MakePoint(5000000000, 0)"))["mbr"][0], 5e9)

    def test_build_mbr_normalises_and_circle(self):
        a = self.value("SELECT BuildMbr(10, 20, 0, 5)")
        self.assertEqual(a, self.value("SELECT BuildMbr(0, 5, 10, 20)"))
        self.assertEqual(len(a), 132)
        d = decode(a)
        self.assertEqual((d["srid"], d["mbr"], d["type"]), (-1, (0, 5, 10, 20), "POLYGON"))
        self.assertEqual(d["polygons"][0][0][0], (0, 5))
        self.assertEqual(self.value("SELECT BuildCircleMbr(0, 0, -2)"), self.value("SELECT BuildMbr(-2, -2, 2, 2)"))
        self.assertEqual(header(self.value("SELECT BuildCircleMbr(1, 1, 1, 3003)")), (3003, (0, 0, 2, 2)))

    def test_filter_blobs(self):
        for fn, mode in (("FilterMbrWithin", 0x4A), ("FilterMbrContains", 0x4D), ("FilterMbrIntersects", 0x4F),
                         ("BuildMbrFilter", 0x59)):
            b = self.value(f"SELECT {fn}(5, 8, -1, 2)")
            self.assertEqual(len(b), 37)
            self.assertEqual([b[i] for i in (0, 9, 18, 27, 36)], [mode] * 5, fn)
            self.assertEqual([struct.unpack_from("<d", b, o)[0] for o in (1, 10, 19, 28)], [-1, 2, 5, 8])

    def test_argument_rules(self):
        run_cases(self, self.con, [
            ("SELECT MakePoint(1, 2, '4326')", None),
            ("SELECT MakePoint(1, 2, 4326.0)", None),
            ("SELECT MakePoint('1', 2)", None),
            ("SELECT MakePoint(NULL, 2)", None),
            ("SELECT BuildMbr(0, 0, 1, x'00')", None),
            ("SELECT BuildCircleMbr(0, 0, NULL)", None),
            ("SELECT FilterMbrWithin(0, 0, 1, '1')", None),
            ("SELECT BuildMbrFilter(0, 0, 1, NULL)", None),
        ])


class Readers(unittest.TestCase):
    def test_bounds(self):
        con = connect()
        damaged = bytearray(UNIT)
        damaged[38] = 0
        short = UNIT[:43] + b"\xfe"
        run_cases(self, con, [
            ("SELECT MbrMinX(?)", -3.0, (LINE_BE,)),
            ("SELECT MbrMaxX(?)", 7.0, (LINE_BE,)),
            ("SELECT MbrMinY(?)", -1.0, (LINE_BE,)),
            ("SELECT MbrMaxY(?)", 4.0, (LINE_BE,)),
            ("SELECT MbrMaxY(MakePoint(1, 2))", 2.0),
            ("SELECT MbrMinX(?)", None, (bytes(damaged),)),
            ("SELECT MbrMinX(?)", None, (short,)),
            ("SELECT MbrMinX('POINT(1 2)')", None),
            ("SELECT MbrMinX(NULL)", None),
            ("SELECT MbrMinX(1.5)", None),
        ])

    def test_header_only(self):
        # A body that does not decode still has a readable header.
        con = connect()
        bad_body = UNIT[:43] + b"\xff" * 20 + b"\xfe"
        self.assertEqual(con.execute("SELECT MbrMaxX(?)", (bad_body,)).fetchone()[0], 1.0)
        self.assertEqual(con.execute("SELECT MBRIntersects(?, ?)", (bad_body, SMALL)).fetchone()[0], 0)


class Predicates(unittest.TestCase):
    def test_table(self):
        con = connect()
        pt = con.execute("SELECT MakePoint(3, 3)").fetchone()[0]
        # Headers compared exactly as stored: MinX 5 above MaxX 1, and a NaN
        # MinX (every comparison with it is false).
        inverted, nan = bytearray(UNIT), bytearray(UNIT)
        inverted[6:14] = struct.pack("<d", 5.0)
        nan[6:14] = struct.pack("<d", float("nan"))
        g = {"unit": UNIT, "right": RIGHT, "far": FAR, "big": BIG, "small": SMALL, "pt": pt,
             "inverted": bytes(inverted), "nan": bytes(nan)}
        #            a       b        Contains Disjoint Equal Intersects Overlaps Touches Within
        rows = [("unit", "right", 0, 1, 0, 0, 0, 1, 0),
                ("pt", "pt", 1, 1, 1, 0, 0, 1, 1),
                ("unit", "far", 0, 1, 0, 0, 0, 1, 0),
                ("small", "big", 0, 0, 0, 1, 1, 0, 1),
                ("big", "small", 1, 0, 0, 1, 0, 0, 0),
                ("big", "big", 1, 0, 1, 1, 1, 1, 1),
                ("inverted", "inverted", 0, 1, 1, 0, 0, 1, 0),
                ("nan", "nan", 0, 0, 0, 1, 1, 1, 0)]
        names = ("MBRContains", "MBRDisjoint", "MBREqual", "MBRIntersects", "MBROverlaps", "MBRTouches", "MBRWithin")
        cases = []
        for a, b, *expected in rows:
            for fn, e in zip(names, expected):
                cases.append((f"SELECT {fn}(?, ?) /* {a} {b} */", e, (g[a], g[b])))
        run_cases(self, con, cases)

    def test_non_geometry_arguments(self):
        con = connect()
        run_cases(self, con, [
            ("SELECT MBRWithin(NULL, ?)", None, (UNIT,)),
            ("SELECT MBRWithin(?, 'text')", None, (UNIT,)),
            ("SELECT MBRWithin('text', ?)", None, (UNIT,)),
            ("SELECT MBRIntersects(?, x'0011')", None, (UNIT,)),
            ("SELECT mbrwithin(?, ?)", 1, (SMALL, BIG)),
        ])


if __name__ == "__main__":
    main()
