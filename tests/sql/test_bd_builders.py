"""Polygons built from closed linestrings given as WKT or WKB:
BdPolyFromText, BdMPolyFromText, BdPolyFromWKB, BdMPolyFromWKB: type
filters (closed linestrings only), SRIDs, the WKB header test and the
declared type of the answer."""
import math
import struct
import unittest

import harness
from harness import connect, decode, run_cases, wkb

SQUARE = "MULTILINESTRING((0 0, 10 0, 10 10, 0 10, 0 0))"
TWO = "MULTILINESTRING((0 0, 1 0, 1 1, 0 0), (5 5, 6 5, 6 6, 5 5))"


RING = [(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]
RING_WKB = wkb(("LINESTRING", RING))
OPEN_WKB = wkb(("LINESTRING", [(0, 0), (10, 0), (10, 10), (0, 10), (0, 0.0001)]))
TWO_WKB = wkb(("MULTILINESTRING", [[(0, 0), (1, 0), (1, 1), (0, 0)], [(5, 5), (6, 5), (6, 6), (5, 5)]]))
POINT_WKB = wkb(("POINT", (1, 2)))


def kind(expected_type, srid):
    return lambda b: isinstance(b, bytes) and (decode(b)["type"], decode(b)["srid"]) == (expected_type, srid)


class FromText(unittest.TestCase):
    def setUp(self):
        self.con = connect()

    def test_cases(self):
        open_square = SQUARE.replace("0 10, 0 0))", "0 10, 0 0.0001))")
        run_cases(self, self.con, [
            (f"SELECT BdPolyFromText('{SQUARE}', 4326)", kind("POLYGON", 4326)),
            (f"SELECT BdPolyFromText('{SQUARE}')", kind("POLYGON", -1)),
            (f"SELECT BdMPolyFromText('{SQUARE}', 4326)", kind("MULTIPOLYGON", 4326)),
            (f"SELECT BdPolyFromText('{TWO}', 3)", kind("MULTIPOLYGON", 3)),
            ("SELECT BdPolyFromText('LINESTRING(0 0, 1 0, 1 1, 0 0)')", kind("POLYGON", -1)),
            (f"SELECT BdPolyFromText('{open_square}', 4326)", None),
            ("SELECT BdPolyFromText('GEOMETRYCOLLECTION(POINT(0 0), LINESTRING(0 0, 1 0, 1 1, 0 0))')", None),
            ("SELECT BdPolyFromText('POLYGON((0 0, 1 0, 1 1, 0 0))')", None),
            ("SELECT BdPolyFromText('not wkt')", None),
            (f"SELECT BdPolyFromText('{SQUARE}', '4326')", None),
            (f"SELECT BdPolyFromText('{SQUARE}', 4326.0)", None),
            ("SELECT BdPolyFromText(1)", None),
            ("SELECT BdMPolyFromText(NULL, 4326)", None),
            ("SELECT BdPolyFromText(?)", None, (RING_WKB,)),
            ("SELECT BdPolyFromText('GEOMETRYCOLLECTION(LINESTRING(0 0, 1 0, 1 1, 0 0))', 9)", kind("POLYGON", 9)),
            ("SELECT BdMPolyFromText('LINESTRING(0 0, 1 0, 1 1, 0 0)')", kind("MULTIPOLYGON", -1)),
            (f"SELECT BdMPolyFromText('{TWO}', 5)", kind("MULTIPOLYGON", 5)),
            # closed, but bounding no face: an answer with no polygon is NULL
            ("SELECT BdPolyFromText('LINESTRING(0 0, 1 1, 0 0)')", None),
            ("SELECT BdPolyFromText('POINT(0 0)')", None),
            (f"SELECT BdPolyFromText('{SQUARE}', NULL)", None),
        ])
        poly = self.con.execute(f"SELECT BdPolyFromText('{SQUARE}', 4326)").fetchone()[0]
        self.assertEqual(harness.to_shapely(poly).area, 100.0)


class FromWkb(unittest.TestCase):
    def setUp(self):
        self.con = connect()

    def test_cases(self):
        big = wkb(("LINESTRING", RING), ">")
        run_cases(self, self.con, [
            ("SELECT BdPolyFromWKB(?, 4326)", kind("POLYGON", 4326), (RING_WKB,)),
            ("SELECT BdPolyFromWKB(?)", kind("POLYGON", -1), (big,)),
            ("SELECT BdMPolyFromWKB(?, 2)", kind("MULTIPOLYGON", 2), (RING_WKB,)),
            ("SELECT BdPolyFromWKB(?)", kind("MULTIPOLYGON", -1), (TWO_WKB,)),
            ("SELECT BdPolyFromWKB(?, 4326)", None, (OPEN_WKB,)),
            ("SELECT BdPolyFromWKB(?)", None, (POINT_WKB,)),
            # header test: size, byte-order mark, class code
            ("SELECT BdPolyFromWKB(?)", None, (RING_WKB[:4],)),
            ("SELECT BdPolyFromWKB(?)", None, (b"\x02" + RING_WKB[1:],)),
            ("SELECT BdPolyFromWKB(?)", None, (b"\x01" + struct.pack("<i", 9) + RING_WKB[5:],)),
            ("SELECT BdPolyFromWKB(?)", None, (RING_WKB[:20],)),
            ("SELECT BdPolyFromWKB(?, 'x')", None, (RING_WKB,)),
            ("SELECT BdMPolyFromWKB(?)", None, ("text",)),
            ("SELECT BdMPolyFromWKB(NULL)", None),
            ("SELECT BdMPolyFromWKB(?, 7)", kind("MULTIPOLYGON", 7), (TWO_WKB,)),
            ("SELECT BdPolyFromWKB(?, 7)", None, (wkb(("GEOMETRYCOLLECTION", [("POINT", (1, 2)), ("LINESTRING", RING)])),)),
            # a NaN end never equals itself: not closed
            ("SELECT BdPolyFromWKB(?)", None, (wkb(("LINESTRING", [(math.nan, 0), (1, 0), (1, 1), (math.nan, 0)])),)),
            # a Nerita BLOB is not WKB
            ("SELECT BdPolyFromWKB(?)", None, (harness.blob(("LINESTRING", [(0, 0), (1, 0), (1, 1), (0, 0)])),)),
        ])


if __name__ == "__main__":
    harness.main()
