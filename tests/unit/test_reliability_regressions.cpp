// Replays every input kept under tests/fuzz/regressions/<target>/ through
// the same code the fuzz target runs (every tests/fuzz/fuzz_*.cpp is compiled
// here with NERITA_FUZZ_REPLAY, through the list the build generates in
// fuzz_replay_targets.h), so a fixed finding stays fixed in the normal and
// sanitizer builds.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define NERITA_FUZZ_REPLAY
#include "fuzz_replay_targets.h"

namespace {

struct Target {
    const char *name;
    int (*run)(const unsigned char *, size_t);
};

#define NERITA_FUZZ_TARGET_ROW(name) {#name, name##_input},
const Target kTargets[] = {NERITA_FUZZ_TARGETS(NERITA_FUZZ_TARGET_ROW)};
#undef NERITA_FUZZ_TARGET_ROW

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
