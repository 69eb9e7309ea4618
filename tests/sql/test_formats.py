"""Constructors from WKT, WKB and FGF, the serializers AsText, AsBinary,
AsSvg and AsFGF, and the geometry accessors, through a real connection."""
import random
import struct
import unittest

import harness
from harness import CapturedStderr, Error, Kind, blob, connect, decode, fgf, run_cases, wkb

PT = blob(("POINT", (1, 2)))
PT_SRID = blob(("POINT", (1, 2)), srid=4326)
LINE = blob(("LINESTRING", [(0, 0), (2, 1)]), srid=32632)
CLOSED = blob(("LINESTRING", [(0, 0), (1, 0), (1, 1), (0, 0)]))
SQUARE = [(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]
HOLE = [(1, 1), (2, 1), (2, 2), (1, 1)]
POLY = blob(("POLYGON", [SQUARE, HOLE]), srid=3003)
MPT1 = blob(("MULTIPOINT", [(1, 2)]))
MPT2 = blob(("MULTIPOINT", [(1, 2), (3, 4)]))
MLINE1 = blob(("MULTILINESTRING", [[(0, 0), (1, 1), (2, 2), (3, 3), (4, 4)]]))
GC = blob(("GEOMETRYCOLLECTION", [("POINT", (1, 2)), ("POINT", (3, 4)), ("LINESTRING", [(0, 0), (5, 5)])]), srid=7)
# A Nerita BLOB of unknown class 9: decodes to a geometry without items.
UNKNOWN = PT[:39] + struct.pack("<i", 9) + PT[43:]
NOT_NERITA = b"\x01\x02\x03" * 20
# Valid headers over broken bodies (a polygon cut short, a ring count far
# beyond the bytes): they decode, leniently, so SRID answers the header's
# SRID; a BLOB with no body byte at all is no geometry.
BROKEN_BODIES = [POLY[:60] + b"\xfe", POLY[:43] + struct.pack("<i", 1 << 30) + b"\x00" * 8 + b"\xfe"]


def wkb_point(x, y, e="<"):
    return wkb(("POINT", (x, y)), e)


def wkb_multipolygon():
    return wkb(("MULTIPOLYGON", [[[(0, 0), (1, 0), (1, 1), (0, 0)]]]))


def wkt_of(con, b):
    return con.execute("SELECT AsText(?)", (b,)).fetchone()[0]


class Constructors(unittest.TestCase):
    def setUp(self):
        self.con = connect()

    def test_from_text(self):
        run_cases(self, self.con, [
            ("SELECT GeomFromText('POINT(1 2)')", PT),
            ("SELECT length(GeomFromText('POINT(1 2)'))", 60),
            ("SELECT SRID(GeomFromText('POINT(1 2)'))", -1),
            ("SELECT GeomFromText('POINT(1 2)', 4326)", PT_SRID),
            ("SELECT GeometryFromText('POINT(1 2)', 4326)", PT_SRID),
            ("SELECT GeomFromText('POINT(1 2)', '4326')", None),
            ("SELECT GeomFromText('POINT(1 2)', 4326.0)", None),
            ("SELECT GeomFromText('POINT(1 2)', NULL)", None),
            ("SELECT GeomFromText(NULL)", None),
            ("SELECT GeomFromText(x'00')", None),
            ("SELECT GeomFromText('POINT(1 2 3)')", None),
            ("SELECT PointFromText('LINESTRING(0 0,1 1)')", None),
            ("SELECT AsText(GeomFromText('LINESTRING(0 0,1 1)'))", "LINESTRING(0 0, 1 1)"),
            ("SELECT AsText(LineStringFromText('LINESTRING(0 0,1 1)', 5))", "LINESTRING(0 0, 1 1)"),
            ("SELECT AsText(PolygonFromText('POLYGON((0 0,1 0,1 1,0 0))'))", "POLYGON((0 0, 1 0, 1 1, 0 0))"),
            # kept: a ring of 4 vertices need not close (wkt_parser.cpp)
            ("SELECT AsText(GeomFromText('POLYGON((0 0,10 0,10 10,0 10))'))", "POLYGON((0 0, 10 0, 10 10, 0 10))"),
            ("SELECT PolyFromText('MULTIPOLYGON(((0 0,1 0,1 1,0 0)))')", None),
            ("SELECT AsText(MultiPointFromText('MULTIPOINT(1 2,3 4)'))", "MULTIPOINT(1 2, 3 4)"),
            ("SELECT MPointFromText('POINT(1 2)')", None),
            ("SELECT AsText(MLineFromText('MULTILINESTRING((0 0,1 1))'))", "MULTILINESTRING((0 0, 1 1))"),
            ("SELECT AsText(MultiPolygonFromText('MULTIPOLYGON(((0 0,1 0,1 1,0 0)))'))",
             "MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)))"),
            ("SELECT AsText(GeometryCollectionFromText('GEOMETRYCOLLECTION(POINT(1 2))'))",
             "GEOMETRYCOLLECTION(POINT(1 2))"),
            ("SELECT GeomCollFromText('POINT(1 2)')", None),
            ("SELECT GeometryType(GeomFromText('MULTIPOINT(1 2)'))", "MULTIPOINT"),
            ("SELECT GeomFromText('POINT(' || printf('%.256d', 1) || ' 2)')", None),
            ("SELECT AsText(GeomFromText('POINT(' || printf('%.255d', 1) || ' 2)'))", "POINT(1 2)"),
            ("SELECT GeomFromText('POINT(1 2)' || char(0) || 'x')", None),
            ("SELECT GeomFromText('PointFromText(1 2)', 1, 2)", Error("wrong number of arguments")),
        ])

    def test_from_wkb(self):
        big = wkb_point(1, 2, ">")
        run_cases(self, self.con, [
            ("SELECT GeomFromWKB(?)", PT, (wkb_point(1, 2),)),
            ("SELECT GeomFromWKB(?)", PT, (big,)),
            ("SELECT GeometryFromWKB(?, 4326)", PT_SRID, (wkb_point(1, 2),)),
            ("SELECT GeomFromWKB(?, 4326.5)", None, (wkb_point(1, 2),)),
            ("SELECT GeomFromWKB(?)", None, (b"\x01\x01\x00\x00",)),
            ("SELECT GeomFromWKB(?)", None, (b"\x02" + wkb_point(1, 2)[1:],)),
            ("SELECT GeomFromWKB(?)", None, (b"\x01" + struct.pack("<i", 8) + b"\x00" * 16,)),
            ("SELECT GeomFromWKB(?)", None, (b"\x01\x01\x00\x00\x00",)),
            ("SELECT GeomFromWKB('POINT(1 2)')", None),
            ("SELECT GeomFromWKB(x'')", None),
            ("SELECT PolyFromWKB(?)", None, (wkb_multipolygon(),)),
            ("SELECT GeometryType(MultiPolygonFromWKB(?))", "MULTIPOLYGON", (wkb_multipolygon(),)),
            ("SELECT GeometryType(GeomFromWKB(?))", "MULTIPOLYGON", (wkb_multipolygon(),)),
            ("SELECT PointFromWKB(?)", PT, (wkb_point(1, 2),)),
            ("SELECT LineFromWKB(?)", None, (wkb_point(1, 2),)),
            ("SELECT LineStringFromWKB(?)", None, (wkb_point(1, 2),)),
            ("SELECT PolygonFromWKB(?)", None, (wkb_point(1, 2),)),
            ("SELECT MPointFromWKB(?)", None, (wkb_point(1, 2),)),
            ("SELECT MultiPointFromWKB(?)", None, (wkb_point(1, 2),)),
            ("SELECT MLineFromWKB(?)", None, (wkb_point(1, 2),)),
            ("SELECT MultiLineStringFromWKB(?)", None, (wkb_point(1, 2),)),
            ("SELECT MPolyFromWKB(?)", None, (wkb_point(1, 2),)),
            ("SELECT GeomCollFromWKB(?)", None, (wkb_point(1, 2),)),
            ("SELECT GeometryCollectionFromWKB(?, 3)", None, (wkb_point(1, 2),)),
            ("SELECT AsText(GeomCollFromWKB(AsBinary(GeomFromText('GEOMETRYCOLLECTION(POINT(1 2))'))))",
             "GEOMETRYCOLLECTION(POINT(1 2))"),
        ])

    def test_from_fgf(self):
        fgf_line = struct.pack("<iii", 2, 1, 2) + struct.pack("<6d", 1, 2, 9, 3, 4, 9)
        run_cases(self, self.con, [
            ("SELECT AsText(GeomFromFGF(?))", "LINESTRING(1 2, 3 4)", (fgf_line,)),
            ("SELECT SRID(GeomFromFGF(?))", -1, (fgf_line,)),
            ("SELECT SRID(GeomFromFGF(?, 4326))", 4326, (fgf_line,)),
            ("SELECT GeomFromFGF(?)", lambda b: decode(b)["mbr"] == (1, 2, 3, 4), (fgf_line,)),
            ("SELECT GeomFromFGF(?, '4326')", None, (fgf_line,)),
            ("SELECT GeomFromFGF(?)", None, (fgf_line[:-1],)),
            ("SELECT GeomFromFGF(x'010000')", None),
            ("SELECT GeomFromFGF('x')", None),
            ("SELECT GeomFromFGF(AsFGF(GeomFromText('POINT(1 2)'), 0))", PT),
        ])


class Serializers(unittest.TestCase):
    def setUp(self):
        self.con = connect()

    def test_text_binary_svg(self):
        run_cases(self, self.con, [
            ("SELECT AsText(?)", "POINT(1 2)", (PT,)),
            ("SELECT AsText(?)", "POLYGON((0 0, 10 0, 10 10, 0 10, 0 0), (1 1, 2 1, 2 2, 1 1))", (POLY,)),
            ("SELECT AsText(?)", "MULTIPOINT(1 2)", (MPT1,)),
            ("SELECT AsText(?)", "GEOMETRYCOLLECTION(POINT(1 2), POINT(3 4), LINESTRING(0 0, 5 5))", (GC,)),
            ("SELECT AsText(?)", None, (NOT_NERITA,)),
            ("SELECT AsText('POINT(1 2)')", None),
            ("SELECT AsText(NULL)", None),
            ("SELECT AsText(?)", None, (UNKNOWN,)),  # no items: no classic WKT (was "GEOMETRYCOLLECTION()")
            ("SELECT AsSvg(?)", "", (UNKNOWN,)),
            ("SELECT AsBinary(?)", None, (UNKNOWN,)),
            ("SELECT AsFGF(?, 0)", None, (UNKNOWN,)),
            ("SELECT AsBinary(GeomFromText('POINT(1 2)'))", wkb_point(1, 2)),
            ("SELECT AsBinary(?)", None, (NOT_NERITA,)),
            ("SELECT AsText(GeomFromText('POINT(0.1234567 1000000)'))", "POINT(0.123457 1000000)"),
            ("SELECT AsSvg(?)", 'cx="1" cy="-2"', (PT,)),
            ("SELECT AsSvg(?, 1)", 'x="1" y="-2"', (PT,)),
            ("SELECT AsSvg(?, 5)", 'x="1" y="-2"', (PT,)),
            ("SELECT AsSvg(?, 0)", 'cx="1" cy="-2"', (PT,)),
            ("SELECT AsSvg(?, -1)", 'cx="1" cy="-2"', (PT,)),
            ("SELECT AsSvg(?, '1')", None, (PT,)),
            ("SELECT AsSvg(?, 1, 2.0)", None, (PT,)),
            ("SELECT AsSvg(GeomFromText('POINT(0.1234567890123456789 0)'), 0, 20)",
             'cx="0.123456789012346" cy="-0"'),
            ("SELECT AsSvg(GeomFromText('POINT(100.4 -3.6)'), 0, -3)", 'cx="100" cy="4"'),
            ("SELECT AsSvg(GeomFromText('POINT(100.4 -3.6)'), 0, 0)", 'cx="100" cy="4"'),
            ("SELECT AsSvg(GeomFromText('LINESTRING(1 1,3 2,4 4)'), 1)", "M 1 -1 l 2 -1 1 -2 "),
            ("SELECT AsSvg(GeomFromText('POLYGON((0 0,1 0,1 1,0 0))'))", "M 0 -0 1 -0 1 -1 z "),
            ("SELECT AsSvg(GeomFromText('POLYGON((0 0,1 0,1 1,0 0))'), 1, 3)", "M 0 -0 l 1 -0 0 -1 z "),
            ("SELECT AsSvg(?, 0, 6, 1)", Error("wrong number of arguments"), (PT,)),
        ])

    def test_fgf_output(self):
        mpt = self.con.execute("SELECT AsFGF(?, 1)", (MPT2,)).fetchone()[0]
        self.assertEqual(len(mpt), 72)
        self.assertEqual(struct.unpack_from("<ii", mpt), (4, 2))
        run_cases(self, self.con, [
            ("SELECT AsFGF(?, 0)", struct.pack("<ii", 1, 0) + struct.pack("<dd", 1, 2), (PT,)),
            ("SELECT length(AsFGF(?, 3))", 40, (PT,)),
            ("SELECT AsFGF(?, 4)", None, (PT,)),
            ("SELECT AsFGF(?, '1')", None, (PT,)),
            ("SELECT AsFGF('POINT(1 2)', 1)", None),
            ("SELECT AsFGF(?, 1)", None, (NOT_NERITA,)),
        ])

    def test_fgf_error_lines(self):
        out, err = harness.run_sqlite_shell(
            "SELECT quote(AsFGF(GeomFromText('POINT(1 2)'), 4));\n"
            "SELECT quote(AsFGF(GeomFromText('POINT(1 2)'), '1'));\n"
            "SELECT quote(AsFGF('x', '1'));\n"
            "SELECT quote(AsFGF(x'00', 9));\n")
        self.assertEqual(err.count("AsFGF() error: argument 2 [geom_coords] out of range [0,1,2,3]\n"), 2)
        self.assertEqual(err.count("AsFGF() error: argument 2 [geom_coords] is not of the Integer type\n"), 1)
        self.assertEqual(out.strip().splitlines()[-4:], ["NULL"] * 4)


class Shell(unittest.TestCase):
    def test_through_the_sqlite3_shell(self):
        out, err = harness.run_sqlite_shell(
            "SELECT AsText(GeomFromText('MULTIPOINT(1 2, 3 4)', 4326));\n"
            "SELECT hex(AsBinary(GeomFromText('POINT(1 2)')));\n"
            "SELECT AsSvg(GeomFromText('LINESTRING(1 1,3 2,4 4)'), 1);\n"
            "SELECT IsEmpty('x'), IsClosed(x'00'), quote(GeomFromText('POINT(1)'));\n")
        self.assertEqual(out.splitlines()[-4:], [
            "MULTIPOINT(1 2, 3 4)",
            "0101000000000000000000F03F0000000000000040",
            "M 1 -1 l 2 -1 1 -2 ",
            "-1|-1|NULL"])


class Utf16Database(unittest.TestCase):
    def test_text_in_a_utf16_database(self):
        con = connect()
        con.execute("PRAGMA encoding = 'UTF-16le'")
        con.execute("CREATE TABLE t (wkt TEXT)")
        con.execute("INSERT INTO t VALUES ('POLYGON((0 0,1 0,1 1,0 0))')")
        run_cases(self, con, [
            ("SELECT AsText(GeomFromText(wkt)) FROM t", "POLYGON((0 0, 1 0, 1 1, 0 0))"),
            ("SELECT AsSvg(GeomFromText(wkt)) FROM t", "M 0 -0 1 -0 1 -1 z "),
        ])


class Accessors(unittest.TestCase):
    def setUp(self):
        self.con = connect()

    def test_properties(self):
        run_cases(self, self.con, [
            ("SELECT Dimension(?)", 0, (PT,)),
            ("SELECT Dimension(?)", 1, (GC,)),
            ("SELECT Dimension(?)", 2, (POLY,)),
            ("SELECT Dimension(?)", -1, (UNKNOWN,)),
            ("SELECT Dimension(?)", None, (NOT_NERITA,)),
            ("SELECT GeometryType(?)", "POINT", (PT,)),
            ("SELECT GeometryType(?)", "MULTIPOINT", (MPT1,)),
            ("SELECT GeometryType(?)", "GEOMETRYCOLLECTION", (GC,)),
            ("SELECT GeometryType(?)", None, (UNKNOWN,)),
            ("SELECT GeometryAliasType(?)", "MULTIPOINT", (PT,)),
            ("SELECT GeometryAliasType(?)", "MULTIPOINT", (MPT1,)),
            ("SELECT GeometryAliasType(?)", "MULTIPOLYGON", (POLY,)),
            ("SELECT GeometryAliasType(?)", None, (UNKNOWN,)),
            ("SELECT SRID(?)", 3003, (POLY,)),
            ("SELECT SRID('x')", None),
            *[("SELECT SRID(?)", 3003, (b,)) for b in BROKEN_BODIES],
            ("SELECT SRID(?)", None, (POLY[:43] + b"\xfe",)),
            ("SELECT SRID(?)", None, (POLY[:-1] + b"\x00",)),
            ("SELECT SRID(?)", None, (NOT_NERITA,)),
            ("SELECT SRID(SetSRID(?, 4326))", 4326, (PT,)),
            ("SELECT SetSRID(?, 4326)", PT_SRID, (PT,)),
            ("SELECT GeometryType(setsrid(?, 1))", "MULTIPOINT", (MPT1,)),
            ("SELECT SetSRID(?, 4326.0)", None, (PT,)),
            ("SELECT IsEmpty(?)", 0, (PT,)),
            ("SELECT IsEmpty(?)", 1, (UNKNOWN,)),
            ("SELECT IsEmpty(?)", 1, (NOT_NERITA,)),
            ("SELECT IsEmpty('POINT(1 2)')", -1),
            ("SELECT IsEmpty(NULL)", -1),
            ("SELECT IsClosed(?)", 1, (CLOSED,)),
            ("SELECT IsClosed(?)", 0, (LINE,)),
            ("SELECT IsClosed(?)", 0, (POLY,)),
            ("SELECT IsClosed('x')", -1),
            ("SELECT IsClosed(?)", -1, (NOT_NERITA,)),
            ("SELECT X(?)", 1.0, (PT,)),
            ("SELECT Y(?)", 2.0, (PT,)),
            ("SELECT X(?)", 1.0, (MPT1,)),
            ("SELECT X(?)", None, (MPT2,)),
            ("SELECT Y(?)", None, (LINE,)),
            ("SELECT NumPoints(?)", None, (PT,)),
            ("SELECT NumPoints(?)", 5, (MLINE1,)),
            ("SELECT NumPoints(?)", 2, (LINE,)),
            ("SELECT NumInteriorRing(?)", 1, (POLY,)),
            ("SELECT NumInteriorRings(?)", 1, (POLY,)),
            ("SELECT NumInteriorRing(?)", None, (LINE,)),
            ("SELECT NumGeometries(?)", 3, (GC,)),
            ("SELECT NumGeometries(?)", 0, (UNKNOWN,)),
            ("SELECT NumGeometries(?)", None, (NOT_NERITA,)),
        ])

    def test_parts(self):
        run_cases(self, self.con, [
            ("SELECT Envelope(?)", blob(("POLYGON", [[(0, 0), (2, 0), (2, 1), (0, 1), (0, 0)]])), (LINE,)),
            ("SELECT AsText(Envelope(?))", "POLYGON((0 0, 2 0, 2 1, 0 1, 0 0))", (LINE,)),
            ("SELECT SRID(Envelope(?))", -1, (LINE,)),
            ("SELECT Envelope(?)", None, (UNKNOWN,)),
            ("SELECT StartPoint(?)", blob(("POINT", (0, 0)), srid=32632), (LINE,)),
            ("SELECT EndPoint(?)", blob(("POINT", (2, 1)), srid=32632), (LINE,)),
            ("SELECT PointN(?, 1) = StartPoint(?)", 1, (LINE, LINE)),
            ("SELECT PointN(?, 2) = EndPoint(?)", 1, (LINE, LINE)),
            ("SELECT PointN(?, 0)", None, (LINE,)),
            ("SELECT PointN(?, 3)", None, (LINE,)),
            ("SELECT PointN(?, 1.0)", None, (LINE,)),
            ("SELECT AsText(PointN(?, 5))", "POINT(4 4)", (MLINE1,)),
            ("SELECT StartPoint(?)", None, (PT,)),
            ("SELECT ExteriorRing(?)", blob(("LINESTRING", SQUARE), srid=3003), (POLY,)),
            ("SELECT InteriorRingN(?, 1)", blob(("LINESTRING", HOLE), srid=3003), (POLY,)),
            ("SELECT InteriorRingN(?, 2)", None, (POLY,)),
            ("SELECT InteriorRingN(?, 0)", None, (POLY,)),
            ("SELECT InteriorRingN(GeomFromText('POLYGON((0 0,1 0,1 1,0 0))'), 1)", None),
            ("SELECT ExteriorRing(?)", None, (LINE,)),
            ("SELECT GeometryN(?, 1)", blob(("POINT", (1, 2)), srid=7), (GC,)),
            ("SELECT GeometryN(?, 3)", blob(("LINESTRING", [(0, 0), (5, 5)]), srid=7), (GC,)),
            ("SELECT GeometryN(?, 4)", None, (GC,)),
            ("SELECT GeometryN(?, 0)", None, (GC,)),
            ("SELECT GeometryN(?, 1)", blob(("POLYGON", [SQUARE, HOLE]), srid=3003), (POLY,)),
            ("SELECT GeometryN(?, '1')", None, (GC,)),
        ])


def random_geometry(rng):
    def c():
        return round(rng.uniform(-1e5, 1e5), 6)

    def line(n):
        return [(c(), c()) for _ in range(n)]

    def poly():
        return [line(rng.randint(4, 7)) for _ in range(rng.randint(1, 3))]

    kind = rng.choice(["POINT", "LINESTRING", "POLYGON", "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON",
                       "GEOMETRYCOLLECTION"])
    n = rng.randint(2, 4)
    if kind == "POINT":
        return kind, (c(), c())
    if kind == "LINESTRING":
        return kind, line(rng.randint(2, 6))
    if kind == "POLYGON":
        return kind, poly()
    if kind == "MULTIPOINT":
        return kind, [(c(), c()) for _ in range(n)]
    if kind == "MULTILINESTRING":
        return kind, [line(rng.randint(2, 5)) for _ in range(n)]
    if kind == "MULTIPOLYGON":
        return kind, [poly() for _ in range(n)]
    return kind, [("POINT", (c(), c())), ("LINESTRING", line(3)), ("POLYGON", poly())][:n]


def fmt(v):
    s = "%.6f" % v
    return s.rstrip("0").rstrip(".") if "." in s else s


def wkt(g):
    kind, d = g

    def vl(pts):
        return ", ".join(f"{fmt(x)} {fmt(y)}" for x, y in pts)

    def rings(p):
        return ", ".join(f"({vl(r)})" for r in p)
    if kind == "POINT":
        return f"POINT({vl([d])})"
    if kind == "LINESTRING":
        return f"LINESTRING({vl(d)})"
    if kind == "POLYGON":
        return f"POLYGON({rings(d)})"
    if kind == "MULTIPOINT":
        return f"MULTIPOINT({vl(d)})"
    if kind == "MULTILINESTRING":
        return "MULTILINESTRING(" + ", ".join(f"({vl(l)})" for l in d) + ")"
    if kind == "MULTIPOLYGON":
        return "MULTIPOLYGON(" + ", ".join(f"({rings(p)})" for p in d) + ")"
    return "GEOMETRYCOLLECTION(" + ", ".join(wkt(m) for m in d) + ")"


class RoundTrips(unittest.TestCase):
    def setUp(self):
        self.con = connect()

    def test_random_geometries(self):
        rng = random.Random(3)
        for _ in range(200):
            g = random_geometry(rng)
            text = wkt(g)
            with self.subTest(wkt=text):
                row = self.con.execute(
                    "SELECT AsText(GeomFromText(?)), AsBinary(GeomFromWKB(?)), AsFGF(GeomFromFGF(?), ?), "
                    "GeomFromText(?, 9) = GeomFromWKB(?, 9)",
                    (text, wkb(g), fgf(g, 2), 2, text, wkb(g))).fetchone()
                self.assertEqual(row[0], text)
                self.assertEqual(row[1], wkb(g))
                self.assertEqual(row[2], fgf(g, 2))
                self.assertEqual(row[3], 1)

    def test_hostile_blobs(self):
        rng = random.Random(11)
        for _ in range(300):
            g = random_geometry(rng)
            for data in (wkb(g), fgf(g, rng.randint(0, 3)), blob(g)):
                b = bytearray(data)
                for _ in range(rng.randint(1, 4)):
                    b[rng.randrange(len(b))] = rng.randrange(256)
                b = bytes(b[:rng.randint(0, len(b))]) if rng.random() < 0.5 else bytes(b)
                for sql in ("SELECT AsText(GeomFromWKB(?))", "SELECT AsBinary(GeomFromFGF(?))",
                            "SELECT AsSvg(?, 1, 3)", "SELECT AsFGF(?, 3)", "SELECT NumGeometries(?)",
                            "SELECT AsText(GeometryN(?, 2))"):
                    self.con.execute(sql, (b,)).fetchone()


# Type filters of every constructor name, what each accessor does on each
# geometry class, and the exact texts of the serializers on the forms not
# covered elsewhere, through a real connection.
SRID = 4326

# One sample of each type: its WKT, its geometry (tuple form) and its class.
SAMPLES = [
    ("POINT(1 2)", ("POINT", (1, 2))),
    ("LINESTRING(0 0,1 1)", ("LINESTRING", [(0, 0), (1, 1)])),
    ("POLYGON((0 0,1 0,1 1,0 0))", ("POLYGON", [[(0, 0), (1, 0), (1, 1), (0, 0)]])),
    ("MULTIPOINT(1 2,3 4)", ("MULTIPOINT", [(1, 2), (3, 4)])),
    ("MULTILINESTRING((0 0,1 1))", ("MULTILINESTRING", [[(0, 0), (1, 1)]])),
    ("MULTIPOLYGON(((0 0,1 0,1 1,0 0)))", ("MULTIPOLYGON", [[[(0, 0), (1, 0), (1, 1), (0, 0)]]])),
    ("GEOMETRYCOLLECTION(POINT(1 2))", ("GEOMETRYCOLLECTION", [("POINT", (1, 2))])),
]

# Every constructor family with its aliases and the one type it accepts
# (None: any type).
FAMILIES = [
    (("GeomFrom", "GeometryFrom"), None),
    (("PointFrom",), "POINT"),
    (("LineFrom", "LineStringFrom"), "LINESTRING"),
    (("PolyFrom", "PolygonFrom"), "POLYGON"),
    (("MPointFrom", "MultiPointFrom"), "MULTIPOINT"),
    (("MLineFrom", "MultiLineStringFrom"), "MULTILINESTRING"),
    (("MPolyFrom", "MultiPolygonFrom"), "MULTIPOLYGON"),
    (("GeomCollFrom", "GeometryCollectionFrom"), "GEOMETRYCOLLECTION"),
]


def fgf_item(cls, dims, counts, doubles):
    return struct.pack("<ii", cls, dims) + b"".join(struct.pack("<i", c) for c in counts) + \
        b"".join(struct.pack("<d", v) for v in doubles)


class TypeFilters(unittest.TestCase):
    def test_every_name_accepts_only_its_type(self):
        con = connect()
        for names, accepted in FAMILIES:
            for prefix in names:
                for text, geom in SAMPLES:
                    ok = accepted is None or accepted == geom[0]
                    for fmt, data in (("Text", text), ("WKB", wkb(geom)), ("WKB", wkb(geom, ">"))):
                        name = prefix + fmt
                        run_cases(self, con, [
                            (f"SELECT {name}(?)", blob(geom) if ok else None, (data,)),
                            (f"SELECT {name}(?, {SRID})", blob(geom, srid=SRID) if ok else None, (data,)),
                            (f"SELECT {name}(?, '{SRID}')", None, (data,)),
                        ])

    def test_fgf_has_no_type_filter(self):
        con = connect()
        for _, geom in SAMPLES:
            fgf = con.execute("SELECT AsFGF(?, 2)", (blob(geom),)).fetchone()[0]
            run_cases(self, con, [
                ("SELECT GeomFromFGF(?)", blob(geom), (fgf,)),
                (f"SELECT GeomFromFGF(?, {SRID})", blob(geom, srid=SRID), (fgf,)),
                ("SELECT GeomFromFGF(?, 1.5)", None, (fgf,)),
            ])

    def test_header_test_of_the_wkb_constructors(self):
        poly = wkb(SAMPLES[2][1])
        run_cases(self, connect(), [
            # Class codes outside 1 to 7 are refused before decoding.
            ("SELECT GeomFromWKB(?)", None, (b"\x01" + struct.pack("<i", 0) + poly[5:],)),
            ("SELECT GeomFromWKB(?)", None, (b"\x00" + struct.pack(">i", 8) + b"\x00" * 16,)),
            # The class code is read in the header's byte order.
            ("SELECT PolyFromWKB(?)", None, (b"\x01" + struct.pack(">i", 3) + poly[5:],)),
            # A truncated body keeps what was read; nothing read gives NULL.
            ("SELECT GeomFromWKB(?)", blob(("MULTIPOINT", [(1, 2)])),
             (wkb(("MULTIPOINT", [(1, 2), (3, 4)]))[:30],)),
            ("SELECT GeomFromWKB(?)", None, (b"\x01" + struct.pack("<ii", 3, 0),)),
        ])


class FgfReading(unittest.TestCase):
    def test_strictness(self):
        point3 = fgf_item(1, 3, [], [1, 2, 8, 9])
        line = fgf_item(2, 0, [2], [0, 0, 1, 1])
        poly_bad_hole = struct.pack("<iii", 3, 0, 2) + struct.pack("<i", 4) + struct.pack("<8d", 0, 0, 1, 0, 1, 1, 0, 0) \
            + struct.pack("<i", 3) + struct.pack("<6d", 0, 0, 1, 0, 0, 0)
        run_cases(self, connect(), [
            ("SELECT AsText(GeomFromFGF(?))", "POINT(1 2)", (point3,)),
            # Members may each have their own dimension code.
            ("SELECT AsText(GeomFromFGF(?))", "GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1))",
             (struct.pack("<ii", 7, 2) + point3 + line,)),
            # Bytes after the last item are ignored.
            ("SELECT AsText(GeomFromFGF(?))", "LINESTRING(0 0, 1 1)", (line + b"\x00" * 7,)),
            # A collection member of a multi-class is read as its parts.
            ("SELECT AsText(GeomFromFGF(?))", "GEOMETRYCOLLECTION(POINT(1 2))",
             (struct.pack("<ii", 7, 1) + struct.pack("<ii", 4, 1) + point3,)),
            # An empty multi-geometry and a three-vertex interior ring make
            # the whole FGF unreadable.
            ("SELECT GeomFromFGF(?)", None, (struct.pack("<ii", 4, 0),)),
            ("SELECT GeomFromFGF(?)", None, (poly_bad_hole,)),
            ("SELECT GeomFromFGF(?)", None, (struct.pack("<ii", 6, 1) + line,)),
        ])


TRI = [(20, 20), (21, 20), (21, 21), (20, 20)]
PT5 = blob(("POINT", (1, 2)), srid=5)
LINE5 = blob(("LINESTRING", [(0, 0), (2, 1), (3, 3)]), srid=5)
CLOSED_GC = blob(("GEOMETRYCOLLECTION", [("LINESTRING", [(0, 0), (1, 0), (1, 1), (0, 0)])]))
MLINE2 = blob(("MULTILINESTRING", [[(0, 0), (1, 0), (1, 1), (0, 0)], [(5, 5), (6, 6)]]))
MPT2_SRID9 = blob(("MULTIPOINT", [(1, 2), (3, 4)]), srid=9)
MPOLY1 = blob(("MULTIPOLYGON", [[SQUARE, HOLE]]), srid=6)
MPOLY2 = blob(("MULTIPOLYGON", [[SQUARE], [TRI]]))
GC_PT = blob(("GEOMETRYCOLLECTION", [("POINT", (7, 8))]))
GC_MIX = blob(("GEOMETRYCOLLECTION", [("POINT", (1, 2)), ("LINESTRING", [(0, 0), (5, 5)]), ("POLYGON", [TRI])]))
UNKNOWN5 = PT5[:39] + struct.pack("<i", 9) + PT5[43:]


def stored_in_order(srid, entities):
    """A class-7 Nerita BLOB whose entities are stored in the given order
    (the encoder itself always writes points first)."""
    body = b""
    for kind, d in entities:
        if kind == "POINT":
            body += b"\x69" + struct.pack("<idd", 1, *d)
        else:
            body += b"\x69" + struct.pack("<ii", 3, len(d)) + b"".join(
                struct.pack("<i", len(r)) + b"".join(struct.pack("<dd", *p) for p in r) for r in d)
    return (b"\x00\x01" + struct.pack("<idddd", srid, 0, 0, 21, 21) + b"\x7c"
            + struct.pack("<ii", 7, len(entities)) + body + b"\xfe")


class AccessorsByClass(unittest.TestCase):
    def test_single_item_accessors(self):
        run_cases(self, connect(), [
            # X and Y: exactly one point and nothing else, whatever the class.
            ("SELECT X(?)", 7.0, (GC_PT,)),
            ("SELECT Y(?)", 8.0, (GC_PT,)),
            ("SELECT X(?)", None, (LINE5,)),
            ("SELECT X(?)", None, (GC_MIX,)),
            ("SELECT Y(?)", None, (UNKNOWN5,)),
            # The linestring functions: exactly one linestring.
            ("SELECT NumPoints(?)", 4, (CLOSED_GC,)),
            ("SELECT IsClosed(?)", 1, (CLOSED_GC,)),
            ("SELECT IsClosed(?)", 0, (MLINE2,)),
            ("SELECT IsClosed(?)", 0, (UNKNOWN5,)),
            ("SELECT IsClosed(x'')", -1),
            ("SELECT IsEmpty(x'')", 1),
            ("SELECT IsEmpty(5)", -1),
            ("SELECT NumPoints(?)", None, (MLINE2,)),
            ("SELECT StartPoint(?)", None, (MLINE2,)),
            ("SELECT EndPoint(?)", None, (GC_MIX,)),
            ("SELECT PointN(?, 1)", None, (MLINE2,)),
            ("SELECT PointN(?, -1)", None, (LINE5,)),
            ("SELECT PointN(?, 2)", blob(("POINT", (2, 1)), srid=5), (LINE5,)),
            ("SELECT PointN(?, 2147483647)", None, (LINE5,)),
            ("SELECT PointN(?, NULL)", None, (LINE5,)),
            ("SELECT EndPoint(?)", blob(("POINT", (0, 0))), (CLOSED_GC,)),
            # The ring functions: exactly one polygon; rings come back as
            # LINESTRINGs with the input's SRID.
            ("SELECT ExteriorRing(?)", blob(("LINESTRING", SQUARE), srid=6), (MPOLY1,)),
            ("SELECT NumInteriorRings(?)", 1, (MPOLY1,)),
            ("SELECT InteriorRingN(?, 1)", blob(("LINESTRING", HOLE), srid=6), (MPOLY1,)),
            ("SELECT ExteriorRing(?)", None, (MPOLY2,)),
            ("SELECT NumInteriorRing(?)", None, (MPOLY2,)),
            ("SELECT InteriorRingN(?, 1)", None, (MPOLY2,)),
            ("SELECT ExteriorRing(?)", None, (GC_MIX,)),
            ("SELECT InteriorRingN(?, -1)", None, (MPOLY1,)),
            ("SELECT NumInteriorRing(GeomFromText('POLYGON((0 0,1 0,1 1,0 0))'))", 0),
        ])

    def test_geometry_n_and_counts(self):
        reordered = stored_in_order(4, [("POLYGON", [TRI]), ("POINT", (1, 2))])
        run_cases(self, connect(), [
            # Single geometries are their own first item.
            ("SELECT GeometryN(?, 1)", PT5, (PT5,)),
            ("SELECT GeometryN(?, 2)", None, (PT5,)),
            ("SELECT GeometryN(?, 1)", LINE5, (LINE5,)),
            # Items of a multi-geometry come back as single geometries.
            ("SELECT GeometryN(?, 2)", blob(("POINT", (3, 4)), srid=9), (MPT2_SRID9,)),
            ("SELECT GeometryType(GeometryN(?, 1))", "POINT", (MPT2_SRID9,)),
            ("SELECT GeometryN(?, 1)", blob(("POLYGON", [SQUARE, HOLE]), srid=6), (MPOLY1,)),
            ("SELECT GeometryN(?, 3)", blob(("POLYGON", [TRI])), (GC_MIX,)),
            # Numbering runs over points, then linestrings, then polygons,
            # whatever the order of the stored entities.
            ("SELECT GeometryN(?, 1)", blob(("POINT", (1, 2)), srid=4), (reordered,)),
            ("SELECT GeometryN(?, 2)", blob(("POLYGON", [TRI]), srid=4), (reordered,)),
            ("SELECT GeometryN(?, 1)", None, (UNKNOWN5,)),
            ("SELECT GeometryN(?, -1)", None, (MPT2_SRID9,)),
            ("SELECT NumGeometries(?)", 2, (MPOLY2,)),
            ("SELECT NumGeometries(?)", 1, (PT5,)),
            ("SELECT Dimension(?)", 2, (GC_MIX,)),
            ("SELECT Dimension(?)", 1, (MLINE2,)),
            ("SELECT GeometryType(?)", "GEOMETRYCOLLECTION", (GC_PT,)),
            ("SELECT GeometryAliasType(?)", "MULTIPOINT", (GC_PT,)),
            ("SELECT GeometryAliasType(?)", "GEOMETRYCOLLECTION", (GC_MIX,)),
            ("SELECT GeometryAliasType(?)", "MULTILINESTRING", (LINE5,)),
        ])

    def test_envelope_and_srid(self):
        # The stored rectangle is wrong on purpose: Envelope works from the
        # vertices.
        lying = LINE5[:6] + struct.pack("<dddd", -50, -50, 50, 50) + LINE5[38:]
        big_endian = blob(("LINESTRING", [(0, 0), (2, 1), (3, 3)]), srid=5, big_endian=True)
        env = blob(("POLYGON", [[(0, 0), (3, 0), (3, 3), (0, 3), (0, 0)]]))
        run_cases(self, connect(), [
            ("SELECT Envelope(?)", env, (LINE5,)),
            ("SELECT Envelope(?)", env, (lying,)),
            ("SELECT Envelope(?)", env, (big_endian,)),
            ("SELECT Envelope(?)", blob(("POLYGON", [[(1, 2)] * 5])), (PT5,)),
            ("SELECT Envelope(?)", blob(("POLYGON", [[(0, 0), (21, 0), (21, 21), (0, 21), (0, 0)]])), (GC_MIX,)),
            ("SELECT Envelope('x')", None),
            ("SELECT SRID(?)", 5, (big_endian,)),
            ("SELECT SetSRID(?, 7)", blob(("LINESTRING", [(0, 0), (2, 1), (3, 3)]), srid=7), (big_endian,)),
            ("SELECT SetSRID(?, 7)", GC_PT[:2] + struct.pack("<i", 7) + GC_PT[6:], (GC_PT,)),
            ("SELECT SetSRID(?, NULL)", None, (PT5,)),
            ("SELECT SetSRID(?, 7)", None, (UNKNOWN5,)),
            ("SELECT SRID(?)", 5, (UNKNOWN5,)),
        ])


class SerializerTexts(unittest.TestCase):
    def test_wkt_and_wkb_forms(self):
        run_cases(self, connect(), [
            ("SELECT AsText(?)", "GEOMETRYCOLLECTION(POINT(7 8))", (GC_PT,)),
            ("SELECT AsBinary(?)", b"\x01" + struct.pack("<ii", 7, 1) + b"\x01" + struct.pack("<idd", 1, 7, 8),
             (GC_PT,)),
            ("SELECT AsText(?)", "MULTIPOLYGON(((0 0, 10 0, 10 10, 0 10, 0 0)), ((20 20, 21 20, 21 21, 20 20)))",
             (MPOLY2,)),
            ("SELECT AsText(?)", "MULTILINESTRING((0 0, 1 0, 1 1, 0 0), (5 5, 6 6))", (MLINE2,)),
            ("SELECT AsText(?)",
             "GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 5 5), POLYGON((20 20, 21 20, 21 21, 20 20)))",
             (GC_MIX,)),
            ("SELECT AsText(?)", "POLYGON((0 0, 10 0, 10 10, 0 10, 0 0), (1 1, 2 1, 2 2, 1 1))",
             (blob(("POLYGON", [SQUARE, HOLE])),)),
            ("SELECT AsText(GeomFromText('POINT(-0.0000001 1.50)'))", "POINT(-0 1.5)"),
            # Six decimals rounded from the double's exact value.
            ("SELECT AsText(GeomFromText('POINT(2.000000 -10.0000005)'))", "POINT(2 -10.000001)"),
            ("SELECT AsText(GeomFromText('POINT(0.1234565 100.10)'))", "POINT(0.123456 100.1)"),
            # Any magnitude is written in full, in fixed-point notation.
            ("SELECT AsText(GeomFromWKB(?))", f"POINT({int(1e300)} -{int(1e200)})",
             (b"\x01" + struct.pack("<idd", 1, 1e300, -1e200),)),
            ("SELECT AsText(?)", None, (UNKNOWN5,)),  # no items: no classic WKT (was "GEOMETRYCOLLECTION()")
        ])

    def test_unfilled_ring_slots_write_nothing(self):
        # A polygon announcing more rings than its bytes hold keeps empty
        # interior slots; their vertices are the ring's whole text, so an
        # empty slot leaves no trace in WKT or SVG.
        ring = struct.pack("<i", 4) + struct.pack("<8d", 0, 0, 1, 0, 1, 1, 0, 0)
        two_rings = b"\x01" + struct.pack("<ii", 3, 3) + ring
        run_cases(self, connect(), [
            ("SELECT NumInteriorRings(GeomFromWKB(?))", 2, (two_rings,)),
            ("SELECT AsText(GeomFromWKB(?))", "POLYGON((0 0, 1 0, 1 1, 0 0))", (two_rings,)),
            ("SELECT AsText(GeomFromText(AsText(GeomFromWKB(?))))", "POLYGON((0 0, 1 0, 1 1, 0 0))", (two_rings,)),
            ("SELECT AsSvg(GeomFromWKB(?))", "M 0 -0 1 -0 1 -1 z ", (two_rings,)),
            ("SELECT AsText(GeomFromWKB(?))", "MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)), ((0 0, 1 0, 1 1, 0 0)))",
             (b"\x01" + struct.pack("<ii", 6, 2) + b"\x01" + struct.pack("<ii", 3, 1) + ring
              + b"\x01" + struct.pack("<ii", 3, 2) + ring,)),
        ])

    def test_svg_forms(self):
        lines_and_polygon = blob(("GEOMETRYCOLLECTION", [("LINESTRING", [(0, 0), (1, 1)]),
                                                         ("LINESTRING", [(2, 2), (3, 3)]),
                                                         ("POLYGON", [[(0, 0), (1, 0), (1, 1), (0, 0)]])]))
        run_cases(self, connect(), [
            ("SELECT AsSvg(?)", "M 0 -0 1 -0 1 -1 0 -0 M 5 -5 6 -6 ", (MLINE2,)),
            ("SELECT AsSvg(?, 1)", "M 0 -0 l 1 -0 0 -1 -1 1 M 5 -5 l 1 -1 ", (MLINE2,)),
            ("SELECT AsSvg(?)", "M 0 -0 10 -0 10 -10 0 -10 z M 1 -1 2 -1 2 -2 z ", (MPOLY1,)),
            ("SELECT AsSvg(?)", "M 0 -0 10 -0 10 -10 0 -10 z M 20 -20 21 -20 21 -21 z ", (MPOLY2,)),
            ("SELECT AsSvg(?, 1)", 'x="1" y="-2",x="3" y="-4"', (MPT2_SRID9,)),
            ("SELECT AsSvg(?, 1)", 'x="1" y="-2";M 0 -0 l 5 -5 M 20 -20 l 1 -0 0 -1 z ', (GC_MIX,)),
            ("SELECT AsSvg(?)", "M 0 -0 1 -1 ;M 2 -2 3 -3 M 0 -0 1 -0 1 -1 z ", (lines_and_polygon,)),
            ("SELECT AsSvg(?, 0, 2)", 'cx="1.25" cy="-2.5"',
             (blob(("POINT", (1.25, 2.5))),)),
            ("SELECT AsSvg(?, 0, 1)", 'cx="1.2" cy="-0.1"', (blob(("POINT", (1.25, 0.125))),)),
            ("SELECT AsSvg(?, NULL)", None, (PT5,)),
            ("SELECT AsSvg(?, 1, NULL)", None, (PT5,)),
            ("SELECT AsSvg('x')", None),
        ])

    def test_only_asfgf_writes_diagnostics(self):
        con = connect()
        quiet = ["SELECT GeomFromText('POINT(1)')", "SELECT PointFromText('LINESTRING(0 0,1 1)')",
                 "SELECT GeomFromWKB(x'0201000000')", "SELECT GeomFromFGF(x'01000000')",
                 "SELECT AsText('x')", "SELECT AsSvg(x'00', 1, 3)", "SELECT AsBinary(x'00')",
                 "SELECT PointN(GeomFromText('LINESTRING(0 0,1 1)'), 5)", "SELECT AsFGF(NULL, 9)",
                 "SELECT AsFGF('POINT(1 2)', 'x')"]
        with CapturedStderr() as err:
            for sql in quiet:
                self.assertIsNone(con.execute(sql).fetchone()[0], sql)
        self.assertEqual(err.text, "")
        with CapturedStderr() as err:
            for arg in ("NULL", "1.0", "x'01'"):
                self.assertIsNone(con.execute(f"SELECT AsFGF(?, {arg})", (PT5,)).fetchone()[0])
            for arg in ("-1", "4"):
                self.assertIsNone(con.execute(f"SELECT AsFGF(?, {arg})", (PT5,)).fetchone()[0])
        self.assertEqual(err.text,
                         "AsFGF() error: argument 2 [geom_coords] is not of the Integer type\n" * 3
                         + "AsFGF() error: argument 2 [geom_coords] out of range [0,1,2,3]\n" * 2)


if __name__ == "__main__":
    harness.main()
