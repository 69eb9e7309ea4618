"""Nerita demo: a small synthetic town built and queried as a spatial database.

Run with scripts/demo. Everything goes to demo-output/:
  town/         the generated source files: parcels and roads shapefiles,
                points of interest as CSV
  town.sqlite   the spatial database the nerita command builds from them
  map.svg       parcels, roads, points of interest and a shortest route, with
                a legend and a scale bar (map.png: the same as a picture)
  export/       the parcels exported again as a shapefile
  town.gpkg     every layer of the town as a GeoPackage, for any GIS

The steps are the ones a user would type: `nerita import-shp`, `nerita
import-csv`, `nerita build-network`, `nerita info`, spatial SQL, `nerita
render`, `nerita export-shp`, `nerita convert`.
"""
import csv
import math
import os
import random
import shutil
import sqlite3
import subprocess
import sys

import pyproj  # python3-pyproj, used only to write the parcels' .prj
import shapefile  # python3-pyshp, used only to write the source files

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.environ.get("NERITA_BUILD_DIR", os.path.join(ROOT, "build"))
LIB = os.environ.get("NERITA_LIB", os.path.join(BUILD, "libnerita.so"))
NERITA = os.path.join(BUILD, "tools", "nerita")
SRID = 32632  # WGS 84 / UTM zone 32N: metres
ORIGIN = (500000.0, 5000000.0)
BLOCKS = 6  # blocks per side
BLOCK = 100.0  # metres between street axes
STREET = 12.0  # street width


def step(text):
    print(f"\n== {text}", flush=True)


def nerita(*args):
    cmd = [NERITA, *args]
    print("$ nerita " + " ".join(a if " " not in a else repr(a) for a in args), flush=True)
    subprocess.run(cmd, check=True)


def generate_town(folder):
    """Writes parcels.shp, roads.shp and pois.csv: a grid of blocks split
    into parcels, the streets between them, and shops, schools and parks."""
    rng = random.Random(7)
    ox, oy = ORIGIN
    parcels = shapefile.Writer(os.path.join(folder, "parcels"), shapeType=shapefile.POLYGON)
    parcels.field("PARCEL_ID", "N", 8, 0)
    parcels.field("LAND_USE", "C", 16)
    parcels.field("AREA_M2", "N", 12, 2)
    uses = ["residential", "residential", "residential", "commercial", "park", "school"]
    pid = 0
    for bi in range(BLOCKS):
        for bj in range(BLOCKS):
            x0 = ox + bi * BLOCK + STREET / 2
            y0 = oy + bj * BLOCK + STREET / 2
            size = BLOCK - STREET
            half = size / 2
            for pi in range(2):
                for pj in range(2):
                    px, py = x0 + pi * half, y0 + pj * half
                    ring = [(px, py), (px, py + half), (px + half, py + half), (px + half, py), (px, py)]
                    pid += 1
                    parcels.poly([ring])
                    parcels.record(pid, rng.choice(uses), round(half * half, 2))
    parcels.close()

    roads = shapefile.Writer(os.path.join(folder, "roads"), shapeType=shapefile.POLYLINE)
    roads.field("ROAD_ID", "N", 8, 0)
    roads.field("NAME", "C", 24)
    roads.field("NODE_FROM", "N", 8, 0)
    roads.field("NODE_TO", "N", 8, 0)
    roads.field("ONEWAY", "N", 1, 0)
    n = BLOCKS + 1

    def node(i, j):
        return i * n + j + 1

    rid = 0
    for i in range(n):
        for j in range(n):
            x, y = ox + i * BLOCK, oy + j * BLOCK
            if i + 1 < n:
                rid += 1
                roads.line([[(x, y), (x + BLOCK / 2, y + rng.uniform(-3, 3)), (x + BLOCK, y)]])
                roads.record(rid, f"Street {j + 1}", node(i, j), node(i + 1, j), 1 if j == 3 else 0)
            if j + 1 < n:
                rid += 1
                roads.line([[(x, y), (x, y + BLOCK)]])
                roads.record(rid, f"Avenue {i + 1}", node(i, j), node(i, j + 1), 0)
    roads.close()

    with open(os.path.join(folder, "pois.csv"), "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f)
        w.writerow(["name", "kind", "x", "y"])
        kinds = ["café", "bakery", "school", "pharmacy", "library", "bus stop"]
        for k in range(40):
            bi, bj = rng.randrange(BLOCKS), rng.randrange(BLOCKS)
            x = ox + bi * BLOCK + rng.uniform(STREET, BLOCK - STREET)
            y = oy + bj * BLOCK + rng.uniform(STREET, BLOCK - STREET)
            kind = rng.choice(kinds)
            w.writerow([f"{kind.title()} {k + 1}", kind, f"{x:.2f}", f"{y:.2f}"])


def connect(path):
    con = sqlite3.connect(path)
    con.enable_load_extension(True)
    con.load_extension(LIB)
    return con


def show(con, title, sql, params=()):
    print(f"-- {title}\n   {sql.strip()}", flush=True)
    for row in con.execute(sql, params):
        print("   ", " | ".join("NULL" if v is None else f"{v:.2f}" if isinstance(v, float) else str(v) for v in row))


def main():
    out = os.environ.get("NERITA_DEMO_OUTPUT", os.path.join(ROOT, "demo-output"))
    town = os.path.join(out, "town")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(town)
    db = os.path.join(out, "town.sqlite")

    step("generating a synthetic town")
    generate_town(town)
    print(f"   wrote {sorted(os.listdir(town))}")

    # The parcels come with a .prj, as GIS programs write them; import-shp
    # finds the EPSG code in it.
    with open(os.path.join(town, "parcels.prj"), "w") as f:
        f.write(pyproj.CRS.from_epsg(SRID).to_wkt("WKT1_ESRI"))

    step("importing it with the nerita command")
    nerita("import-shp", db, os.path.join(town, "parcels"), "parcels", "--spatial-index")
    nerita("import-shp", db, os.path.join(town, "roads"), "roads", "--srid", str(SRID))
    nerita("import-csv", db, os.path.join(town, "pois.csv"), "pois", "--x", "x", "--y", "y", "--srid", str(SRID))
    nerita("build-network", db, "roads", "roads_net", "--from", "NODE_FROM", "--to", "NODE_TO", "--geometry",
           "Geometry", "--oneway", "ONEWAY")

    step("what the database holds")
    nerita("info", db)
    nerita("sql", db, "SELECT LAND_USE, count(*) AS parcels, round(sum(Area(Geometry))) AS m2 FROM parcels "
           "GROUP BY 1 ORDER BY 2 DESC", "--box")

    step("asking spatial questions in SQL")
    sys.stdout.flush()
    con = connect(db)
    sys.stdout.flush()
    print()
    show(con, "registered geometry columns",
         "SELECT f_table_name, f_geometry_column, type, srid, spatial_index_enabled FROM geometry_columns")
    wx, wy = ORIGIN[0] + 150, ORIGIN[1] + 150
    show(con, "window query through the R*Tree index: parcels within 120 m of the town centre",
         """SELECT count(*), round(sum(Area(p.Geometry))) FROM parcels p
            WHERE p.ROWID IN (SELECT pkid FROM idx_parcels_Geometry
                              WHERE xmin <= ? AND xmax >= ? AND ymin <= ? AND ymax >= ?)""",
         (wx + 120, wx - 120, wy + 120, wy - 120))
    show(con, "point-in-polygon join: land use under each kind of point of interest",
         """SELECT poi.kind, p.LAND_USE, count(*) FROM pois poi JOIN parcels p
            ON MBRContains(p.Geometry, poi.Geometry) AND Contains(p.Geometry, poi.Geometry)
            GROUP BY 1, 2 ORDER BY 3 DESC LIMIT 6""")
    show(con, "road lengths by name (GEOS), and the total",
         "SELECT count(*), round(sum(GLength(Geometry))) FROM roads")
    con.execute("CREATE VIRTUAL TABLE route USING VirtualNetwork(roads_net)")
    last = (BLOCKS + 1) ** 2
    show(con, "shortest route from the south-west corner to the north-east corner",
         "SELECT ArcRowid, NodeFrom, NodeTo, Cost FROM route WHERE NodeFrom = 1 AND NodeTo = ?", (last,))
    con.execute("CREATE TABLE best_route AS SELECT Geometry FROM route WHERE NodeFrom = 1 AND NodeTo = ? LIMIT 1",
                (last,))
    show(con, "the route as WKT (first 80 characters)", "SELECT substr(AsText(Geometry), 1, 80) FROM best_route")
    con.execute("INSERT OR IGNORE INTO spatial_ref_sys VALUES (4326, 'epsg', 4326, 'WGS 84', "
                "'+proj=longlat +datum=WGS84 +no_defs')")
    show(con, "reprojected to WGS 84 longitude/latitude: the route's start",
         "SELECT AsText(Transform(StartPoint(Geometry), 4326)) FROM best_route")
    con.commit()
    con.close()

    step("drawing the map")
    svg = os.path.join(out, "map.svg")
    query = ("SELECT Geometry, NULL, CASE LAND_USE WHEN 'park' THEN '#9fd38a' WHEN 'school' THEN '#f3d98b' "
             "WHEN 'commercial' THEN '#f0b9a8' ELSE '#e4e0d4' END, LAND_USE FROM parcels "
             "UNION ALL SELECT Geometry, NULL, NULL, NULL FROM roads "
             "UNION ALL SELECT Geometry, name, '#2b6cb0', 'school or library' FROM pois WHERE kind IN ('school', 'library') "
             "UNION ALL SELECT Geometry, 'shortest route', '#d62828', 'shortest route' FROM best_route")
    nerita("render", db, query, "-o", svg, "--title", "A synthetic town", "--legend-column", "LAND_USE")
    if shutil.which("rsvg-convert"):
        nerita("render", db, query, "-o", os.path.join(out, "map.png"), "--title", "A synthetic town",
               "--legend-column", "LAND_USE")

    step("exporting the parcels as a shapefile (with .prj and .cpg)")
    export = os.path.join(out, "export")
    os.makedirs(export)
    nerita("export-shp", db, "parcels", "Geometry", os.path.join(export, "parcels"))
    print(f"   wrote {sorted(os.listdir(export))}")

    step("writing the whole town as a GeoPackage")
    gpkg = os.path.join(out, "town.gpkg")
    nerita("convert", db, gpkg)
    print(f"\nDone. Open {svg} in a browser; the database is {db}.")


if __name__ == "__main__":
    main()
