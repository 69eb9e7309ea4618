"""The VirtualText module through SQL: arguments, quoting, line ends, type
guessing, number normalisation, titles and column names, charsets, errors,
read-only writes, rescans in joins, and files generated with Python's csv
module.  Random, truncated, binary and huge-line files are compared with a
byte-level model of the loader written here."""
import csv
import io
import os
import random
import re
import shutil
import sqlite3
import tempfile
import threading
import time
import unittest

import harness
from harness import Error, connect, run_cases

READONLY = "readonly"


class Files:
    """A temporary directory for fixtures written by the tests."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="nerita_text_")
        self.n = 0

    def write(self, data, name=None):
        if isinstance(data, str):
            data = data.encode("utf-8")
        self.n += 1
        path = os.path.join(self.dir, name or f"f{self.n}.txt")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class FifoWriter:
    """Inside the block, a thread opens the FIFO for writing as soon as
    someone opens it for reading, then closes it: a reader that waits on the
    FIFO is let go (and sees an empty file) instead of hanging the test."""

    def __init__(self, path):
        self.path = path
        self.done = threading.Event()

    def _run(self):
        while not self.done.is_set():
            try:
                os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                time.sleep(0.01)

    def __enter__(self):
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.done.set()
        self.thread.join()
        return False


def sql_literal(text):
    return "'" + text.replace("'", "''") + "'"


def create(con, path, *args, name="t", encoding="UTF-8"):
    """Creates table `name` on `path`; extra module arguments go in as written."""
    con.execute(f"DROP TABLE IF EXISTS {name}")
    extra = "".join(", " + a for a in args)
    con.execute(f"CREATE VIRTUAL TABLE {name} USING VirtualText({sql_literal(path)}, {sql_literal(encoding)}{extra})")


def columns(con, name="t"):
    return [(r[1], r[2]) for r in con.execute(f"PRAGMA table_info({name})")]


def rows(con, name="t"):
    return con.execute(f"SELECT * FROM {name}").fetchall()


# ---- a byte-level model of the loader ------------------------------------------

def split_lines(data, sep, quote):
    """Lines of fields (bytes, or None for an empty field) as the loader splits
    them: CR dropped outside quotes, doubled quotes, a last line without a line
    feed kept."""
    lines, fields, cur = [], [], bytearray()
    in_quotes, prev, pending = False, 0, False

    def end_field():
        v = bytes(cur).split(b"\0")[0]
        fields.append(v if v else None)
        cur.clear()

    for c in data:
        if in_quotes:
            if c == quote:
                in_quotes = False
            else:
                cur.append(c)
            prev, pending = c, True
        elif c == 13:
            prev = 13
        elif c == sep:
            end_field()
            prev, pending = c, True
        elif c == quote:
            if prev == quote:
                cur.append(c)
            in_quotes, pending = True, True
        elif c == 10:
            end_field()
            lines.append(fields)
            fields, in_quotes, prev, pending = [], False, 0, False
        else:
            cur.append(c)
            prev, pending = c, True
    if pending:
        end_field()
        lines.append(fields)
    return lines


def trimmed(fields):
    n = len(fields)
    while n and fields[n - 1] is None:
        n -= 1
    return fields[:n]


def classify(v, mark):
    """'int', 'double' or 'text' for a value's bytes."""
    non_digits = [(i, c) for i, c in enumerate(v) if not 48 <= c <= 57]
    if not non_digits:
        return "int"
    if len(non_digits) == 1 and non_digits[0][1] in b"+-" and non_digits[0][0] in (0, len(v) - 1):
        return "int"
    signs = sum(1 for _, c in non_digits if c in b"+-" or c == mark)
    if signs == len(non_digits) == 1:
        return "double"
    return "text"


def guess_types(data_rows, ncol, mark):
    types, seen = ["TEXT"] * ncol, [False] * ncol
    final = [False] * ncol
    for r in data_rows:
        for c, v in enumerate(r):
            if v is None or final[c]:
                continue
            k = classify(v, mark)
            if k == "text":
                types[c], final[c] = "TEXT", True
            elif k == "int":
                if not seen[c]:
                    types[c] = "INTEGER"
            elif not seen[c] or types[c] == "INTEGER":
                types[c] = "DOUBLE"
            seen[c] = True
    return types


def move_sign(v):
    return v[-1:] + v[:-1] if len(v) > 1 and v[-1:] in (b"+", b"-") else v


def strtoll(v):
    m = re.match(rb"[+-]?\d+", v)
    n = int(m.group(0)) if m else 0
    return max(-2**63, min(2**63 - 1, n))


def strtod(v):
    m = re.match(rb"[+-]?(\d+\.?\d*|\.\d+)", v)
    return float(m.group(0)) if m else 0.0


def model(data, encoding="utf-8", titles=True, comma=False, quote=b'"', sep=b"\t"):
    """(names with types, rows) the table should show, or None when the load
    fails (the table then has ROWNO only and no rows)."""
    lines = split_lines(data, sep[0], quote[0])
    if not lines:
        return None
    title = lines[0] if titles else []
    data_rows = [trimmed(r) for r in (lines[1:] if titles else lines)]
    if not data_rows:
        return None
    ncol = max(len(r) for r in data_rows)
    types = guess_types(data_rows, ncol, b","[0] if comma else b"."[0])
    names, taken, renamed = [], {"pkuid", "geometry"}, 0
    for k in range(ncol):
        t = title[k] if k < len(title) and title[k] else b"COL%03d" % (k + 1)
        t = t.replace(b" ", b"_")
        low = t.lower()
        if low.decode("latin-1") in taken:
            t = b"COL_%d" % renamed
            renamed += 1
        else:
            taken.add(low.decode("latin-1"))
        names.append((t, types[k]))
    out = []
    for i, r in enumerate(data_rows):
        vals = [i + 1]
        for c in range(ncol):
            v = r[c] if c < len(r) else None
            if v is None:
                vals.append(None)
            elif types[c] == "INTEGER":
                vals.append(strtoll(move_sign(v)))
            elif types[c] == "DOUBLE":
                vals.append(strtod(move_sign(v).replace(b",", b".")))
            else:
                n = len(v)
                while n > 1 and v[n - 1] == 32:
                    n -= 1
                try:
                    vals.append(v[:n].decode(encoding).encode("utf-8"))
                except UnicodeDecodeError:
                    return None
        out.append(tuple(vals))
    return [(b"ROWNO", "INTEGER")] + names, out


def table_bytes(con):
    """Columns and rows of t with TEXT read as bytes."""
    con.text_factory = bytes
    try:
        cols = [(r[1], r[2].decode()) for r in con.execute("PRAGMA table_info(t)")]
        # Titles are not converted, so the names may not be UTF-8: read the
        # rows under plain names.
        names = ", ".join(f"c{i}" for i in range(len(cols)))
        return cols, con.execute(f"WITH x({names}) AS (SELECT * FROM t) SELECT * FROM x").fetchall()
    finally:
        con.text_factory = str


FORMATS = [  # (module arguments, model options)
    ((), {}),
    (("n",), {"titles": False}),
    (("y", "COMMA", "DOUBLEQUOTE", "';'"), {"comma": True, "sep": b";"}),
    (("1", "POINT", "SINGLEQUOTE", "','"), {"quote": b"'", "sep": b","}),
    (("0", "comma", "x", "'\t'"), {"titles": False, "comma": True}),
]


class VirtualTextTest(unittest.TestCase):
    def setUp(self):
        self.files = Files()
        self.con = connect()

    def tearDown(self):
        self.con.close()
        self.files.close()

    def check_against_model(self, data, args, options, encoding="UTF-8"):
        path = self.files.write(data)
        try:
            create(self.con, path, *args, encoding=encoding)
        except sqlite3.Error as e:
            # Only a declaration the engine refuses may fail.
            self.assertIn("[VirtualText module] CREATE VIRTUAL: invalid SQL statement", str(e))
            return
        expected = model(data, encoding=encoding.lower(), **options)
        got_cols, got_rows = table_bytes(self.con)
        if expected is None:
            self.assertEqual(got_cols, [(b"ROWNO", "INTEGER")], data)
            self.assertEqual(got_rows, [], data)
        else:
            self.assertEqual(got_cols, expected[0], data)
            self.assertEqual(got_rows, expected[1], data)

    # ---- the documented behaviour ---------------------------------------------

    def test_titles_rows_and_rowids(self):
        create(self.con, self.files.write("id\tname\n1\tRome\n2\tParis\n"))
        self.assertEqual(columns(self.con), [("ROWNO", "INTEGER"), ("id", "INTEGER"), ("name", "TEXT")])
        self.assertEqual(rows(self.con), [(1, 1, "Rome"), (2, 2, "Paris")])
        self.assertEqual(self.con.execute("SELECT rowid, ROWNO FROM t").fetchall(), [(0, 1), (1, 2)])
        self.assertEqual(self.con.execute("SELECT typeof(id), typeof(name) FROM t LIMIT 1").fetchone(),
                         ("integer", "text"))

    def test_line_ends(self):
        cases = [
            ("a\n1\n2", [(1, 1), (2, 2)]),                 # last line without a line feed is kept
            ("a\n1\n2\n", [(1, 1), (2, 2)]),
            ("a\n1\n\n", [(1, 1), (2, None)]),             # an empty last line is a row of NULLs
            ("a\r\n1\r\n2\r\n", [(1, 1), (2, 2)]),         # carriage returns dropped
            ("a\r\n1\r\n2\r", [(1, 1), (2, 2)]),
            ("a\n\"1\n2\"\n3\n", [(1, "1\n2"), (2, "3")]),  # line feed inside quotes is data
            ("a\n\"x\r\ny\"\n", [(1, "x\r\ny")]),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                create(self.con, self.files.write(text))
                self.assertEqual(rows(self.con), expected)

    def test_quoting(self):
        cases = [
            ('a\tb\n"say ""hi"""\tx\n', ('say "hi"', "x")),
            ('a\tb\n""\tx\n', (None, "x")),                 # quoted empty field is NULL
            ('a\tb\n"p\tq"\tx\n', ("p\tq", "x")),           # separator inside quotes
            ('a\tb\n""""\t""""""\n', ('"', '""')),
            ('a\tb\n"x"\t"y"\n"z"\t"w"\n', None),           # a line starting with a quote after a quoted end
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                create(self.con, self.files.write(text))
                got = rows(self.con)
                if expected is None:
                    self.assertEqual(got, [(1, "x", "y"), (2, "z", "w")])
                else:
                    self.assertEqual(got[0][1:], expected)
        create(self.con, self.files.write("a;b\n'it''s';'x;y'\n"), "1", "POINT", "SingleQuote", "';'")
        self.assertEqual(rows(self.con), [(1, "it's", "x;y")])

    def test_type_guessing_and_numbers(self):
        cases = [  # column values, then the declared type and the values read
            (["12", "3.5"], "DOUBLE", [12.0, 3.5]),
            (["3.5", "12"], "DOUBLE", [3.5, 12.0]),
            (["12", "abc"], "TEXT", ["12", "abc"]),
            (["abc", "12"], "TEXT", ["abc", "12"]),
            (["-1.5"], "TEXT", ["-1.5"]),
            (["12-"], "INTEGER", [-12]),
            (["+7", "8+", "-3"], "INTEGER", [7, 8, -3]),
            (["3,25"], "TEXT", ["3,25"]),
            (["1.5", "", "2"], "DOUBLE", [1.5, None, 2.0]),
            (["", ""], "TEXT", [None, None]),
            (["1.2.3"], "TEXT", ["1.2.3"]),
            (["-", "7"], "INTEGER", [0, 7]),                # a lone sign is integer-like and reads 0
            (["."], "DOUBLE", [0.0]),
            (["9223372036854775807"], "INTEGER", [9223372036854775807]),
            (["x  ", " ", "  "], "TEXT", ["x", " ", " "]),  # trailing spaces go, the first character stays
        ]
        for values, kind, expected in cases:
            with self.subTest(values=values):
                text = "v\tend\n" + "".join(f"{v}\t.\n" for v in values)
                create(self.con, self.files.write(text))
                self.assertEqual(columns(self.con)[1], ("v", kind))
                got = [r[0] for r in self.con.execute("SELECT v FROM t")]
                self.assertEqual(got, expected)
                self.assertEqual([type(g) for g in got], [type(e) for e in expected])

        create(self.con, self.files.write("v;w\n3,25;15-\n1;2,5\n"), "Y", "COMMA", "x", "';'")
        self.assertEqual(columns(self.con)[1:], [("v", "DOUBLE"), ("w", "DOUBLE")])
        self.assertEqual(rows(self.con), [(1, 3.25, -15.0), (2, 1.0, 2.5)])
        create(self.con, self.files.write("v;w\n3.25;x\n"), "Y", "COMMA", "x", "';'")
        self.assertEqual(columns(self.con)[1], ("v", "TEXT"))

    def test_titles_and_column_names(self):
        cases = [
            ("first name\tage\nAnn\t3\n", ["first_name", "age"]),
            ("a\ta\tA\nx\ty\tz\n", ["a", "COL_0", "COL_1"]),
            ("PKUID\tgeometry\tb\n1\t2\t3\n", ["COL_0", "COL_1", "b"]),
            ("a\t\tc\n1\t2\t3\t4\n", ["a", "COL002", "c", "COL004"]),
            ("a\tCOL002\n1\t2\n", ["a", "COL002"]),
            ('"x""y"\tb\n1\t2\n', ['x"y', "b"]),            # quotes in a title cannot break the schema
            ("a\tb\tc\td\n1\t2\n", ["a", "b"]),             # titles beyond the data are ignored
        ]
        for text, names in cases:
            with self.subTest(text=text):
                create(self.con, self.files.write(text))
                self.assertEqual([c[0] for c in columns(self.con)], ["ROWNO"] + names)
        create(self.con, self.files.write("a\tb\n1\t2\n"), "n")
        self.assertEqual([c[0] for c in columns(self.con)], ["ROWNO", "COL001", "COL002"])
        self.assertEqual(rows(self.con), [(1, "a", "b"), (2, "1", "2")])
        with self.assertRaises(sqlite3.Error) as cm:
            create(self.con, self.files.write("ROWNO\tb\n1\t2\n"))
        self.assertIn('[VirtualText module] CREATE VIRTUAL: invalid SQL statement "CREATE TABLE', str(cm.exception))

    def test_declaration_text(self):
        # Shown whole when the engine refuses it: quoted names (quotes
        # doubled), COL_n for names already taken, types by column.
        data = "ROWNO;a b;A_B;Geometry;x\"y\n1;t;2.5;;3\n"
        with self.assertRaises(sqlite3.Error) as cm:
            create(self.con, self.files.write(data), "y", "POINT", "SINGLEQUOTE", "';'")
        self.assertEqual(str(cm.exception),
                         '[VirtualText module] CREATE VIRTUAL: invalid SQL statement "CREATE TABLE "main" '
                         '(ROWNO INTEGER, "ROWNO" INTEGER, "a_b" TEXT, COL_0 DOUBLE, COL_1 TEXT, "x""y" INTEGER)"')

    def test_arguments(self):
        text = "a;b\tc\n1;2\t3\n"
        cases = [  # extra arguments, column names
            ((), ["a;b", "c"]),
            (("y", "point", "dq", "';'"), ["a", "b\tc"]),
            (("y", "point", "dq", "TAB"), ["a;b", "c"]),
            (("y", "point", "dq", "';;'"), ["a;b", "c"]),
            (("y", "point", "dq", "'|'"), ["a;b\tc"]),
            (("N",), ["COL001", "COL002"]),
            (("0",), ["COL001", "COL002"]),
            (("no",), ["COL001", "COL002"]),
            (("yes",), ["a;b", "c"]),
        ]
        path = self.files.write(text)
        for args, names in cases:
            with self.subTest(args=args):
                create(self.con, path, *args)
                self.assertEqual([c[0] for c in columns(self.con)], ["ROWNO"] + names)
        # The path and the charset may be quoted with either quote.
        self.con.execute(f'CREATE VIRTUAL TABLE q USING VirtualText("{path}", "UTF-8")')
        self.assertEqual(self.con.execute("SELECT count(*) FROM q").fetchone(), (1,))
        self.con.execute(f"CREATE VIRTUAL TABLE q2 USING VirtualText({path}, UTF-8)")
        self.assertEqual(len(columns(self.con, "q2")), 3)
        message = ("[VirtualText module] CREATE VIRTUAL: illegal arg list\n\t\t{ text_path, encoding "
                   "[, first_row_as_titles [, [decimal_separator [, text_separator, [field_separator] ] ] ] }\n")
        run_cases(self, self.con, [
            (f"CREATE VIRTUAL TABLE e1 USING VirtualText({sql_literal(path)})", Error(message)),
            ("CREATE VIRTUAL TABLE e2 USING VirtualText()", Error(message)),
            (f"CREATE VIRTUAL TABLE e3 USING VirtualText({sql_literal(path)}, 'UTF-8', y, POINT, DQ, ';', x)",
             Error(message)),
        ])

    def test_files_that_do_not_load(self):
        cases = [
            os.path.join(self.files.dir, "missing.txt"),
            self.files.write(b""),
            self.files.write(b"a\tb\n"),
            self.files.write(b"a\tb"),
            self.files.write(b"a\n\xff\xfe\n"),               # not UTF-8
        ]
        for path in cases:
            with self.subTest(path=path):
                create(self.con, path)
                self.assertEqual(columns(self.con), [("ROWNO", "INTEGER")])
                self.assertEqual(rows(self.con), [])
        create(self.con, self.files.write("a\nx\n"), encoding="NO-SUCH-CHARSET")
        self.assertEqual(columns(self.con), [("ROWNO", "INTEGER")])
        # Titles are not converted: a byte that is not UTF-8 there does no harm.
        create(self.con, self.files.write(b"\xe9\tb\n1\tok\n"), encoding="UTF-8")
        self.assertEqual(table_bytes(self.con), ([(b"ROWNO", "INTEGER"), (b"\xe9", "INTEGER"), (b"b", "TEXT")],
                                                 [(1, 1, b"ok")]))

    def test_only_regular_files_are_read(self):
        # A FIFO used to block the creation, a device to grow it without end,
        # a directory to give an empty table without a word.
        fifo = os.path.join(self.files.dir, "pipe.txt")
        os.mkfifo(fifo)
        folder = os.path.join(self.files.dir, "folder.csv")
        os.mkdir(folder)
        for path in (folder, fifo, "/dev/null", "/dev/zero", "/dev/urandom"):
            start = time.monotonic()
            with FifoWriter(fifo), self.assertRaises(sqlite3.Error, msg=path) as cm:
                create(self.con, path)
            self.assertEqual(str(cm.exception), f'[VirtualText module] cannot read "{path}": not a regular file')
            self.assertLess(time.monotonic() - start, 5, path)
            self.assertIsNone(self.con.execute("SELECT name FROM sqlite_master WHERE name = 't'").fetchone())
        link = os.path.join(self.files.dir, "link.txt")
        os.symlink(self.files.write("a\n1\n"), link)
        create(self.con, link)
        self.assertEqual(rows(self.con), [(1, 1)])

    def test_charsets(self):
        create(self.con, self.files.write("name\tprice\ncaf\u00e9\t3\n\u20acuro \t4\n".encode("cp1252")),
               encoding="CP1252")
        self.assertEqual(rows(self.con), [(1, "caf\u00e9", 3), (2, "\u20acuro", 4)])
        create(self.con, self.files.write("name\n\u65e5\u672c\u8a9e\n\U0001F600\n"))
        self.assertEqual(rows(self.con), [(1, "\u65e5\u672c\u8a9e"), (2, "\U0001F600")])
        # Text that grows in conversion (one byte to three) is kept whole.
        create(self.con, self.files.write(("v\tw\n" + "\u20ac" * 500 + "\t\u00e9x\n").encode("cp1252")),
               encoding="CP1252")
        self.assertEqual(rows(self.con), [(1, "\u20ac" * 500, "\u00e9x")])
        create(self.con, self.files.write("v\n\u00e9\n".encode("utf-16-le")), encoding="UTF-16LE")
        self.assertEqual(columns(self.con), [("ROWNO", "INTEGER")])
        # A text that converts to nothing (a lone shift sequence) is no value.
        create(self.con, self.files.write(b"v\tw\n\x1b(B\tx\n\x1b$B$$\x1b(B\ty\n"), encoding="ISO-2022-JP")
        self.assertEqual(self.con.execute("SELECT v, typeof(v), w FROM t").fetchall(),
                         [(None, "null", "x"), ("\u3044", "text", "y")])

    def test_read_only(self):
        create(self.con, self.files.write("a\n1\n"))
        for sql in ["INSERT INTO t VALUES (5, 5)", "UPDATE t SET a = 2", "DELETE FROM t"]:
            with self.subTest(sql=sql):
                with self.assertRaises(sqlite3.Error) as cm:
                    self.con.execute(sql)
                self.assertIn(READONLY, str(cm.exception))
        self.assertEqual(rows(self.con), [(1, 1)])

    def test_rescans_in_joins_and_subqueries(self):
        create(self.con, self.files.write("k\tv\n1\ta\n2\tb\n3\tc\n"))
        run_cases(self, self.con, [
            ("SELECT count(*) FROM t AS x, t AS y", 9),
            ("SELECT count(*) FROM t AS x JOIN t AS y ON x.k = y.k", 3),
            ("SELECT group_concat(v, '') FROM (SELECT v FROM t AS x WHERE"
             " (SELECT count(*) FROM t AS y WHERE y.k <= x.k) >= 2)", "bc"),
            ("SELECT sum((SELECT max(k) FROM t)) FROM t", 9),
            ("SELECT v FROM t WHERE k = 3", "c"),
        ])
        cur = self.con.execute("SELECT k FROM t")
        self.assertEqual(cur.fetchone(), (1,))
        self.assertEqual(self.con.execute("SELECT count(*) FROM t").fetchone(), (3,))

    def test_other_databases_and_entry_points(self):
        path = self.files.write("a\n1\n")
        self.con.execute("ATTACH ':memory:' AS \"other db\"")
        self.con.execute(f"CREATE VIRTUAL TABLE \"other db\".t USING VirtualText({sql_literal(path)}, 'UTF-8')")
        self.assertEqual(self.con.execute('SELECT a FROM "other db".t').fetchall(), [(1,)])
        # A database file reconnects the table and loads the file again.
        db = os.path.join(self.files.dir, "x.sqlite")
        con = connect(db)
        con.execute(f"CREATE VIRTUAL TABLE t USING VirtualText({sql_literal(path)}, 'UTF-8')")
        con.commit()
        con.close()
        with open(path, "a") as f:
            f.write("2\n")
        con = connect(db)
        self.assertEqual(con.execute("SELECT a FROM t").fetchall(), [(1,), (2,)])
        con.close()

    # ---- no fixed limits -------------------------------------------------------

    def test_wide_lines_and_long_fields(self):
        wide = "\t".join(f"v{i}" for i in range(1500))
        create(self.con, self.files.write("\t".join(f"c{i}" for i in range(1500)) + "\n" + wide + "\n"))
        row = rows(self.con)[0]
        self.assertEqual(len(row), 1501)
        self.assertEqual(row[1500], "v1499")
        # 5000 fields, only the first two filled: two columns.
        create(self.con, self.files.write("a\tb\n1\t2" + "\t" * 5000 + "\n3\n"))
        self.assertEqual(rows(self.con), [(1, 1, 2), (2, 3, None)])
        # 5000 filled fields are read whole; the engine refuses that many columns.
        with self.assertRaises(sqlite3.Error) as cm:
            create(self.con, self.files.write("\t".join("x" * 5000) + "\n"), "n")
        self.assertTrue(str(cm.exception).endswith('"COL5000" TEXT)"'))
        long_text = "".join(random.Random(3).choice("abc\t\n;\"") for _ in range(200000))
        quoted = '"' + long_text.replace('"', '""') + '"'
        create(self.con, self.files.write(f"a\tb\tc\n{'7' * 40000}5\t{quoted}\t{'x' * 70000}\n"))
        got = rows(self.con)[0]
        self.assertEqual(got[1], 9223372036854775807)  # an integer out of range saturates
        self.assertEqual(got[2], long_text.rstrip(" "))
        self.assertEqual(got[3], "x" * 70000)

    def test_huge_line_file(self):
        size = 3_000_000 if harness.SANITIZED else 30_000_000
        data = b"h\n" + b"y" * size
        create(self.con, self.files.write(data))
        self.assertEqual(self.con.execute("SELECT length(h) FROM t").fetchone(), (size,))

    # ---- against Python's csv module ------------------------------------------

    def test_generated_csv_files(self):
        rnd = random.Random(20261221)
        words = {"cp1252": ["caf\u00e9", "\u20acuro", "na\u00efve", "\u201equoted\u201c", "Stra\u00dfe", "plain"],
                 "utf-8": ["\u65e5\u672c\u8a9e", "\u03a9mega", "emoji \U0001F600", "caf\u00e9", "plain"]}

        def text_value(enc):
            parts = [rnd.choice(words[enc]) for _ in range(rnd.randint(1, 3))]
            extras = ['say "hi"', ",", ";", "\t", "\n", "\r\n", "  ", "'", "x y"]
            for _ in range(rnd.randint(0, 2)):
                parts.insert(rnd.randint(0, len(parts)), rnd.choice(extras))
            return "".join(parts)

        def value(kind, comma, enc):
            r = rnd.random()
            if r < 0.08:
                return ""
            if kind == "int":
                n = str(rnd.randint(0, 10**rnd.randint(1, 12)))
                return rnd.choice([n, n + "-", n + "+", "-" + n, "+" + n])
            if kind == "double":
                s = f"{rnd.randint(0, 99999)}{',' if comma else '.'}{rnd.randint(0, 999)}"
                # A decimal with a sign and a mark is text: rare, so that
                # most such columns stay DOUBLE.
                return s + "-" if rnd.random() < 0.01 else rnd.choice([s, s, str(rnd.randint(0, 50)) + "-"])
            if kind == "mixed":
                return rnd.choice(["12", "3.5", "3,5", "-1.5", "x", "7-"])
            return text_value(enc)

        for round_no in range(24):
            enc = rnd.choice(["cp1252", "utf-8"])
            comma = rnd.random() < 0.5
            sep = rnd.choice([",", ";", "\t"])
            quote = rnd.choice(['"', "'"])
            terminator = rnd.choice(["\n", "\r\n"])
            kinds = [rnd.choice(["int", "double", "text", "text", "mixed"]) for _ in range(rnd.randint(1, 7))]
            titles = [rnd.choice(["id", "name", "first name", "value", "Name", "pkuid"]) for _ in kinds]
            buf = io.StringIO(newline="")
            writer = csv.writer(buf, delimiter=sep, quotechar=quote, lineterminator=terminator)
            writer.writerow(titles)
            for _ in range(rnd.randint(1, 60)):
                row = [value(k, comma, enc) for k in kinds]
                if rnd.random() < 0.1:
                    row = row[:rnd.randint(1, len(row))]
                writer.writerow(row)
            text = buf.getvalue()
            if rnd.random() < 0.4:
                text = text[: -len(terminator)]  # no line feed after the last line
            path = self.files.write(text.encode(enc))

            with open(path, newline="", encoding=enc) as f:
                parsed = list(csv.reader(f, delimiter=sep, quotechar=quote))
            expected = self.expected_from_csv(parsed, comma)
            args = ["Y", "COMMA" if comma else "POINT", "SINGLEQUOTE" if quote == "'" else "DOUBLEQUOTE",
                    sql_literal(sep)]
            with self.subTest(round=round_no, enc=enc, sep=sep, quote=quote, comma=comma):
                create(self.con, path, *args, encoding=enc.upper())
                self.assertEqual(columns(self.con), expected[0])
                self.assertEqual(rows(self.con), expected[1])

    @staticmethod
    def expected_from_csv(parsed, comma):
        """The table the rules make of the fields Python's csv module read."""
        enc = lambda rows_: [[f.encode("utf-8") if f else None for f in r] for r in rows_]
        title, data_rows = parsed[0], [trimmed(r) for r in enc(parsed[1:])]
        ncol = max(len(r) for r in data_rows)
        types = guess_types(data_rows, ncol, ord("," if comma else "."))
        names, taken, renamed = [("ROWNO", "INTEGER")], {"pkuid", "geometry"}, 0
        for k in range(ncol):
            name = (title[k] if k < len(title) and title[k] else "COL%03d" % (k + 1)).replace(" ", "_")
            if name.lower() in taken:
                name, renamed = f"COL_{renamed}", renamed + 1
            else:
                taken.add(name.lower())
            names.append((name, types[k]))
        out = []
        for i, r in enumerate(data_rows):
            vals = [i + 1]
            for c in range(ncol):
                v = r[c] if c < len(r) else None
                if v is None:
                    vals.append(None)
                elif types[c] == "INTEGER":
                    vals.append(strtoll(move_sign(v)))
                elif types[c] == "DOUBLE":
                    vals.append(strtod(move_sign(v).replace(b",", b".")))
                else:
                    s = v.decode("utf-8")
                    vals.append(s[:1] + s[1:].rstrip(" "))
            out.append(tuple(vals))
        return names, out

    # ---- arbitrary bytes ---------------------------------------------------------

    def test_random_bytes_match_the_model(self):
        rnd = random.Random(77)
        alphabet = b'"\'\t;,\r\n a1-+.\xe9\xc3\xa9\x00'
        for i in range(400):
            data = bytes(rnd.choice(alphabet) for _ in range(rnd.randint(0, 120)))
            args, options = FORMATS[i % len(FORMATS)]
            for encoding in ("UTF-8", "ISO-8859-1"):
                with self.subTest(data=data, args=args, encoding=encoding):
                    self.check_against_model(data, args, options, encoding)

    def test_truncated_and_binary_files(self):
        rnd = random.Random(5)
        sample = ('id\tname\tprice\n1\t"Rome, ""eternal""\n city"\t3,5\n2-\tParis\t4.25\n'
                  '3\t"caf\u00e9\t\u20ac"\t7\n').encode("utf-8")
        for cut in range(len(sample) + 1):
            with self.subTest(cut=cut):
                self.check_against_model(sample[:cut], (), {})
        for i in range(60):
            data = os.urandom(rnd.randint(1, 4000))
            for encoding in ("ISO-8859-1", "UTF-8", "CP1252"):
                with self.subTest(i=i, encoding=encoding):
                    path = self.files.write(data)
                    try:
                        create(self.con, path, "n", encoding=encoding)
                    except sqlite3.Error as e:
                        self.assertIn("invalid SQL statement", str(e))
                        continue
                    self.con.text_factory = bytes
                    self.con.execute("SELECT * FROM t").fetchall()
                    self.con.text_factory = str
                    if encoding == "ISO-8859-1":
                        self.check_against_model(data, ("n",), {"titles": False}, encoding)


if __name__ == "__main__":
    harness.main()
