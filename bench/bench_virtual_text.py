"""VirtualText load speed and memory: a generated 200 MB, 2 000 000-row CSV
file is opened as a VirtualText table and its rows counted, beside the
sqlite3 shell importing the same file into a table (.import --csv) and
counting it, both in the sqlite3 shell and measured in this run.  The peak
resident memory of the VirtualText run is compared with the file size."""
import os
import random
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

ROWS = 2_000_000
TARGET_BYTES = 200_000_000


def write_csv(path):
    """About 100 bytes a row: integers, decimals, plain and quoted text."""
    rnd = random.Random(42)
    towns = ["Rome", "Paris", "Lisboa", "Zaragoza", "Bruxelles", "Praha", "Wien", "Oslo"]
    notes = ['"north, by the river"', '"said ""fine"""', "plain note", "second note here", '"two\nlines"']
    pad = "x" * 27
    with open(path, "w", newline="") as f:
        f.write("id,town,lon,lat,population,code,note,tail\n")
        chunk = []
        for i in range(1, ROWS + 1):
            chunk.append(f"{i},{towns[i % 8]} {i % 977},{rnd.uniform(-180, 180):.6f},{rnd.uniform(-90, 90):.6f},"
                         f"{rnd.randint(0, 9_999_999)},C{i % 10007:05d},{notes[i % 5]},{pad}{i % 1000:03d}\n")
            if len(chunk) == 50_000:
                f.write("".join(chunk))
                chunk.clear()
        f.write("".join(chunk))
    return os.path.getsize(path)


def measure(script, rounds=3):
    """Best time over rounds and the largest peak RSS, read from the child's
    resource usage."""
    best, peak, out = float("inf"), 0, ""
    for _ in range(rounds):
        start = time.perf_counter()
        p = subprocess.Popen(["sqlite3", ":memory:"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        p.stdin.write(script.encode())
        p.stdin.close()
        out = p.stdout.read().decode()
        err = p.stderr.read().decode()
        _, status, usage = os.wait4(p.pid, 0)
        elapsed = time.perf_counter() - start
        if status:
            raise SystemExit(f"sqlite3 failed: {err}")
        best = min(best, elapsed)
        peak = max(peak, usage.ru_maxrss * 1024)
    return best, peak, out


def main():
    with tempfile.TemporaryDirectory(prefix="nerita_bench_text_") as tmp:
        path = os.path.join(tmp, "towns.csv")
        size = write_csv(path)
        print(f"file: {size / 1e6:.1f} MB, {ROWS} rows")
        ours, ours_rss, ours_out = measure(
            f".load {benchlib.LIB}\n"
            f"CREATE VIRTUAL TABLE t USING VirtualText('{path}', 'UTF-8', 1, POINT, DOUBLEQUOTE, ',');\n"
            "SELECT count(*) FROM t;\n")
        ref, ref_rss, ref_out = measure(f".import --csv {path} t\nSELECT count(*) FROM t;\n")
        counts = (ours_out.strip().splitlines()[-1], ref_out.strip().splitlines()[-1])
        if counts != (str(ROWS), str(ROWS)):
            raise SystemExit(f"row counts differ: {counts}")
        benchlib.header()
        benchlib.report("VirtualText load + count(*), 200 MB CSV", ours, ".import --csv + count(*)", ref, 1.2)
        ratio = ours_rss / size
        print(f"{'peak RSS, VirtualText run':44s} {ours_rss / 1e6:10.1f}MB   {'file size':28s} "
              f"{size / 1e6:10.1f}MB {ratio:8.2f} {2.5:7.2f} {'ok' if ratio <= 2.5 else 'MISSED'}")
        print(f"{'peak RSS, .import run (for comparison)':44s} {ref_rss / 1e6:10.1f}MB")


if __name__ == "__main__":
    main()
