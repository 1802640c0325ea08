#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <testing/temp_folder.hpp>

#include <common/clock.hpp>

#include "../support/log_capture.hpp"
#include "lumenook_desktop/runtime/heartbeat.hpp"
#include "lumenook_desktop/runtime/supervised_tasks.hpp"
#include "lumenook_desktop/server/fingerprint.hpp"

namespace fs = std::filesystem;
using namespace lumenook_desktop;
using namespace std::chrono_literals;
using lumenook::common::ManualClock;

namespace {

// Polls (real time, bounded) until `pred` holds.
template <class P>
bool eventually(P pred) {
    for (int i = 0; i < 5000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

}  // namespace

TEST(EventLoopHeartbeat, WarnsOnceForAStarvedPoolAndSaysAliveEveryFiveSeconds) {
    ManualClock clock;
    clock.set_auto_advance(true);
    std::atomic<int> posts{0};
    // The third probe finds every request thread busy for another 1.5 s.
    runtime::Post post = [&](std::function<void()> task) {
        if (++posts == 3) clock.advance(1500ms);
        task();
    };
    test_support::LogCapture capture;
    auto heartbeat = runtime::_event_loop_heartbeat(clock, post);
    ASSERT_TRUE(eventually([&] { return !capture.matching(logging::Level::Info, "HEARTBEAT: loop alive").empty(); }));
    heartbeat->stop();

    const auto stalls = capture.matching(logging::Level::Warning, "HEARTBEAT: event loop STALLED");
    ASSERT_EQ(stalls.size(), 1u);
    EXPECT_NE(stalls[0].find("STALLED for 2.00s (expected ~0.5s)"), std::string::npos) << stalls[0];
    EXPECT_EQ(capture.matching(logging::Level::Info, "HEARTBEAT: loop alive")[0], "HEARTBEAT: loop alive gap=0.50s");
}

TEST(SupervisedTasks, LogsAFailureWhenItHappensAndNothingForCancellation) {
    test_support::LogCapture capture;
    {
        runtime::SupervisedTasks tasks;
        tasks.spawn_supervised("run:6f1c3c52-1d9c-4a53-9d0e-2f4f8f6e0a11",
                               [](std::stop_token) { throw std::runtime_error("job fetch failed"); });
        tasks.spawn_supervised("cancelled", [](std::stop_token) { throw runtime::TaskCancelled{}; });
        tasks.wait_idle();
        EXPECT_EQ(tasks.running(), 0u);
        // A task still running when the owner goes away is asked to stop and awaited.
        tasks.spawn_supervised("long", [](std::stop_token stop) {
            while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
        });
    }
    const auto errors = capture.matching(logging::Level::Error, "background task");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "background task 'run:6f1c3c52-1d9c-4a53-9d0e-2f4f8f6e0a11' died — std::runtime_error: job fetch failed");
}

TEST(CodeFingerprint, ReadsTheCheckoutThroughWorktreePointers) {
    const lumenook::testing::TempFolder folder("lumenook_fingerprint");
    const auto& root = folder.path();
    const auto meta = root / "meta";
    const auto wt = root / "wt";
    fs::create_directories(wt / "sidecar" / "src" / "lumenook_desktop");
    write_file(wt / ".git", "gitdir: " + (meta / "worktrees" / "wt").string() + "\n");
    write_file(meta / "worktrees" / "wt" / "HEAD", "ref: refs/heads/feature\n");
    write_file(meta / "worktrees" / "wt" / "commondir", "../..\n");
    write_file(meta / "packed-refs", "# pack-refs with: peeled\n"
                                     "1111111111222222222233333333334444444444 refs/heads/other\n"
                                     "abcdef0123456789abcdef0123456789abcdef01 refs/heads/feature\n");

    EXPECT_EQ(server::fingerprint::find_source_checkout(wt / "build" / "default" / "sidecar" / "lumenook-sidecar"), wt);
    EXPECT_EQ(server::fingerprint::find_source_checkout(root / "elsewhere" / "lumenook-sidecar"), std::nullopt);
    EXPECT_EQ(server::fingerprint::read_checkout_commit(wt), "abcdef0123");
    write_file(meta / "refs" / "heads" / "feature", "9999999999aaaaaaaaaabbbbbbbbbbcccccccccc\n");
    EXPECT_EQ(server::fingerprint::read_checkout_commit(wt), "9999999999");  // loose refs before packed-refs
    write_file(meta / "worktrees" / "wt" / "HEAD", "0123456789012345678901234567890123456789\n");
    EXPECT_EQ(server::fingerprint::read_checkout_commit(wt), "0123456789");  // detached head

    const auto now = std::chrono::system_clock::now();
    const server::fingerprint::CodeIdentity shipped{std::nullopt, now};
    EXPECT_TRUE(std::regex_match(server::fingerprint::code_fingerprint(shipped),
                                 std::regex(R"(commit=unknown loaded_at=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d newest_source=unknown)")));
    EXPECT_EQ(server::fingerprint::stale_source_message(shipped), std::nullopt);

    const auto source = wt / "sidecar" / "src" / "lumenook_desktop" / "x.cpp";
    write_file(source, "// x\n");
    const server::fingerprint::CodeIdentity dev{wt, now - 1h};
    EXPECT_TRUE(std::regex_match(server::fingerprint::code_fingerprint(dev),
                                 std::regex(R"(commit=0123456789 loaded_at=\S+ newest_source=\d{4}-\S+)")));
    EXPECT_TRUE(server::fingerprint::stale_source_message(dev).has_value());
    EXPECT_EQ(server::fingerprint::stale_source_message({wt, now + 1h}), std::nullopt);
}
