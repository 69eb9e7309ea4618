"""Collections keep every member: a multi-geometry or a nested collection
inside a GEOMETRYCOLLECTION is read as its parts, in order, from WKT, WKB
and FGF; both MULTIPOINT forms are read by every WKT reader.  Inputs come
from shapely (GEOS's own writers); the expected BLOB is built in Python from
shapely's view of the geometry."""
import random
import struct
import unittest

from shapely import wkb, wkt
from shapely.geometry import GeometryCollection, LineString, MultiLineString, MultiPoint, MultiPolygon, Point, Polygon

import harness
from harness import blob, connect, run_cases

EXAMPLE = "GEOMETRYCOLLECTION(POLYGON((0 0, 10 0, 10 10, 0 10, 0 0)), MULTIPOINT(0 2, 0 5))"
EXAMPLE_TEXT = "GEOMETRYCOLLECTION(POINT(0 2), POINT(0 5), POLYGON((0 0, 10 0, 10 10, 0 10, 0 0)))"


def random_member(rng, depth):
    def pt():
        return (rng.randint(-50, 50) / 2, rng.randint(-50, 50) / 2)

    def square():
        x, y = pt()
        s = rng.randint(1, 5)
        return Polygon([(x, y), (x + s, y), (x + s, y + s), (x, y + s)])

    kind = rng.choice(["point", "line", "polygon", "mpoint", "mline", "mpoly", "gc"] if depth < 4 else
                      ["point", "line", "polygon", "mpoint"])
    if kind == "point":
        return Point(pt())
    if kind == "line":
        return LineString([pt() for _ in range(rng.randint(2, 4))])
    if kind == "polygon":
        return square()
    if kind == "mpoint":
        return MultiPoint([pt() for _ in range(rng.randint(1, 4))])
    if kind == "mline":
        return MultiLineString([[pt(), pt()] for _ in range(rng.randint(1, 3))])
    if kind == "mpoly":
        return MultiPolygon([square() for _ in range(rng.randint(1, 3))])
    return GeometryCollection([random_member(rng, depth + 1) for _ in range(rng.randint(1, 3))])


def fgf(g):
    """FGF of a shapely geometry (XY)."""
    t = g.geom_type
    if t == "Point":
        return struct.pack("<iidd", 1, 0, g.x, g.y)
    if t == "LineString":
        return struct.pack("<iii", 2, 0, len(g.coords)) + b"".join(struct.pack("<dd", *c) for c in g.coords)
    if t == "Polygon":
        rings = [g.exterior] + list(g.interiors)
        out = struct.pack("<iii", 3, 0, len(rings))
        for r in rings:
            out += struct.pack("<i", len(r.coords)) + b"".join(struct.pack("<dd", *c) for c in r.coords)
        return out
    code = {"MultiPoint": 4, "MultiLineString": 5, "MultiPolygon": 6, "GeometryCollection": 7}[t]
    return struct.pack("<ii", code, len(g.geoms)) + b"".join(fgf(m) for m in g.geoms)


class CollectionMembers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.con = connect()

    def one(self, sql, *args):
        return self.con.execute(sql, args).fetchone()[0]

    def test_example_from_every_format(self):
        shape = wkt.loads(EXAMPLE)
        run_cases(self, self.con, [
            ("SELECT AsText(GeomFromText(?))", EXAMPLE_TEXT, (EXAMPLE,)),
            ("SELECT AsText(GeomCollFromText(?))", EXAMPLE_TEXT, (EXAMPLE,)),
            ("SELECT AsText(GeomFromWKB(?))", EXAMPLE_TEXT, (shape.wkb,)),
            ("SELECT AsText(GeomFromWKB(?))", EXAMPLE_TEXT, (wkb.dumps(shape, big_endian=True),)),
            ("SELECT AsText(GeomCollFromWKB(?))", EXAMPLE_TEXT, (shape.wkb,)),
            ("SELECT AsText(GeomFromFGF(?))", EXAMPLE_TEXT, (fgf(shape),)),
            ("SELECT NumGeometries(GeomFromText(?))", 3, (EXAMPLE,)),
        ])
        # What AsBinary gives back holds all three members for an outside reader.
        back = wkb.loads(self.one("SELECT AsBinary(GeomFromText(?))", EXAMPLE))
        self.assertEqual(len(back.geoms), 3)
        self.assertTrue(back.equals(GeometryCollection([Point(0, 2), Point(0, 5), shape.geoms[0]])))

    def test_random_nested_collections_equal_their_flattened_form(self):
        rng = random.Random(15)
        for _ in range(200):
            shape = GeometryCollection([random_member(rng, 1) for _ in range(rng.randint(1, 4))])
            expected = blob(shape, 4326)  # flattened members, points first, each kind in order
            with self.subTest(wkt=shape.wkt):
                self.assertEqual(self.one("SELECT GeomFromText(?, 4326)", shape.wkt), expected)
                self.assertEqual(self.one("SELECT GeomFromWKB(?, 4326)", shape.wkb), expected)
                self.assertEqual(self.one("SELECT SetSrid(GeomFromFGF(?), 4326)", fgf(shape)), expected)

    def test_multipoint_forms(self):
        two = blob(("MULTIPOINT", [(1, 2), (3, 4)]))
        for text in ["MULTIPOINT((1 2), (3 4))", "MULTIPOINT(1 2, 3 4)", "MULTIPOINT ((1 2),3 4)",
                     "multipoint( ( 1 2 ) , ( 3 4 ) )"]:
            with self.subTest(text=text):
                self.assertEqual(self.one("SELECT GeomFromText(?)", text), two)
                self.assertEqual(self.one("SELECT MPointFromText(?)", text), two)
        run_cases(self, self.con, [
            ("SELECT AsText(GeomFromText(?))", "GEOMETRYCOLLECTION(POINT(1 2), POINT(3 4), LINESTRING(0 0, 1 1))",
             ("GEOMETRYCOLLECTION(MULTIPOINT((1 2), (3 4)), LINESTRING(0 0, 1 1))",)),
            # The polygon builders read WKT through the same parser.
            ("SELECT AsText(BdMPolyFromText(?))", "MULTIPOLYGON(((0 0, 1 1, 1 0, 0 0)))",
             ("GEOMETRYCOLLECTION(MULTILINESTRING((0 0, 1 0, 1 1, 0 0)))",)),
            ("SELECT GeomFromText(?)", None, ("MULTIPOINT((1 2) (3 4))",)),
            ("SELECT GeomFromText(?)", None, ("MULTIPOINT((1 2 3))",)),
        ])

    def test_nesting_past_the_bound_is_refused(self):
        def nested(n):
            return "GEOMETRYCOLLECTION(" * n + "POINT(1 2)" + ")" * n

        def nested_wkb(n):
            return (b"\x01" + struct.pack("<ii", 7, 1)) * n + Point(1, 2).wkb

        run_cases(self, self.con, [
            ("SELECT AsText(GeomFromText(?))", "GEOMETRYCOLLECTION(POINT(1 2))", (nested(32),)),
            ("SELECT GeomFromText(?)", None, (nested(33),)),
            ("SELECT GeomFromText(?)", None, (nested(100000),)),
            ("SELECT AsText(GeomFromWKB(?))", "GEOMETRYCOLLECTION(POINT(1 2))", (nested_wkb(32),)),
            ("SELECT GeomFromWKB(?)", None, (nested_wkb(33),)),
            ("SELECT GeomFromWKB(?)", None, (nested_wkb(100000),)),
            ("SELECT GeomFromFGF(?)", None, (struct.pack("<ii", 7, 1) * 100000 + struct.pack("<iidd", 1, 0, 1, 2),)),
        ])


if __name__ == "__main__":
    unittest.main()
