#include "lumenook_desktop/server/fingerprint.hpp"

#include <ctime>
#include <fstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "lumenook_desktop/calendar.hpp"

namespace lumenook_desktop::server::fingerprint {

namespace fs = std::filesystem;

namespace {

std::string local_time_text(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    calendar::local_fields(t, tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

std::optional<std::string> read_first_line(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::optional<std::chrono::system_clock::time_point> newest_source(const CodeIdentity& identity) {
    if (!identity.checkout) return std::nullopt;
    std::error_code ec;
    const auto root = *identity.checkout / "sidecar";
    std::optional<fs::file_time_type> newest;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const auto ext = it->path().extension();
        if (ext != ".cpp" && ext != ".hpp") continue;
        const auto when = it->last_write_time(ec);
        if (!ec && (!newest || when > *newest)) newest = when;
    }
    if (!newest) return std::nullopt;
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(*newest));
}

}  // namespace

std::optional<fs::path> find_source_checkout(const fs::path& executable) {
    std::error_code ec;
    for (auto dir = executable.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        if (fs::is_directory(dir / "sidecar" / "src" / "lumenook_desktop", ec) && fs::exists(dir / ".git", ec)) {
            return dir;
        }
        if (dir == dir.root_path()) break;
    }
    return std::nullopt;
}

std::optional<std::string> read_checkout_commit(const fs::path& checkout) {
    std::error_code ec;
    fs::path git_dir = checkout / ".git";
    if (fs::is_regular_file(git_dir, ec)) {  // a worktree or submodule: "gitdir: <path>"
        const auto pointer = read_first_line(git_dir);
        if (!pointer || pointer->rfind("gitdir:", 0) != 0) return std::nullopt;
        auto target = fs::path(pointer->substr(pointer->find_first_not_of(' ', 7)));
        git_dir = target.is_absolute() ? target : checkout / target;
    }
    const auto head = read_first_line(git_dir / "HEAD");
    if (!head) return std::nullopt;
    std::string commit = *head;
    if (head->rfind("ref:", 0) == 0) {
        const std::string ref = head->substr(head->find_first_not_of(' ', 4));
        // A worktree keeps its branches in the common folder it names.
        std::vector<fs::path> roots{git_dir};
        if (const auto common = read_first_line(git_dir / "commondir")) {
            const fs::path c(*common);
            roots.push_back(c.is_absolute() ? c : git_dir / c);
        }
        std::optional<std::string> found;
        for (const auto& root : roots) {
            if (auto loose = read_first_line(root / ref)) {
                found = loose;
                break;
            }
        }
        for (std::size_t i = 0; !found && i < roots.size(); ++i) {
            std::ifstream packed(roots[i] / "packed-refs");
            std::string line;
            while (std::getline(packed, line)) {
                if (line.size() > 41 && line.compare(41, std::string::npos, ref) == 0) {
                    found = line.substr(0, 40);
                    break;
                }
            }
        }
        if (!found) return std::nullopt;
        commit = *found;
    }
    if (commit.size() < 10) return std::nullopt;
    return commit.substr(0, 10);
}

std::string code_fingerprint(const CodeIdentity& identity) {
    const auto commit = identity.checkout ? read_checkout_commit(*identity.checkout) : std::nullopt;
    const auto newest = newest_source(identity);
    return fmt::format("commit={} loaded_at={} newest_source={}", commit.value_or("unknown"),
                       local_time_text(identity.loaded_at), newest ? local_time_text(*newest) : "unknown");
}

std::optional<std::string> stale_source_message(const CodeIdentity& identity) {
    const auto newest = newest_source(identity);
    if (!newest || *newest <= identity.loaded_at) return std::nullopt;
    return fmt::format(
        "sidecar sources changed after this process started (newest_source={} loaded_at={}); restart the sidecar "
        "to run the current code",
        local_time_text(*newest), local_time_text(identity.loaded_at));
}

}  // namespace lumenook_desktop::server::fingerprint
