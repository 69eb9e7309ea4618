"""The function reference (docs/functions.md) against the library it
describes: the committed file is what the generator writes from the registry
today, every SQL name the library registers has an entry, and every example
gives the answer the reference states when it runs on a fresh connection.

The answer's text form: NULL for SQL NULL, integers in decimal, reals as
Python's repr (the shortest text that reads back to the same double), text
as it is.  A BLOB is no answer: its example must wrap it (AsText, hex())."""
import contextlib
import os
import sqlite3
import subprocess
import unittest

import harness

BUILD_DIR = os.environ.get("NERITA_BUILD_DIR", os.path.join(harness.SOURCE_DIR, "build"))
GENERATOR = os.path.join(BUILD_DIR, "tools", "nerita_gen_docs")
REFERENCE = os.path.join(harness.SOURCE_DIR, "docs", "functions.md")


def generate(*args):
    p = subprocess.run([GENERATOR, *args], capture_output=True, text=True, timeout=120)
    if p.returncode != 0:
        raise AssertionError(f"nerita_gen_docs {' '.join(args)} failed:\n{p.stderr}")
    return p.stdout


def answer_text(value):
    if value is None:
        return "NULL"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, str):
        return value
    raise TypeError(f"a BLOB answer ({len(value)} bytes): wrap it in AsText() or hex()")


@contextlib.contextmanager
def quiet_stdout():
    """Keeps the start-up banner of each load out of the test's output."""
    saved = os.dup(1)
    with open(os.devnull, "w") as null:
        os.dup2(null.fileno(), 1)
        try:
            yield
        finally:
            os.dup2(saved, 1)
            os.close(saved)


def fresh_connection():
    with quiet_stdout():
        return harness.connect()


def function_names(con):
    return {row[0].lower() for row in con.execute("SELECT name FROM pragma_function_list")}


class FunctionReference(unittest.TestCase):
    def test_committed_reference_is_the_generated_one(self):
        with open(REFERENCE, encoding="utf-8") as f:
            committed = f.read()
        self.assertTrue(generate() == committed,
                        "docs/functions.md is out of date with sql/registry.cpp: run scripts/gen-docs")

    def test_every_registered_name_has_an_entry(self):
        documented = {name.lower() for name in generate("--names").split()}
        generate("--examples")  # fails when a registry row belongs to no entry
        con = fresh_connection()
        ours = function_names(con) - function_names(sqlite3.connect(":memory:"))
        self.assertEqual(sorted(ours - documented), [], "registered names without an entry in the reference")

    def test_examples_give_their_stated_answers(self):
        entries = [line.split("\t") for line in generate("--examples").splitlines()]
        self.assertGreater(len(entries), 100)
        failures = []
        for name, example, stated in entries:
            if not example:
                failures.append(f"{name}: the entry has no example")
                continue
            con = fresh_connection()
            try:
                with quiet_stdout():
                    rows = con.execute(example).fetchall()
                got = answer_text(rows[0][0]) if len(rows) == 1 and len(rows[0]) == 1 else f"{len(rows)} rows"
            except (sqlite3.Error, TypeError) as e:
                got = f"error: {e}"
            finally:
                con.close()
            if got != stated:
                failures.append(f"{name}: {example}\n    states {stated!r}, answers {got!r}")
        if failures:
            self.fail("\n" + "\n".join(failures))

    def test_answer_text_form(self):
        for value, text in [(None, "NULL"), (7, "7"), (-1, "-1"), (2.0, "2.0"), (0.1, "0.1"), (1e-07, "1e-07"),
                            ("POINT(1 2)", "POINT(1 2)")]:
            self.assertEqual(answer_text(value), text)
        with self.assertRaises(TypeError):
            answer_text(b"\x01")


if __name__ == "__main__":
    unittest.main()
