// The Win32 seam against real windows that each test makes in this process.
#include "platform/windows/win32_api.hpp"

// After the seam's header: the platform's macros take the seam's constant names from here on.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace pw = platform::windows;
namespace w32 = platform::win32;

w32::HWND as_handle(HWND hwnd) { return static_cast<w32::HWND>(reinterpret_cast<std::intptr_t>(hwnd)); }

constexpr UINT kAskAnswer = WM_APP + 1;
constexpr LRESULT kAnswer = 4242;
constexpr COLORREF kBackground = 0x00403020;  // red 0x20, green 0x30, blue 0x40
constexpr COLORREF kCorner = 0x000000C8;      // pure red 200
constexpr int kCornerSize = 10;

void paint(HDC dc, HWND hwnd) {
    RECT client;
    GetClientRect(hwnd, &client);
    HBRUSH background = CreateSolidBrush(kBackground);
    FillRect(dc, &client, background);
    DeleteObject(background);
    RECT corner{0, 0, kCornerSize, kCornerSize};
    HBRUSH red = CreateSolidBrush(kCorner);
    FillRect(dc, &corner, red);
    DeleteObject(red);
}

LRESULT CALLBACK test_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case kAskAnswer:
        return kAnswer;
    case WM_ERASEBKGND:
        return 1;
    case WM_PRINTCLIENT:
        paint(reinterpret_cast<HDC>(wparam), hwnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        paint(dc, hwnd);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
}

const wchar_t* test_class() {
    static const wchar_t* name = [] {
        WNDCLASSW cls{};
        cls.lpfnWndProc = test_window_proc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"LumenookSeamTestWindow";
        RegisterClassW(&cls);
        return cls.lpszClassName;
    }();
    return name;
}

// A top-level window of the test class, destroyed with the object (if it still exists).
struct Window {
    HWND hwnd = nullptr;
    Window(const wchar_t* title, HWND owner = nullptr, const wchar_t* cls = nullptr, DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE)
        : hwnd(CreateWindowExW(0, cls ? cls : test_class(), title, style, 40, 50, 200, 120, owner, nullptr,
                               GetModuleHandleW(nullptr), nullptr)) {}
    ~Window() {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
    w32::HWND handle() const { return as_handle(hwnd); }
};

HWND child(HWND parent, const wchar_t* cls, const wchar_t* text, int id) {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE, 10, 10 + id * 25, 150, 20, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

// Delivers whatever is queued for this thread's windows.
void drain_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

class Win32ApiTest : public ::testing::Test {
protected:
    std::unique_ptr<w32::Api> api = pw::make_win32_api();
};

TEST_F(Win32ApiTest, ADialogAndItsChildTextsAreFoundByEnumerationAndRead) {
    Window dialog(L"Lumenook seam dialog \u00e9", nullptr, L"#32770", WS_POPUP | WS_CAPTION | WS_VISIBLE);
    ASSERT_NE(dialog.hwnd, nullptr);
    const HWND label = child(dialog.hwnd, L"Static", L"Client name", 1);
    const HWND field = child(dialog.hwnd, L"Edit", L"Jane Q", 2);
    const HWND button = child(dialog.hwnd, L"Button", L"OK", 3);

    const auto top = api->EnumWindows();
    w32::HWND found = 0;
    for (const auto hwnd : top)
        if (api->GetClassNameW(hwnd) == "#32770" && api->GetWindowTextW(hwnd) == "Lumenook seam dialog \u00e9") found = hwnd;
    ASSERT_EQ(found, dialog.handle());
    EXPECT_EQ(api->FindWindowW(std::string("#32770"), std::string("Lumenook seam dialog \u00e9")), dialog.handle());
    EXPECT_EQ(api->GetWindowThreadProcessId(found), GetCurrentProcessId());
    EXPECT_EQ(api->GetWindowThreadId(found), GetCurrentThreadId());
    EXPECT_TRUE(api->IsWindowVisible(found));
    EXPECT_TRUE(api->IsWindowEnabled(found));
    EXPECT_FALSE(api->IsIconic(found));
    const auto rect = api->GetWindowRect(found);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->left, 40);
    EXPECT_EQ(rect->width(), 200);

    const auto kids = api->EnumChildWindows(found);
    ASSERT_EQ(kids, (std::vector<w32::HWND>{as_handle(label), as_handle(field), as_handle(button)}));
    struct Expect { const char* cls; const char* text; };
    const Expect expected[] = {{"Static", "Client name"}, {"Edit", "Jane Q"}, {"Button", "OK"}};
    for (std::size_t i = 0; i < kids.size(); ++i) {
        EXPECT_EQ(api->GetParent(kids[i]), found);
        EXPECT_EQ(api->GetWindowTextW(kids[i]), expected[i].text);
        EXPECT_EQ(api->SendMessageGetText(kids[i], 256), expected[i].text);
        // A short buffer keeps the start of the text.
        EXPECT_EQ(api->SendMessageGetText(kids[i], 2), std::string(expected[i].text).substr(0, 2));
        std::string cls = api->GetClassNameW(kids[i]);
        for (auto& ch : cls) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::string want = expected[i].cls;
        for (auto& ch : want) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(cls, want);
    }

    // A child is found under a screen point inside it.
    const auto field_rect = api->GetWindowRect(as_handle(field));
    ASSERT_TRUE(field_rect);
    EXPECT_EQ(api->WindowFromPoint(field_rect->left + 3, field_rect->top + 3), as_handle(field));
    const auto client_point = api->ScreenToClient(as_handle(field), field_rect->left + 3, field_rect->top + 4);
    ASSERT_TRUE(client_point);
    EXPECT_EQ(*client_point, (std::pair<int, int>{3, 4}));
}

TEST_F(Win32ApiTest, AGoneWindowAnswersTheNeutralValues) {
    w32::HWND gone = 0;
    {
        Window window(L"Lumenook seam short-lived");
        gone = window.handle();
    }
    EXPECT_FALSE(api->IsWindow(gone));
    EXPECT_EQ(api->GetWindowTextW(gone), "");
    EXPECT_EQ(api->GetClassNameW(gone), "");
    EXPECT_EQ(api->GetWindowThreadProcessId(gone), 0u);
    EXPECT_FALSE(api->GetWindowRect(gone));
    EXPECT_FALSE(api->GetClientRect(gone));
    EXPECT_FALSE(api->SendMessageGetText(gone, 16));
    EXPECT_EQ(api->PrintWindow(gone, PW_CLIENTONLY), nullptr);
    EXPECT_TRUE(api->EnumChildWindows(gone).empty());
}

TEST_F(Win32ApiTest, AnOwnedWindowNamesItsOwner) {
    Window owner(L"Lumenook seam owner");
    Window owned(L"Lumenook seam owned", owner.hwnd);
    EXPECT_EQ(api->GetOwner(owned.handle()), owner.handle());
    EXPECT_EQ(api->GetOwner(owner.handle()), 0);
}

TEST_F(Win32ApiTest, APostedCloseEndsTheWindowWhenItsQueueIsServed) {
    Window window(L"Lumenook seam to close");
    ASSERT_TRUE(api->PostMessageW(window.handle(), WM_CLOSE, 0, 0));
    EXPECT_TRUE(api->IsWindow(window.handle()));  // posted: nothing happens until the queue is served
    drain_messages();
    EXPECT_FALSE(api->IsWindow(window.handle()));
}

// A window on a thread of its own, which serves its queue until told to stop (or, with `serve` false,
// never does: a hung window).
class WindowThread {
public:
    explicit WindowThread(bool serve)
        : serve_(serve), ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          thread_([this] { run(); }) {
        WaitForSingleObject(ready_, INFINITE);
    }
    ~WindowThread() {
        SetEvent(stop_);
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
        CloseHandle(ready_);
        CloseHandle(stop_);
    }
    w32::HWND handle() const { return as_handle(hwnd_); }

private:
    void run() {
        hwnd_ = CreateWindowExW(0, test_class(), L"Lumenook seam other thread", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetWindowTextW(hwnd_, L"Lumenook seam other thread");
        thread_id_ = GetCurrentThreadId();
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists before anyone posts
        SetEvent(ready_);
        if (serve_) {
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        } else {
            WaitForSingleObject(stop_, INFINITE);
        }
        DestroyWindow(hwnd_);
    }

    bool serve_;
    HWND hwnd_ = nullptr;
    DWORD thread_id_ = 0;
    HANDLE ready_;
    HANDLE stop_;
    std::thread thread_;
};

TEST_F(Win32ApiTest, ASentMessageIsAnsweredAcrossThreads) {
    WindowThread other(/*serve=*/true);
    EXPECT_EQ(api->SendMessageW(other.handle(), kAskAnswer, 0, 0), kAnswer);
    EXPECT_EQ(api->SendMessageGetText(other.handle(), 64), "Lumenook seam other thread");
}

TEST_F(Win32ApiTest, AWindowThatDoesNotAnswerGivesUpAfterTheTimeout) {
    WindowThread hung(/*serve=*/false);
    const auto impatient = pw::make_win32_api(/*send_timeout_ms=*/100);
    EXPECT_EQ(impatient->SendMessageW(hung.handle(), kAskAnswer, 0, 0), 0);
    EXPECT_FALSE(impatient->SendMessageGetText(hung.handle(), 64));
}

// A text set by WM_SETTEXT reaches that one control, on this thread's windows and another thread's
// alike; a window that does not answer, or is gone, takes none.
TEST_F(Win32ApiTest, ATextIsSetIntoTheControlByItsOwnMessage) {
    Window dialog(L"Lumenook seam save dialog");
    const HWND edit = child(dialog.hwnd, L"Edit", L"Form 1040.pdf", 1);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(api->SendMessageSetText(as_handle(edit), "C:\\Users\\Σοφία\\out.pdf"));
    EXPECT_EQ(api->SendMessageGetText(as_handle(edit), 260), "C:\\Users\\Σοφία\\out.pdf");

    WindowThread other(/*serve=*/true);
    EXPECT_TRUE(api->SendMessageSetText(other.handle(), "renamed"));
    EXPECT_EQ(api->SendMessageGetText(other.handle(), 64), "renamed");

    WindowThread hung(/*serve=*/false);
    const auto impatient = pw::make_win32_api(/*send_timeout_ms=*/100);
    EXPECT_FALSE(impatient->SendMessageSetText(hung.handle(), "never"));
    DestroyWindow(edit);
    EXPECT_FALSE(api->SendMessageSetText(as_handle(edit), "gone"));
}

// Painting is the window's own thread's work: a window whose thread does not answer is not painted,
// rather than holding the caller until it does.
TEST_F(Win32ApiTest, AWindowThatDoesNotAnswerIsNotPainted) {
    WindowThread hung(/*serve=*/false);
    const auto impatient = pw::make_win32_api(/*send_timeout_ms=*/100);
    EXPECT_EQ(impatient->PrintWindow(hung.handle(), PW_CLIENTONLY | PW_RENDERFULLCONTENT), nullptr);
}

// SendInput's absolute coordinates span the whole virtual desktop, whose origin is the primary
// monitor's top-left corner: a monitor to its left or above it has negative coordinates.
TEST(MouseInput, ScreenPointsMapOntoTheWholeVirtualDesktop) {
    struct Case {
        const char* what;
        w32::Rect desktop;
        int x, y;
        int dx, dy;
    };
    const Case cases[] = {
        {"primary alone, top left", {0, 0, 1920, 1080}, 0, 0, 0, 0},
        {"primary alone, bottom right", {0, 0, 1920, 1080}, 1919, 1079, 65535, 65535},
        {"primary alone, centre", {0, 0, 1920, 1080}, 960, 540, 32785, 32798},
        {"second monitor left of the primary", {-1920, 0, 1920, 1080}, -1920, 0, 0, 0},
        {"primary's origin beside a left monitor", {-1920, 0, 1920, 1080}, 0, 0, 32776, 0},
        {"second monitor above, taller", {0, -1440, 2560, 1080}, 2559, -1440, 65535, 0},
        {"outside: held to the edge", {0, 0, 1920, 1080}, 5000, -20, 65535, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pw::normalized_mouse_position(c.x, c.y, c.desktop), std::pair(c.dx, c.dy)) << c.what;
    }
}

TEST_F(Win32ApiTest, PrintWindowPaintsTheClientAreaIntoReadablePixels) {
    Window window(L"Lumenook seam painted");
    const auto client = api->GetClientRect(window.handle());
    ASSERT_TRUE(client);
    const auto bitmap = api->PrintWindow(window.handle(), PW_CLIENTONLY);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->width(), client->width());
    ASSERT_EQ(bitmap->height(), client->height());
    EXPECT_EQ(bitmap->GetPixel(2, 2), kCorner);
    EXPECT_EQ(bitmap->GetPixel(kCornerSize + 5, kCornerSize + 5), kBackground);
    EXPECT_EQ(bitmap->GetPixel(-1, 0), CLR_INVALID);
    EXPECT_EQ(bitmap->GetPixel(bitmap->width(), 0), CLR_INVALID);

    const auto bits = bitmap->GetDIBits24();
    const auto row_bytes = static_cast<std::size_t>(w32::dib_row_bytes(bitmap->width()));
    ASSERT_EQ(bits.size(), row_bytes * static_cast<std::size_t>(bitmap->height()));
    // Rows run bottom-up: the top-left pixel opens the last row; blue, green, red.
    const auto* top_left = bits.data() + row_bytes * static_cast<std::size_t>(bitmap->height() - 1);
    EXPECT_EQ(std::vector<std::uint8_t>(top_left, top_left + 3), (std::vector<std::uint8_t>{0x00, 0x00, 0xC8}));
    const auto* bottom_left = bits.data();
    EXPECT_EQ(std::vector<std::uint8_t>(bottom_left, bottom_left + 3), (std::vector<std::uint8_t>{0x40, 0x30, 0x20}));
    // The pixel-by-pixel default reads the same bits.
    EXPECT_EQ(bits, bitmap->w32::Bitmap::GetDIBits24());
}

std::vector<std::uint8_t> utf16_block(const std::wstring& text) {
    std::vector<std::uint8_t> out((text.size() + 1) * sizeof(wchar_t), 0);
    std::memcpy(out.data(), text.data(), text.size() * sizeof(wchar_t));
    return out;
}

TEST_F(Win32ApiTest, TheClipboardIsRestoredWithEveryFormatItHeld) {
    const UINT custom = RegisterClipboardFormatW(L"Lumenook seam test format");
    ASSERT_NE(custom, 0u);
    const std::vector<std::uint8_t> custom_bytes{1, 2, 3, 0, 250};
    ASSERT_TRUE(api->EmptyClipboard());
    ASSERT_TRUE(api->SetClipboardData(CF_UNICODETEXT, utf16_block(L"before \u00e9")));
    ASSERT_TRUE(api->SetClipboardData(custom, custom_bytes));

    // Keep every format, as the Drake layer does around its own use of the clipboard.
    std::vector<std::pair<UINT, std::vector<std::uint8_t>>> kept;
    for (const UINT format : api->EnumClipboardFormats()) {
        if (auto data = api->GetClipboardData(format)) kept.emplace_back(format, *data);
    }
    ASSERT_TRUE(api->SetClipboardText("C:\\Lumenook\\print.pdf"));
    EXPECT_EQ(api->GetClipboardText(), "C:\\Lumenook\\print.pdf");
    EXPECT_FALSE(api->GetClipboardData(custom));

    ASSERT_TRUE(api->EmptyClipboard());
    for (const auto& [format, data] : kept) EXPECT_TRUE(api->SetClipboardData(format, data)) << format;

    EXPECT_EQ(api->GetClipboardText(), "before \u00e9");
    const auto custom_back = api->GetClipboardData(custom);
    ASSERT_TRUE(custom_back);
    // The system may round a block up; what was put there comes back first.
    ASSERT_GE(custom_back->size(), custom_bytes.size());
    EXPECT_EQ(std::vector<std::uint8_t>(custom_back->begin(), custom_back->begin() + 5), custom_bytes);
    const auto formats = api->EnumClipboardFormats();
    EXPECT_NE(std::find(formats.begin(), formats.end(), CF_UNICODETEXT), formats.end());
    EXPECT_NE(std::find(formats.begin(), formats.end(), custom), formats.end());
}

// Formats the system makes from another one, or that are handles only their owner can read, are not
// kept as bytes (and are not put back from bytes); an enhanced metafile is kept as its bits and comes
// back whole.
TEST_F(Win32ApiTest, GdiHandleFormatsAreNotKeptAsBytesAndAMetafileComesBackWhole) {
    for (const UINT format : {UINT{CF_BITMAP}, UINT{CF_PALETTE}, UINT{CF_METAFILEPICT}, UINT{CF_DSPBITMAP},
                              UINT{CF_OWNERDISPLAY}, UINT{CF_GDIOBJFIRST}, UINT{CF_PRIVATEFIRST + 3}}) {
        EXPECT_EQ(pw::clipboard_format_kind(format), pw::ClipboardFormatKind::NotBytes) << format;
        EXPECT_FALSE(api->GetClipboardData(format)) << format;
        EXPECT_FALSE(api->SetClipboardData(format, {1, 2, 3})) << format;
    }
    EXPECT_EQ(pw::clipboard_format_kind(CF_UNICODETEXT), pw::ClipboardFormatKind::Memory);
    EXPECT_EQ(pw::clipboard_format_kind(CF_HDROP), pw::ClipboardFormatKind::Memory);
    EXPECT_EQ(pw::clipboard_format_kind(CF_ENHMETAFILE), pw::ClipboardFormatKind::EnhancedMetafile);

    HDC recorder = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(recorder, nullptr);
    Rectangle(recorder, 0, 0, 40, 30);
    HENHMETAFILE drawing = CloseEnhMetaFile(recorder);
    ASSERT_NE(drawing, nullptr);
    const UINT size = GetEnhMetaFileBits(drawing, 0, nullptr);
    std::vector<std::uint8_t> bits(size);
    ASSERT_EQ(GetEnhMetaFileBits(drawing, size, bits.data()), size);
    DeleteEnhMetaFile(drawing);

    ASSERT_TRUE(api->EmptyClipboard());
    ASSERT_TRUE(api->SetClipboardData(CF_ENHMETAFILE, bits));
    ASSERT_TRUE(api->SetClipboardData(CF_UNICODETEXT, utf16_block(L"beside it")));
    const auto kept = api->GetClipboardData(CF_ENHMETAFILE);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, bits);
    ASSERT_TRUE(api->EmptyClipboard());
    ASSERT_TRUE(api->SetClipboardData(CF_ENHMETAFILE, *kept));
    EXPECT_EQ(api->GetClipboardData(CF_ENHMETAFILE), bits);
}

}  // namespace
