"""Network data BLOBs in Python, for the VirtualNetwork and builder tests.

encode() writes a header and node blocks from a plain description and also
returns where each marker, count, length and index field lies, so tests can
damage one field at a time.  decode() reads the BLOBs back (for checking what
the builder wrote).

A network is described as:
    nodes: list of (index, key, arcs) with key an int id or a str code and
           arcs a list of (rowid, end_index, cost)
"""
import struct

START, HEADER, TEXT, INTEGER = 0x67, 0xC0, 0xA6, 0xB5
NAME_MARKERS = (0xA0, 0xA1, 0xA2, 0xA3)
END, BLOCK, NODE, ARC = 0x87, 0xED, 0xDE, 0x54


class Blob:
    """Bytes under construction with a list of (offset, size, kind) fields."""

    def __init__(self):
        self.data = bytearray()
        self.fields = []

    def put(self, fmt, value, kind=None):
        if kind:
            self.fields.append((len(self.data), struct.calcsize("<" + fmt), kind, value))
        self.data += struct.pack("<" + fmt, value)

    def raw(self, b):
        self.data += b


def header(node_count, text_codes, code_length, names=("roads", "a", "b", "geom")):
    b = Blob()
    b.put("B", START, "marker")
    b.put("B", HEADER, "marker")
    b.put("i", node_count, "node_count")
    b.put("B", TEXT if text_codes else INTEGER, "marker")
    b.put("B", code_length, "code_length")
    for m, name in zip(NAME_MARKERS, names):
        raw = name.encode() + b"\0"
        b.put("B", m, "marker")
        b.put("h", len(raw), "length")
        b.raw(raw)
    b.put("B", END, "marker")
    return b


def block(records, text_codes, code_length):
    b = Blob()
    b.put("B", BLOCK, "marker")
    b.put("h", len(records), "count")
    for index, key, arcs in records:
        b.put("B", NODE, "marker")
        b.put("i", index, "index")
        if text_codes:
            raw = key.encode()[:code_length]
            b.raw(raw + b"\0" * (code_length - len(raw)))
        else:
            b.put("i", key)
        b.put("h", len(arcs), "count")
        for rowid, end, cost in arcs:
            b.put("B", ARC, "marker")
            b.put("i", rowid)
            b.put("i", end, "index")
            b.put("d", cost)
            b.put("B", END, "marker")
        b.put("B", END, "marker")
    return b


def encode(nodes, text_codes=False, names=("roads", "a", "b", "geom"), per_block=3, code_length=None):
    """List of Blob objects: the header then node blocks of per_block nodes,
    nodes written in the order given."""
    if code_length is None:
        code_length = max((len(k.encode()) for _, k, _ in nodes), default=0) if text_codes else 0
    out = [header(len(nodes), text_codes, code_length, names)]
    for i in range(0, len(nodes), per_block):
        out.append(block(nodes[i:i + per_block], text_codes, code_length))
    return out


def store(con, table, blobs, without_rowid=False, schema=None):
    """(Re)creates the network data table with one row per BLOB."""
    t = '"' + table.replace('"', '""') + '"'
    if schema:
        t = f'"{schema}".{t}'
    con.execute(f"DROP TABLE IF EXISTS {t}")
    con.execute(f'CREATE TABLE {t} ("Id" INTEGER PRIMARY KEY, "NetworkData" BLOB)'
                + (" WITHOUT ROWID" if without_rowid else ""))
    con.executemany(f"INSERT INTO {t} VALUES (?, ?)",
                    [(i, bytes(b.data) if isinstance(b, Blob) else b) for i, b in enumerate(blobs)])


def decode(rows):
    """Reads the BLOBs of a network data table (in Id order); returns a dict
    with text_codes, code_length, names and nodes [(index, key, arcs)]."""
    h = rows[0]
    assert h[0] == START and h[1] == HEADER
    n = struct.unpack_from("<i", h, 2)[0]
    text_codes = h[6] == TEXT
    assert h[6] in (TEXT, INTEGER)
    code_length = h[7]
    off = 8
    names = []
    for m in NAME_MARKERS:
        assert h[off] == m
        length = struct.unpack_from("<h", h, off + 1)[0]
        field = h[off + 3:off + 3 + length]
        assert field.endswith(b"\0")
        names.append(field.split(b"\0")[0].decode())
        off += 3 + length
    assert h[off] == END and off + 1 == len(h)
    nodes = []
    for blk in rows[1:]:
        assert blk[0] == BLOCK
        k = struct.unpack_from("<h", blk, 1)[0]
        off = 3
        for _ in range(k):
            assert blk[off] == NODE
            index = struct.unpack_from("<i", blk, off + 1)[0]
            off += 5
            if text_codes:
                key = blk[off:off + code_length].split(b"\0")[0].decode()
                off += code_length
            else:
                key = struct.unpack_from("<i", blk, off)[0]
                off += 4
            a = struct.unpack_from("<h", blk, off)[0]
            off += 2
            arcs = []
            for _ in range(a):
                assert blk[off] == ARC and blk[off + 17] == END
                rowid, end, cost = struct.unpack_from("<iid", blk, off + 1)
                arcs.append((rowid, end, cost))
                off += 18
            assert blk[off] == END
            off += 1
            nodes.append((index, key, arcs))
        assert off == len(blk)
    assert len(nodes) == n
    return {"text_codes": text_codes, "code_length": code_length, "names": names, "nodes": nodes}
