"""Seed corpora of the fuzz targets beyond the geometry encodings: EXIF
photographs, BLOB signatures, delimited text, filter MBR BLOBs, network
data and shapefiles.  make_seeds.py calls seeds(root)."""
import os
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "sql"))
import harness  # noqa: E402


# ---- EXIF -------------------------------------------------------------------
def tiff_block(big, gps=True):
    """A TIFF block with IFD0 (ASCII, SHORT, RATIONAL, the Exif and GPS
    pointers), an Exif IFD (RATIONAL, SRATIONAL, SHORT, LONG, UNDEFINED,
    BYTE, SSHORT, SLONG, FLOAT, DOUBLE) and a GPS IFD (references,
    latitude, longitude, altitude)."""
    e = ">" if big else "<"

    def ifd(entries, start):
        # entries: (tag, type, count, payload bytes); payloads longer than 4
        # bytes go after the directory.
        data_at = start + 2 + 12 * len(entries) + 4
        head, tail = struct.pack(e + "H", len(entries)), b""
        for tag, typ, count, payload in entries:
            if len(payload) <= 4:
                head += struct.pack(e + "HHI", tag, typ, count) + payload.ljust(4, b"\0")
            else:
                head += struct.pack(e + "HHII", tag, typ, count, data_at + len(tail))
                tail += payload + (b"\0" if len(payload) % 2 else b"")
        return head + struct.pack(e + "I", 0) + tail

    def rationals(*pairs, signed=False):
        return b"".join(struct.pack(e + ("ii" if signed else "II"), *p) for p in pairs)

    ascii_ = lambda s: s.encode() + b"\0"  # noqa: E731
    exif = [(0x829A, 5, 1, rationals((1, 250))), (0x829D, 5, 1, rationals((28, 10))),
            (0x8827, 3, 1, struct.pack(e + "H", 200)), (0x9204, 10, 1, rationals((-1, 2), signed=True)),
            (0x9209, 3, 1, struct.pack(e + "H", 24)), (0xA002, 4, 1, struct.pack(e + "I", 32)),
            (0x9000, 7, 4, b"0230"), (0x0001, 1, 3, b"\1\2\3"), (0x0002, 8, 2, struct.pack(e + "hh", -1, 7)),
            (0x0003, 9, 1, struct.pack(e + "i", -5)), (0x0004, 11, 1, struct.pack(e + "f", 1.5)),
            (0x0005, 12, 1, struct.pack(e + "d", 2.25)), (0xA420, 2, 5, ascii_("abcd"))]
    gps_entries = [(0x0001, 2, 2, b"N\0"), (0x0002, 5, 3, rationals((45, 1), (30, 1), (0, 1))),
                   (0x0003, 2, 2, b"E\0"), (0x0004, 5, 3, rationals((9, 1), (1536, 100), (36, 1))),
                   (0x0005, 1, 1, b"\0"), (0x0006, 5, 1, rationals((1205, 10)))]
    ifd0 = [(0x010F, 2, 7, ascii_("Nerita")), (0x0112, 3, 1, struct.pack(e + "H", 6)),
            (0x011A, 5, 1, rationals((72, 1))), (0x8769, 4, 1, b""), (0x8825, 4, 1, b"")]
    if not gps:
        ifd0 = ifd0[:-1]
    # Lay out IFD0, then the Exif IFD, then the GPS IFD, patching the pointers.
    for _ in range(2):
        blob0 = ifd(ifd0, 8)
        exif_at = 8 + len(blob0)
        blob1 = ifd(exif, exif_at)
        gps_at = exif_at + len(blob1)
        ifd0 = [(t, ty, c, struct.pack(e + "I", exif_at) if t == 0x8769 else
                 struct.pack(e + "I", gps_at) if t == 0x8825 else p) for t, ty, c, p in ifd0]
    blob0 = ifd(ifd0, 8)
    blob2 = ifd(gps_entries, gps_at) if gps else b""
    return (b"MM\0\x2a" if big else b"II\x2a\0") + struct.pack(e + "I", 8) + blob0 + blob1 + blob2


def jpeg(tiff):
    app1 = b"Exif\0\0" + tiff
    return b"\xff\xd8\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + b"\xff\xdb\0\x04\0\0\xff\xd9"


def exif_seeds():
    out = [jpeg(tiff_block(big, gps)) for big in (False, True) for gps in (True, False)]
    out.append(b"\xff\xd8\xff\xe0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0\xff\xd9")
    return out


# ---- BLOB types ---------------------------------------------------------------
def blob_type_seeds():
    point = harness.blob(("POINT", (1.0, 2.0)), 4326)
    return [b"GIF89a\1\0\1\0\0\0\0;", b"GIF87a\1\0\1\0", b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR",
            b"PK\3\4\x14\0\0\0", b"%PDF-1.4\n%%EOF", b"II*\0\x08\0\0\0", b"MM\0*\0\0\0\x08",
            b"StartWaveletsImage$$\0" + b"\1\2\3" + b"$$EndWaveletsImage\0", point,
            b"\xff\xd8\xff\xe0\0\0\0\0\0\0\xff\xd9"] + exif_seeds()


# ---- delimited text -----------------------------------------------------------
def text_seeds():
    # First byte: bit 0 titles, bit 1 decimal comma, bit 2 single quotes,
    # bits 3-5 field separator (0 = tab), bits 6-7 charset.
    return [bytes([0x01 | 0x00]) + b"name\tx\ty\nRoma\t12.5\t41.9\nMilano\t9\t45\n",
            bytes([0x01 | 0x08]) + b'id,name,value\n1,"a, b",3.5\n2,"say ""hi""",-4\n3,,\n',
            bytes([0x01 | 0x02 | 0x10]) + b"a;b;c\n1,5;2;x\n-3,25;7;y\n",
            bytes([0x00 | 0x04 | 0x08]) + b"'q,1',2,3\r\n4,'5''6',7\r\n",
            bytes([0x41 | 0x08]) + "città,n\nPerù,1\n".encode("cp1252"),
            bytes([0x01 | 0x18]) + b"a|b\n\n1|2|3|4\n5\n"]


# ---- filter MBR BLOBs ----------------------------------------------------------
def filter_mbr(x1, y1, x2, y2, mode):
    m = bytes([mode])
    return m + struct.pack("<d", x1) + m + struct.pack("<d", y1) + m + struct.pack("<d", x2) + m + \
        struct.pack("<d", y2) + m


def filter_mbr_seeds():
    return [filter_mbr(0, 0, 10, 10, 0x4A), filter_mbr(0.5, 0.5, 0.6, 0.6, 0x4D),
            filter_mbr(-1, -1, 2, 2, 0x4F), filter_mbr(1, 1, 2, 2, 0x59), filter_mbr(5, 5, 1, 1, 0x59)]


# ---- network data ----------------------------------------------------------------
def chunk(b):
    return struct.pack("<H", len(b)) + b


def network_header(n, text_codes, code_len=0, table="roads", cols=("NodeFrom", "NodeTo", "Geometry")):
    def name(marker, s):
        s = s.encode() + b"\0"
        return bytes([marker]) + struct.pack("<h", len(s)) + s
    return (b"\x67\xc0" + struct.pack("<i", n) + bytes([0xA6 if text_codes else 0xB5, code_len]) +
            name(0xA0, table) + name(0xA1, cols[0]) + name(0xA2, cols[1]) + name(0xA3, cols[2]) + b"\x87")


def node_block(nodes, text_codes=False, code_len=0):
    """nodes: (index, id or code, [(rowid, to index, cost)])."""
    out = b"\xed" + struct.pack("<h", len(nodes))
    for index, ident, arcs in nodes:
        out += b"\xde" + struct.pack("<i", index)
        out += ident.encode().ljust(code_len, b"\0")[:code_len] if text_codes else struct.pack("<i", ident)
        out += struct.pack("<h", len(arcs))
        for rowid, to, cost in arcs:
            out += b"\x54" + struct.pack("<iid", rowid, to, cost) + b"\x87"
        out += b"\x87"
    return out


def network_seeds():
    ints = network_header(3, False)
    nodes = [(0, 1, [(1, 1, 1.0), (4, 2, 5.0)]), (1, 2, [(2, 2, 1.0), (1, 0, 1.0), (5, 0, 0.5)]),
             (2, 3, [(3, 0, 1.0), (2, 1, 1.0)])]
    texts = network_header(3, True, 4)
    tnodes = [(0, "a", [(7, 1, 0.25), (6, 1, 0.75)]), (1, "b", [(8, 2, 1.0), (7, 0, 0.25)]), (2, "c", [])]
    i32 = lambda v: struct.pack("<i", v)  # noqa: E731
    return [chunk(i32(1)) + chunk(i32(3)) + chunk(ints) + chunk(node_block(nodes)),
            chunk(i32(3)) + chunk(i32(2)) + chunk(ints) + chunk(node_block(nodes[:2])) + chunk(node_block(nodes[2:])),
            chunk(b"Ta") + chunk(b"Tc") + chunk(texts) + chunk(node_block(tnodes, True, 4)),
            chunk(i32(1)) + chunk(i32(1)) + chunk(ints) + chunk(node_block(nodes)),
            chunk(i32(1)) + chunk(i32(2)) + chunk(network_header(2, False, 0, "missing")) +
            chunk(node_block(nodes[:2]))]


# ---- shapefiles ----------------------------------------------------------------------
def shapefile_seeds():
    import shapefile  # pyshp
    out = []
    with tempfile.TemporaryDirectory() as tmp:
        kinds = [
            (shapefile.POINT, lambda w: (w.point(1, 2), w.point(-3.5, 4))),
            (shapefile.POLYLINE, lambda w: (w.line([[[0, 0], [1, 1], [2, 0]]]),
                                            w.line([[[0, 0], [1, 0]], [[5, 5], [6, 6]]]))),
            (shapefile.POLYGON, lambda w: (w.poly([[[0, 0], [0, 10], [10, 10], [10, 0], [0, 0]],
                                                   [[2, 2], [4, 2], [4, 4], [2, 4], [2, 2]]]),
                                           w.poly([[[20, 20], [20, 21], [21, 21], [20, 20]]]))),
            (shapefile.MULTIPOINT, lambda w: (w.multipoint([[1, 1], [2, 2], [3, 3]]), w.null())),
            (shapefile.POINTZ, lambda w: (w.pointz(1, 2, 3), w.pointz(4, 5, 6))),
            (shapefile.POLYLINEM, lambda w: (w.linem([[[0, 0, 1], [1, 1, 2]]]), w.linem([[[3, 3, 0], [4, 4, 0]]]))),
        ]
        for i, (kind, draw) in enumerate(kinds):
            base = os.path.join(tmp, f"s{i}")
            w = shapefile.Writer(base, shapeType=kind, encoding="cp1252")
            w.field("NAME", "C", 12)
            w.field("COUNT", "N", 8, 0)
            w.field("VALUE", "F", 12, 3)
            w.field("OK", "L")
            w.field("DAY", "D")
            draw(w)
            w.record("Città", 3, 2.5, True, "20261221")
            w.record("", None, -1.25, False, None)
            w.close()
            parts = [open(base + ext, "rb").read() for ext in (".shp", ".shx", ".dbf")]
            out.append(chunk(parts[0]) + chunk(parts[1]) + parts[2])
    return out


def wkb_header_seeds(root):
    d = os.path.join(root, "fuzz_wkb")
    return [open(os.path.join(d, f), "rb").read() for f in sorted(os.listdir(d))] if os.path.isdir(d) else []


def seeds(root):
    import make_seeds  # noqa: F401  (the WKB samples)
    return {
        "fuzz_exif": exif_seeds(),
        "fuzz_blob_type": blob_type_seeds(),
        "fuzz_virtual_text": text_seeds(),
        "fuzz_filter_mbr": filter_mbr_seeds(),
        "fuzz_network": network_seeds(),
        "fuzz_shapefile": shapefile_seeds(),
        "fuzz_wkb_header": [make_seeds.wkb(g, big) for g in make_seeds.SAMPLES for big in (False, True)],
    }
