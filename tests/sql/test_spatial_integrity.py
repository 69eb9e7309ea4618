"""Registered columns and their indexes under conditions a plain suite does
not meet: rows without a geometry, failing fills, colliding derived names,
attached databases and temp tables, user columns named rowid, tables that
take the index's name, shadow tables, and names holding NUL bytes."""
import os
import sqlite3
import struct
import tempfile
import unittest

from harness import blob, main, one, stderr_lines
from spatial_fixture import schema, spatial_db, triggers
from test_spatial_tables import expected_triggers


def pt(x, y, srid=4326):
    return blob(("POINT", (x, y)), srid)


def no_header():
    """A BLOB whose header the MBR readers refuse (bad marker byte)."""
    b = bytearray(pt(3, 3))
    b[38] = 0
    return bytes(b)


class RowsWithoutGeometry(unittest.TestCase):
    """A NULL geometry (or one whose header cannot be read) has no entry in
    the R*Tree or the cache, whatever order rows and updates come in."""

    def setUp(self):
        self.con = spatial_db()
        self.con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)")
        one(self.con, "SELECT AddGeometryColumn('t', 'g', 4326, 'POINT', 2)")
        self.con.executemany("INSERT INTO t (id, g) VALUES (?, ?)", [(1, pt(1, 1)), (2, None)])

    def entries(self, kind):
        if kind == "idx":
            return self.con.execute("SELECT pkid, xmin, ymin FROM idx_t_g ORDER BY pkid").fetchall()
        rows = self.con.execute("SELECT rowid FROM cache_t_g WHERE mbr = FilterMbrIntersects(-100, -100, 100, 100) "
                                "ORDER BY rowid").fetchall()
        return [r[0] for r in rows]

    def test_index(self):
        con = self.con
        self.assertEqual(one(con, "SELECT CreateSpatialIndex('t', 'g')"), 1)
        self.assertEqual(self.entries("idx"), [(1, 1.0, 1.0)])  # the fill skips row 2
        steps = [
            ("INSERT INTO t (id, g) VALUES (3, NULL)", [(1, 1.0, 1.0)]),
            ("UPDATE t SET g = ? WHERE id = 2", [(1, 1.0, 1.0), (2, 5.0, 5.0)], (pt(5, 5),)),
            ("UPDATE t SET g = NULL WHERE id = 1", [(2, 5.0, 5.0)]),
            ("UPDATE t SET g = ? WHERE id = 2", [(2, 6.0, 6.0)], (pt(6, 6),)),
            ("UPDATE t SET g = NULL WHERE id = 3", [(2, 6.0, 6.0)]),
            ("DELETE FROM t WHERE id = 1", [(2, 6.0, 6.0)]),
        ]
        for step in steps:
            with self.subTest(sql=step[0]):
                con.execute(step[0], step[2] if len(step) > 2 else ())
                self.assertEqual(self.entries("idx"), step[1])
        # A window at the origin finds no row without a geometry.
        self.assertEqual(con.execute("SELECT count(*) FROM idx_t_g WHERE xmin <= 0 AND xmax >= 0").fetchone()[0], 0)
        # A geometry whose header cannot be read fails the column's check
        # itself; RecoverGeometryColumn refuses such a column too, so the
        # fill's condition covers what only a GEOMETRY column could hold.
        with self.assertRaises(sqlite3.IntegrityError):
            con.execute("INSERT INTO t (g) VALUES (?)", (no_header(),))

    def test_fill_skips_unreadable_headers(self):
        con = self.con
        con.execute("DROP TRIGGER ggi_t_g")  # as an older database may hold such rows
        con.execute("INSERT INTO t (id, g) VALUES (4, ?)", (no_header(),))
        self.assertEqual(one(con, "SELECT CreateSpatialIndex('t', 'g')"), 1)
        self.assertEqual(self.entries("idx"), [(1, 1.0, 1.0)])

    def test_cache(self):
        con = self.con
        self.assertEqual(one(con, "SELECT CreateMbrCache('t', 'g')"), 1)
        con.execute("UPDATE t SET g = NULL WHERE id = 1")  # loads the cache
        self.assertEqual(self.entries("cache"), [])
        steps = [
            ("INSERT INTO t (id, g) VALUES (3, NULL)", []),
            ("INSERT INTO t (id, g) VALUES (4, ?)", [4], (pt(4, 4),)),
            ("UPDATE t SET g = ? WHERE id = 2", [2, 4], (pt(5, 5),)),
            ("UPDATE t SET g = NULL WHERE id = 4", [2]),
            ("UPDATE t SET g = ? WHERE id = 2", [2], (pt(-50, -50),)),
            ("DELETE FROM t WHERE id = 2", []),
        ]
        for step in steps:
            with self.subTest(sql=step[0]):
                con.execute(step[0], step[2] if len(step) > 2 else ())
                self.assertEqual(self.entries("cache"), step[1])
        con.execute("INSERT INTO t (id, g) VALUES (5, ?)", (pt(1, 2),))
        self.assertEqual(con.execute("SELECT mbr FROM cache_t_g WHERE mbr = FilterMbrIntersects(0, 0, 9, 9)")
                         .fetchall(), [("POLYGON((1.00 2.00, 1.00 2.00, 1.00 2.00, 1.00 2.00, 1.00 2.00))",)])


class Atomicity(unittest.TestCase):
    """Each index call is one savepoint: a failure anywhere leaves the
    database as it was, and the call answers 0."""

    def test_failing_fill_on_a_full_database(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "full.db")
            con = spatial_db(path=path)
            con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)")
            one(con, "SELECT AddGeometryColumn('t', 'g', 4326, 'POINT', 2)")
            con.execute("BEGIN")
            con.executemany("INSERT INTO t (g) VALUES (?)", [(pt(i, i),) for i in range(20000)])
            con.execute("COMMIT")
            pages = one(con, "PRAGMA page_count")
            con.execute(f"PRAGMA max_page_count = {pages + 30}")
            before = schema(con)
            for fn in ("CreateSpatialIndex", "CreateMbrCache"):
                with self.subTest(fn=fn):
                    with stderr_lines() as err:
                        result = one(con, f"SELECT {fn}('t', 'g')")
                    if fn == "CreateMbrCache":
                        # No fill: the cache loads itself when first used.
                        self.assertEqual((result, err), (1, []))
                        self.assertEqual(one(con, "SELECT DisableSpatialIndex('t', 'g')"), 1)
                        continue
                    self.assertEqual(result, 0)
                    self.assertEqual(err, ['buildSpatialIndex error: "database or disk is full"'])
                    self.assertFalse(con.in_transaction)
                    self.assertEqual(schema(con), before)
                    self.assertEqual(one(con, "SELECT spatial_index_enabled FROM geometry_columns"), 0)
            con.execute("PRAGMA max_page_count = 1000000")
            con.execute("DROP TABLE cache_t_g")
            self.assertEqual(one(con, "SELECT CreateSpatialIndex('t', 'g')"), 1)
            self.assertEqual(one(con, "SELECT count(*) FROM idx_t_g"), 20000)
            con.close()

    def test_rebuild_and_disable_are_undone_inside_a_transaction(self):
        con = spatial_db()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)")
        one(con, "SELECT AddGeometryColumn('t', 'g', 4326, 'POINT', 2)")
        con.execute("INSERT INTO t (g) VALUES (?)", (pt(1, 1),))
        one(con, "SELECT CreateSpatialIndex('t', 'g')")
        before = schema(con)
        # A user trigger that refuses the DROP of one of the builder's
        # triggers stands for any failure after the first statements.
        con.execute("BEGIN")
        con.execute("CREATE TEMP TRIGGER no_cache BEFORE UPDATE ON main.geometry_columns "
                    "WHEN NEW.spatial_index_enabled = 0 BEGIN SELECT RAISE(ABORT, 'kept'); END")
        with stderr_lines() as err:
            self.assertEqual(one(con, "SELECT DisableSpatialIndex('t', 'g')"), 0)
        self.assertEqual(err, ['DisableSpatialIndex() error: "kept"'])
        self.assertTrue(con.in_transaction)
        con.execute("DROP TRIGGER no_cache")
        con.execute("COMMIT")
        self.assertEqual(schema(con), before)
        # An authorizer that denies the CREATE of giu_ after gii_ was written.
        def deny_giu(action, arg1, arg2, db, trigger):
            return sqlite3.SQLITE_DENY if action == sqlite3.SQLITE_CREATE_TRIGGER and arg1 == "giu_t_g" \
                else sqlite3.SQLITE_OK
        con.set_authorizer(deny_giu)
        with stderr_lines() as err:
            self.assertEqual(one(con, "SELECT RebuildGeometryTriggers('t', 'g')"), 0)
        con.set_authorizer(None)
        self.assertEqual(err, ['updateTableTriggers: "not authorized"'])
        self.assertEqual(schema(con), before)


class DerivedNames(unittest.TestCase):
    """a_b.c and a.b_c derive the same trigger and index names."""

    def setUp(self):
        con = self.con = spatial_db()
        con.execute("CREATE TABLE a_b (id INTEGER PRIMARY KEY, c)")
        con.execute("CREATE TABLE a (id INTEGER PRIMARY KEY, b_c)")
        con.execute("CREATE TABLE A_B_C (id INTEGER PRIMARY KEY, x)")
        self.assertEqual(one(con, "SELECT AddGeometryColumn('a_b', 'g', 4326, 'POINT', 2)"), 1)
        self.assertEqual(one(con, "SELECT RecoverGeometryColumn('a_b', 'c', 4326, 'POINT', 2)"), 1)
        self.assertEqual(one(con, "SELECT CreateSpatialIndex('a_b', 'c')"), 1)
        con.execute("INSERT INTO a_b (c) VALUES (?)", (pt(1, 1),))

    def test_registration_and_index_calls_are_refused(self):
        con = self.con
        before = schema(con)
        clash = '"{}"."{}" would share its trigger and index names with "a_b"."c"'
        cases = [
            ("AddGeometryColumn('a', 'B_c2', 4326, 'POINT', 2)", None),  # distinct names: accepted below
            ("AddGeometryColumn('A', 'b_c', 4326, 'POINT', 2)", clash.format("a", "b_c")),
            ("RecoverGeometryColumn('a', 'B_C', 4326, 'POINT', 2)", clash.format("a", "B_C")),
        ]
        for call, message in cases[1:]:
            fn = call.split("(")[0]
            with self.subTest(call=call), stderr_lines() as err:
                self.assertEqual(one(con, f"SELECT {call}"), 0)
            self.assertEqual(err, [f"{fn}() error: {message}"])
            self.assertEqual(schema(con), before)
        self.assertEqual(con.execute("SELECT f_table_name, f_geometry_column FROM geometry_columns ORDER BY 2")
                         .fetchall(), [("a_b", "c"), ("a_b", "g")])
        # A legacy database that holds both registrations: every index call
        # naming either column is refused, the other columns still work.
        con.execute("INSERT INTO geometry_columns VALUES ('a', 'b_c', 'POINT', 2, 4326, 0)")
        before = schema(con)
        state = {"CreateSpatialIndex": "a SpatialIndex is already defined",
                 "CreateMbrCache": "a SpatialIndex is already defined",
                 "DisableSpatialIndex": "no SpatialIndex is defined"}
        for fn in ("CreateSpatialIndex", "CreateMbrCache", "DisableSpatialIndex", "RebuildGeometryTriggers"):
            for table, column in (("a", "b_c"), ("a_b", "c"), ("a%", "%")):
                # The state test comes first where the call changes nothing.
                enabled = {("a", "b_c"): [0], ("a_b", "c"): [1], ("a%", "%"): [0, 1, 0]}[(table, column)]
                changes = [e for e in enabled if (e != 0) == (fn == "DisableSpatialIndex")]
                if fn != "RebuildGeometryTriggers" and not changes:
                    line = f'{fn}() error: either "{table}"."{column}" isn\'t a Geometry column or {state[fn]}'
                elif (table, column) != ("a", "b_c"):  # a_b.c is the first row a% matches
                    line = f'{fn}() error: "a_b"."c" would share its trigger and index names with "a"."b_c"'
                else:
                    line = f'{fn}() error: "a"."b_c" would share its trigger and index names with "a_b"."c"'
                with self.subTest(fn=fn, table=table), stderr_lines() as err:
                    self.assertEqual(one(con, f"SELECT {fn}(?, ?)", (table, column)), 0)
                self.assertEqual(err, [line])
                self.assertEqual(schema(con), before)
        self.assertEqual(one(con, "SELECT CreateSpatialIndex('a_b', 'g')"), 1)
        self.assertEqual(con.execute("SELECT count(*) FROM idx_a_b_c").fetchone()[0], 1)
        # Discarding a.b_c removes its row and leaves a_b's triggers.
        self.assertEqual(one(con, "SELECT DiscardGeometryColumn('a', 'b_c')"), 1)
        self.assertEqual(triggers(con, "a_b"), sorted(f"{p}a_b_{c}" for p in ("ggi_", "ggu_", "gii_", "giu_", "gid_")
                                                      for c in ("c", "g")))
        with self.assertRaises(sqlite3.IntegrityError):
            con.execute("INSERT INTO a_b (c) VALUES (?)", (pt(1, 1, 3003),))
        self.assertEqual(one(con, f"SELECT {cases[0][0]}"), 1)


class Schemas(unittest.TestCase):
    """Every statement names main: an attached database or a temp table
    with the same names is never touched."""

    def test_attached_and_temp_objects_are_left_alone(self):
        con = spatial_db()
        con.execute("ATTACH ':memory:' AS aux")
        con.execute("CREATE TABLE aux.roads (id INTEGER PRIMARY KEY, geom)")
        aux_triggers = [f"{p}roads_geom" for p in ("ggi_", "ggu_", "gii_", "giu_", "gid_", "gci_", "gcu_", "gcd_",
                                                     "gti_", "gtu_", "gsi_", "gsu_")]
        for name in aux_triggers:
            con.execute(f"CREATE TRIGGER aux.{name} AFTER INSERT ON roads BEGIN SELECT 1; END")
        con.execute("CREATE TABLE aux.geometry_columns (f_table_name, f_geometry_column, type, coord_dimension, "
                    "srid, spatial_index_enabled)")
        con.execute("CREATE TABLE main.roads (id INTEGER PRIMARY KEY)")
        con.execute("CREATE TEMP TABLE roads (id INTEGER PRIMARY KEY, other)")
        con.execute("CREATE TEMP TABLE geometry_columns (f_table_name, f_geometry_column, type, coord_dimension, "
                    "srid, spatial_index_enabled)")
        aux_names = lambda: sorted(r[0] for r in con.execute("SELECT name FROM aux.sqlite_master "
                                                             "WHERE type = 'trigger'"))
        calls = ["AddGeometryColumn('roads', 'geom', 4326, 'POINT', 2)", "CreateSpatialIndex('roads', 'geom')",
                 "DisableSpatialIndex('roads', 'geom')", "CreateMbrCache('roads', 'geom')",
                 "RebuildGeometryTriggers('roads', 'geom')", "DisableSpatialIndex('roads', 'geom')",
                 "CreateSpatialIndex('roads', 'geom')", "DiscardGeometryColumn('roads', 'geom')"]
        for call in calls:
            with self.subTest(call=call), stderr_lines() as err:
                self.assertEqual(one(con, f"SELECT {call}"), 1)
            self.assertEqual(err, [])
            self.assertEqual(aux_names(), sorted(aux_triggers))
        self.assertEqual([r[1] for r in con.execute("PRAGMA main.table_info(roads)")], ["id", "geom"])
        self.assertEqual([r[1] for r in con.execute("PRAGMA temp.table_info(roads)")], ["id", "other"])
        self.assertEqual([r[1] for r in con.execute("PRAGMA aux.table_info(roads)")], ["id", "geom"])
        self.assertEqual(con.execute("SELECT count(*) FROM temp.geometry_columns").fetchone()[0], 0)
        self.assertEqual(con.execute("SELECT count(*) FROM aux.geometry_columns").fetchone()[0], 0)
        self.assertEqual(con.execute("SELECT count(*) FROM temp.sqlite_master WHERE type = 'trigger'")
                         .fetchone()[0], 0)
        # Registered again, main's triggers guard main.roads.
        self.assertEqual(one(con, "SELECT AddGeometryColumn('roads', 'g2', 4326, 'POINT', 2)"), 1)
        self.assertEqual(one(con, "SELECT CreateSpatialIndex('roads', 'g2')"), 1)
        self.assertEqual(triggers(con, "roads"), sorted(f"{p}roads_g2" for p in ("ggi_", "ggu_", "gii_", "giu_",
                                                                                   "gid_")))
        con.execute("INSERT INTO main.roads (g2) VALUES (?)", (pt(2, 2),))
        self.assertEqual(con.execute("SELECT pkid FROM main.idx_roads_g2").fetchall(), [(1,)])
        with self.assertRaises(sqlite3.IntegrityError):
            con.execute("INSERT INTO main.roads (g2) VALUES (?)", (pt(2, 2, 3003),))
        con.execute("INSERT INTO temp.roads (other) VALUES (?)", (pt(2, 2, 3003),))

    def test_recover_reads_main(self):
        con = spatial_db()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, g)")
        con.execute("INSERT INTO t (g) VALUES (?)", (pt(1, 1),))
        con.execute("CREATE TEMP TABLE t (id INTEGER PRIMARY KEY, g)")
        con.execute("INSERT INTO temp.t (g) VALUES ('not a geometry')")
        self.assertEqual(one(con, "SELECT RecoverGeometryColumn('t', 'g', 4326, 'POINT', 2)"), 1)


class RowidAlias(unittest.TestCase):
    """A column named rowid (or _rowid_, oid) hides that name of the real
    rowid: the triggers and the fill use a name the table leaves free."""

    CASES = [
        ("id INTEGER PRIMARY KEY", "ROWID"),
        ("rowid INTEGER", "_ROWID_"),
        ('"RowId" TEXT, _rowid_ TEXT', "OID"),
        ("oid, _ROWID_", "ROWID"),
    ]

    def test_alias_cases(self):
        for columns, alias in self.CASES:
            for fn, kind in (("CreateSpatialIndex", "idx"), ("CreateMbrCache", "cache")):
                with self.subTest(columns=columns, fn=fn):
                    self.check(columns, alias, fn, kind)

    def check(self, columns, alias, fn, kind):
        con = spatial_db()
        con.execute(f"CREATE TABLE t ({columns})")
        one(con, "SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 2)")
        hidden = [r[1] for r in con.execute("PRAGMA table_info(t)")][0]
        con.execute(f'INSERT INTO t ("{hidden}", geom) VALUES (77, ?)', (pt(1, 1),))
        self.assertEqual(one(con, f"SELECT {fn}('t', 'geom')"), 1)
        exp = expected_triggers("t", "geom", alias)
        objects = schema(con)
        prefixes = ("gii_", "giu_", "gid_") if kind == "idx" else ("gci_", "gcu_", "gcd_")
        for p in prefixes:
            self.assertEqual(objects[p + "t_geom"], exp[p], p)
        if kind == "cache":
            return  # the rows of the cache come from the module's own load
        con.execute(f'INSERT INTO t ("{hidden}", geom) VALUES (88, ?)', (pt(2, 2),))
        con.execute(f'UPDATE t SET geom = ? WHERE "{hidden}" = 77', (pt(3, 3),))
        real = con.execute(f"SELECT {alias} FROM t ORDER BY {alias}").fetchall()
        got = con.execute("SELECT pkid, xmin FROM idx_t_geom ORDER BY pkid").fetchall()
        self.assertEqual(got, [(real[0][0], 3.0), (real[1][0], 2.0)])
        con.execute(f'DELETE FROM t WHERE "{hidden}" = 88')
        self.assertEqual(con.execute("SELECT pkid FROM idx_t_geom").fetchall(), [(real[0][0],)])

    def test_geometry_column_named_rowid(self):
        con = spatial_db()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)")
        self.assertEqual(one(con, "SELECT AddGeometryColumn('t', 'rowid', 4326, 'POINT', 2)"), 1)
        con.execute("INSERT INTO t (rowid) VALUES (?)", (pt(1, 1),))
        self.assertEqual(one(con, "SELECT CreateSpatialIndex('t', 'rowid')"), 1)
        con.execute("INSERT INTO t (id, rowid) VALUES (9, ?)", (pt(4, 4),))
        self.assertEqual(con.execute("SELECT pkid, xmin FROM idx_t_rowid ORDER BY pkid").fetchall(),
                         [(1, 1.0), (9, 4.0)])

    def test_no_free_alias_is_refused(self):
        for create in ("CREATE TABLE t (rowid, oid, _rowid_)",
                       "CREATE TABLE t (id INTEGER PRIMARY KEY, x) WITHOUT ROWID"):
            for fn in ("CreateSpatialIndex", "CreateMbrCache"):
                with self.subTest(create=create, fn=fn):
                    con = spatial_db()
                    con.execute(create)
                    self.assertEqual(one(con, "SELECT AddGeometryColumn('t', 'g', 4326, 'POINT', 2)"), 1)
                    before = schema(con)
                    with stderr_lines() as err:
                        self.assertEqual(one(con, f"SELECT {fn}('t', 'g')"), 0)
                    self.assertEqual(err, [f'{fn}() error: table "t" has no rowid free to index it by '
                                           '(ROWID, _ROWID_ and OID)'])
                    self.assertEqual(schema(con), before)
                    self.assertEqual(one(con, "SELECT spatial_index_enabled FROM geometry_columns"), 0)


class RegistrationTargets(unittest.TestCase):
    def test_missing_column_and_shadow_tables(self):
        con = spatial_db()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, g)")
        one(con, "SELECT RecoverGeometryColumn('t', 'g', 4326, 'POINT', 2)")
        one(con, "SELECT CreateSpatialIndex('t', 'g')")
        con.execute("CREATE VIRTUAL TABLE other USING rtree(id, a, b)")
        cases = [
            ("RecoverGeometryColumn('t', 'nosuch', 4326, 'POINT', 2)",
             "RecoverGeometryColumn() error: column 'nosuch' does not exists"),
        ]
        for table in ("idx_t_g_node", "IDX_T_G_PARENT", "idx_t_g_rowid", "other_node"):
            for fn in ("AddGeometryColumn", "RecoverGeometryColumn"):
                cases.append((f"{fn}('{table}', 'data', 4326, 'POINT', 2)",
                              f"{fn}() error: table '{table}' is a shadow table of a virtual table"))
        before = schema(con)
        for call, line in cases:
            with self.subTest(call=call), stderr_lines() as err:
                self.assertEqual(one(con, f"SELECT {call}"), 0)
            self.assertEqual(err, [line])
        self.assertEqual(schema(con), before)
        self.assertEqual(con.execute("SELECT f_table_name, f_geometry_column FROM geometry_columns").fetchall(),
                         [("t", "g")])
        # Case does not matter for an existing column.
        con.execute("ALTER TABLE t ADD COLUMN Other")
        self.assertEqual(one(con, "SELECT RecoverGeometryColumn('t', 'OTHER', 4326, 'POINT', 2)"), 1)


class NamesHoldingNul(unittest.TestCase):
    """A name is its whole byte length: one holding a NUL is refused, never
    read as the part before the NUL."""

    def test_refused(self):
        con = spatial_db()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)")
        one(con, "SELECT AddGeometryColumn('t', 'g', 4326, 'POINT', 2)")
        one(con, "SELECT CreateSpatialIndex('t', 'g')")
        before = schema(con)
        t_nul = "CAST(x'7400657669' AS TEXT)"  # 't' NUL 'evi'
        g_nul = "CAST(x'670078' AS TEXT)"      # 'g' NUL 'x'
        cases = []
        for fn in ("DiscardGeometryColumn", "RebuildGeometryTriggers", "DisableSpatialIndex", "CreateMbrCache",
                   "CreateSpatialIndex"):
            cases.append((f"{fn}({t_nul}, 'g')", f"{fn}() error: argument 1 [table_name] holds a NUL byte"))
            cases.append((f"{fn}('t', {g_nul})", f"{fn}() error: argument 2 [column_name] holds a NUL byte"))
        for fn in ("AddGeometryColumn", "RecoverGeometryColumn"):
            cases.append((f"{fn}({t_nul}, 'h', 4326, 'POINT', 2)",
                          f"{fn}() error: argument 1 [table_name] holds a NUL byte"))
            cases.append((f"{fn}('t', {g_nul}, 4326, 'POINT', 2)",
                          f"{fn}() error: argument 2 [column_name] holds a NUL byte"))
            cases.append((f"{fn}('t', 'h', 4326, CAST(x'504f494e5400' AS TEXT), 2)",
                          f"{fn}() error: argument 4 [geometry_type] has an illegal value"))
        for call, line in cases:
            with self.subTest(call=call), stderr_lines() as err:
                self.assertEqual(one(con, f"SELECT {call}"), 0)
            self.assertEqual(err, [line])
            self.assertEqual(schema(con), before)
        self.assertEqual(con.execute("SELECT f_table_name, f_geometry_column, spatial_index_enabled "
                                     "FROM geometry_columns").fetchall(), [("t", "g", 1)])


if __name__ == "__main__":
    main()
