"""GeoPackage: the geometry BLOB codec (AsGPB, GeomFromGPB, IsGPB), GeoPackage
BLOBs in the ST_ functions, the GeoPackage table functions, a GeoPackage made
here checked with plain SQLite against the abstract test suite, and an
independent GeoPackage library (@ngageoint/geopackage under node) reading
ours and writing one that we read."""
import json
import math
import os
import shutil
import sqlite3
import struct
import subprocess
import tempfile
import unittest

import harness
from harness import Error, run_cases

JS_DIR = os.path.join(harness.SOURCE_DIR, "tests", "js")
JS_LIBRARY = os.path.join(JS_DIR, "node_modules", "@ngageoint", "geopackage")

try:
    import shapely.wkb
    import shapely.wkt
except ImportError:  # the WKB checks then rely on the Python parser below
    shapely = None


def gpb(wkb, srs_id=0, envelope=None, empty=False, big_endian=False, flags=None):
    """A GeoPackage BLOB built by hand: envelope (minx, maxx, miny, maxy) or None."""
    order = ">" if big_endian else "<"
    kind = 1 if envelope else 0
    f = (0x10 if empty else 0) | (kind << 1) | (0 if big_endian else 1)
    head = b"GP\x00" + bytes([f if flags is None else flags]) + struct.pack(order + "i", srs_id)
    if envelope:
        head += struct.pack(order + "4d", *envelope)
    return head + wkb


def wkb_point(x, y, big_endian=False):
    return struct.pack(">BId" "d" if big_endian else "<BIdd", 0 if big_endian else 1, 1, x, y)


def empty_nerita_blob(cls, srid=0):
    dmax = harness.DBL_MAX
    return (b"\x00\x01" + struct.pack("<i", srid) + struct.pack("<4d", dmax, dmax, -dmax, -dmax) + b"\x7c" +
            struct.pack("<i", cls) + b"\x00\xfe")


def parse_gpb(blob):
    """(flags, srs_id, envelope tuple, wkb bytes) of a GeoPackage BLOB, checked."""
    assert blob[:2] == b"GP" and blob[2] == 0, blob[:4]
    flags = blob[3]
    order = "<" if flags & 1 else ">"
    kind = (flags >> 1) & 7
    size = {0: 0, 1: 32, 2: 48, 3: 48, 4: 64}[kind]
    srs_id = struct.unpack(order + "i", blob[4:8])[0]
    envelope = struct.unpack(order + "%dd" % (size // 8), blob[8:8 + size]) if size else ()
    return flags, srs_id, envelope, blob[8 + size:]


class GeometryBlobTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.con = harness.connect()

    def test_header_bytes_written(self):
        blob, = self.con.execute("SELECT AsGPB(GeomFromText('LINESTRING(1 2, 3 -4)', 3857))").fetchone()
        flags, srs_id, envelope, body = parse_gpb(blob)
        self.assertEqual(flags, 0x03)  # little-endian, XY envelope, not empty, standard type
        self.assertEqual(srs_id, 3857)
        self.assertEqual(envelope, (1.0, 3.0, -4.0, 2.0))  # minx, maxx, miny, maxy
        self.assertEqual(body, struct.pack("<BII4d", 1, 2, 2, 1, 2, 3, -4))
        if shapely:
            self.assertEqual(shapely.wkb.loads(body).wkt, "LINESTRING (1 2, 3 -4)")

    def test_empty_geometry_written(self):
        # Requirement 152: empty flag, no envelope, POINT EMPTY as quiet NaN.
        blob, = self.con.execute("SELECT AsGPB(?)", (empty_nerita_blob(1, 4326),)).fetchone()
        flags, srs_id, envelope, body = parse_gpb(blob)
        self.assertEqual((flags, srs_id, envelope), (0x11, 4326, ()))
        self.assertEqual(body, bytes.fromhex("0101000000" "000000000000f87f" "000000000000f87f"))
        blob, = self.con.execute("SELECT AsGPB(?)", (empty_nerita_blob(3),)).fetchone()
        self.assertEqual(parse_gpb(blob)[3], struct.pack("<BII", 1, 3, 0))

    def test_reading(self):
        point = wkb_point(1.5, -2, big_endian=True)
        run_cases(self, self.con, [
            ("SELECT AsText(GeomFromGPB(AsGPB(GeomFromText('POLYGON((0 0,4 0,4 2,0 0))', 4326))))",
             "POLYGON((0 0, 4 0, 4 2, 0 0))"),
            ("SELECT SRID(GeomFromGPB(AsGPB(MakePoint(1, 2, 32633))))", 32633),
            # big-endian header, no envelope, big-endian body
            ("SELECT AsText(GeomFromGPB(?))", "POINT(1.5 -2)", (gpb(point, 4326, big_endian=True),)),
            ("SELECT ST_SRID(?)", 4326, (gpb(point, 4326, big_endian=True),)),
            ("SELECT ST_MaxY(?)", -2.0, (gpb(point, 4326, big_endian=True),)),
            ("SELECT IsGPB(?)", 1, (gpb(point, 7),)),
            ("SELECT IsGPB(AsBinary(MakePoint(1, 2)))", 0),
            ("SELECT IsGPB(MakePoint(1, 2))", 0),
            ("SELECT IsGPB('GP')", -1),
            ("SELECT IsGPB(NULL)", -1),
        ])

    def test_malformed_blobs(self):
        point = wkb_point(1, 2)
        bad = [
            b"GP", b"GP\x00\x01\x00\x00",                             # header cut
            gpb(point)[:8],                                             # no body
            gpb(point, envelope=(1, 1, 2, 2))[:30],                     # envelope cut
            gpb(point, flags=0x01 | (5 << 1)),                          # envelope kind 5
            gpb(point, flags=0x21),                                     # extended type
            b"GP\x01\x01\x00\x00\x00\x00" + point,                     # version 1
            gpb(point[:-3]),                                            # body cut
            gpb(point + b"\x00"),                                       # bytes after the body
            gpb(struct.pack("<BII", 1, 4, 0x7fffffff)),                 # count beyond the bytes
        ]
        for blob in bad:
            with self.subTest(blob=blob.hex()):
                self.assertEqual(self.con.execute("SELECT IsGPB(?), GeomFromGPB(?)", (blob, blob)).fetchone(),
                                 (0, None))
                with self.assertRaises(sqlite3.Error) as cm:
                    self.con.execute("SELECT ST_Area(?)", (blob,)).fetchone()
                self.assertIn("ST_Area: argument 1 is not a geometry", str(cm.exception))


class StrictFunctionsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.con = harness.connect()

    def test_gpb_wherever_a_geometry_goes(self):
        square = "AsGPB(GeomFromText('POLYGON((0 0,2 0,2 2,0 2,0 0))', 4326))"
        run_cases(self, self.con, [
            (f"SELECT ST_Area({square})", 4.0),
            (f"SELECT ST_SRID({square})", 4326),
            (f"SELECT ST_Intersects({square}, AsGPB(MakePoint(1, 1, 4326)))", 1),
            (f"SELECT ST_Intersects({square}, MakePoint(1, 1, 4326))", 1),  # GPB beside a Nerita BLOB
            (f"SELECT ST_Intersects({square}, MakePoint(1, 1))", Error("different SRIDs (4326 and -1)")),
            (f"SELECT AsText(ST_Centroid({square}))", "POINT(1 1)"),
            ("SELECT ST_X(AsGPB(MakePoint(3, 4))), ST_Y(AsGPB(MakePoint(3, 4)))", 3.0),
            ("SELECT ST_Y(AsGPB(MakePoint(3, 4)))", 4.0),
            ("SELECT ST_X(AsGPB(GeomFromText('LINESTRING(0 0, 1 1)')))", Error("ST_X: argument 1 is not a point")),
            (f"SELECT ST_GeometryType({square})", "POLYGON"),
            ("SELECT ST_GeometryType(AsGPB(GeomFromText('MULTIPOINT(1 2, 3 4)')))", "MULTIPOINT"),
            # A library geometry answers the SQL/MM name, a GeoPackage one the declared name.
            ("SELECT ST_GeometryType(?)", "ST_Point", (empty_nerita_blob(1),)),
            ("SELECT ST_GeometryType(AsGPB(?))", "LINESTRING", (empty_nerita_blob(2),)),
            ("SELECT ST_MinX(NULL)", None),
            ("SELECT ST_MinX('POINT(1 2)')", Error("ST_MinX: argument 1 is not a geometry")),
            ("SELECT ST_IsEmpty(x'0102')", Error("ST_IsEmpty: argument 1 is not a geometry")),
            # classic names keep to Nerita BLOBs
            (f"SELECT Area({square})", None),
        ])

    def test_envelope_functions(self):
        # the header answers: an envelope before a body the functions never read
        lying = gpb(wkb_point(100, 100), 4326, envelope=(1, 2, 3, 4))
        run_cases(self, self.con, [
            ("SELECT ST_MinX(?)", 1.0, (lying,)),
            ("SELECT ST_MaxX(?)", 2.0, (lying,)),
            ("SELECT ST_MinY(?)", 3.0, (lying,)),
            ("SELECT ST_MaxY(?)", 4.0, (lying,)),
            ("SELECT ST_IsEmpty(?)", 0, (lying,)),
            ("SELECT ST_SRID(?)", 4326, (lying,)),
            ("SELECT ST_X(?)", 100.0, (lying,)),     # the body, for what needs the body
            # the header's envelope answers even when the body does not read
            ("SELECT ST_MinX(?)", 1.0, (gpb(b"\x01\x63\x00\x00\x00", envelope=(1, 2, 3, 4)),)),
            ("SELECT ST_Area(?)", Error("not a geometry"), (gpb(b"\x01\x63\x00\x00\x00", envelope=(1, 2, 3, 4)),)),
            # an XYZ envelope (kind 2) before a Z body, which the WKB reader refuses: the header still answers
            ("SELECT ST_MaxY(?)", 4.0, (b"GP\x00\x05" + struct.pack("<i6d", 4326, 1, 2, 3, 4, 5, 6) +
                                        struct.pack("<BI3d", 1, 1001, 1, 3, 5),)),
            ("SELECT ST_IsEmpty(?)", 0, (b"GP\x00\x05" + struct.pack("<i6d", 4326, 1, 2, 3, 4, 5, 6) +
                                         struct.pack("<BI3d", 1, 1001, 1, 3, 5),)),
            # no envelope: the body is decoded
            ("SELECT ST_MaxX(?)", 7.0, (gpb(wkb_point(7, 8)),)),
            # empty flag, empty body: ST_IsEmpty 1 and no rectangle
            ("SELECT ST_IsEmpty(?)", 1, (gpb(wkb_point(math.nan, math.nan), empty=True),)),
            ("SELECT ST_MinX(?)", None, (gpb(wkb_point(math.nan, math.nan), empty=True),)),
            ("SELECT ST_IsEmpty(AsGPB(?))", 1, (empty_nerita_blob(6),)),
            ("SELECT ST_IsEmpty(?)", 1, (empty_nerita_blob(6),)),
            ("SELECT ST_IsEmpty(MakePoint(1, 2))", 0),
            ("SELECT ST_MaxY(GeomFromText('LINESTRING(1 2, 3 4)'))", 4.0),
            # an older writer: empty body, flag unset, NaN envelope -> decoded
            ("SELECT ST_IsEmpty(?)", 1, (gpb(wkb_point(math.nan, math.nan), envelope=(math.nan,) * 4),)),
        ])


RTREE_TEMPLATES = """\
CREATE TRIGGER rtree_<t>_<c>_insert AFTER INSERT ON <t>
  WHEN (new.<c> NOT NULL AND NOT ST_IsEmpty(NEW.<c>))
BEGIN
  INSERT OR REPLACE INTO rtree_<t>_<c> VALUES (
    NEW.<i>,
    ST_MinX(NEW.<c>), ST_MaxX(NEW.<c>),
    ST_MinY(NEW.<c>), ST_MaxY(NEW.<c>)
  );
END
CREATE TRIGGER rtree_<t>_<c>_update2 AFTER UPDATE OF <c> ON <t>
  WHEN OLD.<i> = NEW.<i> AND
       (NEW.<c> ISNULL OR ST_IsEmpty(NEW.<c>))
BEGIN
  DELETE FROM rtree_<t>_<c> WHERE id = OLD.<i>;
END
CREATE TRIGGER rtree_<t>_<c>_update4 AFTER UPDATE ON <t>
  WHEN OLD.<i> != NEW.<i> AND
       (NEW.<c> ISNULL OR ST_IsEmpty(NEW.<c>))
BEGIN
  DELETE FROM rtree_<t>_<c> WHERE id IN (OLD.<i>, NEW.<i>);
END
CREATE TRIGGER rtree_<t>_<c>_update5 AFTER UPDATE ON <t>
  WHEN OLD.<i> != NEW.<i> AND
       (NEW.<c> NOTNULL AND NOT ST_IsEmpty(NEW.<c>))
BEGIN
  DELETE FROM rtree_<t>_<c> WHERE id = OLD.<i>;
  INSERT OR REPLACE INTO rtree_<t>_<c> VALUES (
    NEW.<i>,
    ST_MinX(NEW.<c>), ST_MaxX(NEW.<c>),
    ST_MinY(NEW.<c>), ST_MaxY(NEW.<c>)
  );
END
CREATE TRIGGER rtree_<t>_<c>_update6 AFTER UPDATE OF <c> ON <t>
  WHEN OLD.<i> = NEW.<i> AND
       (NEW.<c> NOTNULL AND NOT ST_IsEmpty(NEW.<c>)) AND
       (OLD.<c> NOTNULL AND NOT ST_IsEmpty(OLD.<c>))
BEGIN
  UPDATE rtree_<t>_<c> SET
    minx = ST_MinX(NEW.<c>),
    maxx = ST_MaxX(NEW.<c>),
    miny = ST_MinY(NEW.<c>),
    maxy = ST_MaxY(NEW.<c>)
  WHERE id = NEW.<i>;
END
CREATE TRIGGER rtree_<t>_<c>_update7 AFTER UPDATE OF <c> ON <t>
  WHEN OLD.<i> = NEW.<i> AND
       (NEW.<c> NOTNULL AND NOT ST_IsEmpty(NEW.<c>)) AND
       (OLD.<c> ISNULL OR ST_IsEmpty(OLD.<c>))
BEGIN
  INSERT INTO rtree_<t>_<c> VALUES (
    NEW.<i>,
    ST_MinX(NEW.<c>), ST_MaxX(NEW.<c>),
    ST_MinY(NEW.<c>), ST_MaxY(NEW.<c>)
  );
END
CREATE TRIGGER rtree_<t>_<c>_delete AFTER DELETE ON <t>
  WHEN old.<c> NOT NULL
BEGIN
  DELETE FROM rtree_<t>_<c> WHERE id = OLD.<i>;
END"""

FEATURES = [  # (name, WKT) of the layer "places"
    ("well", "POINT(1.5 2.5)"),
    ("road", "LINESTRING(0 0, 3 4, 20 4)"),
    ("field", "POLYGON((0 0, 4 0, 4 2, 0 2, 0 0), (1 1, 2 1, 2 1.5, 1 1))"),
    ("towers", "MULTIPOINT(5 5, 30 30)"),
]


def make_geopackage(path):
    """A GeoPackage made through Nerita: layer "places" (GEOMETRY, EPSG:4326,
    a name), indexed, with one NULL and one EMPTY geometry; layer "grid"
    (POINT, EPSG:3857, from PROJ), not indexed."""
    con = harness.connect(path)
    run = lambda sql, *args: con.execute(sql, args).fetchone()[0]
    assert run("SELECT GpkgInit()") == 1
    assert run("SELECT GpkgAddGeometryColumn('places', 'geom', 'geometry', 4326)") == 1
    con.execute("ALTER TABLE places ADD COLUMN name TEXT")
    for name, wkt in FEATURES:
        con.execute("INSERT INTO places (name, geom) VALUES (?, AsGPB(GeomFromText(?, 4326)))", (name, wkt))
    con.execute("INSERT INTO places (name, geom) VALUES ('nothing', NULL)")
    con.execute("INSERT INTO places (name, geom) VALUES ('void', AsGPB(?))", (empty_nerita_blob(1, 4326),))
    assert run("SELECT GpkgAddSpatialIndex('places', 'geom')") == 1
    assert run("SELECT GpkgAddGeometryColumn('grid', 'pt', 'POINT', 3857)") == 1
    con.execute("INSERT INTO grid (pt) VALUES (AsGPB(MakePoint(100000, 200000, 3857)))")
    con.commit()
    con.close()


class GeoPackageFunctionsTest(unittest.TestCase):
    def setUp(self):
        self.con = harness.connect()

    def test_errors(self):
        run_cases(self, self.con, [
            ("SELECT GpkgAddGeometryColumn('t', 'g', 'CIRCLE', 4326)", Error("unknown geometry type 'CIRCLE'")),
            ("SELECT GpkgAddGeometryColumn('t', 'g', 'POINT', 999999)", Error("EPSG:999999 is not in the EPSG")),
            ("SELECT GpkgInsertEpsgSrs(999999)", Error("GpkgInsertEpsgSrs: EPSG:999999")),
            ("SELECT GpkgInsertEpsgSrs('x')", Error("argument 1 is not an integer")),
            ("SELECT GpkgAddSpatialIndex('t', 'g')", Error("GpkgAddSpatialIndex: no such table: gpkg_geometry_columns")),
            ("SELECT GpkgInit()", 1),
            ("SELECT GpkgAddSpatialIndex('t', 'g')", Error("'t'.'g' is not a geometry column")),
        ])
        self.con.executescript("CREATE TABLE t (name TEXT PRIMARY KEY, g POINT);"
                               "INSERT INTO gpkg_contents (table_name, data_type) VALUES ('t', 'features');"
                               "INSERT INTO gpkg_geometry_columns VALUES ('t', 'g', 'POINT', 0, 0, 0);")
        run_cases(self, self.con, [
            ("SELECT GpkgAddSpatialIndex('t', 'g')", Error("table 't' has no INTEGER PRIMARY KEY column")),
        ])
        # the failed calls left nothing behind
        self.assertEqual(self.con.execute("SELECT count(*) FROM sqlite_master WHERE name LIKE 'rtree%'").fetchone()[0], 0)

    def test_epsg_srs_and_idempotent_init(self):
        run_cases(self, self.con, [
            ("SELECT GpkgInit()", 1),
            ("SELECT GpkgInit()", 1),
            ("SELECT GpkgInsertEpsgSrs(32633)", 1),
            ("SELECT GpkgInsertEpsgSrs(32633)", 1),
            ("SELECT srs_name || '|' || organization || '|' || organization_coordsys_id FROM gpkg_spatial_ref_sys "
             "WHERE srs_id = 32633", "WGS 84 / UTM zone 33N|EPSG|32633"),
            ("SELECT definition LIKE 'PROJCS[\"WGS 84 / UTM zone 33N\",%' AND instr(definition, char(10)) = 0 "
             "FROM gpkg_spatial_ref_sys WHERE srs_id = 32633", 1),
            ("SELECT count(*) FROM gpkg_spatial_ref_sys", 4),
        ])

    def test_names_are_quoted(self):
        run_cases(self, self.con, [
            ("SELECT GpkgAddGeometryColumn('odd \"t\"', 'g g', 'POINT', 4326)", 1),
            ("SELECT GpkgAddSpatialIndex('odd \"t\"', 'g g')", 1),
            ("INSERT INTO \"odd \"\"t\"\"\" (\"g g\") VALUES (AsGPB(MakePoint(1, 2, 4326))) RETURNING 1", 1),
            ("SELECT minx || ' ' || maxy FROM \"rtree_odd \"\"t\"\"_g g\"", "1.0 2.0"),
        ])

    def test_triggers_keep_the_index(self):
        con = self.con
        con.execute("SELECT GpkgAddGeometryColumn('p', 'geom', 'POINT', 4326)")
        con.execute("SELECT GpkgAddSpatialIndex('p', 'geom')")
        pt = lambda x, y: con.execute("SELECT AsGPB(MakePoint(?, ?, 4326))", (x, y)).fetchone()[0]
        index = lambda: con.execute("SELECT id, minx, miny FROM rtree_p_geom ORDER BY id").fetchall()
        con.execute("INSERT INTO p (fid, geom) VALUES (1, ?), (2, ?), (3, NULL)", (pt(1, 1), pt(2, 2)))
        self.assertEqual(index(), [(1, 1.0, 1.0), (2, 2.0, 2.0)])
        con.execute("UPDATE p SET geom = ? WHERE fid = 1", (pt(5, 6),))           # update6
        con.execute("UPDATE p SET geom = ? WHERE fid = 3", (pt(7, 7),))           # update7
        con.execute("UPDATE p SET geom = NULL WHERE fid = 2")                     # update2
        self.assertEqual(index(), [(1, 5.0, 6.0), (3, 7.0, 7.0)])
        con.execute("UPDATE p SET fid = 10 WHERE fid = 1")                        # update5
        con.execute("UPDATE p SET geom = ?, fid = 20 WHERE fid = 3", (gpb(wkb_point(math.nan, math.nan), 4326, empty=True),))  # update4
        self.assertEqual(index(), [(10, 5.0, 6.0)])
        con.execute("DELETE FROM p WHERE fid = 10")                               # delete
        self.assertEqual(index(), [])
        # an upsert, which the deprecated update1 trigger broke
        con.execute("INSERT INTO p (fid, geom) VALUES (1, ?)", (pt(1, 1),))
        con.execute("INSERT INTO p (fid, geom) VALUES (1, ?) ON CONFLICT (fid) DO UPDATE SET geom = excluded.geom",
                    (pt(3, 3),))
        self.assertEqual(index(), [(1, 3.0, 3.0)])


class MadeGeoPackageTest(unittest.TestCase):
    """Reads the GeoPackage with plain SQLite (no Nerita loaded) against the
    abstract test suite's requirements for vector features and the R*Tree
    extension; each test names the requirements it checks."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.path = os.path.join(cls.dir, "made.gpkg")
        make_geopackage(cls.path)
        cls.db = sqlite3.connect(cls.path)

    @classmethod
    def tearDownClass(cls):
        cls.db.close()
        shutil.rmtree(cls.dir)

    def rows(self, sql, *args):
        return self.db.execute(sql, args).fetchall()

    def test_container(self):
        # R1 (file header), R2 (application_id 'GPKG', user_version), R6 (integrity), R7 (foreign keys)
        with open(self.path, "rb") as f:
            header = f.read(100)
        self.assertEqual(header[:16], b"SQLite format 3\x00")
        self.assertEqual(header[68:72], b"GPKG")
        self.assertEqual(self.rows("PRAGMA user_version"), [(10400,)])
        self.assertEqual(self.rows("PRAGMA integrity_check"), [("ok",)])
        self.assertEqual(self.rows("PRAGMA foreign_key_check"), [])

    def test_core_tables(self):
        # R10 and R13 (table definitions), R11 (the three required SRS rows), R18 (features rows),
        # R21 (gpkg_geometry_columns), R22 to R28 and R146 (geometry columns values)
        def columns(table):
            return [(r[1], r[2], r[3], r[5]) for r in self.rows(f"PRAGMA table_info({table})")]
        self.assertEqual(columns("gpkg_spatial_ref_sys"), [
            ("srs_name", "TEXT", 1, 0), ("srs_id", "INTEGER", 0, 1), ("organization", "TEXT", 1, 0),
            ("organization_coordsys_id", "INTEGER", 1, 0), ("definition", "TEXT", 1, 0), ("description", "TEXT", 0, 0)])
        self.assertEqual([c[0] for c in columns("gpkg_contents")], [
            "table_name", "data_type", "identifier", "description", "last_change", "min_x", "min_y", "max_x",
            "max_y", "srs_id"])
        self.assertEqual(columns("gpkg_geometry_columns"), [
            ("table_name", "TEXT", 1, 1), ("column_name", "TEXT", 1, 2), ("geometry_type_name", "TEXT", 1, 0),
            ("srs_id", "INTEGER", 1, 0), ("z", "TINYINT", 1, 0), ("m", "TINYINT", 1, 0)])
        srs = {r[1]: r for r in self.rows("SELECT * FROM gpkg_spatial_ref_sys")}
        self.assertEqual(srs[-1][2:5], ("NONE", -1, "undefined"))
        self.assertEqual(srs[0][2:5], ("NONE", 0, "undefined"))
        self.assertEqual(srs[4326][2:4], ("EPSG", 4326))
        self.assertTrue(srs[4326][4].startswith('GEOGCS["WGS 84"'))
        self.assertEqual(srs[3857][2:4], ("EPSG", 3857))
        self.assertEqual(self.rows("SELECT table_name, data_type, srs_id FROM gpkg_contents ORDER BY 1"),
                         [("grid", "features", 3857), ("places", "features", 4326)])
        self.assertEqual(self.rows("SELECT * FROM gpkg_geometry_columns ORDER BY 1"),
                         [("grid", "pt", "POINT", 3857, 0, 0), ("places", "geom", "GEOMETRY", 4326, 0, 0)])
        # R146: the same srs_id in gpkg_contents and gpkg_geometry_columns
        self.assertEqual(self.rows("SELECT count(*) FROM gpkg_geometry_columns g JOIN gpkg_contents c "
                                   "USING (table_name) WHERE g.srs_id != c.srs_id"), [(0,)])

    def test_feature_tables(self):
        # R29 (INTEGER PRIMARY KEY), R30 (one geometry column), R31 (declared type = geometry_type_name)
        for table, column, declared in (("places", "geom", "GEOMETRY"), ("grid", "pt", "POINT")):
            info = self.rows(f"PRAGMA table_info({table})")
            self.assertEqual([(r[2], r[5]) for r in info if r[5]], [("INTEGER", 1)])
            self.assertEqual([r[2] for r in info if r[1] == column], [declared])

    def test_geometry_blobs(self):
        # R19 (GeoPackageBinary), R20 (core types), R33 (srs_id = the column's),
        # R152 (empty geometry: flag, no envelope, NaN point); envelopes against the WKB
        rows = self.rows("SELECT name, geom FROM places ORDER BY fid")
        self.assertEqual([r[0] for r in rows], [f[0] for f in FEATURES] + ["nothing", "void"])
        self.assertIsNone(rows[4][1])
        for (name, wkt), (_, blob) in zip(FEATURES, rows):
            flags, srs_id, envelope, body = parse_gpb(blob)
            self.assertEqual((flags & 0xE0, flags & 0x10, srs_id), (0, 0, 4326), name)
            if shapely:
                g = shapely.wkb.loads(body)
                self.assertTrue(g.equals(shapely.wkt.loads(wkt)), name)
                minx, miny, maxx, maxy = g.bounds
                self.assertEqual(envelope, (minx, maxx, miny, maxy), name)
            self.assertEqual(body[0], 1)
        flags, srs_id, envelope, body = parse_gpb(rows[5][1])
        self.assertEqual((flags & 0x1E, envelope), (0x10, ()))
        self.assertEqual(body, bytes.fromhex("0101000000000000000000f87f000000000000f87f"))
        flags, srs_id, envelope, body = parse_gpb(self.rows("SELECT pt FROM grid")[0][0])
        self.assertEqual((srs_id, envelope), (3857, (100000.0, 100000.0, 200000.0, 200000.0)))

    def test_spatial_index(self):
        # R75, R76 (gpkg_extensions row, scope write-only), R77 (table, triggers word for word, filled)
        self.assertEqual(self.rows("SELECT table_name, column_name, definition, scope FROM gpkg_extensions "
                                   "WHERE extension_name = 'gpkg_rtree_index'"),
                         [("places", "geom", "http://www.geopackage.org/spec/#extension_rtree", "write-only")])
        self.assertEqual(self.rows("SELECT sql FROM sqlite_master WHERE tbl_name = 'rtree_places_geom'"),
                         [('CREATE VIRTUAL TABLE "rtree_places_geom" USING rtree(id, minx, maxx, miny, maxy)',)])
        expected = RTREE_TEMPLATES.replace("<t>", "places").replace("<c>", "geom").replace("<i>", "fid")
        expected = ["CREATE TRIGGER" + t for t in expected.split("CREATE TRIGGER")[1:]]
        got = self.rows("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'rtree_places_geom_%' "
                        "ORDER BY CASE WHEN name LIKE '%_insert' THEN 0 WHEN name LIKE '%_delete' THEN 2 ELSE 1 END, "
                        "name")
        self.assertEqual([r[0] for r in got], [t.rstrip("\n") for t in expected])
        # filled: one entry per non-NULL, non-empty geometry, its bounds the envelope (float32 outward)
        index = self.rows("SELECT id, minx, maxx, miny, maxy FROM rtree_places_geom ORDER BY id")
        self.assertEqual([r[0] for r in index], [1, 2, 3, 4])
        for (_, blob), entry in zip(self.rows("SELECT fid, geom FROM places ORDER BY fid"), index):
            env = parse_gpb(blob)[2]
            self.assertTrue(entry[1] <= env[0] and entry[2] >= env[1] and entry[3] <= env[2] and entry[4] >= env[3])


def run_node(*args):
    return subprocess.run(["node", os.path.join(JS_DIR, "check_gpkg.js"), *args], capture_output=True, text=True,
                          timeout=300)


@unittest.skipUnless(shutil.which("node") and os.path.isdir(JS_LIBRARY), "@ngageoint/geopackage not installed")
class IndependentLibraryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_library_reads_ours(self):
        path = os.path.join(self.dir, "ours.gpkg")
        make_geopackage(path)
        p = run_node("read", path)
        self.assertEqual(p.returncode, 0, p.stderr[-2000:])
        tables = json.loads(p.stdout)["tables"]
        self.assertEqual(sorted(tables), ["grid", "places"])
        places = tables["places"]
        self.assertEqual((places["srs_id"], places["organization"], places["organization_coordsys_id"],
                          places["column"], places["geometry_type"]), (4326, "EPSG", 4326, "geom", "GEOMETRY"))
        got = {f["properties"]["name"]: f["geometry"] for f in places["features"]}
        self.assertEqual(got["well"], {"type": "Point", "coordinates": [1.5, 2.5]})
        self.assertEqual(got["road"], {"type": "LineString", "coordinates": [[0, 0], [3, 4], [20, 4]]})
        self.assertEqual(got["field"]["coordinates"][1], [[1, 1], [2, 1], [2, 1.5], [1, 1]])
        self.assertEqual(got["towers"], {"type": "MultiPoint", "coordinates": [[5, 5], [30, 30]]})
        # EMPTY reads as a point of NaN (null in JSON); it skips the NULL geometry itself
        self.assertEqual(got["void"], {"type": "Point", "coordinates": [None, None]})
        self.assertNotIn("nothing", got)
        self.assertTrue(places["rtree"])
        # its bounding-box query (0..10 both ways) through our R*Tree
        self.assertEqual(places["in_box"], [1, 2, 3, 4])
        grid = tables["grid"]
        self.assertEqual((grid["srs_id"], grid["organization_coordsys_id"], grid["geometry_type"], grid["rtree"]),
                         (3857, 3857, "POINT", False))
        # it reprojects to longitude/latitude from the SRS definition we stored
        lon, lat = grid["features"][0]["geometry"]["coordinates"]
        self.assertAlmostEqual(lon, 0.898315284, places=6)
        self.assertAlmostEqual(lat, 1.796336212, places=6)

    def test_we_read_the_librarys(self):
        path = os.path.join(self.dir, "theirs.gpkg")
        p = run_node("write", path)
        self.assertEqual(p.returncode, 0, p.stderr[-2000:])
        con = harness.connect(path)
        run_cases(self, con, [
            ("SELECT group_concat(name || ':' || ST_GeometryType(geometry), ',') FROM places",
             "well:POINT,road:LINESTRING,field:POLYGON"),
            ("SELECT ST_X(geometry) || ' ' || ST_Y(geometry) FROM places WHERE name = 'well'", "1.5 2.5"),
            ("SELECT ST_Length(geometry) FROM places WHERE name = 'road'", 5.0),
            ("SELECT ST_Area(geometry) FROM places WHERE name = 'field'", 8.0),
            ("SELECT ST_SRID(geometry) FROM places WHERE name = 'field'", 4326),
            ("SELECT ST_MaxX(geometry) FROM places WHERE name = 'field'", 4.0),
            ("SELECT AsText(GeomFromGPB(geometry)) FROM places WHERE name = 'road'", "LINESTRING(0 0, 3 4)"),
            ("SELECT count(*) FROM rtree_places_geometry", 3),
        ])
        # its triggers call our functions: edits keep its index
        con.execute("UPDATE places SET geometry = AsGPB(MakePoint(9, 9, 4326)) WHERE name = 'well'")
        con.execute("DELETE FROM places WHERE name = 'road'")
        self.assertEqual(con.execute("SELECT group_concat(minx, ',') FROM (SELECT minx FROM rtree_places_geometry "
                                     "ORDER BY id)").fetchone()[0], "9.0,0.0")
        con.close()


if __name__ == "__main__":
    unittest.main()
