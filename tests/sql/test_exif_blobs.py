"""The BLOB type predicates and GeomFromExifGpsBlob, on photographs made by
ImageMagick and tagged by exiftool (both byte orders, both hemispheres),
checked against exiftool's own reading of the same files."""
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

import harness
from harness import connect, run_cases

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import exif_fixtures  # noqa: E402

PREDICATES = ["IsGifBlob", "IsPngBlob", "IsJpegBlob", "IsExifBlob", "IsExifGpsBlob", "IsZipBlob", "IsPdfBlob",
              "IsGeometryBlob", "IsTiffBlob", "IsWaveletBlob"]

# The predicates answering 1 for each kind of content.
TRUE_FOR = {
    "gif": {"IsGifBlob"},
    "png": {"IsPngBlob"},
    "jpeg": {"IsJpegBlob"},
    "exif": {"IsJpegBlob", "IsExifBlob"},
    "gps": {"IsJpegBlob", "IsExifBlob", "IsExifGpsBlob"},
    "zip": {"IsZipBlob"},
    "pdf": {"IsPdfBlob"},
    "geometry": {"IsGeometryBlob"},
    "tiff": {"IsTiffBlob"},
    "wavelet": {"IsWaveletBlob"},
    "none": set(),
}


def zip_bytes():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr("a.txt", "hello")
    return buf.getvalue()


class ExifBlobTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        exif_fixtures.make(cls.tmp.name)
        cls.con = connect()

    @classmethod
    def tearDownClass(cls):
        cls.con.close()
        cls.tmp.cleanup()

    def photo(self, name):
        with open(os.path.join(self.tmp.name, name), "rb") as f:
            return f.read()

    def exiftool_position(self, name):
        out = subprocess.run(["exiftool", "-n", "-j", "-Composite:GPSLatitude", "-Composite:GPSLongitude",
                              os.path.join(self.tmp.name, name)], check=True, capture_output=True, text=True).stdout
        r = json.loads(out)[0]
        return r["GPSLatitude"], r["GPSLongitude"]

    def test_predicates_on_every_kind(self):
        samples = [
            ("gps", self.photo("gps_ne_ii.jpg")), ("gps", self.photo("gps_sw_mm.jpg")),
            ("exif", self.photo("exif_ii.jpg")), ("exif", self.photo("exif_mm.jpg")),
            ("jpeg", self.photo("plain.jpg")), ("jpeg", self.photo("xmp.jpg")),
            ("png", self.photo("image.png")), ("gif", self.photo("image.gif")), ("tiff", self.photo("image.tif")),
            ("tiff", b"II*\x00\x00"), ("zip", zip_bytes()), ("pdf", b"%PDF-1.4\n%%EOF\n"), ("none", b"%PDF-"),
            ("geometry", harness.blob(("POINT", (1.0, 2.0)), 4326)),
            ("geometry", harness.blob(("POLYGON", [[(0, 0), (1, 0), (1, 1), (0, 0)]]), big_endian=True)),
            ("none", bytes.fromhex("0101000000000000000000f03f0000000000000040")),  # WKB
            ("wavelet", b"StartWaveletsImage$$\x00data$$EndWaveletsImage\x00"),
            ("none", b"\x47"), ("none", b""),
        ]
        cases = []
        for kind, data in samples:
            for fn in PREDICATES:
                cases.append((f"SELECT {fn}(?) -- {kind}", 1 if fn in TRUE_FOR[kind] else 0, (data,)))
        run_cases(self, self.con, cases)

    def test_predicates_on_other_types(self):
        cases = []
        for fn in PREDICATES:
            for arg in ("'text'", "42", "1.5", "NULL"):
                cases.append((f"SELECT {fn}({arg})", -1))
        cases += [(f"SELECT GeomFromExifGpsBlob({arg})", None) for arg in ("'text'", "7", "1.5", "NULL")]
        run_cases(self, self.con, cases)

    def test_gps_points_agree_with_exiftool(self):
        for name in ("gps_ne_ii.jpg", "gps_ne_mm.jpg", "gps_sw_ii.jpg", "gps_sw_mm.jpg"):
            with self.subTest(photo=name):
                lat, lon = self.exiftool_position(name)
                row = self.con.execute("SELECT GeomFromExifGpsBlob(?)", (self.photo(name),)).fetchone()
                self.assertIsInstance(row[0], bytes)
                g = harness.decode(row[0])
                self.assertEqual(g["srid"], 4326)
                self.assertEqual(g["type"], "POINT")
                x, y = g["points"][0]
                self.assertAlmostEqual(x, lon, delta=1e-6)
                self.assertAlmostEqual(y, lat, delta=1e-6)
                self.assertEqual(g["mbr"], (x, y, x, y))
                if name.startswith("gps_sw"):
                    self.assertLess(x, 0)
                    self.assertLess(y, 0)
        x, y = harness.decode(self.con.execute("SELECT GeomFromExifGpsBlob(?)",
                                               (self.photo("gps_ne_ii.jpg"),)).fetchone()[0])["points"][0]
        self.assertAlmostEqual(y, 45.5, delta=1e-12)
        self.assertAlmostEqual(x, 9.26, delta=1e-12)

    def test_no_point_without_gps(self):
        cases = [("SELECT GeomFromExifGpsBlob(?)", None, (self.photo(name),))
                 for name in ("exif_ii.jpg", "plain.jpg", "xmp.jpg", "image.png")]
        cases += [("SELECT GeomFromExifGpsBlob(?)", None, (b"",)),
                  ("SELECT GeomFromExifGpsBlob(?)", None, (harness.blob(("POINT", (9.26, 45.5)), 4326),)),
                  ("SELECT GeomFromExifGpsBlob(zeroblob(64))", None),
                  ("SELECT GeomFromExifGpsBlob(?)", None, (self.photo("gps_ne_ii.jpg")[:200],))]
        run_cases(self, self.con, cases)

    def test_photos_in_a_table(self):
        con = connect()
        con.execute("CREATE TABLE pictures (name TEXT, photo BLOB)")
        con.executemany("INSERT INTO pictures VALUES (?, ?)",
                        [(n, self.photo(n)) for n in ("gps_ne_mm.jpg", "exif_mm.jpg", "plain.jpg", "image.gif")])
        rows = con.execute("SELECT name, IsJpegBlob(photo), IsExifBlob(photo), IsExifGpsBlob(photo), "
                           "GeomFromExifGpsBlob(photo) IS NOT NULL FROM pictures ORDER BY name").fetchall()
        self.assertEqual(rows, [("exif_mm.jpg", 1, 1, 0, 0), ("gps_ne_mm.jpg", 1, 1, 1, 1),
                                ("image.gif", 0, 0, 0, 0), ("plain.jpg", 1, 0, 0, 0)])
        con.close()


if __name__ == "__main__":
    harness.main()
