"""Installing the library: `cmake --install` into a temporary prefix gives a
pkg-config file naming both the library and the system SQLite, a C host built
only from the installed files works, and the library exports no engine
functions of its own."""
import os
import shutil
import subprocess
import tempfile
import unittest

import harness

BUILD_DIR = os.environ.get("NERITA_BUILD_DIR")


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=120, **kw)


class InstallTest(unittest.TestCase):
    def test_exports_no_engine_functions(self):
        p = run(["nm", "-D", "--defined-only", harness.LIB])
        if p.returncode != 0:
            self.skipTest("nm not available")
        names = {line.split()[-1] for line in p.stdout.splitlines() if line.strip()}
        engine = sorted(n for n in names if n.startswith("sqlite3_") and n != "sqlite3_extension_init")
        self.assertEqual(engine, [])
        for name in ("sqlite3_extension_init", "nerita_init", "nerita_version", "neritaversion",
                     "orbeFromNeritaBlobWkb", "orbeImport64", "orbeAddRingToPolyg", "math_round"):
            self.assertIn(name, names)
        self.assertNotIn("connection_auto_init", names)

    def test_installed_host_builds_with_pkg_config(self):
        if not BUILD_DIR or not shutil.which("pkg-config") or not shutil.which("cmake"):
            self.skipTest("needs the build tree, cmake and pkg-config")
        cc = shutil.which("cc") or shutil.which("gcc")
        if not cc:
            self.skipTest("no C compiler")
        with tempfile.TemporaryDirectory() as prefix:
            p = run(["cmake", "--install", BUILD_DIR, "--prefix", prefix])
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
            pcs = [os.path.join(d, f) for d, _, fs in os.walk(prefix) for f in fs if f == "nerita.pc"]
            self.assertEqual(len(pcs), 1, pcs)
            self.assertTrue(os.path.exists(os.path.join(prefix, "include", "nerita.h")))
            env = dict(os.environ, PKG_CONFIG_PATH=os.path.dirname(pcs[0]))
            # The .pc file was written for the configured prefix; point it at
            # this one.
            flags_cmd = ["pkg-config", "--define-variable=prefix=" + prefix]
            libs = run(flags_cmd + ["--libs", "nerita"], env=env)
            self.assertEqual(libs.returncode, 0, libs.stderr)
            words = libs.stdout.split()
            self.assertIn("-lnerita", words)
            self.assertIn("-lsqlite3", words)
            cflags = run(flags_cmd + ["--cflags", "nerita"], env=env).stdout.split()
            host = os.path.join(prefix, "host")
            src = os.path.join(harness.SOURCE_DIR, "examples", "host.c")
            # Against an instrumented library the host is instrumented too:
            # a plain program with the sanitizer runtime preloaded can hang
            # at exit in other libraries' destructors.
            san = ["-fsanitize=address,undefined"] if harness.SANITIZED else []
            p = run([cc, *san, src, *cflags, *words, "-o", host])
            self.assertEqual(p.returncode, 0, p.stderr)
            libdir = os.path.dirname(os.path.dirname(pcs[0]))
            run_env = dict(os.environ, LD_LIBRARY_PATH=libdir)
            run_env.pop("LD_PRELOAD", None)
            p = run([host], env=run_env)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertTrue(p.stdout.startswith("nerita_version()=2.3.1|geos_version()="), p.stdout)
            ldd = run(["ldd", host], env=run_env)
            if ldd.returncode == 0:
                self.assertIn(os.path.join(libdir, "libnerita.so"), ldd.stdout)


if __name__ == "__main__":
    harness.main()
