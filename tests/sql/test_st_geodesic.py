"""Measures on the ellipsoid (ST_DistanceSpheroid, ST_DistanceSphere,
ST_Length / ST_Area / ST_Perimeter with the use-spheroid flag) against
pyproj's Geod on random lines and polygons, across the antimeridian and
around a pole; the SRID's ellipsoid read from spatial_ref_sys or PROJ's EPSG
database; and the faults the measures raise."""
import math
import random
import unittest

from pyproj import Geod

from harness import Error, connect, run_cases

WGS84 = Geod(ellps="WGS84")
BESSEL = Geod(ellps="bessel")


def wkt_line(pts):
    return "LINESTRING(" + ", ".join(f"{x!r} {y!r}" for x, y in pts) + ")"


def wkt_polygon(rings):
    return "POLYGON(" + ", ".join("(" + ", ".join(f"{x!r} {y!r}" for x, y in r) + ")" for r in rings) + ")"


def mean_radius_geod(geod):
    return Geod(a=(2 * geod.a + geod.b) / 3, f=0)


def close(test, got, want, what):
    # 1 mm or 1e-9 relative, whichever is larger
    test.assertLessEqual(abs(got - want), max(1e-3, 1e-9 * abs(want)), f"{what}: {got!r} != {want!r}")


def random_ring(rng, lon0, lat0, radius_deg, n):
    """A star-shaped simple ring around (lon0, lat0), longitudes not wrapped."""
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
    pts = [(lon0 + radius_deg * rng.uniform(0.3, 1) * math.cos(a), lat0 + radius_deg * rng.uniform(0.3, 1) * math.sin(a))
           for a in angles]
    return pts + [pts[0]]


class EllipsoidalMeasures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.con = connect()
        cls.rng = random.Random(18)

    def one(self, sql, *params):
        return self.con.execute(sql, params).fetchone()[0]

    def test_point_distances_match_geod_inv(self):
        rng = self.rng
        pairs = [((rng.uniform(-180, 180), rng.uniform(-90, 90)), (rng.uniform(-180, 180), rng.uniform(-90, 90)))
                 for _ in range(300)]
        # antimeridian, poles, coincident and nearly antipodal points
        pairs += [((179.5, 10), (-179.5, 10.5)), ((0, 90), (120, 89)), ((10, -90), (-170, -89.9)),
                  ((3, 4), (3, 4)), ((0, 0), (179.9, 0.1)), ((-180, 0), (180, 0))]
        sphere = mean_radius_geod(WGS84)
        for (x1, y1), (x2, y2) in pairs:
            want = WGS84.inv(x1, y1, x2, y2)[2]
            got = self.one("SELECT ST_DistanceSpheroid(MakePoint(?, ?, 4326), MakePoint(?, ?, 4326))", x1, y1, x2, y2)
            close(self, got, want, f"spheroid {x1, y1, x2, y2}")
            got = self.one("SELECT ST_DistanceSphere(MakePoint(?, ?, 4326), MakePoint(?, ?, 4326))", x1, y1, x2, y2)
            close(self, got, sphere.inv(x1, y1, x2, y2)[2], f"sphere {x1, y1, x2, y2}")

    def test_line_lengths_match_geod(self):
        rng = self.rng
        lines = [[(rng.uniform(-180, 180), rng.uniform(-85, 85)) for _ in range(rng.randint(2, 12))]
                 for _ in range(100)]
        lines += [[(178, 5), (-178, 6), (-175, 4)], [(0, 89), (90, 89), (180, 89), (-90, 89), (0, 89)]]
        for pts in lines:
            lons, lats = zip(*pts)
            for flag, geod in ((1, WGS84), (0, mean_radius_geod(WGS84))):
                got = self.one("SELECT ST_Length(GeomFromText(?, 4326), ?)", wkt_line(pts), flag)
                close(self, got, geod.line_length(lons, lats), f"length {flag} {pts}")
        multi = "MULTILINESTRING((0 0, 1 1), (10 10, 11 12))"
        want = WGS84.line_length([0, 1], [0, 1]) + WGS84.line_length([10, 11], [10, 12])
        close(self, self.one("SELECT ST_Length(GeomFromText(?, 4326), 1)", multi), want, "multi")

    def test_polygon_area_and_perimeter_match_geod(self):
        rng = self.rng
        polys = []
        for _ in range(100):
            lon0, lat0 = rng.uniform(-170, 170), rng.uniform(-70, 70)
            polys.append([random_ring(rng, lon0, lat0, rng.uniform(0.01, 15), rng.randint(3, 20))])
        # across the antimeridian (longitudes wrapped), with a hole
        polys.append([[(179, -1), (-179, -1), (-179, 1), (179, 1), (179, -1)],
                      [(179.5, -0.5), (179.5, 0.5), (-179.5, 0.5), (-179.5, -0.5), (179.5, -0.5)]])
        # around the north pole, both orientations, and the south pole
        cap = [(lon, 80.0) for lon in range(-180, 180, 15)]
        polys += [[cap + [cap[0]]], [list(reversed(cap + [cap[0]]))]]
        scap = [(lon, -75.0) for lon in range(180, -180, -20)]
        polys.append([scap + [scap[0]]])
        for rings in polys:
            for flag, geod in ((1, WGS84), (0, mean_radius_geod(WGS84))):
                area = 0
                perimeter = 0
                for i, ring in enumerate(rings):
                    lons, lats = zip(*ring)
                    a, p = geod.polygon_area_perimeter(lons, lats)
                    area += abs(a) if i == 0 else -abs(a)
                    perimeter += p
                wkt = wkt_polygon(rings)
                close(self, self.one("SELECT ST_Area(GeomFromText(?, 4326), ?)", wkt, flag), area, f"area {rings}")
                close(self, self.one("SELECT ST_Perimeter(GeomFromText(?, 4326), ?)", wkt, flag), perimeter,
                      f"perimeter {rings}")

    def test_ellipsoid_of_the_srid(self):
        # 4326 from PROJ's EPSG database with no metadata; a spatial_ref_sys
        # row takes precedence (here: Bessel under a made-up SRID).
        con = connect()
        con.execute("SELECT InitSpatialMetaData()")
        con.execute("INSERT INTO spatial_ref_sys VALUES (900913, 'x', 900913, 'bessel', "
                    "'+proj=longlat +ellps=bessel +no_defs')")
        got = con.execute("SELECT ST_DistanceSpheroid(MakePoint(0, 0, 900913), MakePoint(10, 10, 900913))").fetchone()[0]
        close(self, got, BESSEL.inv(0, 0, 10, 10)[2], "bessel row")
        # EPSG:4258 (ETRS89, GRS80) from PROJ's database
        got = con.execute("SELECT ST_DistanceSpheroid(MakePoint(0, 0, 4258), MakePoint(10, 10, 4258))").fetchone()[0]
        close(self, got, Geod(ellps="GRS80").inv(0, 0, 10, 10)[2], "grs80")
        # a changed row is read again within the connection
        con.execute("UPDATE spatial_ref_sys SET proj4text = '+proj=longlat +ellps=WGS84' WHERE srid = 900913")
        got = con.execute("SELECT ST_DistanceSpheroid(MakePoint(0, 0, 900913), MakePoint(10, 10, 900913))").fetchone()[0]
        close(self, got, WGS84.inv(0, 0, 10, 10)[2], "updated row")
        # connections closed and opened again (their addresses may be reused)
        # each read their own row
        for ellps in ("bessel", "WGS84", "bessel", "intl"):
            c = connect()
            c.execute("SELECT InitSpatialMetaData()")
            c.execute("INSERT INTO spatial_ref_sys VALUES (900913, 'x', 900913, 'g', ?)",
                      (f"+proj=longlat +ellps={ellps} +no_defs",))
            got = c.execute("SELECT ST_DistanceSpheroid(MakePoint(0, 0, 900913), MakePoint(10, 10, 900913))").fetchone()[0]
            close(self, got, Geod(ellps=ellps).inv(0, 0, 10, 10)[2], ellps)
            c.close()

    def test_faults(self):
        line = "GeomFromText('LINESTRING(0 0, 1 1)', {})"
        run_cases(self, self.con, [
            (f"SELECT ST_Length({line.format(3857)}, 1)", Error("ST_Length: SRID 3857 is not geographic")),
            (f"SELECT ST_Area({line.format(2056)}, 1)", Error("ST_Area: SRID 2056 is not geographic")),
            (f"SELECT ST_Perimeter({line.format(-1)}, 1)", Error("ST_Perimeter: unknown SRID -1")),
            ("SELECT ST_DistanceSpheroid(MakePoint(0, 0, 32632), MakePoint(1, 1, 32632))",
             Error("ST_DistanceSpheroid: SRID 32632 is not geographic")),
            ("SELECT ST_DistanceSphere(MakePoint(0, 0, 4326), MakePoint(1, 1, 4258))",
             Error("ST_DistanceSphere: operands have different SRIDs (4326 and 4258)")),
            (f"SELECT ST_DistanceSpheroid({line.format(4326)}, MakePoint(1, 1, 4326))",
             Error("ST_DistanceSpheroid: argument 1 is not a POINT")),
            ("SELECT ST_DistanceSpheroid(MakePoint(0, 95, 4326), MakePoint(1, 1, 4326))",
             Error("ST_DistanceSpheroid: a coordinate is not a longitude and latitude")),
            (f"SELECT ST_Length({line.format(4326)}, 'x')", Error("ST_Length: argument 2 is not an integer")),
            ("SELECT ST_Length(NULL, 1)", None),
            (f"SELECT ST_Area({line.format(4326)}, NULL)", None),
            ("SELECT ST_DistanceSpheroid(NULL, MakePoint(1, 1, 4326))", None),
            # no lines: 0, as the planar forms answer
            ("SELECT ST_Length(MakePoint(1, 1, 4326), 1)", 0.0),
            (f"SELECT ST_Area({line.format(4326)}, 1)", 0.0),
        ])
        con = connect()
        con.execute("SELECT InitSpatialMetaData()")
        con.execute("INSERT INTO spatial_ref_sys VALUES (77, 'x', 77, 'bad', '+proj=nonsense')")
        run_cases(self, con, [(f"SELECT ST_Length({line.format(77)}, 1)",
                               Error("ST_Length: SRID 77 has a definition PROJ does not read"))])


if __name__ == "__main__":
    unittest.main()
