#pragma once
// Helpers for host tests that start real processes: free loopback ports, waiting
// on a Clock for a condition or for a pid to go, and launching the fake sidecar.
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

namespace lumenook_desktop_lib::test_support {

template <class Pred>
bool poll_until(lumenook::common::Clock& clock, lumenook::common::Duration limit, Pred pred,
                lumenook::common::Duration every = std::chrono::milliseconds(20)) {
    const auto deadline = clock.now() + limit;
    while (!pred()) {
        if (clock.now() >= deadline) return false;
        clock.sleep_for(every);
    }
    return true;
}

// Whether a child that a kill test started has marked itself ready (the file "ready" in `home`) within
// `limit` of real time, looked for every `every`.
inline bool wait_for_ready_file(const std::filesystem::path& home, lumenook::common::Duration limit,
                                lumenook::common::Duration every) {
    lumenook::common::RealClock clock;
    return poll_until(clock, limit, [&] { return std::filesystem::exists(home / "ready"); }, every);
}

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

// Puts `from` at `to`: a hard link where the file system allows, else a copy.
inline void install_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::remove(to, ec);
    std::filesystem::create_hard_link(from, to, ec);
    if (ec) std::filesystem::copy_file(from, to);
}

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
    extra.emplace_back("SIDECAR_PORT", std::to_string(port));
    extra.emplace_back("SIDECAR_BIND", "127.0.0.1");
    extra.emplace_back("SIDECAR_TOKEN", token);
    auto child = processes.launch_held({.program = fake_sidecar_program(),
                                        .working_folder = "/",
                                        .set_environment = std::move(extra),
                                        .output_file = output});
    if (child) {
        if (auto resumed = (*child)->resume(); !resumed) return tl::unexpected(resumed.error());
    }
    return child;
}

}  // namespace lumenook_desktop_lib::test_support
