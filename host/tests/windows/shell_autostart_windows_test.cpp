// The Windows sides of three system services the host reaches through seams: start at sign-in as the
// user's Run entry, Quick Access through the Shell's automation object, and the pictures of this
// process's own windows.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <common/clock.hpp>

#include "platform/autostart.hpp"
#include "platform/process.hpp"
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

// A top-level window of this process, painted in one colour by its class's brush, destroyed with the
// holder.
class OwnWindow {
public:
    OwnWindow(const wchar_t* type, RECT place, bool shown) {
        window_ = CreateWindowExW(0, type, L"own window", WS_POPUP | (shown ? WS_VISIBLE : 0), place.left,
                                  place.top, place.right - place.left, place.bottom - place.top, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~OwnWindow() {
        if (window_) DestroyWindow(window_);
    }
    OwnWindow(const OwnWindow&) = delete;
    OwnWindow& operator=(const OwnWindow&) = delete;
    explicit operator bool() const { return window_ != nullptr; }

private:
    HWND window_ = nullptr;
};

// The shown window of the class "LumenookTestOtherProgram" that process `pid` made, or null: a window
// of an earlier run's child, still being torn down, is not the one to wait for.
HWND other_program_window(DWORD pid) {
    for (HWND found = FindWindowExW(nullptr, nullptr, L"LumenookTestOtherProgram", nullptr); found;
         found = FindWindowExW(nullptr, found, L"LumenookTestOtherProgram", nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(found, &owner);
        if (owner == pid && IsWindowVisible(found)) return found;
    }
    return nullptr;
}

// This process's shown window comes back at its place and size in the pixels it paints itself; its
// hidden one does not, and another program's window shown over it is nowhere in the picture.
TEST(WindowsScreenCapture, OnlyThisProcesssShownWindowsComeBackInTheirOwnPixels) {
    WNDCLASSW type{};
    type.lpfnWndProc = DefWindowProcW;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hbrBackground = CreateSolidBrush(RGB(0, 160, 80));
    type.lpszClassName = L"LumenookTestOwnWindow";
    ASSERT_NE(RegisterClassW(&type), 0);
    {
        const OwnWindow shown(type.lpszClassName, RECT{40, 30, 104, 78}, true);
        const OwnWindow hidden(type.lpszClassName, RECT{200, 30, 264, 78}, false);
        ASSERT_TRUE(shown && hidden);

        const auto system = make_windows_process_system();
        LaunchOptions options;
        options.program = fs::path(LUMENOOK_TEST_CHILD_EXE);
        options.arguments = {"window", "20", "20", "200", "150"};
        auto other = system->launch_held(options);
        ASSERT_TRUE(other) << other.error();
        ASSERT_TRUE((*other)->resume());
        lumenook::common::RealClock clock;
        HWND over = nullptr;
        for (int i = 0; i < 1500 && !over; ++i) {
            over = other_program_window((*other)->pid());
            if (!over) clock.sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_NE(over, nullptr) << "the other program's window never showed";

        auto tray = windows::make_windows_system_tray();
        const auto capture = make_system_screen_capture(tray);
        ASSERT_NE(capture, nullptr);
        const auto shots = capture->capture_own_windows();
        (void)(*other)->kill_tree();
        (void)(*other)->wait_for_exit(clock, std::chrono::seconds(10));
        ASSERT_TRUE(shots) << shots.error();
        ASSERT_EQ(shots->size(), 1u);
        const auto& shot = shots->front();
        EXPECT_EQ(shot.position, (PhysicalPosition{40, 30}));
        EXPECT_EQ(shot.image.width, 64u);
        EXPECT_EQ(shot.image.height, 48u);
        ASSERT_EQ(shot.image.pixels.size(), 64u * 48u * 4u);
        std::size_t own = 0;
        std::size_t others = 0;
        for (std::size_t i = 0; i < shot.image.pixels.size(); i += 4) {
            const auto* p = &shot.image.pixels[i];
            own += p[0] == 0 && p[1] == 160 && p[2] == 80 && p[3] == 0xFF;
            others += p[0] == 255 && p[1] == 0 && p[2] == 255;
        }
        EXPECT_EQ(own, 64u * 48u);
        EXPECT_EQ(others, 0u);
    }
    UnregisterClassW(type.lpszClassName, type.hInstance);
    DeleteObject(type.hbrBackground);
}

}  // namespace
}  // namespace lumenook_desktop_lib::platform
