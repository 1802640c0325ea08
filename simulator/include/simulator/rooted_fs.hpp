#pragma once
// The file-system seam for tests and the simulated mode: a Windows path "X:\a\b" lives at
// <root>/X/a/b, so a test can hand the sidecar Drake's own paths and read the result on this disk.
// Paths of any other shape (no drive letter, "..") are refused rather than mapped outside the root.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/fs.hpp"

namespace lumenook::simulator {

class RootedFileSystem final : public platform::fs::Api {
public:
    explicit RootedFileSystem(std::filesystem::path root) : root_(std::move(root)) {}

    // Where the Windows path lives under the root, or nothing for a path the root cannot hold.
    std::optional<std::filesystem::path> local(const std::string& windows_path) const;

    bool exists(const std::string& path) override;
    std::optional<std::vector<platform::fs::Entry>> list(const std::string& folder) override;
    bool write_file(const std::string& path, std::string_view bytes) override;

private:
    std::filesystem::path root_;
};

}  // namespace lumenook::simulator
