#pragma once
// The file system as the Drake Documents code sees it: Windows paths as UTF-8 text ("C:\Clients\…"),
// since those are what Drake Documents shows in its panes and what the host is handed. The sidecar
// only asks what a folder holds and whether a file is there; the simulated Drake Documents also
// writes the files a paste lands. On Windows the implementation is the ordinary file API; here the
// test side maps the drive onto a temporary folder.
// Threading: implementations are safe to call from any thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fs {

struct Entry {
    std::string name;  // the last segment
    bool directory = false;
};

class Api {
public:
    virtual ~Api() = default;
    // Whether a file or folder is at the path.
    virtual bool exists(const std::string& path) = 0;
    // What the folder holds, in name order; nothing when it is no readable folder.
    virtual std::optional<std::vector<Entry>> list(const std::string& folder) = 0;
    // Writes the whole file, creating the folders above it; whether it was written.
    virtual bool write_file(const std::string& path, std::string_view bytes) = 0;
};
using ApiPtr = std::shared_ptr<Api>;

// Windows path helpers, shared by both sides of the seam: the last segment, and a folder joined
// with a name by one backslash.
inline std::string file_name_of(std::string_view path) {
    const auto cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}
inline std::string join(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '\\') out += '\\';
    out += name;
    return out;
}

}  // namespace platform::fs
