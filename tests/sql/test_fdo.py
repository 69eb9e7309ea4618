"""FDO interchange: the FDO metadata functions and the VirtualFDO wrapper
over WKT, WKB and FGF columns."""
import sqlite3
import struct
import unittest

from shapely import wkb as shapely_wkb
from shapely import wkt as shapely_wkt

import harness
from harness import CapturedStderr, blob, connect, decode


def fdo_db():
    con = connect()
    con.execute("SELECT InitFDOSpatialMetaData()")
    return con


LINE = ("LINESTRING", [(0.0, 0.0), (10.0, 10.0), (20.0, 0.0)])


class FdoMetadataTest(unittest.TestCase):
    def test_init_and_layout(self):
        con = connect()
        self.assertEqual(con.execute("SELECT InitFDOSpatialMetaData()").fetchone()[0], 1)
        self.assertEqual(con.execute("SELECT CheckSpatialMetaData()").fetchone()[0], 2)
        sql = dict(con.execute("SELECT name, sql FROM sqlite_master").fetchall())
        self.assertEqual(sql["spatial_ref_sys"], "CREATE TABLE spatial_ref_sys (\nsrid INTEGER PRIMARY KEY,\n"
                         "auth_name TEXT,\nauth_srid INTEGER,\nsrtext TEXT)")
        self.assertEqual(sql["geometry_columns"], "CREATE TABLE geometry_columns (\nf_table_name TEXT,\n"
                         "f_geometry_column TEXT,\ngeometry_type INTEGER,\ncoord_dimension INTEGER,\nsrid INTEGER,\n"
                         "geometry_format TEXT)")
        with CapturedStderr() as err:
            self.assertEqual(con.execute("SELECT InitFDOSpatialMetaData()").fetchone()[0], 0)
        self.assertTrue(err.text.startswith('InitFDOSpatiaMetaData() error: "table spatial_ref_sys already exists"'),
                        err.text)

    def test_add_column_and_argument_checks(self):
        con = fdo_db()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)")
        self.assertEqual(con.execute("SELECT AddFDOGeometryColumn('T', 'geom', 4326, 3, 2, 'wkb')").fetchone()[0], 1)
        self.assertEqual(con.execute("SELECT * FROM geometry_columns").fetchall(), [("t", "geom", 3, 2, 4326, "WKB")])
        self.assertIn((1, "geom", "BLOB"), [r[:3] for r in con.execute("PRAGMA table_info(t)")])
        self.assertEqual(con.execute("SELECT AddFDOGeometryColumn('t', 'g2', 0, 1, 3, 'FGF')").fetchone()[0], 1)
        self.assertEqual(con.execute("SELECT srid FROM geometry_columns WHERE f_geometry_column = 'g2'").fetchone()[0],
                         -1)
        prefix = "AddFDOGeometryColumn() error: "
        cases = [
            ("1, 'g', 1, 1, 2, 'WKT'", "argument 1 [table_name] is not of the String type"),
            ("'t', 2, 1, 1, 2, 'WKT'", "argument 2 [column_name] is not of the String type"),
            ("'t', 'g', 1.5, 1, 2, 'WKT'", "argument 3 [SRID] is not of the Integer type"),
            ("'t', 'g', 1, '1', 2, 'WKT'", "argument 4 [geometry_type] is not of the Integer type"),
            ("'t', 'g', 1, 1, NULL, 'WKT'", "argument 5 [dimension] is not of the Integer type"),
            ("'t', 'g', 1, 1, 2, x'00'", "argument 6 [geometry_format] is not of the String type"),
            ("'t', 'g', 1, 0, 5, 'GML'", "argument 4 [geometry_type] has an illegal value"),
            ("'t', 'g', 1, 8, 2, 'WKT'", "argument 4 [geometry_type] has an illegal value"),
            ("'t', 'g', 1, 1, 5, 'GML'", "argument 5 [dimension] current version only accepts dimension=2,3,4"),
            ("'t', 'g', 1, 1, 2, 'GML'", "argument 6 [geometry_format] has to be one of: WKT,WKB,FGF"),
            ("'nope', 'g', 1, 1, 2, 'WKT'", None),
        ]
        for args, message in cases:
            with self.subTest(args=args), CapturedStderr() as err:
                self.assertEqual(con.execute(f"SELECT AddFDOGeometryColumn({args})").fetchone()[0], 0)
            want = prefix + (message if message else "table 'nope' does not exists")
            self.assertEqual(err.text, want + "\n")
        with CapturedStderr() as err:
            self.assertEqual(con.execute("SELECT RecoverFDOGeometryColumn('t', 'g', 1, 9, 2, 'WKT')").fetchone()[0], 0)
        self.assertEqual(err.text, "RecoverFDOGeometryColumn() error: argument 4 [geometry_type] has an illegal value\n")

    def test_discard_keeps_data(self):
        con = fdo_db()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)")
        con.execute("SELECT AddFDOGeometryColumn('t', 'geom', 4326, 2, 2, 'WKB')")
        con.execute("INSERT INTO t (geom) VALUES (x'01')")
        self.assertEqual(con.execute("SELECT DiscardFDOGeometryColumn('t', 'geom')").fetchone()[0], 1)
        self.assertEqual(con.execute("SELECT count(*) FROM geometry_columns").fetchone()[0], 0)
        self.assertEqual(con.execute("SELECT geom FROM t").fetchone()[0], b"\x01")
        with CapturedStderr() as err:
            self.assertEqual(con.execute("SELECT DiscardFDOGeometryColumn(1, 'geom')").fetchone()[0], 0)
        self.assertIn("argument 1 [table_name] is not of the String type", err.text)

    def test_recover_validates_declared_format(self):
        con = fdo_db()
        con.execute("CREATE TABLE w (id INTEGER PRIMARY KEY, geom TEXT)")
        con.executemany("INSERT INTO w (geom) VALUES (?)", [("LINESTRING(0 0, 1 1)",), (None,), ("LINESTRING(1 1, 2 3)",)])
        self.assertEqual(con.execute("SELECT RecoverFDOGeometryColumn('w', 'geom', 4326, 2, 2, 'WKT')").fetchone()[0], 1)
        con.execute("CREATE TABLE b (id INTEGER PRIMARY KEY, geom BLOB)")
        con.execute("INSERT INTO b (geom) VALUES (?)", (shapely_wkb.dumps(shapely_wkt.loads("POINT(1 2)")),))
        with CapturedStderr() as err:
            self.assertEqual(con.execute("SELECT RecoverFDOGeometryColumn('b', 'geom', 4326, 2, 2, 'WKB')").fetchone()[0],
                             0)
        self.assertEqual(err.text, "RecoverFDOGeometryColumn(): validation failed\n")
        self.assertEqual(con.execute("SELECT RecoverFDOGeometryColumn('b', 'geom', 4326, 1, 2, 'WKB')").fetchone()[0], 1)

    def test_auto_wrapping(self):
        native = connect()
        native.execute("CREATE TABLE geometry_columns (f_table_name, f_geometry_column, type, coord_dimension, srid, "
                       "spatial_index_enabled)")
        native.execute("CREATE TABLE spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text)")
        self.assertEqual(native.execute("SELECT AutoFDOStart()").fetchone()[0], 0)
        con = fdo_db()
        for t in ("roads", "we\"ird 'name"):
            con.execute(f'CREATE TABLE "{t.replace(chr(34), chr(34) * 2)}" (id INTEGER PRIMARY KEY)')
            con.execute("SELECT AddFDOGeometryColumn(?, 'geom', 4326, 2, 2, 'WKB')", (t,))
        self.assertEqual(con.execute("SELECT AutoFDOStart()").fetchone()[0], 2)
        names = {r[0] for r in con.execute("SELECT name FROM sqlite_master WHERE name LIKE 'fdo_%'")}
        self.assertEqual(names, {"fdo_roads", "fdo_we\"ird 'name"})
        self.assertEqual(con.execute('SELECT count(*) FROM "fdo_we""ird \'name"').fetchone()[0], 0)
        self.assertEqual(con.execute("SELECT AutoFDOStop()").fetchone()[0], 2)
        self.assertEqual(con.execute("SELECT count(*) FROM sqlite_master WHERE name LIKE 'fdo_%'").fetchone()[0], 0)
        self.assertEqual(con.execute("SELECT count(*) FROM sqlite_master WHERE name = 'roads'").fetchone()[0], 1)


def fgf_xyz_line(points):
    out = struct.pack("<iii", 2, 1, len(points))
    for x, y in points:
        out += struct.pack("<ddd", x, y, 0.0)
    return out


class VirtualFdoTest(unittest.TestCase):
    def roads(self, fmt="WKB", dims=2):
        con = fdo_db()
        con.execute("CREATE TABLE roads (id INTEGER PRIMARY KEY, name TEXT NOT NULL, geom BLOB)")
        con.execute("INSERT INTO geometry_columns VALUES ('roads', 'geom', 2, ?, 4326, ?)", (dims, fmt))
        con.execute("CREATE VIRTUAL TABLE fdo_roads USING VirtualFDO(roads)")
        return con

    def test_declared_schema_and_reads(self):
        con = self.roads()
        line = shapely_wkt.loads("LINESTRING(0 0, 10 10, 20 0)")
        con.executemany("INSERT INTO roads (id, name, geom) VALUES (?, ?, ?)",
                        [(1, "a", shapely_wkb.dumps(line)), (5, "b", "LINESTRING(0 0, 1 1)"), (9, "c", None)])
        ddl = con.execute("SELECT sql FROM sqlite_master WHERE name = 'fdo_roads'").fetchone()[0]
        self.assertEqual(ddl, "CREATE VIRTUAL TABLE fdo_roads USING VirtualFDO(roads)")
        cols = [(r[1], r[2], r[3]) for r in con.execute("PRAGMA table_info(fdo_roads)")]
        self.assertEqual(cols, [("id", "INTEGER", 0), ("name", "TEXT", 1), ("geom", "BLOB", 0)])
        rows = con.execute("SELECT rowid, id, name, geom FROM fdo_roads").fetchall()
        self.assertEqual([r[0] for r in rows], [1, 5, 9])
        d = decode(rows[0][3])
        self.assertEqual(d["srid"], 4326)
        self.assertEqual(d["lines"], [[(0.0, 0.0), (10.0, 10.0), (20.0, 0.0)]])
        self.assertIsNone(rows[1][3])  # text in a WKB column
        self.assertIsNone(rows[2][3])

    def test_rescans_in_joins(self):
        con = self.roads()
        con.executemany("INSERT INTO roads (name) VALUES (?)", [("a",), ("b",), ("c",)])
        self.assertEqual(con.execute("SELECT count(*) FROM roads r JOIN fdo_roads f ON f.id >= r.id").fetchone()[0], 6)
        self.assertEqual(con.execute("SELECT name, (SELECT count(*) FROM fdo_roads f WHERE f.id <= r.id) FROM roads r "
                                     "ORDER BY id").fetchall(), [("a", 1), ("b", 2), ("c", 3)])
        self.assertEqual(con.execute("SELECT count(*) FROM fdo_roads a, fdo_roads b WHERE a.name < b.name").fetchone()[0], 3)

    def test_writes_convert_and_check(self):
        con = self.roads()
        good = blob(LINE, 4326)
        con.execute("INSERT INTO fdo_roads (name, geom) VALUES ('a', ?)", (good,))
        stored = con.execute("SELECT geom FROM roads").fetchone()[0]
        self.assertTrue(shapely_wkb.loads(stored).equals(shapely_wkt.loads("LINESTRING(0 0, 10 10, 20 0)")))
        self.assertEqual(stored[:5], b"\x01\x02\x00\x00\x00")
        for bad in (blob(LINE, 3003), blob(("POINT", (1.0, 2.0)), 4326), b"not a geometry", "text"):
            with self.subTest(bad=bad[:8]), self.assertRaises(sqlite3.IntegrityError):
                con.execute("INSERT INTO fdo_roads (name, geom) VALUES ('x', ?)", (bad,))
        self.assertEqual(con.execute("SELECT count(*) FROM roads").fetchone()[0], 1)
        con.execute("UPDATE fdo_roads SET name = 'renamed' WHERE id = 1")
        self.assertEqual(con.execute("SELECT rowid, name FROM roads").fetchall(), [(1, "renamed")])
        con.execute("DELETE FROM fdo_roads WHERE id = 1")
        self.assertEqual(con.execute("SELECT count(*) FROM roads").fetchone()[0], 0)

    def test_wkt_and_fgf_storage(self):
        con = self.roads("WKT")
        con.execute("INSERT INTO fdo_roads (name, geom) VALUES ('a', ?)", (blob(LINE, 4326),))
        self.assertEqual(con.execute("SELECT geom FROM roads").fetchone()[0],
                         "LINESTRING(0 0, 10 10, 20 0)")
        self.assertEqual(decode(con.execute("SELECT geom FROM fdo_roads").fetchone()[0])["lines"][0][1], (10.0, 10.0))
        con = self.roads("FGF", 3)
        con.execute("INSERT INTO fdo_roads (name, geom) VALUES ('a', ?)", (blob(LINE, 4326),))
        self.assertEqual(con.execute("SELECT geom FROM roads").fetchone()[0], fgf_xyz_line(LINE[1]))
        self.assertEqual(decode(con.execute("SELECT geom FROM fdo_roads").fetchone()[0])["lines"][0], LINE[1])

    def test_creation_errors(self):
        con = fdo_db()
        con.execute("CREATE TABLE plain (id INTEGER PRIMARY KEY, geom BLOB)")
        for sql, message in [
            ("CREATE VIRTUAL TABLE w USING VirtualFDO(plain)", "[VirtualFDO module] 'plain' isn't a valid FDO-OGR "
             "Geometry table"),
            ("CREATE VIRTUAL TABLE w USING VirtualFDO(missing)", "[VirtualFDO module] 'missing' isn't a valid FDO-OGR "
             "Geometry table"),
            ("CREATE VIRTUAL TABLE w USING VirtualFDO(a, b)", "[VirtualFDO module] CREATE VIRTUAL: illegal arg list "
             "{table_name}"),
        ]:
            with self.subTest(sql=sql), self.assertRaises(sqlite3.Error) as cm:
                con.execute(sql)
            self.assertIn(message, str(cm.exception))


if __name__ == "__main__":
    harness.main()
