"""Registration flags: pure functions are deterministic and innocuous, so
expression indexes, generated columns and the geometry triggers work on a
host that runs with trusted_schema=OFF; functions that read tables, files or
the process's state carry neither flag."""
import unittest

from harness import connect

DETERMINISTIC = 0x800
INNOCUOUS = 0x200000
PURE = DETERMINISTIC | INNOCUOUS

# (name, argument count, expected flags among DETERMINISTIC | INNOCUOUS)
FLAG_CASES = [
    ("nerita_version", 0, PURE),
    ("geos_version", 0, INNOCUOUS),
    ("proj4_version", 0, INNOCUOUS),
    ("geometryconstraints", 3, PURE),
    ("mbrminx", 1, PURE),
    ("mbrmaxy", 1, PURE),
    # The filter builders are innocuous only: deterministic filters would let
    # the engine's constant propagation read `mbr = F1 AND mbr = F2` over an
    # MbrCache as `F1 = F2` (test_mbr_cache's filter-with-other-constraints).
    ("buildmbrfilter", 4, INNOCUOUS),
    ("filtermbrintersects", 4, INNOCUOUS),
    ("geomfromtext", 2, PURE),
    ("geometryfromtext", 1, PURE),
    ("astext", 1, PURE),
    ("assvg", 3, PURE),
    ("setsrid", 2, PURE),
    ("makepoint", 3, PURE),
    ("buffer", 2, PURE),
    ("intersects", 2, PURE),
    ("gunion", 1, PURE),
    ("gunion", 2, PURE),
    ("var_samp", 1, PURE),
    ("log", 2, PURE),
    ("pi", 0, PURE),
    ("ispngblob", 1, PURE),
    ("polygonize", 2, PURE),
    ("transform", 2, 0),
    ("initspatialmetadata", 0, 0),
    ("checkspatialmetadata", 0, 0),
    ("addgeometrycolumn", 6, 0),
    ("createspatialindex", 2, 0),
    ("rebuildgeometrytriggers", 2, 0),
    ("autofdostart", 0, 0),
    ("addfdogeometrycolumn", 6, 0),
    ("isexifblob", 1, 0),
    ("geomfromexifgpsblob", 1, 0),
]


def engine_rtree_is_innocuous():
    """SQLite marks its R*Tree module innocuous only in newer releases; before
    that no trigger may write to an R*Tree under trusted_schema=OFF."""
    import sqlite3
    con = sqlite3.connect(":memory:")
    con.execute("CREATE VIRTUAL TABLE r USING rtree(id, a, b)")
    con.execute("CREATE TABLE t (x)")
    con.execute("CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO r VALUES (NEW.rowid, 1, 2); END")
    con.execute("PRAGMA trusted_schema = OFF")
    try:
        con.execute("INSERT INTO t VALUES (1)")
        return True
    except sqlite3.OperationalError:
        return False


class RegistrationFlagsTest(unittest.TestCase):
    def test_flags_read_back(self):
        con = connect()
        rows = con.execute("SELECT name, narg, flags FROM pragma_function_list WHERE builtin = 0").fetchall()
        flags = {}
        for name, narg, f in rows:
            flags.setdefault((name, narg), set()).add(f & PURE)
        for name, narg, expected in FLAG_CASES:
            with self.subTest(name=name, narg=narg):
                self.assertIn((name, narg), flags)
                self.assertEqual(flags[(name, narg)], {expected})

    def test_expression_index_and_generated_column(self):
        con = connect()
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, geom BLOB,"
                    " area REAL GENERATED ALWAYS AS (Area(geom)) STORED,"
                    " kind TEXT GENERATED ALWAYS AS (GeometryType(geom)) VIRTUAL)")
        con.execute("CREATE INDEX t_minx ON t (MbrMinX(geom))")
        con.execute("INSERT INTO t (geom) VALUES (GeomFromText('POLYGON((0 0, 2 0, 2 2, 0 2, 0 0))')),"
                    " (GeomFromText('POINT(5 5)'))")
        self.assertEqual(con.execute("SELECT area, kind FROM t ORDER BY id").fetchall(),
                         [(4.0, "POLYGON"), (0.0, "POINT")])
        plan = " ".join(r[3] for r in con.execute("EXPLAIN QUERY PLAN SELECT id FROM t WHERE MbrMinX(geom) > 1"))
        self.assertIn("t_minx", plan)
        self.assertEqual(con.execute("SELECT id FROM t WHERE MbrMinX(geom) > 1").fetchall(), [(2,)])
        # A function that reads a table may not be part of an index.
        with self.assertRaises(Exception):
            con.execute("CREATE INDEX t_srs ON t (Transform(geom, 4326))")

    def test_triggers_run_with_untrusted_schema(self):
        for index_call, index_table in [("CreateSpatialIndex", "idx_t_geom"), ("CreateMbrCache", "cache_t_geom")]:
            with self.subTest(index=index_call):
                con = connect()
                con.isolation_level = None
                con.execute("SELECT InitSpatialMetaData()")
                con.execute("INSERT INTO spatial_ref_sys VALUES (4326, 'epsg', 4326, 'WGS 84', '+proj=longlat')")
                con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)")
                self.assertEqual(con.execute("SELECT AddGeometryColumn('t', 'geom', 4326, 'POINT', 2)").fetchone(),
                                 (1,))
                self.assertEqual(con.execute(f"SELECT {index_call}('t', 'geom')").fetchone(), (1,))
                con.execute("PRAGMA trusted_schema = OFF")
                insert = "INSERT INTO t (id, geom) VALUES (1, MakePoint(1, 2, 4326)), (2, MakePoint(3, 4, 4326))"
                if index_call == "CreateSpatialIndex" and not engine_rtree_is_innocuous():
                    # Only the engine's own module is refused, none of ours.
                    with self.assertRaises(Exception) as ctx:
                        con.execute(insert)
                    self.assertEqual(str(ctx.exception), 'unsafe use of virtual table "idx_t_geom"')
                    con.execute("DROP TRIGGER gii_t_geom")
                    con.execute("DROP TRIGGER giu_t_geom")
                    con.execute("DROP TRIGGER gid_t_geom")
                    con.execute(insert)
                    con.execute("UPDATE t SET geom = MakePoint(7, 8, 4326) WHERE id = 2")
                    con.execute("DELETE FROM t WHERE id = 1")
                    with self.assertRaises(Exception) as ctx:
                        con.execute("INSERT INTO t (id, geom) VALUES (3, MakePoint(0, 0, 3003))")
                    self.assertIn("violates Geometry constraint", str(ctx.exception))
                    con.close()
                    continue
                con.execute(insert)
                con.execute("UPDATE t SET geom = MakePoint(7, 8, 4326) WHERE id = 2")
                con.execute("DELETE FROM t WHERE id = 1")
                # The constraint trigger still refuses a point of another SRID.
                with self.assertRaises(Exception) as ctx:
                    con.execute("INSERT INTO t (id, geom) VALUES (3, MakePoint(0, 0, 3003))")
                self.assertIn("violates Geometry constraint", str(ctx.exception))
                if index_call == "CreateSpatialIndex":
                    rows = con.execute(f"SELECT pkid, xmin, ymin FROM {index_table}").fetchall()
                    self.assertEqual(rows, [(2, 7.0, 8.0)])
                else:
                    self.assertEqual(con.execute(f"SELECT rowid FROM {index_table}").fetchall(), [(2,)])
                    rows = con.execute(f"SELECT rowid FROM {index_table}"
                                       " WHERE mbr = FilterMbrIntersects(6, 7, 9, 9)").fetchall()
                    self.assertEqual(rows, [(2,)])
                con.close()


if __name__ == "__main__":
    unittest.main()
