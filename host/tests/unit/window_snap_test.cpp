// Snapping the main window to halves and thirds of its monitor's work area.
#include "commands/window_snap.hpp"

#include <gtest/gtest.h>

#include "support/app_harness.hpp"
#include "support/log_capture.hpp"

namespace lumenook_desktop_lib {
namespace {

using platform::Json;
using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using testing::AppHarness;
using testing::AppHarnessOptions;
using testing::LogCapture;

AppHarnessOptions with_work_area(std::int32_t x, std::uint32_t width, std::uint32_t height, double scale) {
    AppHarnessOptions options;
    options.desktop.monitors = {Monitor{"M", {{x, 0}, {width, height + 40}}, {{x, 0}, {width, height}}, scale}};
    return options;
}

TEST(WindowSnap, HalvesAndThirdsOfTheWorkAreaNeverNarrowerThan640Logical) {
    struct Case {
        std::int32_t x;
        std::uint32_t width, height;
        double scale;
        std::string target;
        PhysicalPosition position;
        PhysicalSize size;
    };
    const Case cases[] = {
        {0, 1920, 1040, 1.0, "leftHalf", {0, 0}, {960, 1040}},
        {0, 1920, 1040, 1.0, "rightHalf", {960, 0}, {960, 1040}},
        {0, 1920, 1040, 1.0, "leftThird", {0, 0}, {640, 1040}},
        {0, 1920, 1040, 1.0, "rightThird", {1280, 0}, {640, 1040}},
        {0, 2560, 1400, 1.5, "rightThird", {1600, 0}, {960, 1400}},
        {0, 1280, 680, 1.0, "leftThird", {0, 0}, {640, 680}},
        {0, 1280, 680, 1.0, "leftHalf", {0, 0}, {640, 680}},
        {0, 600, 500, 1.0, "rightHalf", {0, 0}, {600, 500}},
        {0, 600, 500, 1.0, "leftThird", {0, 0}, {600, 500}},
        {-1920, 1920, 1040, 1.0, "rightHalf", {-960, 0}, {960, 1040}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " on " + std::to_string(c.width) + " at " + std::to_string(c.scale));
        AppHarness h(with_work_area(c.x, c.width, c.height, c.scale));
        // The main window sits on that monitor, maximised.
        auto main = h.desktop().window("main");
        ASSERT_TRUE(main->set_position(PhysicalPosition{c.x + 10, 10}));
        ASSERT_TRUE(main->maximize());
        auto logs = LogCapture::install();
        const auto answer = h.call("snap_main_window", Json{{"target", c.target}});
        ASSERT_TRUE(answer.ok) << answer.value;
        const auto state = h.desktop().window_state("main");
        EXPECT_EQ(state->position, c.position);
        EXPECT_EQ(state->inner_size, c.size);
        EXPECT_FALSE(state->maximized);
        EXPECT_TRUE(state->focused);
        const std::string name = std::string(1, char(std::toupper(c.target[0]))) + c.target.substr(1);
        EXPECT_EQ(logs->with_message(fmt::format("snap_main_window: target={} bounds=({},{},{},{})", name, c.position.x,
                                                 c.position.y, c.size.width, c.size.height))
                      .size(),
                  1u);
        logging::set_sink(nullptr);
    }
}

TEST(WindowSnap, FullMaximisesAndMinimizeMinimises) {
    auto logs = LogCapture::install();
    AppHarness h;
    ASSERT_TRUE(h.call("snap_main_window", Json{{"target", "minimize"}}).ok);
    ASSERT_TRUE(h.call("snap_main_window", Json{{"target", "minimize"}}).ok) << "already minimised";
    EXPECT_TRUE(h.desktop().window_state("main")->minimized);
    EXPECT_EQ(logs->with_message("snap_main_window: minimized").size(), 2u);
    ASSERT_TRUE(h.call("snap_main_window", Json{{"target", Json{{"full", nullptr}}}}).ok) << "the object form";
    const auto state = h.desktop().window_state("main");
    EXPECT_TRUE(state->maximized && !state->minimized && state->focused);
    EXPECT_EQ(logs->with_message("snap_main_window: maximized").size(), 1u);
    logging::set_sink(nullptr);
}

TEST(WindowSnap, RefusalsAndFailures) {
    AppHarness h;
    for (const auto& target : {Json("LeftHalf"), Json("LEFTHALF"), Json("left-half"), Json(3), Json{{"leftHalf", 1}},
                               Json{{"leftHalf", nullptr}, {"full", nullptr}}}) {
        const auto refused = h.call("snap_main_window", Json{{"target", target}});
        ASSERT_FALSE(refused.ok);
        ASSERT_TRUE(refused.value.is_string()) << refused.value;
        EXPECT_TRUE(refused.value.get<std::string>().starts_with("invalid args `target` for command `snap_main_window`: "));
    }
    EXPECT_EQ(h.call("snap_main_window", Json{{"target", "LeftHalf"}}).value,
              "invalid args `target` for command `snap_main_window`: unknown variant `LeftHalf`, expected one of "
              "`leftHalf`, `rightHalf`, `leftThird`, `rightThird`, `full`, `minimize`");
    EXPECT_EQ(h.desktop().window_calls("main").size(), 1u) << "only its build";

    h.desktop().fail_next_window_op("main", "set_size", "too big");
    EXPECT_EQ(h.call("snap_main_window", Json{{"target", "leftHalf"}}).value,
              (Json{{"kind", "Internal"}, {"message", "too big"}}));
    h.desktop().fail_next_window_op("main", "current_monitor", "which monitor?");
    EXPECT_TRUE(h.call("snap_main_window", Json{{"target", "leftHalf"}}).ok) << "the primary monitor serves";
    h.desktop().set_monitors({});
    EXPECT_EQ(h.call("snap_main_window", Json{{"target", "rightThird"}}).value,
              (Json{{"kind", "Internal"}, {"message", "no monitor available"}}));

    AppHarnessOptions no_main;
    no_main.with_main_window = false;
    AppHarness without_main(no_main);
    platform::WindowConfig other;
    other.label = "other";
    ASSERT_TRUE(without_main.desktop().build_window(other));
    EXPECT_EQ(without_main.call("snap_main_window", Json{{"target", "full"}}, "other").value,
              (Json{{"kind", "Internal"}, {"message", "main window not found"}}));
}

}  // namespace
}  // namespace lumenook_desktop_lib
