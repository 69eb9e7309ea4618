"""The MbrCache virtual table: creation, the three filter modes, rowid
lookups, the unsupported plan, page reuse, writes and their type rules, and
index and cache contents kept equal to the table's rectangles through random
inserts, updates, deletes, rollbacks and savepoint rollbacks."""
import os
import random
import sqlite3
import tempfile
import unittest

from harness import blob, connect, main, one, stderr_lines, stdout_lines
from spatial_fixture import spatial_db


def pt(x, y, srid=4326):
    return blob(("POINT", (x, y)), srid)


def box(x1, y1, x2, y2, srid=4326):
    return blob(("POLYGON", [[(x1, y1), (x2, y1), (x2, y2), (x1, y2), (x1, y1)]]), srid)


def mbr_text(r):
    x1, y1, x2, y2 = r
    return (f"POLYGON(({x1:1.2f} {y1:1.2f}, {x2:1.2f} {y1:1.2f}, {x2:1.2f} {y2:1.2f}, "
            f"{x1:1.2f} {y2:1.2f}, {x1:1.2f} {y1:1.2f}))")


def rowids(con, sql, params=()):
    return [r[0] for r in con.execute(sql, params)]


class Creation(unittest.TestCase):
    def test_quoted_arguments(self):
        # "..." names what is between the quotes; any other quote is part
        # of the name.
        con = connect()
        con.execute('CREATE TABLE tq (id INTEGER PRIMARY KEY, g BLOB)')
        con.execute("""CREATE TABLE "'t'" (id INTEGER PRIMARY KEY, g BLOB)""")
        con.execute('INSERT INTO tq (g) VALUES (?)', (box(0, 0, 1, 1),))
        con.execute("""INSERT INTO "'t'" (g) VALUES (?), (?)""", (box(0, 0, 1, 1), box(1, 1, 2, 2)))
        con.execute('CREATE VIRTUAL TABLE c1 USING MbrCache("tq", "g")')
        con.execute("CREATE VIRTUAL TABLE c2 USING MbrCache('t', g)")
        self.assertEqual(rowids(con, "SELECT rowid FROM c1"), [1])
        self.assertEqual(rowids(con, "SELECT rowid FROM c2"), [1, 2])

    def test_loads_valid_rows_in_insertion_order(self):
        con = connect()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, g BLOB)")
        con.executemany("INSERT INTO t VALUES (?, ?)", [
            (3, box(0, 0, 1, 1)), (1, None), (2, b"\x00junk"), (7, pt(2.5, -1)), (5, "text")])
        con.execute("CREATE VIRTUAL TABLE c USING MbrCache(t, g)")
        self.assertEqual(con.execute("SELECT rowid, mbr FROM c").fetchall(), [
            (3, "POLYGON((0.00 0.00, 1.00 0.00, 1.00 1.00, 0.00 1.00, 0.00 0.00))"),
            (7, "POLYGON((2.50 -1.00, 2.50 -1.00, 2.50 -1.00, 2.50 -1.00, 2.50 -1.00))")])
        # Two decimals rounded from the binary value, as C's printf does.
        con.execute("INSERT INTO c (rowid, mbr) VALUES (9, BuildMbrFilter(0.125, 2.675, 1e20, 1e300))")
        self.assertEqual(one(con, "SELECT mbr FROM c WHERE rowid = 9"), mbr_text((0.125, 2.675, 1e20, 1e300)))
        self.assertEqual(one(con, "SELECT mbr FROM c WHERE rowid = 9")[:20], "POLYGON((0.12 2.67, ")
        self.assertEqual(one(con, "SELECT sql FROM sqlite_master WHERE name = 'c'"),
                         "CREATE VIRTUAL TABLE c USING MbrCache(t, g)")
        self.assertEqual([r[1:3] for r in con.execute("PRAGMA table_info(c)")], [("rowid", "INTEGER"), ("mbr", "BLOB")])

    def test_reopened_database_keeps_cache_and_triggers(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "spatial.db")
            con = spatial_db(path=path)
            con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, n TEXT)")
            one(con, "SELECT AddGeometryColumn('t', 'g', 4326, 'POINT', 2)")
            con.execute("INSERT INTO t (g) VALUES (?)", (pt(1, 1),))
            one(con, "SELECT CreateMbrCache('t', 'g')")
            con.close()
            con = connect(path)
            con.isolation_level = None
            con.execute("INSERT INTO t (g) VALUES (?)", (pt(2, 2),))
            self.assertEqual(rowids(con, "SELECT rowid FROM cache_t_g WHERE mbr = FilterMbrWithin(0, 0, 5, 5)"),
                             [1, 2])
            con.close()

    def test_invalid_instances_have_no_rows_and_ignore_writes(self):
        con = connect()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, g BLOB)")
        con.execute("CREATE TABLE only_geom (g BLOB)")
        con.execute("INSERT INTO t VALUES (1, ?)", (pt(1, 1),))
        con.execute("INSERT INTO only_geom VALUES (?)", (pt(1, 1),))
        for name, args in (("c1", "t, gg"), ("c2", "only_geom, g"), ("c3", "nosuch, g")):
            con.execute(f"CREATE VIRTUAL TABLE {name} USING MbrCache({args})")
            con.execute(f"INSERT INTO {name} (rowid, mbr) VALUES (9, BuildMbrFilter(0, 0, 1, 1))")
            con.execute(f"INSERT INTO {name} (rowid, mbr) VALUES ('x', 'not a filter')")
            self.assertEqual(con.execute(f"SELECT * FROM {name}").fetchall(), [], name)
        # The column name compares without regard to case.
        con.execute("CREATE VIRTUAL TABLE c4 USING MbrCache(t, G)")
        self.assertEqual(rowids(con, "SELECT rowid FROM c4"), [1])

    def test_load_skips_rows_without_a_geometry(self):
        con = connect()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, g BLOB)")
        # A header that reads well (bounds 0, 0, 0, 0) over a body that does not.
        header_only = bytes([0, 1]) + bytes(36) + bytes([0x7C]) + bytes([3, 0, 0, 0]) + bytes(1) + bytes([0xFE])
        truncated = box(-1, -1, 1, 1)[:-20] + bytes([0xFE])
        con.executemany("INSERT INTO t VALUES (?, ?)", [
            (1, None), (2, header_only), (3, truncated), (4, pt(0, 0)), (5, b""), (6, box(-1, -1, 1, 1))])
        self.assertIsNone(one(con, "SELECT GeometryType(g) FROM t WHERE id = 2"))
        self.assertEqual(one(con, "SELECT MbrMaxX(g) FROM t WHERE id = 2"), 0.0)
        con.execute("CREATE VIRTUAL TABLE c USING MbrCache(t, g)")
        self.assertEqual(rowids(con, "SELECT rowid FROM c"), [4, 6])
        self.assertEqual(rowids(con, "SELECT rowid FROM c WHERE mbr = FilterMbrIntersects(0, 0, 0, 0)"), [4, 6])

    def test_argument_count(self):
        con = connect()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, g BLOB)")
        for args in ("t", "t, g, x"):
            with self.assertRaises(sqlite3.OperationalError) as cm:
                con.execute(f"CREATE VIRTUAL TABLE c USING MbrCache({args})")
            self.assertEqual(str(cm.exception),
                             "[MbrCache module] CREATE VIRTUAL: illegal arg list {table_name, geo_column_name}")

    def test_load_failure_is_reported(self):
        con = connect()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, g BLOB)")
        con.execute("CREATE VIRTUAL TABLE c USING MbrCache(t, g)")
        con.execute("DROP TABLE t")
        with stderr_lines() as err:
            self.assertEqual(con.execute("SELECT * FROM c").fetchall(), [])
            con.execute("INSERT INTO c (rowid, mbr) VALUES (1, BuildMbrFilter(0, 0, 1, 1))")
        # The engine's text names the schema: the cache reads the table of its
        # own schema, never a temp table of the same name.
        self.assertEqual(err, ["cache SQL error: no such table: main.t"] * 2)

    def test_load_reads_the_real_rowid_of_its_own_schema(self):
        con = connect()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, rowid INTEGER, g BLOB)")
        con.executemany("INSERT INTO t (id, rowid, g) VALUES (?, ?, ?)",
                        [(1, 100, blob(("POINT", (1, 1)))), (2, 200, blob(("POINT", (5, 5))))])
        con.execute("CREATE TEMP TABLE t (id INTEGER PRIMARY KEY, g BLOB)")
        con.execute("INSERT INTO temp.t VALUES (9, ?)", (blob(("POINT", (2, 2))),))
        con.execute("CREATE VIRTUAL TABLE main.c USING MbrCache(t, g)")
        self.assertEqual(con.execute("SELECT rowid FROM main.c ORDER BY rowid").fetchall(), [(1,), (2,)])
        con.execute("ATTACH ':memory:' AS aux")
        con.execute("CREATE TABLE aux.t (id INTEGER PRIMARY KEY, g BLOB)")
        con.execute("INSERT INTO aux.t VALUES (7, ?)", (blob(("POINT", (3, 3))),))
        con.execute("CREATE VIRTUAL TABLE aux.c USING MbrCache(t, g)")
        self.assertEqual(con.execute("SELECT rowid FROM aux.c").fetchall(), [(7,)])

    def test_failed_load_step_is_reported_and_retried(self):
        con = connect()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, g BLOB)")
        con.executemany("INSERT INTO t (g) VALUES (?)", [(pt(i, 2),) for i in range(200)])
        con.execute("CREATE VIRTUAL TABLE c USING MbrCache(t, g)")
        # Interrupt the load part-way through the table's rows.
        calls = [0]

        def interrupt_once():
            calls[0] += 1
            return 1 if calls[0] == 20 else 0
        con.set_progress_handler(interrupt_once, 10)
        with stdout_lines() as out:
            self.assertEqual(one(con, "SELECT count(*) FROM c"), 0)
        con.set_progress_handler(None, 0)
        self.assertEqual(out, ["sqlite3_step() error: interrupted"])
        # No partial store was kept: the next use loads every row.
        self.assertEqual(one(con, "SELECT count(*) FROM c"), 200)


class Queries(unittest.TestCase):
    def setUp(self):
        con = self.con = connect()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, g BLOB)")
        con.executemany("INSERT INTO t VALUES (?, ?)", [
            (1, box(0, 0, 10, 10)),      # the search window itself
            (2, box(2, 2, 3, 3)),        # inside
            (3, box(-5, -5, 20, 20)),    # around
            (4, box(10, 10, 12, 12)),    # touches at a corner
            (5, box(11, 0, 12, 1)),      # outside
            (6, pt(0, 5)),               # on the border
            (3000000000, box(1, 1, 2, 2)),
        ])
        con.execute("CREATE VIRTUAL TABLE c USING MbrCache(t, g)")

    def test_plans(self):
        w = "0, 0, 10, 10"
        q = lambda where: sorted(rowids(self.con, f"SELECT rowid FROM c WHERE {where}"))
        cases = [
            (f"mbr = FilterMbrWithin({w})", [1, 2, 6, 3000000000]),
            (f"mbr = FilterMbrWithin(10, 10, 0, 0)", [1, 2, 6, 3000000000]),
            (f"mbr = FilterMbrContains({w})", [1, 3]),
            (f"mbr = FilterMbrContains(2, 2, 2, 2)", [1, 2, 3, 3000000000]),
            (f"mbr = FilterMbrIntersects({w})", [1, 2, 3, 4, 6, 3000000000]),
            (f"mbr = BuildMbrFilter({w})", []),
            ("mbr = x'00'", []),
            ("mbr = 'text'", []),
            ("rowid = 5", [5]),
            ("rowid = 3000000000", [3000000000]),
            ("rowid = 99", []),
            ("rowid > 5", [6, 3000000000]),
            ("rowid = 5 OR rowid = 6", [5, 6]),
            ("1", [1, 2, 3, 4, 5, 6, 3000000000]),
        ]
        for where, expected in cases:
            with self.subTest(where=where):
                self.assertEqual(q(where), expected)

    def test_limit_offset_and_join(self):
        con = self.con
        got = rowids(con, "SELECT rowid FROM c WHERE mbr = FilterMbrIntersects(0, 0, 10, 10) LIMIT 2")
        self.assertEqual(len(got), 2)
        got = rowids(con, "SELECT rowid FROM c WHERE mbr = FilterMbrIntersects(0, 0, 10, 10) LIMIT 10 OFFSET 4")
        self.assertEqual(len(got), 2)
        self.assertEqual(len(rowids(con, "SELECT rowid FROM c LIMIT 3")), 3)
        joined = sorted(rowids(con, "SELECT t.id FROM t JOIN c ON c.rowid = t.id "
                                    "WHERE c.mbr = FilterMbrWithin(0, 0, 10, 10)"))
        self.assertEqual(joined, [1, 2, 6, 3000000000])
        joined = sorted(rowids(con, "SELECT t.id FROM c, t WHERE t.id = c.rowid "
                                    "AND c.mbr = FilterMbrContains(0, 0, 10, 10) AND t.id > 1"))
        self.assertEqual(joined, [3])

    def test_writes(self):
        con = self.con
        build = "BuildMbrFilter(100, 100, 101, 101)"
        con.execute(f"INSERT INTO c (rowid, mbr) VALUES (50, {build})")
        con.execute("INSERT INTO c (rowid, mbr) VALUES (50, BuildMbrFilter(0, 0, 0, 0))")  # already cached
        con.execute("UPDATE c SET mbr = BuildMbrFilter(7, 7, 8, 8) WHERE rowid = 2")
        con.execute("DELETE FROM c WHERE rowid = 3000000000")
        con.execute("DELETE FROM c WHERE rowid = 424242")  # not cached
        self.assertEqual(con.execute("SELECT rowid, mbr FROM c WHERE rowid IN (2, 50, 3000000000)").fetchall(),
                         [(2, mbr_text((7, 7, 8, 8))), (50, mbr_text((100, 100, 101, 101)))])
        refused = [
            f"INSERT INTO c (rowid, mbr) VALUES ('x', {build})",
            f"INSERT INTO c (rowid, mbr) VALUES (NULL, {build})",
            "INSERT INTO c (rowid, mbr) VALUES (60, FilterMbrWithin(0, 0, 1, 1))",
            "INSERT INTO c (rowid, mbr) VALUES (60, x'59')",
            "UPDATE c SET mbr = FilterMbrIntersects(0, 0, 1, 1) WHERE rowid = 1",
            "UPDATE c SET mbr = NULL WHERE rowid = 1",
        ]
        for sql in refused:
            with self.subTest(sql=sql), self.assertRaises(sqlite3.Error) as cm:
                con.execute(sql)
            self.assertIn("mismatch", str(cm.exception))
        self.assertEqual(rowids(con, "SELECT rowid FROM c WHERE rowid = 60"), [])

    def test_deleting_everything(self):
        con = self.con
        con.execute("DELETE FROM c")
        self.assertEqual(con.execute("SELECT * FROM c").fetchall(), [])
        big = 1.7976931348623157e308
        self.assertEqual(rowids(con, "SELECT rowid FROM c WHERE mbr = FilterMbrIntersects(?, ?, ?, ?)",
                                (-big, -big, big, big)), [])


class PlainSqlAnswers(unittest.TestCase):
    """A constraint the cache cannot answer itself is left to the engine
    over a full scan: each query gives what it gives on an ordinary table
    holding the same rowids and mbr texts; a join hands the filter over."""

    ROWS = [(1, (0, 0, 10, 10)), (2, (2, 2, 3, 3)), (3, (-5, -5, 20, 20)), (4, (10, 10, 12, 12)),
            (5, (11, 0, 12, 1)), (6, (0, 5, 0, 5)), (7, (2, 2, 3, 3)), (3000000000, (1, 1, 2, 2))]

    def setUp(self):
        con = self.con = connect()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, g BLOB)")
        con.executemany("INSERT INTO t VALUES (?, ?)", [(k, box(*r)) for k, r in self.ROWS])
        con.execute("CREATE VIRTUAL TABLE c USING MbrCache(t, g)")
        con.execute('CREATE TABLE plain ("rowid" INTEGER, "mbr" BLOB)')
        con.executemany('INSERT INTO plain (_rowid_, "rowid", mbr) VALUES (?, ?, ?)',
                        [(k, k, mbr_text(r)) for k, r in self.ROWS])

    def test_constraints_left_to_the_engine(self):
        square = mbr_text((2, 2, 3, 3))
        wheres = [
            ("rowid > 5", ()), ("rowid >= 3 AND rowid < 6", ()), ("rowid <> 2", ()), ("rowid IS NOT NULL", ()),
            ("rowid BETWEEN 2 AND 4", ()), ("rowid IN (2, 5, 99)", ()), ("rowid = 5 AND rowid > 3", ()),
            ("rowid = '5'", ()), ("rowid = 5.0", ()), ("rowid = 5.5", ()), ("rowid = 'x'", ()), ("rowid = NULL", ()),
            ("rowid = ?", ("4",)), ("rowid = ?", (2.0,)), ("rowid = ?", (b"\x02",)),
            ("oid = 3", ()), ("_rowid_ > 4", ()), ("oid = 3 OR oid = 7", ()),
            (f"mbr = '{square}'", ()), (f"mbr = '{square.lower()}' COLLATE NOCASE", ()),
            (f"mbr = '{square}   ' COLLATE RTRIM", ()), ("mbr = 'text'", ()), ("mbr = x'00'", ()), ("mbr = 5", ()),
            ("mbr = NULL", ()), ("mbr = ?", (square,)), ("mbr = ? COLLATE NOCASE", (square.lower(),)),
            ("mbr = ?", (b"\x00\x01",)), ("mbr = ?", (7,)),
            ("mbr = BuildMbrFilter(0, 0, 10, 10)", ()), ("mbr LIKE 'POLYGON((2.00%'", ()), ("mbr > 'POLYGON((1'", ()),
            ("mbr IS NULL", ()), ("length(mbr) > 90", ()), ("rowid + 0 = 3", ()),
        ]
        for where, params in wheres:
            with self.subTest(where=where, params=params):
                sql = "SELECT rowid FROM {} WHERE " + where
                self.assertEqual(sorted(rowids(self.con, sql.format("c"), params)),
                                 sorted(rowids(self.con, sql.format("plain"), params)))
        self.assertEqual(sorted(rowids(self.con, f"SELECT rowid FROM c WHERE mbr = '{square}'")), [2, 7])

    def test_filter_with_other_constraints(self):
        con = self.con
        q = lambda sql, params=(): sorted(rowids(con, sql, params))
        w = "FilterMbrWithin(0, 0, 10, 10)"
        self.assertEqual(q(f"SELECT rowid FROM c WHERE mbr = {w} AND rowid > 2"), [6, 7, 3000000000])
        self.assertEqual(q(f"SELECT rowid FROM c WHERE mbr = {w} AND oid < 3"), [1, 2])
        self.assertEqual(q(f"SELECT rowid FROM c WHERE mbr = {w} AND rowid = 7"), [7])
        # Two filters: a row passes both.
        self.assertEqual(q(f"SELECT rowid FROM c WHERE mbr = {w} AND mbr = FilterMbrContains(1.5, 1.5, 1.5, 1.5)"),
                         [1, 3000000000])
        self.assertEqual(q("SELECT rowid FROM c WHERE mbr = ?", (one(con, f"SELECT {w}"),)), [1, 2, 6, 7, 3000000000])

    def test_join_hands_the_filter_to_the_cache(self):
        con = self.con
        con.execute("CREATE TABLE windows (id INTEGER PRIMARY KEY, x0, y0, x1, y1)")
        wins = [(1, (0, 0, 1, 1)), (2, (2.5, 2.5, 2.6, 2.6)), (3, (100, 100, 101, 101)), (4, (11.5, 0.5, 13, 13))]
        con.executemany("INSERT INTO windows VALUES (?, ?, ?, ?, ?)", [(k, *r) for k, r in wins])
        expected = sorted((wk, k) for wk, (x0, y0, x1, y1) in wins for k, (a, b, cx, d) in self.ROWS
                          if cx >= x0 and x1 >= a and d >= y0 and y1 >= b)
        self.assertIn((2, 7), expected)
        on = "c.mbr = FilterMbrIntersects(w.x0, w.y0, w.x1, w.y1)"
        for sql in (f"SELECT w.id, c.rowid FROM windows w JOIN cache_x c ON {on}",
                    f"SELECT w.id, c.rowid FROM cache_x c JOIN windows w ON {on}",
                    f"SELECT w.id, c.rowid FROM cache_x c, windows w WHERE {on} AND w.id > 0",
                    f"SELECT w.id, c.rowid FROM windows w, cache_x c, t WHERE t.id = c.rowid AND {on}"):
            for table in ("cache_x", "c"):
                if table == "cache_x":
                    con.execute("DROP TABLE IF EXISTS cache_x")
                    con.execute("CREATE VIRTUAL TABLE cache_x USING MbrCache(t, g)")  # not loaded yet
                with self.subTest(sql=sql, table=table):
                    self.assertEqual(sorted(con.execute(sql.replace("cache_x", table)).fetchall()), expected)

    def test_windows_after_random_writes(self):
        # Enough rows in a random order, moved and deleted at random, that
        # the spatial index splits its buckets and groups many times: every
        # window gives the rows plain SQL gives, in the order a full scan
        # gives them.
        con, rng = self.con, random.Random(21)
        con.execute("CREATE TABLE big (id INTEGER PRIMARY KEY, g BLOB)")
        con.execute("CREATE VIRTUAL TABLE cb USING MbrCache(big, g)")
        self.assertEqual(rowids(con, "SELECT rowid FROM cb"), [])
        rects = {}

        def rect():
            x, y = rng.randrange(400) / 4, rng.randrange(400) / 4
            return (x, y, x + rng.randrange(8) / 4, y + rng.randrange(8) / 4)

        ids = rng.sample(range(1, 10 ** 9), 4000)
        for k in ids:
            rects[k] = rect()
            con.execute("INSERT INTO cb (rowid, mbr) VALUES (?, BuildMbrFilter(?, ?, ?, ?))", (k, *rects[k]))
        for k in rng.sample(ids, 1500):
            rects[k] = rect()
            con.execute("UPDATE cb SET mbr = BuildMbrFilter(?, ?, ?, ?) WHERE rowid = ?", (*rects[k], k))
        for k in rng.sample(ids, 1000):
            del rects[k]
            con.execute("DELETE FROM cb WHERE rowid = ?", (k,))
        scan = rowids(con, "SELECT rowid FROM cb")
        self.assertEqual(sorted(scan), sorted(rects))
        tests = {
            "Intersects": lambda c, w: c[2] >= w[0] and w[2] >= c[0] and c[3] >= w[1] and w[3] >= c[1],
            "Within": lambda c, w: w[0] <= c[0] and c[2] <= w[2] and w[1] <= c[1] and c[3] <= w[3],
            "Contains": lambda c, w: c[0] <= w[0] and w[2] <= c[2] and c[1] <= w[1] and w[3] <= c[3],
        }
        for _ in range(40):
            x, y = rng.randrange(400) / 4, rng.randrange(400) / 4
            w = (x, y, x + rng.randrange(40) / 4, y + rng.randrange(40) / 4)
            for mode, passes in tests.items():
                with self.subTest(mode=mode, window=w):
                    got = rowids(con, f"SELECT rowid FROM cb WHERE mbr = FilterMbr{mode}(?, ?, ?, ?)", w)
                    self.assertEqual(got, [k for k in scan if passes(rects[k], w)])
        # A store loaded from a table answers the same.
        con.executemany("INSERT INTO big VALUES (?, ?)", [(k, box(*r)) for k, r in rects.items()])
        con.execute("CREATE VIRTUAL TABLE cl USING MbrCache(big, g)")
        w = (10, 10, 30, 30)
        self.assertEqual(sorted(rowids(con, "SELECT rowid FROM cl WHERE mbr = FilterMbrIntersects(10, 10, 30, 30)")),
                         sorted(k for k, r in rects.items() if tests["Intersects"](r, w)))


    def test_rowid_lookups_through_growth_and_deletes(self):
        # Runs of neighbouring rowids, far and negative ones, and ones that
        # differ only in high bits, written in a random order while the
        # rowid table grows, then half deleted and some written again: every
        # rowid is found exactly when it is cached, also while a scan is
        # under way and the table grows under it.
        con, rng = self.con, random.Random(5)
        con.execute("CREATE TABLE grow (id INTEGER PRIMARY KEY, g BLOB)")
        con.execute("CREATE VIRTUAL TABLE cg USING MbrCache(grow, g)")
        self.assertEqual(rowids(con, "SELECT rowid FROM cg"), [])
        ids = list(range(1, 2500)) + [k << 32 for k in range(1, 300)] + [-k * 16 for k in range(1, 300)]
        ids += [2 ** 63 - 1, -2 ** 63, 2 ** 62 + 15]
        rng.shuffle(ids)
        insert = "INSERT INTO cg (rowid, mbr) VALUES (?, BuildMbrFilter(?, 0, ? + 1, 1))"
        # The first rows, then the rest written while a full scan walks them.
        con.executemany(insert, [(k, k % 97, k % 97) for k in ids[:40]])
        seen = []
        for n, (k,) in enumerate(con.execute("SELECT rowid FROM cg")):
            seen.append(k)
            if n == 0:
                con.executemany(insert, [(k, k % 97, k % 97) for k in ids[40:]])
        self.assertEqual(seen[:40], ids[:40])
        cached = set(ids)
        gone = rng.sample(ids, len(ids) // 2)
        for k in gone:
            con.execute("DELETE FROM cg WHERE rowid = ?", (k,))
            cached.discard(k)
        back = rng.sample(gone, len(gone) // 3)
        con.executemany(insert, [(k, 1, 1) for k in back])
        cached.update(back)
        for k in ids:
            with self.subTest(rowid=k):
                self.assertEqual(rowids(con, "SELECT rowid FROM cg WHERE rowid = ?", (k,)),
                                 [k] if k in cached else [])
        self.assertEqual(sorted(rowids(con, "SELECT rowid FROM cg")), sorted(cached))
        self.assertEqual(sorted(rowids(con, "SELECT rowid FROM cg WHERE mbr = FilterMbrIntersects(-1, -1, 200, 2)")),
                         sorted(cached))

class Pages(unittest.TestCase):
    def test_free_cells_are_reused_after_the_insertion_page_fills(self):
        con = connect()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, g BLOB)")
        con.execute("CREATE VIRTUAL TABLE c USING MbrCache(t, g)")
        ins = "INSERT INTO c (rowid, mbr) VALUES (?, BuildMbrFilter(?, 0, ?, 1))"
        con.executemany(ins, [(i, i, i) for i in range(1, 1026)])  # the 1025th opens page two
        self.assertEqual(rowids(con, "SELECT rowid FROM c"), list(range(1, 1026)))
        con.execute("DELETE FROM c WHERE rowid = 10")
        con.executemany(ins, [(i, i, i) for i in range(2000, 3023)])  # fills page two exactly
        order = rowids(con, "SELECT rowid FROM c")
        self.assertEqual(order, [i for i in range(1, 1025) if i != 10] + [1025] + list(range(2000, 3023)))
        con.execute(ins, (5000, 5, 5))  # goes into the freed cell of page one
        order = rowids(con, "SELECT rowid FROM c")
        self.assertEqual(order.index(5000), 9)
        con.execute(ins, (5001, 5, 5))  # every page full: a third page
        self.assertEqual(rowids(con, "SELECT rowid FROM c")[-1], 5001)
        self.assertEqual(sorted(rowids(con, "SELECT rowid FROM c WHERE mbr = FilterMbrWithin(4.5, 0, 10.5, 1)")),
                         [5, 6, 7, 8, 9, 5000, 5001])


class Consistency(unittest.TestCase):
    """Random writes through the triggers; after each step the idx_ table
    and the cache must hold exactly the table's rectangles."""

    def make(self, kind):
        con = spatial_db()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)")
        one(con, "SELECT AddGeometryColumn('t', 'g', 4326, 'POLYGON', 2)")
        fn = "CreateSpatialIndex" if kind == "index" else "CreateMbrCache"
        self.assertEqual(one(con, f"SELECT {fn}('t', 'g')"), 1)
        return con

    def rects(self, con):
        return {r[0]: r[1:] for r in con.execute(
            "SELECT rowid, MbrMinX(g), MbrMinY(g), MbrMaxX(g), MbrMaxY(g) FROM t")}

    def check(self, con, kind, rng, what):
        expected = self.rects(con)
        if kind == "index":
            got = {r[0]: (r[1], r[3], r[2], r[4]) for r in con.execute(
                "SELECT pkid, xmin, xmax, ymin, ymax FROM idx_t_g")}
            # The R*Tree keeps 32-bit floats: compare on exactly representable values.
            self.assertEqual(got, expected, what)
            return
        got = dict(con.execute("SELECT rowid, mbr FROM cache_t_g").fetchall())
        self.assertEqual(got, {k: mbr_text(v) for k, v in expected.items()}, what)
        for _ in range(3):
            x, y = rng.randint(-4, 44) / 4, rng.randint(-4, 44) / 4
            w = (x, y, x + rng.randint(0, 20) / 4, y + rng.randint(0, 20) / 4)
            inter = {k for k, r in expected.items() if r[2] >= w[0] and w[2] >= r[0] and r[3] >= w[1] and w[3] >= r[1]}
            self.assertEqual(set(rowids(con, "SELECT rowid FROM cache_t_g WHERE mbr = FilterMbrIntersects(?,?,?,?)",
                                        w)), inter, what)

    def random_box(self, rng):
        x, y = rng.randint(0, 40) / 4, rng.randint(0, 40) / 4
        return box(x, y, x + rng.randint(0, 8) / 4, y + rng.randint(0, 8) / 4)

    def step(self, con, rng, ids):
        ids.intersection_update(rowids(con, "SELECT id FROM t"))
        op = rng.choice(["insert", "insert", "update", "delete", "abort"])
        if op == "insert":
            cur = con.execute("INSERT INTO t (name, g) VALUES (?, ?)", (f"n{rng.random()}", self.random_box(rng)))
            ids.add(cur.lastrowid)
        elif op == "update" and ids:
            con.execute("UPDATE t SET g = ? WHERE id = ?", (self.random_box(rng), rng.choice(sorted(ids))))
        elif op == "delete" and ids:
            victim = rng.choice(sorted(ids))
            con.execute("DELETE FROM t WHERE id = ?", (victim,))
        elif op == "abort" and ids:
            # Two rows, the second breaking UNIQUE: the engine undoes the first.
            name = one(con, "SELECT name FROM t LIMIT 1")
            with self.assertRaises(sqlite3.IntegrityError):
                con.execute("INSERT INTO t (name, g) VALUES (?, ?), (?, ?)",
                            (f"fresh{rng.random()}", self.random_box(rng), name, self.random_box(rng)))
        ids.intersection_update(rowids(con, "SELECT id FROM t"))

    def run_sequence(self, kind, seed):
        rng = random.Random(seed)
        con = self.make(kind)
        ids = set()
        for round_no in range(25):
            mode = rng.choice(["plain", "commit", "rollback", "savepoint"])
            if mode == "plain":
                self.step(con, rng, ids)
            elif mode in ("commit", "rollback"):
                con.execute("BEGIN")
                for _ in range(rng.randint(1, 6)):
                    self.step(con, rng, ids)
                self.check(con, kind, rng, f"{seed}/{round_no} inside")
                con.execute(mode.upper())
            else:
                con.execute("BEGIN")
                self.step(con, rng, ids)
                con.execute("SAVEPOINT a")
                for _ in range(rng.randint(1, 5)):
                    self.step(con, rng, ids)
                con.execute("SAVEPOINT b")
                self.step(con, rng, ids)
                con.execute("ROLLBACK TO " + rng.choice(["a", "b"]))
                self.check(con, kind, rng, f"{seed}/{round_no} after rollback to")
                self.step(con, rng, ids)
                con.execute(rng.choice(["COMMIT", "ROLLBACK"]))
            ids = set(rowids(con, "SELECT id FROM t"))
            self.check(con, kind, rng, f"{seed}/{round_no} {mode}")
        return con

    def test_index(self):
        for seed in range(6):
            with self.subTest(seed=seed):
                self.run_sequence("index", seed)

    def test_cache(self):
        for seed in range(6):
            with self.subTest(seed=seed):
                self.run_sequence("cache", seed)

    def test_disable_and_reenable(self):
        rng = random.Random(99)
        for kind, fn in (("index", "CreateSpatialIndex"), ("cache", "CreateMbrCache")):
            with self.subTest(kind=kind):
                con = self.run_sequence(kind, 7)
                self.assertEqual(one(con, "SELECT DisableSpatialIndex('t', 'g')"), 1)
                ids = set(rowids(con, "SELECT id FROM t"))
                for _ in range(15):
                    self.step(con, rng, ids)
                with stderr_lines() as err:
                    self.assertEqual(one(con, f"SELECT {fn}('t', 'g')"), 1)
                self.assertEqual(err, [])
                self.check(con, kind, rng, "re-enabled")
                for _ in range(10):
                    self.step(con, rng, ids)
                self.check(con, kind, rng, "after re-enable")

    def test_null_geometry_enters_a_cached_column_without_an_entry(self):
        con = self.make("cache")
        con.execute("INSERT INTO t (name, g) VALUES ('n', NULL)")
        self.assertEqual(one(con, "SELECT count(*) FROM t"), 1)
        self.assertEqual(one(con, "SELECT count(*) FROM cache_t_g"), 0)


if __name__ == "__main__":
    main()
