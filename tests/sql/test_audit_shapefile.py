"""VirtualShape values with their storage classes, table names that need
quoting, and files from the library's writer that pyshp must read exactly:
texts cut to their field in a multi-byte charset, and the extent in the
headers."""
import os
import shutil
import tempfile
import unittest

import shapefile

import harness
from harness import Error, connect, run_cases
from test_virtual_shape import write_with_library


class AuditShapefileTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nerita_ashp_")
        self.con = connect()

    def tearDown(self):
        self.con.close()
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_storage_class_of_every_column_kind(self):
        base = self.path("kinds")
        w = shapefile.Writer(base, shapeType=shapefile.POINT)
        w.field("txt", "C", 6)
        w.field("whole", "N", 18, 0)
        w.field("wide", "N", 19, 0)
        w.field("dec", "N", 8, 2)
        w.field("flt", "F", 10, 3)
        w.field("day", "D")
        w.field("ok", "L")
        w.point(1, 2)
        w.record("ab", 12, 13, 1.25, 2.5, "20091231", True)
        w.null()
        w.record("", 0, 0, 0, 0, "20090230", False)
        w.close()
        self.con.execute(f"CREATE VIRTUAL TABLE k USING VirtualShape('{base}', 'CP1252', 4326)")
        run_cases(self, self.con, [
            ("SELECT typeof(PKUID) || typeof(Geometry) FROM k WHERE PKUID = 1", "integerblob"),
            ("SELECT typeof(Geometry) FROM k WHERE PKUID = 2", "null"),
            ("SELECT txt FROM k WHERE PKUID = 1", "ab"),
            ("SELECT txt FROM k WHERE PKUID = 2", ""),
            ("SELECT whole FROM k WHERE PKUID = 1", 12),
            ("SELECT wide FROM k WHERE PKUID = 1", 13.0),
            ("SELECT dec FROM k WHERE PKUID = 1", 1.25),
            ("SELECT flt FROM k WHERE PKUID = 1", 2.5),  # F 10 wide reads as a double too
            ("SELECT day FROM k WHERE PKUID = 1", 2455196.5),
            ("SELECT day FROM k WHERE PKUID = 2", None),  # 30 February
            ("SELECT ok FROM k WHERE PKUID = 1", 1),
            ("SELECT ok FROM k WHERE PKUID = 2", 0),
            ("SELECT SRID(Geometry) FROM k WHERE PKUID = 1", 4326),
        ])

    def test_table_names_that_need_quoting(self):
        base = self.path("q")
        w = shapefile.Writer(base, shapeType=shapefile.POINT)
        w.field("id", "N", 3)
        w.point(0, 0)
        w.record(7)
        w.close()
        self.con.execute(f'CREATE VIRTUAL TABLE "we""ird) t" USING VirtualShape(\'{base}\', CP1252, -1)')
        self.con.execute(f'CREATE VIRTUAL TABLE "gone"")" USING VirtualShape(\'{base}_none\', CP1252, -1)')
        run_cases(self, self.con, [
            ('SELECT id FROM "we""ird) t"', 7),
            ('SELECT count(*) FROM "gone"")"', 0),
            # Writes fail with the engine's read-only error, on either kind of table.
            ('INSERT INTO "we""ird) t" (id) VALUES (1)', Error("readonly")),
            ('INSERT INTO "gone"")" (PKUID) VALUES (1)', Error("readonly")),
        ])
        self.assertEqual([r[1] for r in self.con.execute('PRAGMA table_info("gone"")")')], ["PKUID", "Geometry"])

    def test_writer_texts_cut_to_whole_characters_read_by_pyshp(self):
        base = self.path("cut")
        fields = [("t", "C", 5, 0), ("n", "N", 3, 0)]
        rows = [(("POINT", (0, 0)), ["ééé", 1]), (("POINT", (1, 1)), ["ab€x", 2]), (("POINT", (2, 2)), ["ok", 3])]
        self.assertEqual(write_with_library(base, 1, fields, rows, "UTF-8"), [])
        r = shapefile.Reader(base, encoding="utf-8")
        self.assertEqual([list(x) for x in r.records()], [["éé", 1], ["ab€", 2], ["ok", 3]])
        r.close()
        self.con.execute(f"CREATE VIRTUAL TABLE cut USING VirtualShape('{base}', 'UTF-8', -1)")
        self.assertEqual(self.con.execute("SELECT group_concat(t, '|') FROM cut").fetchone(), ("éé|ab€|ok",))

    def test_header_extent_covers_only_written_geometries(self):
        base = self.path("extent")
        rows = [(("POINT", (1, 2)), [1]), (("LINESTRING", [(500, 500), (600, -600)]), [2]),
                (None, [3]), (("POINT", (-3, 4)), [4])]
        errors = write_with_library(base, 1, [("id", "N", 3, 0)], rows)
        self.assertEqual(errors, ["a POINT is expected, but there is no POINT in geometry"])
        r = shapefile.Reader(base)
        self.assertEqual(len(r), 3)
        self.assertEqual(list(r.bbox), [-3, 2, 1, 4])
        self.assertEqual([x[0] for x in r.records()], [1, 3, 4])
        r.close()


if __name__ == "__main__":
    harness.main()
