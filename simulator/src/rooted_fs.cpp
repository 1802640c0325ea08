#include "simulator/rooted_fs.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

namespace lumenook::simulator {

std::optional<std::filesystem::path> RootedFileSystem::local(const std::string& windows_path) const {
    if (windows_path.size() < 2 || !std::isalpha(static_cast<unsigned char>(windows_path[0])) || windows_path[1] != ':')
        return std::nullopt;
    std::filesystem::path out = root_ / std::string(1, static_cast<char>(std::toupper(windows_path[0])));
    std::size_t at = 2;
    while (at <= windows_path.size()) {
        const auto next = std::min(windows_path.find_first_of("\\/", at), windows_path.size());
        const auto segment = windows_path.substr(at, next - at);
        if (segment == "." || segment == "..") return std::nullopt;
        if (!segment.empty()) out /= segment;
        at = next + 1;
    }
    return out;
}

bool RootedFileSystem::exists(const std::string& path) {
    const auto at = local(path);
    std::error_code ec;
    return at && std::filesystem::exists(*at, ec);
}

std::optional<std::vector<platform::fs::Entry>> RootedFileSystem::list(const std::string& folder) {
    const auto at = local(folder);
    std::error_code ec;
    if (!at || !std::filesystem::is_directory(*at, ec)) return std::nullopt;
    std::vector<platform::fs::Entry> entries;
    for (const auto& item : std::filesystem::directory_iterator(*at, ec))
        entries.push_back({item.path().filename().string(), item.is_directory(ec)});
    if (ec) return std::nullopt;
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return entries;
}

bool RootedFileSystem::write_file(const std::string& path, std::string_view bytes) {
    const auto at = local(path);
    if (!at) return false;
    std::error_code ec;
    std::filesystem::create_directories(at->parent_path(), ec);
    std::ofstream out(*at, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace lumenook::simulator
