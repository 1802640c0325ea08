// The Form 1040 as one PNG through the simulated View/Print: page items found by name, the zoom set
// through the blocking pop-up menus, every page painted tile by tile and stacked, the file decoded with
// libpng and compared pixel by pixel with the pages the simulated preview paints.
#include <gtest/gtest.h>
#include <testing/temp_folder.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../support/png_decode.hpp"
#include "lumenook_desktop/automation/drake/view_print/capture/flow.hpp"
#include "lumenook_desktop/automation/drake/view_print/capture/png.hpp"
#include "simulated_drake.hpp"
#include "simulator/drake_tax/view_print.hpp"

namespace {

using namespace sidecar_test;
namespace fs = std::filesystem;
namespace dt = lumenook::simulator::drake_tax;
namespace w = platform::win32;
namespace capture = lumenook_desktop::automation::drake::view_print::capture;
using lumenook_desktop::test_support::decode_png_file;
using lumenook_desktop::test_support::DecodedPng;

constexpr int kClientWidth = 600 - dt::SCROLL_BAR_SIZE;  // the model's pane less its scroll bars
constexpr int kClientHeight = 500 - dt::SCROLL_BAR_SIZE;
constexpr std::uint32_t kWhite = 0xFFFFFF;

std::uint32_t rgb(w::COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// A page of the model and the canvas it should fill: the page's pattern, the pane's background beside
// and below it up to the canvas, white to the right of a canvas narrower than the widest.
struct Expected {
    int seed = 0;
    int width = 0;
    int height = 0;
    int canvas_width() const { return std::max(width, kClientWidth); }
    int canvas_height() const { return std::max(height, kClientHeight); }
};

// The first pixel that differs, described; empty when the image is as expected.
std::string mismatch(const DecodedPng& png, const std::vector<Expected>& pages) {
    int width = 0;
    int height = 0;
    for (const auto& p : pages) {
        width = std::max(width, p.canvas_width());
        height += p.canvas_height();
    }
    if (png.width != width || png.height != height)
        return fmt::format("size {} x {}, expected {} x {}", png.width, png.height, width, height);
    int top = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto& p = pages[i];
        for (int y = 0; y < p.canvas_height(); ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint32_t want = x >= p.canvas_width()              ? kWhite
                                           : (x < p.width && y < p.height) ? rgb(dt::page_pixel(p.seed, x, y))
                                                                            : rgb(dt::PANE_BACKGROUND);
                if (png.at(x, top + y) != want)
                    return fmt::format("page {} pixel ({}, {}) is {:06x}, expected {:06x}", i + 1, x, y, png.at(x, top + y), want);
            }
        top += p.canvas_height();
    }
    return {};
}

dt::PreviewPage page(const std::string& item, const Expected& e) {
    return {.item = item, .width = e.width, .height = e.height, .seed = e.seed};
}

dt::ViewPrintModel three_page_sr(const std::vector<Expected>& e) {
    return {.tree_items = {"Form 1040-SR", "Form 1040-SR pg 2", "Form 1040-SR pg 3", "Schedule 1"},
            .pages = {page("Form 1040-SR", e[0]), page("Form 1040-SR pg 2", e[1]), page("Form 1040-SR pg 3", e[2])},
            .zoom = "200%"};
}

// Drake with a return open and View/Print installed on its menu, on the desktop `Drake` sets up.
template <class Drake>
struct CaptureDesk {
    // A folder of its own for each desk, the last member to go.
    lumenook::testing::TempFolder folder{"form-1040-capture"};
    fs::path dir = folder.path();
    fs::path output = dir / "form.png";
    Drake s;
    std::unique_ptr<dt::ViewPrint> view_print;

    explicit CaptureDesk(dt::ViewPrintModel model) {
        s.drake.open_return("DOE, JANE");
        view_print = std::make_unique<dt::ViewPrint>(s.drake, std::move(model));
        view_print->install();
    }
    lumenook_desktop::adapters::CaptureImageResult capture(double budget = 60.0) {
        return capture::flow::capture_form_1040_image(*s.seams, s.element(s.drake.main_window()), s.element(s.drake.menu()),
                                                      output, budget);
    }
    std::vector<int> show_commands() const {
        std::vector<int> out;
        for (const auto& e : s.desktop->recorder().events())
            if (e.kind == sim::Event::Kind::ShowWindow) out.push_back(static_cast<int>(e.wparam));
        return out;
    }
    sim::NodePtr pane() const {
        return s.desktop->find([](const sim::Node& n) { return n.class_name == "VIEWPORT"; }, view_print->window());
    }
};

TEST(Form1040Image, PagesStackIntoOnePngThatLibpngDecodesToThePreviewsPatterns) {
    struct Case {
        const char* name;
        std::vector<std::string> items;  // the forms tree, with a page per item named here
        std::vector<Expected> pages;
    };
    const std::vector<Case> cases = {
        // The last page is narrower (white beside it) and shorter.
        {"three 1040-SR pages",
         {"Form 1040-SR", "Form 1040-SR pg 2", "Form 1040-SR pg 3"},
         {{1, 1000, 1100}, {2, 1000, 1100}, {3, 700, 800}}},
        // One pixel past a view in each direction: the last row and column are painted.
        {"a 1040 just larger than the pane", {"Form 1040"}, {{4, kClientWidth + 1, kClientHeight + 1}}},
        // Smaller than the pane: the canvas takes the pane's size.
        {"a 1040 smaller than the pane", {"Form 1040"}, {{5, 400, 300}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dt::ViewPrintModel model{.tree_items = c.items, .zoom = "200%"};
        model.tree_items.push_back("Schedule 1");
        for (std::size_t i = 0; i < c.pages.size(); ++i) model.pages.push_back(page(c.items[i], c.pages[i]));
        CaptureDesk<SimulatedDrake> d(model);
        const auto result = d.capture();
        ASSERT_FALSE(result.failure) << result.message;
        EXPECT_EQ(result.pages, static_cast<long long>(c.pages.size()));
        for (const char* key : {"view_print_s", "zoom_s", "capture_s"}) EXPECT_TRUE(result.timings.contains(key)) << key;
        EXPECT_EQ(mismatch(decode_png_file(d.output), c.pages), "");
        // At 200 % already the menu is cancelled; the window is maximised for the capture, restored,
        // closed, and the pane left at its top left.
        EXPECT_EQ(d.view_print->log().zoom_menus_opened, 1);
        EXPECT_EQ(d.view_print->log().zoom_changes, 0);
        EXPECT_EQ(d.show_commands(), (std::vector<int>{w::SW_MAXIMIZE, w::SW_RESTORE}));
        EXPECT_EQ(d.view_print->window(), nullptr);
        EXPECT_EQ(d.view_print->log().closed, 1);
    }
}

TEST(Form1040Image, AnOpenMaximisedViewPrintIsReusedAndNeitherMaximisedNorRestored) {
    CaptureDesk<SimulatedDrake> d(three_page_sr({{1, 700, 600}, {2, 700, 600}, {3, 700, 600}}));
    const auto window = d.view_print->open();
    d.s.desktop->win32()->ShowWindow(window->hwnd, w::SW_MAXIMIZE);
    const auto before = d.show_commands().size();
    const auto result = d.capture();
    ASSERT_FALSE(result.failure) << result.message;
    EXPECT_EQ(result.pages, 3);
    EXPECT_EQ(d.show_commands().size(), before);
    EXPECT_EQ(d.view_print->log().opened, 1);
    EXPECT_EQ(d.view_print->window(), nullptr);
}

// The menus' item invokes do not return while a menu is open; the capture runs them on threads of
// their own and goes on. A zoom that renders late is waited for.
TEST(Form1040Image, TheZoomIsSetThroughMenusWhoseInvokesBlock) {
    for (const auto renders_after : {std::chrono::milliseconds(0), std::chrono::milliseconds(800)}) {
        SCOPED_TRACE(renders_after.count());
        const std::vector<Expected> pages = {{1, 800, 700}, {2, 800, 700}, {3, 600, 500}};
        auto model = three_page_sr(pages);
        model.zoom = "100%";
        model.zoom_renders_after = renders_after;
        CaptureDesk<ScaledDrake> d(model);
        const auto result = d.capture();
        ASSERT_FALSE(result.failure) << result.message;
        EXPECT_EQ(d.view_print->zoom(), "200%");
        EXPECT_EQ(d.view_print->log().zoom_changes, 1);
        EXPECT_EQ(mismatch(decode_png_file(d.output), pages), "");
        // The magnifier was pressed with posted messages: no real input, no cursor moved.
        for (const auto& e : d.s.desktop->recorder().events()) {
            EXPECT_NE(e.kind, sim::Event::Kind::RealInput);
            EXPECT_NE(e.kind, sim::Event::Kind::CursorMove);
        }
    }
}

TEST(Form1040Image, EachFailureIsAResultWithViewPrintRestoredAndClosedAndNoFile) {
    struct Case {
        const char* name;
        std::vector<std::string> items;
        std::optional<int> stuck_bar;
        std::function<void(CaptureDesk<SimulatedDrake>&)> before;  // with View/Print open
        std::string failure;
        std::string message;
    };
    const auto open_then = [](std::function<void(CaptureDesk<SimulatedDrake>&)> change) {
        return [change](CaptureDesk<SimulatedDrake>& d) {
            d.view_print->open();
            change(d);
        };
    };
    const std::vector<Case> cases = {
        {"a business return", {"Form 1120", "Schedule K"}, {}, {}, "no_1040", "This return has no Form 1040."},
        {"a vertical bar that does not move", {"Form 1040"}, w::SB_VERT, {}, "capture_failed",
         "Form 1040 capture failed: scroll bar 1 stuck at 0 short of 417"},
        {"a horizontal bar that does not move", {"Form 1040"}, w::SB_HORZ, {}, "capture_failed",
         "Form 1040 capture failed: scroll bar 0 stuck at 0 short of 217"},
        {"a pane that does not paint", {"Form 1040"}, {},
         open_then([](auto& d) { d.pane()->print_fails = true; }), "capture_failed",
         "Form 1040 capture failed: PrintWindow failed"},
        {"no preview pane", {"Form 1040"}, {}, open_then([](auto& d) { d.s.desktop->remove(d.pane()); }),
         "capture_failed", "View/Print has no preview pane."},
        {"no page toolbar", {"Form 1040"}, {},
         open_then([](auto& d) { d.s.desktop->remove(d.s.desktop->find_by_auto_id("1005", d.view_print->window())); }),
         "capture_failed", "Form 1040 capture failed: View/Print page toolbar not found"},
        {"a magnifier that opens no menu", {"Form 1040"}, {},
         open_then([](auto& d) { d.s.desktop->find_by_auto_id("1005", d.view_print->window())->on_message = nullptr; }),
         "capture_failed", "Form 1040 capture failed: View/Print zoom menu did not open"},
        {"a zoom menu without its zoom item", {"Form 1040"}, {}, open_then([](auto& d) {
             // The menu opens with its zoom item under another name.
             const auto toolbar = d.s.desktop->find_by_auto_id("1005", d.view_print->window());
             toolbar->on_message = [press = toolbar->on_message, desktop = d.s.desktop](sim::Node& n, w::UINT msg, w::WPARAM wp,
                                                                                      w::LPARAM lp) {
                 const auto answer = press(n, msg, wp, lp);
                 if (auto item = desktop->find([](const sim::Node& i) { return i.name.rfind("Zoom Percentage", 0) == 0; }))
                     item->name = "Zoom";
                 return answer;
             };
         }),
         "capture_failed", "Form 1040 capture failed: View/Print zoom menu item not found"},
        {"a first page item that will not select", {"Form 1040"}, {},
         open_then([](auto& d) { d.s.desktop->find([](const sim::Node& n) { return n.name == "Form 1040"; })->select_fails = true; }),
         "capture_failed", "Could not select the Form 1040."},
        {"a later page item gone once the first shows", {"Form 1040-SR", "Form 1040-SR pg 2"}, {}, open_then([](auto& d) {
             const auto first = d.s.desktop->find([](const sim::Node& n) { return n.name == "Form 1040-SR"; });
             first->on_select = [shows = first->on_select, desktop = d.s.desktop](sim::Node& n) {
                 shows(n);
                 if (auto later = desktop->find([](const sim::Node& i) { return i.name == "Form 1040-SR pg 2"; })) desktop->remove(later);
             };
         }),
         "capture_failed", "Could not select a Form 1040 page."},
        {"an output folder that is gone", {"Form 1040"}, {}, [](auto& d) { fs::remove_all(d.dir); }, "capture_failed",
         "Form 1040 capture failed: the PNG could not be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dt::ViewPrintModel model{.tree_items = c.items, .zoom = "200%", .stuck_bar = c.stuck_bar};
        model.pages.push_back({.item = c.items.front(), .width = 800, .height = 900, .seed = 7});
        CaptureDesk<SimulatedDrake> d(model);
        if (c.before) c.before(d);
        const auto result = d.capture();
        EXPECT_EQ(result.failure.value_or(""), c.failure);
        EXPECT_EQ(result.message, c.message);
        EXPECT_TRUE(result.timings.contains("view_print_s"));
        EXPECT_FALSE(fs::exists(d.output));
        EXPECT_EQ(d.view_print->window(), nullptr);
        const auto shown = d.show_commands();
        EXPECT_EQ(std::count(shown.begin(), shown.end(), w::SW_MAXIMIZE), std::count(shown.begin(), shown.end(), w::SW_RESTORE));
    }
}

TEST(Form1040Image, WithoutAViewIconViewPrintDoesNotOpen) {
    const lumenook::testing::TempFolder folder("form-1040-capture");
    SimulatedDrake s;
    s.drake.open_return("DOE, JANE");
    const auto result = capture::flow::capture_form_1040_image(*s.seams, s.element(s.drake.main_window()),
                                                               s.element(s.drake.menu()), folder.path() / "none.png", 3.0);
    EXPECT_EQ(result.failure.value_or(""), "capture_failed");
    EXPECT_EQ(result.message, "Could not open View/Print in Drake.");
}

TEST(Form1040Png, ATwoByOneCanvasDecodesToOneBlueAndOneRedPixel) {
    const capture::png::Canvas canvas{2, 1, {255, 0, 0, 0, 0, 255}};  // blue, green, red order
    const auto bytes = capture::png::encode_png(canvas);
    ASSERT_TRUE(bytes);
    const auto png = lumenook_desktop::test_support::decode_png_bytes(*bytes);
    ASSERT_EQ(png.width, 2);
    ASSERT_EQ(png.height, 1);
    EXPECT_EQ(png.at(0, 0), 0x0000FFu);
    EXPECT_EQ(png.at(1, 0), 0xFF0000u);
    // Only the three chunks, the data in one IDAT.
    std::vector<std::string> chunks;
    for (std::size_t at = 8; at + 8 <= bytes->size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes->data() + at);
        const std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
        chunks.push_back(bytes->substr(at + 4, 4));
        at += 12 + length;
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_FALSE(capture::png::encode_png({}));
}

}  // namespace
