// view.cpp -- "nerita view DB [--port N]": every registered geometry column
// of DB on an OpenLayers map in the browser, served from 127.0.0.1.
//
//   GET /                  the page (view_page/index.html)
//   GET /view.js           its script
//   GET /ol/PATH           OpenLayers' files (view_page/node_modules/ol/PATH)
//   GET /layers            {"layers": [{name, table, column, type, srid,
//                          indexed, reprojected, extent: [w, s, e, n]}]}
//   GET /features?layer=TABLE.COLUMN&bbox=W,S,E,N
//                          a GeoJSON FeatureCollection in WGS 84 of the rows
//                          whose bounding box meets bbox (through the R*Tree
//                          index idx_TABLE_COLUMN when there is one), at most
//                          --max-features of them; "truncated": true when
//                          there were more.
//
// Layer names are looked up among the registered columns; only those names,
// quoted, ever reach SQL, and every value is bound.  The database file is not
// changed: reference systems that the transforms need and the file does not
// hold live in a temporary spatial_ref_sys that shadows the file's own.
#include <sqlite3.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/cli/support.h"
#include "tools/cli/view_http.h"

#ifndef NERITA_VIEW_PAGE_DIR
// The last fallback of find_page_dir(). A relative path resolves against the current directory, so
// this value works only from the top of the source tree unless the build defines another.
#define NERITA_VIEW_PAGE_DIR "tools/cli/view_page"
#endif

namespace nerita::cli {

const char *const kViewHelp =
    "usage: nerita view DB [--port N] [--max-features N]\n"
    "Shows every registered geometry column of DB on a map in the web browser, at\n"
    "the address it prints (127.0.0.1 only), until interrupted (Ctrl-C).\n"
    "  --port N          the port to listen on (default 8765; 0 picks a free one)\n"
    "  --max-features N  features sent for one view of one layer (default 5000)\n"
    "The page's files are read from the folder NERITA_VIEW_PAGE names, when set.\n";

namespace {

// A layer already stored in this SRID is served without ST_Transform.
constexpr int kWgs84 = 4326;

// One registered geometry column, filled by load_layers() and only read afterwards. The flags set
// there decide which SQL reads the features and in which coordinates a bbox is compared.
struct Layer {
    std::string table, column, type;
    int srid = 0;
    bool indexed = false;      // an idx_ R*Tree table serves the bbox search
    bool reprojected = false;  // served through ST_Transform to WGS 84
    // Stays false for a layer without a bounding box, such as an empty table, and for one whose
    // box cannot be reprojected. The values in extent must not be used then, and /layers sends
    // null.
    bool has_extent = false;
    double extent[4] = {0, 0, 0, 0};  // WGS 84 (or the layer's own coordinates)
    std::string name() const { return table + "." + column; }
};

// Owns one prepared statement and finalizes it on every way out, a thrown Failure included. Copies
// are deleted because two owners would finalize the same statement twice.
class Stmt {
public:
    Stmt(sqlite3 *db, const std::string &sql) {
        // SQLite leaves s_ null when preparing fails, so throwing here leaks nothing although the
        // destructor does not run for an object whose constructor threw.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr) != SQLITE_OK)
            throw Failure(std::string("cannot read the database: ") + sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    sqlite3_stmt *get() const { return s_; }

private:
    sqlite3_stmt *s_ = nullptr;
};

std::string json_number(double v) {
    if (!std::isfinite(v)) return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// A rectangle as a polygon with points along its edges, so that its
// reprojection bounds what the rectangle covers.
std::string rectangle_wkt(double w, double s, double e, double n) {
    constexpr int kSteps = 16;
    std::string wkt = "POLYGON((";
    auto point = [&wkt](double x, double y) { wkt += json_number(x) + " " + json_number(y) + ","; };
    // Each loop starts on its own corner and stops one step short of the next, so no corner comes
    // twice. With w = 0 and e = 32 the bottom edge gets x = 0, 2, 4 and so on to 30, and the right
    // edge begins at 32. Corners alone would not do, since a straight edge can bulge outwards once
    // reprojected.
    for (int i = 0; i < kSteps; i++) point(w + (e - w) * i / kSteps, s);
    for (int i = 0; i < kSteps; i++) point(e, s + (n - s) * i / kSteps);
    for (int i = 0; i < kSteps; i++) point(e - (e - w) * i / kSteps, n);
    for (int i = 0; i < kSteps; i++) point(w, n - (n - s) * i / kSteps);
    // A WKT ring has to end on its first point. The comma that point() leaves after it is then
    // overwritten with the inner closing parenthesis.
    point(w, s);
    wkt.back() = ')';
    return wkt + ")";
}

// The bounding box of rectangle [w s e n] of SRID from reprojected to SRID
// to; false when PROJ cannot reproject it.
bool reproject_box(sqlite3 *db, const double in[4], int from, int to, double out[4]) {
    Stmt q(db,
           "SELECT MbrMinX(b), MbrMinY(b), MbrMaxX(b), MbrMaxY(b) FROM "
           "(SELECT ST_Transform(GeomFromText(?1, ?2), ?3) AS b)");
    const std::string wkt = rectangle_wkt(in[0], in[1], in[2], in[3]);
    sqlite3_bind_text(q.get(), 1, wkt.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(q.get(), 2, from);
    sqlite3_bind_int(q.get(), 3, to);
    if (sqlite3_step(q.get()) != SQLITE_ROW || sqlite3_column_type(q.get(), 0) == SQLITE_NULL) return false;
    // These values are written before the check for finite numbers, so out may hold rubbish when
    // the answer is false. Callers have to test the result before they use it.
    for (int i = 0; i < 4; i++) out[i] = sqlite3_column_double(q.get(), i);
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]) && std::isfinite(out[3]);
}

// load_layers() checks that this table exists before it sets indexed, and the queries name it only
// when that flag is set.
std::string index_table(const Layer &l) { return "idx_" + l.table + "_" + l.column; }

// Answers requests from a layer list read once in the constructor, so a column registered later
// appears only after a restart, while /features reads the rows anew each time. The methods share
// one SQLite connection and take no lock themselves; they rely on serve() running the handler for
// one request at a time. The Database is held by reference and must outlive the viewer.
class Viewer {
public:
    Viewer(Database &db, std::string page_dir, int max_features)
        : db_(db), page_dir_(std::move(page_dir)), max_features_(max_features) {
        load_layers();
    }

    size_t layer_count() const { return layers_.size(); }

    http::Response handle(const http::Request &r) {
        if (r.path == "/" || r.path == "/index.html") return file(page_dir_, "index.html");
        if (r.path == "/view.js") return file(page_dir_, "view.js");
        // The prefix is cut off before the lookup, so /ol/dist/ol.js becomes dist/ol.js below
        // node_modules/ol.
        if (r.path.rfind("/ol/", 0) == 0) return file(page_dir_ + "/node_modules/ol", r.path.substr(4));
        if (r.path == "/layers") return {200, "application/json", layers_json()};
        if (r.path == "/features") return features(r);
        return http::text_response(404, "not found\n");
    }

private:
    http::Response file(const std::string &root, const std::string &relative) {
        // A refused name and a missing file both come back as an empty path, and both get the same
        // 404.
        const std::string path = http::file_under(root, relative);
        if (path.empty()) return http::text_response(404, "not found\n");
        FILE *f = std::fopen(path.c_str(), "rb");
        if (!f) return http::text_response(404, "not found\n");
        std::string body;
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) body.append(buf, n);
        std::fclose(f);
        return {200, http::content_type(path), body};
    }

    void load_layers() {
        sqlite3 *db = db_.handle();
        if (db_.single_int("SELECT CheckSpatialMetaData()") != 1)
            throw Failure("the database has no spatial metadata (no geometry_columns)");
        // The transforms read spatial_ref_sys; a temporary copy takes the
        // definitions PROJ adds, so the file itself stays as it is.
        db_.exec("CREATE TEMP TABLE spatial_ref_sys AS SELECT * FROM main.spatial_ref_sys");
        bool wgs84 = true;
        try {
            // This has to follow the creation of the temporary table, because SQLite looks up an
            // unqualified name in temp before main. Failure is not fatal: without the WGS 84
            // definition no layer is reprojected and each is served in its own coordinates.
            db_.ensure_srid(kWgs84);
        } catch (const std::exception &) {
            wgs84 = false;
        }
        Stmt q(db,
               "SELECT f_table_name, f_geometry_column, type, srid, spatial_index_enabled FROM main.geometry_columns "
               "ORDER BY f_table_name, f_geometry_column");
        while (sqlite3_step(q.get()) == SQLITE_ROW) {
            Layer l;
            auto text = [&q](int i) {
                // The text is copied at once because SQLite's pointer lasts only until the next
                // step. A NULL becomes an empty string.
                const auto *t = sqlite3_column_text(q.get(), i);
                return std::string(t ? reinterpret_cast<const char *>(t) : "");
            };
            l.table = text(0), l.column = text(1), l.type = text(2);
            l.srid = sqlite3_column_int(q.get(), 3);
            // A registered table may be gone from the database. Skipping it keeps the extent query
            // from throwing, which would stop the whole viewer.
            if (!db_.table_exists(l.table)) continue;
            // The flag alone is not enough, since a query that names a missing index table cannot
            // be prepared. Without the index the layer is searched by scanning its rows.
            l.indexed = sqlite3_column_int(q.get(), 4) == 1 && db_.table_exists(index_table(l));
            // An SRID that cannot be defined leaves reprojected false, and the layer is still
            // listed, in its own coordinates.
            if (wgs84 && l.srid > 0 && l.srid != kWgs84) {
                try {
                    db_.ensure_srid(l.srid);
                    l.reprojected = true;
                } catch (const std::exception &) {}
            }
            // Needs indexed and reprojected settled first, as it reads both.
            compute_extent(l);
            layers_.push_back(l);
        }
    }

    void compute_extent(Layer &l) {
        const std::string t = quote_identifier(l.table), c = quote_identifier(l.column);
        // The index already stores each row's box, whereas the other query works out the box of
        // every geometry. An R*Tree keeps 32-bit floats rounded outwards by default, so its extent
        // can be slightly larger than the exact one.
        const std::string sql =
            l.indexed ? "SELECT min(xmin), min(ymin), max(xmax), max(ymax) FROM " + quote_identifier(index_table(l))
                      : "SELECT min(MbrMinX(" + c + ")), min(MbrMinY(" + c + ")), max(MbrMaxX(" + c +
                            ")), max(MbrMaxY(" + c + ")) FROM " + t;
        Stmt q(db_.handle(), sql);
        // An aggregate without GROUP BY gives one row even for an empty table, so having no
        // geometries shows up as NULL and not as a missing row.
        if (sqlite3_step(q.get()) != SQLITE_ROW || sqlite3_column_type(q.get(), 0) == SQLITE_NULL) return;
        double box[4];
        for (int i = 0; i < 4; i++) box[i] = sqlite3_column_double(q.get(), i);
        if (l.reprojected) {
            l.has_extent = reproject_box(db_.handle(), box, l.srid, kWgs84, l.extent);
        } else {
            std::memcpy(l.extent, box, sizeof box);
            l.has_extent = true;
        }
    }

    std::string layers_json() const {
        std::string out = "{\"layers\":[";
        for (size_t i = 0; i < layers_.size(); i++) {
            const Layer &l = layers_[i];
            if (i) out += ",";
            out += "{\"name\":" + json_string(l.name()) + ",\"table\":" + json_string(l.table) +
                   ",\"column\":" + json_string(l.column) + ",\"type\":" + json_string(l.type) +
                   ",\"srid\":" + std::to_string(l.srid) + ",\"indexed\":" + (l.indexed ? "true" : "false") +
                   ",\"reprojected\":" + (l.reprojected ? "true" : "false") + ",\"extent\":";
            if (l.has_extent)
                out += "[" + json_number(l.extent[0]) + "," + json_number(l.extent[1]) + "," +
                       json_number(l.extent[2]) + "," + json_number(l.extent[3]) + "]";
            else
                out += "null";
            out += "}";
        }
        return out + "]}";
    }

    // Wants exactly four finite numbers with a comma right after each of the first three.
    // "5,40,10,50" passes; "5,40,10" fails because its third number is followed by the end of the
    // text; "10,40,5,50" fails the order test at the end. strtod also reads "inf" and "nan", which
    // the finite check turns away.
    static bool parse_bbox(const std::string &text, double box[4]) {
        const char *p = text.c_str();
        for (int i = 0; i < 4; i++) {
            char *end = nullptr;
            box[i] = std::strtod(p, &end);
            if (end == p || !std::isfinite(box[i])) return false;
            if (i < 3 && *end != ',') return false;
            if (i == 3 && *end != '\0') return false;
            p = end + 1;
        }
        return box[0] <= box[2] && box[1] <= box[3];
    }

    http::Response features(const http::Request &r) {
        const auto layer_arg = r.query.find("layer");
        if (layer_arg == r.query.end()) return http::text_response(400, "no layer given\n");
        const Layer *layer = nullptr;
        for (const Layer &l : layers_)
            if (l.name() == layer_arg->second) layer = &l;
        if (!layer) return http::text_response(404, "no layer '" + layer_arg->second + "'\n");
        // The box asked for, in WGS 84, then in the layer's coordinates.
        double box[4] = {-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL};
        // While this is false the box is never bound, so a request without a bbox gets rows from
        // the whole layer up to the cap.
        bool filtered = false;
        const auto bbox_arg = r.query.find("bbox");
        if (bbox_arg != r.query.end()) {
            if (!parse_bbox(bbox_arg->second, box))
                return http::text_response(400, "bbox must be minx,miny,maxx,maxy\n");
            filtered = true;
            if (layer->reprojected) {
                // Clamping keeps PROJ from being handed impossible degrees: -200,-95,10,20 becomes
                // -180,-90,10,20. A box from 190 to 200 east ends up with its west side at 190 and
                // its east side at 180, which the next test recognises as outside the world.
                double wgs[4] = {std::fmax(box[0], -180), std::fmax(box[1], -90), std::fmin(box[2], 180),
                                 std::fmin(box[3], 90)};
                // A box outside the world, or one the layer's system does not
                // reach, is searched without a filter (the cap still holds).
                if (wgs[0] > wgs[2] || wgs[1] > wgs[3] || !reproject_box(db_.handle(), wgs, kWgs84, layer->srid, box))
                    filtered = false;
            }
        }
        // By now box is in the layer's own coordinates, either reprojected above or taken as sent.
        return {200, "application/geo+json", feature_collection(*layer, filtered, box)};
    }

    std::string feature_collection(const Layer &l, bool filtered, const double box[4]) {
        const std::string t = quote_identifier(l.table), c = quote_identifier(l.column);
        const std::string geometry = l.reprojected
                                         ? "ST_AsGeoJSON(ST_Transform(" + c + ", " + std::to_string(kWgs84) + "), 7)"
                                         : "ST_AsGeoJSON(" + c + ", 7)";
        std::string where = "WHERE " + c + " IS NOT NULL";
        // Two boxes meet when each starts no later than the other ends, on both axes. For
        // 5,40,10,50 a row spanning x = 9 to 12 passes the x test, as 9 <= 10 and 12 >= 5. Both
        // variants number west, south, east and north as ?1 to ?4, so the binding below serves
        // either.
        if (filtered) {
            where += l.indexed ? " AND rowid IN (SELECT pkid FROM " + quote_identifier(index_table(l)) +
                                     " WHERE xmin <= ?3 AND xmax >= ?1 AND ymin <= ?4 AND ymax >= ?2)"
                               : " AND MbrMinX(" + c + ") <= ?3 AND MbrMaxX(" + c + ") >= ?1 AND MbrMinY(" + c +
                                     ") <= ?4 AND MbrMaxY(" + c + ") >= ?2";
        }
        // One row beyond the cap is asked for, to learn whether there were more. Result column 0
        // is the id, column 1 the GeoJSON, and the table's own columns start at 2.
        Stmt q(db_.handle(), "SELECT rowid, " + geometry + ", * FROM " + t + " " + where + " LIMIT " +
                                 std::to_string(max_features_ + 1));
        if (filtered)
            for (int i = 0; i < 4; i++) sqlite3_bind_double(q.get(), i + 1, box[i]);
        std::string out = "{\"type\":\"FeatureCollection\",\"features\":[";
        int count = 0;
        bool truncated = false;
        const int columns = sqlite3_column_count(q.get());
        int rc;
        while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
            // With a cap of 2 the third row only sets truncated and is not written. rc is still
            // SQLITE_ROW after this break, so the check below the loop does not take it for an
            // error.
            if (count == max_features_) {
                truncated = true;
                break;
            }
            if (count++) out += ",";
            out +=
                "{\"type\":\"Feature\",\"id\":" + std::to_string(sqlite3_column_int64(q.get(), 0)) + ",\"geometry\":";
            // The function's text is JSON already and goes in unquoted. A NULL becomes a null
            // geometry, which GeoJSON allows.
            const auto *g = sqlite3_column_text(q.get(), 1);
            out += g ? reinterpret_cast<const char *>(g) : "null";
            out += ",\"properties\":{";
            bool first = true;
            for (int i = 2; i < columns; i++) {
                const char *name = sqlite3_column_name(q.get(), i);
                // The geometry was already sent from column 1. The comparison ignores case as
                // SQLite does for column names, so the registered spelling may differ from the
                // table's.
                if (sqlite3_stricmp(name, l.column.c_str()) == 0) continue;
                out += first ? "" : ",";
                first = false;
                out += json_string(name) + ":";
                switch (sqlite3_column_type(q.get(), i)) {
                    case SQLITE_NULL: out += "null"; break;
                    case SQLITE_INTEGER: out += std::to_string(sqlite3_column_int64(q.get(), i)); break;
                    case SQLITE_FLOAT: out += json_number(sqlite3_column_double(q.get(), i)); break;
                    // Raw bytes have no JSON form, so only their number is shown.
                    case SQLITE_BLOB:
                        out += json_string("(BLOB, " + std::to_string(sqlite3_column_bytes(q.get(), i)) + " bytes)");
                        break;
                    default:
                        // The byte count is passed along so that text holding a NUL character is
                        // not cut short there.
                        out += json_string(reinterpret_cast<const char *>(sqlite3_column_text(q.get(), i)),
                                           size_t(sqlite3_column_bytes(q.get(), i)));
                }
            }
            out += "}}";
        }
        // An error halfway drops the partial document. handle_connection() turns the exception
        // into a 500.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw Failure(std::string("cannot read layer ") + l.name() + ": " + sqlite3_errmsg(db_.handle()));
        out += "],\"truncated\":";
        out += truncated ? "true" : "false";
        return out + "}";
    }

    Database &db_;
    std::string page_dir_;
    int max_features_;
    std::vector<Layer> layers_;
};

// The page's folder: $NERITA_VIEW_PAGE, else the one installed beside the
// program (PREFIX/share/nerita/view_page), else the source tree's.
std::string find_page_dir() {
    const char *env_dir = std::getenv("NERITA_VIEW_PAGE");
    // An empty variable counts as unset. A set one wins without a look at what the folder holds.
    if (env_dir && *env_dir) return env_dir;
    char exe[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned length. If the
    // link cannot be read, the compiled-in folder is used.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string dir(exe, size_t(n));
        // For /usr/bin/nerita this leaves /usr/bin, and the folder tried is
        // /usr/bin/../share/nerita/view_page.
        dir = dir.substr(0, dir.rfind('/'));
        const std::string installed = dir + "/../share/nerita/view_page";
        if (!http::file_under(installed, "index.html").empty()) return installed;
    }
    return NERITA_VIEW_PAGE_DIR;
}

}  // namespace

int cmd_view(Args &args) {
    const int port = args.int_option("--port", 8765);
    const int max_features = args.int_option("--max-features", 5000);
    if (max_features < 1) throw Failure("--max-features must be at least 1");
    // Comes after the options are read, because an option nobody has asked for by then counts as
    // unknown and is refused.
    args.expect_positional(1, 1);
    const std::string page_dir = find_page_dir();
    if (http::file_under(page_dir + "/node_modules/ol", "dist/ol.js").empty())
        throw Failure("OpenLayers is not installed in " + page_dir + "/node_modules (run scripts/install-deps)");
    Database db(args.positional(0), Database::kExisting);
    // Loads the layers before the port is opened, so a database without spatial metadata fails
    // without ever listening.
    Viewer viewer(db, page_dir, max_features);
    int fd = -1;
    // With port 0 the system picks the port, so the address printed and the Host check both use
    // bound.
    const int bound = http::listen_loopback(port, &fd);
    std::printf("serving %zu layer%s of %s at http://127.0.0.1:%d/ (Ctrl-C stops)\n", viewer.layer_count(),
                viewer.layer_count() == 1 ? "" : "s", args.positional(0).c_str(), bound);
    // serve() blocks until a signal, and a piped stdout would hold the address back in its buffer
    // until then.
    std::fflush(stdout);
    http::serve(fd, bound, [&viewer](const http::Request &r) { return viewer.handle(r); });
    std::printf("stopped\n");
    return 0;
}

}  // namespace nerita::cli
