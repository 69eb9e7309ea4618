// Replays every input kept under tests/fuzz/regressions/<target>/ through
// the same code the fuzz target runs (the target's source is compiled here
// with NERITA_FUZZ_REPLAY), so a fixed finding stays fixed in the normal
// and sanitizer builds.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define NERITA_FUZZ_REPLAY
#include "../fuzz/fuzz_blob_type.cpp"
#include "../fuzz/fuzz_exif.cpp"
#include "../fuzz/fuzz_fgf.cpp"
#include "../fuzz/fuzz_filter_mbr.cpp"
#include "../fuzz/fuzz_nerita_blob.cpp"
#include "../fuzz/fuzz_network.cpp"
#include "../fuzz/fuzz_shapefile.cpp"
#include "../fuzz/fuzz_virtual_text.cpp"
#include "../fuzz/fuzz_wkb.cpp"
#include "../fuzz/fuzz_wkt.cpp"

namespace {

struct Target {
    const char *name;
    int (*run)(const unsigned char *, size_t);
};

const Target kTargets[] = {
    {"fuzz_blob_type", fuzz_blob_type_input},     {"fuzz_exif", fuzz_exif_input},
    {"fuzz_fgf", fuzz_fgf_input},                 {"fuzz_filter_mbr", fuzz_filter_mbr_input},
    {"fuzz_nerita_blob", fuzz_nerita_blob_input}, {"fuzz_network", fuzz_network_input},
    {"fuzz_shapefile", fuzz_shapefile_input},     {"fuzz_virtual_text", fuzz_virtual_text_input},
    {"fuzz_wkb", fuzz_wkb_input},                 {"fuzz_wkt", fuzz_wkt_input},
};

std::vector<std::string> files_in(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return out;
}

class FuzzRegression : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzRegression, KeptInputsRunClean) {
    const char *source = std::getenv("NERITA_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    for (const std::string &path : files_in(std::string(source) + "/tests/fuzz/regressions/" + GetParam().name)) {
        SCOPED_TRACE(path);
        std::ifstream in(path, std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The input as the fuzzer hands it over: a buffer of exactly its size.
        std::vector<unsigned char> exact(bytes);
        EXPECT_EQ(GetParam().run(exact.data(), exact.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target> &info) { return std::string(info.param.name); });

}  // namespace
