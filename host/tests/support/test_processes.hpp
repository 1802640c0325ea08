#pragma once
// Helpers for host tests that start real processes on a POSIX system with /proc: free loopback ports,
// waiting for a pid to go, the build's programs, and launching the fake sidecar. What any system can
// run is in "support/processes.hpp" and "support/files.hpp".
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <common/clock.hpp>
#include <common/random.hpp>

#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/processes.hpp"

namespace lumenook_desktop_lib::test_support {

inline std::filesystem::path read_program(std::uint32_t pid) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
}

// Gone, or a zombie that nobody reaps (its parent ended): either way it runs no more.
inline bool process_gone(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

inline bool wait_until_gone(std::uint32_t pid, lumenook::common::Clock& clock, lumenook::common::Duration limit) {
    return poll_until(clock, limit, [&] { return process_gone(pid); });
}

inline std::uint16_t free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A program of the build (they all sit in <build>/bin): LUMENOOK_<VAR> overrides.
inline std::filesystem::path built_program(const char* override_variable, std::string_view name) {
    if (const char* v = std::getenv(override_variable)) return v;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return self.parent_path().parent_path() / "bin" / name;
}

inline std::filesystem::path fake_sidecar_program() {
    return built_program("LUMENOOK_FAKE_SIDECAR", "lumenook-fake-sidecar");
}

inline std::filesystem::path real_sidecar_program() { return built_program("LUMENOOK_REAL_SIDECAR", "lumenook-sidecar"); }

// The host program installed alone in `folder`. A test runs this rather than the build's own: beside
// that one lies the build's sidecar, which the host would take for its bundled one, start, and sweep
// from other tests running at the same time.
inline std::filesystem::path install_host_alone(const std::filesystem::path& folder) {
    const auto host = folder / "lumenook_desktop";
    install_file(LUMENOOK_DESKTOP_EXE, host);
    return host;
}

inline tl::expected<std::unique_ptr<platform::ChildProcess>, std::string> launch_fake_sidecar(
    platform::ProcessSystem& processes, std::uint16_t port, const std::string& token,
    const std::filesystem::path& output, std::vector<std::pair<std::string, std::string>> extra = {}) {
    return launch_sidecar(processes, fake_sidecar_program(), port, token, output, std::move(extra));
}

}  // namespace lumenook_desktop_lib::test_support
