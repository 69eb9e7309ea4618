"""An install under another prefix: the nerita program runs from there
without a library path, and nerita.pc names that prefix."""
import os
import shutil
import subprocess
import tempfile
import unittest

import harness

BUILD = os.environ.get("NERITA_BUILD_DIR", os.path.join(harness.SOURCE_DIR, "build"))


class InstallTest(unittest.TestCase):
    def test_install_under_a_prefix(self):
        prefix = tempfile.mkdtemp(prefix="nerita-install-")
        try:
            p = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], capture_output=True, text=True,
                               timeout=300)
            self.assertEqual(p.returncode, 0, p.stderr)
            env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
            db = os.path.join(prefix, "t.sqlite")
            p = subprocess.run([os.path.join(prefix, "bin", "nerita"), "sql", db, "SELECT nerita_version()",
                                "--init"], capture_output=True, text=True, timeout=60, env=env)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertTrue(p.stdout.strip())
            pcs = [os.path.join(d, f) for d, _, fs in os.walk(prefix) for f in fs if f == "nerita.pc"]
            self.assertEqual(len(pcs), 1)
            p = subprocess.run(["pkg-config", "--variable=prefix", "nerita"], capture_output=True, text=True,
                               env=dict(env, PKG_CONFIG_PATH=os.path.dirname(pcs[0])), timeout=60)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertEqual(os.path.realpath(p.stdout.strip()), os.path.realpath(prefix))
            self.assertTrue(os.path.exists(os.path.join(harness.SOURCE_DIR, "LICENSE")))
            # The view page and OpenLayers, where the installed nerita view looks.
            page = os.path.join(prefix, "share", "nerita", "view_page")
            wanted = ["index.html", "view.js"]
            if os.path.isdir(os.path.join(harness.SOURCE_DIR, "tools", "cli", "view_page", "node_modules", "ol")):
                wanted += ["node_modules/ol/dist/ol.js", "node_modules/ol/ol.css"]
            for name in wanted:
                self.assertTrue(os.path.isfile(os.path.join(page, name)), name)
        finally:
            shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    harness.main()
