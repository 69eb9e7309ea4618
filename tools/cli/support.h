// support.h -- what the nerita subcommands share: argument parsing, a
// connection wrapper with transactions, a progress bar, SVG rendering.
#ifndef NERITA_TOOLS_CLI_SUPPORT_H
#define NERITA_TOOLS_CLI_SUPPORT_H

#include <sqlite3.h>
#include <strings.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/cli/json_text.h"

namespace nerita::cli {

// A failure reported to the user as one line.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string &what) : std::runtime_error(what) {}
};

// Command-line arguments: options (--name VALUE or --flag) may come anywhere;
// everything else is positional.  Unknown options are refused when the
// positional arguments are checked.
class Args {
public:
    Args(int argc, char **argv);
    bool wants_help() const;
    bool flag(const char *name);
    std::string option(const char *name, const std::string &fallback);
    int int_option(const char *name, int fallback);
    // Checks the positional count (and that no unknown option is left).
    void expect_positional(size_t min, size_t max);
    size_t positional_count() const { return positional_.size(); }
    const std::string &positional(size_t i) const { return positional_.at(i); }

private:
    std::vector<std::string> words_;
    std::vector<bool> used_;
    std::vector<std::string> positional_;
};

struct ColumnInfo {
    std::string name;
    std::string type;
    int pk = 0;  // position in the primary key, 0 when not part of it
};

// True when path names an existing regular file.
bool path_exists(const std::string &path);

class Progress;

// How "nerita sql" prints rows: '|'-separated (the default), CSV, JSON
// objects, or a drawn table as the sqlite3 shell's box mode.
struct OutputMode {
    enum Kind { kList, kCsv, kJson, kBox } kind = kList;
    bool header = false;
};

// The SRID of geometries whose reference system is not known.
constexpr int kUndefinedSrid = -1;

// The EPSG code PROJ identifies for the WKT in a .prj file (with at least
// 70% confidence), 0 when there is no file or no match; name receives the
// reference system's name.
int identify_prj(const std::string &prj_path, std::string *name);

// An open database with the extension on the connection.
class Database {
public:
    // kCreate makes a new database when path does not exist; kExisting
    // (the commands that read one) refuses a missing file.  Either way a
    // file that is not an SQLite database is refused.
    enum OpenMode { kCreate, kExisting };
    explicit Database(const std::string &path, OpenMode mode = kCreate);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    sqlite3 *handle() const { return db_; }
    void close();
    void exec(const std::string &sql);
    bool table_exists(const std::string &name);
    std::vector<ColumnInfo> columns(const std::string &schema, const std::string &table);
    std::string single_text(const std::string &sql, const std::vector<std::string> &params = {});
    long single_int(const std::string &sql, const std::vector<std::string> &params = {});
    // Runs a SELECT whose one value must be 1 (the convention of the spatial
    // metadata functions); anything else fails with message.
    void expect_one(const std::string &sql, const std::vector<std::string> &params, const std::string &message);
    // Steps select and runs insert once per row with the row's values bound.
    void copy_rows(const std::string &select, const std::string &insert, Progress &progress);
    void print_query_results(const std::string &sql, OutputMode mode);
    // Creates the native spatial metadata tables when the database has none.
    void ensure_spatial_metadata();
    // Makes sure spatial_ref_sys knows srid, filling the row from PROJ's
    // EPSG definition; kUndefinedSrid gets a row of its own.
    void ensure_srid(int srid);

private:
    sqlite3_stmt *prepare(const std::string &sql, const std::vector<std::string> &params);
    [[noreturn]] void fail(const std::string &what);
    sqlite3 *db_ = nullptr;
};

// BEGIN ... COMMIT; rolled back unless commit() was reached.
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    void commit();

private:
    Database &db_;
    bool open_ = true;
};

// A progress bar on standard error, drawn only when it is a terminal.
class Progress {
public:
    Progress(std::string label, long total);
    void step();
    void step_to(long count);  // jumps to count (of bytes, say)
    void done();

private:
    std::string label_;
    long total_, count_ = 0;
    int last_percent_ = -1;
    bool tty_;
};

std::string quote_identifier(const std::string &name);
std::string quote_literal(const std::string &text);
// A path or charset as a quoted module argument; refuses texts that cannot
// be quoted there.
std::string module_text_arg(const std::string &text);

struct RenderOptions {
    int width = 1000;           // pixels
    std::string title;          // drawn above the map when not empty
    std::string legend_column;  // query column that labels each colour
};

// SVG document of the geometries (and labels and colours) of a query.
std::string render_svg(Database &db, const std::string &sql, const RenderOptions &options);

extern const char *const kExportShpHelp;
int cmd_export_shp(Args &args);
extern const char *const kInfoHelp;
int cmd_info(Args &args);
extern const char *const kViewHelp;
int cmd_view(Args &args);
// The whole build-network command: argv[0] is the command's name, program
// the name its messages begin with; answers the exit status.
int build_network_main(const char *program, int argc, char **argv);
extern const char *const kConvertHelp;
int cmd_convert(Args &args);
// import-geojson / export-geojson: convert with the GeoJSON file on one side.
extern const char *const kImportGeojsonHelp;
extern const char *const kExportGeojsonHelp;
int cmd_import_geojson(Args &args);
int cmd_export_geojson(Args &args);

// Shapefile helpers shared by import-shp and convert: the charset a .cpg
// beside base names (CP1252 without one), and what the .shp/.shx headers say
// (throws for a file that cannot be imported).
std::string charset_from_cpg(const std::string &base);
struct ShpHeader {
    std::string type;
    long records = 0;
};
ShpHeader read_shp_header(const std::string &base);
// Writes table.column of db as the shapefile path (no extension) with its
// .prj and .cpg; the partial files are removed on failure.  Answers the
// number of shapes written.
long export_shapefile(Database &db, const std::string &table, const std::string &column, const std::string &path,
                      const std::string &charset);

}  // namespace nerita::cli

#endif
