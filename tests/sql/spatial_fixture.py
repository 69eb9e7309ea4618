"""Helpers shared by the spatial-table tests: a spatial database in
autocommit mode (the tests open their own transactions), and a capture of
the library's standard error lines."""
import contextlib
import ctypes
import os
import sys
import tempfile

from harness import connect

libc = ctypes.CDLL(None)


def spatial_db(srids=(4326, 3003), path=":memory:"):
    con = connect(path)
    con.isolation_level = None
    assert con.execute("SELECT InitSpatialMetaData()").fetchone()[0] == 1
    for srid in srids:
        con.execute("INSERT INTO spatial_ref_sys VALUES (?, 'epsg', ?, 'test', '+proj=longlat')", (srid, srid))
    return con


@contextlib.contextmanager
def fd_lines(fd):
    """Collects what is written on file descriptor fd (2 standard error, 1
    standard output) into the yielded list, one item per line."""
    sys.stdout.flush()
    sys.stderr.flush()
    libc.fflush(None)
    saved = os.dup(fd)
    lines = []
    with tempfile.TemporaryFile() as f:
        os.dup2(f.fileno(), fd)
        try:
            yield lines
        finally:
            libc.fflush(None)  # the library's buffered stdout
            os.dup2(saved, fd)
            os.close(saved)
            f.seek(0)
            lines.extend(f.read().decode("utf-8", "replace").splitlines())


def stderr_lines():
    return fd_lines(2)


def stdout_lines():
    return fd_lines(1)


def one(con, sql, params=()):
    return con.execute(sql, params).fetchone()[0]


def schema(con, tbl_name=None):
    """{name: sql} of the schema objects (of one table when given)."""
    if tbl_name is None:
        rows = con.execute("SELECT name, sql FROM sqlite_master").fetchall()
    else:
        rows = con.execute("SELECT name, sql FROM sqlite_master WHERE tbl_name = ?", (tbl_name,)).fetchall()
    return dict(rows)


def triggers(con, tbl_name):
    return sorted(r[0] for r in con.execute(
        "SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ?", (tbl_name,)))
