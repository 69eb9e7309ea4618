"""FDO interchange: the FDO metadata functions and the VirtualFDO wrapper
over WKT, WKB and FGF columns."""
import os
import sqlite3
import struct
import tempfile
import unittest

from shapely import wkb as shapely_wkb
from shapely import wkt as shapely_wkt

import harness
from harness import CapturedStderr, blob, connect, decode, fgf, one

SQLITE_ERROR, SQLITE_CONSTRAINT, SQLITE_MISMATCH = 1, 19, 20


def fdo_db(path=":memory:"):
    con = connect(path)
    con.isolation_level = None  # autocommit: every statement stands alone
    con.execute("SELECT InitFDOSpatialMetaData()")
    return con


def q(name):
    """A quoted identifier."""
    return '"' + name.replace('"', '""') + '"'


LINE = ("LINESTRING", [(0.0, 0.0), (10.0, 10.0), (20.0, 0.0)])

# One geometry of every class; coordinates that the WKT writer (six decimals)
# gives back exactly.
GEOMETRIES = {
    1: ("POINT", (1.5, -2.25)),
    2: ("LINESTRING", [(0.0, 0.0), (1.125, 1.0), (2.0, -3.5)]),
    3: ("POLYGON", [[(0.0, 0.0), (4.0, 0.0), (4.0, 4.0), (0.0, 0.0)], [(2.0, 1.0), (3.0, 1.0), (3.0, 2.0), (2.0, 1.0)]]),
    4: ("MULTIPOINT", [(1.0, 1.0), (2.5, 2.0)]),
    5: ("MULTILINESTRING", [[(0.0, 0.0), (1.0, 1.0)], [(2.0, 2.0), (3.0, 3.75)]]),
    6: ("MULTIPOLYGON", [[[(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 0.0)]],
                         [[(5.0, 5.0), (6.0, 5.0), (6.0, 6.0), (5.0, 5.0)]]]),
    7: ("GEOMETRYCOLLECTION", [("POINT", (1.0, 1.0)), ("LINESTRING", [(0.0, 0.0), (1.0, 1.0)])]),
}


# ---- FGF and WKT built independently of the library ---------------------------

def wkb(geom):
    """WKB of a geometry in tuple form (through shapely)."""
    return shapely_wkb.dumps(harness.to_shapely(blob(geom)))


def nerita(con, geom, srid=4326):
    """The library's own Nerita BLOB of a geometry (class chosen by the encoder)."""
    return one(con, "SELECT GeomFromWKB(?, ?)", (wkb(geom), srid))


class CodeTest(unittest.TestCase):
    def assertCode(self, code, con, sql, params=()):
        with self.assertRaises(sqlite3.Error) as cm:
            con.execute(sql, params)
        self.assertEqual(cm.exception.sqlite_errorcode & 0xFF, code, str(cm.exception))
        return str(cm.exception)


# ---- FDO metadata ----------------------------------------------------------------------

class FdoMetadataTest(CodeTest):
    def test_init_and_layout(self):
        con = connect()
        self.assertEqual(one(con, "SELECT InitFDOSpatialMetaData()"), 1)
        self.assertEqual(one(con, "SELECT CheckSpatialMetaData()"), 2)
        sql = dict(con.execute("SELECT name, sql FROM sqlite_master").fetchall())
        self.assertEqual(set(sql), {"spatial_ref_sys", "geometry_columns"})  # no index, trigger or view
        self.assertEqual(sql["spatial_ref_sys"], "CREATE TABLE spatial_ref_sys (\nsrid INTEGER PRIMARY KEY,\n"
                         "auth_name TEXT,\nauth_srid INTEGER,\nsrtext TEXT)")
        self.assertEqual(sql["geometry_columns"], "CREATE TABLE geometry_columns (\nf_table_name TEXT,\n"
                         "f_geometry_column TEXT,\ngeometry_type INTEGER,\ncoord_dimension INTEGER,\nsrid INTEGER,\n"
                         "geometry_format TEXT)")
        self.assertEqual(one(con, "SELECT count(*) FROM geometry_columns"), 0)
        with CapturedStderr() as err:
            self.assertEqual(one(con, "SELECT InitFDOSpatialMetaData()"), 0)
        self.assertEqual(err.text, 'InitFDOSpatiaMetaData() error: "table spatial_ref_sys already exists"\n')

    def test_add_column(self):
        con = fdo_db()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)")
        self.assertEqual(one(con, "SELECT AddFDOGeometryColumn('T', 'Geom', 4326, 3, 2, 'wkb')"), 1)
        row = con.execute("SELECT f_table_name, f_geometry_column, geometry_type, coord_dimension, srid, "
                          "geometry_format, typeof(geometry_type), typeof(srid) FROM geometry_columns").fetchone()
        self.assertEqual(row, ("t", "Geom", 3, 2, 4326, "WKB", "integer", "integer"))
        self.assertIn((1, "Geom", "BLOB"), [r[:3] for r in con.execute("PRAGMA table_info(t)")])
        # SRID 0 or negative: -1, no spatial_ref_sys row needed; every format is a BLOB column
        for col, srid, fmt in (("g2", 0, "FGF"), ("g3", -7, "Wkt")):
            self.assertEqual(one(con, f"SELECT AddFDOGeometryColumn('t', '{col}', {srid}, 1, 3, '{fmt}')"), 1)
            self.assertEqual(con.execute("SELECT srid, geometry_format FROM geometry_columns "
                                         "WHERE f_geometry_column = ?", (col,)).fetchone(), (-1, fmt.upper()))
        self.assertEqual([r[2] for r in con.execute("PRAGMA table_info(t)")], ["INTEGER", "BLOB", "BLOB", "BLOB"])
        # the ALTER fails (the column exists): message, 0, nothing registered
        with CapturedStderr() as err:
            self.assertEqual(one(con, "SELECT AddFDOGeometryColumn('t', 'geom', 4326, 3, 2, 'WKB')"), 0)
        self.assertEqual(err.text, 'AddFDOGeometryColumn() error: "duplicate column name: geom"\n')
        self.assertEqual(one(con, "SELECT count(*) FROM geometry_columns"), 3)
        # the INSERT fails (no FDO metadata in main): message, 0, the added column stays
        plain = connect()
        plain.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)")
        with CapturedStderr() as err:
            self.assertEqual(one(plain, "SELECT AddFDOGeometryColumn('t', 'geom', 4326, 3, 2, 'WKB')"), 0)
        self.assertEqual(err.text, 'AddFDOGeometryColumn() error: "no such table: main.geometry_columns"\n')
        self.assertEqual([r[1] for r in plain.execute("PRAGMA table_info(t)")], ["id", "geom"])

    def test_argument_messages_in_order(self):
        con = fdo_db()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)")
        cases = [
            ("1, 'g', 1, 1, 2, 'WKT'", "argument 1 [table_name] is not of the String type"),
            ("NULL, 2, 1.5, '1', NULL, x'00'", "argument 1 [table_name] is not of the String type"),
            ("'t', 2, 1, 1, 2, 'WKT'", "argument 2 [column_name] is not of the String type"),
            ("'t', 'g', 1.5, 1, 2, 'WKT'", "argument 3 [SRID] is not of the Integer type"),
            ("'t', 'g', '4326', 1, 2, 'WKT'", "argument 3 [SRID] is not of the Integer type"),
            ("'t', 'g', 1, '1', 2, 'WKT'", "argument 4 [geometry_type] is not of the Integer type"),
            ("'t', 'g', 1, 1, NULL, 'WKT'", "argument 5 [dimension] is not of the Integer type"),
            ("'t', 'g', 1, 99, 2.0, 'GML'", "argument 5 [dimension] is not of the Integer type"),
            ("'t', 'g', 1, 1, 2, x'00'", "argument 6 [geometry_format] is not of the String type"),
            ("'t', 'g', 1, 1, 2, 7", "argument 6 [geometry_format] is not of the String type"),
            ("'t', 'g', 1, 0, 5, 'GML'", "argument 4 [geometry_type] has an illegal value"),
            ("'t', 'g', 1, 8, 2, 'WKT'", "argument 4 [geometry_type] has an illegal value"),
            ("'t', 'g', 1, -1, 2, 'WKT'", "argument 4 [geometry_type] has an illegal value"),
            ("'t', 'g', 1, 1, 5, 'GML'", "argument 5 [dimension] current version only accepts dimension=2,3,4"),
            ("'t', 'g', 1, 7, 1, 'WKT'", "argument 5 [dimension] current version only accepts dimension=2,3,4"),
            ("'t', 'g', 1, 1, 2, 'GML'", "argument 6 [geometry_format] has to be one of: WKT,WKB,FGF"),
            ("'t', 'g', 1, 1, 2, 'WKB '", "argument 6 [geometry_format] has to be one of: WKT,WKB,FGF"),
            ("'nope', 'g', 1, 1, 2, 'WKT'", "table 'nope' does not exists"),
            ("'t%', 'g', 1, 1, 2, 'WKT'", "table 't%' does not exists"),  # no wildcard
        ]
        for fn in ("AddFDOGeometryColumn", "RecoverFDOGeometryColumn"):
            for args, message in cases:
                with self.subTest(fn=fn, args=args), CapturedStderr() as err:
                    self.assertEqual(con.execute(f"SELECT {fn}({args})").fetchone()[0], 0)
                self.assertEqual(err.text, f"{fn}() error: {message}\n")
        self.assertEqual([r[1] for r in con.execute("PRAGMA table_info(t)")], ["id"])
        self.assertEqual(one(con, "SELECT count(*) FROM geometry_columns"), 0)

    def test_catalogue_lookup_failure_gives_null(self):
        con = fdo_db()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)")

        def deny_catalogue(action, arg1, arg2, db, source):
            return sqlite3.SQLITE_DENY if action == sqlite3.SQLITE_READ and arg1 == "sqlite_master" else 0
        con.set_authorizer(deny_catalogue)
        for fn in ("AddFDOGeometryColumn", "RecoverFDOGeometryColumn"):
            with self.subTest(fn=fn), CapturedStderr() as err:
                self.assertIsNone(one(con, f"SELECT {fn}('t', 'g', 1, 1, 2, 'WKT')"))
            self.assertEqual(err.text, f'{fn}: "access to sqlite_master.name is prohibited"\n')
        con.set_authorizer(None)
        self.assertEqual([r[1] for r in con.execute("PRAGMA table_info(t)")], ["id"])

    def test_catalogue_spelling_and_like_characters(self):
        con = fdo_db()
        for t in ("A_b", "axb", "c%d", "cxd"):
            con.execute(f"CREATE TABLE {q(t)} (id INTEGER PRIMARY KEY)")
        self.assertEqual(one(con, "SELECT AddFDOGeometryColumn('a_B', 'geom', 1, 1, 2, 'WKT')"), 1)
        self.assertEqual(one(con, "SELECT AddFDOGeometryColumn('C%D', 'geom', 1, 1, 2, 'WKT')"), 1)
        self.assertEqual(con.execute("SELECT f_table_name FROM geometry_columns").fetchall(), [("A_b",), ("c%d",)])
        self.assertEqual([r[1] for r in con.execute("PRAGMA table_info(axb)")], ["id"])
        self.assertEqual([r[1] for r in con.execute("PRAGMA table_info(cxd)")], ["id"])

    def test_hostile_names(self):
        con = fdo_db()
        for t, c in (('we"ird \'t', "g'e\"o m"), ("select", "from"), ("sp ace", "%_"), ("(x)", "a)b")):
            with self.subTest(t=t, c=c):
                con.execute(f"CREATE TABLE {q(t)} (id INTEGER PRIMARY KEY)")
                self.assertEqual(one(con, "SELECT AddFDOGeometryColumn(?, ?, 4326, 1, 2, 'WKT')", (t, c)), 1)
                self.assertEqual(one(con, "SELECT RecoverFDOGeometryColumn(?, ?, 4326, 1, 2, 'WKT')", (t, c)), 1)
                self.assertEqual(con.execute("SELECT f_table_name, f_geometry_column FROM geometry_columns "
                                             "WHERE f_table_name = ?", (t,)).fetchall(), [(t, c)] * 2)
                self.assertEqual([r[1] for r in con.execute(f"PRAGMA table_info({q(t)})")], ["id", c])
                self.assertEqual(one(con, "SELECT DiscardFDOGeometryColumn(?, ?)", (t, c)), 1)
                self.assertEqual(one(con, "SELECT count(*) FROM geometry_columns"), 0)

    def test_discard(self):
        con = fdo_db()
        for t in ("t", "a_b", "axb"):
            con.execute(f"CREATE TABLE {t} (id INTEGER PRIMARY KEY)")
            con.execute(f"SELECT AddFDOGeometryColumn('{t}', 'g_m', 4326, 2, 2, 'WKB')")
            con.execute(f"SELECT AddFDOGeometryColumn('{t}', 'gxm', 4326, 2, 2, 'WKB')")
        con.execute("INSERT INTO t (g_m) VALUES (x'01')")
        self.assertEqual(one(con, "SELECT DiscardFDOGeometryColumn('T', 'G_M')"), 1)  # case ignored
        self.assertEqual(one(con, "SELECT DiscardFDOGeometryColumn('a_b', 'gxm')"), 1)  # _ is no wildcard
        self.assertEqual(one(con, "SELECT DiscardFDOGeometryColumn('nope', 'g')"), 1)  # nothing to delete
        self.assertEqual(con.execute("SELECT f_table_name, f_geometry_column FROM geometry_columns").fetchall(),
                         [("t", "gxm"), ("a_b", "g_m"), ("axb", "g_m"), ("axb", "gxm")])
        self.assertEqual(one(con, "SELECT g_m FROM t"), b"\x01")  # the column and its data stay
        for args, message in (("1, 'g'", "argument 1 [table_name] is not of the String type"),
                              ("NULL, 2", "argument 1 [table_name] is not of the String type"),
                              ("'t', x'00'", "argument 2 [column_name] is not of the String type")):
            with self.subTest(args=args), CapturedStderr() as err:
                self.assertEqual(one(con, f"SELECT DiscardFDOGeometryColumn({args})"), 0)
            self.assertEqual(err.text, f"DiscardFDOGeometryColumn() error: {message}\n")
        with CapturedStderr() as err:
            self.assertEqual(one(connect(), "SELECT DiscardFDOGeometryColumn('t', 'g')"), 0)
        self.assertEqual(err.text, 'DiscardFDOGeometryColumn() error: "no such table: main.geometry_columns"\n')

    def test_recover_validates_declared_format(self):
        con = fdo_db()
        line, point = GEOMETRIES[2], GEOMETRIES[1]
        con.execute("CREATE TABLE s (id INTEGER PRIMARY KEY, wkt TEXT, wkb BLOB, fgf BLOB, nb BLOB)")
        con.executemany("INSERT INTO s (wkt, wkb, fgf, nb) VALUES (?, ?, ?, ?)",
                        [("LINESTRING(0 0, 1 1)", wkb(line), fgf(line, 1), blob(line, 4326)), (None,) * 4,
                         ("LINESTRING(1 1, 2 3)", wkb(line), fgf(line, 3), blob(line, 4326))])
        ok = [("wkt", "WKT"), ("wkb", "WKB"), ("fgf", "FGF"), ("fgf", "fgf")]
        for col, fmt in ok:
            with self.subTest(col=col, fmt=fmt):
                self.assertEqual(one(con, f"SELECT RecoverFDOGeometryColumn('s', '{col}', 4326, 2, 3, '{fmt}')"), 1)
        self.assertEqual(con.execute("SELECT f_geometry_column, geometry_format, coord_dimension FROM "
                                     "geometry_columns").fetchall(),
                         [("wkt", "WKT", 3), ("wkb", "WKB", 3), ("fgf", "FGF", 3), ("fgf", "FGF", 3)])
        con.execute("DELETE FROM geometry_columns")
        failing = [("wkt", 1, "WKT"),  # another type
                   ("wkt", 2, "WKB"), ("wkb", 2, "WKT"),  # another storage class
                   ("wkb", 2, "FGF"), ("fgf", 2, "WKB"),  # bytes of another format
                   ("nb", 2, "WKB"), ("nb", 2, "FGF"),  # Nerita BLOBs are none of the three
                   ("wkb", 3, "WKB")]
        for col, cls, fmt in failing:
            with self.subTest(col=col, cls=cls, fmt=fmt), CapturedStderr() as err:
                self.assertEqual(one(con, f"SELECT RecoverFDOGeometryColumn('s', '{col}', 4326, {cls}, 2, '{fmt}')"),
                                 0)
            self.assertEqual(err.text, "RecoverFDOGeometryColumn(): validation failed\n")
        con.execute("CREATE TABLE p (id INTEGER PRIMARY KEY, g BLOB)")
        con.execute("INSERT INTO p (g) VALUES (?)", (wkb(point),))
        self.assertEqual(one(con, "SELECT RecoverFDOGeometryColumn('p', 'g', 4326, 1, 2, 'WKB')"), 1)
        con.execute("INSERT INTO p (g) VALUES (x'0102000000')")  # a WKB header and nothing more
        with CapturedStderr():
            self.assertEqual(one(con, "SELECT RecoverFDOGeometryColumn('p', 'g', 4326, 2, 2, 'WKB')"), 0)
        # the table is never altered; the registration is the one INSERT
        self.assertEqual([r[1] for r in con.execute("PRAGMA table_info(s)")], ["id", "wkt", "wkb", "fgf", "nb"])
        self.assertEqual(one(con, "SELECT count(*) FROM geometry_columns"), 1)

    def test_recover_edge_cases(self):
        con = fdo_db()
        con.execute("CREATE TABLE e (id INTEGER PRIMARY KEY, g BLOB)")
        self.assertEqual(one(con, "SELECT RecoverFDOGeometryColumn('e', 'g', 0, 6, 4, 'FGF')"), 1)  # no rows
        self.assertEqual(con.execute("SELECT * FROM geometry_columns").fetchall(), [("e", "g", 6, 4, -1, "FGF")])
        # a column the table does not have fails even when the table is empty
        for table in ("e", "s"):
            with self.subTest(table=table):
                if table == "s":
                    con.execute("CREATE TABLE s (id INTEGER PRIMARY KEY)")
                    con.execute("INSERT INTO s DEFAULT VALUES")
                with CapturedStderr() as err:
                    self.assertEqual(one(con, f"SELECT RecoverFDOGeometryColumn('{table}', 'nope', 1, 1, 2, 'WKT')"), 0)
                self.assertEqual(err.text, f'recoverFDOGeomColumn: error 1 "no such column: {table}.nope"\n'
                                           "RecoverFDOGeometryColumn(): validation failed\n")
        # a failing registration
        con.execute("CREATE TRIGGER no_more BEFORE INSERT ON geometry_columns BEGIN SELECT RAISE(ABORT, 'full'); END")
        with CapturedStderr() as err:
            self.assertEqual(one(con, "SELECT RecoverFDOGeometryColumn('e', 'g', 1, 1, 2, 'WKT')"), 0)
        self.assertEqual(err.text, 'RecoverFDOGeometryColumn() error: "full"\n')
        with CapturedStderr() as err:
            self.assertEqual(one(con, "SELECT AddFDOGeometryColumn('e', 'g2', 1, 1, 2, 'WKT')"), 0)
        self.assertEqual(err.text, 'AddFDOGeometryColumn() error: "full"\n')
        self.assertIn("g2", [r[1] for r in con.execute("PRAGMA table_info(e)")])

    def test_auto_wrapping(self):
        native = connect()
        native.execute("SELECT InitSpatialMetaData()")
        native.execute("CREATE TABLE roads (id INTEGER PRIMARY KEY)")
        self.assertEqual(one(native, "SELECT AutoFDOStart()"), 0)
        self.assertEqual(one(native, "SELECT AutoFDOStop()"), 0)
        self.assertEqual(one(connect(), "SELECT AutoFDOStart()"), 0)
        con = fdo_db()
        self.assertEqual(one(con, "SELECT AutoFDOStart()"), 0)  # no registered table
        tables = ("roads", "we\"ird 'name", "select", "a_b (x)")
        for t in tables:
            con.execute(f"CREATE TABLE {q(t)} (id INTEGER PRIMARY KEY)")
            con.execute("SELECT AddFDOGeometryColumn(?, 'geom', 4326, 2, 2, 'WKB')", (t,))
            con.execute("SELECT AddFDOGeometryColumn(?, 'geom2', 4326, 2, 2, 'WKT')", (t,))
        con.execute("INSERT INTO geometry_columns VALUES (NULL, 'g', 1, 2, 1, 'WKT')")  # skipped
        self.assertEqual(one(con, "SELECT AutoFDOStart()"), 4)
        wrappers = {r[0]: r[1] for r in con.execute("SELECT name, sql FROM sqlite_master WHERE name LIKE 'fdo\\_%' "
                                                     "ESCAPE '\\'")}
        self.assertEqual(set(wrappers), {"fdo_" + t for t in tables})
        self.assertTrue(all(s.startswith("CREATE VIRTUAL TABLE") for s in wrappers.values()))
        for t in tables:
            self.assertEqual(one(con, f"SELECT count(*) FROM {q('fdo_' + t)}"), 0)
        # again: every wrapper is replaced
        self.assertEqual(one(con, "SELECT AutoFDOStart()"), 4)
        self.assertEqual(one(con, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'fdo\\_%' ESCAPE '\\'"), 4)
        self.assertEqual(one(con, "SELECT AutoFDOStop()"), 4)
        self.assertEqual(one(con, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'fdo\\_%' ESCAPE '\\'"), 0)
        self.assertEqual(one(con, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 2 + len(tables))
        # the drop statements count whether or not a wrapper existed
        self.assertEqual(one(con, "SELECT AutoFDOStop()"), 4)
        # metadata and tables are left alone
        self.assertEqual(one(con, "SELECT count(*) FROM geometry_columns"), 9)

    def test_auto_wrapping_stops_at_first_failure(self):
        con = fdo_db()
        for t in ("a", "b", "c"):
            con.execute(f"CREATE TABLE {t} (id INTEGER PRIMARY KEY)")
            con.execute(f"SELECT AddFDOGeometryColumn('{t}', 'geom', 4326, 2, 2, 'WKB')")
        con.execute("DROP TABLE b")  # registered, but no wrapper can be made
        self.assertEqual(one(con, "SELECT AutoFDOStart()"), 1)
        self.assertEqual([r[0] for r in con.execute("SELECT name FROM sqlite_master WHERE name LIKE 'fdo%'")],
                         ["fdo_a"])
        self.assertEqual(one(con, "SELECT AutoFDOStop()"), 3)

    def test_auto_wrapping_never_drops_a_real_table(self):
        # an FDO table whose name is the wrapper name of another FDO table
        con = fdo_db()
        for t in ("fdo_x", "x"):
            con.execute(f"CREATE TABLE {t} (id INTEGER PRIMARY KEY, v TEXT)")
            con.execute(f"SELECT AddFDOGeometryColumn('{t}', 'geom', 4326, 2, 2, 'WKB')")
            con.execute(f"INSERT INTO {t} (v) VALUES ('{t} data')")
        self.assertEqual(one(con, "SELECT AutoFDOStart()"), 1)  # fdo_fdo_x, then stops at fdo_x
        self.assertEqual(one(con, "SELECT v FROM fdo_x"), "fdo_x data")
        self.assertEqual(one(con, "SELECT v FROM fdo_fdo_x"), "fdo_x data")
        self.assertEqual(one(con, "SELECT AutoFDOStop()"), 1)
        self.assertEqual(one(con, "SELECT v FROM fdo_x"), "fdo_x data")
        self.assertEqual(one(con, "SELECT count(*) FROM sqlite_master WHERE name = 'fdo_fdo_x'"), 0)
        # nor a virtual table of another module
        con = fdo_db()
        con.execute("CREATE TABLE y (id INTEGER PRIMARY KEY)")
        con.execute("SELECT AddFDOGeometryColumn('y', 'geom', 4326, 2, 2, 'WKB')")
        con.execute("CREATE VIRTUAL TABLE FDO_Y USING rtree(pkid, x1, x2)")
        con.execute("INSERT INTO fdo_y VALUES (1, 0, 1)")
        self.assertEqual(one(con, "SELECT AutoFDOStart()"), 0)
        self.assertEqual(one(con, "SELECT AutoFDOStop()"), 0)
        self.assertEqual(one(con, "SELECT count(*) FROM fdo_y"), 1)
        # a wrapper made by hand (any spelling) is replaced and dropped
        con.execute("DROP TABLE fdo_y")
        con.execute("create virtual table Fdo_Y using   virtualfdo ( y )")
        self.assertEqual(one(con, "SELECT AutoFDOStart()"), 1)
        self.assertEqual(one(con, "SELECT AutoFDOStop()"), 1)
        self.assertEqual(one(con, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'fdo_y'"), 0)


# ---- the wrapper ----------------------------------------------------------------------

class VirtualFdoTest(CodeTest):
    def roads(self, fmt="WKB", dims=2, cls=2, srid=4326):
        con = fdo_db()
        con.execute("CREATE TABLE roads (id INTEGER PRIMARY KEY, name TEXT NOT NULL, geom BLOB)")
        con.execute("INSERT INTO geometry_columns VALUES ('roads', 'geom', ?, ?, ?, ?)", (cls, dims, srid, fmt))
        con.execute("CREATE VIRTUAL TABLE fdo_roads USING VirtualFDO(roads)")
        return con

    def test_declared_schema_and_reads(self):
        con = self.roads()
        line = shapely_wkt.loads("LINESTRING(0 0, 10 10, 20 0)")
        con.executemany("INSERT INTO roads (id, name, geom) VALUES (?, ?, ?)",
                        [(1, "a", shapely_wkb.dumps(line)), (5, "b", "LINESTRING(0 0, 1 1)"), (9, "c", None),
                         (12, "d", b"\x01\x02"), (13, "e", b""), (14, "f", shapely_wkb.dumps(line, big_endian=True))])
        ddl = one(con, "SELECT sql FROM sqlite_master WHERE name = 'fdo_roads'")
        self.assertEqual(ddl, "CREATE VIRTUAL TABLE fdo_roads USING VirtualFDO(roads)")
        cols = [(r[1], r[2], r[3]) for r in con.execute("PRAGMA table_info(fdo_roads)")]
        self.assertEqual(cols, [("id", "INTEGER", 0), ("name", "TEXT", 1), ("geom", "BLOB", 0)])
        rows = con.execute("SELECT rowid, id, name, geom FROM fdo_roads").fetchall()
        self.assertEqual([r[0] for r in rows], [1, 5, 9, 12, 13, 14])  # sparse rowids, in order
        self.assertEqual([r[1] for r in rows], [1, 5, 9, 12, 13, 14])
        for r in (rows[0], rows[5]):
            d = decode(r[3])
            self.assertEqual((d["srid"], d["type"]), (4326, "LINESTRING"))
            self.assertEqual(d["lines"], [[(0.0, 0.0), (10.0, 10.0), (20.0, 0.0)]])
        self.assertEqual(rows[0][3], nerita(con, LINE))
        self.assertEqual([r[3] for r in rows[1:5]], [None] * 4)  # text, NULL, short and empty BLOBs
        self.assertEqual(one(con, "SELECT GLength(geom) FROM fdo_roads WHERE id = 1"), one(
            con, "SELECT GLength(GeomFromWKB(geom)) FROM roads WHERE id = 1"))

    def test_other_columns_pass_through(self):
        con = fdo_db()
        con.execute("CREATE TABLE t (a, b, geom)")
        con.execute("INSERT INTO geometry_columns VALUES ('t', 'geom', 1, 2, -1, 'WKT')")
        values = [(7, 2.5, "POINT(1 2)"), ("x\u00e9\x00y", b"\x00\x01", None), (None, 2 ** 62, "POINT(3 4)")]
        con.executemany("INSERT INTO t VALUES (?, ?, ?)", values)
        con.execute("CREATE VIRTUAL TABLE w USING VirtualFDO(t)")
        got = con.execute("SELECT a, b, typeof(a), typeof(b) FROM w").fetchall()
        self.assertEqual(got, con.execute("SELECT a, b, typeof(a), typeof(b) FROM t").fetchall())
        self.assertEqual([decode(r[0])["srid"] if r[0] else None for r in con.execute("SELECT geom FROM w")],
                         [-1, None, -1])
        self.assertEqual([r[0] for r in con.execute("SELECT rowid FROM w")], [1, 2, 3])

    def test_rescans_in_joins(self):
        con = self.roads()
        con.executemany("INSERT INTO roads (name) VALUES (?)", [("a",), ("b",), ("c",)])
        self.assertEqual(one(con, "SELECT count(*) FROM roads r JOIN fdo_roads f ON f.id >= r.id"), 6)
        self.assertEqual(con.execute("SELECT name, (SELECT count(*) FROM fdo_roads f WHERE f.id <= r.id) FROM roads r "
                                     "ORDER BY id").fetchall(), [("a", 1), ("b", 2), ("c", 3)])
        # two cursors of one wrapper each read their own row
        self.assertEqual(con.execute("SELECT a.name, b.name FROM fdo_roads a, fdo_roads b WHERE a.name < b.name "
                                     "ORDER BY 1, 2").fetchall(), [("a", "b"), ("a", "c"), ("b", "c")])

    def test_scan_ends_when_the_statement_adds_rows(self):
        con = self.roads()
        con.executemany("INSERT INTO roads (name, geom) VALUES (?, ?)", [("a", wkb(LINE)), ("b", None)])
        calls = [0]

        def progress():
            calls[0] += 1
            return 1 if calls[0] > 10000 else 0  # interrupt a runaway statement
        con.set_progress_handler(progress, 100)
        con.execute("INSERT INTO roads (name, geom) SELECT name || '2', AsBinary(geom) FROM fdo_roads")
        con.execute("INSERT INTO fdo_roads (name, geom) SELECT name || '3', geom FROM fdo_roads")
        con.set_progress_handler(None, 0)
        self.assertEqual([r[0] for r in con.execute("SELECT name FROM roads")], ["a", "b", "a2", "b2", "a3", "b3",
                                                                                  "a23", "b23"])

    def test_round_trips(self):
        codes = {2: 0, 3: 1, 4: 3}
        for fmt in ("WKT", "WKB", "FGF"):
            for dims in (2, 3, 4):
                for cls, geom in GEOMETRIES.items():
                    with self.subTest(fmt=fmt, dims=dims, cls=cls):
                        con = self.roads(fmt, dims, cls)
                        value = nerita(con, geom)
                        self.assertEqual(decode(value)["cls"], cls)
                        con.execute("INSERT INTO fdo_roads (name, geom) VALUES ('a', ?)", (value,))
                        stored = one(con, "SELECT geom FROM roads")
                        if fmt == "WKT":
                            self.assertEqual(stored, one(con, "SELECT AsText(?)", (value,)))
                            self.assertTrue(shapely_wkt.loads(stored).equals_exact(harness.to_shapely(value), 0))
                        elif fmt == "WKB":
                            self.assertEqual(stored, one(con, "SELECT AsBinary(?)", (value,)))
                            self.assertTrue(shapely_wkb.loads(stored).equals_exact(harness.to_shapely(value), 0))
                        else:
                            self.assertEqual(stored, fgf(geom, codes[dims]))
                        self.assertEqual(one(con, "SELECT geom FROM fdo_roads"), value)
                        # and what the storage holds reads back as the same geometry
                        con.execute("INSERT INTO roads (name, geom) VALUES ('b', ?)", (stored,))
                        self.assertEqual(one(con, "SELECT geom FROM fdo_roads WHERE name = 'b'"), value)
                        self.assertEqual(one(con, "SELECT RecoverFDOGeometryColumn('roads', 'geom', 4326, ?, ?, ?)",
                                             (cls, dims, fmt)), 1)

    def test_fgf_reads_every_dimension(self):
        con = self.roads("FGF", 2)
        for code in (0, 1, 2, 3):
            con.execute("INSERT INTO roads (name, geom) VALUES (?, ?)", (str(code), fgf(LINE, code)))
        self.assertEqual([decode(r[0])["lines"][0] for r in con.execute("SELECT geom FROM fdo_roads")],
                         [LINE[1]] * 4)
        self.assertEqual(len(one(con, "SELECT geom FROM roads")), 12 + 16 * 3)

    def test_writes_convert_and_check(self):
        con = self.roads()
        good = blob(LINE, 4326)
        con.execute("INSERT INTO fdo_roads (name, geom) VALUES ('a', ?)", (good,))
        stored = one(con, "SELECT geom FROM roads")
        self.assertTrue(shapely_wkb.loads(stored).equals(shapely_wkt.loads("LINESTRING(0 0, 10 10, 20 0)")))
        self.assertEqual(stored[:5], b"\x01\x02\x00\x00\x00")
        con.execute("INSERT INTO fdo_roads (name, geom) VALUES ('null', NULL)")
        self.assertIsNone(one(con, "SELECT geom FROM roads WHERE name = 'null'"))
        before = con.execute("SELECT rowid, * FROM roads").fetchall()
        bad = [blob(LINE, 3003), blob(LINE, -1), blob(("POINT", (1.0, 2.0)), 4326),
               blob(("MULTILINESTRING", [LINE[1]]), 4326), good[:-1], b"not a geometry", b"", "text", 4326, 1.5,
               wkb(LINE)]
        for value in bad:
            with self.subTest(value=value):
                self.assertCode(SQLITE_CONSTRAINT, con, "INSERT INTO fdo_roads (name, geom) VALUES ('x', ?)", (value,))
                self.assertCode(SQLITE_CONSTRAINT, con, "UPDATE fdo_roads SET geom = ?", (value,))
        # several rows, one refused: the statement writes nothing
        con.execute("CREATE TABLE src (n, g)")
        con.executemany("INSERT INTO src VALUES (?, ?)", [("p", good), ("q", good), ("r", bad[0]), ("s", good)])
        self.assertCode(SQLITE_CONSTRAINT, con, "INSERT INTO fdo_roads (name, geom) SELECT n, g FROM src")
        self.assertCode(SQLITE_CONSTRAINT, con,
                        "UPDATE fdo_roads SET name = 'u', geom = CASE WHEN id = 2 THEN ? ELSE geom END", (bad[0],))
        self.assertEqual(con.execute("SELECT rowid, * FROM roads").fetchall(), before)
        # inside a transaction the earlier work stays
        con.execute("BEGIN")
        con.execute("INSERT INTO fdo_roads (name, geom) VALUES ('in', ?)", (good,))
        self.assertCode(SQLITE_CONSTRAINT, con, "INSERT INTO fdo_roads (name, geom) SELECT n, g FROM src")
        con.execute("COMMIT")
        self.assertEqual(one(con, "SELECT count(*) FROM roads"), len(before) + 1)

    def test_real_table_results(self):
        con = self.roads()
        con.execute("PRAGMA foreign_keys = ON")
        con.execute("CREATE TABLE child (road INTEGER REFERENCES roads(id))")
        con.execute("INSERT INTO fdo_roads (id, name) VALUES (1, 'a')")
        con.execute("INSERT INTO child VALUES (1)")
        message = self.assertCode(SQLITE_CONSTRAINT, con, "INSERT INTO fdo_roads (name) VALUES (NULL)")
        self.assertIn("NOT NULL constraint failed: roads.name", message)
        message = self.assertCode(SQLITE_CONSTRAINT, con, "INSERT INTO fdo_roads (id, name) VALUES (1, 'dup')")
        self.assertIn("UNIQUE constraint failed: roads.id", message)
        message = self.assertCode(SQLITE_CONSTRAINT, con, "DELETE FROM fdo_roads")
        self.assertIn("FOREIGN KEY constraint failed", message)
        self.assertEqual(con.execute("SELECT * FROM roads").fetchall(), [(1, "a", None)])

    def test_statements_that_cannot_be_prepared(self):
        con = self.roads()
        con.execute("INSERT INTO roads (name) VALUES ('a')")

        def deny_writes(action, arg1, arg2, db, source):
            writes = (sqlite3.SQLITE_INSERT, sqlite3.SQLITE_UPDATE, sqlite3.SQLITE_DELETE)
            return sqlite3.SQLITE_DENY if action in writes and arg1 == "roads" else 0
        con.set_authorizer(deny_writes)
        for sql in ("INSERT INTO fdo_roads (name) VALUES ('b')", "UPDATE fdo_roads SET name = 'b'",
                    "DELETE FROM fdo_roads"):
            with self.subTest(sql=sql):
                self.assertIn("not authorized", self.assertCode(SQLITE_ERROR, con, sql))
        con.set_authorizer(None)
        self.assertEqual(con.execute("SELECT * FROM roads").fetchall(), [(1, "a", None)])

    def test_update(self):
        con = fdo_db()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, f BLOB, w TEXT, b BLOB)")
        con.execute("INSERT INTO geometry_columns VALUES ('t', 'f', 2, 3, 4326, 'FGF')")
        con.execute("INSERT INTO geometry_columns VALUES ('t', 'w', 1, 2, 4326, 'WKT')")
        con.execute("INSERT INTO geometry_columns VALUES ('t', 'b', 1, 2, 4326, 'WKB')")
        xyz = struct.pack("<iii", 2, 1, 2) + struct.pack("<ddd", 0, 0, 5.5) + struct.pack("<ddd", 1, 1, 7.5)
        con.execute("INSERT INTO t VALUES (1, 'a', ?, 'POINT(1.123456789 2)', x'0102')", (xyz,))
        con.execute("INSERT INTO t VALUES (2, 'b', NULL, 'LINESTRING(0 0, 1 1)', ?)", (wkb(GEOMETRIES[2]),))
        con.execute("CREATE VIRTUAL TABLE w USING VirtualFDO(t)")
        stored = con.execute("SELECT rowid, * FROM t").fetchall()
        # columns it does not assign keep what is stored: the Z ordinates, the
        # exact WKT text, values that read as NULL or are of another type
        con.execute("UPDATE w SET name = name || '!'")
        self.assertEqual(con.execute("SELECT rowid, * FROM t").fetchall(),
                         [r[:2] + (r[2] + "!",) + r[3:] for r in stored])
        con.execute("UPDATE w SET name = AsText(w) WHERE GeometryType(w) = 'POINT'")
        self.assertEqual(con.execute("SELECT name, w FROM t WHERE id = 1").fetchone(),
                         ("POINT(1.123457 2)", "POINT(1.123456789 2)"))
        # assigned geometry columns are converted; NULL clears
        con.execute("UPDATE w SET w = GeomFromText('POINT(3 4)', 4326), f = NULL, b = NULL WHERE id = 1")
        self.assertEqual(con.execute("SELECT w, f, b FROM t WHERE id = 1").fetchone(), ("POINT(3 4)", None, None))
        con.execute("UPDATE w SET f = GeomFromText('LINESTRING(1 2, 3 4)', 4326) WHERE id = 2")
        self.assertEqual(one(con, "SELECT f FROM t WHERE id = 2"), fgf(("LINESTRING", [(1.0, 2.0), (3.0, 4.0)]), 1))
        self.assertEqual(one(con, "SELECT w FROM t WHERE id = 2"), "LINESTRING(0 0, 1 1)")
        self.assertCode(SQLITE_CONSTRAINT, con, "UPDATE w SET w = w WHERE id = 2")  # a LINESTRING in a POINT column
        # the rowid: an INTEGER PRIMARY KEY column moves it, the rowid column does not
        con.execute("UPDATE w SET id = 10 WHERE id = 2")
        con.execute("UPDATE w SET rowid = 20 WHERE id = 1")
        self.assertEqual([r[0] for r in con.execute("SELECT rowid FROM t")], [1, 10])
        self.assertEqual([r[0] for r in con.execute("SELECT rowid FROM w")], [1, 10])
        con.execute("DELETE FROM w WHERE id = 1")
        self.assertEqual(con.execute("SELECT id FROM t").fetchall(), [(10,)])

    def test_update_of_a_table_of_geometries_alone(self):
        con = fdo_db()
        con.execute("CREATE TABLE g (geom BLOB)")
        con.execute("INSERT INTO geometry_columns VALUES ('g', 'geom', 1, 2, 4326, 'WKT')")
        con.execute("INSERT INTO g VALUES ('POINT(1 2)')")
        con.execute("CREATE VIRTUAL TABLE w USING VirtualFDO(g)")
        con.execute("UPDATE w SET rowid = 5")  # nothing to write
        self.assertEqual(con.execute("SELECT rowid, geom FROM g").fetchall(), [(1, "POINT(1 2)")])

    def test_rowid_on_insert(self):
        con = self.roads()
        cur = con.execute("INSERT INTO fdo_roads (name) VALUES ('a')")
        self.assertEqual(cur.lastrowid, 1)
        cur = con.execute("INSERT INTO fdo_roads (id, name) VALUES (40, 'b')")
        self.assertEqual((cur.lastrowid, one(con, "SELECT last_insert_rowid()")), (40, 40))
        cur = con.execute("INSERT INTO fdo_roads (rowid, name) VALUES (7, 'c')")  # proposed rowid: not used
        self.assertEqual(cur.lastrowid, 41)
        self.assertEqual(con.execute("SELECT rowid, name FROM roads").fetchall(), [(1, "a"), (40, "b"), (41, "c")])
        self.assertEqual(con.execute("SELECT rowid, name FROM fdo_roads WHERE rowid = last_insert_rowid()").fetchall(),
                         [(41, "c")])
        con.execute("CREATE TABLE log (x)")
        con.execute("CREATE TRIGGER tr AFTER INSERT ON roads BEGIN INSERT INTO log VALUES (1); INSERT INTO log VALUES (2);"
                    " END")
        self.assertEqual(con.execute("INSERT INTO fdo_roads (name) VALUES ('d')").lastrowid, 42)

    def test_rowid_hidden_by_a_column(self):
        con = fdo_db()
        con.execute("CREATE TABLE r (rowid TEXT, oid INTEGER, geom BLOB)")
        con.execute("INSERT INTO geometry_columns VALUES ('r', 'geom', 1, 2, 4326, 'WKT')")
        con.execute("INSERT INTO r (_rowid_, rowid, oid, geom) VALUES (7, 'seven', 0, 'POINT(1 1)'), "
                    "(9, 'nine', 7, NULL)")
        con.execute("CREATE VIRTUAL TABLE w USING VirtualFDO(r)")
        self.assertEqual(con.execute("SELECT _rowid_, rowid, oid FROM w").fetchall(), [(7, "seven", 0), (9, "nine", 7)])
        con.execute("UPDATE w SET rowid = 'SEVEN' WHERE oid = 0")
        con.execute("DELETE FROM w WHERE oid = 7")
        self.assertEqual(con.execute("SELECT _rowid_, rowid, oid FROM r").fetchall(), [(7, "SEVEN", 0)])
        self.assertEqual(con.execute("INSERT INTO w (rowid) VALUES ('x')").lastrowid, 8)
        # no rowid to read or write by: refused
        for ddl in ("CREATE TABLE nr (id INTEGER PRIMARY KEY, geom BLOB) WITHOUT ROWID",
                    "CREATE TABLE nr (rowid, _rowid_, oid, geom)"):
            with self.subTest(ddl=ddl):
                con.execute("DROP TABLE IF EXISTS nr")
                con.execute(ddl)
                con.execute("INSERT INTO geometry_columns VALUES ('nr', 'geom', 1, 2, 4326, 'WKT')")
                with self.assertRaises(sqlite3.Error) as cm:
                    con.execute("CREATE VIRTUAL TABLE wn USING VirtualFDO(nr)")
                self.assertIn("[VirtualFDO module] 'nr' isn't a valid FDO-OGR Geometry table", str(cm.exception))

    def test_hostile_names(self):
        con = fdo_db()
        table, cols = "we\"ird 't%_ble", ["select", "na\"me 'x'", "%", "_", "a)b, c", "geo\"m'"]
        con.execute(f"CREATE TABLE {q(table)} ({', '.join(q(c) + ' TEXT' for c in cols[:-1])}, {q(cols[-1])} BLOB)")
        con.execute("CREATE TABLE \"we\"\"ird 'txxble\" (x)")  # matched by the name as a pattern
        # registered in another spelling: names are compared without regard to case
        self.assertEqual(one(con, "SELECT RecoverFDOGeometryColumn(?, ?, 4326, 1, 2, 'FGF')", (table, "GEO\"M'")), 1)
        self.assertEqual(one(con, "SELECT AutoFDOStart()"), 1)
        wrapper = q("fdo_" + table)
        self.assertEqual([r[1:4] for r in con.execute(f"PRAGMA table_info({wrapper})")],
                         [r[1:4] for r in con.execute(f"PRAGMA table_info({q(table)})")])
        collist = ", ".join(q(c) for c in cols)
        point = blob(("POINT", (1.0, 2.0)), 4326)
        con.execute(f"INSERT INTO {wrapper} ({collist}) VALUES (?, ?, ?, ?, ?, ?)", ("a", "b", "c", "d", "e", point))
        self.assertEqual(con.execute(f"SELECT {collist} FROM {wrapper}").fetchall(), [("a", "b", "c", "d", "e", point)])
        con.execute(f"UPDATE {wrapper} SET {q('%')} = 'C', {q(cols[-1])} = ?", (blob(("POINT", (3.0, 4.0)), 4326),))
        self.assertEqual(con.execute(f"SELECT {collist} FROM {q(table)}").fetchall(),
                         [("a", "b", "C", "d", "e", fgf(("POINT", (3.0, 4.0))))])
        con.execute(f"DELETE FROM {wrapper}")
        self.assertEqual(one(con, f"SELECT count(*) FROM {q(table)}"), 0)
        # the module argument quoted in any of the engine's ways, or bare
        con.execute("CREATE TABLE \"my roads\" (geom)")
        con.execute("CREATE TABLE plain (geom)")
        con.execute("INSERT INTO geometry_columns VALUES ('my roads', 'geom', 1, 2, 1, 'WKT'), "
                    "('plain', 'geom', 1, 2, 1, 'WKT')")
        for i, arg in enumerate(["'my roads'", "[my roads]", "`my roads`", "\"my roads\"", "my roads", "PLAIN"]):
            with self.subTest(arg=arg):
                con.execute(f"CREATE VIRTUAL TABLE v{i} USING VirtualFDO({arg})")
                con.execute(f"INSERT INTO v{i} (geom) VALUES (GeomFromText('POINT(1 1)', 1))")
        self.assertEqual(one(con, "SELECT count(*) FROM \"my roads\""), 5)

    def test_declared_types_are_kept(self):
        con = fdo_db()
        con.execute("CREATE TABLE t (a \"INT, b TEXT\", c \"x\"\"y\", d VARCHAR(10, 2), e 'quoted type', "
                    "f [NOT NULL], g DOUBLE   PRECISION, h NUMERIC(+10), i INT /* c */ , j, \"k\" TEXT NOT NULL, "
                    "geom BLOB)")
        con.execute("INSERT INTO geometry_columns VALUES ('t', 'geom', 1, 2, 1, 'WKT')")
        con.execute("CREATE VIRTUAL TABLE w USING VirtualFDO(t)")
        self.assertEqual([r[1:4] for r in con.execute("PRAGMA table_info(w)")],
                         [r[1:4] for r in con.execute("PRAGMA table_info(t)")])
        con.execute("INSERT INTO w (a, c, k, geom) VALUES (1, 2, 'k', GeomFromText('POINT(5 6)', 1))")
        self.assertEqual(con.execute("SELECT a, c, k, geom FROM t").fetchall(), [(1, 2, "k", "POINT(5 6)")])

    def test_geometry_column_registered_twice(self):
        con = fdo_db()
        con.execute("CREATE TABLE t (geom)")
        con.execute("INSERT INTO geometry_columns VALUES ('t', 'geom', 1, 2, 1, 'WKT'), ('T', 'GEOM', 2, 2, 2, 'WKB')")
        con.execute("INSERT INTO t VALUES ('POINT(1 2)')")
        con.execute("CREATE VIRTUAL TABLE w USING VirtualFDO(t)")
        self.assertEqual(decode(one(con, "SELECT geom FROM w"))["srid"], 1)

    def test_many_columns(self):
        con = fdo_db()
        n = 600
        con.execute(f"CREATE TABLE wide ({', '.join(f'column_with_a_long_name_{i} INTEGER' for i in range(n))}, "
                    "geom BLOB)")
        con.execute("INSERT INTO geometry_columns VALUES ('wide', 'geom', 1, 2, 1, 'WKB')")
        con.execute("CREATE VIRTUAL TABLE w USING VirtualFDO(wide)")
        names = ", ".join(f"column_with_a_long_name_{i}" for i in range(n))
        con.execute(f"INSERT INTO w ({names}, geom) VALUES ({', '.join('?' * (n + 1))})",
                    list(range(n)) + [blob(("POINT", (1.0, 2.0)), 1)])
        con.execute("UPDATE w SET column_with_a_long_name_599 = -1")
        row = con.execute("SELECT * FROM w").fetchone()
        self.assertEqual(row[:n - 1], tuple(range(n - 1)))
        self.assertEqual(row[n - 1:], (-1, blob(("POINT", (1.0, 2.0)), 1)))

    def test_wrapper_persists_and_drops_alone(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "fdo.sqlite")
            con = fdo_db(path)
            con.execute("CREATE TABLE roads (id INTEGER PRIMARY KEY, name TEXT NOT NULL, geom BLOB)")
            con.execute("SELECT AddFDOGeometryColumn('roads', 'g2', 4326, 2, 2, 'WKT')")
            con.execute("SELECT AutoFDOStart()")
            con.execute("INSERT INTO fdo_roads (name, g2) VALUES ('a', GeomFromText('LINESTRING(0 0, 1 1)', 4326))")
            con.close()
            con = connect(path)
            self.assertEqual(con.execute("SELECT name, AsText(g2), SRID(g2) FROM fdo_roads").fetchall(),
                             [("a", "LINESTRING(0 0, 1 1)", 4326)])
            con.execute("DROP TABLE fdo_roads")
            self.assertEqual(con.execute("SELECT name, g2 FROM roads").fetchall(), [("a", "LINESTRING(0 0, 1 1)")])
            con.close()

    def test_creation_errors(self):
        con = fdo_db()
        con.execute("CREATE TABLE plain (id INTEGER PRIMARY KEY, geom BLOB)")
        con.execute("CREATE TABLE a_b (geom BLOB)")
        con.execute("INSERT INTO geometry_columns VALUES ('axb', 'geom', 1, 2, 1, 'WKB')")
        invalid = "[VirtualFDO module] '{}' isn't a valid FDO-OGR Geometry table\n"
        for sql, message in [
            ("CREATE VIRTUAL TABLE w USING VirtualFDO(plain)", invalid.format("plain")),
            ("CREATE VIRTUAL TABLE w USING VirtualFDO(missing)", invalid.format("missing")),
            ("CREATE VIRTUAL TABLE w USING VirtualFDO('it''s')", invalid.format("it's")),
            ("CREATE VIRTUAL TABLE w USING VirtualFDO(a_b)", invalid.format("a_b")),  # 'axb' is not 'a_b'
            ("CREATE VIRTUAL TABLE w USING VirtualFDO(a, b)", "[VirtualFDO module] CREATE VIRTUAL: illegal arg list "
             "{table_name}\n"),
            ("CREATE VIRTUAL TABLE w USING VirtualFDO", "[VirtualFDO module] CREATE VIRTUAL: illegal arg list "
             "{table_name}\n"),
            ("CREATE VIRTUAL TABLE w USING VirtualFDO()", "[VirtualFDO module] CREATE VIRTUAL: illegal arg list "
             "{table_name}\n"),
        ]:
            with self.subTest(sql=sql), self.assertRaises(sqlite3.Error) as cm:
                con.execute(sql)
            self.assertEqual(str(cm.exception), message)
        native = connect()
        native.execute("SELECT InitSpatialMetaData()")
        native.execute("CREATE TABLE t (geom BLOB)")
        with self.assertRaises(sqlite3.Error) as cm:
            native.execute("CREATE VIRTUAL TABLE w USING VirtualFDO(t)")
        self.assertEqual(str(cm.exception), invalid.format("t"))


# ---- schemas, stored statements and names -------------------------------------------

class FdoSchemaTest(CodeTest):
    def attached(self, d, aux_metadata=False):
        """main and aux each hold a table t (one row each, told apart by v);
        main's geometry_columns registers t.geom."""
        con = fdo_db()
        con.execute("ATTACH ? AS aux", (os.path.join(d, "aux.sqlite"),))
        for schema in ("main", "aux"):
            con.execute(f"CREATE TABLE {schema}.t (id INTEGER PRIMARY KEY, v TEXT, geom TEXT)")
            con.execute(f"INSERT INTO {schema}.t (v, geom) VALUES (?, 'POINT(1 2)')", (schema,))
        con.execute("INSERT INTO geometry_columns VALUES ('t', 'geom', 1, 2, 4326, 'WKT')")
        if aux_metadata:
            con.execute("CREATE TABLE aux.geometry_columns (f_table_name TEXT, f_geometry_column TEXT, "
                        "geometry_type INTEGER, coord_dimension INTEGER, srid INTEGER, geometry_format TEXT)")
            con.execute("INSERT INTO aux.geometry_columns VALUES ('t', 'geom', 1, 2, 3003, 'WKT')")
        return con

    def test_wrapper_in_an_attached_schema_wraps_that_schemas_table(self):
        with tempfile.TemporaryDirectory() as d:
            con = self.attached(d)
            con.execute("CREATE VIRTUAL TABLE aux.fdo_t USING VirtualFDO(t)")
            self.assertEqual(con.execute("SELECT v, SRID(geom) FROM aux.fdo_t").fetchall(), [("aux", 4326)])
            con.execute("INSERT INTO aux.fdo_t (v, geom) VALUES ('new', GeomFromText('POINT(3 4)', 4326))")
            con.execute("UPDATE aux.fdo_t SET v = v || '!'")
            con.execute("DELETE FROM aux.fdo_t WHERE v = 'aux!'")
            self.assertEqual(con.execute("SELECT v, geom FROM aux.t").fetchall(), [("new!", "POINT(3 4)")])
            self.assertEqual(con.execute("SELECT v, geom FROM main.t").fetchall(), [("main", "POINT(1 2)")])
            # an attached database with metadata of its own: its registration counts
            con.close()
        with tempfile.TemporaryDirectory() as d:
            con = self.attached(d, aux_metadata=True)
            con.execute("CREATE VIRTUAL TABLE aux.fdo_t USING VirtualFDO(t)")
            self.assertEqual(con.execute("SELECT v, SRID(geom) FROM aux.fdo_t").fetchall(), [("aux", 3003)])
            con.close()

    def test_temp_tables_and_wrappers(self):
        con = fdo_db()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, geom TEXT)")
        con.execute("INSERT INTO t (v, geom) VALUES ('main', 'POINT(1 2)')")
        con.execute("CREATE TEMP TABLE t (id INTEGER PRIMARY KEY, v TEXT, other TEXT)")
        con.execute("INSERT INTO temp.t (v) VALUES ('temp')")
        # the metadata functions work on main's t, never on the temp table
        self.assertEqual(one(con, "SELECT AddFDOGeometryColumn('t', 'g2', 4326, 1, 2, 'WKB')"), 1)
        self.assertIn("g2", [r[1] for r in con.execute("PRAGMA main.table_info(t)")])
        self.assertNotIn("g2", [r[1] for r in con.execute("PRAGMA temp.table_info(t)")])
        self.assertEqual(one(con, "SELECT RecoverFDOGeometryColumn('t', 'geom', 4326, 1, 2, 'WKT')"), 1)
        # main's wrapper reads main's t
        self.assertEqual(one(con, "SELECT AutoFDOStart()"), 1)
        self.assertEqual(con.execute("SELECT v, AsText(geom) FROM main.fdo_t").fetchall(), [("main", "POINT(1 2)")])
        # a wrapper in temp over a table temp does not have wraps main's
        con.execute("DROP TABLE temp.t")
        con.execute("CREATE VIRTUAL TABLE temp.w USING VirtualFDO(t)")
        self.assertEqual(one(con, "SELECT v FROM temp.w"), "main")

    def test_metadata_of_an_attached_database_is_left_alone(self):
        with tempfile.TemporaryDirectory() as d:
            con = connect()
            con.execute("ATTACH ? AS aux", (os.path.join(d, "aux.sqlite"),))
            con.execute("CREATE TABLE aux.geometry_columns (f_table_name TEXT, f_geometry_column TEXT, "
                        "geometry_type INTEGER, coord_dimension INTEGER, srid INTEGER, geometry_format TEXT)")
            con.execute("INSERT INTO aux.geometry_columns VALUES ('t', 'geom', 1, 2, 4326, 'WKT')")
            con.execute("CREATE TABLE aux.t (geom TEXT)")
            with CapturedStderr() as err:
                self.assertEqual(one(con, "SELECT DiscardFDOGeometryColumn('t', 'geom')"), 0)
                self.assertEqual(one(con, "SELECT AddFDOGeometryColumn('t', 'g2', 4326, 1, 2, 'WKT')"), 0)
                self.assertEqual(one(con, "SELECT RecoverFDOGeometryColumn('t', 'geom', 4326, 1, 2, 'WKT')"), 0)
            self.assertIn("AddFDOGeometryColumn() error: table 't' does not exists", err.text)
            self.assertIn("RecoverFDOGeometryColumn() error: table 't' does not exists", err.text)
            self.assertEqual(one(con, "SELECT count(*) FROM aux.geometry_columns"), 1)
            self.assertEqual([r[1] for r in con.execute("PRAGMA aux.table_info(t)")], ["geom"])
            con.close()

    def test_wrappers_are_known_by_their_module(self):
        con = fdo_db()
        # an R*Tree whose quoted name holds the words of a wrapper's statement
        for t in ("x USING VirtualFDO", "y"):
            con.execute(f"CREATE TABLE {q(t)} (id INTEGER PRIMARY KEY)")
            con.execute("SELECT AddFDOGeometryColumn(?, 'geom', 4326, 2, 2, 'WKB')", (t,))
        con.execute(f"CREATE VIRTUAL TABLE {q('fdo_x USING VirtualFDO')} USING rtree(id, x1, x2)")
        con.execute(f"INSERT INTO {q('fdo_x USING VirtualFDO')} VALUES (1, 0, 1)")
        # and one whose statement names the module in a comment only
        con.execute("CREATE VIRTUAL TABLE fdo_y /* USING VirtualFDO */ USING rtree(id, x1, x2)")
        con.execute("INSERT INTO fdo_y VALUES (1, 0, 1)")
        self.assertEqual(one(con, "SELECT AutoFDOStop()"), 0)
        self.assertEqual(one(con, "SELECT AutoFDOStart()"), 0)
        self.assertEqual(one(con, f"SELECT count(*) FROM {q('fdo_x USING VirtualFDO')}"), 1)
        self.assertEqual(one(con, "SELECT count(*) FROM fdo_y"), 1)
        # wrappers written by hand in the engine's other spellings are wrappers
        for sql in ('CREATE VIRTUAL TABLE "fdo_y" USING "VirtualFDO"(y)',
                    "CREATE VIRTUAL TABLE IF NOT EXISTS [fdo_y] -- a comment\n using [virtualfdo](y)",
                    "CREATE VIRTUAL TABLE main.`fdo_y`USING`VIRTUALFDO`(y)"):
            with self.subTest(sql=sql):
                con.execute("DROP TABLE IF EXISTS fdo_y")
                con.execute(sql)
                self.assertEqual(one(con, "SELECT AutoFDOStop()"), 0)  # stops at the R*Tree of x first
                con.execute(f"DROP TABLE IF EXISTS {q('fdo_x USING VirtualFDO')}")
                self.assertEqual(one(con, "SELECT AutoFDOStop()"), 2)
                self.assertEqual(one(con, "SELECT count(*) FROM sqlite_master WHERE name = 'fdo_y'"), 0)
                con.execute(f"CREATE VIRTUAL TABLE {q('fdo_x USING VirtualFDO')} USING rtree(id, x1, x2)")

    def test_names_holding_nul_are_refused(self):
        con = fdo_db()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, geom BLOB)")
        self.assertEqual(one(con, "SELECT RecoverFDOGeometryColumn('t', 'geom', 4326, 2, 2, 'WKB')"), 1)
        cut_table, cut_column = "t\x00evil", "geom\x00x"
        cases = [
            ("SELECT DiscardFDOGeometryColumn(?, 'geom')", (cut_table,), "DiscardFDOGeometryColumn", 1, "table_name"),
            ("SELECT DiscardFDOGeometryColumn('t', ?)", (cut_column,), "DiscardFDOGeometryColumn", 2, "column_name"),
            ("SELECT AddFDOGeometryColumn(?, 'g2', 4326, 2, 2, 'WKB')", (cut_table,), "AddFDOGeometryColumn", 1,
             "table_name"),
            ("SELECT AddFDOGeometryColumn('t', ?, 4326, 2, 2, 'WKB')", ("g2\x00",), "AddFDOGeometryColumn", 2,
             "column_name"),
            ("SELECT RecoverFDOGeometryColumn(?, 'geom', 4326, 2, 2, 'WKB')", (cut_table,),
             "RecoverFDOGeometryColumn", 1, "table_name"),
            ("SELECT RecoverFDOGeometryColumn('t', ?, 4326, 2, 2, 'WKB')", (cut_column,),
             "RecoverFDOGeometryColumn", 2, "column_name"),
        ]
        for sql, params, fn, position, what in cases:
            with self.subTest(sql=sql), CapturedStderr() as err:
                self.assertEqual(one(con, sql, params), 0)
            self.assertEqual(err.text, f"{fn}() error: argument {position} [{what}] contains a NUL byte\n")
        with CapturedStderr() as err:
            self.assertEqual(one(con, "SELECT AddFDOGeometryColumn('t', 'g2', 4326, 2, 2, CAST(x'574b4200' AS TEXT))"),
                             0)
        self.assertIn("argument 6 [geometry_format] has to be one of: WKT,WKB,FGF", err.text)
        # nothing changed
        self.assertEqual(con.execute("SELECT f_table_name, f_geometry_column FROM geometry_columns").fetchall(),
                         [("t", "geom")])
        self.assertEqual([r[1] for r in con.execute("PRAGMA table_info(t)")], ["id", "geom"])
        # a registration naming a table with a NUL gets no wrapper and stops the loop
        con.execute("INSERT INTO geometry_columns VALUES (CAST(x'7400657669' AS TEXT), 'geom', 2, 2, 4326, 'WKB')")
        self.assertEqual(one(con, "SELECT AutoFDOStart()"), 1)
        self.assertEqual(one(con, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'fdo%'"), 1)


if __name__ == "__main__":
    harness.main()
