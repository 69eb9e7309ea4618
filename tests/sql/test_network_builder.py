"""The network builder (orbeBuildNetwork through the nerita_build_network
command): the exact network data it writes, the input it refuses, and
shortest paths over built networks checked against networkx."""
import math
import os
import random
import subprocess
import tempfile
import unittest

import harness
import network_fixture as nf
from harness import blob, connect, decode

BUILD_DIR = os.environ.get("NERITA_BUILD_DIR", os.path.join(harness.SOURCE_DIR, "build"))
TOOL = os.path.join(BUILD_DIR, "tools", "nerita_build_network")


def run_tool(*args, **kw):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=300, **kw)


class Database:
    """A database file in a temporary directory with an arcs table."""

    def __init__(self, test, columns="id INTEGER PRIMARY KEY, a, b, geom BLOB, cost, oneway"):
        self.dir = tempfile.TemporaryDirectory()
        test.addCleanup(self.dir.cleanup)
        self.path = os.path.join(self.dir.name, "arcs.db")
        self.con = connect(self.path)
        test.addCleanup(self.con.close)
        self.con.execute(f"CREATE TABLE arcs ({columns})")
        self.con.commit()

    def add(self, rows, sql="INSERT INTO arcs VALUES (?, ?, ?, ?, ?, ?)"):
        self.con.executemany(sql, rows)
        self.con.commit()

    def build(self, *options, network="net", arcs="arcs"):
        opts = list(options) or ["--from", "a", "--to", "b", "--geometry", "geom"]
        return run_tool(self.path, arcs, network, *opts)

    def network_rows(self, network="net"):
        return [r[0] for r in self.con.execute(f'SELECT NetworkData FROM "{network}" ORDER BY Id')]

    def tables(self):
        return {r[0] for r in self.con.execute("SELECT name FROM sqlite_master")}


def line(*pts, srid=4326):
    return blob(("LINESTRING", list(pts)), srid)


@unittest.skipUnless(os.path.exists(TOOL), "nerita_build_network not built")
class CommandLine(unittest.TestCase):
    def test_help(self):
        for flag in ["--help", "-h"]:
            p = run_tool(flag)
            self.assertEqual(p.returncode, 0)
            self.assertIn("usage: nerita_build_network DB ARCS_TABLE NETWORK_TABLE --from COLUMN", p.stdout)
            self.assertIn("--oneway COLUMN", p.stdout)

    def test_usage_errors(self):
        for args, text in [([], "expected DB, ARCS_TABLE and NETWORK_TABLE"),
                           (["db", "arcs"], "expected DB"),
                           (["db", "arcs", "net", "--to", "b", "--geometry", "g"], "missing --from"),
                           (["db", "arcs", "net", "--from", "a", "--geometry", "g"], "missing --to"),
                           (["db", "arcs", "net", "--from", "a", "--to", "b"], "missing --geometry"),
                           (["db", "arcs", "net", "--from"], "option --from needs a column name"),
                           (["db", "arcs", "net", "--from", "a", "--from", "b"], "option --from given twice"),
                           (["db", "arcs", "net", "--speed", "x"], "unknown option --speed"),
                           (["db", "arcs", "net", "extra"], "unexpected argument extra")]:
            with self.subTest(args=args):
                p = run_tool(*args)
                self.assertEqual(p.returncode, 2)
                self.assertEqual(p.stderr.count("\n"), 1, p.stderr)
                self.assertTrue(p.stderr.startswith("nerita_build_network: "), p.stderr)
                self.assertIn(text, p.stderr)

    def test_missing_database_is_not_created(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "nothing.db")
            p = run_tool(path, "arcs", "net", "--from", "a", "--to", "b", "--geometry", "g")
            self.assertEqual(p.returncode, 1)
            self.assertIn("cannot open database", p.stderr)
            self.assertFalse(os.path.exists(path))


@unittest.skipUnless(os.path.exists(TOOL), "nerita_build_network not built")
class Format(unittest.TestCase):
    def test_integer_ids(self):
        db = Database(self)
        # Ids sort as numbers (-5 < 3 < 20 < 100), not as texts.
        db.add([(1, 100, 3, line((0, 0), (1, 0)), 2.5, 0),
                (2, 3, -5, line((1, 0), (1, 1)), 1.25, 1),
                (3, 20, 100, line((2, 0), (0, 0)), 4.0, 0),
                (4, -5, 20, line((1, 1), (2, 0)), 0.5, 1)])
        p = db.build("--from", "a", "--to", "b", "--geometry", "geom", "--cost", "cost", "--oneway", "oneway")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout, "net: 4 nodes from 4 arcs of arcs\n")
        self.assertEqual(p.stderr, "")
        got = nf.decode(db.network_rows())
        self.assertEqual((got["text_codes"], got["code_length"]), (False, 0))
        self.assertEqual(got["names"], ["arcs", "a", "b", "geom"])
        # index: -5 -> 0, 3 -> 1, 20 -> 2, 100 -> 3; arcs in ROWID order,
        # a two-way row giving the arc back from its end node too.
        self.assertEqual(got["nodes"], [
            (0, -5, [(4, 2, 0.5)]),
            (1, 3, [(1, 3, 2.5), (2, 0, 1.25)]),
            (2, 20, [(3, 3, 4.0)]),
            (3, 100, [(1, 1, 2.5), (3, 2, 4.0)]),
        ])
        self.assertEqual(db.con.execute('SELECT typeof("Id"), typeof("NetworkData") FROM net').fetchall(),
                         [("integer", "blob")] * 2)

    def test_text_codes_and_default_costs(self):
        db = Database(self, "a TEXT, b TEXT, g BLOB")
        # Byte-wise order: "B" < "a" < "ab" < "\u00e9" (0xC3 0xA9).
        db.add([("a", "\u00e9", line((0, 0), (3, 4))),
                ("B", "ab", line((0, 0), (1, 0), (1, 2)))], "INSERT INTO arcs VALUES (?, ?, ?)")
        p = db.build("--from", "a", "--to", "b", "--geometry", "g")
        self.assertEqual(p.returncode, 0, p.stderr)
        got = nf.decode(db.network_rows())
        self.assertEqual((got["text_codes"], got["code_length"]), (True, 2))
        self.assertEqual(got["names"], ["arcs", "a", "b", "g"])
        self.assertEqual(got["nodes"], [
            (0, "B", [(2, 2, 3.0)]),
            (1, "a", [(1, 3, 5.0)]),
            (2, "ab", [(2, 0, 3.0)]),
            (3, "\u00e9", [(1, 1, 5.0)]),
        ])
        db.con.execute("CREATE VIRTUAL TABLE r USING VirtualNetwork(net)")
        rows = db.con.execute("SELECT NodeFrom, NodeTo, Cost, Geometry FROM r "
                              "WHERE NodeFrom = '\u00e9' AND NodeTo = 'a'").fetchall()
        self.assertEqual(rows[0][:3], ("\u00e9", "a", 5.0))
        self.assertEqual(decode(rows[0][3])["lines"][0], [(3.0, 4.0), (0.0, 0.0)])

    def test_many_nodes_span_several_blocks(self):
        db = Database(self)
        n = 3000
        db.add([(i, i, i + 1, line((i, 0), (i + 1, 0)), 1.0, 0) for i in range(1, n)])
        p = db.build("--from", "a", "--to", "b", "--geometry", "geom", "--cost", "cost")
        self.assertEqual(p.returncode, 0, p.stderr)
        rows = db.network_rows()
        self.assertGreater(len(rows), 3)
        got = nf.decode(rows)
        self.assertEqual([k for _, k, _ in got["nodes"]], list(range(1, n + 1)))
        db.con.execute("CREATE VIRTUAL TABLE r USING VirtualNetwork(net)")
        summary = db.con.execute(f"SELECT Cost, Geometry FROM r WHERE NodeFrom = {n} AND NodeTo = 1").fetchone()
        self.assertEqual(summary[0], n - 1.0)
        self.assertEqual(len(decode(summary[1])["lines"][0]), n)


@unittest.skipUnless(os.path.exists(TOOL), "nerita_build_network not built")
class Refusals(unittest.TestCase):
    GOOD = (1, 1, 2, line((0, 0), (1, 0)), 1.0, 0)

    def check_refused(self, rows, options, text, setup=None):
        db = Database(self)
        db.add(rows)
        if setup:
            db.con.execute(setup)
            db.con.commit()
        before = db.tables()
        p = db.build(*options)
        self.assertEqual(p.returncode, 1, p.stdout)
        self.assertEqual(p.stderr.count("\n"), 1, p.stderr)
        self.assertTrue(p.stderr.startswith("nerita_build_network: "), p.stderr)
        self.assertIn(text, p.stderr)
        self.assertEqual(db.tables(), before)

    def test_refused_inputs(self):
        base = ["--from", "a", "--to", "b", "--geometry", "geom"]
        g = self.GOOD
        cases = [
            ("no such table", [g], base, "no such table", None, "missing"),
            ("missing from column", [g], ["--from", "x", "--to", "b", "--geometry", "geom"],
             'from-node column "x" not found in table "arcs"', None, None),
            ("missing geometry column", [g], ["--from", "a", "--to", "b", "--geometry", "shape"],
             'geometry column "shape" not found', None, None),
            ("missing cost column", [g], base + ["--cost", "speed"], 'cost column "speed" not found', None, None),
            ("missing one-way column", [g], base + ["--oneway", "dir"], 'one-way column "dir" not found', None, None),
            ("NULL from node", [g, (2, None, 2, line((0, 0), (1, 0)), 1, 0)], base,
             'row 2 of "arcs", column "a": NULL node', None, None),
            ("NULL to node", [(5, 1, None, line((0, 0), (1, 0)), 1, 0)], base,
             'row 5 of "arcs", column "b": NULL node', None, None),
            ("REAL node", [(1, 1.5, 2, line((0, 0), (1, 0)), 1, 0)], base, "INTEGER id or a TEXT code", None, None),
            ("mixed node kinds", [g, (2, "x", 2, line((0, 0), (1, 0)), 1, 0)], base,
             "all INTEGER ids or all TEXT codes", None, None),
            ("id beyond 32 bits", [(1, 1 << 40, 2, line((0, 0), (1, 0)), 1, 0)], base, "out of 32-bit range",
             None, None),
            ("ROWID beyond 32 bits", [(1 << 33, 1, 2, line((0, 0), (1, 0)), 1, 0)], base, "ROWID out of 32-bit",
             None, None),
            ("empty code", [(1, "", "b", line((0, 0), (1, 0)), 1, 0)], base, "empty node code", None, None),
            ("code too long", [(1, "x" * 256, "b", line((0, 0), (1, 0)), 1, 0)], base, "longer than 255 bytes",
             None, None),
            ("point geometry", [g, (2, 2, 3, blob(("POINT", (1, 1))), 1, 0)], base,
             'row 2 of "arcs", column "geom": not a LINESTRING', None, None),
            ("two linestrings", [(1, 1, 2, blob(("MULTILINESTRING", [[(0, 0), (1, 0)], [(2, 0), (3, 0)]])), 1, 0)],
             base, "not a LINESTRING", None, None),
            ("one vertex", [(1, 1, 2, line((0, 0)), 1, 0)], base, "fewer than two vertices", None, None),
            ("NULL geometry", [(1, 1, 2, None, 1, 0)], base, "not a geometry BLOB", None, None),
            ("garbage geometry", [(1, 1, 2, b"\x00\x01\x02", 1, 0)], base, "not a valid geometry BLOB", None, None),
            ("negative cost", [(1, 1, 2, line((0, 0), (1, 0)), -1.0, 0)], base + ["--cost", "cost"],
             "cost must be a finite number >= 0", None, None),
            ("text cost", [(1, 1, 2, line((0, 0), (1, 0)), "fast", 0)], base + ["--cost", "cost"],
             "cost is not a number", None, None),
            ("NULL one-way", [(1, 1, 2, line((0, 0), (1, 0)), 1.0, None)], base + ["--oneway", "oneway"],
             "one-way flag must be an INTEGER", None, None),
            ("empty arcs table", [], base, 'table "arcs" holds no arcs', None, None),
            ("network table exists", [g], base, 'table "net" already exists', "CREATE TABLE net (x)", None),
            ("name taken by an index", [g], base, 'table "net" already exists', "CREATE INDEX net ON arcs (a)", None),
        ]
        for name, rows, options, text, setup, arcs in cases:
            with self.subTest(name):
                if arcs == "missing":
                    db = Database(self)
                    p = run_tool(db.path, "nothere", "net", *options)
                    self.assertEqual(p.returncode, 1)
                    self.assertIn(text, p.stderr)
                    self.assertNotIn("net", db.tables())
                else:
                    self.check_refused(rows, options, text, setup)

    def test_late_failure_writes_nothing(self):
        # A refusal at the last row: nothing was written before it.
        db = Database(self)
        rows = [(i, i, i + 1, line((i, 0), (i + 1, 0)), 1.0, 0) for i in range(1, 5000)]
        rows.append((5000, 5000, None, line((0, 0), (1, 0)), 1.0, 0))
        db.add(rows)
        p = db.build()
        self.assertEqual(p.returncode, 1)
        self.assertIn("row 5000", p.stderr)
        self.assertNotIn("net", db.tables())


# Names a user may give a table or column: each is built into a network and
# opened by VirtualNetwork with the name written as a quoted identifier.
UNUSUAL_NAMES = [
    "plain", "two words", " leading", "trailing ", "a  b", "tab\there", "line\nbreak", 'dq"uote', '"dq"',
    "sq'uote", "'sq'", "`bt`", "b`t", "[br]", "br]", "[br", "a]b[c", "par(en", "par)en", "(x)", "co,mma", "semi;colon",
    "dot.ted", "main.t", "dash-ed", "a--comment", "/*c*/", "per%cent", "under_score", "100", "1e5", "select", "table",
    "where", "order", "NULL", "rowid", "\u00e9t\u00e9", "\u8def\u7db2", "\U0001F6E3 road", "$dollar", "@at", "?q",
    ":colon", "back\\slash", "=", "''", '""',
]


def quoted(name, style='"'):
    if style == "[":
        return "[" + name + "]"
    return style + name.replace(style, style * 2) + style


@unittest.skipUnless(os.path.exists(TOOL), "nerita_build_network not built")
class UnusualNames(unittest.TestCase):
    """Whatever table and column names the builder accepts, the module opens
    the network it wrote."""

    def build_and_open(self, db, k, name, style='"'):
        arcs, net, vt = name + " arcs", name, f"v{k}"
        cols = [name + " a", name + " b", name + " g"]
        q = quoted
        db.con.execute(f"CREATE TABLE {q(arcs)} ({q(cols[0])}, {q(cols[1])}, {q(cols[2])} BLOB)")
        db.con.executemany(f"INSERT INTO {q(arcs)} VALUES (?, ?, ?)",
                           [(1, 2, line((0, 0), (1, 0))), (2, 3, line((1, 0), (1, 2)))])
        db.con.commit()
        p = run_tool(db.path, arcs, net, "--from", cols[0], "--to", cols[1], "--geometry", cols[2])
        self.assertEqual(p.returncode, 0, p.stderr)
        db.con.execute(f"CREATE VIRTUAL TABLE {vt} USING VirtualNetwork({quoted(net, style)})")
        rows = db.con.execute(f"SELECT rowid, ArcRowid, Cost, Geometry FROM {vt} "
                              "WHERE NodeFrom = 1 AND NodeTo = 3").fetchall()
        self.assertEqual([r[:3] for r in rows], [(0, None, 3.0), (1, 1, 1.0), (2, 2, 2.0)])
        self.assertEqual(decode(rows[0][3])["lines"][0], [(0.0, 0.0), (1.0, 0.0), (1.0, 2.0)])

    def test_every_name_builds_and_opens(self):
        db = Database(self)
        self.assertEqual(len(set(UNUSUAL_NAMES)), len(UNUSUAL_NAMES))
        for k, name in enumerate(UNUSUAL_NAMES):
            with self.subTest(name=name):
                self.build_and_open(db, k, name)

    def test_other_quoting_styles(self):
        db = Database(self)
        for k, (name, style) in enumerate([("in brackets", "["), ("back ticks", "`"), ("b`t x", "`"),
                                           ("single q", "'"), ("it's", "'"), ("wi\"th", "'")]):
            with self.subTest(name=name, style=style):
                self.build_and_open(db, k, name, style)

    def test_bare_argument_keeps_its_reading(self):
        db = Database(self)
        db.add([(1, 1, 2, line((0, 0), (1, 0)), 1.0, 0)])
        for network in ("net", "my net"):
            self.assertEqual(db.build(network=network).returncode, 0)
        db.con.execute("CREATE VIRTUAL TABLE v1 USING VirtualNetwork(net)")
        db.con.execute("CREATE VIRTUAL TABLE v2 USING VirtualNetwork(my net)")
        for vt in ("v1", "v2"):
            self.assertEqual(db.con.execute(f"SELECT Cost FROM {vt} WHERE NodeFrom = 1 AND NodeTo = 2").fetchone(),
                             (1.0,))


def random_network(rng, n_nodes, n_arcs, text):
    """Random arcs between positioned nodes: fractional costs, one-way arcs,
    parallel arcs, self-loops, and nodes outside the main component."""
    positions = {k: (rng.uniform(0, 100), rng.uniform(0, 100)) for k in range(n_nodes)}
    name = (lambda k: f"c{k:03d}") if text else (lambda k: k * 7 - 50)
    rows = []
    for rowid in range(1, n_arcs + 1):
        a = rng.randrange(n_nodes)
        # The last fifth of the nodes only link among themselves.
        b = rng.randrange(n_nodes) if a < n_nodes * 4 // 5 else rng.randrange(n_nodes * 4 // 5, n_nodes)
        if a < n_nodes * 4 // 5 and b >= n_nodes * 4 // 5:
            b = rng.randrange(n_nodes * 4 // 5)
        pa, pb = positions[a], positions[b]
        mid = ((pa[0] + pb[0]) / 2 + rng.uniform(-1, 1), (pa[1] + pb[1]) / 2)
        cost = round(rng.uniform(0.01, 10.0), rng.choice([1, 3, 6]))
        oneway = 1 if rng.random() < 0.3 else 0
        rows.append((rowid, name(a), name(b), line(pa, mid, pb), cost, oneway))
    return rows, {name(k): positions[k] for k in positions}


@unittest.skipUnless(os.path.exists(TOOL), "nerita_build_network not built")
class AgainstNetworkx(unittest.TestCase):
    def check_random(self, seed, text, use_cost):
        import networkx as nx
        rng = random.Random(seed)
        rows, positions = random_network(rng, 60, 140, text)
        db = Database(self)
        db.add(rows)
        options = ["--from", "a", "--to", "b", "--geometry", "geom", "--oneway", "oneway"]
        if use_cost:
            options += ["--cost", "cost"]
        p = db.build(*options)
        self.assertEqual(p.returncode, 0, p.stderr)
        db.con.execute("CREATE VIRTUAL TABLE r USING VirtualNetwork(net)")

        g = nx.MultiDiGraph()
        g.add_nodes_from(positions)
        arcs = {}
        for rowid, a, b, geom, cost, oneway in rows:
            weight = cost if use_cost else harness.to_shapely(geom).length
            g.add_edge(a, b, weight=weight)
            arcs[(rowid, a, b)] = weight
            if not oneway:
                g.add_edge(b, a, weight=weight)
                arcs[(rowid, b, a)] = weight
        lengths = dict(nx.all_pairs_dijkstra_path_length(g, weight="weight"))
        in_network = sorted({k for r in rows for k in r[1:3]})
        pairs = [(rng.choice(in_network), rng.choice(in_network)) for _ in range(250)]
        unreachable = 0
        for f, t in pairs:
            got = db.con.execute("SELECT rowid, ArcRowid, NodeFrom, NodeTo, Cost, Geometry FROM r "
                                 "WHERE NodeFrom = ? AND NodeTo = ?", (f, t)).fetchall()
            summary, path = got[0], got[1:]
            self.assertEqual(summary[2:4], (f, t))
            if t not in lengths[f]:
                unreachable += 1
                self.assertEqual((summary[4], path), (0.0, []), (f, t))
                continue
            self.assertTrue(math.isclose(summary[4], lengths[f][t], rel_tol=1e-9, abs_tol=1e-12),
                            (f, t, summary[4], lengths[f][t]))
            # The rows chain from f to t over real arcs, in their allowed direction.
            at = f
            for i, (rid, arc_rowid, a, b, cost, geom) in enumerate(path, start=1):
                self.assertEqual((rid, a), (i, at))
                self.assertIn((arc_rowid, a, b), arcs)
                self.assertEqual(cost, arcs[(arc_rowid, a, b)])
                at = b
            self.assertEqual(at, t)
            if f != t:
                pts = decode(summary[5])["lines"][0]
                self.assertEqual(pts[0], positions[f])
                self.assertEqual(pts[-1], positions[t])
                self.assertEqual(len(pts), 2 * len(path) + 1)
        self.assertGreater(unreachable, 0)
        # A node that no arc touches is not in the network: no rows at all.
        for k in sorted(set(positions) - set(in_network))[:5]:
            self.assertEqual(db.con.execute("SELECT * FROM r WHERE NodeFrom = ? AND NodeTo = ?",
                                            (k, in_network[0])).fetchall(), [])

    def test_integer_ids_with_costs(self):
        for seed in range(4):
            with self.subTest(seed=seed):
                self.check_random(seed, text=False, use_cost=True)

    def test_text_codes_with_lengths(self):
        for seed in range(4, 7):
            with self.subTest(seed=seed):
                self.check_random(seed, text=True, use_cost=False)


@unittest.skipUnless(os.path.exists(TOOL), "nerita_build_network not built")
class Progress(unittest.TestCase):
    def test_progress_only_on_a_terminal(self):
        import pty
        db = Database(self, "a INTEGER, b INTEGER, g BLOB")
        n = 100000
        geom = line((0, 0), (1, 0))
        db.add(((i, i + 1, geom) for i in range(n)), "INSERT INTO arcs VALUES (?, ?, ?)")
        p = db.build("--from", "a", "--to", "b", "--geometry", "g", network="quiet")
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        # On a terminal the same build reports both stages.
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(TOOL, [TOOL, db.path, "arcs", "loud", "--from", "a", "--to", "b", "--geometry", "g"])
        out = b""
        while True:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, out)
        text = out.decode()
        self.assertIn("reading arcs 100000/100000 (100%)", text)
        self.assertIn("writing nodes 100001/100001 (100%)", text)


if __name__ == "__main__":
    harness.main()
