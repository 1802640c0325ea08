#pragma once
// Golden files: an expected text kept in the source tree beside the tests.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace lumenook_desktop_lib::test_support {

// The golden files of a family: host/tests/unit/golden/<family>.
inline std::filesystem::path golden_folder(const std::string& family) {
    return std::filesystem::path(LUMENOOK_SOURCE_DIR) / "host" / "tests" / "unit" / "golden" / family;
}

// Compares `actual` with the file; LUMENOOK_UPDATE_GOLDEN=1 rewrites the file instead.
inline void expect_golden_file(const std::filesystem::path& file, const std::string& actual) {
    if (std::getenv("LUMENOOK_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing golden file " << file;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(expected.str(), actual) << "golden file " << file;
}

}  // namespace lumenook_desktop_lib::test_support
