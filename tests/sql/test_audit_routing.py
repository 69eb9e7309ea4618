"""VirtualNetwork: storage classes of the summary and path rows, several
cursors on one table, arcs that can never be taken (NaN and infinite costs),
long paths and long node codes in the path geometry."""
import math
import unittest

import network_fixture as nf
from harness import blob, connect, decode
from test_virtual_network import make_grid


def chain_nodes(keys, costs, rowid_base):
    """Nodes keys[0] .. keys[-1] joined in a chain, both directions; keys
    sorted.  The arc between keys[i] and keys[i + 1] has rowid rowid_base + i."""
    nodes = []
    for i, k in enumerate(keys):
        arcs = []
        if i > 0:
            arcs.append((rowid_base + i - 1, i - 1, costs[i - 1]))
        if i + 1 < len(keys):
            arcs.append((rowid_base + i, i + 1, costs[i]))
        nodes.append((i, k, arcs))
    return nodes


class StorageClasses(unittest.TestCase):
    def check(self, text):
        con = connect()
        make_grid(con, text=text)
        f, t = ("'n1'", "'n9'") if text else ("1", "9")
        got = con.execute("SELECT rowid, typeof(ArcRowid), typeof(NodeFrom), typeof(NodeTo), typeof(Cost), "
                          f"typeof(Geometry) FROM net WHERE NodeFrom = {f} AND NodeTo = {t}").fetchall()
        node = "text" if text else "integer"
        # Integral costs still come back as REAL; path rows carry no geometry.
        self.assertEqual(got[0], (0, "null", node, node, "real", "blob"))
        self.assertEqual(got[1:], [(i, "integer", node, node, "real", "null") for i in range(1, 5)])
        # Same node: the summary row alone, its geometry an empty LINESTRING.
        got = con.execute("SELECT typeof(ArcRowid), typeof(NodeFrom), typeof(NodeTo), typeof(Cost), Geometry "
                          f"FROM net WHERE NodeFrom = {f} AND NodeTo = {f}").fetchall()
        self.assertEqual(len(got), 1)
        self.assertEqual(got[0][:4], ("null", node, node, "real"))
        self.assertEqual(decode(got[0][4])["lines"], [[]])

    def test_integer_ids(self):
        self.check(text=False)

    def test_text_codes(self):
        self.check(text=True)


class Cursors(unittest.TestCase):
    def test_two_cursors_on_one_table_keep_their_own_paths(self):
        con = connect()
        make_grid(con)
        got = con.execute("SELECT a.rowid, a.NodeFrom, b.rowid, b.NodeFrom FROM net a, net b "
                          "WHERE a.NodeFrom = 1 AND a.NodeTo = 9 AND b.NodeFrom = 9 AND b.NodeTo = 1").fetchall()
        self.assertEqual(len(got), 25)
        self.assertEqual(sorted({(r[0], r[1]) for r in got}), [(0, 1), (1, 1), (2, 2), (3, 3), (4, 6)])
        self.assertEqual(sorted({(r[2], r[3]) for r in got}), [(0, 9), (1, 9), (2, 6), (3, 3), (4, 2)])


class UnusableArcs(unittest.TestCase):
    def test_nan_and_infinite_costs_are_never_taken(self):
        # 1 -> 2 costs NaN, 2 -> 3 costs +inf, 1 -> 3 costs 7 (rowid 3).
        nodes = [(0, 1, [(1, 1, math.nan), (3, 2, 7.0)]), (1, 2, [(2, 2, math.inf)]), (2, 3, [])]
        con = connect()
        nf.store(con, "nd", nf.encode(nodes))
        con.execute("CREATE VIRTUAL TABLE n USING VirtualNetwork(nd)")
        q = "SELECT rowid, ArcRowid, Cost FROM n WHERE NodeFrom = ? AND NodeTo = ?"
        self.assertEqual(con.execute(q, (1, 3)).fetchall(), [(0, None, 7.0), (1, 3, 7.0)])
        # Node 2 is reached only through NaN, node 3 from 2 only through +inf.
        for f, t in [(1, 2), (2, 3)]:
            with self.subTest(f=f, t=t):
                self.assertEqual(con.execute(q, (f, t)).fetchall(), [(0, None, 0.0)])


class LongPaths(unittest.TestCase):
    def test_long_path_and_large_rowids_keep_every_vertex(self):
        # 1500 arcs with ten-digit ROWIDs: the geometry statement is far
        # longer than any small fixed buffer.
        n = 1501
        base = 2000000000
        costs = [1.0] * (n - 1)
        con = connect()
        con.execute("CREATE TABLE roads (id INTEGER PRIMARY KEY, a, b, geom BLOB)")
        for i in range(n - 1):
            # Every other row is stored against the direction of travel.
            a, b = (i + 1, i + 2) if i % 2 == 0 else (i + 2, i + 1)
            line = [(float(a - 1), 0.0), (float(b - 1), 0.0)]
            con.execute("INSERT INTO roads VALUES (?, ?, ?, ?)", (base + i, a, b, blob(("LINESTRING", line), 4326)))
        nf.store(con, "nd", nf.encode(chain_nodes(list(range(1, n + 1)), costs, base), per_block=200))
        con.execute("CREATE VIRTUAL TABLE net USING VirtualNetwork(nd)")
        rows = con.execute("SELECT rowid, ArcRowid, Cost, Geometry FROM net WHERE NodeFrom = 1 AND NodeTo = ?",
                           (n,)).fetchall()
        self.assertEqual(len(rows), n)
        self.assertEqual(rows[0][2], float(n - 1))
        self.assertEqual([r[1] for r in rows[1:]], [base + i for i in range(n - 1)])
        g = decode(rows[0][3])
        self.assertEqual((g["srid"], g["lines"][0]), (4326, [(float(i), 0.0) for i in range(n)]))

    def test_long_codes_decide_the_direction_of_each_arc(self):
        # 200-byte codes that differ only in their last byte.
        keys = ["k" * 199 + c for c in "abcd"]
        con = connect()
        con.execute("CREATE TABLE roads (id INTEGER PRIMARY KEY, a, b, geom BLOB)")
        pts = {k: (float(i), float(i % 2)) for i, k in enumerate(keys)}
        # Rows 10 and 12 run with the path a->d, row 11 against it.
        for rowid, a, b in [(10, keys[0], keys[1]), (11, keys[2], keys[1]), (12, keys[2], keys[3])]:
            con.execute("INSERT INTO roads VALUES (?, ?, ?, ?)",
                        (rowid, a, b, blob(("LINESTRING", [pts[a], pts[b]]), 4326)))
        nf.store(con, "nd", nf.encode(chain_nodes(keys, [1.0, 1.0, 1.0], 10), text_codes=True))
        con.execute("CREATE VIRTUAL TABLE net USING VirtualNetwork(nd)")
        rows = con.execute("SELECT NodeFrom, NodeTo, Geometry FROM net WHERE NodeFrom = ? AND NodeTo = ?",
                           (keys[0], keys[3])).fetchall()
        self.assertEqual([r[:2] for r in rows], [(keys[0], keys[3]), (keys[0], keys[1]), (keys[1], keys[2]),
                                                 (keys[2], keys[3])])
        self.assertEqual(decode(rows[0][2])["lines"][0], [pts[k] for k in keys])


if __name__ == "__main__":
    unittest.main()
