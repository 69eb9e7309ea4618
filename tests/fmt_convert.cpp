// fmt_convert -- reads one geometry per line of standard input in one format
// and writes it in another, one line each, for the tests that check the
// encoders against independent clients.
//
//     fmt_convert IN OUT [precision]
//     IN:  wkt ewkt wkb geojson blob          (wkb and blob as hexadecimal)
//     OUT: wkt ewkt wkb ewkb geojson kml gml2 gml3 blob
//
// A line that cannot be read or written gives "ERROR: " and the reason.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "encodings/empty_geometry.h"
#include "encodings/ewkb.h"
#include "encodings/geojson.h"
#include "encodings/kml_gml.h"
#include "encodings/nerita_blob.h"
#include "encodings/wkt_full.h"

using namespace nerita;

namespace {

bool from_hex(const std::string &hex, std::vector<unsigned char> &bytes) {
    if (hex.size() % 2) return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        char pair[3] = {hex[i], hex[i + 1], 0};
        char *end;
        bytes.push_back(static_cast<unsigned char>(std::strtoul(pair, &end, 16)));
        if (*end) return false;
    }
    return true;
}

std::string to_hex(const unsigned char *b, int n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < n; i++) s += digits[b[i] >> 4], s += digits[b[i] & 15];
    return s;
}

GeomPtr read_in(const std::string &format, const std::string &line, std::string &error) {
    if (format == "wkt") return read_wkt_full(line.data(), line.size(), error);
    if (format == "ewkt") return read_ewkt(line.data(), line.size(), error);
    if (format == "geojson") return read_geojson(line.data(), line.size(), error);
    std::vector<unsigned char> bytes;
    if (!from_hex(line, bytes)) {
        error = "not hexadecimal";
        return nullptr;
    }
    if (format == "wkb") return read_wkb_full(bytes.data(), bytes.size(), error);
    if (format == "blob") {
        GeomPtr g = decode_nerita_blob(bytes.data(), bytes.size());
        if (!g) error = "not a Nerita BLOB";
        return g;
    }
    error = "unknown input format";
    return nullptr;
}

bool write_out(const std::string &format, orbeGeomColl *g, int precision, std::string &out) {
    unsigned char *bytes = nullptr;
    int size = 0;
    bool ok;
    if (format == "wkt") return write_wkt_full(g, out, precision);
    if (format == "ewkt") return write_ewkt(g, out, precision);
    if (format == "geojson") return write_geojson(g, out, precision);
    if (format == "kml") return write_kml(g, out, precision);
    if (format == "gml2") return write_gml(g, out, 2, precision);
    if (format == "gml3") return write_gml(g, out, 3, precision);
    if (format == "wkb")
        ok = write_wkb_full(g, bytes, size);
    else if (format == "ewkb")
        ok = write_ewkb(g, bytes, size);
    else if (format == "blob")
        ok = encode_nerita_blob_full(g, bytes, size);
    else
        return false;
    if (ok) out = to_hex(bytes, size);
    std::free(bytes);
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fmt_convert IN OUT [precision]\n");
        return 2;
    }
    const std::string in = argv[1], out_format = argv[2];
    const int precision = argc > 3 ? std::atoi(argv[3]) : -1;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::string error, out;
        GeomPtr g = read_in(in, line, error);
        if (!g) {
            std::cout << "ERROR: " << error << '\n';
            continue;
        }
        if (!write_out(out_format, g.get(), precision, out)) {
            std::cout << "ERROR: cannot write this geometry as " << out_format << '\n';
            continue;
        }
        std::cout << out << '\n';
    }
    return 0;
}
