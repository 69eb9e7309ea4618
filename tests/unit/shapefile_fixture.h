// shapefile_fixture.h -- what the shapefile tests share: an owning handle,
// a temporary folder for the files, and whole-file reads and writes.
#ifndef NERITA_TESTS_SHAPEFILE_FIXTURE_H
#define NERITA_TESTS_SHAPEFILE_FIXTURE_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "geom_builders.h"

struct ShpFree {
    void operator()(orbeShapefile *h) const {
        if (h && h->dbf) orbeResetDbfEntity(h->dbf);
        orbeFreeShapefile(h);
    }
};
using Handle = std::unique_ptr<orbeShapefile, ShpFree>;

// A folder under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/nerita_shp_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(dir_); }
    std::string base(const std::string &name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

inline Bytes slurp(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const std::string &file, const Bytes &b) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

#endif
