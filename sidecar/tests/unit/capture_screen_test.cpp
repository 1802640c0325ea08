// Finding the monitor that shows Drake on the simulated desktop, and the frame's size and encoding.
#include "lumenook_desktop/server/capture_screen.hpp"

#include <gtest/gtest.h>

#include <common/clock.hpp>

#include "../support/fake_screen_capture.hpp"
#include "../support/frame_checks.hpp"
#include "simulator/desktop.hpp"

namespace lumenook_desktop::server::capture {
namespace {

using test_support::jpeg_size;
namespace sim = lumenook::simulator;
using platform::win32::Rect;

Image solid(int w, int h) { return Image{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3, 90)}; }

TEST(CaptureEncoding, FramesAreAtMost1280WideAndNeverEnlarged) {
    struct Case {
        int w, h, want_w, want_h;
    };
    const Case cases[] = {
        {3440, 1440, 1280, 536},  // 535.81 rounds up
        {2560, 1440, 1280, 720},  {1920, 1080, 1280, 720}, {1280, 1024, 1280, 1024},
        {800, 600, 800, 600},     {2560, 1, 1280, 1},  // never a height of zero
    };
    for (const auto& c : cases) {
        const std::string jpeg = encode_jpeg(solid(c.w, c.h));
        ASSERT_GE(jpeg.size(), 4u) << c.w << "x" << c.h;
        EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
        EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
        EXPECT_EQ(jpeg_size(jpeg), std::make_pair(c.want_w, c.want_h)) << c.w << "x" << c.h;
    }
    // Half-way heights go to the even neighbour: 2560 x 5 gives 2.5, so 2.
    EXPECT_EQ(fit_width(solid(2560, 5)).height, 2);
    EXPECT_EQ(fit_width(solid(2560, 7)).height, 4);  // 3.5 -> 4
}

TEST(CaptureEncoding, ReductionAveragesTheSourceAndKeepsFlatColour) {
    // Alternating black and white columns average to mid grey rather than aliasing to one of them.
    Image stripes{2560, 4, {}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2560; ++x)
            for (int c = 0; c < 3; ++c) stripes.rgb.push_back(x % 2 ? 255 : 0);
    const Image half = fit_width(stripes, 1280);
    ASSERT_EQ(half.width, 1280);
    for (int i = 30; i < 60; ++i) EXPECT_NEAR(half.rgb[i], 128, 2);
    const Image flat = fit_width(solid(3440, 1440));
    for (std::size_t i = 0; i < flat.rgb.size(); i += 997) ASSERT_EQ(flat.rgb[i], 90);
    // Damaged input is refused, not read past its end.
    EXPECT_TRUE(jpeg_bytes(Image{10, 10, std::vector<std::uint8_t>(20)}).empty());
}

class FindTargetTest : public ::testing::Test {
protected:
    sim::NodePtr window(std::uint32_t pid, std::string title, Rect rect, bool visible = true) {
        sim::Node shape;
        shape.is_window = true;
        shape.pid = pid;
        shape.name = std::move(title);
        shape.rect = rect;
        shape.visible = visible;
        return desktop->add(desktop->root(), std::move(shape));  // each new window is frontmost
    }

    std::shared_ptr<lumenook::common::ManualClock> clock = std::make_shared<lumenook::common::ManualClock>();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    std::shared_ptr<test_support::FakeScreenCapture> screen =
        std::make_shared<test_support::FakeScreenCapture>(Rect{0, 0, 3440, 1440});
    ScreenSeams seams{desktop->win32(), screen};
};

TEST_F(FindTargetTest, TheTopmostUsableWindowOfDrakesProcessNamesTheMonitor) {
    const auto main = window(40, "Drake 2025 - Jane Quill", {0, 0, 1600, 900});
    const auto picker = window(40, "Select a record", {100, 100, 700, 500});
    window(40, "tooltip", {10, 10, 150, 40});                     // too small
    window(40, "hidden panel", {0, 0, 900, 900}, false);          // not visible
    window(77, "Drake 2025 notes in another app", {0, 0, 800, 600});  // another process, in front

    const auto by_pid = find_target(seams, 40u, "Drake 2025.*");
    ASSERT_TRUE(by_pid);
    EXPECT_EQ(by_pid->hwnd, picker->hwnd);
    EXPECT_EQ(by_pid->title, "Select a record");
    EXPECT_EQ(by_pid->monitor, (Rect{0, 0, 3440, 1440}));

    // Without a process id the first title that starts like Drake's picks the process.
    const auto by_title = find_target(seams, std::nullopt, "Drake 2025.*");
    ASSERT_TRUE(by_title);
    EXPECT_EQ(by_title->hwnd, desktop->top_level_windows().front()->hwnd);  // pid 77's window matched first
    EXPECT_FALSE(find_target(seams, std::nullopt, "Drake 2024.*"));
    EXPECT_FALSE(find_target(seams, std::nullopt, "Jane"));  // matches only at the start
    EXPECT_FALSE(find_target(seams, 99u, "Drake 2025.*"));

    screen->off_monitor = true;
    EXPECT_FALSE(find_target(seams, 40u, "Drake 2025.*"));
    // Every call ran per-monitor aware and gave the thread its own setting back.
    EXPECT_EQ(screen->dpi_context(), -1);
    for (std::size_t i = 0; i < screen->dpi_calls().size(); i += 2) EXPECT_EQ(screen->dpi_calls()[i], -4);
    (void)main;
}

TEST_F(FindTargetTest, AGrabGivesAFrameOrTheReasonThereIsNone) {
    window(40, "Drake 2025", {0, 0, 1600, 900});
    Grab grab = grab_screen(seams, 40u, "Drake 2025.*");
    EXPECT_FALSE(grab.skip_reason);
    EXPECT_EQ(jpeg_size(grab.jpeg), std::make_pair(1280, 536));

    screen->refuse = true;
    grab = grab_screen(seams, 40u, "Drake 2025.*");
    EXPECT_EQ(grab.skip_reason, "capture_failed");
    EXPECT_TRUE(grab.jpeg.empty());

    grab = grab_screen(seams, 41u, "Drake 2025.*");
    EXPECT_EQ(grab.skip_reason, "window_not_visible");
}

}  // namespace
}  // namespace lumenook_desktop::server::capture
