"""Helpers of the test_st_more_* files: random geometries, a query that
hands Nerita BLOBs in and shapely geometries out, and a comparison of two
geometries by their parts (the library's geometries are flat collections,
shapely's may nest)."""
import random

from shapely import geometry as sg
from shapely import wkt as swkt

import harness


def rng(seed):
    return random.Random(seed)


def random_line(r, n=None, span=100.0):
    n = n or r.randint(2, 8)
    return sg.LineString([(r.uniform(0, span), r.uniform(0, span)) for _ in range(n)])


def random_point(r, span=100.0):
    return sg.Point(r.uniform(0, span), r.uniform(0, span))


def random_polygon(r, n=None, span=100.0):
    """A star-shaped (valid) polygon around a random centre."""
    import math
    n = n or r.randint(3, 9)
    cx, cy = r.uniform(20, span - 20), r.uniform(20, span - 20)
    angles = sorted(r.uniform(0, 2 * math.pi) for _ in range(n))
    ring = [(cx + r.uniform(3, 20) * math.cos(a), cy + r.uniform(3, 20) * math.sin(a)) for a in angles]
    p = sg.Polygon(ring)
    return p if p.is_valid and p.area > 0 else sg.Polygon([(cx, cy), (cx + 5, cy), (cx, cy + 5)])


def random_multipoint(r, n=None, span=100.0):
    n = n or r.randint(3, 12)
    return sg.MultiPoint([(round(r.uniform(0, span), 3), round(r.uniform(0, span), 3)) for _ in range(n)])


def blob(g, srid=-1):
    return harness.blob(g, srid)


def shape(con, sql, params=()):
    """The shapely geometry of a query's BLOB answer (None for NULL)."""
    value = con.execute(sql, params).fetchone()[0]
    return None if value is None else harness.to_shapely(value)


def parts(g):
    """The non-empty single parts of g, normalized, as sorted WKT."""
    out = []

    def walk(x):
        if x.is_empty:
            return
        if hasattr(x, "geoms"):
            for y in x.geoms:
                walk(y)
        else:
            out.append(swkt.dumps(x.normalize(), rounding_precision=7))
    walk(g)
    return sorted(out)
