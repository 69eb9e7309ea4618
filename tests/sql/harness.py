"""Shared helpers for the SQL tests: a connection that loads the built
library the way a user does, Nerita BLOB encoding/decoding in Python, and a
table-driven case runner.

A case is a tuple (sql, expected[, params]).  `sql` returns one row whose
first column is compared with `expected`:
  - a plain Python value: same value and same storage class (int is INTEGER,
    float is REAL, str is TEXT, bytes is BLOB, None is NULL);
  - Approx(value, tol): a REAL close to value;
  - Kind('blob'): only the storage class is checked;
  - Error('text'): the statement must fail with an engine error containing
    the text;
  - a callable: called with the value, must return True.
"""
import math
import os
import sqlite3
import struct
import subprocess
import sys
import unittest

LIB = os.environ.get("NERITA_LIB", os.path.join(os.path.dirname(__file__), "..", "..", "build", "libnerita.so"))
SOURCE_DIR = os.environ.get("NERITA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SANITIZED = os.environ.get("NERITA_SANITIZED") == "1"

DBL_MAX = sys.float_info.max


def connect(path=":memory:"):
    con = sqlite3.connect(path)
    con.enable_load_extension(True)
    con.load_extension(LIB)
    return con


def run_sqlite_shell(sql, db=":memory:", load=True):
    """Runs the sqlite3 shell on `sql` (after .load of the library); returns
    (stdout, stderr)."""
    script = (f".load {LIB}\n" if load else "") + sql
    p = subprocess.run(["sqlite3", db], input=script, capture_output=True, text=True, timeout=120)
    return p.stdout, p.stderr


class Approx:
    def __init__(self, value, tol=1e-9):
        self.value, self.tol = value, tol

    def __repr__(self):
        return f"Approx({self.value!r})"


class Kind:
    def __init__(self, name):
        self.name = name


class Error:
    def __init__(self, text=""):
        self.text = text


_KINDS = {int: "integer", float: "real", str: "text", bytes: "blob", type(None): "null"}


def storage_class(value):
    return _KINDS[type(value)]


def check_value(test, got, expected, msg=None):
    if isinstance(expected, Approx):
        test.assertIsInstance(got, float, msg)
        if math.isnan(expected.value):
            test.assertTrue(math.isnan(got), msg)
        else:
            test.assertTrue(abs(got - expected.value) <= expected.tol * max(1.0, abs(expected.value)),
                            f"{got!r} != {expected!r} {msg or ''}")
    elif isinstance(expected, Kind):
        test.assertEqual(storage_class(got), expected.name, msg)
    elif callable(expected) and not isinstance(expected, type):
        test.assertTrue(expected(got), f"check failed on {got!r} {msg or ''}")
    else:
        test.assertEqual(storage_class(got), storage_class(expected), f"{got!r} vs {expected!r} {msg or ''}")
        test.assertEqual(got, expected, msg)


def run_cases(test, con, cases):
    for case in cases:
        sql, expected = case[0], case[1]
        params = case[2] if len(case) > 2 else ()
        with test.subTest(sql=sql):
            if isinstance(expected, Error):
                with test.assertRaises(sqlite3.Error) as cm:
                    con.execute(sql, params).fetchall()
                test.assertIn(expected.text, str(cm.exception))
            else:
                row = con.execute(sql, params).fetchone()
                test.assertIsNotNone(row, sql)
                check_value(test, row[0], expected, sql)


# ---- Nerita BLOB in Python ---------------------------------------------------
# Geometries are given as plain tuples:
#   ("POINT", (x, y)), ("LINESTRING", [(x, y), ...]),
#   ("POLYGON", [ring, ring, ...]) with ring = [(x, y), ...],
#   ("MULTIPOINT", [pt...]), ("MULTILINESTRING", [line...]),
#   ("MULTIPOLYGON", [polygon...]), ("GEOMETRYCOLLECTION", [geometry...])
# or as shapely geometries.

CODES = {"POINT": 1, "LINESTRING": 2, "POLYGON": 3, "MULTIPOINT": 4, "MULTILINESTRING": 5,
         "MULTIPOLYGON": 6, "GEOMETRYCOLLECTION": 7}


def _from_shapely(g):
    t = g.geom_type.upper()
    if t == "POINT":
        return ("POINT", (g.x, g.y))
    if t in ("LINESTRING", "LINEARRING"):
        return ("LINESTRING", [c[:2] for c in g.coords])
    if t == "POLYGON":
        return ("POLYGON", [[c[:2] for c in g.exterior.coords]] + [[c[:2] for c in r.coords] for r in g.interiors])
    if t == "MULTIPOINT":
        return ("MULTIPOINT", [(p.x, p.y) for p in g.geoms])
    if t == "MULTILINESTRING":
        return ("MULTILINESTRING", [[c[:2] for c in l.coords] for l in g.geoms])
    if t == "MULTIPOLYGON":
        return ("MULTIPOLYGON", [_from_shapely(p)[1] for p in g.geoms])
    return ("GEOMETRYCOLLECTION", [_from_shapely(x) for x in g.geoms])


def _items(geom):
    """Flattens a geometry into (points, lines, polygons) lists."""
    kind, data = geom
    pts, lines, polys = [], [], []
    if kind == "POINT":
        pts.append(data)
    elif kind == "LINESTRING":
        lines.append(data)
    elif kind == "POLYGON":
        polys.append(data)
    elif kind == "MULTIPOINT":
        pts.extend(data)
    elif kind == "MULTILINESTRING":
        lines.extend(data)
    elif kind == "MULTIPOLYGON":
        polys.extend(data)
    else:
        for sub in data:
            p, l, g = _items(sub if isinstance(sub, tuple) and isinstance(sub[0], str) else _from_shapely(sub))
            pts += p
            lines += l
            polys += g
    return pts, lines, polys


def blob(geom, srid=-1, big_endian=False):
    """Nerita BLOB of a geometry (tuple form or shapely)."""
    if not (isinstance(geom, tuple) and isinstance(geom[0], str)):
        geom = _from_shapely(geom)
    kind = geom[0]
    cls = CODES[kind]
    pts, lines, polys = _items(geom)
    e = ">" if big_endian else "<"
    xs, ys = [], []
    for x, y in pts:
        xs.append(x); ys.append(y)
    for l in lines:
        for x, y in l:
            xs.append(x); ys.append(y)
    for p in polys:
        for x, y in p[0]:
            xs.append(x); ys.append(y)
    mbr = (min(xs), min(ys), max(xs), max(ys)) if xs else (DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX)

    def ring(r):
        return struct.pack(e + "i", len(r)) + b"".join(struct.pack(e + "dd", x, y) for x, y in r)

    def poly(p):
        return struct.pack(e + "i", len(p)) + b"".join(ring(r) for r in p)

    if cls == 1:
        body = struct.pack(e + "dd", *pts[0])
    elif cls == 2:
        body = ring(lines[0])
    elif cls == 3:
        body = poly(polys[0])
    else:
        ents = [b"\x69" + struct.pack(e + "idd", 1, x, y) for x, y in pts]
        ents += [b"\x69" + struct.pack(e + "i", 2) + ring(l) for l in lines]
        ents += [b"\x69" + struct.pack(e + "i", 3) + poly(p) for p in polys]
        body = struct.pack(e + "i", len(ents)) + b"".join(ents)
    header = b"\x00" + (b"\x00" if big_endian else b"\x01") + struct.pack(e + "idddd", srid, *mbr) + b"\x7c"
    return header + struct.pack(e + "i", cls) + body + b"\xfe"


def decode(b):
    """Decodes a well-formed Nerita BLOB: dict with srid, mbr, cls, items
    (points, lines, polygons) and geom (tuple form)."""
    assert b[0] == 0 and b[-1] == 0xFE and b[38] == 0x7C, b
    e = "<" if b[1] == 1 else ">"
    srid, minx, miny, maxx, maxy = struct.unpack_from(e + "idddd", b, 2)
    cls = struct.unpack_from(e + "i", b, 39)[0]
    off = 43

    def rd(fmt):
        nonlocal off
        v = struct.unpack_from(e + fmt, b, off)
        off += struct.calcsize(e + fmt)
        return v

    def ring():
        (n,) = rd("i")
        return [rd("dd") for _ in range(n)]

    def poly():
        (r,) = rd("i")
        return [ring() for _ in range(r)]

    pts, lines, polys = [], [], []
    if len(b) == 45 and b[43] == 0:
        # An EMPTY geometry: its class code, one 0x00 byte and no items.
        off = 44
        names = {1: "POINT", 2: "LINESTRING", 3: "POLYGON", 4: "MULTIPOINT", 5: "MULTILINESTRING",
                 6: "MULTIPOLYGON", 7: "GEOMETRYCOLLECTION"}
        return {"srid": srid, "mbr": (minx, miny, maxx, maxy), "cls": cls, "type": names.get(cls),
                "points": [], "lines": [], "polygons": [], "geom": ("GEOMETRYCOLLECTION", []), "empty": True}
    if cls == 1:
        pts.append(rd("dd"))
    elif cls == 2:
        lines.append(ring())
    elif cls == 3:
        polys.append(poly())
    else:
        (n,) = rd("i")
        for _ in range(n):
            off += 1
            (c,) = rd("i")
            if c == 1:
                pts.append(rd("dd"))
            elif c == 2:
                lines.append(ring())
            else:
                polys.append(poly())
    assert off == len(b) - 1, "trailing bytes"
    names = {1: "POINT", 2: "LINESTRING", 3: "POLYGON", 4: "MULTIPOINT", 5: "MULTILINESTRING",
             6: "MULTIPOLYGON", 7: "GEOMETRYCOLLECTION"}
    if cls == 1:
        geom = ("POINT", pts[0])
    elif cls == 2:
        geom = ("LINESTRING", lines[0])
    elif cls == 3:
        geom = ("POLYGON", polys[0])
    elif cls == 4:
        geom = ("MULTIPOINT", pts)
    elif cls == 5:
        geom = ("MULTILINESTRING", lines)
    elif cls == 6:
        geom = ("MULTIPOLYGON", polys)
    else:
        geom = ("GEOMETRYCOLLECTION", [("POINT", p) for p in pts] + [("LINESTRING", l) for l in lines]
                + [("POLYGON", p) for p in polys])
    return {"srid": srid, "mbr": (minx, miny, maxx, maxy), "cls": cls, "type": names.get(cls),
            "points": pts, "lines": lines, "polygons": polys, "geom": geom}


def to_shapely(b):
    """shapely geometry of a Nerita BLOB."""
    from shapely import geometry as sg
    d = decode(b)

    def mk(g):
        kind, data = g
        if kind == "POINT":
            return sg.Point(data)
        if kind == "LINESTRING":
            return sg.LineString(data)
        if kind == "POLYGON":
            return sg.Polygon(data[0], data[1:])
        if kind == "MULTIPOINT":
            return sg.MultiPoint(data)
        if kind == "MULTILINESTRING":
            return sg.MultiLineString(data)
        if kind == "MULTIPOLYGON":
            return sg.MultiPolygon([sg.Polygon(p[0], p[1:]) for p in data])
        return sg.GeometryCollection([mk(x) for x in data])
    return mk(d["geom"])


def main():
    unittest.main(verbosity=1)


class CapturedStderr:
    """Captures what the library writes to the process's standard error
    (file descriptor 2) inside a with-block; the text is in .text."""

    def __enter__(self):
        import tempfile
        sys.stderr.flush()
        self._file = tempfile.TemporaryFile(mode="w+b")
        self._saved = os.dup(2)
        os.dup2(self._file.fileno(), 2)
        self.text = ""
        return self

    def __exit__(self, *exc):
        sys.stderr.flush()
        os.dup2(self._saved, 2)
        os.close(self._saved)
        self._file.seek(0)
        self.text = self._file.read().decode("utf-8", "replace")
        self._file.close()
        return False
