"""Helpers shared by the spatial-table tests: a spatial database in
autocommit mode (the tests open their own transactions), and the schema and
triggers of a table."""
from harness import connect


def spatial_db(srids=(4326, 3003), path=":memory:"):
    con = connect(path)
    con.isolation_level = None
    assert con.execute("SELECT InitSpatialMetaData()").fetchone()[0] == 1
    for srid in srids:
        con.execute("INSERT INTO spatial_ref_sys VALUES (?, 'epsg', ?, 'test', '+proj=longlat')", (srid, srid))
    return con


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
