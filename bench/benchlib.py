"""Shared runner for the Python benchmarks: each figure printed beside its
reference measured in the same run, with the ratio and the goal."""
import os
import sqlite3
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIB = os.environ.get("NERITA_LIB", os.path.join(ROOT, "build", "libnerita.so"))


def connect(path=":memory:"):
    con = sqlite3.connect(path)
    con.enable_load_extension(True)
    con.load_extension(LIB)
    return con


def best_time(fn, rounds=3):
    best = float("inf")
    for _ in range(rounds):
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


def header():
    print(f"{'figure':44s} {'ours':>12s}   {'reference':28s} {'reference':>12s} {'ratio':>8s} {'goal':>7s}")


def report(name, ours, ref_name, ref, goal):
    """ratio = ours / ref; goal is the largest acceptable ratio."""
    ratio = ours / ref if ref else 0.0
    ok = ratio <= goal
    print(f"{name:44s} {ours * 1e3:10.2f}ms   {ref_name:28s} {ref * 1e3:10.2f}ms {ratio:8.2f} {goal:7.2f} "
          f"{'ok' if ok else 'MISSED'}", flush=True)
    return ok
