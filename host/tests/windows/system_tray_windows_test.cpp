// The system tray on Windows' notification area: icons, balloons and monitors against the system's
// own calls, and the notification area's callback messages as the icon's events and menu choices.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <common/wide_text.hpp>

#include "platform/windows/system_tray_windows.hpp"

#include <windows.h>

#include <shellapi.h>

#include "under_wine.hpp"

namespace lumenook_desktop_lib::platform::windows {
namespace {

// Wine starts the desktop, with its taskbar, for the first program that asks for it.
bool notification_area_present() {
    GetDesktopWindow();
    return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr;
}

std::string no_notification_area() {
    return running_under_wine() ? "Wine's desktop here has no notification area (no taskbar window)"
                                : "this session has no notification area (no taskbar window)";
}

// Whether the notification area knows the icon at `address`.
bool system_has_icon(const TrayIconAddress& address) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = address.window;
    data.uID = address.uid;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

SystemTrayIcon tray_icon(std::string id, Menu menu = {MenuItem::item("show", "Open"), MenuItem::item("quit", "Quit")}) {
    return SystemTrayIcon{std::move(id), "Lumenook Desktop", std::move(menu), /*menu_on_left_click=*/false};
}

TEST(WindowsSystemTray, AnIconIsAddedChangedAndRemovedAndGoesWithTheTray) {
    if (!notification_area_present()) GTEST_SKIP() << no_notification_area();
    auto tray = make_windows_system_tray();
    ASSERT_TRUE(tray->add_icon(tray_icon("main"), {}));
    const auto address = tray->icon_address("main");
    ASSERT_TRUE(address) << address.error().message;
    EXPECT_TRUE(system_has_icon(*address));
    EXPECT_FALSE(tray->add_icon(tray_icon("main"), {}));  // the id is in use

    auto changed = tray_icon("main", {MenuItem::item("quit", "Quit")});
    changed.tooltip = std::string(300, 'x');  // longer than the tooltip's field
    auto updated = tray->update_icon(changed);
    EXPECT_TRUE(updated) << updated.error().message;

    auto removed = tray->remove_icon("main");
    EXPECT_TRUE(removed) << removed.error().message;
    EXPECT_FALSE(system_has_icon(*address));
    EXPECT_FALSE(tray->remove_icon("main"));
    EXPECT_FALSE(tray->update_icon(changed));

    ASSERT_TRUE(tray->add_icon(tray_icon("other"), {}));
    const auto other = tray->icon_address("other");
    ASSERT_TRUE(other);
    tray.reset();
    EXPECT_FALSE(system_has_icon(*other));
}

TEST(WindowsSystemTray, AnIconTheTaskbarLostIsShownAgainWhenTheTaskbarStarts) {
    if (!notification_area_present()) GTEST_SKIP() << no_notification_area();
    auto tray = make_windows_system_tray();
    ASSERT_TRUE(tray->add_icon(tray_icon("main"), {}));
    const auto address = tray->icon_address("main");
    ASSERT_TRUE(address);
    // As after Explorer restarted: the taskbar has none of the icons it had.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = address->window;
    data.uID = address->uid;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    DWORD_PTR result = 0;
    ASSERT_TRUE(SendMessageTimeoutW(address->window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_BLOCK, 5000, &result));
    EXPECT_TRUE(system_has_icon(*address));
}

TEST(WindowsSystemTray, ANotificationIsShownFromTheIconAndLongTextIsCut) {
    if (!notification_area_present()) GTEST_SKIP() << no_notification_area();
    auto tray = make_windows_system_tray();
    EXPECT_FALSE(tray->notify("Run finished", "3 documents filed"));  // no icon to show it from
    ASSERT_TRUE(tray->add_icon(tray_icon("main"), {}));
    auto shown = tray->notify("Run finished", "3 documents filed");
    EXPECT_TRUE(shown) << shown.error().message;
    // Beyond the title's and the text's fields, with a character of two UTF-16 units at each cut.
    auto long_text = tray->notify(std::string(62, 't') + "\xF0\x9F\x93\x84", std::string(254, 'b') + "\xF0\x9F\x93\x84 and more");
    EXPECT_TRUE(long_text) << long_text.error().message;
}

TEST(WindowsSystemTray, WithoutATaskbarAnIconWaitsForItAndNotificationsFail) {
    if (notification_area_present()) GTEST_SKIP() << "this session has a taskbar";
    auto tray = make_windows_system_tray();
    auto added = tray->add_icon(tray_icon("main"), {});
    ASSERT_TRUE(added) << added.error().message;
    EXPECT_TRUE(tray->update_icon(tray_icon("main", {MenuItem::item("quit", "Quit")})));
    auto notified = tray->notify("Run finished", "3 documents filed");
    ASSERT_FALSE(notified);
    EXPECT_EQ(notified.error().message, "no tray icon is shown to carry the notification");
    EXPECT_TRUE(tray->remove_icon("main"));
}

TEST(WindowsSystemTray, FieldsAreCutAtAUtf16Boundary) {
    const std::wstring pair = L"\xD83D\xDCC4";  // U+1F4C4, two units
    struct Case {
        std::wstring text;
        std::size_t capacity;
        std::wstring fitted;
    };
    const Case cases[] = {
        {L"Quit", 128, L"Quit"},
        {std::wstring(127, L'a'), 128, std::wstring(127, L'a')},
        {std::wstring(200, L'a'), 128, std::wstring(127, L'a')},
        {std::wstring(125, L'a') + pair + L"b", 128, std::wstring(125, L'a') + pair},
        {std::wstring(126, L'a') + pair, 128, std::wstring(126, L'a')},  // the pair would be cut
        {pair, 2, L""},
        {L"x", 1, L""},
        {L"x", 0, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text.size() << " units into " << c.capacity);
        EXPECT_EQ(fit_utf16_field(c.text, c.capacity), c.fitted);
    }
}

TEST(WindowsSystemTray, MonitorsHaveAWorkAreaInsideTheirBounds) {
    auto tray = make_windows_system_tray();
    const auto monitors = tray->monitors();
    ASSERT_TRUE(monitors) << monitors.error().message;
    ASSERT_FALSE(monitors->empty());
    for (const auto& m : *monitors) {
        SCOPED_TRACE(m.name.value_or("(no name)"));
        EXPECT_FALSE(m.name.value_or("").empty());
        EXPECT_GT(m.rect.size.width, 0u);
        EXPECT_GT(m.rect.size.height, 0u);
        EXPECT_GT(m.work_area.size.width, 0u);
        EXPECT_GT(m.work_area.size.height, 0u);
        EXPECT_GE(m.work_area.position.x, m.rect.position.x);
        EXPECT_GE(m.work_area.position.y, m.rect.position.y);
        EXPECT_LE(m.work_area.position.x + std::int64_t{m.work_area.size.width}, m.rect.position.x + std::int64_t{m.rect.size.width});
        EXPECT_LE(m.work_area.position.y + std::int64_t{m.work_area.size.height}, m.rect.position.y + std::int64_t{m.rect.size.height});
        EXPECT_GT(m.scale_factor, 0.0);
    }
}

// What one menu entry shows.
struct ShownEntry {
    std::wstring label;
    bool grayed = false;
    bool separator = false;
    friend bool operator==(const ShownEntry&, const ShownEntry&) = default;
};

void PrintTo(const ShownEntry& entry, std::ostream* out) {
    *out << lumenook::common::narrow(entry.label) << (entry.grayed ? " (grayed)" : "") << (entry.separator ? " (separator)" : "");
}

// What the user did and saw, as the tray's thread reported it.
struct Seen {
    std::mutex mu;
    std::vector<std::string> events;   // "<icon> click|double <left|right|middle> <up|down>" and "<icon> menu <entry>"
    std::vector<std::vector<ShownEntry>> menus;  // each menu shown
    std::wstring choose;  // the label of the entry the user picks

    SystemTrayEvents events_of(std::string icon) {
        SystemTrayEvents events;
        events.on_menu = [this, icon](std::string item) { add(icon + " menu " + item); };
        events.on_icon = [this, icon](const TrayIconEvent& e) {
            const char* button = e.button == MouseButton::Left ? "left" : e.button == MouseButton::Right ? "right" : "middle";
            add(icon + (e.kind == TrayIconEvent::Kind::DoubleClick ? " double " : " click ") + button +
                (e.state == MouseButtonState::Up ? " up" : " down"));
        };
        return events;
    }
    // The menu as the user sees it; picks the entry labelled `choose`.
    UINT track(HMENU menu) {
        std::vector<ShownEntry> shown;
        UINT picked = 0;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            wchar_t label[128] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), label, 128, MF_BYPOSITION);
            const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
            const bool separator = (state & MF_SEPARATOR) != 0;  // which the system may also call grayed
            shown.push_back({label, !separator && (state & MF_GRAYED) != 0, separator});
            if (label == choose) picked = GetMenuItemID(menu, i);
        }
        std::lock_guard lock(mu);
        menus.push_back(std::move(shown));
        return picked;
    }
    void add(std::string event) {
        std::lock_guard lock(mu);
        events.push_back(std::move(event));
    }
    std::vector<std::string> take_events() {
        std::lock_guard lock(mu);
        return std::exchange(events, {});
    }
};

TEST(WindowsSystemTray, CallbackMessagesBecomeIconEventsAndARightClickOpensTheMenu) {
    Seen seen;
    seen.choose = L"Pause && quit";
    WindowsTrayOptions options;
    options.track_menu = [&](HWND, HMENU menu, POINT) { return seen.track(menu); };
    auto tray = make_windows_system_tray(options);
    const Menu menu = {MenuItem::item("show", "Open"), MenuItem::make_separator(), MenuItem::item("off", "Off", false),
                       MenuItem::item("quit", "Pause & quit")};
    ASSERT_TRUE(tray->add_icon(tray_icon("main", menu), seen.events_of("main")));
    auto left_menu = tray_icon("left", menu);
    left_menu.menu_on_left_click = true;
    ASSERT_TRUE(tray->add_icon(left_menu, seen.events_of("left")));

    struct Case {
        const char* icon;
        UINT mouse_message;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"main", WM_LBUTTONDOWN, {"main click left down"}},
        {"main", WM_LBUTTONUP, {"main click left up"}},
        {"main", WM_LBUTTONDBLCLK, {"main double left down"}},
        {"main", WM_MBUTTONUP, {"main click middle up"}},
        {"main", WM_MOUSEMOVE, {}},
        {"main", WM_RBUTTONUP, {"main click right up", "main menu quit"}},
        {"left", WM_LBUTTONUP, {"left click left up", "left menu quit"}},
    };
    std::size_t menus_expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.icon << " " << c.mouse_message);
        const auto address = tray->icon_address(c.icon);
        ASSERT_TRUE(address) << address.error().message;
        DWORD_PTR result = 0;
        ASSERT_TRUE(SendMessageTimeoutW(address->window, address->callback_message, address->uid,
                                        static_cast<LPARAM>(c.mouse_message), SMTO_BLOCK, 5000, &result));
        EXPECT_EQ(seen.take_events(), c.events);
        if (c.events.size() == 2) ++menus_expected;
    }
    std::lock_guard lock(seen.mu);
    ASSERT_EQ(seen.menus.size(), menus_expected);
    const std::vector<ShownEntry> shown = {{L"Open"}, {L"", false, true}, {L"Off", true}, {L"Pause && quit"}};
    EXPECT_EQ(seen.menus.front(), shown);
}

TEST(WindowsSystemTray, AMenuClosedWithoutAChoiceAndAnIconItDoesNotKnowReportNothing) {
    Seen seen;  // chooses nothing
    WindowsTrayOptions options;
    options.track_menu = [&](HWND, HMENU menu, POINT) { return seen.track(menu); };
    auto tray = make_windows_system_tray(options);
    ASSERT_TRUE(tray->add_icon(tray_icon("main"), seen.events_of("main")));
    const auto address = tray->icon_address("main");
    ASSERT_TRUE(address);
    DWORD_PTR result = 0;
    ASSERT_TRUE(SendMessageTimeoutW(address->window, address->callback_message, address->uid, WM_RBUTTONUP, SMTO_BLOCK, 5000, &result));
    EXPECT_EQ(seen.take_events(), (std::vector<std::string>{"main click right up"}));
    ASSERT_TRUE(SendMessageTimeoutW(address->window, address->callback_message, address->uid + 1, WM_RBUTTONUP, SMTO_BLOCK, 5000, &result));
    EXPECT_TRUE(seen.take_events().empty());
}

TEST(WindowsSystemTray, ARequestTheTraysThreadCannotTakeInTimeFailsAndIsDropped) {
    // The tray's thread held up (as by a hung Explorer) in the menu of a right click.
    std::promise<void> held;
    std::promise<void> let_go;
    const std::shared_future<void> released = let_go.get_future().share();
    WindowsTrayOptions options;
    options.answer_budget = std::chrono::milliseconds(200);
    options.track_menu = [&](HWND, HMENU, POINT) {
        held.set_value();
        released.wait();
        return UINT{0};
    };
    auto tray = make_windows_system_tray(options);
    ASSERT_TRUE(tray->add_icon(tray_icon("main"), {}));
    const auto address = tray->icon_address("main");
    ASSERT_TRUE(address);
    ASSERT_TRUE(PostMessageW(address->window, address->callback_message, address->uid, WM_RBUTTONUP));
    ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    auto removed = tray->remove_icon("main");
    let_go.set_value();
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().message, "tray: no answer to remove_icon within 200 ms");
    EXPECT_TRUE(tray->icon_address("main"));  // the removal was dropped, not done late
}

}  // namespace
}  // namespace lumenook_desktop_lib::platform::windows
