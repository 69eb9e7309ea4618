// convert.cpp -- "nerita convert": layers copied between shapefiles, CSV,
// GeoJSON, GeoPackages and Nerita databases, the formats chosen by the
// files' extensions.
//
//     nerita convert roads.shp town.gpkg
//     nerita convert town.gpkg town.sqlite --table roads -t_srs 3857
//
// One connection does the work.  Its main database is the destination when
// that is a database (a GeoPackage or a Nerita database), else a private
// temporary database; a database source is attached as "src", a shapefile
// or CSV source is read through a temporary VirtualShape or VirtualText
// table, a GeoJSON source is parsed one feature at a time into a temporary
// table.  Every layer is then one SELECT whose rows are copied, in one
// transaction: a failure rolls everything back, removes a database the
// command created and leaves no file output behind (files are written
// under a temporary name and renamed at the end).
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "encodings/geojson.h"
#include "encodings/nerita_blob.h"
#include "encodings/number_text.h"
#include "encodings/wkt_full.h"
#include "tools/cli/convert.h"
#include "tools/cli/support.h"

namespace nerita::cli {

// The options named here are parsed in cmd_convert and the extensions are tested in format_of, so
// a change in either place needs this text changed with it.
const char *const kConvertHelp =
    "usage: nerita convert SRC DST [--table T] [-nln NAME] [--srid N] [-t_srs N] [--overwrite]\n"
    "Copies layers from SRC to DST, each a shapefile (.shp), CSV (.csv), GeoJSON\n"
    "(.geojson, .json), GeoPackage (.gpkg) or Nerita database (.sqlite, .db), the\n"
    "format chosen by the extension. From a database every layer with a registered\n"
    "geometry column is copied, or only --table; into a database each layer becomes\n"
    "a table (a GeoPackage layer with its R*Tree index, a Nerita table with a spatial\n"
    "index). Nothing is left behind on failure.\n"
    "  --table T      the source layer (from a database), or the new table's name\n"
    "  -nln NAME      the name of the new layer (one layer only)\n"
    "  --srid N       SRID of the source geometries (default: as the source says:\n"
    "                 registered, .prj, GeoJSON's WGS 84; else -1, undefined);\n"
    "                 -s_srs and -a_srs (N or EPSG:N) say the same\n"
    "  -t_srs N       reproject to EPSG:N (also 'EPSG:N'); GeoJSON output is always\n"
    "                 WGS 84 (RFC 7946)\n"
    "  --x C --y C    CSV point columns (default: a WKT column, else X/Y, lon/lat,\n"
    "                 longitude/latitude)\n"
    "  --overwrite    replace an existing DST file, or existing tables of the same\n"
    "                 names in a DST database (also -overwrite)\n";

namespace {

// Lets Stmt finalize its statement on every way out, a thrown Failure included. Calling reset() on
// a Stmt finalizes it early, which the overwrite branches below do before they drop tables.
struct Finalize {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

enum class Format { kShapefile, kCsv, kGeoJson, kGeoPackage, kNerita };

bool has_extension(const std::string &path, const char *ext) {
    const size_t n = std::strlen(ext);
    return path.size() > n && strcasecmp(path.c_str() + path.size() - n, ext) == 0;
}

// The result decides every later branch, and contents are not looked at here: a file with the
// wrong extension fails later, in the reader of that format. The test order does not matter, since
// no listed suffix is the ending of another; "a.geojson" does not end in ".json".
Format format_of(const std::string &path) {
    if (has_extension(path, ".shp")) return Format::kShapefile;
    if (has_extension(path, ".csv")) return Format::kCsv;
    if (has_extension(path, ".geojson") || has_extension(path, ".json")) return Format::kGeoJson;
    if (has_extension(path, ".gpkg")) return Format::kGeoPackage;
    for (const char *ext : {".sqlite", ".sqlite3", ".db"})
        if (has_extension(path, ext)) return Format::kNerita;
    throw Failure("cannot tell the format of " + path +
                  " from its extension (.shp, .csv, .geojson, .json, .gpkg, .sqlite, .db)");
}

bool is_database(Format f) { return f == Format::kGeoPackage || f == Format::kNerita; }

// Gives the default layer name: "/data/roads.v2.shp" becomes "roads.v2", because just the last
// extension is cut. A name whose only dot is its first character is kept whole, so the result is
// not empty for ".csv".
std::string stem(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes of UTF-8 text can be where char is signed.
std::string upper(std::string s) {
    for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A source layer: the rows of "SELECT key, attributes..., geometry FROM from".
struct Layer {
    // The expressions in this struct and its from are pasted into SQL as they stand, so whoever
    // fills them must have quoted identifiers already. The plain names (name, key,
    // geometry_column, the attributes' names) are unquoted and get quoted where they are used.
    std::string name;                // source layer name
    std::vector<ColumnInfo> attrs;   // attribute columns with declared types
    // May be shorter than attrs or empty; attr_expr checks the length. Where entries exist, entry
    // i belongs to attrs[i], so the two lists must be changed together.
    std::vector<std::string> exprs;  // per attribute, the expression that reads it ("" for the column)
    std::string key;                 // integer key column to carry over, or ""
    std::string key_expr;            // else an expression for the key values, or ""
    std::string geometry_column;     // the source's name for it
    std::string geometry;            // expression giving a Nerita geometry BLOB
    std::string from;
    std::string type = "GEOMETRY";  // geometry type name
    int srid = kUndefinedSrid;
};

class Connection {
public:
    // Borrows the database, which must outlive this object and each statement prepared through it.
    explicit Connection(Database &db) : db_(db) {}
    // Parameters are bound as text, numbers too, in the order given: params[0] goes to ?1.
    // SQLITE_TRANSIENT makes SQLite copy each string, so a caller may pass a temporary list and
    // step the statement after it is gone.
    Stmt prepare(const std::string &sql, const std::vector<std::string> &params = {}) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db_.handle(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            sqlite3_finalize(s);
            throw Failure(sqlite3_errmsg(db_.handle()));
        }
        for (size_t i = 0; i < params.size(); i++)
            sqlite3_bind_text(s, int(i) + 1, params[i].c_str(), -1, SQLITE_TRANSIENT);
        return Stmt(s);
    }
    // Steps to the end and drops the rows, so it also serves a SELECT that is run for its side
    // effect. Such a function's return value goes unseen here; just an SQL error throws. Where the
    // value matters, the writers use expect_one.
    void run(const std::string &sql, const std::vector<std::string> &params = {}) {
        Stmt s = prepare(sql, params);
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {}
        if (rc != SQLITE_DONE) throw Failure(sqlite3_errmsg(db_.handle()));
    }
    Database &db() { return db_; }

private:
    Database &db_;
};

// The integer key of a table (its INTEGER PRIMARY KEY column), or "".
std::string integer_key(const std::vector<ColumnInfo> &cols) {
    // Two conditions make a key: one primary key column, and the declared type INTEGER, the
    // spelling for which SQLite makes the column an alias of the rowid. A key over (a, b) counts 2
    // and gives "", as does an INT PRIMARY KEY; those columns are then copied as plain attributes.
    int keys = 0;
    std::string key;
    for (const ColumnInfo &c : cols)
        if (c.pk > 0) keys++, key = strcasecmp(c.type.c_str(), "INTEGER") == 0 ? c.name : "";
    return keys == 1 ? key : "";
}

// Names are compared without case, as SQLite compares column names. A caller with no key passes
// "", which leaves the named columns alone; csv_source does so to drop just its WKT column.
std::vector<ColumnInfo> other_columns(const std::vector<ColumnInfo> &cols, const std::string &key,
                                      const std::string &geometry) {
    std::vector<ColumnInfo> out;
    for (const ColumnInfo &c : cols)
        if (strcasecmp(c.name.c_str(), key.c_str()) != 0 && strcasecmp(c.name.c_str(), geometry.c_str()) != 0)
            out.push_back(c);
    return out;
}

// Reads attribute i by its own expression if there is one, else by its quoted column name. The
// writers take the output name from attrs and the value from here, which is what lets
// without_clashes rename a column and still read the old one.
std::string attr_expr(const Layer &l, size_t i) {
    return i < l.exprs.size() && !l.exprs[i].empty() ? l.exprs[i] : quote_identifier(l.attrs[i].name);
}

// The one geometry type of a layer's rows, GEOMETRY when they mix.
std::string type_of_rows(Connection &c, const std::string &geometry, const std::string &from) {
    // Rows without geometry are left out before counting, so POINT, POINT, NULL gives POINT, while
    // POINT with LINESTRING counts 2 and gives GEOMETRY. No rows at all count 0 and also give
    // GEOMETRY. An aggregate without GROUP BY yields one row even then, so getting none means the
    // query failed.
    Stmt s = c.prepare(
        "SELECT CASE count(DISTINCT t) WHEN 1 THEN max(t) ELSE 'GEOMETRY' END FROM (SELECT "
        "GeometryType(" +
        geometry + ") AS t FROM " + from + " WHERE " + geometry + " IS NOT NULL)");
    if (sqlite3_step(s.get()) != SQLITE_ROW) throw Failure("cannot read the source rows");
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(s.get(), 0));
    return t ? t : "GEOMETRY";
}

// ---- sources ---------------------------------------------------------------------

struct Options {
    // For a database source, table picks the layer to read; for a file source it names the table
    // to make. x and y are set together or not at all, which cmd_convert checks.
    std::string table, layer_name, x, y;
    // A marker outside the usable values is needed because -1 is itself a valid choice, meaning
    // undefined.
    int srid = INT32_MIN;  // INT32_MIN: as the source says
    int target_srid = 0;   // 0: no reprojection
    bool overwrite = false;
};

// Opens the shapefile as a virtual table and describes it as a Layer. No key is set, so the record
// number is not carried over and the writers number the rows themselves.
Layer shapefile_source(Connection &c, const std::string &path, const Options &o) {
    const std::string base = path.substr(0, path.size() - 4);
    for (const char *ext : {".shp", ".shx", ".dbf"})
        if (!path_exists(base + ext)) throw Failure("no such file: " + base + ext);
    const ShpHeader header = read_shp_header(base);
    int srid = o.srid;
    // An SRID given by the user wins and the .prj is then not read. Otherwise the first .prj found
    // is asked; a code of 0 means it was not recognised, and the layer stays undefined.
    if (srid == INT32_MIN) {
        srid = kUndefinedSrid;
        for (const char *ext : {".prj", ".PRJ"})
            if (path_exists(base + ext)) {
                std::string name;
                if (int code = identify_prj(base + ext, &name)) srid = code;
                break;
            }
    }
    const std::string charset = charset_from_cpg(base);
    // The table lives in the temp schema, so it vanishes with the connection and leaves nothing in
    // the destination. Module arguments cannot be bound as parameters, so the path and charset go
    // through module_text_arg into the SQL text.
    c.run("CREATE VIRTUAL TABLE temp.nerita_convert_shp USING VirtualShape(" + module_text_arg(base) + ", " +
          module_text_arg(charset) + ", " + std::to_string(srid) + ")");
    const std::vector<ColumnInfo> cols = c.db().columns("temp", "nerita_convert_shp");
    // The first two columns must be the record number and the geometry, because the attributes are
    // taken from the third one on. A table of any other shape is reported as an unreadable file.
    if (cols.size() < 2 || cols[1].name != "Geometry") throw Failure("cannot read the shapefile " + path);
    Layer l;
    l.name = stem(path);
    l.attrs.assign(cols.begin() + 2, cols.end());
    l.geometry_column = "Geometry";
    l.geometry = "\"Geometry\"";
    l.from = "temp.nerita_convert_shp";
    l.srid = srid;
    // A reader that stops early (a damaged file, texts not in the charset)
    // is a failed conversion, not a short one.
    const long rows = c.db().single_int("SELECT count(*) FROM temp.nerita_convert_shp");
    if (rows != header.records)
        throw Failure("could read only " + std::to_string(rows) + " of the " + std::to_string(header.records) +
                      " records of " + path);
    l.type = type_of_rows(c, l.geometry, l.from);
    // With no records there is nothing to look at, so the type in the file header is used. When
    // there are rows the header's type is not used, even if the rows mix types or all lack a
    // geometry.
    if (l.type == "GEOMETRY" && rows == 0) l.type = header.type;
    return l;
}

// Finds the geometry in a CSV, from a WKT column or a pair of coordinate columns, then decides
// which text columns are really numbers. No key is set, so the writers number the rows.
Layer csv_source(Connection &c, const std::string &path, const Options &o) {
    if (!path_exists(path)) throw Failure("no such file: " + path);
    c.run("CREATE VIRTUAL TABLE temp.nerita_convert_csv USING VirtualText(" + module_text_arg(path) +
          ", 'UTF-8', 1, POINT, DOUBLEQUOTE, ',')");
    std::vector<ColumnInfo> cols = c.db().columns("temp", "nerita_convert_csv");
    if (cols.size() < 2) throw Failure("cannot read " + path + " as CSV");
    cols.erase(cols.begin());  // the row number
    // Returns the column name as the file spells it, or "" if there is none, so the result can be
    // quoted straight into SQL. It sees cols by reference, after the row number has been removed.
    auto find = [&cols](const std::string &name) -> std::string {
        for (const ColumnInfo &col : cols)
            if (strcasecmp(col.name.c_str(), name.c_str()) == 0) return col.name;
        return "";
    };
    Layer l;
    l.name = stem(path);
    l.from = "temp.nerita_convert_csv";
    l.srid = o.srid == INT32_MIN ? kUndefinedSrid : o.srid;
    const std::string srid = std::to_string(l.srid);
    // Giving --x and --y turns off the search for a WKT column, so a file that has both can be
    // read by its coordinates. The column is then an ordinary attribute.
    std::string wkt = o.x.empty() ? find("WKT") : "";
    if (!wkt.empty()) {
        l.geometry_column = "geom";
        l.geometry = "GeomFromText(" + quote_identifier(wkt) + ", " + srid + ")";
        l.attrs = other_columns(cols, "", wkt);
    } else {
        std::string x = o.x, y = o.y;
        // Pairs are tried in order and both halves must exist: a header of x, lon, lat has no y,
        // so lon and lat are taken. Names given by the user skip the search and are checked just
        // below.
        if (x.empty())
            for (auto [cx, cy] : {std::pair<const char *, const char *>{"x", "y"},
                                  {"lon", "lat"},
                                  {"longitude", "latitude"},
                                  {"lng", "lat"}})
                if (!find(cx).empty() && !find(cy).empty()) {
                    x = cx, y = cy;
                    break;
                }
        if (x.empty()) throw Failure(path + " has no WKT column and no X/Y columns (see --x and --y)");
        if (find(x).empty() || find(y).empty())
            throw Failure("no column '" + (find(x).empty() ? x : y) + "' in " + path);
        l.geometry_column = "geom";
        l.geometry = "MakePoint(" + quote_identifier(find(x)) + ", " + quote_identifier(find(y)) + ", " + srid + ")";
        // The coordinate columns stay among the attributes, unlike a WKT column, which
        // other_columns takes out.
        l.attrs = cols;
    }
    // The delimited-text reader takes a value with both a sign and a decimal
    // point (-1.5) for text; a text column whose every value reads back as
    // the same number is a column of numbers.
    for (ColumnInfo &a : l.attrs) {
        // The test asks that no value differ from both of its round trips. "-1.5" equals its REAL
        // text and "-2" equals its INTEGER text, so both pass. "007" comes back as 7.0 and 7, and
        // "1.50" as 1.5 and 1, so either keeps the column as text, as does an empty string. NULLs
        // are ignored, but count(...) > 0 asks for at least one value.
        const std::string col = quote_identifier(a.name);
        std::string expr;
        if (upper(a.type) == "TEXT" &&
            c.db().single_int("SELECT count(" + col + ") > 0 AND NOT ifnull(max(CAST(CAST(" + col +
                              " AS REAL) AS TEXT) <> " + col + " AND CAST(CAST(" + col + " AS INTEGER) AS TEXT) <> " +
                              col + "), 0) FROM " + l.from) == 1) {
            a.type = "DOUBLE";
            expr = "CAST(" + col + " AS REAL)";
        }
        // Pushed for each attribute, empty or not, so that exprs keeps the same indexes as attrs.
        l.exprs.push_back(expr);
    }
    // A WKT that does not read, or a point without numbers, is an error,
    // not a row without geometry.
    const std::string source_text = wkt.empty() ? "" : quote_identifier(wkt);
    // Checked here because the writers take a row whose source expression is NULL as a row without
    // geometry and would let it pass. A NULL or empty WKT is not counted and does become such a
    // row.
    if (!wkt.empty()) {
        const long bad = c.db().single_int("SELECT count(*) FROM " + l.from + " WHERE " + source_text +
                                           " IS NOT NULL AND " + source_text + " <> '' AND " + l.geometry + " IS NULL");
        if (bad) throw Failure(path + ": " + std::to_string(bad) + " rows have a WKT that does not read");
    }
    l.type = type_of_rows(c, l.geometry, l.from);
    return l;
}

// Declared type for a GeoJSON property from the kinds of its values.
struct PropertyKinds {
    // The column keeps the spelling of the property's first appearance in the file.
    std::string column;
    bool text = false, real = false, integer = false;
    // The widest kind seen wins: 1 and 2.5 give REAL, 1 and "a" give TEXT. A property that was
    // null in every feature has no kind set and becomes TEXT.
    std::string declared() const { return text ? "TEXT" : real ? "REAL" : integer ? "INTEGER" : "TEXT"; }
};

// Loads the features into a temporary table whose columns grow as new properties turn up, and
// tracks the kinds of values met. The Layer can be described only after the last feature, when all
// columns and their types are known.
Layer geojson_source(Connection &c, const std::string &path, const Options &o) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) throw Failure("cannot read " + path + ": " + std::strerror(errno));
    std::unique_ptr<FILE, int (*)(FILE *)> closer(file, std::fclose);
    // The geometry and the id come first and properties are added after them, which fixes the
    // parameter numbers used below. Property columns get no declared type, so SQLite stores each
    // value in the kind it was bound as.
    c.run("CREATE TABLE temp.nerita_convert_json (nerita_geometry BLOB, nerita_id INTEGER)");
    std::vector<PropertyKinds> props;
    std::map<std::string, size_t> by_name;  // lower-case name -> index in props
    FeatureReader reader(file, path);
    struct stat st;
    Progress progress("reading " + path, fstat(fileno(file), &st) == 0 ? long(st.st_size) : 0);
    JsonFeature f;
    long n = 0;
    int srid = INT32_MIN;
    Stmt insert;
    size_t insert_columns = size_t(-1);
    while (reader.next(f)) {
        n++;
        for (const JsonProperty &p : f.properties) {
            // Lower case makes "Name" and "name" one column, as they would be to SQLite, where
            // adding the second would fail. If one feature has both, the later one in the list is
            // bound last and is the value kept.
            std::string key = p.name;
            for (char &ch : key) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            if (!by_name.count(key)) {
                by_name[key] = props.size();
                props.push_back({p.name});
                // Rows already inserted read as NULL in the new column, which is right for
                // features that lacked the property.
                c.run("ALTER TABLE temp.nerita_convert_json ADD COLUMN " + quote_identifier(p.name));
            }
            PropertyKinds &k = props[by_name[key]];
            k.text |= p.kind == JsonProperty::kText;
            k.real |= p.kind == JsonProperty::kReal;
            k.integer |= p.kind == JsonProperty::kInteger;
        }
        // The INSERT lists one parameter for each column, so it must be prepared again after a
        // column is added: three properties need five question marks. The starting value
        // size_t(-1) equals no real count and forces the first preparation even for a feature
        // without properties.
        if (insert_columns != props.size()) {
            std::string sql = "INSERT INTO temp.nerita_convert_json VALUES (?, ?";
            for (size_t i = 0; i < props.size(); i++) sql += ", ?";
            insert = c.prepare(sql + ")");
            insert_columns = props.size();
        }
        sqlite3_stmt *s = insert.get();
        // The reset makes the statement ready for new values. Clearing the bindings matters as
        // much: without it, a property missing from this feature would keep the value of the one
        // before.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        if (f.has_geometry) {
            std::string error;
            GeomPtr g = read_geojson(f.geometry.data(), f.geometry.size(), error);
            if (!g) throw Failure(path + ": feature " + std::to_string(n) + ": " + error);
            // The user's SRID is set before the comparison below, so with --srid a file of mixed
            // reference systems is accepted under that one. Without it, the first geometry sets
            // the SRID that the others must match.
            if (o.srid != INT32_MIN) g->srid = o.srid;
            if (srid == INT32_MIN) srid = g->srid;
            if (g->srid != srid) throw Failure(path + ": features in more than one reference system");
            unsigned char *blob = nullptr;
            int size = 0;
            if (!encode_nerita_blob(g.get(), blob, size))
                throw Failure(path + ": feature " + std::to_string(n) + ": cannot be stored");
            // Passing std::free hands the blob to SQLite, which frees it when the parameter is
            // bound again or cleared, or when the statement is finalized. It must not be freed
            // here.
            sqlite3_bind_blob(s, 1, blob, size, std::free);
        }
        // A feature without an integer id leaves NULL here; a single such row makes the test after
        // the loop fail, and then none of the ids is used as a key.
        if (f.has_id) sqlite3_bind_int64(s, 2, f.id);
        for (const JsonProperty &p : f.properties) {
            std::string key = p.name;
            for (char &ch : key) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            // Parameter 1 is the geometry and 2 the id, so the property at index 0 goes to
            // parameter 3.
            const int at = int(by_name[key]) + 3;
            switch (p.kind) {
                case JsonProperty::kInteger: sqlite3_bind_int64(s, at, p.integer); break;
                case JsonProperty::kReal: sqlite3_bind_double(s, at, p.real); break;
                case JsonProperty::kText:
                    sqlite3_bind_text(s, at, p.text.data(), int(p.text.size()), SQLITE_TRANSIENT);
                    break;
                case JsonProperty::kNull: break;
            }
        }
        if (sqlite3_step(s) != SQLITE_DONE) throw Failure(sqlite3_errmsg(c.db().handle()));
        progress.step_to(reader.offset());
    }
    progress.done();
    Layer l;
    l.name = stem(path);
    for (const PropertyKinds &k : props) l.attrs.push_back({k.column, k.declared(), 0});
    l.geometry_column = "geom";
    l.geometry = "nerita_geometry";
    l.from = "temp.nerita_convert_json";
    // Integer feature ids, one for each feature and all different, are the
    // rows' keys.
    if (n > 0 && c.db().single_int("SELECT count(DISTINCT nerita_id) = count(*) FROM temp.nerita_convert_json") == 1)
        l.key_expr = "nerita_id";
    // The SRID found in the geometries comes first; it already is the user's if one was given. A
    // file with no geometry at all falls back to --srid, and without that to 4326, the WGS 84 of
    // GeoJSON.
    l.srid = srid == INT32_MIN ? (o.srid == INT32_MIN ? 4326 : o.srid) : srid;
    l.type = type_of_rows(c, l.geometry, l.from);
    return l;
}

// The key and attribute columns of a layer read from a table of src.
void read_table_columns(Connection &c, Layer &l) {
    // Needs l.name and l.geometry_column to be set already, since it looks up the table by one and
    // leaves out the other. exprs stays empty, so the attributes are read by their column names.
    const std::vector<ColumnInfo> cols = c.db().columns("src", l.name);
    l.key = integer_key(cols);
    l.attrs = other_columns(cols, l.key, l.geometry_column);
    l.from = "src." + quote_identifier(l.name);
}

// The layers of an attached GeoPackage (src), all or the one named.
std::vector<Layer> geopackage_source(Connection &c, const Options &o) {
    if (c.db().single_int("SELECT count(*) FROM src.sqlite_master WHERE name = 'gpkg_geometry_columns'") == 0)
        throw Failure("the source is not a GeoPackage (no gpkg_geometry_columns)");
    // An empty ?1 makes the condition true for every row, so the same query serves all layers or
    // one named in any case. If nothing matches, the empty list is reported by convert.
    Stmt s = c.prepare(
        "SELECT table_name, column_name, geometry_type_name, srs_id FROM src.gpkg_geometry_columns "
        "WHERE ?1 = '' OR lower(table_name) = lower(?1) ORDER BY table_name",
        {o.table});
    std::vector<Layer> layers;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        Layer l;
        l.name = reinterpret_cast<const char *>(sqlite3_column_text(s.get(), 0));
        l.geometry_column = reinterpret_cast<const char *>(sqlite3_column_text(s.get(), 1));
        l.type = upper(reinterpret_cast<const char *>(sqlite3_column_text(s.get(), 2)));
        const int srs = sqlite3_column_int(s.get(), 3);
        // GeoPackage uses 0 and -1 for its two undefined reference systems; both become the one
        // undefined SRID here.
        l.srid = o.srid != INT32_MIN ? o.srid : srs > 0 ? srs : kUndefinedSrid;
        layers.push_back(l);
    }
    for (Layer &l : layers) {
        read_table_columns(c, l);
        // SetSRID stamps the layer's SRID on each geometry without moving a coordinate. This is
        // how --srid corrects a wrong registration, and what a later Transform takes as its
        // starting system.
        l.geometry =
            "SetSRID(GeomFromGPB(" + quote_identifier(l.geometry_column) + "), " + std::to_string(l.srid) + ")";
    }
    return layers;
}

// Like geopackage_source, but from the geometry_columns table, whose geometries need no decoding.
std::vector<Layer> nerita_source(Connection &c, const Options &o) {
    if (c.db().single_int("SELECT count(*) FROM src.sqlite_master WHERE name = 'geometry_columns'") == 0)
        throw Failure("the source has no registered geometry columns (no geometry_columns table)");
    Stmt s = c.prepare(
        "SELECT f_table_name, f_geometry_column, type, srid FROM src.geometry_columns "
        "WHERE ?1 = '' OR lower(f_table_name) = lower(?1) ORDER BY f_table_name, f_geometry_column",
        {o.table});
    std::vector<Layer> layers;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        Layer l;
        l.name = reinterpret_cast<const char *>(sqlite3_column_text(s.get(), 0));
        l.geometry_column = reinterpret_cast<const char *>(sqlite3_column_text(s.get(), 1));
        const auto *type = reinterpret_cast<const char *>(sqlite3_column_text(s.get(), 2));
        l.type = upper(type ? type : "GEOMETRY");
        l.srid = o.srid != INT32_MIN ? o.srid : sqlite3_column_int(s.get(), 3);
        // A table with two geometry columns gives one layer per column.
        for (const Layer &other : layers)
            if (strcasecmp(other.name.c_str(), l.name.c_str()) == 0)
                throw Failure("table '" + l.name + "' has more than one geometry column; convert copies one per table");
        // Kept until the loop is over, since the check above compares each table name with those
        // already listed. Two tables of one name would otherwise become two layers written to the
        // same destination table.
        layers.push_back(l);
    }
    for (Layer &l : layers) {
        read_table_columns(c, l);
        // The stored geometry is read as it is unless the user gave an SRID; then each row is
        // relabelled, with its coordinates unchanged.
        l.geometry = o.srid != INT32_MIN
                         ? "SetSRID(" + quote_identifier(l.geometry_column) + ", " + std::to_string(l.srid) + ")"
                         : quote_identifier(l.geometry_column);
    }
    return layers;
}

// ---- destinations ------------------------------------------------------------------

// The column type a GeoPackage declares for a source's declared type.
std::string gpkg_type(const std::string &declared) {
    // Tests run from exact to loose and the order decides. VARCHAR(40) becomes TEXT(40) and keeps
    // its length, BIGINT reaches the INT test and becomes INTEGER, NUMERIC(10,2) falls through to
    // REAL. Whatever matches nothing is declared TEXT.
    const std::string t = upper(declared);
    for (const char *keep : {"BOOLEAN", "TINYINT", "SMALLINT", "MEDIUMINT", "INT", "INTEGER", "FLOAT", "DOUBLE", "REAL",
                             "TEXT", "BLOB", "DATE", "DATETIME"})
        if (t == keep) return t;
    const size_t open = t.find('(');
    if ((t.rfind("TEXT(", 0) == 0 || t.rfind("BLOB(", 0) == 0)) return t;
    if (t.find("CHAR(") != std::string::npos && open != std::string::npos) return "TEXT" + t.substr(open);
    if (t.find("INT") != std::string::npos) return "INTEGER";
    if (t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos ||
        t.find("TEXT") != std::string::npos)
        return "TEXT";
    if (t.find("BLOB") != std::string::npos) return "BLOB";
    if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos ||
        t.find("DOUB") != std::string::npos || t.find("NUM") != std::string::npos || t.find("DEC") != std::string::npos)
        return "REAL";
    return "TEXT";
}

// The column type in a Nerita table: a GeoPackage's TEXT(n) as VARCHAR(n),
// which the shapefile writer reads as the field's width.
std::string nerita_type(const std::string &declared) {
    // TEXT(40) becomes VARCHAR(40): substr(4) keeps the part from the bracket on. Other types are
    // returned as declared, in their own case.
    const std::string t = upper(declared);
    if (t.rfind("TEXT(", 0) == 0) return "VARCHAR" + t.substr(4);
    return declared;
}

// The layer with the attributes that bear the destination's key or
// geometry column name renamed NAME_1 (NAME_2 ...), said on standard error.
Layer without_clashes(const Layer &in, const std::string &key, const std::string &geometry_column) {
    Layer l = in;
    // Gives each attribute a slot, so a renamed one can store the expression that still reads its
    // source column.
    l.exprs.resize(l.attrs.size());
    // Tells whether a name is in use by the key, the geometry column or an attribute other than
    // the one being renamed.
    auto taken = [&l, &key, &geometry_column](const std::string &name, size_t except) {
        if (strcasecmp(name.c_str(), key.c_str()) == 0 || strcasecmp(name.c_str(), geometry_column.c_str()) == 0)
            return true;
        for (size_t i = 0; i < l.attrs.size(); i++)
            if (i != except && strcasecmp(l.attrs[i].name.c_str(), name.c_str()) == 0) return true;
        return false;
    };
    for (size_t i = 0; i < l.attrs.size(); i++) {
        const std::string name = l.attrs[i].name;
        if (strcasecmp(name.c_str(), key.c_str()) != 0 && strcasecmp(name.c_str(), geometry_column.c_str()) != 0)
            continue;
        std::string renamed;
        // Counts up until a name is free. With the key fid and attributes fid and fid_1, the first
        // try fid_1 is taken and fid is written as fid_2. The empty test makes the loop run at
        // least once.
        for (int n = 1; renamed.empty() || taken(renamed, i); n++) renamed = name + "_" + std::to_string(n);
        // An attribute that already has an expression, such as a CSV column cast to REAL, keeps
        // it. The others get their old column name, since the new one does not exist in the
        // source.
        if (l.exprs[i].empty()) l.exprs[i] = quote_identifier(name);
        l.attrs[i].name = renamed;
        std::fprintf(stderr, "nerita convert: %s: column '%s' written as '%s' ('%s' is the %s)\n", l.name.c_str(),
                     name.c_str(), renamed.c_str(), name.c_str(),
                     strcasecmp(name.c_str(), key.c_str()) == 0 ? "key" : "geometry column");
    }
    return l;
}

// Copies the rows of a layer into table (key, attrs..., geometry column),
// the geometry passed through wrap (e.g. "AsGPB(?)" with ? the geometry).
long copy_layer(Connection &c, const Layer &l, const std::string &geometry, const std::string &table,
                const std::string &key, const std::string &geometry_column, const std::string &wrap) {
    // Three lists are built side by side in one order: key, attributes, geometry. When the source
    // has no key, NULL is inserted, and SQLite gives an INTEGER PRIMARY KEY the next free number.
    std::string cols = quote_identifier(key),
                select = !l.key.empty()        ? quote_identifier(l.key)
                         : !l.key_expr.empty() ? l.key_expr
                                               : "NULL",
                params = "?";
    for (size_t i = 0; i < l.attrs.size(); i++) {
        cols += ", " + quote_identifier(l.attrs[i].name);
        select += ", " + attr_expr(l, i);
        params += ", ?";
    }
    cols += ", " + quote_identifier(geometry_column);
    std::string wrapped = wrap;
    // wrap must contain a question mark, or find returns npos and replace throws. It is a place in
    // the text, not an SQL parameter: "AsGPB(?)" becomes AsGPB around the geometry expression.
    wrapped.replace(wrapped.find('?'), 1, geometry);
    // The extra last column tells whether the source geometry itself was NULL. It has no parameter
    // in the INSERT and serves just the check in the loop.
    select += ", " + wrapped + ", " + l.geometry + " IS NULL";
    params += ", ?";
    const long total = c.db().single_int("SELECT count(*) FROM " + l.from);
    Progress progress("converting " + l.name, total);
    Stmt src = c.prepare("SELECT " + select + " FROM " + l.from +
                         (l.key.empty() ? "" : " ORDER BY " + quote_identifier(l.key)));
    Stmt dst = c.prepare("INSERT INTO " + quote_identifier(table) + " (" + cols + ") VALUES (" + params + ")");
    // Counts the key, the attributes and the geometry. With three attributes n is 5: columns 0 to
    // 4 are copied, the geometry is column 4, and the NULL flag is column 5.
    const int n = int(l.attrs.size()) + 2;
    long rows = 0;
    int rc;
    while ((rc = sqlite3_step(src.get())) == SQLITE_ROW) {
        rows++;
        // A NULL result from a source that was not NULL means a conversion or Transform failed,
        // and stopping is better than losing the geometry unseen. If the source was NULL too, the
        // row is copied without one.
        if (sqlite3_column_type(src.get(), n - 1) == SQLITE_NULL && sqlite3_column_int(src.get(), n) == 0)
            throw Failure(l.name + ": row " + std::to_string(rows) + ": the geometry cannot be " +
                          (geometry != l.geometry ? "reprojected" : "converted"));
        // sqlite3_bind_value hands the value over with its storage class, so integers, reals,
        // texts and blobs arrive as they were read, with no detour through text.
        for (int i = 0; i < n; i++) sqlite3_bind_value(dst.get(), i + 1, sqlite3_column_value(src.get(), i));
        if (sqlite3_step(dst.get()) != SQLITE_DONE)
            throw Failure(l.name + ": row " + std::to_string(rows) + ": " + sqlite3_errmsg(c.db().handle()));
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(dst.get());
        progress.step();
    }
    progress.done();
    // The loop ends on any code but SQLITE_ROW, so a read error would look like the end of the
    // rows without this test. convert then fails and its transaction is not committed.
    if (rc != SQLITE_DONE) throw Failure(l.name + ": cannot read the source rows: " + sqlite3_errmsg(c.db().handle()));
    return rows;
}

// key_decl is used as it stands, so the caller quotes the name in it. The type function translates
// declared types for the destination; a column declared without a type stays without one. The
// geometry column is left out, because the callers add it by registering it.
std::string create_table_sql(const std::string &table, const std::string &key_decl, const Layer &l,
                             std::string (*type)(const std::string &)) {
    std::string sql = "CREATE TABLE " + quote_identifier(table) + " (" + key_decl;
    for (const ColumnInfo &a : l.attrs)
        sql += ", " + quote_identifier(a.name) + (a.type.empty() ? "" : " " + type(a.type));
    return sql + ")";
}

long write_gpkg_layer(Connection &c, const Layer &source, const std::string &geometry, int srid,
                      const std::string &table, bool overwrite) {
    // The table made here has a key called fid and a geometry column called geom whatever the
    // source calls them, so attributes of those names must give way first.
    const Layer l = without_clashes(source, "fid", "geom");
    if (c.db().table_exists(table)) {
        if (!overwrite)
            throw Failure("layer '" + table + "' already exists in the destination (--overwrite replaces it)");
        // The column names are collected and the statement finalized before anything is dropped,
        // because SQLite will not drop a table while a SELECT on the connection is still running.
        Stmt s = c.prepare("SELECT column_name FROM gpkg_geometry_columns WHERE lower(table_name) = lower(?)", {table});
        std::vector<std::string> columns;
        while (sqlite3_step(s.get()) == SQLITE_ROW)
            columns.push_back(reinterpret_cast<const char *>(sqlite3_column_text(s.get(), 0)));
        s.reset();
        // Index tables are named rtree_TABLE_COLUMN, so they can be found only while the
        // registered column names are known. That is why this comes before the metadata rows are
        // deleted.
        for (const std::string &col : columns)
            c.run("DROP TABLE IF EXISTS " + quote_identifier("rtree_" + table + "_" + col));
        // gpkg_contents goes last because the GeoPackage standard makes gpkg_geometry_columns
        // refer to it by a foreign key.
        for (const char *meta : {"gpkg_extensions", "gpkg_geometry_columns", "gpkg_contents"})
            c.run(std::string("DELETE FROM ") + meta + " WHERE lower(table_name) = lower(?)", {table});
        c.run("DROP TABLE " + quote_identifier(table));
    }
    c.run(create_table_sql(table, "fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL", l, gpkg_type));
    c.db().expect_one("SELECT GpkgAddGeometryColumn(?, 'geom', ?, ?)", {table, l.type, std::to_string(srid)},
                      "cannot add the geometry column of layer '" + table + "'");
    // The rows go in before the index is made and the extent is computed, as the extent is read
    // from the table itself.
    const long rows = copy_layer(c, l, geometry, table, "fid", "geom", "AsGPB(?)");
    c.db().expect_one("SELECT GpkgAddSpatialIndex(?, 'geom')", {table}, "cannot index layer '" + table + "'");
    // The extent from the geometries' own envelopes (the index holds them
    // rounded to single precision).
    c.run(
        "UPDATE gpkg_contents SET (min_x, min_y, max_x, max_y) = (SELECT min(ST_MinX(geom)), min(ST_MinY(geom)), "
        "max(ST_MaxX(geom)), max(ST_MaxY(geom)) FROM " +
            quote_identifier(table) +
            " WHERE NOT ST_IsEmpty(geom)) "
            "WHERE table_name = ?",
        {table});
    return rows;
}

long write_nerita_layer(Connection &c, const Layer &source, const std::string &geometry, int srid,
                        const std::string &table, bool overwrite, bool index, const std::string &key_name = "") {
    // convert works out the same name again when it exports a staged shapefile layer; the two
    // expressions must agree or the export asks for a column that is not there.
    const std::string column = source.geometry_column.empty() ? "geom" : source.geometry_column;
    // The key's name comes from the caller, else from the source, else it is PKUID. This sets just
    // the name: copy_layer still fills it from the source's key, so a forced PKUID holds the
    // source's key values where there are any.
    const std::string key = !key_name.empty() ? key_name : source.key.empty() ? "PKUID" : source.key;
    const Layer l = without_clashes(source, key, column);
    if (c.db().table_exists(table)) {
        if (!overwrite)
            throw Failure("table '" + table + "' already exists in the destination (--overwrite replaces it)");
        // As for a GeoPackage, the registered columns are listed and the statement finalized
        // before the tables are dropped. Each registration and its idx_TABLE_COLUMN index table go
        // before the table itself.
        Stmt s =
            c.prepare("SELECT f_geometry_column FROM geometry_columns WHERE lower(f_table_name) = lower(?)", {table});
        std::vector<std::string> registered;
        while (sqlite3_step(s.get()) == SQLITE_ROW)
            registered.push_back(reinterpret_cast<const char *>(sqlite3_column_text(s.get(), 0)));
        s.reset();
        for (const std::string &col : registered) {
            c.run("SELECT DiscardGeometryColumn(?, ?)", {table, col});
            c.run("DROP TABLE IF EXISTS " + quote_identifier("idx_" + table + "_" + col));
        }
        c.run("DROP TABLE " + quote_identifier(table));
    }
    // Must come before AddGeometryColumn, which registers the column under this SRID.
    c.db().ensure_srid(srid);
    c.run(create_table_sql(table, quote_identifier(key) + " INTEGER PRIMARY KEY", l, nerita_type));
    // Adds the geometry column after the attributes. copy_layer names its columns in the INSERT,
    // so it does not depend on that position.
    c.db().expect_one("SELECT AddGeometryColumn(?, ?, ?, ?, 2)", {table, column, std::to_string(srid), l.type},
                      "cannot register the geometry column of table '" + table + "'");
    const long rows = copy_layer(c, l, geometry, table, key, column, "?");
    if (index)
        c.db().expect_one("SELECT CreateSpatialIndex(?, ?)", {table, column}, "cannot index table '" + table + "'");
    return rows;
}

// A number that append_shortest will not write becomes null, a word JSON accepts. write_csv uses
// this as well, so the same word appears in a CSV field.
void append_number_text(std::string &out, double v) {
    if (!append_shortest(out, v)) out += "null";
}

// Returns null for any value that is not a BLOB, which covers both a missing geometry and a
// Transform that gave NULL. The callers tell these apart by the IS NULL flag they select as the
// next column.
GeomPtr geometry_of(sqlite3_stmt *s, int col) {
    if (sqlite3_column_type(s, col) != SQLITE_BLOB) return nullptr;
    return decode_nerita_blob(static_cast<const unsigned char *>(sqlite3_column_blob(s, col)),
                              size_t(sqlite3_column_bytes(s, col)));
}

// Writes a layer as CSV: a WKT column first, then the attributes.
long write_csv(Connection &c, const Layer &l, const std::string &geometry, FILE *out) {
    // Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes
    // inside. The text 5" pipe, old is written as "5"" pipe, old" with the outer quotes added.
    auto field = [](std::string &line, const std::string &text) {
        if (text.find_first_of(",\"\r\n") == std::string::npos) {
            line += text;
            return;
        }
        line += '"';
        for (char ch : text) line += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        line += '"';
    };
    // The result columns are the geometry, its NULL flag, then the attributes, so attribute i is
    // column i + 2 in the loop below.
    std::string line = "WKT", select = geometry + ", " + l.geometry + " IS NULL";
    for (size_t i = 0; i < l.attrs.size(); i++) {
        line += ',';
        field(line, l.attrs[i].name);
        select += ", " + attr_expr(l, i);
    }
    line += "\r\n";
    if (std::fputs(line.c_str(), out) == EOF) throw Failure(std::strerror(errno));
    Progress progress("converting " + l.name, c.db().single_int("SELECT count(*) FROM " + l.from));
    Stmt s = c.prepare("SELECT " + select + " FROM " + l.from);
    long rows = 0;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        rows++;
        line.clear();
        GeomPtr g = geometry_of(s.get(), 0);
        if (!g && sqlite3_column_int(s.get(), 1) == 0)
            throw Failure(l.name + ": row " + std::to_string(rows) + ": the geometry cannot be converted");
        std::string wkt;
        if (g && !write_wkt_full(g.get(), wkt))
            throw Failure(l.name + ": row " + std::to_string(rows) + ": a coordinate is not finite");
        // A row without geometry leaves wkt empty and gets an empty first field, which csv_source
        // reads back as no geometry.
        field(line, wkt);
        for (int i = 0; i < int(l.attrs.size()); i++) {
            line += ',';
            switch (sqlite3_column_type(s.get(), i + 2)) {
                // NULL is written as an empty field, so in the file it cannot be told from an
                // empty text.
                case SQLITE_NULL: break;
                case SQLITE_FLOAT: {
                    std::string num;
                    append_number_text(num, sqlite3_column_double(s.get(), i + 2));
                    line += num;
                    break;
                }
                default: field(line, reinterpret_cast<const char *>(sqlite3_column_text(s.get(), i + 2)));
            }
        }
        line += "\r\n";
        if (std::fputs(line.c_str(), out) == EOF) throw Failure(std::strerror(errno));
        progress.step();
    }
    progress.done();
    if (rc != SQLITE_DONE) throw Failure(l.name + ": cannot read the source rows: " + sqlite3_errmsg(c.db().handle()));
    return rows;
}

// Writes a layer as a GeoJSON FeatureCollection, one feature a line.
long write_geojson_file(Connection &c, const Layer &l, const std::string &geometry, const std::string &name,
                        FILE *out) {
    // The opening of the collection is held in text and written along with the first feature. For
    // a layer without rows it is still there at the end and goes out with the closing brackets.
    std::string text = "{\"type\":\"FeatureCollection\",\"name\":";
    append_json_string(text, name);
    text += ",\"features\":[";
    const std::string key = !l.key.empty() ? quote_identifier(l.key) : !l.key_expr.empty() ? l.key_expr : "NULL";
    std::string select = geometry + ", " + l.geometry + " IS NULL";
    for (size_t i = 0; i < l.attrs.size(); i++) select += ", " + attr_expr(l, i);
    select += ", " + key;
    // The key is selected last, after the geometry, the flag and the attributes: with three
    // attributes it is column 5.
    const int key_col = int(l.attrs.size()) + 2;
    Progress progress("converting " + l.name, c.db().single_int("SELECT count(*) FROM " + l.from));
    Stmt s = c.prepare("SELECT " + select + " FROM " + l.from);
    long rows = 0;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        rows++;
        // The comma goes before each feature but the first, so no trailing comma needs removing
        // when the rows run out.
        text += rows > 1 ? ",\n" : "\n";
        text += "{\"type\":\"Feature\",";
        // A NULL key, or one that is not an integer, writes no id member at all. Integer ids are
        // what geojson_source takes back as keys.
        if (sqlite3_column_type(s.get(), key_col) == SQLITE_INTEGER)
            text += "\"id\":" + std::to_string(sqlite3_column_int64(s.get(), key_col)) + ",";
        text += "\"properties\":{";
        for (int i = 0; i < int(l.attrs.size()); i++) {
            if (i) text += ',';
            append_json_string(text, l.attrs[size_t(i)].name);
            text += ':';
            switch (sqlite3_column_type(s.get(), i + 2)) {
                case SQLITE_NULL: text += "null"; break;
                case SQLITE_INTEGER: text += std::to_string(sqlite3_column_int64(s.get(), i + 2)); break;
                case SQLITE_FLOAT: append_number_text(text, sqlite3_column_double(s.get(), i + 2)); break;
                case SQLITE_BLOB: {  // as hex digits, since JSON has no bytes
                    static const char digits[] = "0123456789ABCDEF";
                    const auto *b = static_cast<const unsigned char *>(sqlite3_column_blob(s.get(), i + 2));
                    std::string hex;
                    // Each byte gives two digits, high half first: 0x4F is written as 4F.
                    for (int k = 0; k < sqlite3_column_bytes(s.get(), i + 2); k++)
                        hex += digits[b[k] >> 4], hex += digits[b[k] & 15];
                    append_json_string(text, hex);
                    break;
                }
                default: append_json_string(text, reinterpret_cast<const char *>(sqlite3_column_text(s.get(), i + 2)));
            }
        }
        text += "},\"geometry\":";
        GeomPtr g = geometry_of(s.get(), 0);
        if (!g && sqlite3_column_int(s.get(), 1) == 0)
            throw Failure(l.name + ": row " + std::to_string(rows) + ": the geometry cannot be reprojected to WGS 84");
        if (!g)
            text += "null";
        else if (!write_geojson(g.get(), text))
            throw Failure(l.name + ": row " + std::to_string(rows) + ": a coordinate is not finite");
        text += '}';
        // Each feature is written and the buffer emptied, so memory holds one feature at a time
        // whatever the size of the layer.
        if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) throw Failure(std::strerror(errno));
        text.clear();
        progress.step();
    }
    progress.done();
    if (rc != SQLITE_DONE) throw Failure(l.name + ": cannot read the source rows: " + sqlite3_errmsg(c.db().handle()));
    text += "\n]}\n";
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) throw Failure(std::strerror(errno));
    return rows;
}

// Makes an SRID known to Transform and the registrations: in the main
// database's spatial_ref_sys, or a temporary one when main has none (a
// GeoPackage, a file output).
void know_srid(Connection &c, int srid) {
    // The temporary table is made at most once, since later calls find it in temp.sqlite_master.
    // convert calls this for the source SRID and again for the target, as Transform needs both.
    if (!c.db().table_exists("spatial_ref_sys") &&
        c.db().single_int("SELECT count(*) FROM temp.sqlite_master WHERE name = 'spatial_ref_sys'") == 0)
        c.run(
            "CREATE TABLE temp.spatial_ref_sys (srid INTEGER PRIMARY KEY, auth_name TEXT, auth_srid INTEGER, "
            "ref_sys_name TEXT, proj4text TEXT, srtext TEXT)");
    c.db().ensure_srid(srid);
}

// Accepts "3857" and "EPSG:3857" in any case. Trailing characters, an empty code and values over
// INT32_MAX are refused, and so is 0, which in Options means no reprojection. The option name
// serves just the message.
int parse_srs(const std::string &text, const char *option = "-t_srs") {
    std::string digits = text;
    if (strncasecmp(digits.c_str(), "EPSG:", 5) == 0) digits = digits.substr(5);
    char *end = nullptr;
    const long v = std::strtol(digits.c_str(), &end, 10);
    if (digits.empty() || *end || v <= 0 || v > INT32_MAX)
        throw Failure(std::string(option) + " needs an EPSG code, not '" + text + "'");
    return int(v);
}

// Removes a file output's temporary file unless it was renamed into place.
struct TempFile {
    // Empty for database and shapefile outputs, which makes the destructor do nothing.
    std::string path;
    bool keep = false;
    ~TempFile() {
        if (!keep && !path.empty()) std::remove(path.c_str());
    }
};

struct Outcome {
    long rows = 0;
    int layers = 0;
};

// Does the whole copy: opens the connection, describes the source as layers, prepares the
// destination, writes each layer, then commits. An exception at any point leaves through the
// destructors, which close and remove the temporary file and end the transaction before the
// database closes.
Outcome convert(const std::string &src, const std::string &dst, Format in, Format out, const Options &o) {
    // SQLite takes an empty name as a private temporary database, deleted on closing. File outputs
    // use it as their workspace.
    Database db(is_database(out) ? dst : "", Database::kCreate);
    Connection c(db);
    if (is_database(in)) {
        // Tested first because ATTACH may create a missing file as an empty database instead of
        // failing.
        if (!path_exists(src)) throw Failure("no such database: " + src);
        c.run("ATTACH DATABASE ? AS src", {src});
        if (c.db().single_int("SELECT count(*) FROM src.sqlite_master") < 0) throw Failure("cannot read " + src);
    }
    // Opened before the sources are read, so their temporary tables, the metadata and every layer
    // fall under one transaction. It must be declared after db, so that it ends before the
    // connection closes.
    Transaction tx(db);
    std::vector<Layer> layers;
    switch (in) {
        case Format::kShapefile: layers.push_back(shapefile_source(c, src, o)); break;
        case Format::kCsv: layers.push_back(csv_source(c, src, o)); break;
        case Format::kGeoJson: layers.push_back(geojson_source(c, src, o)); break;
        case Format::kGeoPackage: layers = geopackage_source(c, o); break;
        case Format::kNerita: layers = nerita_source(c, o); break;
    }
    if (layers.empty())
        throw Failure(o.table.empty() ? src + " has no layers" : "no layer '" + o.table + "' in " + src);
    // A file output holds one layer and -nln gives one name, so several layers are refused before
    // anything is written.
    if (layers.size() > 1 && (!o.layer_name.empty() || !is_database(out)))
        throw Failure(src + " has " + std::to_string(layers.size()) + " layers; name one with --table");
    if (out == Format::kNerita) db.ensure_spatial_metadata();
    if (out == Format::kGeoPackage) db.expect_one("SELECT GpkgInit()", {}, "cannot make " + dst + " a GeoPackage");
    if (!is_database(out)) db.ensure_spatial_metadata();  // the private database, for the shapefile writer

    TempFile temp;
    FILE *file = nullptr;
    if (out == Format::kCsv || out == Format::kGeoJson) {
        // The temporary file sits beside the destination, so the rename at the end stays within
        // one file system and replaces an old file in one step.
        temp.path = dst + ".nerita-tmp";
        file = std::fopen(temp.path.c_str(), "wb");
        if (!file) throw Failure("cannot write " + dst + ": " + std::strerror(errno));
    }
    // Declared after temp, so on a failure the file is closed first and removed second.
    std::unique_ptr<FILE, int (*)(FILE *)> closer(file, [](FILE *f) { return f ? std::fclose(f) : 0; });

    Outcome done;
    for (const Layer &l : layers) {
        int srid = l.srid;
        if (srid != kUndefinedSrid) know_srid(c, srid);
        int target = o.target_srid;
        if (out == Format::kGeoJson && target && target != 4326)
            throw Failure("GeoJSON is written in WGS 84 (EPSG:4326) only");
        // GeoJSON output turns to 4326 by itself when the source system is known and different. An
        // undefined SRID is not positive, so those coordinates are written as they are.
        if (out == Format::kGeoJson && srid > 0 && srid != 4326) target = 4326;
        std::string geometry = l.geometry;
        // No Transform is added when the layer is already in the target system. For a 3857 layer
        // going to GeoJSON, the expression is wrapped in Transform(..., 4326) and srid becomes
        // 4326. l.geometry stays untouched, and the writers compare against it to tell a missing
        // geometry from a failed one.
        if (target && target != srid) {
            if (srid <= 0)
                throw Failure("layer '" + l.name + "' has no known reference system to reproject from (see --srid)");
            know_srid(c, target);
            geometry = "Transform(" + geometry + ", " + std::to_string(target) + ")";
            srid = target;
        }
        // -nln wins. With a file source --table names the new table; with a database source it has
        // already picked the layer, which then keeps its own name.
        std::string name = !o.layer_name.empty()                    ? o.layer_name
                           : (!is_database(in) && !o.table.empty()) ? o.table
                                                                    : l.name;
        switch (out) {
            case Format::kGeoPackage: done.rows += write_gpkg_layer(c, l, geometry, srid, name, o.overwrite); break;
            case Format::kNerita: done.rows += write_nerita_layer(c, l, geometry, srid, name, o.overwrite, true); break;
            case Format::kShapefile: {
                // The shapefile writer reads a registered table, so the layer is first copied into
                // one in the private database. That database is new, so nothing needs overwriting,
                // and the table is read just once, so no index is made.
                const std::string staging = "nerita_convert_layer";
                // Keyed PKUID, the record number the shapefile writer leaves out.
                write_nerita_layer(c, l, geometry, srid, staging, false, false, "PKUID");
                const std::string column = l.geometry_column.empty() ? "geom" : l.geometry_column;
                done.rows += export_shapefile(db, staging, column, dst.substr(0, dst.size() - 4), "UTF-8");
                break;
            }
            case Format::kCsv: done.rows += write_csv(c, l, geometry, file); break;
            case Format::kGeoJson: done.rows += write_geojson_file(c, l, geometry, name, file); break;
        }
        done.layers++;
    }
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file. errno is saved because closing the file may change it.
    if (file) {
        const bool flushed = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
        const int error = errno;
        closer.reset();
        if (!flushed) throw Failure("cannot write " + dst + ": " + std::strerror(error));
    }
    tx.commit();
    if (!temp.path.empty()) {
        // keep is set only after the rename has worked, so a failed rename still removes the
        // temporary file.
        if (std::rename(temp.path.c_str(), dst.c_str()) != 0)
            throw Failure("cannot write " + dst + ": " + std::strerror(errno));
        temp.keep = true;
    }
    return done;
}

}  // namespace

const char *const kImportGeojsonHelp =
    "usage: nerita import-geojson DB FILE TABLE [--srid N] [--overwrite]\n"
    "Imports a GeoJSON file (a FeatureCollection or one Feature) into TABLE of DB,\n"
    "the properties as columns; the same as `nerita convert FILE DB -nln TABLE`.\n";

const char *const kExportGeojsonHelp =
    "usage: nerita export-geojson DB TABLE COLUMN FILE [--overwrite]\n"
    "Writes TABLE of DB as a GeoJSON FeatureCollection in WGS 84 (RFC 7946),\n"
    "COLUMN as the geometry and the other columns as properties; the same as\n"
    "`nerita convert DB FILE --table TABLE`.\n";

namespace {

// Runs convert on the words given.
int run_convert(std::vector<std::string> words) {
    // The pointers lead into the strings of words, which is why the list is taken by value and
    // stays alive until cmd_convert returns. The first word is already SRC; no command name goes
    // before it.
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(&w[0]);
    Args converted(int(argv.size()), argv.data());
    return cmd_convert(converted);
}

}  // namespace

// Translates the arguments and hands over to convert; DB and FILE change places because convert
// takes the source first. The format of each still follows from its extension.
int cmd_import_geojson(Args &args) {
    const std::string srid = args.option("--srid", "");
    const bool overwrite = args.flag("--overwrite");
    args.expect_positional(3, 3);
    std::vector<std::string> words = {args.positional(1), args.positional(0), "-nln", args.positional(2)};
    if (!srid.empty()) words.insert(words.end(), {"--srid", srid});
    if (overwrite) words.push_back("--overwrite");
    return run_convert(words);
}

int cmd_export_geojson(Args &args) {
    const bool overwrite = args.flag("--overwrite");
    args.expect_positional(4, 4);
    const std::string db = args.positional(0), table = args.positional(1), column = args.positional(2),
                      file = args.positional(3);
    {
        // The inner block closes this connection before convert opens the database again. The
        // check is needed because COLUMN is not passed on: nerita_source refuses a table with two
        // geometry columns, so a registered column is the one it will copy.
        Database d(db, Database::kExisting);
        const bool registered = d.table_exists("geometry_columns") &&
                                d.single_int(
                                    "SELECT count(*) FROM geometry_columns WHERE lower(f_table_name) = lower(?1) AND "
                                    "lower(f_geometry_column) = lower(?2)",
                                    {table, column}) > 0;
        if (!registered) throw Failure(table + "." + column + " is not a registered geometry column of " + db);
    }
    std::vector<std::string> words = {db, file, "--table", table};
    if (overwrite) words.push_back("--overwrite");
    return run_convert(words);
}

// Checks the options and paths, settles which existing files may be replaced, and cleans up after
// a failed convert.
int cmd_convert(Args &args) {
    Options o;
    o.table = args.option("--table", "");
    o.layer_name = args.option("-nln", "");
    o.srid = args.int_option("--srid", INT32_MIN);
    // ogr2ogr's names: -s_srs and -a_srs both say what the source is in
    for (const char *alias : {"-s_srs", "-a_srs"}) {
        // An alias overrides --srid, and -a_srs, read last, overrides -s_srs. The text "-1" is
        // handled apart because parse_srs accepts positive codes only.
        const std::string srs = args.option(alias, "");
        if (!srs.empty()) o.srid = srs == "-1" ? kUndefinedSrid : parse_srs(srs, alias);
    }
    const std::string t_srs = args.option("-t_srs", "");
    o.x = args.option("--x", "");
    o.y = args.option("--y", "");
    // The single bar makes both calls run; with a double bar the second spelling would not be read
    // from args when the first is present.
    o.overwrite = args.flag("--overwrite") | args.flag("-overwrite");
    args.expect_positional(2, 2);
    if (o.x.empty() != o.y.empty()) throw Failure("--x and --y go together");
    if (!t_srs.empty()) o.target_srid = parse_srs(t_srs);
    if (o.srid != INT32_MIN && o.srid != kUndefinedSrid && o.srid <= 0)
        throw Failure("--srid must be an EPSG code or -1 (undefined)");
    const std::string src = args.positional(0), dst = args.positional(1);
    const Format in = format_of(src), out = format_of(dst);
    // The other sources are checked elsewhere: databases in convert before they are attached,
    // shapefiles in shapefile_source with all three of their parts.
    if (!is_database(in) && in != Format::kShapefile && !path_exists(src)) throw Failure("no such file: " + src);
    char a[PATH_MAX], b[PATH_MAX];
    // realpath sees through links and relative paths, so two spellings of one file are caught
    // before the removal below could delete the source. A destination that does not exist yet has
    // no real path and passes.
    if (realpath(src.c_str(), a) && realpath(dst.c_str(), b) && std::strcmp(a, b) == 0)
        throw Failure("SRC and DST are the same file");

    // What a failure must remove: a destination database this command made.
    const bool existed = path_exists(dst);
    // Stays empty for a database destination: layers are added to an existing database, and the
    // clash is then judged table by table in the writers.
    std::vector<std::string> outputs;
    if (out == Format::kShapefile) {
        const std::string base = dst.substr(0, dst.size() - 4);
        for (const char *ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) outputs.push_back(base + ext);
    } else if (!is_database(out)) {
        outputs.push_back(dst);
    }
    if (!o.overwrite)
        for (const std::string &f : outputs)
            if (path_exists(f)) throw Failure(f + " already exists (--overwrite replaces it)");
    // With --overwrite the old parts go before the conversion, so that no old .prj or .cpg can
    // stay beside the new .shp. A CSV or GeoJSON destination keeps its old file until the rename.
    if (out == Format::kShapefile)
        for (const std::string &f : outputs) std::remove(f.c_str());
    try {
        const Outcome done = convert(src, dst, in, out, o);
        std::printf("converted %ld features in %d layer%s to %s\n", done.rows, done.layers, done.layers == 1 ? "" : "s",
                    dst.c_str());
    } catch (...) {
        // By now convert has unwound and its connection is closed, so the file can be removed
        // together with its rollback journal. A database that was there before is kept and relies
        // on the transaction alone.
        if (is_database(out) && !existed) {
            std::remove(dst.c_str());
            std::remove((dst + "-journal").c_str());
        }
        throw;
    }
    return 0;
}

}  // namespace nerita::cli
