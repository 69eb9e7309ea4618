"""nerita view: the server's endpoints (layers, features by bounding box
through the R*Tree index, the row cap, reprojection to WGS 84, the served
folder's bounds, the Host check, the loopback-only socket, a clean stop), and
the page in headless Chromium driven through the DevTools protocol: the page
loads, the layer draws (pixels of a screenshot), a click shows the
attributes."""
import base64
import http.client
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest
import urllib.request
import zlib

import harness

BUILD = os.environ.get("NERITA_BUILD_DIR", os.path.join(harness.SOURCE_DIR, "build"))
NERITA = os.path.join(BUILD, "tools", "nerita")
PAGE = os.path.join(harness.SOURCE_DIR, "tools", "cli", "view_page")
CHROMIUM = "/usr/bin/chromium"
HAS_OL = os.path.isfile(os.path.join(PAGE, "node_modules", "ol", "dist", "ol.js"))
JS_DIR = os.path.join(harness.SOURCE_DIR, "tests", "js")


def validate_geojson(text):
    """The @placemarkio/check-geojson verdict ("ok" or "FAIL ..."), None
    when node or tests/js/node_modules is missing."""
    node = shutil.which("node")
    if not node or not os.path.isdir(os.path.join(JS_DIR, "node_modules", "@placemarkio", "check-geojson")):
        return None
    script = ("const {check} = require('@placemarkio/check-geojson');"
              "let s = ''; process.stdin.on('data', d => s += d);"
              "process.stdin.on('end', () => { try { check(s); console.log('ok'); }"
              " catch (e) { console.log('FAIL ' + JSON.stringify(e.issues || e.message)); } });")
    p = subprocess.run([node, "-e", script], input=text, capture_output=True, text=True, cwd=JS_DIR, timeout=60)
    return p.stdout.strip()


def make_db(path):
    con = harness.connect(path)
    con.execute("SELECT InitSpatialMetaData()")
    con.execute("INSERT INTO spatial_ref_sys VALUES (4326, 'epsg', 4326, 'WGS 84', "
                "'+proj=longlat +datum=WGS84 +no_defs')")
    con.execute("CREATE TABLE towns (id INTEGER PRIMARY KEY, name TEXT, pop REAL)")
    con.execute("SELECT AddGeometryColumn('towns', 'geom', 4326, 'POINT', 2)")
    con.execute("SELECT CreateSpatialIndex('towns', 'geom')")
    con.executemany("INSERT INTO towns (name, pop, geom) VALUES (?, ?, MakePoint(?, ?, 4326))",
                    [("Zürich", 421.9, 8.54, 47.37), ("Bern", 134.6, 7.44, 46.95),
                     ("Genève", 203.8, 6.14, 46.20)] +
                    [("grid%d" % i, i, 20 + i * 0.01, 10.0) for i in range(10)])
    # A projected layer without an index, and a reference system the file
    # does not hold (the view must add it without changing the file).
    con.execute("CREATE TABLE parcels (fid INTEGER PRIMARY KEY, owner TEXT)")
    con.execute("INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text) VALUES "
                "(32632, 'epsg', 32632, 'WGS 84 / UTM zone 32N', '+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs')")
    con.execute("SELECT AddGeometryColumn('parcels', 'shape', 32632, 'POLYGON', 2)")
    con.execute("INSERT INTO parcels (owner, shape) VALUES ('Muster', GeomFromText("
                "'POLYGON((500000 5200000, 500100 5200000, 500100 5200100, 500000 5200100, 500000 5200000))', 32632))")
    con.commit()
    con.close()


class Server:
    def __init__(self, db, *extra, env=None):
        self.proc = subprocess.Popen([NERITA, "view", db, "--port", "0", *extra], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, env=env)
        line = self.proc.stdout.readline()
        if "http://127.0.0.1:" not in line:
            self.proc.kill()
            raise AssertionError("no URL printed: %r %r" % (line, self.proc.stderr.read()))
        self.url = line[line.index("http://"):].split()[0]
        self.port = int(self.url.rsplit(":", 1)[1].strip("/"))

    def get(self, path, host=None):
        con = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        con.putrequest("GET", path, skip_host=True)
        con.putheader("Host", host or "127.0.0.1:%d" % self.port)
        con.endheaders()
        r = con.getresponse()
        body = r.read()
        con.close()
        return r.status, r.getheader("Content-Type"), body

    def json(self, path):
        status, _, body = self.get(path)
        assert status == 200, (status, body)
        return json.loads(body)

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            out, err = self.proc.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
        return self.proc.returncode, out, err


class ViewServerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nerita-view-")
        self.db = os.path.join(self.dir, "t.sqlite")
        make_db(self.db)
        # A page folder of its own, with a link that leads outside it.
        self.page = os.path.join(self.dir, "page")
        os.makedirs(os.path.join(self.page, "node_modules", "ol", "dist"))
        for name, text in [("index.html", "<html>page</html>"), ("view.js", "// js"), ("package.json", "{}"),
                           ("node_modules/ol/dist/ol.js", "var ol = {};"), ("node_modules/ol/ol.css", "a{}")]:
            with open(os.path.join(self.page, name), "w") as f:
                f.write(text)
        with open(os.path.join(self.dir, "secret.js"), "w") as f:
            f.write("secret")
        os.symlink(os.path.join(self.dir, "secret.js"), os.path.join(self.page, "node_modules", "ol", "leak.js"))
        self.server = None

    def tearDown(self):
        if self.server:
            self.server.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, *extra):
        env = dict(os.environ, NERITA_VIEW_PAGE=self.page)
        self.server = Server(self.db, *extra, env=env)
        return self.server

    def test_layers_and_features(self):
        s = self.start()
        layers = s.json("/layers")["layers"]
        self.assertEqual([(l["name"], l["type"], l["srid"], l["indexed"], l["reprojected"]) for l in layers],
                         [("parcels.shape", "POLYGON", 32632, False, True),
                          ("towns.geom", "POINT", 4326, True, False)])
        w, s_, e, n = layers[1]["extent"]
        self.assertAlmostEqual(w, 6.14, places=4)
        self.assertAlmostEqual(n, 47.37, places=4)
        self.assertAlmostEqual(e, 20.09, places=4)
        # The UTM parcel's extent is in longitude/latitude (9 E is zone 32's meridian).
        pw, ps, pe, pn = layers[0]["extent"]
        self.assertAlmostEqual(pw, 9.0, places=3)
        self.assertTrue(46.9 < ps < pn < 47.0, layers[0]["extent"])

        fc = s.json("/features?layer=towns.geom&bbox=6,46,9,48")
        self.assertEqual(fc["type"], "FeatureCollection")
        self.assertIs(fc["truncated"], False)
        by_name = {f["properties"]["name"]: f for f in fc["features"]}
        self.assertEqual(sorted(by_name), ["Bern", "Genève", "Zürich"])
        z = by_name["Zürich"]
        self.assertEqual(z["type"], "Feature")
        self.assertEqual(z["geometry"], {"type": "Point", "coordinates": [8.54, 47.37]})
        self.assertEqual(z["properties"], {"id": 1, "name": "Zürich", "pop": 421.9})
        self.assertEqual(s.json("/features?layer=towns.geom&bbox=0,0,1,1")["features"], [])

        parcel = s.json("/features?layer=parcels.shape&bbox=8.9,46,9.1,48")["features"]
        self.assertEqual(len(parcel), 1)
        self.assertEqual(parcel[0]["properties"], {"fid": 1, "owner": "Muster"})
        ring = parcel[0]["geometry"]["coordinates"][0]
        self.assertAlmostEqual(ring[0][0], 9.0, places=5)
        self.assertEqual(s.json("/features?layer=parcels.shape&bbox=10,46,11,48")["features"], [])
        for layer, bbox in (("towns.geom", "6,46,9,48"), ("parcels.shape", "8.9,46,9.1,48")):
            status, ctype, body = s.get("/features?layer=%s&bbox=%s" % (layer, bbox))
            self.assertEqual(ctype, "application/geo+json")
            self.assertIn(validate_geojson(body.decode()), ("ok", None), layer)
        # Reading did not write: the file holds no new reference system.
        con = harness.connect(self.db)
        self.assertEqual(con.execute("SELECT count(*) FROM spatial_ref_sys").fetchone()[0], 2)
        con.close()

    def test_bbox_goes_through_the_index(self):
        # Bern's entry is taken out of the R*Tree: a search through the
        # index no longer finds it, a scan of the table would.
        con = harness.connect(self.db)
        con.execute("DELETE FROM idx_towns_geom WHERE pkid = 2")
        con.commit()
        con.close()
        s = self.start()
        names = {f["properties"]["name"] for f in s.json("/features?layer=towns.geom&bbox=6,46,9,48")["features"]}
        self.assertEqual(names, {"Zürich", "Genève"})

    def test_row_cap(self):
        s = self.start("--max-features", "4")
        fc = s.json("/features?layer=towns.geom&bbox=19,9,21,11")
        self.assertEqual(len(fc["features"]), 4)
        self.assertIs(fc["truncated"], True)
        fc = s.json("/features?layer=towns.geom&bbox=6,46,9,48")
        self.assertEqual(len(fc["features"]), 3)
        self.assertIs(fc["truncated"], False)

    def test_refusals(self):
        s = self.start()
        cases = [
            ("/features?layer=nope.geom&bbox=0,0,1,1", 404),
            ("/features?layer=towns.geom%27--&bbox=0,0,1,1", 404),
            ("/features?layer=idx_towns_geom.xmin", 404),
            ("/features?bbox=0,0,1,1", 400),
            ("/features?layer=towns.geom&bbox=1,2,3", 400),
            ("/features?layer=towns.geom&bbox=3,0,1,1", 400),
            ("/features?layer=towns.geom&bbox=0,0,1,nan", 400),
            ("/ol/../package.json", 404),
            ("/ol/%2e%2e/package.json", 404),
            ("/ol/dist/../../../package.json", 404),
            ("/ol//etc/passwd", 404),
            ("/ol/leak.js", 404),
            ("/ol/dist", 404),
            ("/package.json", 404),
            ("/nothing", 404),
        ]
        for path, status in cases:
            with self.subTest(path=path):
                self.assertEqual(s.get(path)[0], status)
        self.assertEqual(s.get("/ol/dist/ol.js")[:2], (200, "text/javascript; charset=utf-8"))
        self.assertEqual(s.get("/")[2], b"<html>page</html>")
        self.assertEqual(s.get("/layers", host="attacker.example:%d" % s.port)[0], 403)
        # Whole features (a layer name with an SQL fragment never reaches SQL).
        self.assertEqual(s.json("/features?layer=towns.geom")["truncated"], False)

    def test_loopback_only_and_clean_stop(self):
        s = self.start()
        # The listening socket's local address in /proc/net/tcp: 127.0.0.1.
        with open("/proc/net/tcp") as f:
            rows = [line.split() for line in f.readlines()[1:]]
        listening = [r[1] for r in rows if r[3] == "0A" and int(r[1].split(":")[1], 16) == s.port]
        self.assertEqual(listening, ["0100007F:%04X" % s.port])
        # A silent connection does not hold the others up.
        idle = socket.create_connection(("127.0.0.1", s.port))
        self.assertEqual(s.get("/layers")[0], 200)
        idle.close()
        rc, out, err = s.stop(signal.SIGINT)
        self.assertEqual(rc, 0, err)
        self.assertIn("stopped", out)

    def test_errors(self):
        p = subprocess.run([NERITA, "view", os.path.join(self.dir, "missing.sqlite")], capture_output=True,
                           text=True, timeout=60)
        self.assertEqual(p.returncode, 1)
        p = subprocess.run([NERITA, "view", self.db, "--port", "70000"], capture_output=True, text=True,
                           timeout=60, env=dict(os.environ, NERITA_VIEW_PAGE=self.page))
        self.assertEqual(p.returncode, 1)
        self.assertIn("--port", p.stderr)


# ---- the page in a browser ---------------------------------------------------------


class DevTools:
    """A minimal DevTools protocol client over a websocket (RFC 6455)."""

    def __init__(self, ws_url):
        rest = ws_url[len("ws://"):]
        hostport, path = rest.split("/", 1)
        host, port = hostport.split(":")
        self.sock = socket.create_connection((host, int(port)), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET /%s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, hostport, key))
                          .encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise AssertionError("websocket handshake failed")
            head += chunk
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise AssertionError(head)
        self.buffer = head.split(b"\r\n\r\n", 1)[1]
        self.next_id = 0

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise AssertionError("websocket closed")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def _frame(self):
        b0, b1 = self._read(2)
        length = b1 & 0x7F
        if length == 126:
            length = struct.unpack(">H", self._read(2))[0]
        elif length == 127:
            length = struct.unpack(">Q", self._read(8))[0]
        return b0 & 0x80, b0 & 0x0F, self._read(length)

    def _message(self):
        data = b""
        while True:
            fin, opcode, payload = self._frame()
            if opcode == 8:
                raise AssertionError("websocket closed")
            if opcode in (0, 1, 2):
                data += payload
                if fin:
                    return json.loads(data)

    def call(self, method, **params):
        self.next_id += 1
        payload = json.dumps({"id": self.next_id, "method": method, "params": params}).encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        else:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))
        while True:
            message = self._message()
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise AssertionError(message["error"])
                return message["result"]

    def evaluate(self, expression):
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        return r["result"].get("value")

    def wait_for(self, expression, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.2)
        raise AssertionError("timed out waiting for " + expression)


def png_pixels(data):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + b) & 0xFF
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


@unittest.skipUnless(os.access(CHROMIUM, os.X_OK) and HAS_OL, "needs Debian's chromium and the ol npm package")
class ViewPageInBrowserTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nerita-view-page-")
        self.db = os.path.join(self.dir, "t.sqlite")
        make_db(self.db)
        self.server = Server(self.db)
        profile = os.path.join(self.dir, "profile")
        os.mkdir(profile)
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                 "--remote-debugging-port=0", "--window-size=1000,700", "--force-device-scale-factor=1"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")
        # The browser runs without the sanitizer runtime that the sanitizer
        # build preloads into the tests.
        env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                                                                 "LSAN_OPTIONS")}
        self.browser = subprocess.Popen([CHROMIUM, *flags, "about:blank"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, env=env)
        port_file = os.path.join(profile, "DevToolsActivePort")
        deadline = time.time() + 60
        while True:
            if os.path.exists(port_file):
                with open(port_file) as f:
                    text = f.read()
                if text.count("\n") >= 1:
                    break
            if time.time() > deadline or self.browser.poll() is not None:
                raise AssertionError("chromium did not start")
            time.sleep(0.1)
        port = int(text.split()[0])
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=30))
        page = [t for t in targets if t["type"] == "page"][0]
        self.tools = DevTools(page["webSocketDebuggerUrl"])

    def tearDown(self):
        self.tools.sock.close()
        self.browser.terminate()
        try:
            self.browser.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.browser.kill()
            self.browser.wait()
        self.server.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_page_draws_and_shows_attributes(self):
        t = self.tools
        t.call("Page.enable")
        t.call("Page.navigate", url=self.server.url)
        t.wait_for("document.body && document.body.dataset.state === 'ready' && "
                   "window.neritaLayers.length === 2 && "
                   "window.neritaLayers.every(l => l.layer.getSource().getFeatures().length > 0)")
        self.assertEqual(t.evaluate("document.querySelectorAll('#layers input[type=checkbox]').length"), 2)
        self.assertIn("towns.geom", t.evaluate("document.getElementById('layers').textContent"))
        # Zoom to the towns layer (its button), then wait for the render.
        t.evaluate("document.querySelectorAll('#layers button')[1].click()")
        t.wait_for("document.body.dataset.state === 'ready'")
        t.evaluate("new Promise(r => { neritaMap.once('rendercomplete', () => r(true)); neritaMap.render(); })")
        x, y = t.evaluate("(() => { const p = neritaMap.getPixelFromCoordinate(ol.proj.fromLonLat([8.54, 47.37]));"
                          " const r = neritaMap.getTargetElement().getBoundingClientRect();"
                          " return [Math.round(p[0] + r.left), Math.round(p[1] + r.top)]; })()")
        shot = base64.b64decode(t.call("Page.captureScreenshot", format="png")["data"])
        width, height, rows = png_pixels(shot)
        self.assertTrue(0 <= x < width and 0 <= y < height, (x, y, width, height))
        r, g, b = rows[y][x]
        # towns is the second layer: the second colour, #1f77b4.
        self.assertTrue(abs(r - 0x1F) < 40 and abs(g - 0x77) < 40 and abs(b - 0xB4) < 40,
                        "no point drawn at Zürich: %r" % ((r, g, b),))
        if os.environ.get("NERITA_VIEW_SCREENSHOT"):
            with open(os.environ["NERITA_VIEW_SCREENSHOT"], "wb") as f:
                f.write(shot)
        # The background away from every feature stays the plain colour.
        self.assertEqual(rows[height - 5][width - 5], (0xF4, 0xF1, 0xEA))

        for kind in ("mousePressed", "mouseReleased"):
            t.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)
        text = t.wait_for("(() => { const e = document.getElementById('attributes');"
                          " return e.querySelector('table') ? e.textContent : ''; })()")
        self.assertIn("Zürich", text)
        self.assertIn("421.9", text)
        self.assertIn("towns.geom #1", text)

    def test_capped_layer_is_not_asked_for_again_and_again(self):
        # Two features a view: the page says the layer is incomplete, asks
        # again after the view moves, and not in a loop meanwhile.
        self.server.stop()
        self.server = Server(self.db, "--max-features", "2")
        t = self.tools
        t.call("Page.navigate", url=self.server.url)
        t.wait_for("document.body && document.body.dataset.state === 'ready' && window.neritaLayers.length === 2")
        count = "performance.getEntriesByType('resource').filter(e => e.name.includes('/features?layer=towns')).length"
        time.sleep(1.5)
        before = t.evaluate(count)
        time.sleep(1.5)
        self.assertEqual(t.evaluate(count), before)
        self.assertIn("zoom in for all features of towns.geom", t.evaluate("document.getElementById('status').textContent"))
        self.assertEqual(t.evaluate("neritaLayers[1].layer.getSource().getFeatures().length"), 2)
        # Zoomed to the grid points east of the Swiss towns: asked for again.
        t.evaluate("neritaMap.getView().fit(ol.proj.transformExtent([20.02, 9.99, 20.035, 10.01], 'EPSG:4326', "
                   "'EPSG:3857'))")
        t.wait_for(count + " > %d" % before)
        t.wait_for("document.body.dataset.state === 'ready'")
        self.assertGreater(t.evaluate("neritaLayers[1].layer.getSource().getFeatures().length"), 2)



if __name__ == "__main__":
    harness.main()
