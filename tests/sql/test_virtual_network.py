"""VirtualNetwork: loading network data, the query plans, the summary and
path rows, the path geometry, creation messages and damaged network data."""
import math
import random
import sqlite3
import struct
import unittest

import harness
import network_fixture as nf
from harness import blob, connect, decode

INVALID = "[VirtualNetwork module] cannot build a valid NETWORK\n"
ILLEGAL_ARGS = "[VirtualNetwork module] CREATE VIRTUAL: illegal arg list {NETWORK-DATAtable}\n"

# A 3 x 3 grid, node k at ((k-1) % 3, (k-1) // 3), plus node 10 with no arcs.
# Rows (rowid: a, b, cost); the geometry of a row runs from a to b.  The
# cheapest route from 1 to 9 is 1-2-3-6-9 and uses row 3 against its
# direction; row 3 has a bend at (2.2, 0.5).
GRID_ROWS = [
    (1, 1, 2, 1.0), (2, 2, 3, 1.0), (3, 6, 3, 1.0), (4, 6, 9, 1.0),
    (5, 1, 4, 1.5), (6, 4, 5, 1.5), (7, 5, 6, 1.5), (8, 4, 7, 1.5),
    (9, 7, 8, 1.5), (10, 8, 9, 1.5), (11, 2, 5, 1.5), (12, 5, 8, 1.5),
]
ISOLATED = 10


def pos(k):
    return (float((k - 1) % 3), float((k - 1) // 3))


def grid_geometry(rowid, a, b):
    if rowid == 3:
        return [pos(a), (2.2, 0.5), pos(b)]
    return [pos(a), pos(b)]


def key_of(k, text):
    return f"n{k}" if text else k


def grid_nodes(text=False, rows=GRID_ROWS, extra=(ISOLATED,)):
    """Node descriptions sorted by id or code; every row gives both directions."""
    ids = sorted({k for _, a, b, _ in rows for k in (a, b)} | set(extra))
    keys = sorted(key_of(k, text) for k in ids)
    index = {k: i for i, k in enumerate(keys)}
    arcs = {k: [] for k in keys}
    for rowid, a, b, cost in rows:
        ka, kb = key_of(a, text), key_of(b, text)
        arcs[ka].append((rowid, index[kb], cost))
        arcs[kb].append((rowid, index[ka], cost))
    return [(index[k], k, arcs[k]) for k in keys]


def make_grid(con, text=False, srid=4326, name="net"):
    con.execute("DROP TABLE IF EXISTS roads")
    con.execute("CREATE TABLE roads (id INTEGER PRIMARY KEY, a, b, geom BLOB)")
    for rowid, a, b, _ in GRID_ROWS:
        con.execute("INSERT INTO roads VALUES (?, ?, ?, ?)",
                    (rowid, key_of(a, text), key_of(b, text), blob(("LINESTRING", grid_geometry(rowid, a, b)), srid)))
    nf.store(con, "roads_net", nf.encode(grid_nodes(text), text_codes=text))
    con.execute(f"CREATE VIRTUAL TABLE {name} USING VirtualNetwork(roads_net)")


EXPECTED_PATH = [(1, 1, 1, 2, 1.0), (2, 2, 2, 3, 1.0), (3, 3, 3, 6, 1.0), (4, 4, 6, 9, 1.0)]
EXPECTED_LINE = [(0.0, 0.0), (1.0, 0.0), (2.0, 0.0), (2.2, 0.5), (2.0, 1.0), (2.0, 2.0)]


class Routing(unittest.TestCase):
    def setUp(self):
        self.con = connect()
        make_grid(self.con)

    def rows(self, where, params=()):
        return self.con.execute(f"SELECT rowid, ArcRowid, NodeFrom, NodeTo, Cost, Geometry FROM net {where}",
                                params).fetchall()

    def test_summary_then_path_rows(self):
        rows = self.rows("WHERE NodeFrom = 1 AND NodeTo = 9")
        summary = rows[0]
        self.assertEqual(summary[:5], (0, None, 1, 9, 4.0))
        self.assertIsInstance(summary[4], float)
        g = decode(summary[5])
        self.assertEqual((g["type"], g["srid"]), ("LINESTRING", 4326))
        self.assertEqual(g["lines"][0], EXPECTED_LINE)
        self.assertEqual([r[:5] for r in rows[1:]], EXPECTED_PATH)
        self.assertTrue(all(r[5] is None for r in rows[1:]))

    def test_constraint_order_and_parameters(self):
        expected = self.rows("WHERE NodeFrom = 1 AND NodeTo = 9")
        self.assertEqual(self.rows("WHERE NodeTo = 9 AND NodeFrom = 1"), expected)
        self.assertEqual(self.rows("WHERE NodeTo = ? AND NodeFrom = ?", (9, 1)), expected)
        # The way back runs every arc the other way, row 3 with its own direction.
        back = self.rows("WHERE NodeFrom = 9 AND NodeTo = 1")
        self.assertEqual([r[1:4] for r in back[1:]], [(4, 9, 6), (3, 6, 3), (2, 3, 2), (1, 2, 1)])
        self.assertEqual(decode(back[0][5])["lines"][0], EXPECTED_LINE[::-1])

    def test_limit_and_offset_are_left_to_the_engine(self):
        self.assertEqual([r[0] for r in self.rows("WHERE NodeFrom = 1 AND NodeTo = 9 LIMIT 1")], [0])
        self.assertEqual([r[0] for r in self.rows("WHERE NodeFrom = 1 AND NodeTo = 9 LIMIT 2 OFFSET 1")], [1, 2])
        self.assertEqual([r[0] for r in self.rows("WHERE NodeFrom = 1 AND NodeTo = 9 LIMIT -1 OFFSET 4")], [4])

    def test_queries_without_rows(self):
        for where in ["", "WHERE NodeFrom = 1", "WHERE NodeTo = 9",
                      "WHERE NodeFrom > 0 AND NodeTo = 9",
                      "WHERE NodeFrom = 1 AND NodeTo > 0 AND Cost > 0",
                      "WHERE NodeFrom = 1 AND NodeTo = 99",
                      "WHERE NodeFrom = 99 AND NodeTo = 1",
                      "WHERE NodeFrom = '1' AND NodeTo = '9'",
                      "WHERE NodeFrom = 1.0 AND NodeTo = 9",
                      "WHERE NodeFrom = NULL AND NodeTo = 9",
                      # 2^32 + 1 is not node 1
                      "WHERE NodeFrom = 4294967297 AND NodeTo = 9"]:
            with self.subTest(where=where):
                self.assertEqual(self.rows(where), [])

    def test_further_conditions_are_tested_on_the_path_rows(self):
        # The route's rows copied into an ordinary table: each extra condition
        # gives what it gives there.  (Conditions on NodeFrom or NodeTo are left
        # out: the engine folds them with the two equalities first.)
        cols = "rowid AS r, ArcRowid, NodeFrom, NodeTo, Cost, Geometry"
        route = "WHERE NodeFrom = 1 AND NodeTo = 9"
        self.con.execute(f"CREATE TABLE plain AS SELECT {cols} FROM net {route}")
        conditions = ["Cost > 0", "Cost > 1.5", "Cost < 10", "Cost = 1.0", "Geometry IS NOT NULL", "Geometry IS NULL",
                      "ArcRowid IS NULL", "ArcRowid IN (2, 3)", "ArcRowid > 2 OR Geometry IS NOT NULL",
                      "ArcRowid + 0 > 1", "rowid > 1", "rowid = 0", "length(Geometry) > 0", "Cost BETWEEN 1 AND 3"]
        for cond in conditions:
            with self.subTest(cond=cond):
                got = self.con.execute(f"SELECT {cols} FROM net {route} AND ({cond})").fetchall()
                expected = self.con.execute(
                    f"SELECT * FROM plain WHERE {cond.replace('rowid', 'r')} ORDER BY r").fetchall()
                self.assertEqual(got, expected)
        self.assertEqual(len(self.con.execute(f"SELECT * FROM net {route} AND Cost > 0").fetchall()), 5)
        self.assertEqual(self.con.execute(f"SELECT rowid FROM net {route} AND Geometry IS NOT NULL").fetchall(), [(0,)])
        # A condition added around the query, as a view or subquery adds one.
        wrapped = self.con.execute(f"SELECT ArcRowid FROM (SELECT * FROM net {route}) WHERE Cost > 0 "
                                   "AND ArcRowid IS NOT NULL").fetchall()
        self.assertEqual(wrapped, [(1,), (2,), (3,), (4,)])
        self.con.execute(f"CREATE VIEW route19 AS SELECT * FROM net {route}")
        self.assertEqual(self.con.execute("SELECT count(*) FROM route19 WHERE Geometry IS NOT NULL").fetchone(), (1,))
        # Joined end points with a further condition on the route.
        self.con.execute("CREATE TABLE pairs (f INTEGER, t INTEGER)")
        self.con.executemany("INSERT INTO pairs VALUES (?, ?)", [(1, 9), (1, 5)])
        got = self.con.execute("SELECT p.t, n.Cost FROM pairs p JOIN net n ON n.NodeFrom = p.f AND n.NodeTo = p.t "
                               "WHERE n.Geometry IS NOT NULL AND n.Cost > 0").fetchall()
        self.assertEqual(sorted(got), [(5, 2.5), (9, 4.0)])

    def test_same_node_and_unreachable_node(self):
        for where in ["WHERE NodeFrom = 5 AND NodeTo = 5", f"WHERE NodeFrom = 1 AND NodeTo = {ISOLATED}",
                      f"WHERE NodeFrom = {ISOLATED} AND NodeTo = 1"]:
            with self.subTest(where=where):
                rows = self.rows(where)
                self.assertEqual(len(rows), 1)
                self.assertEqual(rows[0][:2], (0, None))
                self.assertEqual(rows[0][4], 0.0)
                self.assertIsInstance(rows[0][4], float)
                g = decode(rows[0][5])
                self.assertEqual((g["type"], g["srid"], g["lines"]), ("LINESTRING", -1, [[]]))

    def test_srid_rule(self):
        self.con.execute("UPDATE roads SET geom = ? WHERE id = 4",
                         (blob(("LINESTRING", grid_geometry(4, 6, 9)), 3003),))
        rows = self.rows("WHERE NodeFrom = 1 AND NodeTo = 9")
        self.assertEqual(decode(rows[0][5])["srid"], -1)
        self.assertEqual(decode(rows[0][5])["lines"][0], EXPECTED_LINE)
        # Rows off the path do not matter.
        self.con.execute("UPDATE roads SET geom = ? WHERE id = 4",
                         (blob(("LINESTRING", grid_geometry(4, 6, 9)), 4326),))
        self.con.execute("UPDATE roads SET geom = ? WHERE id = 12",
                         (blob(("LINESTRING", grid_geometry(12, 5, 8)), 3003),))
        self.assertEqual(decode(self.rows("WHERE NodeFrom = 1 AND NodeTo = 9")[0][5])["srid"], 4326)

    def test_malformed_geometry_rows_leave_no_geometry(self):
        bad_values = [
            ("geom", blob(("POINT", (1.0, 0.0)), 4326)),
            ("geom", blob(("MULTILINESTRING", [[(1, 0), (2, 0)], [(3, 0), (4, 0)]]), 4326)),
            ("geom", b"\x00\x01garbage"),
            ("geom", None),
            ("a", "2"),  # a text node in an integer-id network
        ]
        for column, value in bad_values:
            with self.subTest(column=column, value=value):
                self.con.execute("DROP TABLE IF EXISTS net")
                make_grid(self.con)
                self.con.execute(f"UPDATE roads SET {column} = ? WHERE id = 2", (value,))
                rows = self.rows("WHERE NodeFrom = 1 AND NodeTo = 9")
                self.assertEqual(rows[0][:5], (0, None, 1, 9, 4.0))
                self.assertIsNone(rows[0][5])
                self.assertEqual([r[:5] for r in rows[1:]], EXPECTED_PATH)

    def test_missing_arc_row_leaves_a_gap(self):
        self.con.execute("DELETE FROM roads WHERE id = 2")
        rows = self.rows("WHERE NodeFrom = 1 AND NodeTo = 9")
        self.assertEqual(decode(rows[0][5])["lines"][0], [(0.0, 0.0), (1.0, 0.0), (2.2, 0.5), (2.0, 1.0), (2.0, 2.0)])
        self.assertEqual(len(rows), 5)
        # The first arc missing: the second still drops its first vertex.
        self.con.execute("DELETE FROM roads WHERE id = 1")
        rows = self.rows("WHERE NodeFrom = 1 AND NodeTo = 9")
        self.assertEqual(decode(rows[0][5])["lines"][0], [(2.2, 0.5), (2.0, 1.0), (2.0, 2.0)])

    def test_a_missing_arcs_table_gives_no_geometry(self):
        self.con.execute("DROP TABLE roads")
        rows = self.rows("WHERE NodeFrom = 1 AND NodeTo = 9")
        self.assertIsNone(rows[0][5])
        self.assertEqual(len(rows), 5)

    def test_read_only(self):
        where = "WHERE NodeFrom = 1 AND NodeTo = 9"
        for sql in ["INSERT INTO net (ArcRowid) VALUES (1)", f"UPDATE net SET Cost = 1 {where}",
                    f"DELETE FROM net {where}"]:
            with self.subTest(sql=sql):
                with self.assertRaises(sqlite3.Error) as cm:
                    self.con.execute(sql)
                self.assertIn("readonly", str(cm.exception))

    def test_declared_columns(self):
        cols = self.con.execute("PRAGMA table_info(net)").fetchall()
        self.assertEqual([(c[1], c[2]) for c in cols], [("ArcRowid", "INTEGER"), ("NodeFrom", "INTEGER"),
                                                         ("NodeTo", "INTEGER"), ("Cost", "DOUBLE"),
                                                         ("Geometry", "BLOB")])

    def test_join_supplies_the_end_points(self):
        self.con.execute("CREATE TABLE pairs (f INTEGER, t INTEGER)")
        self.con.executemany("INSERT INTO pairs VALUES (?, ?)", [(1, 9), (9, 1), (1, 5), (5, 5), (1, ISOLATED)])
        got = self.con.execute("SELECT p.f, p.t, n.rowid, n.Cost FROM pairs p JOIN net n ON n.NodeFrom = p.f "
                               "AND n.NodeTo = p.t").fetchall()
        summaries = [(f, t, c) for f, t, rid, c in got if rid == 0]
        self.assertEqual(summaries, [(1, 9, 4.0), (9, 1, 4.0), (1, 5, 2.5), (5, 5, 0.0), (1, ISOLATED, 0.0)])

    def test_drop_keeps_the_data_tables(self):
        self.con.execute("DROP TABLE net")
        self.assertEqual(self.con.execute("SELECT count(*) FROM roads_net").fetchone()[0], 5)
        self.assertEqual(self.con.execute("SELECT count(*) FROM roads").fetchone()[0], 12)

    def test_network_is_read_once_per_connection(self):
        nf.store(self.con, "roads_net", [b"junk"])
        self.assertEqual(len(self.rows("WHERE NodeFrom = 1 AND NodeTo = 9")), 5)

    def test_persisted_table_reconnects(self):
        import os
        import tempfile
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "n.db")
            con = connect(path)
            make_grid(con)
            con.commit()
            con.close()
            con = connect(path)
            rows = con.execute("SELECT rowid, Cost FROM net WHERE NodeFrom = 1 AND NodeTo = 9").fetchall()
            self.assertEqual(rows[0], (0, 4.0))
            con.close()


class TextCodes(unittest.TestCase):
    def setUp(self):
        self.con = connect()
        make_grid(self.con, text=True)

    def test_path_with_codes(self):
        rows = self.con.execute("SELECT rowid, ArcRowid, NodeFrom, NodeTo, Cost, Geometry FROM net "
                                "WHERE NodeTo = 'n9' AND NodeFrom = 'n1'").fetchall()
        self.assertEqual(rows[0][:5], (0, None, "n1", "n9", 4.0))
        self.assertEqual(decode(rows[0][5])["lines"][0], EXPECTED_LINE)
        self.assertEqual([r[:5] for r in rows[1:]],
                         [(i, rid, f"n{a}", f"n{b}", c) for i, rid, a, b, c in EXPECTED_PATH])

    def test_wrong_kinds_and_unknown_codes(self):
        for where in ["NodeFrom = 1 AND NodeTo = 9", "NodeFrom = 'n1' AND NodeTo = 9",
                      "NodeFrom = 'n1' AND NodeTo = 'n99'", "NodeFrom = 'n' AND NodeTo = 'n9'",
                      "NodeFrom = x'6e31' AND NodeTo = 'n9'"]:
            with self.subTest(where=where):
                self.assertEqual(self.con.execute(f"SELECT * FROM net WHERE {where}").fetchall(), [])

    def test_declared_types(self):
        cols = self.con.execute("PRAGMA table_info(net)").fetchall()
        self.assertEqual([c[2] for c in cols], ["INTEGER", "TEXT", "TEXT", "DOUBLE", "BLOB"])

    def test_code_filling_the_whole_field(self):
        # Codes as long as the field carry no zero byte.
        nodes = [(0, "aaaa", [(1, 1, 2.0)]), (1, "bbbb", [(1, 0, 2.0)])]
        nf.store(self.con, "nd", nf.encode(nodes, text_codes=True, code_length=4))
        self.con.execute("CREATE VIRTUAL TABLE n2 USING VirtualNetwork(nd)")
        rows = self.con.execute("SELECT NodeFrom, NodeTo, Cost FROM n2 WHERE NodeFrom = 'aaaa' "
                                "AND NodeTo = 'bbbb'").fetchall()
        self.assertEqual(rows, [("aaaa", "bbbb", 2.0), ("aaaa", "bbbb", 2.0)])


class Costs(unittest.TestCase):
    def test_fractional_costs_pick_the_cheaper_route(self):
        # Two routes from 1 to 4: via 2 and via 3.
        for via2, via3, expected_via, total in [((0.25, 0.75), (0.5, 0.625), 2, 1.0),
                                                 ((0.5, 0.625), (0.25, 0.75), 3, 1.0),
                                                 ((0.1, 0.2), (0.1, 0.2000001), 2, 0.1 + 0.2)]:
            with self.subTest(via2=via2, via3=via3):
                con = connect()
                rows = [(1, 1, 2, via2[0]), (2, 2, 4, via2[1]), (3, 1, 3, via3[0]), (4, 3, 4, via3[1])]
                nf.store(con, "nd", nf.encode(grid_nodes(rows=rows, extra=())))
                con.execute("CREATE VIRTUAL TABLE n USING VirtualNetwork(nd)")
                got = con.execute("SELECT NodeTo, Cost FROM n WHERE NodeFrom = 1 AND NodeTo = 4").fetchall()
                self.assertAlmostEqual(got[0][1], total, places=12)
                self.assertEqual(got[1][0], expected_via)

    def test_equal_paths_are_chosen_deterministically(self):
        # Four equally short routes; the same one every time, on every connection.
        rows = [(1, 1, 2, 1.0), (2, 2, 4, 1.0), (3, 1, 3, 1.0), (4, 3, 4, 1.0),
                (5, 1, 5, 1.0), (6, 5, 4, 1.0), (7, 1, 6, 1.0), (8, 6, 4, 1.0)]
        results = set()
        for _ in range(3):
            con = connect()
            nf.store(con, "nd", nf.encode(grid_nodes(rows=rows, extra=())))
            con.execute("CREATE VIRTUAL TABLE n USING VirtualNetwork(nd)")
            for _ in range(3):
                results.add(tuple(con.execute("SELECT ArcRowid FROM n WHERE NodeFrom = 1 AND NodeTo = 4").fetchall()))
        self.assertEqual(len(results), 1)

    def test_one_way_arcs_in_the_data(self):
        # Arcs stored in one direction only are travelled that way only.
        nodes = [(0, 1, [(1, 1, 1.0)]), (1, 2, [(2, 2, 1.0)]), (2, 3, [(3, 0, 5.0)])]
        con = connect()
        nf.store(con, "nd", nf.encode(nodes))
        con.execute("CREATE VIRTUAL TABLE n USING VirtualNetwork(nd)")
        cost = lambda f, t: con.execute("SELECT Cost FROM n WHERE NodeFrom = ? AND NodeTo = ?", (f, t)).fetchone()[0]
        self.assertEqual((cost(1, 3), cost(3, 1), cost(2, 1)), (2.0, 5.0, 6.0))


class Creation(unittest.TestCase):
    def setUp(self):
        self.con = connect()

    def create_error(self, sql):
        with self.assertRaises(sqlite3.Error) as cm:
            self.con.execute(sql)
        return str(cm.exception)

    def test_argument_count(self):
        nf.store(self.con, "nd", nf.encode(grid_nodes()))
        for args in ["", "nd, nd", "nd, x, y"]:
            with self.subTest(args=args):
                self.assertEqual(self.create_error(f"CREATE VIRTUAL TABLE v USING VirtualNetwork({args})"),
                                 ILLEGAL_ARGS)
        self.assertEqual(self.create_error("CREATE VIRTUAL TABLE v USING VirtualNetwork"), ILLEGAL_ARGS)

    def test_network_data_table_layout(self):
        good = [bytes(b.data) for b in nf.encode(grid_nodes())]
        tables = {
            "missing table": None,
            "one column": "CREATE TABLE t (NetworkData BLOB)",
            "no NetworkData column": "CREATE TABLE t (Id INTEGER, Data BLOB)",
            "no Id column": "CREATE TABLE t (Ident INTEGER, NetworkData BLOB)",
        }
        for name, ddl in tables.items():
            with self.subTest(name):
                self.con.execute("DROP TABLE IF EXISTS t")
                if ddl:
                    self.con.execute(ddl)
                self.assertEqual(self.create_error("CREATE VIRTUAL TABLE v USING VirtualNetwork(t)"), INVALID)
        # Column names are matched without regard to case, extra columns are fine.
        self.con.execute("DROP TABLE t")
        self.con.execute("CREATE TABLE t (networkdata BLOB, note TEXT, ID INTEGER PRIMARY KEY)")
        self.con.executemany("INSERT INTO t (ID, networkdata) VALUES (?, ?)", list(enumerate(good)))
        self.con.execute("CREATE VIRTUAL TABLE v USING VirtualNetwork(t)")
        self.assertEqual(self.con.execute("SELECT Cost FROM v WHERE NodeFrom = 1 AND NodeTo = 9").fetchone(), (4.0,))

    def test_row_sequences(self):
        header, *blocks = [bytes(b.data) for b in nf.encode(grid_nodes())]
        cases = {
            "empty table": [],
            "only the header": [header],
            "a block first": blocks + [header],
            "two headers": [header, header] + blocks,
            "a NULL row": [header, None] + blocks,
            "a TEXT row": [header] + blocks + ["text"],
            "an empty BLOB": [header] + blocks + [b""],
            "a node described twice": [header] + blocks + blocks[:1],
            "a node missing": [header] + blocks[1:],
        }
        for name, rows in cases.items():
            with self.subTest(name):
                nf.store(self.con, "nd", rows)
                self.assertEqual(self.create_error("CREATE VIRTUAL TABLE v USING VirtualNetwork(nd)"), INVALID)
        # Row order follows "Id", not insertion order.
        self.con.execute("DROP TABLE nd")
        self.con.execute('CREATE TABLE nd ("Id" INTEGER, "NetworkData" BLOB)')
        for i, b in reversed(list(enumerate([header] + blocks))):
            self.con.execute("INSERT INTO nd VALUES (?, ?)", (i * 10, b))
        self.con.execute("CREATE VIRTUAL TABLE v USING VirtualNetwork(nd)")

    def test_quoted_names(self):
        # Names with quotes are escaped wherever they are placed in SQL.
        nodes = grid_nodes()
        self.con.execute('CREATE TABLE "ro""ads" (id INTEGER PRIMARY KEY, "a""x", b, "g""eom")')
        for rowid, a, b, _ in GRID_ROWS:
            self.con.execute('INSERT INTO "ro""ads" VALUES (?, ?, ?, ?)',
                             (rowid, a, b, blob(("LINESTRING", grid_geometry(rowid, a, b)), 4326)))
        nf.store(self.con, "net data", nf.encode(nodes, names=('ro"ads', 'a"x', "b", 'g"eom')))
        self.con.execute('CREATE VIRTUAL TABLE "my""net" USING VirtualNetwork(net data)')
        row = self.con.execute('SELECT Cost, Geometry FROM "my""net" WHERE NodeFrom = 1 AND NodeTo = 9').fetchone()
        self.assertEqual(row[0], 4.0)
        self.assertEqual(decode(row[1])["lines"][0], EXPECTED_LINE)


    def test_quoted_argument(self):
        # A quoted argument names the table between the quotes, written in any
        # of the engine's quoting styles.
        blobs = [bytes(b.data) for b in nf.encode(grid_nodes())]
        for name in ("my net", 'my "net"', "net,data", "net)", "x'y", "[b]"):
            nf.store(self.con, name, blobs)
        cases = [('"my net"', "my net"), ("'my net'", "my net"), ("[my net]", "my net"), ("`my net`", "my net"),
                 ('"my ""net"""', 'my "net"'), ('"net,data"', "net,data"), ("'net)'", "net)"), ("'x''y'", "x'y"),
                 ('"[b]"', "[b]"), ("my net", "my net")]
        for k, (arg, name) in enumerate(cases):
            with self.subTest(arg=arg):
                self.con.execute(f"CREATE VIRTUAL TABLE q{k} USING VirtualNetwork({arg})")
                self.assertEqual(self.con.execute(f"SELECT Cost FROM q{k} WHERE NodeFrom = 1 AND NodeTo = 9").fetchone(),
                                 (4.0,))
        with self.assertRaises(sqlite3.OperationalError) as cm:
            self.con.execute('CREATE VIRTUAL TABLE q99 USING VirtualNetwork("no such")')
        self.assertEqual(str(cm.exception), INVALID)

    def test_quoted_argument_as_written(self):
        # A table whose own name carries the quotes is still read when no table
        # has the dequoted name.
        blobs = [bytes(b.data) for b in nf.encode(grid_nodes())]
        nf.store(self.con, '"quoted"', blobs)
        self.con.execute('CREATE VIRTUAL TABLE q USING VirtualNetwork("quoted")')
        self.assertEqual(self.con.execute("SELECT Cost FROM q WHERE NodeFrom = 1 AND NodeTo = 9").fetchone(), (4.0,))


class LoadPaths(unittest.TestCase):
    """The network data table read in place (the usual way) and through a
    plain statement (tables without ROWID, views): the same network."""

    def setUp(self):
        self.con = connect()
        make_grid(self.con)
        self.expected = self.route("net")

    def route(self, table):
        return self.con.execute(f"SELECT rowid, ArcRowid, NodeFrom, NodeTo, Cost FROM {table} "
                                "WHERE NodeFrom = 1 AND NodeTo = 9").fetchall()

    def blobs(self):
        return [bytes(b.data) for b in nf.encode(grid_nodes())]

    def test_without_rowid_table(self):
        nf.store(self.con, "nd", self.blobs(), without_rowid=True)
        self.con.execute("CREATE VIRTUAL TABLE v USING VirtualNetwork(nd)")
        self.assertEqual(self.route("v"), self.expected)

    def test_a_column_named_rowid(self):
        self.con.execute('CREATE TABLE nd ("Id" INTEGER, "NetworkData" BLOB, rowid INTEGER)')
        self.con.executemany("INSERT INTO nd VALUES (?, ?, ?)", [(i, b, 100 - i) for i, b in enumerate(self.blobs())])
        self.con.execute("CREATE VIRTUAL TABLE v USING VirtualNetwork(nd)")
        self.assertEqual(self.route("v"), self.expected)

    def test_view(self):
        self.con.execute('CREATE VIEW ndv AS SELECT "Id", "NetworkData" FROM roads_net')
        self.con.execute("CREATE VIRTUAL TABLE v USING VirtualNetwork(ndv)")
        self.assertEqual(self.route("v"), self.expected)

    def test_temp_and_attached_tables(self):
        # An unqualified name means the temp table first, then main, then attached ones.
        small = [(0, 1, [(1, 1, 7.0)]), (1, 9, [(1, 0, 7.0)])]
        nf.store(self.con, "roads_net", [bytes(b.data) for b in nf.encode(small)], schema="temp")
        self.con.execute("CREATE VIRTUAL TABLE v1 USING VirtualNetwork(roads_net)")
        self.assertEqual(self.route("v1")[0], (0, None, 1, 9, 7.0))
        self.con.execute("ATTACH ':memory:' AS aux")
        nf.store(self.con, "aux_net", self.blobs(), schema="aux")
        self.con.execute("CREATE VIRTUAL TABLE v2 USING VirtualNetwork(aux_net)")
        self.assertEqual(self.route("v2"), self.expected)

    def test_damage_is_refused_on_the_statement_path(self):
        DamagedData.check_every_field(self, False, without_rowid=True)


def mutations(field, text_codes):
    """Damaging values for one field (offset, size, kind, value)."""
    _, size, kind, value = field
    if kind == "code_length":
        # The width of every code field; meaningless with integer ids.
        return [value - 1, value + 1, 0, 255] if text_codes else []
    if kind == "marker":
        return [value ^ 0xFF, 0]
    if kind == "node_count":
        return [0, -1, value - 1, value + 1, 0x7FFFFFFF, -0x80000000]
    if kind == "index":
        return [-1, value + 1000, 0x7FFFFFFF, -0x80000000]
    if kind in ("count", "length"):
        return [v for v in [-1, value - 1, value + 1, 0x7FFF, -0x8000] if v != value]
    return []


class DamagedData(unittest.TestCase):
    """Every marker, count, length and index field damaged in turn is refused
    with the loading message; nothing crashes (the suite also runs under
    AddressSanitizer)."""

    def setUp(self):
        self.con = connect()

    def refused(self, rows, without_rowid=False):
        nf.store(self.con, "nd", rows, without_rowid)
        try:
            self.con.execute("CREATE VIRTUAL TABLE v USING VirtualNetwork(nd)")
        except sqlite3.Error as e:
            return str(e)
        self.con.execute("DROP TABLE v")
        return None

    def check_every_field(self, text_codes, without_rowid=False):
        blobs = nf.encode(grid_nodes(text_codes), text_codes=text_codes)
        tried = 0
        for which, b in enumerate(blobs):
            for field in b.fields:
                offset, size, kind, value = field
                for bad in mutations(field, text_codes):
                    data = bytearray(b.data)
                    fmt = {1: "<B", 2: "<h", 4: "<i"}[size]
                    if size == 1:
                        bad &= 0xFF
                    struct.pack_into(fmt, data, offset, bad)
                    rows = [bytes(x.data) for x in blobs]
                    rows[which] = bytes(data)
                    with self.subTest(blob=which, offset=offset, kind=kind, value=bad):
                        self.assertEqual(DamagedData.refused(self, rows, without_rowid), INVALID)
                    tried += 1
        self.assertGreater(tried, 100)

    def test_every_field_integer_ids(self):
        self.check_every_field(False)

    def test_every_field_text_codes(self):
        self.check_every_field(True)

    def test_node_index_repeated(self):
        nodes = grid_nodes()
        nodes[4] = (3,) + nodes[4][1:]
        self.assertEqual(self.refused([bytes(b.data) for b in nf.encode(nodes)]), INVALID)

    def test_truncation_and_random_damage(self):
        rows = [bytes(b.data) for b in nf.encode(grid_nodes(), per_block=4)]
        for which, b in enumerate(rows):
            for cut in range(len(b)):
                with self.subTest(blob=which, cut=cut):
                    damaged = list(rows)
                    damaged[which] = b[:cut]
                    self.assertEqual(self.refused(damaged), INVALID)
        # Random bytes anywhere: refused, or accepted and queryable.
        rng = random.Random(12)
        for _ in range(300):
            damaged = list(rows)
            which = rng.randrange(len(rows))
            data = bytearray(damaged[which])
            for _ in range(rng.randint(1, 4)):
                data[rng.randrange(len(data))] = rng.randrange(256)
            damaged[which] = bytes(data)
            msg = self.refused(damaged)
            if msg is not None:
                self.assertEqual(msg, INVALID)
            else:
                self.con.execute("CREATE VIRTUAL TABLE v USING VirtualNetwork(nd)")
                for f, t in [(1, 9), (9, 1), (2, 7)]:
                    self.con.execute("SELECT * FROM v WHERE NodeFrom = ? AND NodeTo = ?", (f, t)).fetchall()
                self.con.execute("DROP TABLE v")


# VirtualNetwork: storage classes of the summary and path rows, several
# cursors on one table, arcs that can never be taken (NaN and infinite costs),
# long paths and long node codes in the path geometry.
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
    harness.main()
