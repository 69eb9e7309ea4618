"""Shapefiles as tables (VirtualShape) and the shapefile writer, checked
against python3-pyshp in both directions: files written by pyshp read
through a VirtualShape table, files written by the library's writer (called
through ctypes) read back by pyshp."""
import ctypes
import datetime
import os
import shutil
import sqlite3
import tempfile
import threading
import time
import unittest

import shapefile
from shapely import geometry as sg

import harness
from harness import Error, connect, decode, run_cases, to_shapely

# ---- the writer's C interface through ctypes -----------------------------------


class DbfList(ctypes.Structure):
    _fields_ = [("row_id", ctypes.c_int32), ("geometry", ctypes.c_void_p), ("first", ctypes.c_void_p),
                ("last", ctypes.c_void_p)]


class Shapefile(ctypes.Structure):
    _fields_ = [("little_endian_arch", ctypes.c_int), ("valid", ctypes.c_int), ("read_only", ctypes.c_int),
                ("path", ctypes.c_char_p), ("shx_file", ctypes.c_void_p), ("shp_file", ctypes.c_void_p),
                ("dbf_file", ctypes.c_void_p), ("shape", ctypes.c_int), ("dbf", ctypes.POINTER(DbfList)),
                ("dbf_buffer", ctypes.c_void_p), ("dbf_header_size", ctypes.c_int),
                ("dbf_record_length", ctypes.c_int), ("dbf_size", ctypes.c_int), ("dbf_record_count", ctypes.c_int),
                ("shp_buffer", ctypes.c_void_p), ("shp_buffer_size", ctypes.c_int), ("shp_size", ctypes.c_int),
                ("shx_size", ctypes.c_int), ("min_x", ctypes.c_double), ("min_y", ctypes.c_double),
                ("max_x", ctypes.c_double), ("max_y", ctypes.c_double), ("converter", ctypes.c_void_p),
                ("last_error", ctypes.c_char_p), ("effective_type", ctypes.c_ubyte)]


def c_library():
    lib = ctypes.CDLL(harness.LIB)
    lib.orbeAllocShapefile.restype = ctypes.POINTER(Shapefile)
    lib.orbeOpenShpWrite.argtypes = [ctypes.POINTER(Shapefile), ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p,
                                     ctypes.c_char_p, ctypes.c_char_p]
    lib.orbeWriteShpEntity.argtypes = [ctypes.POINTER(Shapefile), ctypes.POINTER(DbfList)]
    lib.orbeFlushShpHeaders.argtypes = [ctypes.POINTER(Shapefile)]
    lib.orbeFreeShapefile.argtypes = [ctypes.POINTER(Shapefile)]
    lib.orbeAllocDbfList.restype = ctypes.c_void_p
    lib.orbeAddDbfField.restype = ctypes.c_void_p
    lib.orbeAddDbfField.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_ubyte, ctypes.c_uint32,
                                    ctypes.c_ubyte, ctypes.c_ubyte]
    lib.orbeSetStrValue.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.orbeSetIntValue.argtypes = [ctypes.c_void_p, ctypes.c_int64]
    lib.orbeSetDoubleValue.argtypes = [ctypes.c_void_p, ctypes.c_double]
    lib.orbeResetDbfEntity.argtypes = [ctypes.POINTER(DbfList)]
    lib.orbeFromNeritaBlobWkb.restype = ctypes.c_void_p
    lib.orbeFromNeritaBlobWkb.argtypes = [ctypes.c_char_p, ctypes.c_uint]
    return lib


def write_with_library(base, cls, fields, rows, charset="UTF-8"):
    """fields: (name, type, width, decimals); rows: (geometry or None,
    [values]); a value is str, int, float or None.  Returns the error texts
    of the entities that failed."""
    lib = c_library()
    lst = lib.orbeAllocDbfList()
    handles = [lib.orbeAddDbfField(lst, n.encode(), ord(t), 0, w, d) for n, t, w, d in fields]
    shp = lib.orbeAllocShapefile()
    lib.orbeOpenShpWrite(shp, base.encode(), cls, lst, b"UTF-8", charset.encode())
    assert shp.contents.valid == 1, shp.contents.last_error
    dbf = shp.contents.dbf
    errors = []
    for geom, values in rows:
        lib.orbeResetDbfEntity(dbf)
        for f, v in zip(handles, values):
            if isinstance(v, str):
                lib.orbeSetStrValue(f, v.encode())
            elif isinstance(v, bool) or isinstance(v, int):
                lib.orbeSetIntValue(f, int(v))
            elif isinstance(v, float):
                lib.orbeSetDoubleValue(f, v)
        if geom is not None:
            b = harness.blob(geom)
            dbf.contents.geometry = lib.orbeFromNeritaBlobWkb(b, len(b))
        if not lib.orbeWriteShpEntity(shp, dbf):
            errors.append(shp.contents.last_error.decode())
    lib.orbeResetDbfEntity(dbf)
    lib.orbeFlushShpHeaders(shp)
    lib.orbeFreeShapefile(shp)
    return errors


# ---- fixtures ------------------------------------------------------------------------

SQUARE = [(0, 0), (0, 10), (10, 10), (10, 0), (0, 0)]          # clockwise
HOLE = [(2, 2), (4, 2), (4, 4), (2, 4), (2, 2)]                # counter-clockwise
SECOND = [(20, 20), (20, 30), (30, 30), (30, 20), (20, 20)]    # clockwise


class ShapefileTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nerita_vshp_")
        self.con = connect()

    def tearDown(self):
        self.con.close()
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def table(self, name, base, charset="UTF-8", srid="-1"):
        self.con.execute(f"CREATE VIRTUAL TABLE {name} USING VirtualShape('{base}', {charset}, {srid})")
        return self.con.execute(f"SELECT * FROM {name}").fetchall()

    def columns(self, name):
        return [(r[1], r[2]) for r in self.con.execute(f"PRAGMA table_info({name})")]

    def geometries(self, name):
        return [None if g is None else decode(g) for (g,) in self.con.execute(f"SELECT Geometry FROM {name}")]

    # ---- pyshp -> VirtualShape -----------------------------------------------------

    def test_points_with_every_field_type(self):
        for charset, encoding in (("CP1252", "cp1252"), ("'UTF-8'", "utf-8")):
            with self.subTest(charset=charset):
                base = self.path("pts_" + encoding)
                w = shapefile.Writer(base, shapeType=shapefile.POINT, encoding=encoding)
                w.field("name", "C", 20)
                w.field("count", "N", 9, 0)
                w.field("price", "N", 12, 3)
                w.field("ratio", "F", 14, 4)
                w.field("day", "D")
                w.field("ok", "L")
                w.field("big", "N", 19, 0)
                w.point(1.5, -2.5)
                w.record("Café – €5", 42, 3.25, 0.125, datetime.date(2009, 12, 31), True, 7)
                w.null()
                w.record("blank", None, None, None, None, False, None)
                w.point(3, 4)
                w.record("", -7, -1.5, 2.0, "20080229", None, 1)
                w.close()
                name = "pts_" + encoding.replace("-", "")
                rows = self.table(name, base, charset, "4326")
                self.assertEqual(self.columns(name), [
                    ("PKUID", "INTEGER"), ("Geometry", "BLOB"), ("name", "VARCHAR(20)"), ("count", "INTEGER"),
                    ("price", "DOUBLE"), ("ratio", "DOUBLE"), ("day", "VARCHAR(8)"), ("ok", "VARCHAR(1)"),
                    ("big", "DOUBLE")])
                self.assertEqual([r[0] for r in rows], [1, 2, 3])
                self.assertEqual([r[2:] for r in rows], [
                    ("Café – €5", 42, 3.25, 0.125, 2455196.5, 1, 7.0),
                    ("blank", 0, 0.0, 0.0, None, 0, 0.0),  # pyshp writes missing numbers as '*'
                    ("", -7, -1.5, 2.0, 2454525.5, 0, 1.0),
                ])
                g = self.geometries(name)
                self.assertEqual(g[0]["geom"], ("POINT", (1.5, -2.5)))
                self.assertEqual(g[0]["srid"], 4326)
                self.assertIsNone(g[1])
                self.assertEqual(self.con.execute(f"SELECT group_concat(rowid = PKUID) FROM {name}").fetchone(),
                                 ("1,1,1",))

    def test_lines_polygons_and_multipoints(self):
        lines = self.path("lines")
        w = shapefile.Writer(lines, shapeType=shapefile.POLYLINE)
        w.field("id", "N", 4)
        w.line([[(0, 0), (5, 5), (10, 0)]]); w.record(1)
        w.line([[(1, 1), (2, 2)]]); w.record(2)
        w.close()
        self.table("lines", lines, "CP1252", "4326")
        got = self.geometries("lines")
        self.assertEqual([(g["type"], g["srid"]) for g in got], [("LINESTRING", 4326)] * 2)
        self.assertEqual(got[0]["lines"], [[(0, 0), (5, 5), (10, 0)]])

        multi = self.path("multi")
        w = shapefile.Writer(multi, shapeType=shapefile.POLYLINE)
        w.field("id", "N", 4)
        w.line([[(0, 0), (1, 1)]]); w.record(1)
        w.line([[(0, 0), (1, 1)], [(5, 5), (6, 6), (7, 5)]]); w.record(2)
        w.close()
        self.table("multi", multi)
        got = self.geometries("multi")
        self.assertEqual([g["type"] for g in got], ["MULTILINESTRING"] * 2)
        self.assertEqual(got[1]["lines"], [[(0, 0), (1, 1)], [(5, 5), (6, 6), (7, 5)]])

        polys = self.path("polys")
        w = shapefile.Writer(polys, shapeType=shapefile.POLYGON)
        w.field("id", "N", 4)
        w.poly([SQUARE, HOLE, SECOND]); w.record(1)
        w.null(); w.record(2)
        w.poly([SQUARE]); w.record(3)
        w.close()
        self.table("polys", polys)
        got = self.geometries("polys")
        self.assertEqual(got[0]["type"], "MULTIPOLYGON")
        self.assertEqual(got[0]["polygons"], [[SQUARE, HOLE], [SECOND]])
        self.assertIsNone(got[1])
        self.assertEqual(self.con.execute("SELECT id FROM polys WHERE PKUID = 2").fetchone(), (2,))

        single = self.path("single")
        w = shapefile.Writer(single, shapeType=shapefile.POLYGON)
        w.field("id", "N", 4)
        w.poly([SQUARE, HOLE]); w.record(1)
        w.close()
        self.table("single", single)
        self.assertEqual(self.geometries("single")[0]["geom"], ("POLYGON", [SQUARE, HOLE]))

        mp = self.path("mp")
        w = shapefile.Writer(mp, shapeType=shapefile.MULTIPOINT)
        w.field("id", "N", 4)
        w.multipoint([(1, 2), (3, 4)]); w.record(1)
        w.close()
        self.table("mp", mp)
        self.assertEqual(self.geometries("mp")[0]["geom"], ("MULTIPOINT", [(1, 2), (3, 4)]))

    def test_z_and_m_variants_keep_x_and_y(self):
        cases = [
            (shapefile.POINTZ, lambda w: w.pointz(1, 2, 3, 4), ("POINT", (1, 2))),
            (shapefile.POINTM, lambda w: w.pointm(1, 2, 9), ("POINT", (1, 2))),
            (shapefile.POLYLINEZ, lambda w: w.linez([[(0, 0, 1, 2), (1, 1, 3, 4)]]),
             ("LINESTRING", [(0, 0), (1, 1)])),
            (shapefile.POLYLINEM, lambda w: w.linem([[(0, 0, 1), (1, 1, 3)]]), ("LINESTRING", [(0, 0), (1, 1)])),
            (shapefile.POLYGONZ, lambda w: w.polyz([[(x, y, 5) for x, y in SQUARE]]), ("POLYGON", [SQUARE])),
            (shapefile.MULTIPOINTZ, lambda w: w.multipointz([(1, 2, 3), (4, 5, 6)]),
             ("MULTIPOINT", [(1, 2), (4, 5)])),
            (shapefile.MULTIPOINTM, lambda w: w.multipointm([(1, 2, 3)]), ("MULTIPOINT", [(1, 2)])),
        ]
        for i, (shape_type, add, expected) in enumerate(cases):
            with self.subTest(shape_type=shape_type):
                base = self.path(f"zm{i}")
                w = shapefile.Writer(base, shapeType=shape_type)
                w.field("id", "N", 4)
                add(w)
                w.record(i)
                w.close()
                self.table(f"zm{i}", base)
                self.assertEqual(self.geometries(f"zm{i}")[0]["geom"], expected)

    # ---- the table itself -------------------------------------------------------

    def pyshp_points(self, name, fields, count=3):
        base = self.path(name)
        w = shapefile.Writer(base, shapeType=shapefile.POINT)
        for f in fields:
            w.field(*f)
        for i in range(count):
            w.point(i, i)
            w.record(*[i if f[1] == "N" else f"t{i}" for f in fields])
        w.close()
        return base

    def test_only_regular_files_are_read(self):
        # A FIFO in place of a part used to block the creation until a writer
        # came; a device or a directory is refused the same way.
        base = self.pyshp_points("reg", [("id", "N", 3)])

        def fifo(path):
            os.mkfifo(path)

        def device(path):
            os.symlink("/dev/zero", path)

        for n, (ext, make) in enumerate(((".shp", fifo), (".dbf", fifo), (".shx", device), (".dbf", os.mkdir))):
            other = self.path(f"reg{n}")
            for e in (".shp", ".shx", ".dbf"):
                if e != ext:
                    shutil.copy(base + e, other + e)
            make(other + ext)
            done = threading.Event()

            def let_go(path=other + ext):   # opens a FIFO's write end once a reader waits on it
                while not done.is_set():
                    try:
                        os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK))
                    except OSError:
                        time.sleep(0.01)

            writer = threading.Thread(target=let_go, daemon=True)
            writer.start()
            start = time.monotonic()
            try:
                with self.assertRaises(sqlite3.Error, msg=ext) as cm:
                    self.table(f"reg{n}", other)
            finally:
                done.set()
                writer.join()
            self.assertEqual(str(cm.exception),
                             f'[VirtualShape module] cannot read "{other + ext}": not a regular file')
            self.assertLess(time.monotonic() - start, 5)
        # The regular files themselves still make a table.
        self.assertEqual(len(self.table("reg", base)), 3)

    def test_declared_columns_and_renaming(self):
        base = self.pyshp_points("names", [("Name", "C", 5), ("NAME", "C", 5), ("pkuid", "N", 3),
                                           ("geometry", "N", 3), ("x\"y", "C", 2)])
        self.table("names", base)
        self.assertEqual([c for c, _ in self.columns("names")],
                         ["PKUID", "Geometry", "Name", "COL_0", "COL_1", "COL_2", "x\"y"])
        # A field literally named COL_0 beside a renamed one: the declaration fails.
        clash = self.pyshp_points("clash", [("a", "C", 5), ("A", "C", 5), ("COL_0", "C", 5)])
        with self.assertRaises(sqlite3.Error) as cm:
            self.table("clash", clash)
        self.assertIn('[VirtualShape module] CREATE VIRTUAL: invalid SQL statement "CREATE TABLE', str(cm.exception))

        many = self.pyshp_points("many", [(f"field{i:03d}", "C", 10) for i in range(300)], count=2)
        rows = self.table("many", many)
        self.assertEqual(len(rows[0]), 302)
        self.assertEqual(rows[1][301], "t1")

    def test_arguments(self):
        base = self.pyshp_points("args", [("id", "N", 3)])
        for i, (srid, expected) in enumerate([("0", -1), ("-5", -1), ("'4326'", -1), ("3003", 3003)]):
            with self.subTest(srid=srid):
                self.table(f"s{i}", base, "CP1252", srid)
                self.assertEqual(self.geometries(f"s{i}")[0]["srid"], expected)
        # Quotes of either kind are removed.
        self.con.execute(f"CREATE VIRTUAL TABLE q USING VirtualShape(\"{base}\", 'CP1252', 1)")
        self.assertEqual(self.con.execute("SELECT count(*) FROM q").fetchone(), (3,))
        message = "[VirtualShape module] CREATE VIRTUAL: illegal arg list {shp_path, encoding, srid}"
        run_cases(self, self.con, [
            (f"CREATE VIRTUAL TABLE bad5 USING VirtualShape('{base}', CP1252)", Error(message)),
            (f"CREATE VIRTUAL TABLE bad7 USING VirtualShape('{base}', CP1252, 1, 2)", Error(message)),
        ])
        # A path far longer than any fixed buffer.
        deep = self.dir
        for i in range(10):
            deep = os.path.join(deep, chr(ord("a") + i) * 250)
        os.makedirs(deep)
        long_base = os.path.join(deep, "pts")
        w = shapefile.Writer(long_base, shapeType=shapefile.POINT)
        w.field("id", "N", 3)
        w.point(1, 1)
        w.record(5)
        w.close()
        self.assertGreater(len(long_base), 2500)
        self.assertEqual(self.table("deep", long_base)[0][2], 5)
        # Files that cannot be opened: two columns, no rows.
        self.assertEqual(self.table("missing", self.path("nothing_here")), [])
        self.assertEqual(self.columns("missing"), [("PKUID", "INTEGER"), ("Geometry", "BLOB")])
        self.assertEqual(self.table("badcharset", base, "'NO-SUCH-CHARSET'"), [])

    def test_read_only(self):
        base = self.pyshp_points("ro", [("id", "N", 3)])
        self.table("ro", base)
        for sql in ("INSERT INTO ro (PKUID) VALUES (9)", "UPDATE ro SET id = 1", "DELETE FROM ro"):
            with self.subTest(sql=sql), self.assertRaises(sqlite3.Error):
                self.con.execute(sql)
        self.assertEqual(self.con.execute("SELECT count(*) FROM ro").fetchone(), (3,))

    def test_joins_and_subqueries_rescan(self):
        base = self.pyshp_points("j", [("name", "C", 5), ("id", "N", 3)])
        self.table("j", base)
        self.con.execute("CREATE TABLE k (v INTEGER)")
        self.con.executemany("INSERT INTO k VALUES (?)", [(1,), (2,), (3,)])
        run_cases(self, self.con, [
            ("SELECT count(*) FROM k, j", 9),
            ("SELECT group_concat(n) FROM (SELECT (SELECT count(*) FROM j WHERE j.id < k.v) AS n FROM k)", "1,2,3"),
            ("SELECT group_concat(a.name || b.name) FROM j a, j b WHERE a.PKUID + 1 = b.PKUID",
             "t0t1,t1t2"),
            ("SELECT group_concat(a.id || '-' || b.id) FROM j a JOIN j b ON a.id > b.id",
             "1-0,2-0,2-1"),
        ])

    def test_damaged_record_ends_the_scan(self):
        base = self.pyshp_points("dmg", [("id", "N", 3)], count=4)
        with open(base + ".shp", "r+b") as f:
            f.seek(100 + 28 * 2 + 8)   # shape type of the third record
            f.write(b"\x05\x00\x00\x00")
        out, err = harness.run_sqlite_shell(
            f"CREATE VIRTUAL TABLE d USING VirtualShape('{base}', CP1252, -1);\nSELECT group_concat(id) FROM d;\n")
        self.assertIn("0,1", out)
        self.assertIn(f"'{base}' is corrupted / has invalid format\n", err)

    # ---- writer -> pyshp, and back through VirtualShape --------------------------------

    FIELDS = [("name", "C", 12, 0), ("count", "N", 6, 0), ("price", "N", 10, 2), ("ratio", "F", 12, 3),
              ("day", "D", 8, 0), ("ok", "L", 1, 0)]

    def test_writer_files_read_by_pyshp(self):
        polygon = ("MULTIPOLYGON", [[list(reversed(SQUARE)), list(reversed(HOLE))], [SECOND]])
        cases = [
            (1, [("POINT", (1.5, 2.5)), None, ("POINT", (-3, 4))]),
            (4, [("MULTIPOINT", [(1, 2), (3, 4)]), None]),
            (2, [("LINESTRING", [(0, 0), (5, 5), (10, 0)]),
                 ("MULTILINESTRING", [[(0, 0), (1, 1)], [(5, 5), (6, 6), (7, 5)]]), None]),
            (3, [polygon, None, ("POLYGON", [SQUARE, HOLE])]),
        ]
        for cls, geoms in cases:
            for charset, encoding in (("CP1252", "cp1252"), ("UTF-8", "utf-8")):
                with self.subTest(cls=cls, charset=charset):
                    base = self.path(f"w{cls}_{encoding}")
                    values = [["Zoë – €", 12, 3.14159, 1.5, "20091231", True],
                              ["", -5, -0.5, None, None, False],
                              ["x" * 40, 123456789, 99999999.5, 2.0, "bad", None]]
                    rows = [(g, values[i % 3]) for i, g in enumerate(geoms)]
                    self.assertEqual(write_with_library(base, cls, self.FIELDS, rows, charset), [])
                    r = shapefile.Reader(base, encoding=encoding)
                    self.assertEqual(len(r), len(geoms))
                    for i, g in enumerate(geoms):
                        shape = r.shape(i)
                        if g is None:
                            self.assertEqual(shape.shapeType, shapefile.NULL)
                        else:
                            self.assertTrue(sg.shape(shape.__geo_interface__).equals(to_shapely(harness.blob(g))))
                    recs = [list(x) for x in r.records()]
                    self.assertEqual(recs[0], ["Zoë – €", 12, 3.14, None, datetime.date(2009, 12, 31), True])
                    self.assertEqual(recs[1][:3] + recs[1][5:], ["", -5, -0.5, False])
                    if len(geoms) > 2:
                        # Too wide for its field: the number is left out; texts are cut.
                        self.assertEqual(recs[2][0], "x" * 12)
                        self.assertIsNone(recs[2][1])
                        self.assertIsNone(recs[2][5])
                    r.close()
                    # And back through the library's own reader.
                    name = f"back{cls}{encoding.replace('-', '')}"
                    back = self.table(name, base, charset)
                    self.assertEqual(back[0][2:], ("Zoë – €", 12, 3.14, None, 2455196.5, 1))

    def test_writer_orients_rings_and_rejects_wrong_geometries(self):
        base = self.path("orient")
        ccw_polygon = ("POLYGON", [list(reversed(SQUARE)), list(reversed(HOLE))])
        errors = write_with_library(base, 3, [("id", "N", 3, 0)], [
            (ccw_polygon, [1]), (("LINESTRING", [(0, 0), (1, 1)]), [2]), (("POINT", (0, 0)), [3])])
        self.assertEqual(errors, ["a POLYGON is expected, but there is no POLYGON in geometry"] * 2)
        r = shapefile.Reader(base)
        self.assertEqual(len(r), 1)
        shape = r.shape(0)
        self.assertEqual(shape.points[:5], SQUARE)     # exterior clockwise
        self.assertEqual(shape.points[5:], HOLE)       # hole counter-clockwise
        self.assertEqual(r.record(0)[0], 1)
        r.close()
        errors = write_with_library(self.path("ascii"), 1, [("t", "C", 5, 0)],
                                    [(("POINT", (0, 0)), ["é"]), (("POINT", (1, 1)), ["e"])], "ASCII")
        self.assertEqual(errors, ["Invalid character sequence"])
        self.assertEqual(shapefile.Reader(self.path("ascii")).records()[0][0], "e")


# VirtualShape values with their storage classes, table names that need
# quoting, and files from the library's writer that pyshp must read exactly:
# texts cut to their field in a multi-byte charset, and the extent in the
# headers.
class ValuesNamesAndWriterTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nerita_ashp_")
        self.con = connect()

    def tearDown(self):
        self.con.close()
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_storage_class_of_every_column_kind(self):
        base = self.path("kinds")
        w = shapefile.Writer(base, shapeType=shapefile.POINT)
        w.field("txt", "C", 6)
        w.field("whole", "N", 18, 0)
        w.field("wide", "N", 19, 0)
        w.field("dec", "N", 8, 2)
        w.field("flt", "F", 10, 3)
        w.field("day", "D")
        w.field("ok", "L")
        w.point(1, 2)
        w.record("ab", 12, 13, 1.25, 2.5, "20091231", True)
        w.null()
        w.record("", 0, 0, 0, 0, "20090230", False)
        w.close()
        self.con.execute(f"CREATE VIRTUAL TABLE k USING VirtualShape('{base}', 'CP1252', 4326)")
        run_cases(self, self.con, [
            ("SELECT typeof(PKUID) || typeof(Geometry) FROM k WHERE PKUID = 1", "integerblob"),
            ("SELECT typeof(Geometry) FROM k WHERE PKUID = 2", "null"),
            ("SELECT txt FROM k WHERE PKUID = 1", "ab"),
            ("SELECT txt FROM k WHERE PKUID = 2", ""),
            ("SELECT whole FROM k WHERE PKUID = 1", 12),
            ("SELECT wide FROM k WHERE PKUID = 1", 13.0),
            ("SELECT dec FROM k WHERE PKUID = 1", 1.25),
            ("SELECT flt FROM k WHERE PKUID = 1", 2.5),  # F 10 wide reads as a double too
            ("SELECT day FROM k WHERE PKUID = 1", 2455196.5),
            ("SELECT day FROM k WHERE PKUID = 2", None),  # 30 February
            ("SELECT ok FROM k WHERE PKUID = 1", 1),
            ("SELECT ok FROM k WHERE PKUID = 2", 0),
            ("SELECT SRID(Geometry) FROM k WHERE PKUID = 1", 4326),
        ])

    def test_table_names_that_need_quoting(self):
        base = self.path("q")
        w = shapefile.Writer(base, shapeType=shapefile.POINT)
        w.field("id", "N", 3)
        w.point(0, 0)
        w.record(7)
        w.close()
        self.con.execute(f'CREATE VIRTUAL TABLE "we""ird) t" USING VirtualShape(\'{base}\', CP1252, -1)')
        self.con.execute(f'CREATE VIRTUAL TABLE "gone"")" USING VirtualShape(\'{base}_none\', CP1252, -1)')
        run_cases(self, self.con, [
            ('SELECT id FROM "we""ird) t"', 7),
            ('SELECT count(*) FROM "gone"")"', 0),
            # Writes fail with the engine's read-only error, on either kind of table.
            ('INSERT INTO "we""ird) t" (id) VALUES (1)', Error("readonly")),
            ('INSERT INTO "gone"")" (PKUID) VALUES (1)', Error("readonly")),
        ])
        self.assertEqual([r[1] for r in self.con.execute('PRAGMA table_info("gone"")")')], ["PKUID", "Geometry"])

    def test_writer_texts_cut_to_whole_characters_read_by_pyshp(self):
        base = self.path("cut")
        fields = [("t", "C", 5, 0), ("n", "N", 3, 0)]
        rows = [(("POINT", (0, 0)), ["ééé", 1]), (("POINT", (1, 1)), ["ab€x", 2]), (("POINT", (2, 2)), ["ok", 3])]
        self.assertEqual(write_with_library(base, 1, fields, rows, "UTF-8"), [])
        r = shapefile.Reader(base, encoding="utf-8")
        self.assertEqual([list(x) for x in r.records()], [["éé", 1], ["ab€", 2], ["ok", 3]])
        r.close()
        self.con.execute(f"CREATE VIRTUAL TABLE cut USING VirtualShape('{base}', 'UTF-8', -1)")
        self.assertEqual(self.con.execute("SELECT group_concat(t, '|') FROM cut").fetchone(), ("éé|ab€|ok",))

    def test_header_extent_covers_only_written_geometries(self):
        base = self.path("extent")
        rows = [(("POINT", (1, 2)), [1]), (("LINESTRING", [(500, 500), (600, -600)]), [2]),
                (None, [3]), (("POINT", (-3, 4)), [4])]
        errors = write_with_library(base, 1, [("id", "N", 3, 0)], rows)
        self.assertEqual(errors, ["a POINT is expected, but there is no POINT in geometry"])
        r = shapefile.Reader(base)
        self.assertEqual(len(r), 3)
        self.assertEqual(list(r.bbox), [-3, 2, 1, 4])
        self.assertEqual([x[0] for x in r.records()], [1, 3, 4])
        r.close()


if __name__ == "__main__":
    harness.main()
