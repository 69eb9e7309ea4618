"""sqlite3_interrupt stops a long geometry-engine operation: the statement
fails with the interrupt error soon after the call, and no NULL is written
into the data."""
import math
import sqlite3
import threading
import time
import unittest

from harness import connect


def jagged_ring_wkt(n=60000):
    """A closed ring of n jagged vertices whose buffer takes the engine
    minutes."""
    pts = []
    for i in range(n):
        a = 2 * math.pi * i / n
        r = 100 + (5 if i % 2 else -5) * math.sin(i * 0.37)
        pts.append(f"{r * math.cos(a):.9f} {r * math.sin(a):.9f}")
    pts.append(pts[0])
    return "POLYGON((" + ", ".join(pts) + "))"


class Interrupter:
    """Interrupts the connection from 0.5 s on, every 0.25 s until stopped:
    an interrupt that comes while no statement runs is lost, which a busy
    machine could otherwise make of a single one."""

    def __init__(self, con):
        self._con, self._stop = con, threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        if self._stop.wait(0.5):
            return
        while not self._stop.is_set():
            self._con.interrupt()
            self._stop.wait(0.25)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


class EngineInterruptTest(unittest.TestCase):
    def test_interrupt_stops_a_long_buffer(self):
        con = connect()
        con.isolation_level = None
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, g BLOB)")
        con.execute("INSERT INTO t (g) VALUES (GeomFromText(?))", (jagged_ring_wkt(),))
        before = con.execute("SELECT g FROM t").fetchone()[0]
        start = time.monotonic()
        with Interrupter(con), self.assertRaises(sqlite3.OperationalError) as ctx:
            con.execute("UPDATE t SET g = Buffer(g, 1)")
        elapsed = time.monotonic() - start
        self.assertEqual(str(ctx.exception), "interrupted")
        self.assertLess(elapsed, 15.0)
        self.assertEqual(con.execute("SELECT g FROM t").fetchone()[0], before)
        # The connection works on: later engine calls are not stopped.
        self.assertEqual(con.execute("SELECT AsText(Envelope(Buffer(MakePoint(0, 0), 1)))").fetchone()[0],
                         "POLYGON((-1 -1, 1 -1, 1 1, -1 1, -1 -1))")

    def test_interrupt_during_a_select(self):
        con = connect()
        wkt = jagged_ring_wkt()
        start = time.monotonic()
        with Interrupter(con), self.assertRaises(sqlite3.OperationalError) as ctx:
            con.execute("SELECT Area(Buffer(GeomFromText(?), 1))", (wkt,)).fetchall()
        self.assertEqual(str(ctx.exception), "interrupted")
        self.assertLess(time.monotonic() - start, 15.0)


if __name__ == "__main__":
    unittest.main()
