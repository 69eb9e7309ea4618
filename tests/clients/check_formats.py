"""Checks the format encoders against independent clients.

Random geometries are made here, handed to the encoders through the
fmt_convert program (FMT_CONVERT), and what comes back is read by shapely
(shapely.wkt, shapely.wkb, shapely.geometry.shape) and, under node, by wkx
and @placemarkio/check-geojson (tests/js, installed with npm ci).  A client
that is missing is skipped with a message; with none, the test is skipped.
"""
import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys

CONVERT = os.environ["FMT_CONVERT"]
SOURCE = os.environ.get("NERITA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
JS_DIR = os.path.join(SOURCE, "tests", "js")
SPECIAL = [1e-300, 0.1, -0.0, 1e21, 5e-324, -5e-324, 1.7976931348623157e308, 0.0, 1e-7, 123.456]


def convert(src, dst, lines):
    out = subprocess.run([CONVERT, src, dst], input="\n".join(lines) + "\n", capture_output=True, text=True,
                         check=True).stdout.splitlines()
    assert len(out) == len(lines), (src, dst)
    return out


def rnd(rng):
    if rng.random() < 0.3:
        return rng.choice(SPECIAL)
    while True:
        v = struct.unpack("<d", rng.getrandbits(64).to_bytes(8, "little"))[0]
        if math.isfinite(v):
            return v


def num(v):
    return repr(v)  # Python's repr is the shortest round-trip text too


def random_wkt(rng):
    def pt():
        return "%s %s" % (num(rnd(rng)), num(rnd(rng)))

    def line(n):
        return "(" + ", ".join(pt() for _ in range(n)) + ")"

    def ring():
        first = pt()
        return "(" + ", ".join([first] + [pt() for _ in range(rng.randint(2, 5))] + [first]) + ")"

    def poly():
        return "(" + ", ".join(ring() for _ in range(rng.randint(1, 3))) + ")"

    kind = rng.randint(1, 8)
    n = rng.randint(1, 4)
    if kind == 1:
        return "POINT(" + pt() + ")"
    if kind == 2:
        return "LINESTRING" + line(rng.randint(2, 6))
    if kind == 3:
        return "POLYGON" + poly()
    if kind == 4:
        return "MULTIPOINT(" + ", ".join("(" + pt() + ")" for _ in range(n)) + ")"
    if kind == 5:
        return "MULTILINESTRING(" + ", ".join(line(rng.randint(2, 4)) for _ in range(n)) + ")"
    if kind == 6:
        return "MULTIPOLYGON(" + ", ".join(poly() for _ in range(n)) + ")"
    if kind == 7:
        return "GEOMETRYCOLLECTION(POINT(" + pt() + "), LINESTRING" + line(2) + ", POLYGON" + poly() + ")"
    return rng.choice(["POINT EMPTY", "LINESTRING EMPTY", "POLYGON EMPTY", "MULTIPOINT EMPTY",
                       "MULTILINESTRING EMPTY", "MULTIPOLYGON EMPTY", "GEOMETRYCOLLECTION EMPTY"])


def cases(count=400):
    rng = random.Random(1717)
    texts = [random_wkt(rng) for _ in range(count)]
    srids = [rng.choice([4326, 32632, 3857, 0]) for _ in texts]
    ewkt_in = [("SRID=%d;" % s if s else "") + t for s, t in zip(srids, texts)]
    return texts, srids, ewkt_in


def flat_coords(geom):
    """Every coordinate of a shapely geometry, in order, as bit patterns."""
    return [struct.pack("<d", v) for v in coords_of(geom)]


def coords_of(geom):
    out = []
    if geom.is_empty:
        return out
    kind = geom.geom_type
    if kind in ("Point", "LineString", "LinearRing"):
        for c in geom.coords:
            out.extend(c)
    elif kind == "Polygon":
        out.extend(coords_of(geom.exterior))
        for r in geom.interiors:
            out.extend(coords_of(r))
    else:
        for g in geom.geoms:
            out.extend(coords_of(g))
    return out


def check_shapely(texts, srids, ewkt_in):
    try:
        import shapely.wkb
        import shapely.wkt
        from shapely.geometry import shape, mapping
        from shapely.geos import lgeos
    except ImportError:
        print("shapely is not installed: shapely checks skipped")
        return None
    faults = 0
    ours_wkt = convert("ewkt", "wkt", ewkt_in)
    ours_wkb = convert("ewkt", "wkb", ewkt_in)
    ours_ewkb = convert("ewkt", "ewkb", ewkt_in)
    ours_json = convert("ewkt", "geojson", ewkt_in)
    for text, srid, w, b, e, j in zip(texts, srids, ours_wkt, ours_wkb, ours_ewkb, ours_json):
        ref = shapely.wkt.loads(text)
        want = flat_coords(ref)
        # shapely reads our WKT, WKB, EWKB and GeoJSON to the same bits.
        # (parse_int=float: Python's json reads "-0" as the integer 0.)
        got = {"wkt": shapely.wkt.loads(w), "ewkb": shapely.wkb.loads(e, hex=True)}
        if ref.is_empty:
            # shapely 1.8's shape() makes an empty GeometryCollection of
            # every empty GeoJSON geometry.
            if not shape(json.loads(j)).is_empty:
                print("FAIL shapely geojson: %s -> %s" % (text, j))
                faults += 1
        else:
            got["geojson"] = shape(json.loads(j, parse_int=float))
        if not (ref.geom_type == "Point" and ref.is_empty):
            got["wkb"] = shapely.wkb.loads(b, hex=True)
        for name, g in got.items():
            if g.geom_type != ref.geom_type or flat_coords(g) != want:
                print("FAIL shapely %s: %s -> %s" % (name, text[:80], g.geom_type))
                faults += 1
        if srid and lgeos.GEOSGetSRID(got["ewkb"]._geom) != srid:
            print("FAIL shapely EWKB srid: %s" % e[:40])
            faults += 1
    # Our readers take what shapely writes: its WKB and EWKB, its WKT and
    # its GeoJSON mapping, and give back exactly its coordinates.
    nonempty = [t for t in texts if not shapely.wkt.loads(t).is_empty]
    refs = [shapely.wkt.loads(t) for t in nonempty]
    from_wkb = convert("wkb", "wkt", [shapely.wkb.dumps(g, hex=True, srid=4326) for g in refs])
    from_json = convert("geojson", "wkt", [json.dumps(mapping(g)) for g in refs])
    # GEOS's WKT writer (under shapely 1.8) overruns its buffer on huge
    # coordinates, so its WKT is taken for moderate ones only, and compared
    # with what shapely itself reads from it.
    moderate = [g for g in refs if all(abs(v) < 1e15 for v in coords_of(g))]
    shapely_wkt = [shapely.wkt.dumps(g, trim=True, rounding_precision=17) for g in moderate]
    from_wkt = convert("wkt", "wkt", shapely_wkt)
    checks = [("wkb", r, t) for r, t in zip(refs, from_wkb)] + [("geojson", r, t) for r, t in zip(refs, from_json)]
    checks += [("wkt", shapely.wkt.loads(w), t) for w, t in zip(shapely_wkt, from_wkt)]
    for name, ref, text in checks:
        if text.startswith("ERROR") or flat_coords(shapely.wkt.loads(text)) != flat_coords(ref):
            print("FAIL reading shapely's %s: %s -> %s" % (name, ref.geom_type, text[:80]))
            faults += 1
    print("shapely: %d geometries checked, %d faults" % (len(texts), faults))
    return faults


def check_node(texts, srids, ewkt_in):
    node = shutil.which("node")
    if not node or not os.path.isdir(os.path.join(JS_DIR, "node_modules", "wkx")):
        print("node or tests/js/node_modules is missing (run npm ci in tests/js): wkx and check-geojson skipped")
        return None
    rows = zip(convert("ewkt", "wkt", ewkt_in), convert("ewkt", "ewkt", ewkt_in), convert("ewkt", "wkb", ewkt_in),
               convert("ewkt", "ewkb", ewkt_in), convert("ewkt", "geojson", ewkt_in), srids)
    lines = [json.dumps({"wkt": w, "ewkt": ew, "wkb": b, "ewkb": e, "geojson": j, "srid": s})
             for w, ew, b, e, j, s in rows]
    out = subprocess.run([node, os.path.join(JS_DIR, "check_formats.js")], input="\n".join(lines) + "\n",
                         capture_output=True, text=True, cwd=JS_DIR)
    results = out.stdout.splitlines()
    faults = len(lines) - results.count("ok")
    for text, r in zip(texts, results):
        if r != "ok":
            print("FAIL node: %s: %s" % (text[:80], r[:300]))
    if out.returncode:
        print(out.stderr)
        faults += 1
    print("wkx/check-geojson: %d geometries checked, %d faults" % (len(lines), faults))
    return faults


def main():
    texts, srids, ewkt_in = cases()
    results = [check_shapely(texts, srids, ewkt_in), check_node(texts, srids, ewkt_in)]
    if all(r is None for r in results):
        return 77
    return 1 if any(r for r in results if r) else 0


if __name__ == "__main__":
    sys.exit(main())
