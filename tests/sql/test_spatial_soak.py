"""Eight threads, each with its own connection, run engine-backed SQL
functions at the same time for a bounded while; every answer must equal the
one computed before the threads started, and nothing may crash.
NERITA_SOAK_SECONDS sets the duration (12 s by default)."""
import os
import random
import threading
import time
import unittest

from shapely import geometry as sg

import harness
from harness import blob, connect

SECONDS = float(os.environ.get("NERITA_SOAK_SECONDS", "12"))
THREADS = 8


def workload():
    rnd = random.Random(11)
    polys = [sg.Point(rnd.uniform(0, 50), rnd.uniform(0, 50)).buffer(rnd.uniform(2, 9), rnd.randint(2, 8))
             for _ in range(12)]
    lines = [sg.LineString([(rnd.uniform(0, 50), rnd.uniform(0, 50)) for _ in range(4)]) for _ in range(4)]
    geoms = [blob(g, 4326) for g in polys + lines]
    queries = []
    for i in range(len(geoms)):
        a, b = geoms[i], geoms[(i * 7 + 3) % len(geoms)]
        queries += [
            ("SELECT Intersects(?, ?), Touches(?, ?), Relate(?, ?, 'T*T***T**')", (a, b, a, b, a, b)),
            ("SELECT Area(Buffer(?, 2.5)), GLength(?), Distance(?, ?)", (a, a, a, b)),
            ("SELECT Intersection(?, ?), SymDifference(?, ?)", (a, b, a, b)),
            ("SELECT ConvexHull(?), Simplify(?, 0.5), Centroid(?), IsValid(?), IsSimple(?)", (a, a, a, a, a)),
        ]
    queries.append(("SELECT GUnion(g) FROM shapes", ()))
    queries.append(("SELECT Polygonize(?)", (blob(("MULTILINESTRING", [[(0, 0), (9, 0), (9, 9), (0, 0)]])),)))
    return geoms, queries


def open_connection(geoms):
    con = connect()
    con.execute("CREATE TABLE shapes (g BLOB)")
    con.executemany("INSERT INTO shapes VALUES (?)", [(g,) for g in geoms[:8]])
    return con


class Soak(unittest.TestCase):
    def test_threads_with_own_connections(self):
        geoms, queries = workload()
        base = open_connection(geoms)
        expected = [base.execute(sql, args).fetchall() for sql, args in queries]
        base.close()
        wrong, errors, rounds = [], [], [0] * THREADS
        start = threading.Barrier(THREADS)

        def run(k):
            con = open_connection(geoms)
            start.wait()
            deadline = time.monotonic() + SECONDS
            order = list(range(len(queries)))
            random.Random(k).shuffle(order)
            try:
                while time.monotonic() < deadline:
                    for q in order:
                        sql, args = queries[q]
                        if con.execute(sql, args).fetchall() != expected[q]:
                            wrong.append((k, sql))
                    rounds[k] += 1
            except Exception as e:
                errors.append(repr(e))
            con.close()

        threads = [threading.Thread(target=run, args=(k,)) for k in range(THREADS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        self.assertEqual(wrong, [])
        self.assertTrue(all(r > 0 for r in rounds), rounds)


if __name__ == "__main__":
    harness.main()
