// nerita -- command-line tool around the Nerita spatial extension.
//
//     nerita sql DB [SQL] [--init]
//     nerita import-shp DB PATH TABLE [--charset C] [--srid N] [--spatial-index]
//     nerita export-shp DB TABLE COLUMN PATH [--charset CHARSET]
//     nerita import-csv DB PATH TABLE [--x COL --y COL --srid N] [--charset C] [--separator C]
//     nerita build-network DB ARCS_TABLE NETWORK_TABLE --from C --to C --geometry C [--cost C] [--oneway C]
//     nerita render DB "SELECT geom, label FROM ..." -o map.svg
//     nerita view DB [--port N]
//     nerita convert SRC DST [--table T] [-nln NAME] [--srid N] [-t_srs N] [--overwrite]
//
// Every command opens DB with the extension on the connection (nerita_init),
// works inside one transaction and leaves nothing behind when it fails.  Bad
// arguments and bad files give one line on standard error and exit status 1.
#include <dlfcn.h>
#include <iconv.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "nerita.h"
#include "tools/cli/support.h"

namespace nerita::cli {
namespace {

// ---- sql ---------------------------------------------------------------------

const char *const kSqlHelp =
    "usage: nerita sql DB [SQL] [--init] [--header] [--csv | --json | --box]\n"
    "Runs SQL on DB with the spatial extension loaded and prints each result row\n"
    "with its columns separated by '|'. Without SQL, starts the sqlite3 shell on DB\n"
    "with the extension loaded.\n"
    "  --init    create the spatial metadata tables first when DB has none\n"
    "  --header  print the column names first (list and CSV output)\n"
    "  --csv     CSV rows (RFC 4180 quoting), geometries as WKT\n"
    "  --json    each statement's rows as a JSON array of objects, geometries as\n"
    "            GeoJSON geometry objects (in their own coordinates)\n"
    "  --box     a drawn table, as the sqlite3 shell's box mode\n";

// dladdr looks up the loaded object that contains nerita_init, so the shell is given the very file
// this process runs with. The bare name is the fallback and leaves the search to the dynamic
// loader.
std::string library_path() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&nerita_init), &info) && info.dli_fname) return info.dli_fname;
    return "libnerita.so";
}

// Serves two uses: with SQL it prints the results itself; with DB alone it turns this process into
// the sqlite3 shell. --init takes effect before that split, so it works for both.
int cmd_sql(Args &args) {
    const bool init = args.flag("--init");
    OutputMode mode;
    mode.header = args.flag("--header");
    int modes = 0;
    // The comma operator puts the assignment and the count under the same if. modes counts the
    // formats asked for: --csv with --json makes 2 and is refused, none leaves mode.kind at its
    // default.
    if (args.flag("--csv")) mode.kind = OutputMode::kCsv, modes++;
    if (args.flag("--json")) mode.kind = OutputMode::kJson, modes++;
    if (args.flag("--box")) mode.kind = OutputMode::kBox, modes++;
    if (modes > 1) throw Failure("--csv, --json and --box exclude each other");
    args.expect_positional(1, 2);
    Database db(args.positional(0), init ? Database::kCreate : Database::kExisting);
    if (init) db.ensure_spatial_metadata();
    if (args.positional_count() == 1) {
        // Closed by hand because a successful exec replaces the process image and no destructor
        // runs. The shell then opens the file on its own.
        db.close();
        const std::string load = ".load " + library_path();
        // The program is searched for in PATH. The list of arguments is variadic, so its end needs
        // a null of pointer type, hence the cast.
        execlp("sqlite3", "sqlite3", "-cmd", load.c_str(), args.positional(0).c_str(), static_cast<char *>(nullptr));
        // Reached only when execlp failed, since it does not return on success; errno still holds
        // the reason.
        throw Failure("cannot start the sqlite3 shell: " + std::string(std::strerror(errno)));
    }
    db.print_query_results(args.positional(1), mode);
    return 0;
}

// ---- import-shp ----------------------------------------------------------------

const char *const kImportShpHelp =
    "usage: nerita import-shp DB PATH TABLE [--charset C] [--srid N] [--spatial-index]\n"
    "Copies the shapefile PATH (.shp/.shx/.dbf, given with or without extension) into\n"
    "a new table TABLE with a registered geometry column \"Geometry\" and one column\n"
    "per attribute, in one transaction.\n"
    "  --charset C      charset of the .dbf texts (default: the one the .cpg file\n"
    "                   beside PATH names, else CP1252)\n"
    "  --srid N         SRID of the geometries (default: the EPSG code of the .prj\n"
    "                   file beside PATH when PROJ identifies it, else -1, undefined)\n"
    "  --spatial-index  build an R*Tree spatial index on the geometry column\n";

// Cuts one known extension so that the callers can append their own: "roads.shp" has 9 characters,
// the last 4 match, and "roads" remains. The size must exceed 4, so a path that is just ".shp" is
// kept whole. "a.shp.dbf" loses only its last part and becomes "a.shp".
std::string strip_shp_extension(std::string path) {
    for (const char *ext : {".shp", ".SHP", ".shx", ".dbf"})
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ext) == 0) return path.substr(0, path.size() - 4);
    return path;
}

bool file_exists(const std::string &path) { return path_exists(path); }

// The SRID of an import: the .prj's EPSG code when PROJ identifies one, said
// on standard error; --srid wins, with a warning when the .prj says
// otherwise.
int srid_from_prj(const std::string &base, bool srid_given, int srid) {
    // The upper-case name is taken without a test when the lower-case one is absent; the next
    // line's check covers both, and a missing file leaves srid as it came.
    const std::string prj = file_exists(base + ".prj") ? base + ".prj" : base + ".PRJ";
    if (!file_exists(prj)) return srid;
    std::string name;
    const int code = identify_prj(prj, &name);
    // Code 0 means that no EPSG code was found. The -1 in the message is fixed text: it is true
    // because the caller puts kUndefinedSrid in srid whenever --srid was not given.
    if (code == 0) {
        if (!srid_given)
            std::fprintf(stderr, "nerita import-shp: %s names no EPSG reference system; SRID -1 (undefined)\n",
                         prj.c_str());
        return srid;
    }
    if (!srid_given) {
        std::fprintf(stderr, "nerita import-shp: %s is EPSG:%d (%s)\n", prj.c_str(), code, name.c_str());
        return code;
    }
    // With --srid 4326 and a .prj identified as 32632, the warning goes out and 4326 is returned;
    // when the two agree nothing is printed.
    if (code != srid)
        std::fprintf(stderr, "nerita import-shp: warning: --srid %d contradicts %s, which is EPSG:%d (%s)\n", srid,
                     prj.c_str(), code, name.c_str());
    return srid;
}

// Refuses a charset that iconv does not know, before anything is read.
void check_charset(const std::string &charset) {
    // The descriptor is opened only to see whether iconv has a conversion from this charset to
    // UTF-8, and is closed at once. Failure is reported as the value -1 cast to iconv_t, not as a
    // null.
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == iconv_t(-1)) throw Failure("unknown charset '" + charset + "'");
    iconv_close(cd);
}

// Checks the files and options first, then works in one transaction: a temporary virtual table
// reads the shapefile, a real table is created from its columns, and the rows are copied across.
// tx.commit() is reached only when each step has passed; every failure leaves by an exception
// before it.
int cmd_import_shp(Args &args) {
    std::string charset = args.option("--charset", "");
    // INT32_MIN marks an absent option, because -1 is a value the user may give: an explicit
    // --srid -1 counts as given and so wins over the .prj.
    int srid = args.int_option("--srid", INT32_MIN);
    const bool srid_given = srid != INT32_MIN;
    if (!srid_given) srid = kUndefinedSrid;
    const bool spatial_index = args.flag("--spatial-index");
    args.expect_positional(3, 3);
    const std::string base = strip_shp_extension(args.positional(1));
    const std::string table = args.positional(2);
    // All three files must be there under lower-case extensions. This is settled before the
    // database is opened, so a wrong path does not touch it.
    for (const char *ext : {".shp", ".shx", ".dbf"})
        if (!file_exists(base + ext)) throw Failure("no such file: " + base + ext);
    // The header is used twice further down: its record count shows whether all the records were
    // read, and its type stands in when no geometry was.
    const ShpHeader header = read_shp_header(base);
    srid = srid_from_prj(base, srid_given, srid);
    // An explicit --charset wins; the .cpg file is consulted only without one. Either result then
    // goes through check_charset, so a bad name in the .cpg is refused too.
    if (charset.empty()) charset = charset_from_cpg(base);
    check_charset(charset);

    Database db(args.positional(0));
    Transaction tx(db);
    db.ensure_spatial_metadata();
    db.ensure_srid(srid);
    if (db.table_exists(table)) throw Failure("table '" + table + "' already exists");
    // The reader lives in the temp schema, so its definition is not written to the user's database
    // file. It takes the path without an extension, which is why base was stripped.
    db.exec("CREATE VIRTUAL TABLE temp.nerita_import_shp USING VirtualShape(" + module_text_arg(base) + ", " +
            module_text_arg(charset) + ", " + std::to_string(srid) + ")");
    const std::vector<ColumnInfo> src = db.columns("temp", "nerita_import_shp");
    // The code below relies on this layout: attributes start at index 2, after PKUID and Geometry.
    // Anything else is taken as a shapefile that could not be read.
    if (src.size() < 2 || src[0].name != "PKUID" || src[1].name != "Geometry")
        throw Failure("cannot read the shapefile " + base + " (or its charset " + charset + ")");

    // Finds the narrowest type that fits all the geometries. Only POINT rows give 'POINT'; POLYGON
    // and MULTIPOLYGON together give two distinct types and so 'GEOMETRY'; no geometry at all
    // gives NULL, which the next statement handles as empty text.
    std::string type = db.single_text(
        "SELECT CASE count(DISTINCT t) WHEN 0 THEN NULL WHEN 1 THEN max(t) ELSE 'GEOMETRY' END FROM "
        "(SELECT GeometryType(Geometry) AS t FROM temp.nerita_import_shp WHERE Geometry IS NOT NULL)");
    if (type.empty()) type = header.type;  // no geometry read: the header says what the file holds

    // Geometry is left out of CREATE TABLE because AddGeometryColumn adds it afterwards. For a
    // source with one attribute "name" of type TEXT, the loop yields the columns PKUID and "name",
    // and params becomes "?, ?".
    std::string create = "CREATE TABLE " + quote_identifier(table) + " (PKUID INTEGER PRIMARY KEY";
    std::string insert_cols = "PKUID", select_cols = "PKUID", params = "?";
    for (size_t i = 2; i < src.size(); i++) {
        create += ", " + quote_identifier(src[i].name) + " " + src[i].type;
        insert_cols += ", " + quote_identifier(src[i].name);
        select_cols += ", " + quote_identifier(src[i].name);
        params += ", ?";
    }
    create += ")";
    db.exec(create);
    db.expect_one("SELECT AddGeometryColumn(?, 'Geometry', ?, ?, 2)", {table, std::to_string(srid), type},
                  "cannot register the geometry column");
    // Geometry goes last in all three lists. They must keep the same order and length, since the
    // nth selected column is bound to the nth placeholder.
    insert_cols += ", Geometry";
    select_cols += ", Geometry";
    params += ", ?";

    const long total = db.single_int("SELECT count(*) FROM temp.nerita_import_shp");
    // The reader stops at the first record it cannot read (a damaged file,
    // or texts that are not in the charset): that is a failed import, not a
    // short one.
    if (total != header.records)
        throw Failure("could read only " + std::to_string(total) + " of the " + std::to_string(header.records) +
                      " records of " + base + ".shp (a damaged file, or .dbf texts that are not " + charset +
                      "; see --charset)");
    Progress progress("importing " + table, total);
    db.copy_rows("SELECT " + select_cols + " FROM temp.nerita_import_shp",
                 "INSERT INTO " + quote_identifier(table) + " (" + insert_cols + ") VALUES (" + params + ")", progress);
    progress.done();
    db.exec("DROP TABLE temp.nerita_import_shp");
    // The index is asked for after the copy, when the table already holds its rows, and before the
    // commit, so a failure here fails the whole import.
    if (spatial_index)
        db.expect_one("SELECT CreateSpatialIndex(?, 'Geometry')", {table}, "cannot build the spatial index");
    tx.commit();
    std::printf("imported %ld rows into %s (%s, SRID %d)\n", total, table.c_str(), type.c_str(), srid);
    return 0;
}

// ---- import-csv ----------------------------------------------------------------

const char *const kImportCsvHelp =
    "usage: nerita import-csv DB PATH TABLE [--x COL --y COL --srid N] [options]\n"
    "Copies the delimited text file PATH into a new table TABLE, with the column\n"
    "types guessed from the data. With --x and --y, adds a registered POINT column\n"
    "\"Geometry\" built from those two columns.\n"
    "  --charset C      charset of the file (default UTF-8)\n"
    "  --separator C    field separator: a character, or 'tab' (default ',')\n"
    "  --quote C        text quote: '\"' or \"'\" (default '\"')\n"
    "  --decimal-comma  numbers use a comma as decimal separator\n"
    "  --no-header      the first line holds data, not column names\n"
    "  --srid N         SRID of the points (default -1, unknown)\n";

// Follows the same plan as the shapefile import, but the geometry is optional and is computed from
// two copied columns after the rows are in place.
int cmd_import_csv(Args &args) {
    const std::string charset = args.option("--charset", "UTF-8");
    std::string separator = args.option("--separator", ",");
    const std::string quote = args.option("--quote", "\"");
    const bool decimal_comma = args.flag("--decimal-comma");
    const bool no_header = args.flag("--no-header");
    const std::string xcol = args.option("--x", "");
    const std::string ycol = args.option("--y", "");
    const int srid = args.int_option("--srid", kUndefinedSrid);
    args.expect_positional(3, 3);
    // True when exactly one of the two names was given; both or neither pass.
    if (xcol.empty() != ycol.empty()) throw Failure("--x and --y go together");
    // The word 'tab' is turned into the character before the length test, which would refuse it
    // otherwise. size() counts bytes, so a separator that takes several bytes in UTF-8 is refused.
    if (separator == "tab") separator = "\t";
    if (separator.size() != 1) throw Failure("--separator must be one character or 'tab'");
    if (quote != "\"" && quote != "'") throw Failure("--quote must be '\"' or \"'\"");
    const std::string path = args.positional(1), table = args.positional(2);
    if (!file_exists(path)) throw Failure("no such file: " + path);
    check_charset(charset);
    // Tested apart from existence so that a file without read permission gets the system's reason
    // in its message. It runs before the database is opened.
    if (access(path.c_str(), R_OK) != 0) throw Failure("cannot read " + path + ": " + std::strerror(errno));

    Database db(args.positional(0));
    Transaction tx(db);
    if (db.table_exists(table)) throw Failure("table '" + table + "' already exists");
    // Tab and the two quote characters are passed to the module as keywords; any other separator
    // goes through module_text_arg.
    const std::string sep_arg = separator == "\t" ? "TAB" : module_text_arg(separator);
    const std::string quote_arg = quote == "\"" ? "DOUBLEQUOTE" : "SINGLEQUOTE";
    db.exec("CREATE VIRTUAL TABLE temp.nerita_import_csv USING VirtualText(" + module_text_arg(path) + ", " +
            module_text_arg(charset) + ", " + (no_header ? "0" : "1") + ", " + (decimal_comma ? "COMMA" : "POINT") +
            ", " + quote_arg + ", " + sep_arg + ")");
    const std::vector<ColumnInfo> src = db.columns("temp", "nerita_import_csv");
    // Column 0 is the reader's row number, so fewer than two columns means that no data column was
    // found.
    if (src.size() < 2) throw Failure("cannot read " + path + " as delimited text in " + charset);

    std::string create = "CREATE TABLE " + quote_identifier(table) + " (", cols, params;
    for (size_t i = 1; i < src.size(); i++) {  // column 0 is the row number
        // Index 1 is the first data column, hence the i > 1 test for the comma. Data columns a and
        // b give cols as "a", "b" and params as ?, ?, so the INSERT and SELECT lists match one to
        // one.
        create += std::string(i > 1 ? ", " : "") + quote_identifier(src[i].name) + " " + src[i].type;
        cols += std::string(i > 1 ? ", " : "") + quote_identifier(src[i].name);
        params += std::string(i > 1 ? ", " : "") + "?";
    }
    create += ")";
    db.exec(create);
    const long total = db.single_int("SELECT count(*) FROM temp.nerita_import_csv");
    // The new table already exists at this point, but only inside the open transaction, which this
    // exception leaves without a commit.
    if (total == 0) throw Failure(path + " holds no rows to import");
    Progress progress("importing " + table, total);
    db.copy_rows("SELECT " + cols + " FROM temp.nerita_import_csv",
                 "INSERT INTO " + quote_identifier(table) + " (" + cols + ") VALUES (" + params + ")", progress);
    progress.done();
    db.exec("DROP TABLE temp.nerita_import_csv");
    // Works on the copied table, not on the file: the temporary reader is already dropped, and src
    // still holds the column names. srid is used only in this block.
    if (!xcol.empty()) {
        // Compares names without regard to ASCII case, as SQLite does for column names, so --x LON
        // finds a column "lon". The search starts at 1 so that the row number cannot serve as a
        // coordinate.
        auto has = [&](const std::string &c) {
            for (size_t i = 1; i < src.size(); i++)
                if (strcasecmp(src[i].name.c_str(), c.c_str()) == 0) return true;
            return false;
        };
        if (!has(xcol)) throw Failure("no column '" + xcol + "' in " + path);
        if (!has(ycol)) throw Failure("no column '" + ycol + "' in " + path);
        for (const std::string &c : {xcol, ycol})
            if (db.single_int("SELECT count(*) FROM " + quote_identifier(table) + " WHERE typeof(" +
                              quote_identifier(c) + ") NOT IN ('integer', 'real', 'null')") > 0)
                throw Failure((c == xcol ? "--x" : "--y") + std::string(" column '") + c + "' holds text, not numbers");
        // The metadata tables must exist before AddGeometryColumn, and the column it adds must
        // exist before the UPDATE fills it. Without --x and --y none of this runs and the result
        // is a plain table.
        db.ensure_spatial_metadata();
        db.ensure_srid(srid);
        db.expect_one("SELECT AddGeometryColumn(?, 'Geometry', ?, 'POINT', 2)", {table, std::to_string(srid)},
                      "cannot register the geometry column");
        db.exec("UPDATE " + quote_identifier(table) + " SET Geometry = MakePoint(" + quote_identifier(xcol) + ", " +
                quote_identifier(ycol) + ", " + std::to_string(srid) + ")");
    }
    tx.commit();
    std::printf("imported %ld rows into %s\n", total, table.c_str());
    return 0;
}

// ---- render ----------------------------------------------------------------------

const char *const kRenderHelp =
    "usage: nerita render DB SQL -o FILE.svg|FILE.png [--width PX] [--title T] [--legend-column C] [--overwrite]\n"
    "Draws the geometries returned by SQL as a map of their extent, an SVG that\n"
    "scales to its window (PNG through rsvg-convert). Columns: the geometry;\n"
    "optionally a label; optionally a colour (a CSS name or #hex; anything else is\n"
    "refused). Polygons are filled, lines stroked, points drawn as dots; labels go\n"
    "beside points and at the centre of other shapes, and a label that would\n"
    "overlap another is left out. A legend shows each colour, a scale bar the\n"
    "distance (for SRIDs in metres or degrees).\n"
    "  --width PX          width of the picture in pixels (default 1000)\n"
    "  --title T           a title above the map\n"
    "  --legend-column C   the query column whose values name the colours in the\n"
    "                      legend (default: the colour itself)\n"
    "  --overwrite         replace an existing FILE\n";

// Compares without regard to case, so "map.PNG" counts as .png: 7 - 4 = 3, and the text from index
// 3 is ".PNG". The size test comes first to keep the pointer from landing before the start of the
// string.
bool ends_with(const std::string &s, const char *suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// Either writes all of data or throws, and removes the partial file in that case. When the file
// cannot be opened at all, nothing is removed.
void write_whole_file(const std::string &name, const std::string &data) {
    FILE *f = std::fopen(name.c_str(), "wb");
    if (!f) throw Failure("cannot write " + name + ": " + std::strerror(errno));
    // Cleared so that a value left by an earlier call is not reported as the cause of a failed
    // write.
    errno = 0;
    // stdio buffers the data, so a full disk may show only at the flush; that is why the flush
    // counts as part of the write.
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size() && std::fflush(f) == 0;
    const int error = errno;
    // fclose stands first in the condition so that it runs whether or not the write succeeded. The
    // write's error was saved beforehand because fclose may change errno; EIO stands in when the
    // write failed without setting it.
    if (std::fclose(f) != 0 || !ok) {
        std::remove(name.c_str());
        throw Failure("cannot write " + name + ": " + std::strerror(ok ? errno : error ? error : EIO));
    }
}

// Rasterises an SVG file with librsvg's rsvg-convert, run without a shell.
void svg_to_png(const std::string &svg, const std::string &png, int width) {
    const std::string w = std::to_string(width);
    const pid_t pid = fork();
    if (pid < 0) throw Failure(std::string("cannot start rsvg-convert: ") + std::strerror(errno));
    if (pid == 0) {
        // The names are passed as separate arguments, so spaces and quotes in them need no
        // escaping.
        execlp("rsvg-convert", "rsvg-convert", "-f", "png", "-w", w.c_str(), "-o", png.c_str(), svg.c_str(),
               static_cast<char *>(nullptr));
        // Runs only when the exec failed. _exit, unlike exit, does not flush the stdio buffers
        // copied from the parent, which could print pending output twice. 127 is the shells'
        // status for a command not found, and the parent tests for it below.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait before the child ends; the call is then repeated, so that
    // status is filled in before it is read.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        throw Failure("PNG output needs rsvg-convert (Debian package librsvg2-bin)");
    // Covers a child killed by a signal as well as one with a non-zero status. The output may be
    // half written, so it is removed before the error is raised.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::remove(png.c_str());
        throw Failure("rsvg-convert could not write " + png);
    }
}

// Checks every option before it opens the database and builds the whole SVG in memory before it
// writes a file, so a failing query creates no output.
int cmd_render(Args &args) {
    const std::string out = args.option("-o", "");
    const int width = args.int_option("--width", 1000);
    const bool overwrite = args.flag("--overwrite");
    RenderOptions options;
    options.title = args.option("--title", "");
    options.legend_column = args.option("--legend-column", "");
    args.expect_positional(2, 2);
    if (out.empty()) throw Failure("-o FILE.svg is required");
    const bool png = ends_with(out, ".png");
    if (!png && !ends_with(out, ".svg")) throw Failure("-o " + out + ": the map is written as .svg or .png");
    // Both limits are allowed: 16 and 20000 pass, 15 and 20001 are refused.
    if (width < 16 || width > 20000) throw Failure("--width must be between 16 and 20000");
    if (!overwrite && path_exists(out)) throw Failure(out + " already exists (--overwrite replaces it)");
    Database db(args.positional(0), Database::kExisting);
    options.width = width;
    const std::string svg = render_svg(db, args.positional(1), options);
    if (png) {
        // rsvg-convert reads a file, so the SVG is first stored beside the output: map.png uses
        // map.png.svg.tmp. It is removed on success and on failure of the conversion.
        const std::string tmp = out + ".svg.tmp";
        write_whole_file(tmp, svg);
        try {
            svg_to_png(tmp, out, width);
        } catch (...) {
            std::remove(tmp.c_str());
            // A bare throw passes on the same exception, so main still prints the message from
            // svg_to_png.
            throw;
        }
        std::remove(tmp.c_str());
    } else {
        write_whole_file(out, svg);
    }
    std::printf("wrote %s\n", out.c_str());
    return 0;
}

// One row of the dispatch table. main prefers run_whole when it is set, and then run may be null;
// rows that leave it out get the null default and go through run with parsed Args.
struct Command {
    const char *name;
    const char *help;  // for build-network, only the usage line of the listing
    int (*run)(Args &);
    int (*run_whole)(const char *program, int argc, char **argv) = nullptr;  // parses its own arguments
};

// A single line is enough, since main hands --help for this command to run_whole and never prints
// this text as its help.
const char *const kBuildNetworkUsage =
    "usage: nerita build-network DB ARCS_TABLE NETWORK_TABLE --from C --to C --geometry C [--cost C] [--oneway C]\n";

// The order here is the order of the command listing. Each help text must begin with "usage: " and
// contain a line break, because usage() cuts its line out by those two marks.
const Command kCommands[] = {
    {"sql", kSqlHelp, cmd_sql},
    {"info", kInfoHelp, cmd_info},
    {"import-shp", kImportShpHelp, cmd_import_shp},
    {"export-shp", kExportShpHelp, cmd_export_shp},
    {"import-csv", kImportCsvHelp, cmd_import_csv},
    {"build-network", kBuildNetworkUsage, nullptr, build_network_main},
    {"render", kRenderHelp, cmd_render},
    {"view", kViewHelp, cmd_view},
    {"convert", kConvertHelp, cmd_convert},
    {"import-geojson", kImportGeojsonHelp, cmd_import_geojson},
    {"export-geojson", kExportGeojsonHelp, cmd_export_geojson},
};

void usage(FILE *to) {
    std::fprintf(to,
                 "usage: nerita COMMAND [ARGS]\n"
                 "       nerita --version\n"
                 "Spatial databases on SQLite with the Nerita extension.\n\ncommands:\n");
    for (const Command &c : kCommands) {
        // Prints the first line of the help without its "usage: " prefix, which is 7 characters
        // long. The precision is the line's length less 7: a first line of 27 characters prints
        // the 20 from index 7 on.
        const char *line_end = std::strchr(c.help, '\n');
        std::fprintf(to, "  %.*s\n", int(line_end - c.help) - 7, c.help + 7);
    }
    std::fprintf(to, "\n'nerita COMMAND --help' describes one command.\n");
}

}  // namespace
}  // namespace nerita::cli

// Handles --version and the general help first, then looks the command up by exact name. The
// status is 0 on success and 1 for errors found here; otherwise it is what the command returned.
int main(int argc, char **argv) {
    using namespace nerita::cli;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        try {
            // Called before the Database is constructed, as in the dispatch below. The in-memory
            // database exists only to ask the linked libraries for their versions through SQL.
            nerita_init(0);
            Database db(":memory:");
            std::printf("nerita %s (SQLite %s, GEOS %s, PROJ %s)\n", nerita_version(),
                        db.single_text("SELECT sqlite_version()").c_str(),
                        db.single_text("SELECT geos_version()").c_str(),
                        db.single_text("SELECT proj4_version()").c_str());
            return 0;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "nerita: %s\n", e.what());
            return 1;
        }
    }
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        // Help that was asked for goes to standard output with status 0; a call without a command
        // is an error, so the same text goes to standard error with status 1.
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 1 : 0;
    }
    for (const Command &c : kCommands) {
        if (std::strcmp(argv[1], c.name) != 0) continue;
        // Passing argv + 1 makes the command's name its argv[0], with the arguments from index 1
        // as in a normal main. This path bypasses the Args parsing, the help test and the
        // nerita_init call below.
        if (c.run_whole) return c.run_whole("nerita build-network", argc - 1, argv + 1);
        Args args(argc - 2, argv + 2);
        // Tested before the extension is set up and before the command checks its arguments, so
        // 'nerita render --help' works without a database.
        if (args.wants_help()) {
            std::fputs(c.help, stdout);
            return 0;
        }
        // The commands report trouble by throwing; here it becomes one line that names the
        // command, and status 1. Their local objects have been destroyed by the time the message
        // is printed.
        try {
            nerita_init(0);
            return c.run(args);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "nerita %s: %s\n", c.name, e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "nerita: unknown command '%s' (try 'nerita --help')\n", argv[1]);
    return 1;
}
