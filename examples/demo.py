"""Nerita demo: a spatial database built and queried from SQL.

Run with scripts/demo; everything it writes goes to demo-output/.
"""
import os
import sqlite3
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LIB = os.environ.get("NERITA_LIB", os.path.join(ROOT, "build", "libnerita.so"))
OUT = os.path.join(ROOT, "demo-output")


def main():
    os.makedirs(OUT, exist_ok=True)
    path = os.path.join(OUT, "demo.sqlite")
    if os.path.exists(path):
        os.remove(path)
    con = sqlite3.connect(path)
    con.enable_load_extension(True)
    con.load_extension(LIB)
    sys.stdout.flush()
    version, geos, proj = con.execute("SELECT nerita_version(), geos_version(), proj4_version()").fetchone()
    print(f"\nNerita {version} on SQLite {sqlite3.sqlite_version}, GEOS {geos}, PROJ {proj}")
    con.close()


if __name__ == "__main__":
    main()
