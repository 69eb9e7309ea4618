"""Constructors from WKT, WKB and FGF, the serializers AsText, AsBinary,
AsSvg and AsFGF, and the geometry accessors, through a real connection."""
import random
import struct
import unittest

import harness
from harness import Error, Kind, blob, connect, decode, run_cases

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


def wkb_point(x, y, e="<"):
    return (b"\x01" if e == "<" else b"\x00") + struct.pack(e + "idd", 1, x, y)


def wkb_multipolygon():
    ring = struct.pack("<i", 4) + b"".join(struct.pack("<dd", *p) for p in [(0, 0), (1, 0), (1, 1), (0, 0)])
    poly = b"\x01" + struct.pack("<ii", 3, 1) + ring
    return b"\x01" + struct.pack("<ii", 6, 1) + poly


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


def wkb(g):
    kind, d = g
    code = harness.CODES[kind]

    def body(k, d):
        if k == "POINT":
            return struct.pack("<dd", *d)
        if k == "LINESTRING":
            return struct.pack("<i", len(d)) + b"".join(struct.pack("<dd", *p) for p in d)
        return struct.pack("<i", len(d)) + b"".join(body("LINESTRING", r) for r in d)
    if code <= 3:
        return b"\x01" + struct.pack("<i", code) + body(kind, d)
    single = {"MULTIPOINT": "POINT", "MULTILINESTRING": "LINESTRING", "MULTIPOLYGON": "POLYGON"}
    members = [(single[kind], m) for m in d] if kind in single else d
    return (b"\x01" + struct.pack("<ii", code, len(members))
            + b"".join(b"\x01" + struct.pack("<i", harness.CODES[k]) + body(k, m) for k, m in members))


def fgf(g, dims):
    kind, d = g
    extra = {0: 0, 1: 1, 2: 1, 3: 2}[dims]

    def verts(pts):
        return b"".join(struct.pack("<dd", *p) + b"\x00" * 8 * extra for p in pts)

    def item(k, d):
        head = struct.pack("<ii", harness.CODES[k], dims)
        if k == "POINT":
            return head + verts([d])
        if k == "LINESTRING":
            return head + struct.pack("<i", len(d)) + verts(d)
        return head + struct.pack("<i", len(d)) + b"".join(struct.pack("<i", len(r)) + verts(r) for r in d)
    code = harness.CODES[kind]
    if code <= 3:
        return item(kind, d)
    single = {"MULTIPOINT": "POINT", "MULTILINESTRING": "LINESTRING", "MULTIPOLYGON": "POLYGON"}
    members = [(single[kind], m) for m in d] if kind in single else d
    return struct.pack("<ii", code, len(members)) + b"".join(item(k, m) for k, m in members)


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


if __name__ == "__main__":
    harness.main()
