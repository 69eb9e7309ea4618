"""Writes a small seed corpus for every fuzz target into DIR/<target>/.

usage: make_seeds.py DIR
Seeds are valid samples of each format made here, so the fuzzers start from
inputs that reach deep into the decoders.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sql"))
import harness  # noqa: E402

SAMPLES = [
    ("POINT", (1.0, 2.0)),
    ("LINESTRING", [(0.0, 0.0), (1.0, 1.0), (2.0, 0.5)]),
    ("POLYGON", [[(0.0, 0.0), (10.0, 0.0), (10.0, 10.0), (0.0, 0.0)], [(1.0, 1.0), (2.0, 1.0), (2.0, 2.0), (1.0, 1.0)]]),
    ("MULTIPOINT", [(1.0, 2.0), (3.0, 4.0)]),
    ("MULTILINESTRING", [[(0.0, 0.0), (1.0, 1.0)], [(2.0, 2.0), (3.0, 3.0)]]),
    ("MULTIPOLYGON", [[[(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 0.0)]]]),
    ("GEOMETRYCOLLECTION", [("POINT", (1.0, 2.0)), ("LINESTRING", [(0.0, 0.0), (1.0, 1.0)])]),
]

WKT = ["POINT(1 2)", "LINESTRING(0 0, 1 1, 2 0.5)", "POLYGON((0 0, 10 0, 10 10, 0 0), (1 1, 2 1, 2 2, 1 1))",
       "MULTIPOINT(1 2, 3 4)", "MULTILINESTRING((0 0, 1 1), (2 2, 3 3))",
       "MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))",
       "GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(0 0, 1 1), POLYGON((0 0, 1 0, 1 1, 0 0)))",
       "point ( -1.5e3   2 )"]


def wkb(geom, big=False):
    e = ">" if big else "<"
    order = b"\x00" if big else b"\x01"
    kind, data = geom

    def ring(r):
        return struct.pack(e + "i", len(r)) + b"".join(struct.pack(e + "dd", *p) for p in r)

    if kind == "POINT":
        return order + struct.pack(e + "idd", 1, *data)
    if kind == "LINESTRING":
        return order + struct.pack(e + "i", 2) + ring(data)
    if kind == "POLYGON":
        return order + struct.pack(e + "ii", 3, len(data)) + b"".join(ring(r) for r in data)
    code = {"MULTIPOINT": 4, "MULTILINESTRING": 5, "MULTIPOLYGON": 6, "GEOMETRYCOLLECTION": 7}[kind]
    single = {"MULTIPOINT": "POINT", "MULTILINESTRING": "LINESTRING", "MULTIPOLYGON": "POLYGON"}
    items = data if kind == "GEOMETRYCOLLECTION" else [(single[kind], d) for d in data]
    return order + struct.pack(e + "ii", code, len(items)) + b"".join(wkb(i, big) for i in items)


def fgf(geom, dims=0):
    n = {0: 2, 1: 3, 2: 3, 3: 4}[dims]

    def coords(pts):
        return b"".join(struct.pack("<" + "d" * n, *(list(p) + [0.0] * (n - 2))) for p in pts)

    kind, data = geom
    if kind == "POINT":
        return struct.pack("<ii", 1, dims) + coords([data])
    if kind == "LINESTRING":
        return struct.pack("<iii", 2, dims, len(data)) + coords(data)
    if kind == "POLYGON":
        return (struct.pack("<iii", 3, dims, len(data)) + b"".join(struct.pack("<i", len(r)) + coords(r) for r in data))
    code = {"MULTIPOINT": 4, "MULTILINESTRING": 5, "MULTIPOLYGON": 6, "GEOMETRYCOLLECTION": 7}[kind]
    single = {"MULTIPOINT": "POINT", "MULTILINESTRING": "LINESTRING", "MULTIPOLYGON": "POLYGON"}
    items = data if kind == "GEOMETRYCOLLECTION" else [(single[kind], d) for d in data]
    return struct.pack("<ii", code, len(items)) + b"".join(fgf(i, dims) for i in items)


def seeds():
    out = {"fuzz_nerita_blob": [], "fuzz_wkb": [], "fuzz_wkt": [], "fuzz_fgf": []}
    for g in SAMPLES:
        out["fuzz_nerita_blob"] += [harness.blob(g, 4326), harness.blob(g, -1, big_endian=True)]
        out["fuzz_wkb"] += [wkb(g), wkb(g, True)]
        out["fuzz_fgf"] += [fgf(g, d) for d in range(4)]
    out["fuzz_wkt"] = [w.encode() for w in WKT]
    out["fuzz_wkb_transcode"] = out["fuzz_wkb"] + out["fuzz_nerita_blob"]
    # GeoPackage BLOBs: little-endian with an XY envelope, big-endian without
    out["fuzz_gpkg_blob"] = [b"GP\x00\x03" + struct.pack("<i4d", 4326, 0, 1, 0, 1) + w for w in out["fuzz_wkb"][0::2]]
    out["fuzz_gpkg_blob"] += [b"GP\x00\x00" + struct.pack(">i", 3857) + w for w in out["fuzz_wkb"][1::2]]
    # FeatureCollection files, as convert reads them
    feature = ('{"type": "Feature", "id": 3, "properties": {"s": "a\\u00e9\\"", "n": -1.5e3, "b": true, '
               '"o": {"k": [1, null]}}, "geometry": {"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [1, 1], [0, 0]]]}}')
    out["fuzz_geojson_features"] = [
        ('{"type": "FeatureCollection", "name": "x", "features": [%s, %s]}' % (feature, feature)).encode(),
        b'{"features": [{"type": "Feature", "properties": null, "geometry": null}]}']
    return out


def main():
    root = sys.argv[1]
    extra = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds_extra.py")
    all_seeds = seeds()
    if os.path.exists(extra):
        import importlib.util
        found = importlib.util.spec_from_file_location("seeds_extra", extra)
        mod = importlib.util.module_from_spec(found)
        found.loader.exec_module(mod)
        for k, v in mod.seeds(root).items():
            all_seeds.setdefault(k, []).extend(v)
    for target, items in all_seeds.items():
        d = os.path.join(root, target)
        os.makedirs(d, exist_ok=True)
        for i, data in enumerate(items):
            with open(os.path.join(d, f"seed{i:03d}"), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
