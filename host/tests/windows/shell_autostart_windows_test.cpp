// The Windows sides of three system services the host reaches through seams: start at sign-in as the
// user's Run entry, Quick Access through the Shell's automation object, and the screen's pixels.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/autostart.hpp"
#include "platform/screen_capture.hpp"
#include "platform/shell.hpp"
#include "platform/system_tray.hpp"
#include "platform/windows/system_tray_windows.hpp"
#include "platform/windows/win_text.hpp"
#include "support/files.hpp"

#include <windows.h>

#include "under_wine.hpp"

namespace lumenook_desktop_lib::platform {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The Run entry's value as the registry holds it; none when it is not there.
std::optional<std::wstring> run_value(const std::wstring& name) {
    wchar_t value[2048];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

std::wstring this_program() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return std::wstring(path, n);
}

// An argument comes back from the command line whole, however it is written.
TEST(WindowsRunEntry, EachArgumentIsQuotedSoTheCommandLineReadsItBack) {
    const std::vector<std::string> args = {"--minimized", "C:\\Users\\me\\My Receipts\\a.lumenook-receipt",
                                           "say \"hi\"", "ends in a backslash\\", ""};
    const std::wstring program = L"C:\\Program Files\\Lumenook Desktop\\lumenook_desktop.exe";
    const std::wstring command = run_entry_command(program, args);
    EXPECT_EQ(command.rfind(L"\"" + program + L"\" --minimized ", 0), 0u) << windows::narrow(command);
    int count = 0;
    wchar_t** read = CommandLineToArgvW(command.c_str(), &count);
    ASSERT_NE(read, nullptr);
    std::vector<std::string> back;
    for (int i = 0; i < count; ++i) back.push_back(windows::narrow(read[i]));
    LocalFree(read);
    ASSERT_EQ(back.size(), args.size() + 1);
    EXPECT_EQ(back[0], windows::narrow(program));
    EXPECT_EQ(std::vector<std::string>(back.begin() + 1, back.end()), args);
}

// Start at sign-in is the user's Run entry: written with this program in quotes and its arguments,
// read back, rewritten in place, and gone once switched off (switching off twice is no failure).
TEST(WindowsRunEntry, StartAtSignInWritesReadsAndRemovesTheUsersRunEntry) {
    const std::string application = "com.lumenook.desktop.test-run-" + std::to_string(GetCurrentProcessId());
    const std::wstring name = windows::widen(application);
    const auto autostart = make_system_autostart();
    ASSERT_NE(autostart, nullptr);
    struct Cleanup {
        std::wstring name;
        ~Cleanup() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name.c_str()); }
    } cleanup{name};

    const auto enabled = [&] {
        const auto answer = autostart->enabled(application);
        EXPECT_TRUE(answer) << answer.error().message;
        return answer.value_or(false);
    };
    EXPECT_FALSE(enabled());
    ASSERT_TRUE(autostart->set(application, true, {"--minimized"}));
    EXPECT_EQ(run_value(name), L"\"" + this_program() + L"\" --minimized");
    EXPECT_TRUE(enabled());
    ASSERT_TRUE(autostart->set(application, true, {"--minimized"}));
    EXPECT_EQ(run_value(name), L"\"" + this_program() + L"\" --minimized");

    ASSERT_TRUE(autostart->set(application, false, {}));
    EXPECT_EQ(run_value(name), std::nullopt);
    EXPECT_FALSE(enabled());
    EXPECT_TRUE(autostart->set(application, false, {}));

    // An entry written as an expandable string (as some tools write them) is read as on.
    const std::wstring expandable = L"\"%LOCALAPPDATA%\\Programs\\lumenook_desktop.exe\"";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), REG_EXPAND_SZ, expandable.c_str(),
                              static_cast<DWORD>((expandable.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_TRUE(enabled());
}

// The work in a single-threaded apartment of its own, with the Shell object, as the host's Quick Access
// pin runs it; the thread leaves the apartment once every object is gone.
template <class Work>
void with_shell(Work&& work) {
    std::thread([&] {
        const auto shell = make_windows_shell();
        ASSERT_TRUE(shell->initialize_apartment());
        {
            auto dispatch = shell->create_shell();
            ASSERT_TRUE(dispatch) << std::hex << dispatch.error().hresult;
            work(**dispatch);
        }
        shell->uninitialize_apartment();
    }).join();
}

// The Shell's automation object opens a folder by its path and answers its items with their paths;
// an item past the end and a folder where nothing is are failures with the Shell's codes.
TEST(WindowsShell, AFolderOpensByItsPathWithItsItems) {
    TempFolder folder;
    std::ofstream(folder.path() / "Form 1040.pdf") << "x";
    with_shell([&](ShellDispatch& dispatch) {
        auto opened = dispatch.name_space(windows::narrow(folder.path().native()));
        ASSERT_TRUE(opened) << std::hex << opened.error().hresult;
        auto items = (*opened)->items();
        ASSERT_TRUE(items);
        const auto count = (*items)->count();
        ASSERT_TRUE(count);
        ASSERT_EQ(*count, 1);
        auto item = (*items)->item(0);
        ASSERT_TRUE(item);
        const auto item_path = (*item)->path();
        ASSERT_TRUE(item_path);
        EXPECT_EQ(fs::path(windows::widen(*item_path)), folder.path() / "Form 1040.pdf");
        EXPECT_FALSE((*items)->item(5));
        const auto missing = dispatch.name_space(windows::narrow((folder.path() / "missing").native()));
        ASSERT_FALSE(missing);
        EXPECT_NE(missing.error().hresult, 0);
    });
}

// The folder's own item, the one the pin's verb is invoked on, has the folder's path.
TEST(WindowsShell, AFoldersOwnItemHasItsPath) {
    TempFolder folder;
    with_shell([&](ShellDispatch& dispatch) {
        auto opened = dispatch.name_space(windows::narrow(folder.path().native()));
        ASSERT_TRUE(opened) << std::hex << opened.error().hresult;
        auto self = (*opened)->self();
        if (!self && running_under_wine())
            GTEST_SKIP() << "Wine's Folder2::get_Self answers E_FAIL (0x" << std::hex << self.error().hresult
                         << "): the folder's own item is seen on Windows";
        ASSERT_TRUE(self) << std::hex << self.error().hresult;
        const auto self_path = (*self)->path();
        ASSERT_TRUE(self_path);
        EXPECT_EQ(fs::path(windows::widen(*self_path)), folder.path());
    });
}

// The screen's monitors are the system's, and an area of the desktop comes back as opaque RGBA of its
// size; the pixels themselves are not compared (they are whatever is on the screen).
TEST(WindowsScreenCapture, TheFirstMonitorsAreaComesBackAsOpaqueRgbaOfItsSize) {
    auto tray = windows::make_windows_system_tray();
    const auto capture = make_system_screen_capture(tray);
    ASSERT_NE(capture, nullptr);
    const auto monitors = capture->enumerate_monitors();
    ASSERT_TRUE(monitors) << monitors.error();
    ASSERT_FALSE(monitors->empty());
    const PhysicalRect area{monitors->front().rect.position, {64, 48}};
    const auto image = capture->capture(area);
    if (!image && running_under_wine())
        GTEST_SKIP() << "Wine's display-less driver has no screen to copy (" << image.error() << ")";
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 64u);
    EXPECT_EQ(image->height, 48u);
    ASSERT_EQ(image->pixels.size(), 64u * 48u * 4u);
    for (std::size_t i = 3; i < image->pixels.size(); i += 4) ASSERT_EQ(image->pixels[i], 0xFF) << i;
    EXPECT_FALSE(capture->capture({{0, 0}, {0, 10}}));
}

}  // namespace
}  // namespace lumenook_desktop_lib::platform
