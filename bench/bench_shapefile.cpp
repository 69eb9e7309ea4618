// bench_shapefile -- shapefile speed against python3-pyshp in the same run.
//
// 1. Writing 1 000 000 points with 5 attributes: the library's writer vs
//    pyshp's Writer producing the same file.
// 2. A full scan of that file through a VirtualShape table (every column of
//    every row fetched) vs pyshp iterating the same shapes and records;
//    the resident memory is sampled during the scan to show it stays flat.
//
//     build/bench/bench_shapefile [points]
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench.h"
#include "nerita.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Elapsed seconds as a double. The steady clock keeps a change of system time during the run out
// of the figures.
double since(clock_type::time_point start) { return std::chrono::duration<double>(clock_type::now() - start).count(); }

// Resident set size in kB, taken from the VmRSS line that Linux keeps for the process. Returns 0
// when the file cannot be opened or has no such line.
long resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        // Skips the rest of the line so that the next read lands on a key and not on a value.
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// pyshp writing and then reading the same data; prints "write read" seconds.
const char *kPyshp = R"PY(
import sys, time, shapefile
base, n = sys.argv[1], int(sys.argv[2])
t = time.perf_counter()
w = shapefile.Writer(base, shapeType=shapefile.POINT, encoding="cp1252")
w.field("name", "C", 20); w.field("id", "N", 10); w.field("value", "N", 14, 3)
w.field("day", "D"); w.field("flag", "L")
for i in range(n):
    w.point(i * 0.001, -i * 0.002)
    w.record("name%d" % i, i, i * 0.5, "20200101", i % 2 == 1)
w.close()
write = time.perf_counter() - t
t = time.perf_counter()
r = shapefile.Reader(base, encoding="cp1252")
count = 0
for sr in r.iterShapeRecords():
    count += len(sr.shape.points) + len(sr.record)
r.close()
read = time.perf_counter() - t
print(write, read)
)PY";

// Writes the script next to the data, runs it in a child process and parses the two times it
// prints. The script times itself, so interpreter start-up and imports are not counted. The
// shapefile it leaves at base is scanned later by main.
bool run_pyshp(const std::string &base, int n, double &write, double &read) {
    const std::string script = base + "_bench.py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the interpreter opens it.
    std::ofstream(script) << kPyshp;
    const std::string cmd = "/usr/bin/python3 " + script + " " + base + " " + std::to_string(n);
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return false;
    const bool ok = std::fscanf(p, "%lf %lf", &write, &read) == 2;
    // pclose comes first in the condition so that the child is waited for even when parsing
    // failed.
    return pclose(p) == 0 && ok;
}

// The time returned covers the whole job: field list, opening, all rows, headers and release. A
// failure ends the process, so a partial write never yields a figure.
double write_with_library(const std::string &base, int n) {
    const auto start = clock_type::now();
    orbeDbfList *fields = orbeAllocDbfList();
    // The order of these fields matters: the row loop fills them by walking the list, not by name.
    orbeAddDbfField(fields, "name", 'C', 0, 20, 0);
    orbeAddDbfField(fields, "id", 'N', 0, 10, 0);
    orbeAddDbfField(fields, "value", 'N', 0, 14, 3);
    orbeAddDbfField(fields, "day", 'D', 0, 8, 0);
    orbeAddDbfField(fields, "flag", 'L', 0, 1, 0);
    orbeShapefile *shp = orbeAllocShapefile();
    orbeOpenShpWrite(shp, base.c_str(), ORBE_POINT, fields, "UTF-8", "CP1252");
    if (!shp->valid) {
        std::fprintf(stderr, "%s\n", shp->last_error);
        std::exit(1);
    }
    char name[32];
    for (int i = 0; i < n; i++) {
        orbeDbfList *rec = shp->dbf;
        // One entity serves every row, so it is reset before the next values and a new geometry go
        // in.
        orbeResetDbfEntity(rec);
        orbeDbfField *f = rec->first;
        std::snprintf(name, sizeof name, "name%d", i);
        orbeSetStrValue(f, name);
        // The assignment inside the argument moves f one field on. Row 3 becomes name3, 3, 1.5,
        // 20200101, 1.
        orbeSetIntValue(f = f->next, i);
        orbeSetDoubleValue(f = f->next, i * 0.5);
        orbeSetStrValue(f = f->next, "20200101");
        orbeSetIntValue(f->next, i % 2);
        rec->geometry = orbeAllocGeomColl();
        orbeAddPointToGeomColl(rec->geometry, i * 0.001, -i * 0.002);
        if (!orbeWriteShpEntity(shp, rec)) {
            std::fprintf(stderr, "%s\n", shp->last_error);
            std::exit(1);
        }
    }
    orbeResetDbfEntity(shp->dbf);
    // A shapefile header holds the file length and extent, which are final only after the last
    // row, so this follows the loop and precedes the release.
    orbeFlushShpHeaders(shp);
    orbeFreeShapefile(shp);
    return since(start);
}

// Full scan fetching every column; returns seconds, and the growth of the
// resident set seen while scanning.
double scan_with_virtual_shape(const std::string &base, long &rss_growth_kb, long &rows) {
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    const std::string create = "CREATE VIRTUAL TABLE pts USING VirtualShape('" + base + "', CP1252, 4326)";
    char *err = nullptr;
    if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", err);
        std::exit(1);
    }
    // Creating the table is left out of the time, while preparing the statement is counted.
    const auto start = clock_type::now();
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT PKUID, Geometry, name, id, value, day, flag FROM pts", -1, &stmt, nullptr);
    // Taken after the table is open and the statement prepared, so growth covers stepping through
    // rows only.
    const long base_rss = resident_kb();
    long peak = base_rss;
    long checksum = 0;
    rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        checksum += sqlite3_column_int(stmt, 0) + sqlite3_column_bytes(stmt, 1) + sqlite3_column_bytes(stmt, 2) +
                    sqlite3_column_int(stmt, 3) + long(sqlite3_column_double(stmt, 4)) +
                    long(sqlite3_column_double(stmt, 5)) + sqlite3_column_int(stmt, 6);
        // Sampling is sparse to keep its cost out of the scan time. A scan of under 100000 rows
        // takes no sample and reports a growth of 0.
        if (++rows % 100000 == 0) {
            const long now = resident_kb();
            if (now > peak) peak = now;
        }
    }
    const double seconds = since(start);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    rss_growth_kb = peak - base_rss;
    if (checksum == 42) std::puts("");  // keep the work observable
    return seconds;
}

}  // namespace

int main(int argc, char **argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    nerita_init(0);
    char tmpl[] = "/tmp/nerita_bench_shp_XXXXXX";
    // mkdtemp fills in the X characters in place, which is why tmpl is a writable array.
    const std::filesystem::path dir = mkdtemp(tmpl);
    const std::string ref_base = (dir / "pyshp").string();
    const std::string our_base = (dir / "ours").string();

    double py_write = 0, py_read = 0;
    if (!run_pyshp(ref_base, n, py_write, py_read)) {
        std::fprintf(stderr, "pyshp reference run failed\n");
        return 1;
    }
    const double our_write = write_with_library(our_base, n);
    long growth_small = 0, growth = 0, rows_small = 0, rows = 0;
    // A tenth of the file first: the memory growth must not scale with rows.
    const std::string small_base = (dir / "small").string();
    write_with_library(small_base, n / 10);
    // Only the memory growth of this smaller scan is used; its time is dropped.
    scan_with_virtual_shape(small_base, growth_small, rows_small);
    // Reads the files pyshp wrote, so both readers work through the same bytes.
    const double our_scan = scan_with_virtual_shape(ref_base, growth, rows);

    std::printf("%d points, 5 attributes; times per row\n", n);
    nerita::bench::header();
    // The limit 0.2 asks for at most a fifth of the reference time: against 10 us per row, 2 us is
    // the most allowed.
    bool ok = nerita::bench::report("write: orbeWriteShpEntity", our_write / n, "pyshp Writer", py_write / n, 0.2);
    // report stands before && ok so that this figure is printed even if the write goal was missed.
    ok = nerita::bench::report("full scan: VirtualShape SELECT *", our_scan / rows, "pyshp iterShapeRecords",
                               py_read / n, 0.2) &&
         ok;
    std::printf("rows scanned %ld; resident-set growth during the scan: %ld kB for %ld rows, %ld kB for %ld rows\n",
                rows, growth, rows, growth_small, rows_small);
    // Must run before the directory is removed. In the shapefile format a point file takes 100
    // bytes plus 28 per point, so 1000000 points give 28000100 bytes.
    std::printf("files: .shp %ju bytes (pyshp %ju)\n", std::uintmax_t(std::filesystem::file_size(our_base + ".shp")),
                std::uintmax_t(std::filesystem::file_size(ref_base + ".shp")));
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
