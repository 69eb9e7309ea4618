"""What the classic functions answer for the BLOB form of an EMPTY geometry
(the usual header with the empty rectangle, the class code, one 0x00 byte
and the end marker: 45 bytes).  The ST_ face will store EMPTY geometries
this way; the classic names must read it without failing, and these are
their answers: AsText is NULL (it once wrote "GEOMETRYCOLLECTION()", which
no reader takes), IsEmpty 1, and the rectangle readers NULL (an EMPTY
geometry has no rectangle, so the index and cache triggers skip it)."""
import struct
import unittest

from harness import DBL_MAX, connect


def empty_blob(cls, srid=4326):
    return (b"\x00\x01" + struct.pack("<i4d", srid, DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX) + b"\x7c"
            + struct.pack("<i", cls) + b"\x00\xfe")


class EmptyBlobClassic(unittest.TestCase):
    def test_answers_for_every_class(self):
        con = connect()
        for cls in range(1, 8):
            b = empty_blob(cls)
            self.assertEqual(len(b), 45)
            row = con.execute(
                "SELECT AsText(?1), IsEmpty(?1), GeometryType(?1), SRID(?1), MbrMinX(?1), MbrMaxY(?1),"
                " Dimension(?1), AsBinary(?1), Envelope(?1), NumGeometries(?1), IsValid(?1), Area(?1),"
                " GeometryConstraints(?1, 'GEOMETRY', 4326)", (b,)).fetchone()
            self.assertEqual(row, (None, 1, None, 4326, None, None, -1, None, None,
                                   0, -1, None, 1), cls)


if __name__ == "__main__":
    unittest.main()
