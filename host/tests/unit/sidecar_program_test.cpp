// Which running sidecars the start-up sweep takes for leftovers, on a scripted process listing: only
// those whose host is gone, with a parent id that a newer host reuses counting as gone.
#include "sidecar_program.hpp"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumenook_desktop_lib {
namespace {

using platform::ProcessEntry;
using sidecar_program::kHostFileName;
using sidecar_program::kSidecarFileName;

// Answers each listing with the entries scripted for that program name, and notes the names asked.
class ScriptedListing final : public platform::ProcessSystem {
public:
    std::map<std::string, std::vector<ProcessEntry>, std::less<>> entries;
    std::vector<std::string> asked;

    std::optional<std::filesystem::path> current_executable() override { return std::nullopt; }
    tl::expected<std::unique_ptr<platform::ChildProcess>, std::string> launch_held(const platform::LaunchOptions&) override {
        return tl::unexpected(std::string("not here"));
    }
    std::vector<ProcessEntry> list_user_processes(std::string_view name) override {
        asked.emplace_back(name);
        const auto found = entries.find(name);
        return found == entries.end() ? std::vector<ProcessEntry>{} : found->second;
    }
    tl::expected<void, std::string> kill_tree(std::uint32_t) override { return {}; }
    platform::PortListener port_listener(std::uint16_t, std::uint32_t) override { return platform::PortListener::Nobody; }
};

const std::filesystem::path kInstalled = std::filesystem::path("/opt/lumenook") / kSidecarFileName;
const std::filesystem::path kHost = std::filesystem::path("/opt/lumenook") / kHostFileName;

TEST(LeftoverSidecars, OnlyThoseWhoseHostIsGone) {
    struct Case {
        const char* name;
        ProcessEntry sidecar;
        std::vector<ProcessEntry> hosts;
        bool leftover;
    };
    const Case cases[] = {
        {"its host runs", {10, kInstalled, 5, 200}, {{5, kHost, 1, 100}}, false},
        {"its host started in the same tick", {10, kInstalled, 5, 100}, {{5, kHost, 1, 100}}, false},
        {"another installation's host runs it",
         {10, kInstalled, 5, 200},
         {{5, std::filesystem::path("/home/u/build") / kHostFileName, 1, 100}},
         false},
        {"the system tells no start times", {10, kInstalled, 5, std::nullopt}, {{5, kHost, 1, std::nullopt}}, false},
        {"adopted once its host ended", {10, kInstalled, 1, 200}, {{5, kHost, 1, 100}}, true},
        {"no host runs", {10, kInstalled, 5, 200}, {}, true},
        {"its ended host's id is a newer host's", {10, kInstalled, 5, 200}, {{5, kHost, 1, 300}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedListing processes;
        processes.entries[std::string(kSidecarFileName)] = {c.sidecar};
        processes.entries[std::string(kHostFileName)] = c.hosts;
        const auto leftovers = sidecar_program::leftover_sidecars(processes, kInstalled);
        ASSERT_EQ(leftovers.size(), c.leftover ? 1u : 0u);
        if (c.leftover) {
            EXPECT_EQ(leftovers[0].pid, c.sidecar.pid);
        }
        // Sidecars first: a host whose sidecar is listed has started before the hosts are listed.
        EXPECT_EQ(processes.asked, (std::vector<std::string>{std::string(kSidecarFileName), std::string(kHostFileName)}));
    }
}

}  // namespace
}  // namespace lumenook_desktop_lib
