"""Type filters of every constructor name, what each accessor does on each
geometry class, and the exact texts of the serializers on the forms not
covered elsewhere, through a real connection."""
import struct
import unittest

import harness
from harness import CapturedStderr, blob, connect, run_cases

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


def wkb(geom, e="<"):
    """WKB of a geometry in tuple form, in byte order e."""
    kind, d = geom
    order = b"\x01" if e == "<" else b"\x00"

    def ring(r):
        return struct.pack(e + "i", len(r)) + b"".join(struct.pack(e + "dd", *p) for p in r)

    def body(k, d):
        if k == "POINT":
            return struct.pack(e + "dd", *d)
        if k == "LINESTRING":
            return ring(d)
        return struct.pack(e + "i", len(d)) + b"".join(ring(r) for r in d)

    code = harness.CODES[kind]
    if code <= 3:
        return order + struct.pack(e + "i", code) + body(kind, d)
    single = {"MULTIPOINT": "POINT", "MULTILINESTRING": "LINESTRING", "MULTIPOLYGON": "POLYGON"}
    members = [(single[kind], m) for m in d] if kind in single else d
    return (order + struct.pack(e + "ii", code, len(members))
            + b"".join(order + struct.pack(e + "i", harness.CODES[k]) + body(k, m) for k, m in members))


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


SQUARE = [(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]
HOLE = [(1, 1), (2, 1), (2, 2), (1, 1)]
TRI = [(20, 20), (21, 20), (21, 21), (20, 20)]
PT = blob(("POINT", (1, 2)), srid=5)
LINE = blob(("LINESTRING", [(0, 0), (2, 1), (3, 3)]), srid=5)
CLOSED_GC = blob(("GEOMETRYCOLLECTION", [("LINESTRING", [(0, 0), (1, 0), (1, 1), (0, 0)])]))
MLINE2 = blob(("MULTILINESTRING", [[(0, 0), (1, 0), (1, 1), (0, 0)], [(5, 5), (6, 6)]]))
MPT2 = blob(("MULTIPOINT", [(1, 2), (3, 4)]), srid=9)
MPOLY1 = blob(("MULTIPOLYGON", [[SQUARE, HOLE]]), srid=6)
MPOLY2 = blob(("MULTIPOLYGON", [[SQUARE], [TRI]]))
GC_PT = blob(("GEOMETRYCOLLECTION", [("POINT", (7, 8))]))
GC_MIX = blob(("GEOMETRYCOLLECTION", [("POINT", (1, 2)), ("LINESTRING", [(0, 0), (5, 5)]), ("POLYGON", [TRI])]))
UNKNOWN = PT[:39] + struct.pack("<i", 9) + PT[43:]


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
            ("SELECT X(?)", None, (LINE,)),
            ("SELECT X(?)", None, (GC_MIX,)),
            ("SELECT Y(?)", None, (UNKNOWN,)),
            # The linestring functions: exactly one linestring.
            ("SELECT NumPoints(?)", 4, (CLOSED_GC,)),
            ("SELECT IsClosed(?)", 1, (CLOSED_GC,)),
            ("SELECT IsClosed(?)", 0, (MLINE2,)),
            ("SELECT IsClosed(?)", 0, (UNKNOWN,)),
            ("SELECT IsClosed(x'')", -1),
            ("SELECT IsEmpty(x'')", 1),
            ("SELECT IsEmpty(5)", -1),
            ("SELECT NumPoints(?)", None, (MLINE2,)),
            ("SELECT StartPoint(?)", None, (MLINE2,)),
            ("SELECT EndPoint(?)", None, (GC_MIX,)),
            ("SELECT PointN(?, 1)", None, (MLINE2,)),
            ("SELECT PointN(?, -1)", None, (LINE,)),
            ("SELECT PointN(?, 2)", blob(("POINT", (2, 1)), srid=5), (LINE,)),
            ("SELECT PointN(?, 2147483647)", None, (LINE,)),
            ("SELECT PointN(?, NULL)", None, (LINE,)),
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
            ("SELECT GeometryN(?, 1)", PT, (PT,)),
            ("SELECT GeometryN(?, 2)", None, (PT,)),
            ("SELECT GeometryN(?, 1)", LINE, (LINE,)),
            # Items of a multi-geometry come back as single geometries.
            ("SELECT GeometryN(?, 2)", blob(("POINT", (3, 4)), srid=9), (MPT2,)),
            ("SELECT GeometryType(GeometryN(?, 1))", "POINT", (MPT2,)),
            ("SELECT GeometryN(?, 1)", blob(("POLYGON", [SQUARE, HOLE]), srid=6), (MPOLY1,)),
            ("SELECT GeometryN(?, 3)", blob(("POLYGON", [TRI])), (GC_MIX,)),
            # Numbering runs over points, then linestrings, then polygons,
            # whatever the order of the stored entities.
            ("SELECT GeometryN(?, 1)", blob(("POINT", (1, 2)), srid=4), (reordered,)),
            ("SELECT GeometryN(?, 2)", blob(("POLYGON", [TRI]), srid=4), (reordered,)),
            ("SELECT GeometryN(?, 1)", None, (UNKNOWN,)),
            ("SELECT GeometryN(?, -1)", None, (MPT2,)),
            ("SELECT NumGeometries(?)", 2, (MPOLY2,)),
            ("SELECT NumGeometries(?)", 1, (PT,)),
            ("SELECT Dimension(?)", 2, (GC_MIX,)),
            ("SELECT Dimension(?)", 1, (MLINE2,)),
            ("SELECT GeometryType(?)", "GEOMETRYCOLLECTION", (GC_PT,)),
            ("SELECT GeometryAliasType(?)", "MULTIPOINT", (GC_PT,)),
            ("SELECT GeometryAliasType(?)", "GEOMETRYCOLLECTION", (GC_MIX,)),
            ("SELECT GeometryAliasType(?)", "MULTILINESTRING", (LINE,)),
        ])

    def test_envelope_and_srid(self):
        # The stored rectangle is wrong on purpose: Envelope works from the
        # vertices.
        lying = LINE[:6] + struct.pack("<dddd", -50, -50, 50, 50) + LINE[38:]
        big_endian = blob(("LINESTRING", [(0, 0), (2, 1), (3, 3)]), srid=5, big_endian=True)
        env = blob(("POLYGON", [[(0, 0), (3, 0), (3, 3), (0, 3), (0, 0)]]))
        run_cases(self, connect(), [
            ("SELECT Envelope(?)", env, (LINE,)),
            ("SELECT Envelope(?)", env, (lying,)),
            ("SELECT Envelope(?)", env, (big_endian,)),
            ("SELECT Envelope(?)", blob(("POLYGON", [[(1, 2)] * 5])), (PT,)),
            ("SELECT Envelope(?)", blob(("POLYGON", [[(0, 0), (21, 0), (21, 21), (0, 21), (0, 0)]])), (GC_MIX,)),
            ("SELECT Envelope('x')", None),
            ("SELECT SRID(?)", 5, (big_endian,)),
            ("SELECT SetSRID(?, 7)", blob(("LINESTRING", [(0, 0), (2, 1), (3, 3)]), srid=7), (big_endian,)),
            ("SELECT SetSRID(?, 7)", GC_PT[:2] + struct.pack("<i", 7) + GC_PT[6:], (GC_PT,)),
            ("SELECT SetSRID(?, NULL)", None, (PT,)),
            ("SELECT SetSRID(?, 7)", None, (UNKNOWN,)),
            ("SELECT SRID(?)", 5, (UNKNOWN,)),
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
            ("SELECT AsText(?)", None, (UNKNOWN,)),  # no items: no classic WKT (was "GEOMETRYCOLLECTION()")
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
            ("SELECT AsSvg(?, 1)", 'x="1" y="-2",x="3" y="-4"', (MPT2,)),
            ("SELECT AsSvg(?, 1)", 'x="1" y="-2";M 0 -0 l 5 -5 M 20 -20 l 1 -0 0 -1 z ', (GC_MIX,)),
            ("SELECT AsSvg(?)", "M 0 -0 1 -1 ;M 2 -2 3 -3 M 0 -0 1 -0 1 -1 z ", (lines_and_polygon,)),
            ("SELECT AsSvg(?, 0, 2)", 'cx="1.25" cy="-2.5"',
             (blob(("POINT", (1.25, 2.5))),)),
            ("SELECT AsSvg(?, 0, 1)", 'cx="1.2" cy="-0.1"', (blob(("POINT", (1.25, 0.125))),)),
            ("SELECT AsSvg(?, NULL)", None, (PT,)),
            ("SELECT AsSvg(?, 1, NULL)", None, (PT,)),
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
                self.assertIsNone(con.execute(f"SELECT AsFGF(?, {arg})", (PT,)).fetchone()[0])
            for arg in ("-1", "4"):
                self.assertIsNone(con.execute(f"SELECT AsFGF(?, {arg})", (PT,)).fetchone()[0])
        self.assertEqual(err.text,
                         "AsFGF() error: argument 2 [geom_coords] is not of the Integer type\n" * 3
                         + "AsFGF() error: argument 2 [geom_coords] out of range [0,1,2,3]\n" * 2)


if __name__ == "__main__":
    harness.main()
