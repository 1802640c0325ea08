// The simulated side of the Win32 calls the View/Print capture relies on: scroll bars, placement,
// client areas, the 24-bit DIB read, thread input, global keys and every clipboard format.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "simulator/desktop.hpp"

namespace {

namespace sim = lumenook::simulator;
namespace w = platform::win32;
using lumenook::common::ManualClock;

struct SeamFixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    std::shared_ptr<w::Api> win32 = desktop->win32();
    sim::NodePtr window = desktop->add(desktop->root(), sim::Node{.name = "Pane host", .pid = 40, .is_window = true,
                                                                  .rect = {100, 50, 400, 350}});
};

TEST(SimulatedWin32, ScrollBarsPlacementAndClientArea) {
    SeamFixture f;
    f.window->client = w::Rect{2, 3, 282, 283};
    f.window->scroll[w::SB_VERT] = w::ScrollInfo{.nMin = 0, .nMax = 999, .nPage = 280, .nPos = 40};
    EXPECT_FALSE(f.win32->GetScrollInfo(f.window->hwnd, w::SB_HORZ).has_value());
    EXPECT_EQ(f.win32->GetScrollInfo(f.window->hwnd, w::SB_VERT)->nMax, 999);
    EXPECT_EQ(f.win32->GetClientRect(f.window->hwnd), (w::Rect{0, 0, 280, 280}));
    EXPECT_EQ(f.win32->ClientToScreen(f.window->hwnd, 0, 0), (std::pair{102, 53}));
    EXPECT_EQ(f.win32->ScreenToClient(f.window->hwnd, 102, 53), (std::pair{0, 0}));

    EXPECT_EQ(f.win32->GetWindowPlacement(f.window->hwnd)->showCmd, w::SW_SHOWNORMAL);
    f.win32->ShowWindow(f.window->hwnd, w::SW_MAXIMIZE);
    const auto maximised = f.win32->GetWindowPlacement(f.window->hwnd);
    EXPECT_EQ(maximised->showCmd, w::SW_MAXIMIZE);
    EXPECT_EQ(maximised->rcNormalPosition, (w::Rect{100, 50, 400, 350}));
    f.win32->ShowWindow(f.window->hwnd, w::SW_RESTORE);
    EXPECT_EQ(f.win32->GetWindowRect(f.window->hwnd), (w::Rect{100, 50, 400, 350}));
    EXPECT_FALSE(f.win32->GetWindowPlacement(0).has_value());
}

TEST(SimulatedWin32, DibReadIsBottomUpBgrWithPaddedRows) {
    SeamFixture f;
    auto pane = f.desktop->add(f.window, sim::Node{.is_window = true, .rect = {100, 50, 102, 52}});
    // 2 x 2: top row blue, red; bottom row green, white.
    pane->painter = [](const sim::Node&, int x, int y) {
        if (y == 0) return x == 0 ? w::RGB(0, 0, 255) : w::RGB(255, 0, 0);
        return x == 0 ? w::RGB(0, 255, 0) : w::RGB(255, 255, 255);
    };
    const auto bitmap = f.win32->PrintWindow(pane->hwnd, w::PW_RENDERFULLCONTENT);
    ASSERT_NE(bitmap, nullptr);
    const std::vector<std::uint8_t> expected = {0, 255, 0, 255, 255, 255, 0, 0,   // bottom row first, 2 bytes of padding
                                                255, 0, 0, 0, 0, 255, 0, 0};
    EXPECT_EQ(w::dib_row_bytes(2), 8);
    EXPECT_EQ(bitmap->GetDIBits24(), expected);
    pane->print_fails = true;
    EXPECT_EQ(f.win32->PrintWindow(pane->hwnd, w::PW_RENDERFULLCONTENT), nullptr);
}

TEST(SimulatedWin32, ForegroundRefusedUntilInputIsAttached) {
    SeamFixture f;
    auto other = f.desktop->add(f.desktop->root(), sim::Node{.name = "Preparer's browser", .pid = 77, .is_window = true});
    f.desktop->set_foreground(other->hwnd);
    auto faults = f.desktop->faults();
    faults.foreground_refused = true;
    f.desktop->set_faults(faults);
    EXPECT_FALSE(f.win32->SetForegroundWindow(f.window->hwnd));
    const auto mine = f.win32->GetCurrentThreadId();
    const auto theirs = f.win32->GetWindowThreadId(other->hwnd);
    EXPECT_NE(theirs, 0u);
    EXPECT_NE(theirs, f.win32->GetWindowThreadId(f.window->hwnd));
    EXPECT_FALSE(f.win32->AttachThreadInput(mine, mine, true));
    EXPECT_TRUE(f.win32->AttachThreadInput(mine, theirs, true));
    EXPECT_TRUE(f.win32->SetForegroundWindow(f.window->hwnd));
    EXPECT_TRUE(f.win32->AttachThreadInput(mine, theirs, false));
    EXPECT_FALSE(f.desktop->threads_attached(mine, theirs));
}

TEST(SimulatedWin32, GlobalKeysReachTheForegroundWindowsFocusedControl) {
    SeamFixture f;
    auto box = f.desktop->add(f.window, sim::Node{.automation_id = "1001", .is_window = true});
    std::vector<int> seen;
    bool ctrl_with_v = false;
    box->on_key = [&](sim::Node&, int vk) { seen.push_back(vk); };
    f.window->on_key = [&](sim::Node&, int vk) { ctrl_with_v = vk == 'V' && f.desktop->key_held(w::VK_CONTROL); };
    f.desktop->set_focus_to(box, true);
    f.win32->keybd_event(w::VK_CONTROL, 0);
    f.win32->keybd_event('V', 0);
    EXPECT_TRUE(ctrl_with_v);
    f.win32->keybd_event('V', w::KEYEVENTF_KEYUP);
    f.win32->keybd_event(w::VK_CONTROL, w::KEYEVENTF_KEYUP);
    EXPECT_FALSE(f.desktop->key_held(w::VK_CONTROL));
    EXPECT_EQ(seen, (std::vector<int>{w::VK_CONTROL, 'V'}));
    // Another window in front: the box hears nothing.
    auto other = f.desktop->add(f.desktop->root(), sim::Node{.pid = 77, .is_window = true});
    f.desktop->set_foreground(other->hwnd);
    f.win32->keybd_event(w::VK_RETURN, 0);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(SimulatedWin32, ClipboardKeepsEveryFormatInOrder) {
    SeamFixture f;
    f.win32->SetClipboardText("a\xc3\xa9\xf0\x9f\x98\x80");  // a, e-acute, an emoji (a surrogate pair)
    const std::vector<std::uint8_t> utf16 = {'a', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0};
    EXPECT_EQ(f.win32->GetClipboardData(w::CF_UNICODETEXT), utf16);
    const std::vector<std::uint8_t> rtf = {'{', '\\', 'r', 't', 'f', '}'};
    EXPECT_TRUE(f.win32->SetClipboardData(0xC09A, rtf));
    EXPECT_EQ(f.win32->EnumClipboardFormats(), (std::vector<w::UINT>{w::CF_UNICODETEXT, 0xC09A}));
    EXPECT_EQ(f.win32->GetClipboardData(0xC09A), rtf);
    EXPECT_TRUE(f.win32->EmptyClipboard());
    EXPECT_TRUE(f.win32->EnumClipboardFormats().empty());
    EXPECT_TRUE(f.win32->SetClipboardData(w::CF_UNICODETEXT, utf16));
    EXPECT_EQ(f.win32->GetClipboardText(), "a\xc3\xa9\xf0\x9f\x98\x80");
}

}  // namespace
