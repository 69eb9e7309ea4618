"""Checks the ST_ SQL functions against independent clients.

The random geometries and the client checks of check_formats.py are run
again, but every conversion goes through SQL on a connection that loads the
built library (NERITA_LIB): ST_GeomFromEWKT / ST_GeomFromWKB /
ST_GeomFromGeoJSON / ST_GeomFromText in, ST_AsText / ST_AsEWKT /
ST_AsBinary / ST_AsEWKB / ST_AsGeoJSON out, the geometry stored as a Nerita
BLOB in between.  shapely (shapely.wkt, shapely.wkb, shapely.geometry.shape)
and, under node, wkx and @placemarkio/check-geojson (tests/js, npm ci) read
what comes back.  A missing client is skipped; with none, the test is skipped.
"""
import os
import sqlite3
import sys

sys.path.insert(0, os.path.dirname(__file__))
os.environ.setdefault("FMT_CONVERT", "")  # check_formats reads it; unused here
import check_formats  # noqa: E402

LIB = os.environ["NERITA_LIB"]
READERS = {"ewkt": "ST_GeomFromEWKT(?)", "wkt": "ST_GeomFromText(?)", "wkb": "ST_GeomFromWKB(unhex(?))",
           "geojson": "ST_GeomFromGeoJSON(?)"}
WRITERS = {"wkt": "ST_AsText(g)", "ewkt": "ST_AsEWKT(g)", "wkb": "hex(ST_AsBinary(g))", "ewkb": "hex(ST_AsEWKB(g))",
           "geojson": "ST_AsGeoJSON(g)"}


def unhex(text):
    return bytes.fromhex(text)


def connection():
    con = sqlite3.connect(":memory:")
    con.enable_load_extension(True)
    con.load_extension(LIB)
    con.create_function("unhex", 1, unhex, deterministic=True)
    return con


CON = None


def sql_convert(src, dst, lines):
    """check_formats.convert through SQL: one output line per input line,
    "ERROR: ..." for a line the functions refuse."""
    sql = f"SELECT {WRITERS[dst]} FROM (SELECT {READERS[src]} AS g)"
    out = []
    for line in lines:
        try:
            out.append(CON.execute(sql, (line,)).fetchone()[0])
        except sqlite3.Error as e:
            out.append("ERROR: %s" % e)
    return out


def main():
    global CON
    CON = connection()
    check_formats.convert = sql_convert
    texts, srids, ewkt_in = check_formats.cases()
    try:
        results = [check_formats.check_shapely(texts, srids, ewkt_in),
                   check_formats.check_node(texts, srids, ewkt_in)]
    finally:
        CON.close()
    if all(r is None for r in results):
        return 77
    return 1 if any(r for r in results if r) else 0


if __name__ == "__main__":
    sys.exit(main())
