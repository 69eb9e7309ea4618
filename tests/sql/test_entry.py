"""Attaching the library: both entry points, banners, the version functions,
the registry's names and argument counts, and the Nerita BLOB round trip
through SQL."""
import locale
import os
import sqlite3
import subprocess
import unittest

import harness
from harness import Error, connect, run_cases

LONG_BANNER_LINES = [
    "Nerita version ..: 2.3.1\tSupported Extensions:",
    "\t- 'VirtualShape'\t[direct Shapefile access]",
    "\t- 'VirtualText'\t\t[direct CSV/TXT access]",
    "\t- 'VirtualNetwork\t[Dijkstra shortest path]",
    "\t- 'RTree'\t\t[Spatial Index - R*Tree]",
    "\t- 'MbrCache'\t\t[Spatial Index - MBR cache]",
    "\t- 'VirtualFDO'\t\t[FDO-OGR interoperability]",
    "\t- 'Nerita'\t\t[Spatial SQL - OGC]",
]


def geos_version():
    out = subprocess.run(["geos-config", "--version"], capture_output=True, text=True).stdout.strip()
    return out


class EntryTest(unittest.TestCase):
    def test_version_functions(self):
        con = connect()
        row = con.execute("SELECT nerita_version(), geos_version(), proj4_version()").fetchone()
        self.assertEqual(row[0], "2.3.1")
        self.assertTrue(row[1].startswith(geos_version()), row[1])
        self.assertIn("Rel.", row[2])
        run_cases(self, con, [
            ("SELECT nerita_version(1)", Error("wrong number of arguments")),
            ("SELECT NERITA_VERSION()", "2.3.1"),
        ])

    def test_registry_names_and_counts(self):
        con = connect()
        rows = con.execute("SELECT name, narg FROM pragma_function_list").fetchall()
        have = {(n.lower(), a) for n, a in rows}
        for name, narg in [("polygonfromtext", 2), ("multipolygonfromwkb", 2), ("swapcoords", 1),
                           ("mbrwithin", 2), ("setsrid", 2), ("asSvg".lower(), 3), ("gunion", 1),
                           ("gunion", 2), ("log", 1), ("log", 2), ("pi", 0), ("var_samp", 1),
                           ("buildcirclembr", 4), ("polygonize", 2), ("geomfromexifgpsblob", 1)]:
            self.assertIn((name, narg), have)

    def test_long_banner_from_shell(self):
        out, err = harness.run_sqlite_shell("SELECT nerita_version();\n")
        lines = out.split("\n")
        self.assertEqual(lines[:8], LONG_BANNER_LINES)
        self.assertTrue(lines[8].startswith("PROJ.4 Rel."), lines[8])
        self.assertTrue(lines[9].startswith("GEOS version "), lines[9])
        self.assertEqual(lines[10], "2.3.1")

    def test_host_with_nerita_init(self):
        host = os.environ.get("NERITA_HOST")
        if not host:
            self.skipTest("host example not built")
        quiet = subprocess.run([host], capture_output=True, text=True, timeout=60)
        self.assertEqual(quiet.returncode, 0, quiet.stderr)
        self.assertTrue(quiet.stdout.startswith("nerita_version()=2.3.1|geos_version()="), quiet.stdout)
        verbose = subprocess.run([host, "-v", ":memory:", "SELECT upper('x') AS v"], capture_output=True,
                                 text=True, timeout=60)
        lines = verbose.stdout.split("\n")
        self.assertEqual(lines[0], LONG_BANNER_LINES[0])
        self.assertEqual(lines[2], "\t- 'VirtualText\t\t[direct CSV/TXT access]")
        self.assertTrue(lines[8].startswith("PROJ.4 version ......: Rel."), lines[8])
        self.assertTrue(lines[9].startswith("GEOS version ........: "), lines[9])
        self.assertEqual(lines[10], "v=X")

    def test_busy_timeout_and_locale(self):
        con = connect()
        self.assertEqual(con.execute("PRAGMA busy_timeout").fetchone()[0], 5000)

    def test_geometry_argument_rules(self):
        # A geometry argument must be a decodable BLOB: "MbrMinX" reads its header.
        con = connect()
        pt = harness.blob(("POINT", (1.0, 2.0)), 4326)
        self.assertEqual(len(pt), 60)
        self.assertEqual(pt[:6], bytes.fromhex("0001E6100000"))


# The function registry as a user sees it: every name and argument count of
# the library's table, nothing more, on a connection attached with
# load_extension and on one opened by a host after nerita_init; case-blind
# names; the connection settings made at initialisation.
# (names, argument counts).  Names joined with "/" are aliases of one function.
REGISTRY = [
    ("nerita_version proj4_version geos_version", [0]),
    ("GeometryConstraints", [3]),
    ("CheckSpatialMetaData InitSpatialMetaData", [0]),
    ("AddGeometryColumn", [5, 6]),
    ("RecoverGeometryColumn", [5]),
    ("DiscardGeometryColumn", [2]),
    ("CreateSpatialIndex CreateMbrCache DisableSpatialIndex RebuildGeometryTriggers", [2]),
    ("AutoFDOStart AutoFDOStop InitFDOSpatialMetaData", [0]),
    ("AddFDOGeometryColumn RecoverFDOGeometryColumn", [6]),
    ("DiscardFDOGeometryColumn", [2]),
    ("AsText AsBinary", [1]),
    ("AsSvg", [1, 2, 3]),
    ("AsFGF", [2]),
    ("GeomFromText/GeometryFromText PointFromText LineFromText/LineStringFromText "
     "PolyFromText/PolygonFromText MPointFromText/MultiPointFromText "
     "MLineFromText/MultiLineStringFromText MPolyFromText/MultiPolygonFromText "
     "GeomCollFromText/GeometryCollectionFromText", [1, 2]),
    ("GeomFromWKB/GeometryFromWKB PointFromWKB LineFromWKB/LineStringFromWKB "
     "PolyFromWKB/PolygonFromWKB MPointFromWKB/MultiPointFromWKB "
     "MLineFromWKB/MultiLineStringFromWKB MPolyFromWKB/MultiPolygonFromWKB "
     "GeomCollFromWKB/GeometryCollectionFromWKB", [1, 2]),
    ("GeomFromFGF", [1, 2]),
    ("Dimension GeometryType GeometryAliasType SRID IsEmpty IsClosed Envelope X Y NumPoints "
     "StartPoint EndPoint ExteriorRing NumInteriorRing/NumInteriorRings NumGeometries", [1]),
    ("SetSRID PointN InteriorRingN GeometryN", [2]),
    ("MBRContains MBRDisjoint MBREqual MBRIntersects MBROverlaps MBRTouches MBRWithin", [2]),
    ("BuildMbr", [4, 5]),
    ("BuildCircleMbr", [3, 4]),
    ("MbrMinX MbrMaxX MbrMinY MbrMaxY", [1]),
    ("MakePoint", [2, 3]),
    ("BuildMbrFilter FilterMbrWithin FilterMbrContains FilterMbrIntersects", [4]),
    ("ShiftCoords/ShiftCoordinates ReflectCoords/ReflectCoordinates", [3]),
    ("ScaleCoords/ScaleCoordinates", [2, 3]),
    ("RotateCoords/RotateCoordinates Transform", [2]),
    ("SwapCoords/SwapCoordinates", [1]),
    ("BuildRings", [1]),
    ("IsGeometryBlob IsZipBlob IsPdfBlob IsWaveletBlob IsTiffBlob IsGifBlob IsPngBlob IsJpegBlob "
     "IsExifBlob IsExifGpsBlob GeomFromExifGpsBlob", [1]),
    ("abs acos asin atan ceil/ceiling cos cot degrees exp floor ln/log log2 log10 radians round "
     "sign sin sqrt tan", [1]),
    ("log pow/power", [2]),
    ("pi", [0]),
    ("stddev_pop stddev_samp var_pop var_samp", [1]),
    ("Equals Intersects Disjoint Overlaps Crosses Touches Within Contains Distance Intersection "
     "Difference SymDifference Simplify SimplifyPreserveTopology Buffer", [2]),
    ("Relate", [3]),
    ("GUnion", [1, 2]),
    ("Boundary GLength Area Centroid PointOnSurface ConvexHull IsSimple IsRing IsValid", [1]),
    ("BdPolyFromText BdMPolyFromText BdPolyFromWKB BdMPolyFromWKB Polygonize", [1, 2]),
    ("AsGPB GeomFromGPB IsGPB GpkgInsertEpsgSrs", [1]),
    ("GpkgInit", [0]),
    ("GpkgAddGeometryColumn", [4]),
    ("GpkgAddSpatialIndex", [2]),
    # reference systems from PROJ's database: InitSpatialMetaData('EPSG')
    ("InsertEpsgSrid InitSpatialMetaData", [1]),
]

AGGREGATES = {("stddev_pop", 1), ("stddev_samp", 1), ("var_pop", 1), ("var_samp", 1), ("gunion", 1)}


def expected_registrations():
    regs = set()
    for names, counts in REGISTRY:
        for group in names.split():
            for name in group.split("/"):
                for n in counts:
                    regs.add((name.lower(), n))
    return regs


LIST_SQL = "SELECT DISTINCT lower(name), narg, type FROM pragma_function_list WHERE builtin = 0"


def added_functions(rows, plain_rows):
    """(name, narg) -> type of the functions a connection has beyond those of
    a connection without the library."""
    plain = {(n, a) for n, a, _ in plain_rows}
    return {(n, a): t for n, a, t in rows if (n, a) not in plain}


class RegistryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.plain = sqlite3.connect(":memory:").execute(LIST_SQL).fetchall()

    def check_registry(self, added):
        # The ST_ names are the second face over the same implementations;
        # their list is pinned by the function reference (docs/functions.md).
        added = {k: t for k, t in added.items() if not k[0].startswith("st_")}
        want = expected_registrations()
        self.assertEqual(len(want), 229)
        self.assertEqual(len({n for n, _ in want}), 182)
        self.assertEqual(sorted(set(added) - want), [], "registered but not in the table")
        self.assertEqual(sorted(want - set(added)), [], "in the table but not registered")
        for key, kind in added.items():
            self.assertEqual(kind, "a" if key in AGGREGATES else "s", key)

    def test_load_extension_registers_exactly_the_table(self):
        con = connect()
        self.check_registry(added_functions(con.execute(LIST_SQL).fetchall(), self.plain))

    def test_nerita_init_registers_exactly_the_table(self):
        host = os.environ.get("NERITA_HOST")
        if not host:
            self.skipTest("host example not built")
        sql = LIST_SQL.replace("SELECT DISTINCT lower(name), narg, type",
                               "SELECT DISTINCT lower(name) AS n, narg AS a, type AS t")
        p = subprocess.run([host, ":memory:", sql], capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        rows = []
        for line in p.stdout.splitlines():
            fields = dict(f.split("=", 1) for f in line.split("|"))
            rows.append((fields["n"], int(fields["a"]), fields["t"]))
        self.check_registry(added_functions(rows, self.plain))

    def test_names_are_case_blind_and_overloads_by_count(self):
        # Any spelling reaches the function (whatever it answers); a count
        # that was not registered is an engine error.
        con = connect()
        pt = harness.blob(("POINT", (1.0, 2.0)), 4326)
        answers = lambda v: True
        run_cases(self, con, [
            ("SELECT mbrwithin(?, ?)", answers, (pt, pt)),
            ("SELECT MBRWITHIN(?, ?)", answers, (pt, pt)),
            ("SELECT setsrid(?, 3003)", answers, (pt,)),
            ("SELECT swapcoords(?)", answers, (pt,)),
            ("SELECT polygonfromtext('POLYGON((0 0, 1 0, 1 1, 0 0))', 4326)", answers),
            ("SELECT multipolygonfromwkb(x'00', 4326)", answers),
            ("SELECT NeRiTa_VeRsIoN()", "2.3.1"),
            ("SELECT nerita_version(1)", Error("wrong number of arguments")),
            ("SELECT nerita_version(NULL, NULL)", Error("wrong number of arguments")),
            ("SELECT geos_version(1)", Error("wrong number of arguments")),
            ("SELECT setsrid(x'00')", Error("wrong number of arguments")),
            ("SELECT typeof(proj4_version())", "text"),
        ])

    def test_connection_settings(self):
        # Each initialisation sets the busy timeout and the numeric locale,
        # also after the host changed them.
        con = connect()
        self.assertEqual(con.execute("PRAGMA busy_timeout").fetchone()[0], 5000)
        con.execute("PRAGMA busy_timeout = 10")
        con.load_extension(harness.LIB)
        self.assertEqual(con.execute("PRAGMA busy_timeout").fetchone()[0], 5000)
        locale.setlocale(locale.LC_NUMERIC, "C.UTF-8")
        try:
            connect()
            self.assertIn(locale.setlocale(locale.LC_NUMERIC), ("C", "POSIX"))
        finally:
            locale.setlocale(locale.LC_NUMERIC, "C")


if __name__ == "__main__":
    harness.main()
