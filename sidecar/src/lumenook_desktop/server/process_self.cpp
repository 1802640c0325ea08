#include "lumenook_desktop/server/process_self.hpp"

#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace lumenook_desktop::server::process_self {

namespace fs = std::filesystem;

#ifdef _WIN32

std::optional<fs::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        // A full buffer means the path was cut: try again with more room.
        if (length < buffer.size()) return fs::path(buffer.substr(0, length));
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

#else

std::optional<fs::path> executable_path() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return path;
}

#endif

}  // namespace lumenook_desktop::server::process_self
