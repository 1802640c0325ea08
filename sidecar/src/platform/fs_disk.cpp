#include "platform/fs_disk.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace platform::fs {

namespace {
namespace stdfs = std::filesystem;

// The drive path as this system's path, or nothing for a path of any other shape.
std::optional<stdfs::path> drive_path(const std::string& path) {
#if defined(_WIN32)
    if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
        (path[2] != '\\' && path[2] != '/'))
        return std::nullopt;
    for (std::size_t at = 3; at <= path.size();) {
        const auto next = std::min(path.find_first_of("\\/", at), path.size());
        const auto segment = path.substr(at, next - at);
        if (segment == "." || segment == "..") return std::nullopt;
        at = next + 1;
    }
    return stdfs::path(std::u8string(path.begin(), path.end()));
#else
    (void)path;
    return std::nullopt;
#endif
}

class Disk final : public Api {
public:
    bool exists(const std::string& path) override {
        const auto at = drive_path(path);
        std::error_code ec;
        return at && stdfs::exists(*at, ec);
    }
    std::optional<std::vector<Entry>> list(const std::string& folder) override {
        const auto at = drive_path(folder);
        std::error_code ec;
        if (!at || !stdfs::is_directory(*at, ec)) return std::nullopt;
        std::vector<Entry> entries;
        for (stdfs::directory_iterator it(*at, ec), end; !ec && it != end; it.increment(ec)) {
            const auto name = it->path().filename().u8string();
            std::error_code kind;
            entries.push_back({.name = std::string(name.begin(), name.end()), .directory = it->is_directory(kind)});
        }
        if (ec) return std::nullopt;
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        return entries;
    }
    bool write_file(const std::string& path, std::string_view bytes) override {
        const auto at = drive_path(path);
        if (!at) return false;
        std::error_code ec;
        stdfs::create_directories(at->parent_path(), ec);
        std::ofstream out(*at, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    }
};
}  // namespace

ApiPtr make_disk() { return std::make_shared<Disk>(); }

}  // namespace platform::fs
