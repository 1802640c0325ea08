// The health wait's schedule on a manual clock: attempt 1 is held until the child listens (not counted
// as a failed attempt with its 500 ms pause), that hold gives up at its cap or when the child ends, and
// a stop request ends the whole wait.
#include "commands/sidecar_health_wait.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/scripted_http.hpp"

namespace lumenook_desktop_lib {
namespace {

using namespace std::chrono_literals;
using commands::sidecar::HealthWaitOptions;
using commands::sidecar::wait_for_sidecar_health;
using lumenook::common::Duration;
using lumenook::common::ManualClock;

// Nothing listens on the port until `listens_after` of the clock's time has passed; then the child does.
class ScriptedListener final : public platform::ProcessSystem {
public:
    ScriptedListener(ManualClock& clock, Duration listens_after) : clock_(clock), since_(clock.now()), after_(listens_after) {}

    std::function<void(int)> on_check;  // told the number of each listener check

    std::optional<std::filesystem::path> current_executable() override { return std::nullopt; }
    tl::expected<std::unique_ptr<platform::ChildProcess>, std::string> launch_held(const platform::LaunchOptions&) override {
        return tl::unexpected(std::string("not here"));
    }
    std::vector<platform::ProcessEntry> list_user_processes(std::string_view) override { return {}; }
    tl::expected<void, std::string> kill_tree(std::uint32_t) override { return {}; }
    platform::PortListener port_listener(std::uint16_t, std::uint32_t) override {
        if (on_check) on_check(++checks_);
        return clock_.now() - since_ >= after_ ? platform::PortListener::Expected : platform::PortListener::Nobody;
    }

private:
    ManualClock& clock_;
    lumenook::common::SteadyTime since_;
    Duration after_;
    int checks_ = 0;
};

struct Outcome {
    tl::expected<void, std::string> result;
    std::size_t failed_attempts = 0;
    std::size_t requests = 0;
    Duration elapsed{};
};

Outcome run_wait(Duration listens_after, HealthWaitOptions options, std::function<void(int)> on_check = {}) {
    auto logs = testing::LogCapture::install();
    ManualClock clock;
    clock.set_auto_advance(true);  // every sleep moves the clock on by its length
    ScriptedListener processes(clock, listens_after);
    processes.on_check = std::move(on_check);
    test_support::ScriptedHttpClient http;
    for (int i = 0; i < 80; ++i) http.script("/health", test_support::ScriptedHttpClient::status(200));
    const auto start = clock.now();
    Outcome out{wait_for_sidecar_health(http, processes, clock, {49200, "token", 4242}, options)};
    out.elapsed = clock.now() - start;
    out.requests = http.requests().size();
    out.failed_attempts = logs->matching([](const testing::CapturedEvent& e) {
                                  return e.message.starts_with("wait_for_sidecar_health: attempt");
                              }).size();
    logging::set_sink(nullptr);
    return out;
}

TEST(SidecarHealthWait, AttemptOneWaitsForTheChildToListenUpToItsCap) {
    struct Case {
        const char* name;
        Duration listens_after;
        bool child_running;
        std::size_t failed_attempts;
        Duration elapsed;
    };
    const Case cases[] = {
        // Listening 40 ms after the start: attempt 1 goes then, and succeeds.
        {"listens soon", 40ms, true, 0, 40ms},
        // Not listening within the 500 ms cap: attempt 1 goes at the cap and fails; the schedule
        // of failed attempts and pauses follows (500 ms fails, 1000 ms fails, 1500 ms succeeds).
        {"listens late", 1200ms, true, 2, 1500ms},
        // The child has ended: nothing is waited for, attempt 1 goes at once.
        {"child ended", 40ms, false, 1, 500ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = run_wait(c.listens_after, {.child_running = [&] { return c.child_running; }});
        ASSERT_TRUE(out.result) << out.result.error();
        EXPECT_EQ(out.failed_attempts, c.failed_attempts);
        EXPECT_EQ(out.requests, 1u);  // attempts that find nothing listening send nothing
        EXPECT_EQ(out.elapsed, c.elapsed);
    }
}

TEST(SidecarHealthWait, AStopRequestEndsTheWait) {
    // Asked before the wait: nothing is sent.
    std::stop_source early;
    early.request_stop();
    auto out = run_wait(1h, {.stop = early.get_token()});
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error(), commands::sidecar::kHealthWaitStopped);
    EXPECT_EQ(out.requests, 0u);

    // Asked during the failed attempts that follow the listening hold: the next pause ends it.
    // The hold looks once at the start and once after each poll up to its cap, then each attempt
    // looks once: the stop comes during attempt 9.
    const int hold_checks = static_cast<int>(commands::sidecar::kListenWaitCap / commands::sidecar::kListenPoll) + 1;
    std::stop_source later;
    out = run_wait(1h, {.stop = later.get_token()}, [&](int check) {
        if (check == hold_checks + 9) later.request_stop();
    });
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error(), commands::sidecar::kHealthWaitStopped);
    EXPECT_EQ(out.failed_attempts, 9u);
    EXPECT_LT(out.elapsed, 10s);  // of the manual clock: not the 40 s schedule
}

}  // namespace
}  // namespace lumenook_desktop_lib
