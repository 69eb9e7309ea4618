"""Geometries reach the engine and come back exactly as through WKB: every
answer equals what the engine gives for the geometry's own WKB ("AsBinary"),
decoded back with "GeomFromWKB"."""
import itertools
import unittest

from shapely import wkb

import harness
from harness import blob, connect
from test_spatial_ops import engine_call, random_geometries


class WkbPath(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.con = connect()
        cls.blobs = [blob(g, 4326) for g in random_geometries(seed=9)]

    def one(self, sql, *args):
        return self.con.execute(sql, args).fetchone()[0]

    def engine_answer(self, method, *blobs):
        """The answer of the engine for the geometries' WKB, decoded by the
        WKB reader; None when it is empty or the engine fails."""
        shapes = [wkb.loads(self.one("SELECT AsBinary(?)", b)) for b in blobs]
        answer = engine_call(lambda: method(*shapes))
        if answer == "exception" or answer.is_empty:
            return None
        return self.one("SELECT GeomFromWKB(?, 4326)", answer.wkb)

    def test_unary_operations(self):
        ops = {"Buffer(?, 2)": lambda g: g.buffer(2, 30), "ConvexHull(?)": lambda g: g.convex_hull,
               "Boundary(?)": lambda g: g.boundary, "Simplify(?, 1)": lambda g: g.simplify(1, False)}
        for b in self.blobs:
            for sql, method in ops.items():
                self.assertEqual(self.one("SELECT " + sql, b), self.engine_answer(method, b), sql)

    def test_overlays(self):
        ops = {"Intersection": lambda a, b: a.intersection(b), "Difference": lambda a, b: a.difference(b),
               "SymDifference": lambda a, b: a.symmetric_difference(b)}
        for a, b in itertools.product(self.blobs, repeat=2):
            for name, method in ops.items():
                self.assertEqual(self.one(f"SELECT {name}(?, ?)", a, b), self.engine_answer(method, a, b), name)


if __name__ == "__main__":
    harness.main()
