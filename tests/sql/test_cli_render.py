"""nerita render: maps in projected coordinates keep their place and shape,
and the output name and colours are checked."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

import harness

BUILD = os.environ.get("NERITA_BUILD_DIR", os.path.join(harness.SOURCE_DIR, "build"))
NERITA = os.path.join(BUILD, "tools", "nerita")
NS = "{http://www.w3.org/2000/svg}"


def run(*args):
    return subprocess.run([NERITA, *args], capture_output=True, text=True, timeout=300)


def numbers(text):
    return [float(v) for v in re.findall(r"-?\d+(?:\.\d+)?(?:e[-+]?\d+)?", text)]


class RenderTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nerita-render-")
        self.db = os.path.join(self.dir, "t.sqlite")
        con = harness.connect(self.db)
        con.execute("CREATE TABLE g (geom BLOB, label TEXT, colour TEXT)")
        # A 16 m plot at UTM coordinates, with a well in its middle.
        x, y = 500000.0, 5000000.0
        con.executemany("INSERT INTO g VALUES (?, ?, ?)", [
            (harness.blob(("POLYGON", [[(x, y), (x + 16, y), (x + 16, y + 16), (x, y + 16), (x, y)]])), "plot",
             "#aabbcc"),
            (harness.blob(("POINT", (x + 4, y + 12))), "well", "red"),
        ])
        con.commit()
        con.close()

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_small_plot_at_utm_coordinates(self):
        svg = os.path.join(self.dir, "map.svg")
        p = run("render", self.db, "SELECT geom, label, colour FROM g", "-o", svg)
        self.assertEqual(p.returncode, 0, p.stderr)
        root = ET.parse(svg).getroot()
        vx, vy, vw, vh = numbers(root.get("viewBox"))
        ring = numbers(root.find(f"{NS}path").get("d"))
        xs, ys = ring[0::2], ring[1::2]
        # The plot fills the view but for the margin, on both axes, and is
        # a square of 16 m.
        for lo, hi, v0, size in ((min(xs), max(xs), vx, vw), (min(ys), max(ys), vy, vh)):
            self.assertGreater(lo, v0)
            self.assertLess(hi, v0 + size)
            self.assertAlmostEqual(hi - lo, 16.0, places=4)
            self.assertAlmostEqual((lo - v0) + (hi - lo) / 2, size / 2, places=4)
        # The well sits 4 m from the plot's west side and 4 m from its north
        # side (y grows downwards), its label beside it.
        c = root.find(f"{NS}circle")
        self.assertAlmostEqual(float(c.get("cx")) - min(xs), 4.0, places=4)
        self.assertAlmostEqual(float(c.get("cy")) - min(ys), 4.0, places=4)
        well = [t for t in root.findall(f"{NS}text") if t.text == "well"][0]
        self.assertAlmostEqual(float(well.get("y")), float(c.get("cy")), places=4)

    def test_refused_outputs_and_colours(self):
        svg = os.path.join(self.dir, "map.svg")
        for args, text in [
            (["-o", os.path.join(self.dir, "map.txt")], "the map is written as .svg or .png"),
            (["-o", os.path.join(self.dir, "map")], "the map is written as .svg or .png"),
        ]:
            with self.subTest(args=args):
                p = run("render", self.db, "SELECT geom FROM g", *args)
                self.assertEqual(p.returncode, 1)
                self.assertIn(text, p.stderr)
        for colour in ("not a colour", "#12", "#ggg", "red;stroke:blue", "rgb(1,2,3)"):
            with self.subTest(colour=colour):
                p = run("render", self.db, "SELECT geom, label, ? FROM g".replace("?", "'" + colour + "'"),
                        "-o", svg)
                self.assertEqual(p.returncode, 1)
                self.assertIn(f"'{colour}' is not a colour", p.stderr)
                self.assertFalse(os.path.exists(svg))
        for colour in ("teal", "#abc", "#a1b2c3", "#a1b2c3d4"):
            with self.subTest(colour=colour):
                p = run("render", self.db, f"SELECT geom, label, '{colour}' FROM g", "-o", svg, "--overwrite")
                self.assertEqual(p.returncode, 0, p.stderr)
        # An existing map is kept unless --overwrite is given.
        p = run("render", self.db, "SELECT geom FROM g", "-o", svg)
        self.assertEqual(p.returncode, 1)
        self.assertIn("already exists", p.stderr)


if __name__ == "__main__":
    harness.main()
