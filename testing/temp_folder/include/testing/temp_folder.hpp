#pragma once
// A folder of the test's own under the temporary directory (TMPDIR, or the system's), removed with
// everything in it when the object goes: at the end of the scope, also when an assertion returns
// early, a test is skipped or an exception leaves it. A test that writes anything to the temporary
// directory writes it in one of these, so that a run leaves the directory as it found it.
//
// The name is the prefix, a dash and 16 random hex digits: tests running side by side, in this
// process or in others, never share a folder. Movable, so that a helper can make one and hand it to
// its caller; a moved-from folder owns nothing and removes nothing.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <common/random.hpp>

namespace lumenook::testing {

class TempFolder {
public:
    explicit TempFolder(std::string_view prefix = "lumenook-test")
        : path_(std::filesystem::temp_directory_path() / (std::string(prefix) + "-" + common::random_hex(8))) {
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { remove(); }
    TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TempFolder& operator=(TempFolder&& other) noexcept {
        if (this != &other) {
            remove();
            path_ = std::exchange(other.path_, {});
        }
        return *this;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    void remove() noexcept {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    std::filesystem::path path_;
};

}  // namespace lumenook::testing
