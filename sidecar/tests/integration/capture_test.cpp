// The run's screenshot timeline against the stand-in back end and its object store over loopback.
#include "lumenook_desktop/server/capture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <common/clock.hpp>
#include <common/http_client.hpp>

#include "../support/fake_screen_capture.hpp"
#include "../support/frame_checks.hpp"
#include "../support/log_capture.hpp"
#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "simulator/desktop.hpp"
#include "testing/fake_backend.hpp"
#include "testing/sidecar_paths.hpp"

namespace lumenook_desktop::server::capture {
namespace {

using test_support::eventually;
using test_support::jpeg_size;
namespace sim = lumenook::simulator;
using lumenook::testing::FakeBackend;
using lumenook::testing::ScriptedAnswer;
using lumenook::testing::SidecarPaths;
using lumenook::testing::SidecarRun;
using nlohmann::json;

constexpr const char* RUN_ID = "5d0c6a1e-2b7d-4c8e-9a51-3f0e2d6b8c91";
constexpr const char* TOKEN = "run-token-capture";
constexpr const char* SLOT_PATH = "/api/ext/quikpass/desktop/screenshot-slot/";
constexpr std::uint32_t DRAKE_PID = 40;

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::Node main;
        main.is_window = true;
        main.pid = DRAKE_PID;
        main.name = "Drake 2025 - Jane Quill";
        main.rect = {0, 0, 1600, 900};
        drake_window = desktop->add(desktop->root(), main);
    }
    void add_run(bool screenshots_enabled = true) {
        SidecarRun run;
        run.run_id = RUN_ID;
        run.token = TOKEN;
        run.screenshots_enabled = screenshots_enabled;
        paths.add_run(run);
        backend.start();
        client = std::make_shared<client::BackendClient>(backend.base_url(), TOKEN, RUN_ID, "drake_desktop",
                                                         "client-1", 2025, http, clock);
    }
    ScreenshotSeams seams() { return {{desktop->win32(), screen}, http, clock, HEARTBEAT_SECONDS, {}}; }
    // The real grab, counted.
    std::unique_ptr<ScreenshotTimeline> timeline() {
        const ScreenSeams screen_seams{desktop->win32(), screen};
        return std::make_unique<ScreenshotTimeline>(client, http, clock, screen_seams, DRAKE_PID, automation::drake::connection::DRAKE_TITLE_PATTERN,
                                                    HEARTBEAT_SECONDS, [this, screen_seams] {
                                                        Grab grab = grab_screen(screen_seams, DRAKE_PID, automation::drake::connection::DRAKE_TITLE_PATTERN);
                                                        ++grabs;
                                                        return grab;
                                                    });
    }
    void set_drake_visible(bool visible) {
        std::lock_guard lock(desktop->mutex());
        drake_window->visible = visible;
    }
    // (timestep, sequence, phase or "heartbeat", uploaded, skip reason or "") per record, in order.
    std::vector<std::tuple<std::string, int, std::string, bool, std::string>> records() const {
        std::vector<std::tuple<std::string, int, std::string, bool, std::string>> out;
        for (const auto& r : paths.screenshot_records(RUN_ID)) {
            out.emplace_back(r["timestepId"], r["sequence"], r["phase"].is_null() ? "heartbeat" : r["phase"],
                             r["uploaded"], r["skipReason"].is_null() ? "" : r["skipReason"]);
        }
        return out;
    }

    FakeBackend backend;
    SidecarPaths paths{backend};
    std::shared_ptr<lumenook::common::HttpClient> http = lumenook::common::make_http_client();
    std::shared_ptr<lumenook::common::ManualClock> clock = std::make_shared<lumenook::common::ManualClock>();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    sim::NodePtr drake_window;
    std::shared_ptr<test_support::FakeScreenCapture> screen =
        std::make_shared<test_support::FakeScreenCapture>(platform::win32::Rect{0, 0, 3440, 1440});
    std::shared_ptr<client::BackendClient> client;
    test_support::LogCapture logs;
    std::atomic<int> grabs{0};
};

TEST_F(CaptureTest, EventFramesAreNumberedPerTimestepAndStoredAsJpeg) {
    add_run();
    RunScreenshots shots(seams());
    shots.start(client, "drake_desktop", DRAKE_PID, "setup-ts");  // "entry"
    shots.on_setup_detail("Looking up the client in Drake");      // from return setup's thread
    shots.on_setup_detail("Opening the return");                  // narration that is no frame
    ASSERT_TRUE(eventually([&] { return paths.screenshot_records(RUN_ID).size() == 2; }));
    shots.set_timestep("form-ts-1");
    shots.capture("before");
    set_drake_visible(false);
    shots.capture("after");  // recorded as skipped
    set_drake_visible(true);
    shots.set_timestep("");  // frames held back
    shots.capture("before");
    shots.set_timestep("setup-ts");  // a timestep seen again continues its numbering
    shots.resume();                  // no pause was photographed: nothing
    shots.pause();
    shots.resume();
    shots.close("opened");

    using R = std::tuple<std::string, int, std::string, bool, std::string>;
    EXPECT_EQ(records(), (std::vector<R>{{"setup-ts", 1, "entry", true, ""},
                                         {"setup-ts", 2, "search", true, ""},
                                         {"form-ts-1", 1, "before", true, ""},
                                         {"form-ts-1", 2, "after", false, "window_not_visible"},
                                         {"setup-ts", 3, "pause", true, ""},
                                         {"setup-ts", 4, "resume", true, ""},
                                         {"setup-ts", 5, "opened", true, ""}}));
    const std::string captured_at = paths.screenshot_records(RUN_ID)[0]["capturedAt"];
    EXPECT_EQ(captured_at.back(), 'Z');  // UTC with its zone
    const std::string prefix = std::string(RUN_ID) + "_";
    EXPECT_EQ(paths.stored_keys(),
              (std::vector<std::string>{prefix + "form-ts-1_1.jpg", prefix + "setup-ts_1.jpg", prefix + "setup-ts_2.jpg",
                                        prefix + "setup-ts_3.jpg", prefix + "setup-ts_4.jpg", prefix + "setup-ts_5.jpg"}));
    const auto object = paths.stored_object(prefix + "setup-ts_1.jpg");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->content_type, "image/jpeg");
    ASSERT_GT(object->data.size(), 100u);
    EXPECT_EQ(object->data.substr(0, 2), "\xFF\xD8");
    // The slot requests carry the frame's identity; uploads carry none of the back end's headers.
    const auto slots = backend.requests_to(SLOT_PATH);
    ASSERT_EQ(slots.size(), 6u);
    EXPECT_EQ(slots[0].json(), (json{{"timestepId", "setup-ts"}, {"sequence", 1}, {"phase", "entry"}}));
    for (const auto& put : backend.requests_to("/storage/.*")) {
        EXPECT_EQ(put.header("Authorization"), "");
        EXPECT_EQ(put.header("X-Run-Id"), "");
    }
    EXPECT_FALSE(logs.matching(logging::Level::Info, "[Timing] capture entry ts=setup-ts seq=1 captureMs=").empty());
    EXPECT_FALSE(logs.matching(logging::Level::Info, "skipped=window_not_visible").empty());
    EXPECT_FALSE(logs.matching(logging::Level::Info, "[capture] timeline closed: 0 heartbeat frame(s), 2 timestep(s)").empty());

    // Closed: later calls do nothing.
    shots.capture("after");
    shots.on_stop_requested();
    shots.close(std::nullopt);
    EXPECT_EQ(paths.screenshot_records(RUN_ID).size(), 7u);
}

TEST_F(CaptureTest, RunsWithoutATimestepOrAPatternTakeNoFrames) {
    add_run();
    for (const auto& [platform, timestep] : {std::pair{"drake_desktop", ""}, std::pair{"lacerte", "ts"}}) {
        RunScreenshots shots(seams());
        shots.start(client, platform, DRAKE_PID, timestep);
        shots.set_timestep("later-ts");  // a later timestep does not start one
        shots.capture("before");
        shots.on_stop_requested();
        shots.pause();
        shots.close("failed");
    }
    EXPECT_EQ(backend.count(SLOT_PATH), 0u);
    EXPECT_EQ(logs.matching(logging::Level::Info, "[capture] no screenshot timeline").size(), 2u);
    EXPECT_FALSE(logs.matching(logging::Level::Info, "(platform=lacerte timestep=true)").empty());
}

TEST_F(CaptureTest, HeartbeatsFillTheGapsUntilTheBackEndRefusesThem) {
    add_run();
    auto tl = timeline();
    tl->start("ts-1");
    ASSERT_TRUE(clock->wait_for_sleepers(1));  // the heartbeat is parked until its deadline
    set_drake_visible(false);
    clock->advance(std::chrono::seconds(3));  // Drake hidden: the heartbeat leaves no trace
    ASSERT_TRUE(eventually([&] { return grabs == 1; }));
    ASSERT_TRUE(clock->wait_for_sleepers(1));  // parked again, its deadline moved on
    set_drake_visible(true);
    backend.fail_next(SLOT_PATH, 1, ScriptedAnswer{400, R"({"detail":"heartbeat budget spent"})"});
    clock->advance(std::chrono::seconds(3));
    ASSERT_TRUE(eventually([&] { return backend.count(SLOT_PATH) == 1; }));
    ASSERT_TRUE(eventually([&] {
        return !logs.matching(logging::Level::Warning, "[capture] backend refused heartbeat frames: {\"detail\"").empty();
    }));
    clock->advance(std::chrono::seconds(3));
    ASSERT_TRUE(eventually([&] {
        return !logs.matching(logging::Level::Info, "[capture] heartbeat budget spent after 1 frame(s)").empty();
    }));
    clock->advance(std::chrono::seconds(30));
    tl->capture("before");  // event frames still go
    tl->close(std::nullopt);
    EXPECT_EQ(backend.count(SLOT_PATH), 2u);
    EXPECT_EQ(records(), (std::vector<std::tuple<std::string, int, std::string, bool, std::string>>{
                             {"ts-1", 2, "before", true, ""}}));  // the refused heartbeat kept number 1
}

TEST_F(CaptureTest, ASlotThatIsNotEnabledStopsAllCapture) {
    add_run(false);
    auto tl = timeline();
    tl->start("ts-1");
    tl->capture("entry");
    ASSERT_TRUE(eventually([&] {
        return !logs.matching(logging::Level::Info, "[capture] screenshots are off for this run").empty();
    }));
    tl->capture("before");
    clock->advance(std::chrono::seconds(9));
    tl->close("after");
    EXPECT_EQ(backend.count(SLOT_PATH), 1u);
    EXPECT_TRUE(paths.screenshot_records(RUN_ID).empty());
    EXPECT_TRUE(paths.stored_keys().empty());
}

TEST_F(CaptureTest, TheQueueHoldsTwentyFiveFramesAndCloseDrainsAtMostFifteenSeconds) {
    add_run();
    Frame frame{"ts-queue", 0, "before", clock->system_now(), "", "window_not_visible"};
    {
        FrameUploader uploader(client, http, clock);  // not started: the network is "down"
        for (int n = 1; n <= 26; ++n) {
            frame.sequence = n;
            EXPECT_EQ(uploader.submit(frame), n <= 25) << n;
        }
        EXPECT_EQ(logs.matching(logging::Level::Warning, "[capture] upload queue full — dropped frame #26 of timestep ts-queue")
                      .size(),
                  1u);
        clock->set_auto_advance(true);  // the drain's 15 s pass at once
        uploader.close(DRAIN_TIMEOUT_SECONDS);
        EXPECT_FALSE(logs.matching(logging::Level::Warning, "[capture] 25 frame(s) still queued after 15s — dropping them")
                         .empty());
        EXPECT_TRUE(paths.screenshot_records(RUN_ID).empty());
    }
    clock->set_auto_advance(false);
    FrameUploader uploader(client, http, clock);
    for (int n = 1; n <= 25; ++n) {
        frame.sequence = n;
        ASSERT_TRUE(uploader.submit(frame));
    }
    uploader.start();
    uploader.close(DRAIN_TIMEOUT_SECONDS);
    EXPECT_EQ(paths.screenshot_records(RUN_ID).size(), 25u);
}

TEST_F(CaptureTest, FailedUploadsAndRecordsNeverReachTheRun) {
    add_run();
    auto tl = timeline();
    tl->start("ts-1");
    // Each failure is scripted once the frame before it has been handled.
    const auto logged = [&](logging::Level level, const std::string& text) {
        return eventually([&] { return !logs.matching(level, text).empty(); });
    };
    backend.fail_next("/storage/.*", 1, ScriptedAnswer{503, "busy"});
    tl->capture("before");
    ASSERT_TRUE(logged(logging::Level::Info, "[Timing] capture before ts=ts-1 seq=1"));
    backend.fail_next(SLOT_PATH, 1, ScriptedAnswer{500, "{}"});
    tl->capture("after");  // refused slot: neither uploaded nor recorded
    ASSERT_TRUE(logged(logging::Level::Warning, "[capture] slot for frame #2 refused"));
    backend.fail_next("/api/ext/quikpass/desktop/screenshot/", 1);
    tl->capture("pause");  // uploaded, its row lost
    ASSERT_TRUE(logged(logging::Level::Warning, "[capture] could not record frame #3"));
    screen->refuse = true;
    tl->capture("resume");
    tl->close(std::nullopt);
    EXPECT_EQ(records(), (std::vector<std::tuple<std::string, int, std::string, bool, std::string>>{
                             {"ts-1", 1, "before", false, "upload_failed"}, {"ts-1", 4, "resume", false, "capture_failed"}}));
    EXPECT_FALSE(logs.matching(logging::Level::Warning, "[capture] PUT for frame #1 failed: 503").empty());
    EXPECT_EQ(paths.stored_keys().size(), 1u);
}

}  // namespace
}  // namespace lumenook_desktop::server::capture
