"""Spatial metadata, geometry column registration and the per-column
triggers: the exact schema objects each function writes, the rows it keeps
in geometry_columns, every diagnostic line, and names that hold quotes,
brackets, wildcards, spaces or keywords."""
import sqlite3
import struct
import unittest

from harness import Error, blob, connect, main, run_cases
from spatial_fixture import one, schema, spatial_db, stderr_lines, triggers

NATIVE_OBJECTS = [
    ("table", "spatial_ref_sys",
     "CREATE TABLE spatial_ref_sys (\n"
     "srid INTEGER NOT NULL PRIMARY KEY,\n"
     "auth_name VARCHAR(256) NOT NULL,\n"
     "auth_srid INTEGER NOT NULL,\n"
     "ref_sys_name VARCHAR(256),\n"
     "proj4text VARCHAR(2048) NOT NULL)"),
    ("trigger", "fkd_refsys_geocols",
     "CREATE TRIGGER fkd_refsys_geocols BEFORE DELETE ON spatial_ref_sys\n"
     "FOR EACH ROW BEGIN\n"
     "SELECT RAISE(ROLLBACK, 'delete on table ''spatial_ref_sys'' violates constraint: ''geometry_columns.srid''')\n"
     "WHERE (SELECT srid FROM geometry_columns WHERE srid = OLD.srid) IS NOT NULL;\n"
     "END"),
    ("table", "geometry_columns",
     "CREATE TABLE geometry_columns (\n"
     "f_table_name VARCHAR(256) NOT NULL,\n"
     "f_geometry_column VARCHAR(256) NOT NULL,\n"
     "type VARCHAR(30) NOT NULL,\n"
     "coord_dimension INTEGER NOT NULL,\n"
     "srid INTEGER,\n"
     "spatial_index_enabled INTEGER NOT NULL)"),
    ("trigger", "fki_geocols_refsys",
     "CREATE TRIGGER fki_geocols_refsys BEFORE INSERT ON geometry_columns\n"
     "FOR EACH ROW BEGIN\n"
     "SELECT RAISE(ROLLBACK, 'insert on table ''geometry_columns'' violates constraint: ''spatial_ref_sys.srid''')\n"
     "WHERE  NEW.\"srid\" IS NOT NULL\n"
     "AND (SELECT srid FROM spatial_ref_sys WHERE srid = NEW.srid) IS NULL;\n"
     "END"),
    ("trigger", "fku_geocols_refsys",
     "CREATE TRIGGER fku_geocols_refsys BEFORE UPDATE ON geometry_columns\n"
     "FOR EACH ROW BEGIN\n"
     "SELECT RAISE(ROLLBACK, 'update on table ''geometry_columns'' violates constraint: ''spatial_ref_sys.srid''')\n"
     "WHERE  NEW.srid IS NOT NULL\n"
     "AND (SELECT srid FROM spatial_ref_sys WHERE srid = NEW.srid) IS NULL;\n"
     "END"),
    ("index", "idx_geocols",
     "CREATE UNIQUE INDEX idx_geocols ON geometry_columns\n"
     "(f_table_name, f_geometry_column)"),
    ("view", "geom_cols_ref_sys",
     "CREATE VIEW geom_cols_ref_sys AS\n"
     "SELECT  f_table_name, f_geometry_column, type,\n"
     "coord_dimension, spatial_ref_sys.srid AS srid,\n"
     "auth_name, auth_srid, ref_sys_name, proj4text\n"
     "FROM geometry_columns, spatial_ref_sys\n"
     "WHERE geometry_columns.srid = spatial_ref_sys.srid"),
]


def ident(name):
    return name.replace('"', '""')


def lit(name):
    return name.replace("'", "''")


def expected_triggers(t, c, rowid="ROWID"):
    """The trigger texts as the engine keeps them (without the final ';').
    Rows without a rectangle (NULL geometry) get no index or cache entry:
    the insert triggers carry a WHEN, the update triggers update, add or
    delete the entry."""
    T, C, Tl, Cl = ident(t), ident(c), lit(t), lit(c)
    head = lambda p, when, cond="": (f'CREATE TRIGGER "{p}{T}_{C}" {when} ON "{T}"\nFOR EACH ROW '
                                     + (f"WHEN {cond} " if cond else "") + "BEGIN\n")
    check = (f"SELECT RAISE(ROLLBACK, '\"{Tl}\".\"{Cl}\" violates Geometry constraint "
             f"[geom-type or SRID not allowed]')\n")
    tail = (f"WHERE f_table_name = '{Tl}' AND f_geometry_column = '{Cl}'\n"
            f'AND GeometryConstraints(NEW."{C}", type, srid) = 1) IS NULL;\nEND')
    n = lambda fn: f'{fn}(NEW."{C}")'
    has, hasnt = f"{n('MbrMinX')} IS NOT NULL", f"{n('MbrMinX')} IS NULL"
    new, old = f"NEW.{rowid}", f"OLD.{rowid}"
    bounds = f'{n("MbrMinX")}, {n("MbrMaxX")}, {n("MbrMinY")}, {n("MbrMaxY")}'
    filt = f'BuildMbrFilter({n("MbrMinX")}, {n("MbrMinY")}, {n("MbrMaxX")}, {n("MbrMaxY")})'
    idx, cache = f'"idx_{T}_{C}"', f'"cache_{T}_{C}"'
    return {
        "ggi_": head("ggi_", "BEFORE INSERT") + check + "WHERE (SELECT type FROM geometry_columns\n" + tail,
        "ggu_": head("ggu_", "BEFORE UPDATE") + check + 'WHERE (SELECT "type" FROM "geometry_columns"\n' + tail,
        "gii_": head("gii_", "AFTER INSERT", has) + f'INSERT INTO {idx} (pkid, xmin, xmax, ymin, ymax) '
                f'VALUES ({new},\n{bounds});\nEND',
        "giu_": head("giu_", "AFTER UPDATE") + f'INSERT OR REPLACE INTO {idx} (pkid, xmin, xmax, ymin, ymax) '
                f'SELECT {new},\n{bounds}\nWHERE {has};\n'
                f'DELETE FROM {idx} WHERE pkid = {new} AND {hasnt};\nEND',
        "gid_": head("gid_", "AFTER DELETE") + f'DELETE FROM {idx} WHERE pkid = {old};\nEND',
        "gci_": head("gci_", "AFTER INSERT", has) + f'INSERT INTO {cache} (rowid, mbr) VALUES ({new},\n'
                f'{filt});\nEND',
        "gcu_": head("gcu_", "AFTER UPDATE") + f'UPDATE {cache} SET "mbr" = {filt}\n'
                f'WHERE "rowid" = {new} AND {has};\n'
                f'INSERT INTO {cache} (rowid, mbr) SELECT {new},\n{filt}\nWHERE {has};\n'
                f'DELETE FROM {cache} WHERE "rowid" = {new} AND {hasnt};\nEND',
        "gcd_": head("gcd_", "AFTER DELETE") + f'DELETE FROM {cache} WHERE "rowid" = {old};\nEND',
    }


def expected_idx_sql(t, c):
    return f'CREATE VIRTUAL TABLE "idx_{ident(t)}_{ident(c)}" USING rtree(\npkid, xmin, xmax, ymin, ymax)'


def pt(x, y, srid=4326):
    return blob(("POINT", (x, y)), srid)


LINE = blob(("LINESTRING", [(0, 0), (1, 1)]), 4326)


class Metadata(unittest.TestCase):
    def test_init_creates_the_seven_objects_once(self):
        con = connect()
        self.assertEqual(one(con, "SELECT CheckSpatialMetaData()"), 0)
        self.assertEqual(one(con, "SELECT InitSpatialMetaData()"), 1)
        got = con.execute("SELECT type, name, sql FROM sqlite_master ORDER BY rowid").fetchall()
        self.assertEqual(got, [(t, n, s) for t, n, s in NATIVE_OBJECTS])
        self.assertEqual(one(con, "SELECT CheckSpatialMetaData()"), 1)
        with stderr_lines() as err:
            self.assertEqual(one(con, "SELECT InitSpatialMetaData()"), 0)
        self.assertEqual(err, ['InitSpatiaMetaData() error: "table spatial_ref_sys already exists"'])
        self.assertEqual(len(con.execute("SELECT * FROM sqlite_master").fetchall()), 7)

    def test_layout_detection(self):
        native_geo = "f_table_name, f_geometry_column, type, coord_dimension, srid, spatial_index_enabled"
        fdo_geo = "f_table_name, f_geometry_column, geometry_type, coord_dimension, srid, geometry_format"
        native_srs = "srid, auth_name, auth_srid, ref_sys_name, proj4text"
        fdo_srs = "srid, auth_name, auth_srid, srtext"
        cases = [
            (native_geo, native_srs, 1),
            (fdo_geo, fdo_srs, 2),
            (native_geo + ", geometry_type, geometry_format", native_srs + ", srtext", 1),
            ("F_TABLE_NAME, F_GEOMETRY_COLUMN, TYPE, COORD_DIMENSION, SRID, SPATIAL_INDEX_ENABLED, extra",
             "SRID, AUTH_NAME, AUTH_SRID, REF_SYS_NAME, PROJ4TEXT", 1),
            (native_geo, "srid, auth_srid, ref_sys_name, proj4text", 0),
            (native_geo, fdo_srs, 0),
            ("f_table_name, f_geometry_column, type, coord_dimension, srid", native_srs, 0),
            (native_geo, None, 0),
        ]
        for geo, srs, expected in cases:
            with self.subTest(geo=geo, srs=srs):
                con = connect()
                con.execute(f"CREATE TABLE geometry_columns ({geo})")
                if srs:
                    con.execute(f"CREATE TABLE spatial_ref_sys ({srs})")
                self.assertEqual(one(con, "SELECT CheckSpatialMetaData()"), expected)
        con = connect()
        self.assertEqual(one(con, "SELECT InitFDOSpatialMetaData()"), 1)
        self.assertEqual(one(con, "SELECT CheckSpatialMetaData()"), 2)

    def test_geometry_constraints(self):
        con = connect()
        p = pt(1, 2)
        damaged = bytearray(p)
        damaged[38] = 0
        run_cases(self, con, [
            ("SELECT GeometryConstraints(NULL, 'POINT', 4326)", 1),
            ("SELECT GeometryConstraints(x'', 'POINT', 4326)", 1),
            ("SELECT GeometryConstraints(?, 'POINT', 4326)", 1, (p,)),
            ("SELECT GeometryConstraints(?, 'point', 4326)", 1, (p,)),
            ("SELECT GeometryConstraints(?, 'LINESTRING', 4326)", 0, (p,)),
            ("SELECT GeometryConstraints(?, 'GEOMETRY', 4326)", 1, (p,)),
            ("SELECT GeometryConstraints(?, 'GEOMETRY', 3003)", 0, (p,)),
            ("SELECT GeometryConstraints(?, 'POINT', 3003)", 0, (p,)),
            ("SELECT GeometryConstraints(?, 'CIRCLE', 4326)", -1, (p,)),
            ("SELECT GeometryConstraints(NULL, 'CIRCLE', 4326)", -1),
            ("SELECT GeometryConstraints(?, 'CIRCLE', 4326)", -1, (bytes(damaged),)),
            ("SELECT GeometryConstraints(?, 'POINT', 4326)", -1, (bytes(damaged),)),
            ("SELECT GeometryConstraints('text', 'POINT', 4326)", -1),
            ("SELECT GeometryConstraints(?, 'POINT', '4326')", -1, (p,)),
            ("SELECT GeometryConstraints(?, NULL, 4326)", -1, (p,)),
            ("SELECT GeometryConstraints(?, 'POINT', 4326)", 1, (blob(("POINT", (1, 2)), 4326, big_endian=True),)),
        ])

    def test_reference_triggers(self):
        con = spatial_db()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)")
        self.assertEqual(one(con, "SELECT AddGeometryColumn('t', 'g', 4326, 'POINT', 2)"), 1)
        run_cases(self, con, [
            ("DELETE FROM spatial_ref_sys WHERE srid = 4326",
             Error("delete on table 'spatial_ref_sys' violates constraint: 'geometry_columns.srid'")),
            ("INSERT INTO geometry_columns VALUES ('x', 'y', 'POINT', 2, 1234, 0)",
             Error("insert on table 'geometry_columns' violates constraint: 'spatial_ref_sys.srid'")),
            ("UPDATE geometry_columns SET srid = 1234",
             Error("update on table 'geometry_columns' violates constraint: 'spatial_ref_sys.srid'")),
            ("SELECT count(*) FROM spatial_ref_sys WHERE srid = 4326", 1),
        ])


class Registration(unittest.TestCase):
    def setUp(self):
        self.con = spatial_db()
        self.con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)")

    def test_add_geometry_column(self):
        con = self.con
        self.assertEqual(one(con, "SELECT AddGeometryColumn('T', 'geom', 4326, 'point', 2)"), 1)
        self.assertEqual(con.execute("SELECT * FROM geometry_columns").fetchall(), [("t", "geom", "POINT", 2, 4326, 0)])
        self.assertEqual(one(con, "SELECT sql FROM sqlite_master WHERE name = 't'"),
                         'CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, "geom" POINT)')
        exp = expected_triggers("t", "geom")
        self.assertEqual({k: v for k, v in schema(con, "t").items() if k != "t"},
                         {"ggi_t_geom": exp["ggi_"], "ggu_t_geom": exp["ggu_"]})
        message = '"t"."geom" violates Geometry constraint [geom-type or SRID not allowed]'
        run_cases(self, con, [
            ("INSERT INTO t (geom) VALUES (?)", Error(message), (LINE,)),
            ("INSERT INTO t (geom) VALUES (?)", Error(message), (pt(1, 2, 3003),)),
            ("INSERT INTO t (geom) VALUES (x'0102')", Error(message)),
            ("INSERT INTO t (geom) VALUES (NULL) RETURNING id", 1),
            ("INSERT INTO t (geom) VALUES (?) RETURNING id", 2, (pt(1, 2),)),
            ("UPDATE t SET geom = ? WHERE id = 2", Error(message), (LINE,)),
            ("SELECT count(*) FROM t", 2),
        ])

    def test_add_variants(self):
        con = self.con
        con.execute("INSERT INTO spatial_ref_sys VALUES (-1, 'none', -1, 'undefined', '')")
        self.assertEqual(one(con, "SELECT AddGeometryColumn('t', 'g0', 0, 'GEOMETRY', 2)"), 1)
        self.assertEqual(one(con, "SELECT AddGeometryColumn('t', 'g1', 4326, 'MultiPolygon', 2, 1)"), 1)
        self.assertEqual(con.execute("SELECT f_geometry_column, type, srid FROM geometry_columns").fetchall(),
                         [("g0", "GEOMETRY", -1), ("g1", "MULTIPOLYGON", 4326)])
        self.assertEqual(one(con, "SELECT sql FROM sqlite_master WHERE name = 't'"),
                         "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, \"g0\" GEOMETRY, "
                         "\"g1\" MULTIPOLYGON NOT NULL DEFAULT '')")
        # GEOMETRY takes any class with the column's SRID; the NOT NULL
        # column's default '' is no geometry, so every row must give one.
        poly = blob(("MULTIPOLYGON", [[[(0, 0), (1, 0), (1, 1), (0, 0)]]]), 4326)
        con.execute("INSERT INTO t (g0, g1) VALUES (?, ?)", (blob(("LINESTRING", [(0, 0), (1, 1)]), -1), poly))
        con.execute("INSERT INTO t (g0, g1) VALUES (?, ?)", (blob(("POINT", (0, 0)), -1), poly))
        with self.assertRaises(sqlite3.IntegrityError):
            con.execute("INSERT INTO t (g0) VALUES (NULL)")

    def test_add_failures(self):
        con = self.con
        cases = [
            ("SELECT AddGeometryColumn(1, 'g', 4326, 'POINT', 2)",
             "AddGeometryColumn() error: argument 1 [table_name] is not of the String type"),
            ("SELECT AddGeometryColumn('t', NULL, 4326, 'POINT', 2)",
             "AddGeometryColumn() error: argument 2 [column_name] is not of the String type"),
            ("SELECT AddGeometryColumn('t', 'g', '4326', 'POINT', 2)",
             "AddGeometryColumn() error: argument 3 [SRID] is not of the Integer type"),
            ("SELECT AddGeometryColumn('t', 'g', 4326, 1, 2)",
             "AddGeometryColumn() error: argument 4 [geometry_type] is not of the String type"),
            ("SELECT AddGeometryColumn('t', 'g', 4326, 'POINT', 2.0)",
             "AddGeometryColumn() error: argument 5 [dimension] is not of the Integer type"),
            ("SELECT AddGeometryColumn('t', 'g', 4326, 'POINT', 2, 'yes')",
             "AddGeometryColumn() error: argument 6 [not null] is not of the Integer type"),
            ("SELECT AddGeometryColumn('t', 'g', 4326, 'POINT', 3)",
             "AddGeometryColumn() error: argument 5 [dimension] current version only accepts dimension=2"),
            ("SELECT AddGeometryColumn('t', 'g', 4326, 'CIRCLE', 3)",
             "AddGeometryColumn() error: argument 4 [geometry_type] has an illegal value"),
            ("SELECT AddGeometryColumn('nosuch', 'g', 4326, 'POINT', 2)",
             "AddGeometryColumn() error: table 'nosuch' does not exists"),
            ("SELECT RecoverGeometryColumn('t', 'g', 4326, 'POINT', 2.5)",
             "RecoverGeometryColumn() error: argument 5 [dimension] is not of the Integer type"),
            ("SELECT RecoverGeometryColumn(NULL, 'g', 4326, 'POINT', 2)",
             "RecoverGeometryColumn() error: argument 1 [table_name] is not of the String type"),
            ("SELECT RecoverGeometryColumn('t', 'g', 4326, 'POINT', 4)",
             "RecoverGeometryColumn() error: argument 5 [dimension] current version only accepts dimension=2"),
            ("SELECT RecoverGeometryColumn('t', 'g', 4326, 'SQUARE', 2)",
             "RecoverGeometryColumn() error: argument 4 [geometry_type] has an illegal value"),
            ("SELECT RecoverGeometryColumn('nosuch', 'g', 4326, 'POINT', 2)",
             "RecoverGeometryColumn() error: table 'nosuch' does not exists"),
            ("SELECT DiscardGeometryColumn('t', 2)",
             "DiscardGeometryColumn() error: argument 2 [column_name] is not of the String type"),
            ("SELECT DiscardGeometryColumn(x'00', 'g')",
             "DiscardGeometryColumn() error: argument 1 [table_name] is not of the String type"),
        ]
        for sql, line in cases:
            with self.subTest(sql=sql):
                with stderr_lines() as err:
                    self.assertEqual(one(con, sql), 0)
                self.assertEqual(err, [line])
        self.assertEqual(con.execute("SELECT count(*) FROM geometry_columns").fetchone()[0], 0)

    def test_failed_registration_leaves_no_column(self):
        con = self.con
        refused = ['AddGeometryColumn() error: "insert on table \'geometry_columns\' violates '
                   'constraint: \'spatial_ref_sys.srid\'"']
        for autocommit in (True, False):
            with self.subTest(autocommit=autocommit):
                if not autocommit:
                    con.execute("BEGIN")
                with stderr_lines() as err:
                    self.assertEqual(one(con, "SELECT AddGeometryColumn('t', 'g', 2154, 'POINT', 2)"), 0)
                self.assertEqual(err, refused)
                self.assertTrue(con.in_transaction is False)  # the metadata trigger's RAISE(ROLLBACK)
                self.assertEqual([r[1] for r in con.execute("PRAGMA table_info(t)")], ["id", "name"])
                self.assertEqual(triggers(con, "t"), [])
        # The retry, once the SRID is known, succeeds instead of failing on
        # a duplicate column.
        con.execute("INSERT INTO spatial_ref_sys VALUES (2154, 'epsg', 2154, 'test', '+proj=longlat')")
        with stderr_lines() as err:
            self.assertEqual(one(con, "SELECT AddGeometryColumn('t', 'g', 2154, 'POINT', 2)"), 1)
        self.assertEqual(err, [])
        self.assertEqual(triggers(con, "t"), ["ggi_t_g", "ggu_t_g"])
        # A failure that is no RAISE(ROLLBACK) undoes the ALTER TABLE inside
        # the caller's transaction, and leaves the transaction open.
        con.execute("BEGIN")
        con.execute("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.geometry_columns "
                    "BEGIN SELECT RAISE(ABORT, 'no more'); END")
        with stderr_lines() as err:
            self.assertEqual(one(con, "SELECT AddGeometryColumn('t', 'k', 4326, 'POINT', 2)"), 0)
        self.assertEqual(err, ['AddGeometryColumn() error: "no more"'])
        self.assertTrue(con.in_transaction)
        self.assertEqual([r[1] for r in con.execute("PRAGMA table_info(t)")], ["id", "name", "g"])
        con.execute("COMMIT")
        con.execute("DROP TRIGGER refuse")
        one(con, "SELECT DiscardGeometryColumn('t', 'g')")
        con.execute("ALTER TABLE t DROP COLUMN g")
        # Registering twice: the unique index refuses the second row.
        self.assertEqual(one(con, "SELECT AddGeometryColumn('t', 'h', 4326, 'POINT', 2)"), 1)
        con.execute("ALTER TABLE t RENAME COLUMN h TO h_old")
        con.execute("ALTER TABLE t ADD COLUMN h")
        with stderr_lines() as err:
            self.assertEqual(one(con, "SELECT AddGeometryColumn('t', 'H2', 4326, 'POINT', 2)"), 1)
            self.assertEqual(one(con, "SELECT RecoverGeometryColumn('t', 'h', 4326, 'POINT', 2)"), 0)
        self.assertEqual(err, ['RecoverGeometryColumn() error: "UNIQUE constraint failed: '
                               'geometry_columns.f_table_name, geometry_columns.f_geometry_column"'])

    def test_recover(self):
        con = self.con
        con.execute("ALTER TABLE t ADD COLUMN g BLOB")
        self.assertEqual(one(con, "SELECT RecoverGeometryColumn('t', 'g', 4326, 'POINT', 2)"), 1)
        self.assertEqual(triggers(con, "t"), ["ggi_t_g", "ggu_t_g"])
        self.assertEqual(one(con, "SELECT DiscardGeometryColumn('t', 'g')"), 1)
        con.executemany("INSERT INTO t (g) VALUES (?)", [(pt(1, 1),), (pt(2, 2),)])
        validation = ["RecoverGeometryColumn(): validation failed"]
        for sql, params, result, lines in [
            ("SELECT RecoverGeometryColumn('t', 'g', 3003, 'POINT', 2)", (), 0, validation),
            ("SELECT RecoverGeometryColumn('t', 'g', 4326, 'LINESTRING', 2)", (), 0, validation),
            ("SELECT RecoverGeometryColumn('t', 'nosuch', 4326, 'POINT', 2)", (), 0,
             ["RecoverGeometryColumn() error: column 'nosuch' does not exists"]),
            ("SELECT RecoverGeometryColumn('t', 'g', 4326, 'GEOMETRY', 2)", (), 1, []),
        ]:
            with self.subTest(sql=sql), stderr_lines() as err:
                self.assertEqual(one(con, sql, params), result)
            self.assertEqual(err, lines, sql)
        self.assertEqual(con.execute("SELECT type FROM geometry_columns").fetchall(), [("GEOMETRY",)])
        self.assertEqual(one(con, "SELECT DiscardGeometryColumn('t', 'g')"), 1)
        con.execute("INSERT INTO t (g) VALUES (?)", (LINE,))
        con.execute("INSERT INTO t (g) VALUES (NULL)")
        with stderr_lines() as err:
            self.assertEqual(one(con, "SELECT RecoverGeometryColumn('t', 'g', 4326, 'GEOMETRY', 2)"), 0)
        self.assertEqual(err, validation)
        con.execute("DELETE FROM t WHERE g IS NULL")
        self.assertEqual(one(con, "SELECT RecoverGeometryColumn('t', 'g', 4326, 'GEOMETRY', 2)"), 1)

    def test_discard(self):
        con = self.con
        self.assertEqual(one(con, "SELECT DiscardGeometryColumn('t', 'nothing')"), 1)
        one(con, "SELECT AddGeometryColumn('t', 'g', 4326, 'POINT', 2)")
        con.execute("INSERT INTO t (g) VALUES (?)", (pt(1, 1),))
        self.assertEqual(one(con, "SELECT CreateSpatialIndex('t', 'g')"), 1)
        con.execute("CREATE TRIGGER \"gsi_t_g\" AFTER INSERT ON t BEGIN SELECT 1; END")
        self.assertEqual(one(con, "SELECT DiscardGeometryColumn('T', 'G')"), 1)
        self.assertEqual(triggers(con, "t"), [])
        self.assertEqual(con.execute("SELECT count(*) FROM geometry_columns").fetchone()[0], 0)
        self.assertEqual(con.execute("SELECT count(*) FROM idx_t_g").fetchone()[0], 1)
        self.assertEqual(con.execute("SELECT count(g) FROM t").fetchone()[0], 1)


class IndexManagement(unittest.TestCase):
    def setUp(self):
        self.con = spatial_db()
        self.con.execute("CREATE TABLE pts (id INTEGER PRIMARY KEY)")
        one(self.con, "SELECT AddGeometryColumn('pts', 'geom', 4326, 'POINT', 2)")
        self.con.executemany("INSERT INTO pts (geom) VALUES (?)", [(pt(i, -i),) for i in range(5)])

    def index_rows(self):
        return self.con.execute("SELECT pkid, xmin, xmax, ymin, ymax FROM idx_pts_geom ORDER BY pkid").fetchall()

    def table_rects(self):
        return self.con.execute("SELECT rowid, MbrMinX(geom), MbrMaxX(geom), MbrMinY(geom), MbrMaxY(geom) "
                                "FROM pts WHERE geom IS NOT NULL ORDER BY rowid").fetchall()

    def test_spatial_index_objects_and_upkeep(self):
        con = self.con
        self.assertEqual(one(con, "SELECT CreateSpatialIndex('pts', 'geom')"), 1)
        self.assertEqual(one(con, "SELECT spatial_index_enabled FROM geometry_columns"), 1)
        exp = expected_triggers("pts", "geom")
        objects = schema(con)
        self.assertEqual(objects["idx_pts_geom"], expected_idx_sql("pts", "geom"))
        for p in ("ggi_", "ggu_", "gii_", "giu_", "gid_"):
            self.assertEqual(objects[p + "pts_geom"], exp[p], p)
        self.assertEqual(triggers(con, "pts"), sorted(p + "pts_geom" for p in ("ggi_", "ggu_", "gii_", "giu_", "gid_")))
        self.assertEqual(self.index_rows(), self.table_rects())
        con.execute("INSERT INTO pts (geom) VALUES (?)", (pt(10, 20),))
        con.execute("UPDATE pts SET geom = ? WHERE id = 2", (pt(-7, 7),))
        con.execute("DELETE FROM pts WHERE id = 3")
        self.assertEqual(self.index_rows(), self.table_rects())
        with stderr_lines() as err:
            self.assertEqual(one(con, "SELECT CreateSpatialIndex('pts', 'geom')"), 0)
            self.assertEqual(one(con, "SELECT CreateMbrCache('pts', 'geom')"), 0)
        self.assertEqual(err, [
            'CreateSpatialIndex() error: either "pts"."geom" isn\'t a Geometry column or a SpatialIndex is already defined',
            'CreateMbrCache() error: either "pts"."geom" isn\'t a Geometry column or a SpatialIndex is already defined'])

    def test_switch_to_cache_and_back(self):
        con = self.con
        one(con, "SELECT CreateSpatialIndex('pts', 'geom')")
        self.assertEqual(one(con, "SELECT DisableSpatialIndex('pts', 'geom')"), 1)
        self.assertEqual(triggers(con, "pts"), ["ggi_pts_geom", "ggu_pts_geom"])
        with stderr_lines() as err:
            self.assertEqual(one(con, "SELECT DisableSpatialIndex('pts', 'geom')"), 0)
        self.assertEqual(err, ['DisableSpatialIndex() error: either "pts"."geom" isn\'t a Geometry column '
                               'or no SpatialIndex is defined'])
        self.assertEqual(one(con, "SELECT CreateMbrCache('pts', 'geom')"), 1)
        exp = expected_triggers("pts", "geom")
        objects = schema(con)
        for p in ("gci_", "gcu_", "gcd_"):
            self.assertEqual(objects[p + "pts_geom"], exp[p], p)
        self.assertEqual(objects["cache_pts_geom"], 'CREATE VIRTUAL TABLE "cache_pts_geom" USING MbrCache(pts, geom)')
        self.assertIn("idx_pts_geom", objects)
        self.assertEqual(triggers(con, "pts"),
                         sorted(p + "pts_geom" for p in ("ggi_", "ggu_", "gci_", "gcu_", "gcd_")))
        self.assertEqual(one(con, "SELECT spatial_index_enabled FROM geometry_columns"), 2)

    def test_reenabled_index_is_refilled(self):
        con = self.con
        one(con, "SELECT CreateSpatialIndex('pts', 'geom')")
        one(con, "SELECT DisableSpatialIndex('pts', 'geom')")
        con.execute("INSERT INTO pts (geom) VALUES (?)", (pt(50, 50),))
        con.execute("UPDATE pts SET geom = ? WHERE id = 1", (pt(-9, -9),))
        con.execute("DELETE FROM pts WHERE id = 4")
        with stderr_lines() as err:
            self.assertEqual(one(con, "SELECT CreateSpatialIndex('pts', 'geom')"), 1)
        self.assertEqual(err, [])
        self.assertEqual(self.index_rows(), self.table_rects())
        self.assertEqual(schema(con)["idx_pts_geom"], expected_idx_sql("pts", "geom"))
        # The same through a rebuild of the triggers.
        con.execute("DELETE FROM idx_pts_geom")
        self.assertEqual(one(con, "SELECT RebuildGeometryTriggers('pts', 'geom')"), 1)
        self.assertEqual(self.index_rows(), self.table_rects())

    def test_tables_of_the_user_are_refused(self):
        con = self.con
        before = schema(con)
        kinds = {"idx_pts_geom": "an R*Tree spatial index", "cache_pts_geom": "an MbrCache table"}
        cases = [
            ("idx_pts_geom", "CreateSpatialIndex", "CREATE TABLE idx_pts_geom (keep)"),
            ("idx_pts_geom", "CreateSpatialIndex", "CREATE VIEW IDX_PTS_GEOM AS SELECT 'mine' AS keep"),
            ("idx_pts_geom", "CreateSpatialIndex", "CREATE VIRTUAL TABLE idx_pts_geom USING rtree(keep, a, b)"),
            ("idx_pts_geom", "CreateSpatialIndex",
             "CREATE VIRTUAL TABLE idx_pts_geom USING MbrCache(pts, geom)"),
            ("cache_pts_geom", "CreateMbrCache", "CREATE TABLE cache_pts_geom (keep)"),
            ("cache_pts_geom", "CreateMbrCache", "CREATE VIRTUAL TABLE cache_pts_geom USING rtree(keep, a, b)"),
        ]
        for name, fn, create in cases:
            with self.subTest(create=create):
                con.execute(create)
                objects = schema(con)
                with stderr_lines() as err:
                    self.assertEqual(one(con, f"SELECT {fn}('pts', 'geom')"), 0)
                self.assertEqual(err, [f'{fn}() error: "{name}" already exists and is not {kinds[name]}'])
                self.assertEqual(schema(con), objects)
                self.assertEqual(one(con, "SELECT spatial_index_enabled FROM geometry_columns"), 0)
                con.execute(f"DROP {'VIEW' if 'VIEW' in create else 'TABLE'} {name}")
        self.assertEqual(schema(con), before)

    def test_rebuild(self):
        con = self.con
        con.execute("DROP TRIGGER ggu_pts_geom")
        con.execute("CREATE TRIGGER gtu_pts_geom AFTER UPDATE ON pts BEGIN SELECT 1; END")
        self.assertEqual(one(con, "SELECT RebuildGeometryTriggers('PTS', 'Geom')"), 1)
        self.assertEqual(triggers(con, "pts"), ["ggi_pts_geom", "ggu_pts_geom"])
        with stderr_lines() as err:
            self.assertEqual(one(con, "SELECT RebuildGeometryTriggers('pts', 'nosuch')"), 0)
        self.assertEqual(err, ['RebuildGeometryTriggers() error: "pts"."nosuch" isn\'t a Geometry column'])

    def test_argument_messages(self):
        con = self.con
        for fn in ("RebuildGeometryTriggers", "DisableSpatialIndex", "CreateMbrCache", "CreateSpatialIndex"):
            for args, line in ((f"1, 'geom'", "argument 1 [table_name]"), (f"'pts', NULL", "argument 2 [column_name]")):
                with self.subTest(fn=fn, args=args), stderr_lines() as err:
                    self.assertEqual(one(con, f"SELECT {fn}({args})"), 0)
                self.assertEqual(err, [f"{fn}() error: {line} is not of the String type"])

    def test_failed_fill_is_reported_and_undone(self):
        con = self.con
        # A header whose MinX exceeds its MaxX: the R*Tree refuses the row.
        inverted = bytearray(pt(1, 1))
        inverted[6:14] = struct.pack("<d", 5.0)
        con.execute("INSERT INTO pts (id, geom) VALUES (100, ?)", (bytes(inverted),))
        before = schema(con)
        with stderr_lines() as err:
            self.assertEqual(one(con, "SELECT CreateSpatialIndex('pts', 'geom')"), 0)
        self.assertEqual(len(err), 1)
        self.assertTrue(err[0].startswith('buildSpatialIndex error: "'), err)
        self.assertEqual(schema(con), before)
        self.assertEqual(one(con, "SELECT spatial_index_enabled FROM geometry_columns"), 0)


class StatementFailures(unittest.TestCase):
    """The lines written when a function's own statement fails."""

    def test_without_metadata_tables(self):
        con = connect()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)")
        missing = '"no such table: main.geometry_columns"'
        cases = [(f"{fn}('t', 'g')", f"{fn}() error: {missing}")
                 for fn in ("RebuildGeometryTriggers", "DisableSpatialIndex", "CreateMbrCache", "CreateSpatialIndex",
                            "DiscardGeometryColumn")]
        cases.append(("AddGeometryColumn('t', 'g', 4326, 'POINT', 2)", f"AddGeometryColumn() error: {missing}"))
        for call, line in cases:
            with self.subTest(call=call), stderr_lines() as err:
                self.assertEqual(one(con, f"SELECT {call}"), 0)
            self.assertEqual(err, [line])
        # The column added before the failed registration is taken back.
        self.assertEqual([r[1] for r in con.execute("PRAGMA table_info(t)")], ["id"])

    def test_failed_catalogue_lookups(self):
        con = spatial_db()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)")
        denied = {"sqlite_master": "name"}

        def authorizer(action, table, column, db, trigger):
            if action == sqlite3.SQLITE_READ and denied.get(table) == column:
                return sqlite3.SQLITE_DENY
            return sqlite3.SQLITE_OK
        con.set_authorizer(authorizer)
        # The table lookup fails: no result at all (NULL) and the column is not added.
        with stderr_lines() as err:
            for fn in ("AddGeometryColumn", "RecoverGeometryColumn"):
                self.assertIsNone(one(con, f"SELECT {fn}('t', 'g', 4326, 'POINT', 2)"))
        self.assertEqual(err, [f'{fn}: "access to sqlite_master.name is prohibited"'
                               for fn in ("AddGeometryColumn", "RecoverGeometryColumn")])
        self.assertEqual([r[1] for r in con.execute("PRAGMA table_info(t)")], ["id"])
        # The lookup of the registered names fails: nothing is added.
        denied = {"geometry_columns": "f_geometry_column"}
        with stderr_lines() as err:
            self.assertEqual(one(con, "SELECT AddGeometryColumn('t', 'g', 4326, 'POINT', 2)"), 0)
        self.assertEqual(err, ['AddGeometryColumn() error: "access to geometry_columns.f_geometry_column is prohibited"'])
        self.assertEqual([r[1] for r in con.execute("PRAGMA table_info(t)")], ["id"])
        # The registration succeeds but the trigger builder's lookup fails:
        # its line, no trigger, and the registration still answers 1.
        denied = {"geometry_columns": "spatial_index_enabled"}
        with stderr_lines() as err:
            self.assertEqual(one(con, "SELECT AddGeometryColumn('t', 'g', 4326, 'POINT', 2)"), 1)
        self.assertEqual(err, ['updateTableTriggers: "access to geometry_columns.spatial_index_enabled is prohibited"'])
        con.set_authorizer(None)
        self.assertEqual(con.execute("SELECT f_table_name, f_geometry_column FROM geometry_columns").fetchall(),
                         [("t", "g")])
        self.assertEqual(triggers(con, "t"), [])


class HostileNames(unittest.TestCase):
    NAMES = [
        ('we"ird', "g'eom"),
        ("a_c", "g%"),
        ("sp ace [x]", "select"),
        ("x'); DROP TABLE victim; --", 'y"); DROP TABLE victim; --'),
        ("order", "from"),
    ]

    def check_column(self, t, c):
        con = spatial_db()
        con.execute("CREATE TABLE victim (v)")
        con.execute("CREATE TABLE abc (id INTEGER PRIMARY KEY)")  # what a_c would match as a pattern
        con.execute(f'CREATE TABLE "{ident(t)}" (id INTEGER PRIMARY KEY)')
        q = lambda sql: one(con, sql, (t, c))
        with stderr_lines() as err:
            self.assertEqual(q("SELECT AddGeometryColumn(?1, ?2, 4326, 'POINT', 2)"), 1)
            self.assertEqual(q("SELECT CreateSpatialIndex(?1, ?2)"), 1)
        self.assertEqual(err, [])
        self.assertEqual(con.execute("SELECT f_table_name, f_geometry_column FROM geometry_columns").fetchall(),
                         [(t, c)])
        exp = expected_triggers(t, c)
        objects = schema(con)
        for p in ("ggi_", "ggu_", "gii_", "giu_", "gid_"):
            self.assertEqual(objects[f"{p}{t}_{c}"], exp[p], p)
        tq, cq = f'"{ident(t)}"', f'"{ident(c)}"'
        con.execute(f"INSERT INTO {tq} ({cq}) VALUES (?)", (pt(1, 2),))
        with self.assertRaises(sqlite3.IntegrityError) as cm:
            con.execute(f"INSERT INTO {tq} ({cq}) VALUES (?)", (LINE,))
        self.assertIn(f'"{t}"."{c}" violates Geometry constraint', str(cm.exception))
        idx = f'"idx_{ident(t)}_{ident(c)}"'
        self.assertEqual(con.execute(f"SELECT pkid, xmin, ymax FROM {idx}").fetchall(), [(1, 1.0, 2.0)])
        self.assertEqual(q("SELECT DisableSpatialIndex(?1, ?2)"), 1)
        self.assertEqual(q("SELECT CreateMbrCache(?1, ?2)"), 1)
        con.execute(f"INSERT INTO {tq} ({cq}) VALUES (?)", (pt(3, 4),))
        cache = f'"cache_{ident(t)}_{ident(c)}"'
        self.assertEqual(con.execute(f"SELECT rowid FROM {cache} WHERE mbr = FilterMbrIntersects(0, 0, 5, 5)")
                         .fetchall(), [(1,), (2,)])
        # Switching back and forth reuses the idx_ R*Tree and replaces the
        # cache_ table under these names too, without an "already exists".
        with stderr_lines() as err:
            self.assertEqual(q("SELECT DisableSpatialIndex(?1, ?2)"), 1)
            con.execute(f"INSERT INTO {tq} ({cq}) VALUES (?)", (pt(6, 7),))
            self.assertEqual(q("SELECT CreateSpatialIndex(?1, ?2)"), 1)
            self.assertEqual(con.execute(f"SELECT pkid, xmin, ymax FROM {idx} ORDER BY pkid").fetchall(),
                             [(1, 1.0, 2.0), (2, 3.0, 4.0), (3, 6.0, 7.0)])
            self.assertEqual(q("SELECT DisableSpatialIndex(?1, ?2)"), 1)
            con.execute(f"DELETE FROM {tq} WHERE id = 1")
            self.assertEqual(q("SELECT CreateMbrCache(?1, ?2)"), 1)
            self.assertEqual(con.execute(f"SELECT rowid FROM {cache} WHERE mbr = FilterMbrIntersects(0, 0, 9, 9)")
                             .fetchall(), [(2,), (3,)])
        self.assertEqual(err, [])
        self.assertEqual(q("SELECT RebuildGeometryTriggers(?1, ?2)"), 1)
        self.assertEqual(q("SELECT DiscardGeometryColumn(?1, ?2)"), 1)
        self.assertEqual(con.execute("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' "
                                     "AND tbl_name NOT IN ('spatial_ref_sys', 'geometry_columns')").fetchone()[0], 0)
        self.assertIn("victim", schema(con))
        self.assertEqual([r[1] for r in con.execute("PRAGMA table_info(abc)")], ["id"])
        con.execute(f"ALTER TABLE {tq} ADD COLUMN other")
        con.execute(f"UPDATE {tq} SET other = ?", (pt(5, 5),))
        self.assertEqual(one(con, "SELECT RecoverGeometryColumn(?, 'other', 4326, 'POINT', 2)", (t,)), 1)

    def test_hostile_names(self):
        for t, c in self.NAMES:
            with self.subTest(table=t, column=c):
                self.check_column(t, c)

    def test_names_in_messages_are_written_as_they_are(self):
        # A name holding printf directives is text in the line, never a
        # placeholder of it.
        con = spatial_db()
        con.execute('CREATE TABLE "t%s" (id INTEGER PRIMARY KEY)')
        run = [
            ("SELECT AddGeometryColumn('%s%d', 'g', 4326, 'POINT', 2)",
             "AddGeometryColumn() error: table '%s%d' does not exists"),
            ("SELECT RecoverGeometryColumn('t%s', '%n%s', 4326, 'POINT', 2)",
             "RecoverGeometryColumn() error: column '%n%s' does not exists"),
            ("SELECT RebuildGeometryTriggers('%s', '%d%%')",
             'RebuildGeometryTriggers() error: "%s"."%d%%" isn\'t a Geometry column'),
        ]
        for sql, line in run:
            with self.subTest(sql=sql), stderr_lines() as err:
                self.assertEqual(one(con, sql), 0)
            self.assertEqual(err, [line])

    def test_registration_takes_names_literally_and_index_calls_take_patterns(self):
        con = spatial_db()
        for name in ("abc", "a_c", "a%c", "xyz"):
            con.execute(f'CREATE TABLE "{name}" (id INTEGER PRIMARY KEY)')
        for name in ("a_c", "abc", "xyz"):
            self.assertEqual(one(con, f"SELECT AddGeometryColumn('{name}', 'g', 4326, 'POINT', 2)"), 1)
        con.execute("INSERT INTO abc (g) VALUES (?)", (pt(1, 1),))
        with stderr_lines() as err:
            self.assertEqual(one(con, "SELECT AddGeometryColumn('a%', 'h', 4326, 'POINT', 2)"), 0)
        self.assertEqual(err, ["AddGeometryColumn() error: table 'a%' does not exists"])
        enabled = lambda: con.execute("SELECT f_table_name, spatial_index_enabled FROM geometry_columns "
                                      "ORDER BY 1").fetchall()
        # The index functions take LIKE patterns: a_c names a_c and abc.
        self.assertEqual(one(con, "SELECT CreateSpatialIndex('A_C', 'G')"), 1)
        self.assertEqual(enabled(), [("a_c", 1), ("abc", 1), ("xyz", 0)])
        self.assertEqual(con.execute("SELECT pkid FROM idx_abc_g").fetchall(), [(1,)])
        self.assertEqual(one(con, "SELECT DisableSpatialIndex('%', 'g')"), 1)
        self.assertEqual(enabled(), [("a_c", 0), ("abc", 0), ("xyz", 0)])
        self.assertEqual(one(con, "SELECT CreateMbrCache('x_z', '_')"), 1)
        self.assertEqual(enabled(), [("a_c", 0), ("abc", 0), ("xyz", 2)])
        for t in ("a_c", "abc", "xyz"):
            con.execute(f"DROP TRIGGER ggu_{t}_g")
        self.assertEqual(one(con, "SELECT RebuildGeometryTriggers('%', '%')"), 1)
        for t in ("a_c", "abc"):
            self.assertEqual(triggers(con, t), [f"ggi_{t}_g", f"ggu_{t}_g"])
        self.assertEqual(triggers(con, "xyz"), ["gcd_xyz_g", "gci_xyz_g", "gcu_xyz_g", "ggi_xyz_g", "ggu_xyz_g"])
        # A pattern is bound as a value: its quotes stay characters.
        with stderr_lines() as err:
            self.assertEqual(one(con, "SELECT RebuildGeometryTriggers(?, '%')", ("' OR 1=1 --",)), 0)
        self.assertEqual(err, ['RebuildGeometryTriggers() error: "\' OR 1=1 --"."%" isn\'t a Geometry column'])
        # Discarding takes the names literally.
        self.assertEqual(one(con, "SELECT DiscardGeometryColumn('a_c', 'g')"), 1)
        self.assertEqual(triggers(con, "abc"), ["ggi_abc_g", "ggu_abc_g"])
        self.assertEqual(con.execute("SELECT f_table_name FROM geometry_columns ORDER BY 1").fetchall(),
                         [("abc",), ("xyz",)])

if __name__ == "__main__":
    main()
