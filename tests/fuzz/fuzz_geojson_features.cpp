// Fuzzes the reader of GeoJSON FeatureCollection files that "nerita convert"
// streams: the file scanned feature by feature, each feature parsed, its
// geometry read by the GeoJSON decoder.  A refusal is a Failure exception;
// anything else (a crash, a hang, an unbounded allocation) is a finding.
#include <cstdio>
#include <string>

#include "encodings/geojson.h"
#include "fuzz_sql.h"
// The reader is part of the command, not of the library: built in here.
#include "tools/cli/convert_json.cpp"

FUZZ_TARGET(fuzz_geojson_features) {
    FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!file) return 0;
    try {
        nerita::cli::FeatureReader reader(file, "fuzz");
        nerita::cli::JsonFeature feature;
        for (int n = 0; n < 100000 && reader.next(feature); n++) {
            if (!feature.has_geometry) continue;
            std::string error;
            nerita::GeomPtr geom = nerita::read_geojson(feature.geometry.data(), feature.geometry.size(), error);
            std::string text;
            if (geom) nerita::write_geojson(geom.get(), text);
        }
    } catch (const nerita::cli::Failure &) {}
    std::fclose(file);
    return 0;
}
