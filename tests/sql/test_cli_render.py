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

    def render(self, sql, *options):
        svg = os.path.join(self.dir, "map.svg")
        p = run("render", self.db, sql, "-o", svg, "--overwrite", *options)
        self.assertEqual(p.returncode, 0, p.stderr)
        return ET.parse(svg).getroot()

    def test_small_plot_at_utm_coordinates(self):
        root = self.render("SELECT geom, label, colour FROM g")
        # The picture is in pixels and scales to its window; the map group
        # turns map units into pixels.
        self.assertEqual(root.get("width"), "100%")
        vx, vy, vw, vh = numbers(root.get("viewBox"))
        self.assertEqual((vx, vy, vw), (0, 0, 1000))
        group = root.find(f"{NS}g[@class='map']")
        scale = numbers(re.search(r"scale\(([^)]*)\)", group.get("transform")).group(1))[0]
        ring = numbers(group.find(f"{NS}path").get("d"))
        xs, ys = ring[0::2], ring[1::2]
        # The plot is a 16 m square filling the view but for the margin, on
        # both axes.
        for lo, hi, size in ((min(xs), max(xs), vw), (min(ys), max(ys), vh)):
            self.assertAlmostEqual(hi - lo, 16.0, places=4)
            self.assertGreater(lo * scale, 0)
            self.assertLess(hi * scale, size)
            self.assertAlmostEqual((lo + hi) / 2 * scale, size / 2, delta=0.5)
        # The well sits 4 m from the plot's west side and 4 m from its north
        # side (y grows downwards), its label beside it.
        c = group.find(f"{NS}circle")
        self.assertAlmostEqual(float(c.get("cx")) - min(xs), 4.0, places=4)
        self.assertAlmostEqual(float(c.get("cy")) - min(ys), 4.0, places=4)
        well = [t for t in root.iter(f"{NS}text") if t.text == "well"][0]
        self.assertAlmostEqual(float(well.get("y")), float(c.get("cy")) * scale + 4, delta=1)
        self.assertGreater(float(well.get("x")), float(c.get("cx")) * scale)

    def test_title_legend_scale_and_labels(self):
        con = harness.connect(self.db)
        con.execute("SELECT InitSpatialMetaData()")
        con.execute("INSERT INTO spatial_ref_sys VALUES (32632, 'epsg', 32632, 'WGS 84 / UTM zone 32N', "
                    "'+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs')")
        con.execute("CREATE TABLE p (geom BLOB, label TEXT, colour TEXT, kind TEXT)")
        rows = [(harness.blob(("POINT", (500000.0 + 100 * i, 5000000.0)), 32632), f"well {i}",
                 "#3366cc" if i % 2 else "orange", "deep" if i % 2 else "shallow") for i in range(10)]
        # Ten labels on top of each other: only some of them can be drawn.
        rows += [(harness.blob(("POINT", (500450.0, 5000300.0 + 0.01 * i)), 32632), f"crowded {i}", None, None)
                 for i in range(10)]
        con.executemany("INSERT INTO p VALUES (?, ?, ?, ?)", rows)
        con.commit()
        con.close()
        root = self.render("SELECT geom, label, colour, kind FROM p", "--title", "Wells & springs",
                           "--legend-column", "kind")
        title = root.find(f"{NS}text[@class='title']")
        self.assertEqual(title.text, "Wells & springs")
        legend = root.find(f"{NS}g[@class='legend']")
        self.assertEqual([t.text for t in legend.iter(f"{NS}text")], ["shallow", "deep"])
        self.assertEqual([r.get("fill") for r in legend.findall(f"{NS}rect")][1:], ["orange", "#3366cc"])
        # 954 m (with the margins) across a 1000 px map: a fifth is 191 m,
        # rounded down to a 100 m bar.
        bar = root.find(f"{NS}g[@class='scale']")
        self.assertEqual(bar.find(f"{NS}text").text, "100 m")
        group = root.find(f"{NS}g[@class='map']")
        scale = numbers(re.search(r"scale\(([^)]*)\)", group.get("transform")).group(1))[0]
        self.assertAlmostEqual(float(bar.find(f"{NS}rect").get("width")), 100 * scale, delta=0.01)
        labels = [t for t in root.iter(f"{NS}text") if t.get("class") == "halo" and t.text != "100 m"]
        self.assertEqual(sum(t.text.startswith("well") for t in labels), 10)
        crowded = [t for t in labels if t.text.startswith("crowded")]
        self.assertGreaterEqual(len(crowded), 1)
        self.assertLess(len(crowded), 10)
        # The legend column must be one of the query's.
        p = run("render", self.db, "SELECT geom, label, colour FROM p", "-o", os.path.join(self.dir, "x.svg"),
                "--legend-column", "nope")
        self.assertEqual(p.returncode, 1)
        self.assertIn("no column 'nope'", p.stderr)

    def test_png(self):
        if not shutil.which("rsvg-convert"):
            self.skipTest("rsvg-convert is not installed")
        png = os.path.join(self.dir, "map.png")
        p = run("render", self.db, "SELECT geom, NULL, colour FROM g", "-o", png, "--width", "400")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["map.png", "t.sqlite"])  # no temporary file left
        with open(png, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        # The plot's fill in the middle of the picture, the background in a
        # corner.
        def pixel(x, y):
            return subprocess.run(["convert", png, "-format", f"%[hex:p{{{x},{y}}}]", "info:"], capture_output=True,
                                  text=True, timeout=60).stdout.strip()[:6].upper()
        self.assertEqual(pixel(200, 200), "AABBCC")
        self.assertEqual(pixel(2, 2), "F8F6F0")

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
