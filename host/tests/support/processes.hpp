#pragma once
// Helpers for host tests that start real processes, on any system: waiting on a Clock for a
// condition, and a sidecar program started the way the host starts one.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include <common/clock.hpp>

#include "platform/process.hpp"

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

// `program` (a sidecar, real or fake) started from its own folder and let go, serving 127.0.0.1:`port`
// (0: a port of the system's choice) with `token`, its output appended to `output`.
inline tl::expected<std::unique_ptr<platform::ChildProcess>, std::string> launch_sidecar(
    platform::ProcessSystem& processes, const std::filesystem::path& program, std::uint16_t port,
    const std::string& token, const std::filesystem::path& output,
    std::vector<std::pair<std::string, std::string>> extra = {}) {
    extra.emplace_back("SIDECAR_PORT", std::to_string(port));
    extra.emplace_back("SIDECAR_BIND", "127.0.0.1");
    extra.emplace_back("SIDECAR_TOKEN", token);
    auto child = processes.launch_held({.program = program,
                                        .working_folder = program.parent_path(),
                                        .set_environment = std::move(extra),
                                        .output_file = output});
    if (child) {
        if (auto resumed = (*child)->resume(); !resumed) return tl::unexpected(resumed.error());
    }
    return child;
}

}  // namespace lumenook_desktop_lib::test_support
