// convert.h -- what the files of "nerita convert" share: the JSON pieces of
// the GeoJSON reader and writer (convert_json.cpp).
#ifndef NERITA_TOOLS_CLI_CONVERT_H
#define NERITA_TOOLS_CLI_CONVERT_H

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace nerita::cli {

// One feature of a GeoJSON FeatureCollection, as the reader gives it.
struct JsonProperty {
    enum Kind { kNull, kInteger, kReal, kText } kind = kNull;
    std::string name;
    long long integer = 0;
    double real = 0;
    std::string text;  // a string, or the JSON text of an object or array
};

struct JsonFeature {
    bool has_geometry = false;  // false for "geometry": null
    std::string geometry;       // the geometry object's JSON text
    std::vector<JsonProperty> properties;
    bool has_id = false;  // an integer "id" member
    long long id = 0;
};

// Reads the features of a FeatureCollection one at a time from a file, so
// that the whole file is never in memory.  Throws Failure for text that is
// not a FeatureCollection.
class FeatureReader {
public:
    FeatureReader(FILE *file, std::string name) : file_(file), name_(std::move(name)) {}
    // The next feature; false after the last one.
    bool next(JsonFeature &feature);
    long offset() const { return offset_; }  // bytes read so far

private:
    int get();
    int peek();
    void skip_space();
    void expect(char c);
    std::string read_string_raw();
    void capture_value(std::string *out);
    bool seek_features();
    [[noreturn]] void fail(const std::string &what);

    FILE *file_;
    std::string name_;
    long offset_ = 0;
    bool started_ = false, done_ = false, first_ = true;
};

// Appends text as a JSON string (quoted, escaped).
void append_json_string(std::string &out, const std::string &text);

}  // namespace nerita::cli

#endif
