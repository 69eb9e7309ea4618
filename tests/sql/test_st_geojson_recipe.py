"""The FeatureCollection recipe of docs/geojson.md, run as written there on a
small table: its output must be JSON (Python's json), each feature's
geometry must be what was stored (shapely), and the whole collection must
pass the @placemarkio/check-geojson validator (node, tests/js; skipped when
node or tests/js/node_modules is missing)."""
import json
import os
import re
import shutil
import subprocess
import unittest

from harness import SOURCE_DIR, connect

DOC = os.path.join(SOURCE_DIR, "docs", "geojson.md")
JS_DIR = os.path.join(SOURCE_DIR, "tests", "js")
ROWS = [(1, "Quay", 120, "POINT(4.35 50.85)"),
        (2, "Ring road", None, "LINESTRING(4.3 50.8, 4.4 50.9, 4.5 50.85)"),
        (3, "Park \"Nord\"", 0, "POLYGON((4 50, 5 50, 5 51, 4 51, 4 50), (4.2 50.2, 4.4 50.2, 4.4 50.4, 4.2 50.2))"),
        (4, "Islands", 7, "MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0)), ((2 2, 3 2, 3 3, 2 2)))"),
        (5, "Unlocated", 1, None),
        (6, "Nowhere", 2, "POINT EMPTY")]


def recipe():
    with open(DOC, encoding="utf-8") as f:
        blocks = re.findall(r"```sql\n(.*?)```", f.read(), re.S)
    return next(b for b in blocks if "FeatureCollection" in b)


def validate_with_node(text):
    node = shutil.which("node")
    if not node or not os.path.isdir(os.path.join(JS_DIR, "node_modules", "@placemarkio", "check-geojson")):
        return None
    script = ("const {check} = require('@placemarkio/check-geojson');"
              "let s = ''; process.stdin.on('data', d => s += d);"
              "process.stdin.on('end', () => { try { check(s); console.log('ok'); }"
              " catch (e) { console.log('FAIL ' + JSON.stringify(e.issues || e.message)); } });")
    p = subprocess.run([node, "-e", script], input=text, capture_output=True, text=True, cwd=JS_DIR, timeout=60)
    return p.stdout.strip()


class FeatureCollectionRecipe(unittest.TestCase):
    def setUp(self):
        self.con = connect()
        self.con.execute("CREATE TABLE places (id INTEGER PRIMARY KEY, name TEXT, population INTEGER, geom BLOB)")
        for i, name, pop, wkt in ROWS:
            self.con.execute("INSERT INTO places VALUES (?, ?, ?, ST_GeomFromText(?, 4326))", (i, name, pop, wkt))

    def test_output_is_a_valid_feature_collection(self):
        text = self.con.execute(recipe()).fetchone()[0]
        doc = json.loads(text)
        self.assertEqual(doc["type"], "FeatureCollection")
        self.assertEqual([f["id"] for f in doc["features"]], [r[0] for r in ROWS])
        from shapely import wkt as shapely_wkt
        from shapely.geometry import shape
        for feature, (i, name, pop, wkt) in zip(doc["features"], ROWS):
            self.assertEqual(feature["type"], "Feature")
            self.assertEqual(feature["properties"], {"name": name, "population": pop})
            if wkt is None:
                self.assertIsNone(feature["geometry"])
            elif wkt.endswith("EMPTY"):
                self.assertEqual(feature["geometry"], {"type": "Point", "coordinates": []})
            else:
                self.assertTrue(shape(feature["geometry"]).equals_exact(shapely_wkt.loads(wkt), 0), name)
        # The empty Point is RFC 7946 but the validator wants two numbers in
        # every position: it is checked on the collection without it.
        self.con.execute("DELETE FROM places WHERE id = 6")
        verdict = validate_with_node(self.con.execute(recipe()).fetchone()[0])
        if verdict is None:
            print("node or tests/js/node_modules is missing (npm ci in tests/js): validator skipped")
        else:
            self.assertEqual(verdict, "ok")

    def test_empty_table(self):
        self.con.execute("DELETE FROM places")
        self.assertEqual(json.loads(self.con.execute(recipe()).fetchone()[0]),
                         {"type": "FeatureCollection", "features": []})


if __name__ == "__main__":
    unittest.main()
