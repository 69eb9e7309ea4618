// shp_files.cpp -- what import-shp and convert read beside and in a
// shapefile before opening it: the charset its .cpg names, and the shape
// type and record count its .shp and .shx headers give.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/cli/support.h"

namespace nerita::cli {

// The charset a .cpg file beside the shapefile names, in iconv's terms
// ("1252" is CP1252, "65001" UTF-8, "88591" or "8859_1" ISO-8859-1); CP1252,
// the classic default, when there is none.
std::string charset_from_cpg(const std::string &base) {
    std::string cpg = path_exists(base + ".cpg") ? base + ".cpg" : base + ".CPG";
    FILE *f = std::fopen(cpg.c_str(), "rb");
    if (!f) return "CP1252";
    char buf[64] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string text(buf, n);
    const auto first = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    const auto last = text.find_last_not_of(" \t\r\n");
    text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    if (text.empty()) return "CP1252";
    std::string upper;
    for (char c : text) upper += char(std::toupper(static_cast<unsigned char>(c)));
    for (const char *prefix : {"ANSI ", "CP", "WINDOWS-"})
        if (upper.rfind(prefix, 0) == 0 && upper.size() > std::strlen(prefix) &&
            std::isdigit(static_cast<unsigned char>(upper[std::strlen(prefix)])))
            upper = upper.substr(std::strlen(prefix));
    if (upper == "UTF8" || upper == "UTF-8" || upper == "65001") return "UTF-8";
    std::string digits;
    for (char c : upper)
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    const bool iso = upper.find("8859") != std::string::npos;
    if (iso && digits.size() > 4) return "ISO-8859-" + digits.substr(4);
    if (!digits.empty() && digits.size() == upper.size()) {
        const int code = std::atoi(digits.c_str());
        if (code > 28590 && code < 28606) return "ISO-8859-" + std::to_string(code - 28590);
        return "CP" + digits;
    }
    return text;
}

// What the main header and the index of a shapefile say: the geometry type
// its shapes have, and how many records the index lists.
ShpHeader read_shp_header(const std::string &base) {
    unsigned char h[100];
    auto read_header = [&h](const std::string &name) {
        FILE *f = std::fopen(name.c_str(), "rb");
        if (!f) throw Failure("cannot read " + name + ": " + std::strerror(errno));
        const size_t n = std::fread(h, 1, sizeof h, f);
        std::fclose(f);
        if (n != sizeof h || h[0] != 0 || h[1] != 0 || h[2] != 0x27 || h[3] != 0x0A)
            throw Failure(name + " is not a shapefile");
    };
    read_header(base + ".shx");
    const long shx_words = long(h[24]) << 24 | long(h[25]) << 16 | long(h[26]) << 8 | long(h[27]);
    read_header(base + ".shp");
    const int shape = int(h[32]) | int(h[33]) << 8 | int(h[34]) << 16 | int(h[35]) << 24;
    ShpHeader out;
    out.records = shx_words > 50 ? (shx_words * 2 - 100) / 8 : 0;
    switch (shape % 10 == 0 ? -1 : shape % 10) {  // the Z and M variants read as the plain kinds
        case 1: out.type = "POINT"; break;
        case 3: out.type = "LINESTRING"; break;
        case 5: out.type = "POLYGON"; break;
        case 8: out.type = "MULTIPOINT"; break;
        default: break;
    }
    if (shape > 28 || out.type.empty()) {
        const std::string kind = shape == 0 ? " (null shapes only)" : shape == 31 ? " (MultiPatch)" : "";
        throw Failure(base + ".shp has shape type " + std::to_string(shape) + kind +
                      ", which cannot be imported (points, lines, polygons and multipoints can)");
    }
    return out;
}

}  // namespace nerita::cli
