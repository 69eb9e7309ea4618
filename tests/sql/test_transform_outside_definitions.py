"""Reference-system definitions are outside input: a spatial_ref_sys row
naming a FIFO (as an "+init=" file or a grid) makes "Transform" answer NULL
at once instead of blocking, and PROJ_NETWORK=ON in the host's environment
does not make PROJ fetch grids over the network (only the library's own
NERITA_PROJ_NETWORK=ON does).  Every run is a subprocess under a timeout, so
a hang fails the test instead of stalling the suite."""
import http.server
import json
import os
import subprocess
import tempfile
import threading
import unittest

import harness

WGS84 = "+proj=longlat +datum=WGS84 +no_defs"
MISSING_GRID = "nerita_test_missing_grid.tif"

# Runs Transform(POINT(10 50) in SRID 4326, target) for each (srid, proj4text)
# and prints the answers as JSON: "null" or the hex of the BLOB.
CHILD = r"""
import json, sqlite3, sys
con = sqlite3.connect(":memory:")
con.enable_load_extension(True)
con.load_extension(sys.argv[1])
con.execute("CREATE TABLE spatial_ref_sys (srid INTEGER PRIMARY KEY, auth_name TEXT, auth_srid INTEGER, "
            "ref_sys_name TEXT, proj4text TEXT)")
rows = json.loads(sys.argv[2])
con.executemany("INSERT INTO spatial_ref_sys VALUES (?, 'test', ?, NULL, ?)", [(s, s, t) for s, t in rows])
out = []
for srid, _ in rows:
    if srid == 4326:
        continue
    v = con.execute("SELECT Transform(GeomFromText('POINT(10 50)', 4326), ?)", (srid,)).fetchone()[0]
    out.append(None if v is None else v.hex())
print("RESULT " + json.dumps(out))
"""


def run_child(rows, env_extra=None, timeout=30):
    env = dict(os.environ)
    env.pop("PROJ_NETWORK", None)
    env.pop("NERITA_PROJ_NETWORK", None)
    env.update(env_extra or {})
    p = subprocess.run(["/usr/bin/python3", "-c", CHILD, harness.LIB, json.dumps(rows)], capture_output=True,
                       text=True, timeout=timeout, env=env)
    lines = [l for l in p.stdout.splitlines() if l.startswith("RESULT ")]
    if p.returncode != 0 or not lines:
        raise AssertionError(f"child failed ({p.returncode}): {p.stderr[-2000:]}")
    return json.loads(lines[-1][len("RESULT "):])


class RecordingServer:
    """A loopback HTTP server that answers 404 and records every request."""

    def __init__(self):
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def _any(self):
                outer.requests.append(self.path)
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()

            do_GET = do_HEAD = _any

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()


class OutsideDefinitions(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.fifo = os.path.join(self.dir.name, "fifo")
        os.mkfifo(self.fifo)

    def tearDown(self):
        self.dir.cleanup()

    def test_fifo_definitions_answer_null_at_once(self):
        rows = [(4326, WGS84),
                (9001, f"+init={self.fifo}:x"),
                (9002, f"+proj=longlat +ellps=GRS80 +nadgrids={self.fifo} +no_defs"),
                (9003, f"+proj=longlat +ellps=GRS80 +nadgrids=@{self.fifo},@null +no_defs"),
                (9004, f"+init={self.dir.name}:x"),  # a directory
                (9005, "+proj=longlat +ellps=GRS80 +nadgrids=/dev/zero +no_defs"),
                (32632, "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs")]
        got = run_child(rows, timeout=60)
        self.assertEqual([got[0], got[1], got[3], got[4]], [None, None, None, None])
        # An optional grid ("@") that cannot be opened is passed over like a
        # missing one, leaving "@null"; an ordinary definition still works.
        self.assertIsNotNone(got[2])
        self.assertIsNotNone(got[5])

    def test_regular_init_files_still_work(self):
        init = os.path.join(self.dir.name, "mine")
        with open(init, "w") as f:
            f.write("<1> +proj=utm +zone=32 +datum=WGS84 +units=m +no_defs <>\n")
        got = run_child([(4326, WGS84), (9001, f"+init={init}:1"),
                         (32632, "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs")])
        self.assertIsNotNone(got[0])
        self.assertEqual(got[0][12:], got[1][12:])  # the same BLOB but for the SRID

    def test_host_network_setting_does_not_reach_the_network(self):
        rows = [(4326, WGS84), (9010, f"+proj=longlat +ellps=GRS80 +nadgrids={MISSING_GRID} +no_defs")]
        cache = os.path.join(self.dir.name, "writable")
        os.mkdir(cache)
        with RecordingServer() as server:
            env = {"PROJ_NETWORK": "ON", "PROJ_NETWORK_ENDPOINT": server.url, "PROJ_USER_WRITABLE_DIRECTORY": cache,
                   "XDG_DATA_HOME": cache, "HOME": self.dir.name}
            self.assertEqual(run_child(rows, env), [None])
            self.assertEqual(server.requests, [])
            # The library's own switch lets PROJ try: this is what the
            # server would have seen.
            env["NERITA_PROJ_NETWORK"] = "ON"
            self.assertEqual(run_child(rows, env), [None])
            self.assertTrue(any(MISSING_GRID in r for r in server.requests), server.requests)


if __name__ == "__main__":
    unittest.main()
