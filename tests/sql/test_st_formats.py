"""The ST_ constructors and serializers: full-precision WKT, EWKT, WKB/EWKB,
GeoJSON, KML and GML, EMPTY geometries in and out and in the BLOB, their
positioned errors, and what the classic names answer for EMPTY geometries
(AsText NULL, IsEmpty 1, no rectangle, so no index or cache entry)."""
import math
import struct
import unittest

from harness import Error, Kind, blob, connect, run_cases

NAN = float("nan")
TYPED = [("ST_PointFromText", "POINT(1 2)"), ("ST_LineFromText", "LINESTRING(0 0, 1 1)"),
         ("ST_PolygonFromText", "POLYGON((0 0, 1 0, 1 1, 0 0))"), ("ST_MPointFromText", "MULTIPOINT((1 2), (3 4))"),
         ("ST_MLineFromText", "MULTILINESTRING((0 0, 1 1), (2 2, 3 3))"),
         ("ST_MPolyFromText", "MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)))"),
         ("ST_GeomCollFromText", "GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1))")]
EMPTIES = ["POINT EMPTY", "LINESTRING EMPTY", "POLYGON EMPTY", "MULTIPOINT EMPTY", "MULTILINESTRING EMPTY",
           "MULTIPOLYGON EMPTY", "GEOMETRYCOLLECTION EMPTY"]


def wkb_point(x, y):
    return struct.pack("<BIdd", 1, 1, x, y)


class Constructors(unittest.TestCase):
    def test_round_trips_and_srids(self):
        con = connect()
        cases = [(f"SELECT ST_AsText({fn}(?))", wkt, (wkt,)) for fn, wkt in TYPED]
        cases += [(f"SELECT ST_SRID({fn}(?, 4326))", 4326, (wkt,)) for fn, wkt in TYPED]
        wkb_fns = [fn.replace("FromText", "FromWKB") for fn, _ in TYPED]
        cases += [(f"SELECT ST_AsText({w}(ST_AsBinary(ST_GeomFromText(?)), 3857))", wkt, (wkt,))
                  for w, (_, wkt) in zip(wkb_fns, TYPED)]
        cases += [
            ("SELECT ST_AsText(ST_GeomFromText('multipoint(1 2,3 4)'))", "MULTIPOINT((1 2), (3 4))"),
            ("SELECT ST_AsText(ST_GeomFromText('POINT(0.1 -1.7976931348623157e308)'))",
             "POINT(0.1 -1.7976931348623157e+308)"),
            ("SELECT ST_AsText(ST_GeomFromText('POINT(0.123456789 1)'), 3)", "POINT(0.123 1)"),
            # The shortest texts around the edges of fixed-point notation.
            # (bound, not literal: SQLite's own literal reader may round)
            ("SELECT ST_AsText(MakePoint(?, ?))", "POINT(0.000001 9.999999999999997e-7)", (1e-6, 9.999999999999997e-7)),
            ("SELECT ST_AsText(MakePoint(?, ?))", "POINT(999999999999999.9 1000000000000000)", (999999999999999.9, 1e15)),
            ("SELECT ST_AsText(MakePoint(?, ?))", "POINT(123456789012345680000 -0)", (123456789012345680000.0, -0.0)),
            ("SELECT ST_AsText(MakePoint(?, ?))", "POINT(1e+21 -123.456)", (1e21, -123.456)),
            # Without an SRID the library's "undefined" SRID, -1; EWKT writes no prefix then.
            ("SELECT ST_SRID(ST_GeomFromText('POINT(1 2)'))", -1),
            ("SELECT ST_SRID(ST_GeomFromEWKT('POINT(1 2)'))", -1),
            ("SELECT ST_AsEWKT(ST_GeomFromText('POINT(1 2)'))", "POINT(1 2)"),
            ("SELECT ST_AsEWKT(ST_GeomFromEWKT('SRID=32632;LINESTRING(0 0, 1 1)'))", "SRID=32632;LINESTRING(0 0, 1 1)"),
            ("SELECT hex(ST_AsEWKB(ST_GeomFromText('POINT(1 2)', 4326)))",
             "0101000020E6100000000000000000F03F0000000000000040"),
            ("SELECT ST_AsEWKT(ST_GeomFromEWKB(ST_AsEWKB(ST_GeomFromEWKT('SRID=3857;POLYGON((0 0,1 0,1 1,0 0))'))))",
             "SRID=3857;POLYGON((0 0, 1 0, 1 1, 0 0))"),
            ("SELECT ST_SRID(ST_GeomFromWKB(ST_AsBinary(ST_GeomFromText('POINT(1 2)', 4326))))", -1),
            # Shared with the classic names: the stored BLOB is the same.
            ("SELECT ST_GeomFromText('POLYGON((0 0,1 0,1 1,0 0))', 4) = GeomFromText('POLYGON((0 0,1 0,1 1,0 0))', 4)",
             1),
        ]
        run_cases(self, con, cases)

    def test_errors_name_the_function_and_the_fault(self):
        con = connect()
        z_wkb = struct.pack("<BIddd", 1, 1001, 1, 2, 3)
        run_cases(self, con, [
            ("SELECT ST_GeomFromText('POINT(1 2) x')", Error("ST_GeomFromText: invalid WKT at character 12")),
            ("SELECT ST_GeomFromText('POINT(1 x)')",
             Error("ST_GeomFromText: invalid WKT at character 9: expected a number")),
            ("SELECT ST_PointFromText('LINESTRING(0 0, 1 1)')",
             Error("ST_PointFromText: the geometry is a LINESTRING, not a POINT")),
            ("SELECT ST_MPolyFromText('POLYGON((0 0,1 0,1 1,0 0))', 4326)",
             Error("ST_MPolyFromText: the geometry is a POLYGON, not a MULTIPOLYGON")),
            ("SELECT ST_LineFromWKB(?)", Error("ST_LineFromWKB: the geometry is a POINT, not a LINESTRING"),
             (wkb_point(1, 2),)),
            ("SELECT ST_GeomFromText('POINT Z (1 2 3)')", Error("ST_GeomFromText: invalid WKT at character 7: Z and M")),
            ("SELECT ST_GeomFromText('POINT(1 2 3)')", Error("Z and M coordinates are not supported")),
            ("SELECT ST_GeomFromWKB(?)", Error("ST_GeomFromWKB: invalid WKB at byte"), (z_wkb,)),
            ("SELECT ST_GeomFromWKB(?)", Error("ST_GeomFromWKB: invalid WKB at byte"), (wkb_point(1, 2)[:-1],)),
            ("SELECT ST_GeomFromEWKT('SRID=x;POINT(1 2)')", Error("ST_GeomFromEWKT: invalid")),
            ("SELECT ST_GeomFromGeoJSON('{\"type\":\"Point\",\"coordinates\":[1,2,3]}')",
             Error("ST_GeomFromGeoJSON: invalid GeoJSON at character")),
            ("SELECT ST_GeomFromGeoJSON('{\"type\":\"Feature\",\"geometry\":null,\"properties\":{}}')",
             Error("ST_GeomFromGeoJSON: invalid GeoJSON")),
            ("SELECT ST_GeomFromText(1)", Error("ST_GeomFromText: argument 1 is not a text")),
            ("SELECT ST_GeomFromText('POINT(1 2)', 'x')", Error("ST_GeomFromText: argument 2 is not an integer")),
            ("SELECT ST_GeomFromWKB('x')", Error("ST_GeomFromWKB: argument 1 is not a BLOB")),
            ("SELECT ST_AsText('POINT(1 2)')", Error("ST_AsText: argument 1 is not a geometry")),
            ("SELECT ST_AsGeoJSON(ST_GeomFromText('POINT(1 2)'), -1)",
             Error("ST_AsGeoJSON: argument 2 is not a number of decimals")),
            ("SELECT ST_AsGML(4, ST_GeomFromText('POINT(1 2)'))",
             Error("ST_AsGML: argument 1 is not a GML version (2 or 3)")),
            # A NaN coordinate that is not an EMPTY point has no text form.
            ("SELECT ST_AsText(?)", Error("ST_AsText: the geometry has a coordinate that is not a finite number"),
             (blob(("POINT", (NAN, 1))),)),
        ])
        # The classic names keep their NULL for the same input.
        run_cases(self, con, [("SELECT GeomFromText('POINT(1 x)')", None),
                              ("SELECT PointFromText('LINESTRING(0 0, 1 1)')", None),
                              ("SELECT GeomFromText('POINT Z (1 2 3)')", None)])

    def test_null_in_null_out(self):
        con = connect()
        fns = ["ST_GeomFromText", "ST_PointFromText", "ST_GeomFromWKB", "ST_GeomFromEWKT", "ST_GeomFromEWKB",
               "ST_GeomFromGeoJSON", "ST_AsText", "ST_AsBinary", "ST_AsEWKT", "ST_AsEWKB", "ST_AsGeoJSON",
               "ST_AsKML", "ST_AsGML"]
        cases = [(f"SELECT {fn}(NULL)", None) for fn in fns]
        cases += [("SELECT ST_GeomFromText('POINT(1 2)', NULL)", None), ("SELECT ST_AsGML(3, NULL)", None),
                  ("SELECT ST_AsGeoJSON(ST_GeomFromText('POINT(1 2)'), NULL)", None)]
        run_cases(self, con, cases)


class Empty(unittest.TestCase):
    def test_every_empty_type_in_every_format(self):
        con = connect()
        json_type = {"POINT": "Point", "LINESTRING": "LineString", "POLYGON": "Polygon", "MULTIPOINT": "MultiPoint",
                     "MULTILINESTRING": "MultiLineString", "MULTIPOLYGON": "MultiPolygon",
                     "GEOMETRYCOLLECTION": "GeometryCollection"}
        for cls, wkt in enumerate(EMPTIES, 1):
            kind = wkt.split()[0]
            member = "geometries" if cls == 7 else "coordinates"
            g = con.execute("SELECT ST_GeomFromText(?, 4326)", (wkt,)).fetchone()[0]
            # The 45-byte BLOB: the empty rectangle, the class code, 0x00, the end marker.
            self.assertEqual(len(g), 45, wkt)
            self.assertEqual(g[39:45], struct.pack("<i", cls) + b"\x00\xfe", wkt)
            row = con.execute("SELECT ST_AsText(?1), ST_AsEWKT(?1), ST_AsGeoJSON(?1), ST_AsText(ST_GeomFromGeoJSON("
                              "ST_AsGeoJSON(?1))), ST_AsText(ST_GeomFromWKB(ST_AsBinary(?1))), "
                              "ST_AsEWKT(ST_GeomFromEWKB(ST_AsEWKB(?1))), ST_AsKML(?1)", (g,)).fetchone()
            self.assertEqual(row, (wkt, "SRID=4326;" + wkt, '{"type":"%s","%s":[]}' % (json_type[kind], member),
                                   wkt, wkt, "SRID=4326;" + wkt, "<MultiGeometry/>"), wkt)
        wkb = con.execute("SELECT ST_AsBinary(ST_GeomFromText('POINT EMPTY'))").fetchone()[0]
        self.assertEqual(wkb[:5], b"\x01\x01\x00\x00\x00")
        self.assertTrue(all(math.isnan(v) for v in struct.unpack("<dd", wkb[5:])))
        run_cases(self, con, [
            ("SELECT hex(ST_AsBinary(ST_GeomFromText('LINESTRING EMPTY')))", "010200000000000000"),
            ("SELECT ST_AsText(ST_GeomFromText('GEOMETRYCOLLECTION(POINT EMPTY, POINT(1 2))'))",
             "GEOMETRYCOLLECTION(POINT(1 2))"),
            ("SELECT ST_AsGML(3, ST_GeomFromText('POLYGON EMPTY'))", "<gml:Polygon/>"),
        ])

    def test_strict_results_with_no_items_are_empty(self):
        con = connect()
        a, b = "ST_GeomFromText('POINT(0 0)', 4326)", "ST_GeomFromText('POINT(5 5)', 4326)"
        run_cases(self, con, [
            (f"SELECT ST_AsEWKT(ST_Intersection({a}, {b}))", lambda t: t.startswith("SRID=4326;") and "EMPTY" in t),
            (f"SELECT length(ST_Intersection({a}, {b}))", 45),
            (f"SELECT Intersection(GeomFromText('POINT(0 0)'), GeomFromText('POINT(5 5)'))", None),
        ])

    def test_classic_names_read_empty_geometries(self):
        """Classic answers for EMPTY input: AsText NULL (it once wrote text no
        reader takes: "POINT(nan nan)", "LINESTRING()", "GEOMETRYCOLLECTION()"),
        IsEmpty 1, the rectangle readers NULL."""
        con = connect()
        nan_point = wkb_point(NAN, NAN)
        empty_line = struct.pack("<BII", 1, 2, 0)
        mixed = struct.pack("<BII", 1, 4, 2) + wkb_point(NAN, NAN) + wkb_point(1, 2)
        cases = []
        for wkb in (nan_point, empty_line):
            cases += [("SELECT AsText(GeomFromWKB(?))", None, (wkb,)), ("SELECT IsEmpty(GeomFromWKB(?))", 1, (wkb,))]
        cases += [("SELECT AsText(GeomFromWKB(?))", None, (mixed,)), ("SELECT IsEmpty(GeomFromWKB(?))", 0, (mixed,)),
                  ("SELECT ST_AsText(GeomFromWKB(?))", "MULTIPOINT(EMPTY, (1 2))", (mixed,)),
                  ("SELECT ST_AsText(GeomFromWKB(?))", "POINT EMPTY", (nan_point,))]
        for wkt in EMPTIES:
            cases += [(f"SELECT {fn}(ST_GeomFromText(?))", v, (wkt,)) for fn, v in
                      (("AsText", None), ("IsEmpty", 1), ("MbrMinX", None), ("MbrMaxX", None), ("MbrMinY", None),
                       ("MbrMaxY", None), ("NumGeometries", 0), ("AsBinary", None), ("SRID", -1))]
        cases += [("SELECT AsText(GeomFromText('POINT(1 2)')), IsEmpty(GeomFromText('POINT(1 2)'))", "POINT(1 2)"),
                  ("SELECT MbrMinX(GeomFromText('POINT(1 2)'))", 1.0)]
        run_cases(self, con, cases)

    def test_empty_geometries_get_no_index_or_cache_entry(self):
        con = connect()
        con.execute("SELECT InitSpatialMetaData()")
        con.execute("INSERT INTO spatial_ref_sys VALUES (4326, 'epsg', 4326, 'WGS 84', "
                    "'+proj=longlat +datum=WGS84 +no_defs')")
        con.execute("CREATE TABLE t (id INTEGER PRIMARY KEY)")
        con.execute("SELECT AddGeometryColumn('t', 'g', 4326, 'GEOMETRY', 2)")
        con.execute("SELECT AddGeometryColumn('t', 'h', 4326, 'GEOMETRY', 2)")
        self.assertEqual(con.execute("SELECT CreateSpatialIndex('t', 'g')").fetchone()[0], 1)
        self.assertEqual(con.execute("SELECT CreateMbrCache('t', 'h')").fetchone()[0], 1)
        for i, wkt in enumerate(EMPTIES + ["POINT(1 2)"], 1):
            con.execute("INSERT INTO t VALUES (?, ST_GeomFromText(?1, 4326), ST_GeomFromText(?1, 4326))"
                        .replace("?, ", f"{i}, "), (wkt,))
        self.assertEqual(con.execute("SELECT count(*) FROM t").fetchone()[0], 8)
        self.assertEqual(con.execute('SELECT pkid FROM "idx_t_g"').fetchall(), [(8,)])
        self.assertEqual(con.execute('SELECT rowid FROM "cache_t_h"').fetchall(), [(8,)])
        # Becoming EMPTY removes the entry; leaving EMPTY adds one.
        con.execute("UPDATE t SET g = ST_GeomFromText('POINT EMPTY', 4326), h = ST_GeomFromText('POINT EMPTY', 4326) WHERE id = 8")
        con.execute("UPDATE t SET g = ST_GeomFromText('POINT(3 4)', 4326) WHERE id = 1")
        self.assertEqual(con.execute('SELECT pkid, xmin FROM "idx_t_g"').fetchall(), [(1, 3.0)])
        self.assertEqual(con.execute('SELECT rowid FROM "cache_t_h"').fetchall(), [])


class GeoJSON(unittest.TestCase):
    def test_write_and_read(self):
        con = connect()
        poly = "POLYGON((0 0, 10 0, 10 10, 0 10, 0 0), (1 1, 2 1, 2 2, 1 1))"
        run_cases(self, con, [
            ("SELECT ST_AsGeoJSON(ST_GeomFromText('MULTIPOINT(1 2, 3 4)', 4326))",
             '{"type":"MultiPoint","coordinates":[[1,2],[3,4]]}'),
            ("SELECT ST_AsGeoJSON(ST_GeomFromText('POINT(0.123456789 -5e-324)'), 4)",
             '{"type":"Point","coordinates":[0.1235,-0]}'),
            ("SELECT ST_AsText(ST_GeomFromGeoJSON(ST_AsGeoJSON(ST_GeomFromText(?))))", poly, (poly,)),
            ("SELECT ST_SRID(ST_GeomFromGeoJSON('{\"type\":\"Point\",\"coordinates\":[1,2]}'))", 4326),
            ("SELECT ST_SRID(ST_GeomFromGeoJSON('{\"type\":\"Point\",\"coordinates\":[1,2],"
             "\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"EPSG:32632\"}}}'))", 32632),
            ("SELECT ST_AsText(ST_GeomFromGeoJSON('{\"bbox\":[1,2,1,2],\"coordinates\":[1,2],\"type\":\"Point\"}'))",
             "POINT(1 2)"),
        ])
        # Arrays of numbers only take a shorter path through the parser;
        # mixed arrays and numbers where arrays belong still read or fail
        # as any other value does.
        gj = "SELECT ST_AsText(ST_GeomFromGeoJSON(?))"
        run_cases(self, con, [
            (gj, "POINT(1 2)", ('{"type":"Point","foreign":[1,"x",[2,3],{"a":[4,5]}],"coordinates":[1,2]}',)),
            (gj, "MULTIPOINT((1 2), (3 4))", ('{"type":"MultiPoint","coordinates":[ [ 1 , 2 ] ,[3,4]]}',)),
            (gj, Error("invalid GeoJSON at character 37: expected an array"),
             ('{"type":"MultiPoint","coordinates":[1,2]}',)),
            (gj, Error("invalid GeoJSON at character 34: expected a number"),
             ('{"type":"Point","coordinates":[1,"2"]}',)),
            (gj, Error("invalid GeoJSON at character 44: expected a geometry object"),
             ('{"type":"GeometryCollection","geometries":[1]}',)),
            (gj, Error("invalid GeoJSON at character 34: expected ',' or ']'"),
             ('{"type":"Point","coordinates":[1 2]}',)),
            (gj, Error("leading zeros are not allowed"), ('{"type":"Point","coordinates":[1,02]}',)),
            (gj, Error("positions with 3 values (Z) are not supported"),
             ('{"type":"LineString","coordinates":[[0,0],[1,1,1]]}',)),
        ])


class KmlGml(unittest.TestCase):
    def test_gml_versions(self):
        con = connect()
        line = "ST_GeomFromText('LINESTRING(0 0, 1.5 2)', 4326)"
        run_cases(self, con, [
            (f"SELECT ST_AsGML({line})",
             '<gml:LineString srsName="EPSG:4326"><gml:coordinates>0,0 1.5,2</gml:coordinates></gml:LineString>'),
            (f"SELECT ST_AsGML(2, {line}) = ST_AsGML({line})", 1),
            (f"SELECT ST_AsGML(3, {line}, 0)",
             '<gml:LineString srsName="EPSG:4326"><gml:posList>0 0 2 2</gml:posList></gml:LineString>'),
            (f"SELECT ST_AsGML({line}, 0)",
             '<gml:LineString srsName="EPSG:4326"><gml:coordinates>0,0 2,2</gml:coordinates></gml:LineString>'),
        ])

    def test_kml_in_wgs84(self):
        con = connect()
        con.execute("SELECT InitSpatialMetaData()")
        con.execute("INSERT OR REPLACE INTO spatial_ref_sys VALUES (32632, 'epsg', 32632, 'WGS 84 / UTM zone 32N', "
                    "'+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs')")
        con.execute("INSERT OR REPLACE INTO spatial_ref_sys VALUES (6000, 'test', 6000, 'broken', "
                    "'+proj=nosuchprojection')")
        kml = con.execute("SELECT ST_AsKML(ST_GeomFromText('POINT(500000 0)', 32632), 6)").fetchone()[0]
        self.assertEqual(kml, "<Point><coordinates>9,0</coordinates></Point>")
        run_cases(self, con, [
            ("SELECT ST_AsKML(ST_GeomFromText('POLYGON((0 0, 1 0, 1 1, 0 0))', 4326))",
             "<Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1 0,0</coordinates></LinearRing>"
             "</outerBoundaryIs></Polygon>"),
            ("SELECT ST_AsKML(ST_GeomFromText('POINT(1 2)'))", Error("ST_AsKML: the geometry's SRID is undefined (-1)")),
            ("SELECT ST_AsKML(ST_GeomFromText('POINT(1 2)', 999999))", Error("ST_AsKML: unknown SRID 999999")),
            ("SELECT ST_AsKML(ST_GeomFromText('POINT(1 2)', 6000))",
             Error("ST_AsKML: the definition of SRID 6000 does not describe a reference system")),
        ])
        # Without metadata tables the SRID is unknown too, never a crash.
        run_cases(self, connect(), [("SELECT ST_AsKML(ST_GeomFromText('POINT(1 2)', 32632))",
                                     Error("ST_AsKML: unknown SRID 32632"))])


if __name__ == "__main__":
    unittest.main()
