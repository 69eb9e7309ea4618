// Fuzzes the network data BLOBs of VirtualNetwork.  The input is a list of
// chunks, each a 16-bit little-endian length and its bytes: the first two
// are the node identifiers to route between, every further chunk one row of
// the network data table (the header first, then node blocks).  The arcs
// table the seeds name ("roads") exists with a few linestrings.
#include <string>
#include <vector>

#include "fuzz_sql.h"
#ifndef NERITA_FUZZ_REPLAY
#include "network/network_data.h"
#endif

namespace {

// A Nerita BLOB of a two-vertex linestring, built with the library itself.
std::string line_blob(double x1, double y1, double x2, double y2, int srid) {
    orbeGeomColl *g = orbeAllocGeomColl();
    g->srid = srid;
    orbeLinestring *line = orbeAddLinestringToGeomColl(g, 2);
    const double coords[] = {x1, y1, x2, y2};
    for (int i = 0; i < 4; i++) line->coords[i] = coords[i];
    unsigned char *blob = nullptr;
    int n = 0;
    orbeToNeritaBlobWkb(g, &blob, &n);
    std::string out(reinterpret_cast<char *>(blob), size_t(n));
    std::free(blob);
    orbeFreeGeomColl(g);
    return out;
}

// An identifier chunk starting with 'T' is a text code (the bytes after
// it), any other an integer id (up to four little-endian bytes).
void bind_node(sqlite3_stmt *stmt, int index, const std::string &id) {
    if (!id.empty() && id[0] == 'T') {
        sqlite3_bind_text(stmt, index, id.data() + 1, int(id.size() - 1), SQLITE_TRANSIENT);
        return;
    }
    unsigned v = 0;
    for (size_t i = 0; i < id.size() && i < 4; i++) v |= unsigned((unsigned char)id[i]) << (8 * i);
    sqlite3_bind_int(stmt, index, int(v));
}

}  // namespace

FUZZ_TARGET(fuzz_network) {
    const std::string from = fuzz::take_chunk(data, size);
    const std::string to = fuzz::take_chunk(data, size);
    std::vector<std::string> blobs;
    size_t total = 0;
    while (size > 0 && blobs.size() < 64) {
        blobs.push_back(fuzz::take_chunk(data, size));
        total += blobs.back().size();
    }

#ifndef NERITA_FUZZ_REPLAY
    // The reader alone first: it is the decoder, and far faster than a
    // table round trip.  Only networks it accepts, and one input in eight
    // of the others (for the table's own error paths), go on through SQL.
    {
        nerita::network::NetworkReader reader(total);
        bool ok =
            !blobs.empty() && reader.header(reinterpret_cast<const unsigned char *>(blobs[0].data()), blobs[0].size());
        for (size_t i = 1; ok && i < blobs.size(); i++)
            ok = reader.block(reinterpret_cast<const unsigned char *>(blobs[i].data()), blobs[i].size());
        nerita::network::Network net;
        ok = ok && reader.finish(net);
        if (!ok && total % 8 != 0) return 0;
    }
#endif

    static sqlite3 *db = [] {
        sqlite3 *con = fuzz::open_connection();
        fuzz::run(con, "CREATE TABLE roads (NodeFrom, NodeTo, Geometry BLOB);");
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(con, "INSERT INTO roads VALUES (?, ?, ?)", -1, &stmt, nullptr);
        const struct {
            int from, to;
            double x1, y1, x2, y2;
            int srid;
        } rows[] = {
            {1, 2, 0, 0, 1, 0, 4326}, {2, 3, 1, 0, 1, 1, 4326}, {3, 1, 1, 1, 0, 0, 4326}, {1, 3, 0, 0, 1, 1, 3003}};
        for (const auto &r : rows) {
            const std::string blob = line_blob(r.x1, r.y1, r.x2, r.y2, r.srid);
            sqlite3_bind_int(stmt, 1, r.from);
            sqlite3_bind_int(stmt, 2, r.to);
            sqlite3_bind_blob(stmt, 3, blob.data(), int(blob.size()), SQLITE_TRANSIENT);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        // A row whose geometry is not one linestring, one that is no geometry,
        // and rows of a text-code network.
        fuzz::run(con,
                  "INSERT INTO roads VALUES (2, 1, x'00'), ('a', 'b', NULL);"
                  "INSERT INTO roads SELECT 'a', 'b', Geometry FROM roads WHERE rowid = 1;"
                  "INSERT INTO roads SELECT 'b', 'c', Geometry FROM roads WHERE rowid = 2;");
        return con;
    }();

    fuzz::run_each(db, {"SAVEPOINT fuzz", "CREATE TABLE net_data (Id INTEGER PRIMARY KEY, NetworkData BLOB)"});
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO net_data (NetworkData) VALUES (?)", -1, &insert, nullptr);
    for (const std::string &chunk : blobs) {
        sqlite3_bind_blob(insert, 1, chunk.data(), int(chunk.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);

    fuzz::run(db, "CREATE VIRTUAL TABLE net USING VirtualNetwork(net_data);");
    for (const char *sql : {"SELECT * FROM net WHERE NodeFrom = ?1 AND NodeTo = ?2",
                            "SELECT * FROM net WHERE NodeTo = ?1 AND NodeFrom = ?2",
                            "SELECT * FROM net WHERE NodeFrom = ?1 AND NodeTo = ?1", "SELECT * FROM net"}) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) continue;
        bind_node(stmt, 1, from);
        bind_node(stmt, 2, to);
        for (int rows = 0; sqlite3_step(stmt) == SQLITE_ROW && rows < 10000; rows++) {
            (void)sqlite3_column_blob(stmt, 4);
            (void)sqlite3_column_text(stmt, 1);
        }
        sqlite3_finalize(stmt);
    }
    fuzz::run_each(db, {"DROP TABLE net", "ROLLBACK TO fuzz", "RELEASE fuzz"});
    return 0;
}
