// Every input the fuzzers kept (tests/data/fuzz/<target>/) replays clean: each one once showed a
// fault that has been fixed, and must not show it again.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "fuzz/ivy_calls_driver.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs(const std::string& target) {
    std::vector<fs::path> r;
    fs::path dir = fs::path(TENDRILLA_SOURCE_DIR) / "tests" / "data" / "fuzz" / target;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) r.push_back(e.path());
    std::sort(r.begin(), r.end());
    return r;
}

std::vector<uint8_t> bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FuzzRegressions, IvyCallsInputsReplayClean) {
    auto files = inputs("ivy_calls");
    ASSERT_FALSE(files.empty()) << "the kept inputs are missing from tests/data/fuzz/ivy_calls";
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        auto data = bytes(f);
        // Twice: a replay must not depend on what the process did before.
        for (int round = 0; round < 2; ++round) EXPECT_EQ(ivyfuzz::playIvyCalls(data.data(), data.size()), "");
    }
}

} // namespace
