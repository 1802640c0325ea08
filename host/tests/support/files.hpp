#pragma once
// File helpers for host tests: a temporary folder removed with everything in it, and whole-file reads.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <common/random.hpp>

namespace lumenook_desktop_lib::test_support {

class TempFolder {
public:
    TempFolder() {
        path_ = std::filesystem::temp_directory_path() / ("lumenook-test-" + lumenook::common::random_hex(8));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace lumenook_desktop_lib::test_support
