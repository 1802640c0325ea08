#include "platform/windows/win32_api.hpp"

// After the seam's header: from here on the platform's macros (CF_UNICODETEXT, RGB, ...) stand in for
// the seam's constants of the same names and values.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <future>
#include <mutex>
#include <thread>

#include "platform/windows/wide_text.hpp"

namespace platform::windows {

namespace {

using win32::Rect;

::HWND native(win32::HWND hwnd) { return reinterpret_cast<::HWND>(static_cast<std::intptr_t>(hwnd)); }
win32::HWND handle(::HWND hwnd) { return static_cast<win32::HWND>(reinterpret_cast<std::intptr_t>(hwnd)); }
Rect rect_of(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

// A window painted into a memory bitmap; the object owns the bitmap and the memory DC it is selected
// into (`placeholder` is the DC's own bitmap, put back while the bits are read and on destruction).
class GdiBitmap final : public win32::Bitmap {
public:
    GdiBitmap(HDC dc, HBITMAP bitmap, int width, int height)
        : dc_(dc), bitmap_(bitmap), placeholder_(SelectObject(dc, bitmap)), width_(width), height_(height) {}
    ~GdiBitmap() override {
        SelectObject(dc_, placeholder_);
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    GdiBitmap(const GdiBitmap&) = delete;
    GdiBitmap& operator=(const GdiBitmap&) = delete;

    HDC dc() const { return dc_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    win32::COLORREF GetPixel(int x, int y) const override {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
        return ::GetPixel(dc_, x, y);
    }
    std::vector<std::uint8_t> GetDIBits24() const override {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = height_;  // positive: rows bottom-up
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(win32::dib_row_bytes(width_)) * static_cast<std::size_t>(height_));
        // GetDIBits must not read a bitmap that is selected into a DC.
        SelectObject(dc_, placeholder_);
        const int rows = GetDIBits(dc_, bitmap_, 0, static_cast<UINT>(height_), out.data(), &info, DIB_RGB_COLORS);
        SelectObject(dc_, bitmap_);
        if (rows != height_) return {};
        return out;
    }

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ placeholder_;
    int width_;
    int height_;
};

// The clipboard's owner while the sidecar puts something there: a message-only window on a thread of
// its own that serves its messages, so that another program emptying the clipboard (which sends the
// owner WM_DESTROYCLIPBOARD and waits for the answer) is never left waiting on a thread that pumps
// none. The window and its thread end with the object.
class ClipboardOwner {
public:
    ClipboardOwner() {
        std::promise<::HWND> made;
        auto window = made.get_future();
        thread_ = std::thread([&made] { serve(made); });
        window_ = window.get();
    }
    ~ClipboardOwner() {
        if (window_) ::PostMessageW(window_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    // Null when the window could not be made.
    ::HWND window() const { return window_; }

private:
    static LRESULT CALLBACK procedure(::HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == WM_CLOSE) {
            ::DestroyWindow(hwnd);
            return 0;
        }
        if (msg == WM_DESTROY) {
            ::PostQuitMessage(0);
            return 0;
        }
        return ::DefWindowProcW(hwnd, msg, wparam, lparam);
    }

    static void serve(std::promise<::HWND>& made) {
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        static constexpr wchar_t kClass[] = L"LumenookSidecarClipboardOwner";
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = procedure;
        window_class.hInstance = instance;
        window_class.lpszClassName = kClass;
        // A second object registers the same class again, which answers "already exists".
        if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            made.set_value(nullptr);
            return;
        }
        const ::HWND window = ::CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
        made.set_value(window);
        if (!window) return;
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }

    std::thread thread_;
    ::HWND window_ = nullptr;
};

class Win32Api final : public win32::Api {
public:
    explicit Win32Api(unsigned send_timeout_ms) : send_timeout_ms_(send_timeout_ms) {}

    std::vector<win32::HWND> EnumWindows() override {
        std::vector<win32::HWND> out;
        ::EnumWindows(collect, reinterpret_cast<LPARAM>(&out));
        return out;
    }
    std::vector<win32::HWND> EnumChildWindows(win32::HWND parent) override {
        std::vector<win32::HWND> out;
        if (::IsWindow(native(parent))) ::EnumChildWindows(native(parent), collect, reinterpret_cast<LPARAM>(&out));
        return out;
    }
    win32::HWND FindWindowW(const std::optional<std::string>& class_name, const std::optional<std::string>& title) override {
        const std::wstring cls = class_name ? widen(*class_name) : std::wstring();
        const std::wstring text = title ? widen(*title) : std::wstring();
        return handle(::FindWindowW(class_name ? cls.c_str() : nullptr, title ? text.c_str() : nullptr));
    }

    bool IsWindow(win32::HWND hwnd) override { return ::IsWindow(native(hwnd)) != FALSE; }
    bool IsWindowVisible(win32::HWND hwnd) override { return ::IsWindowVisible(native(hwnd)) != FALSE; }
    bool IsWindowEnabled(win32::HWND hwnd) override { return ::IsWindowEnabled(native(hwnd)) != FALSE; }
    bool IsIconic(win32::HWND hwnd) override { return ::IsIconic(native(hwnd)) != FALSE; }
    std::string GetWindowTextW(win32::HWND hwnd) override {
        const int length = ::GetWindowTextLengthW(native(hwnd));
        if (length <= 0) return {};
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        const int copied = ::GetWindowTextW(native(hwnd), text.data(), length + 1);
        text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
        return narrow(text);
    }
    std::string GetClassNameW(win32::HWND hwnd) override {
        wchar_t name[256];  // the longest class name Windows registers
        const int length = ::GetClassNameW(native(hwnd), name, 256);
        return length > 0 ? narrow(std::wstring(name, static_cast<std::size_t>(length))) : std::string();
    }
    win32::HWND GetOwner(win32::HWND hwnd) override { return handle(::GetWindow(native(hwnd), GW_OWNER)); }
    win32::HWND GetParent(win32::HWND hwnd) override { return handle(::GetParent(native(hwnd))); }
    std::uint32_t GetWindowThreadProcessId(win32::HWND hwnd) override {
        DWORD pid = 0;
        return ::GetWindowThreadProcessId(native(hwnd), &pid) != 0 ? pid : 0;
    }
    std::optional<Rect> GetWindowRect(win32::HWND hwnd) override {
        RECT r;
        if (!::GetWindowRect(native(hwnd), &r)) return std::nullopt;
        return rect_of(r);
    }
    std::optional<Rect> GetClientRect(win32::HWND hwnd) override {
        RECT r;
        if (!::GetClientRect(native(hwnd), &r)) return std::nullopt;
        return rect_of(r);
    }
    std::optional<std::pair<int, int>> ClientToScreen(win32::HWND hwnd, int x, int y) override {
        POINT p{x, y};
        if (!::ClientToScreen(native(hwnd), &p)) return std::nullopt;
        return std::pair{static_cast<int>(p.x), static_cast<int>(p.y)};
    }
    std::optional<win32::WindowPlacement> GetWindowPlacement(win32::HWND hwnd) override {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        if (!::GetWindowPlacement(native(hwnd), &placement)) return std::nullopt;
        return win32::WindowPlacement{static_cast<int>(placement.showCmd), rect_of(placement.rcNormalPosition)};
    }
    std::optional<win32::ScrollInfo> GetScrollInfo(win32::HWND hwnd, int bar) override {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        if (!::GetScrollInfo(native(hwnd), bar, &info)) return std::nullopt;
        return win32::ScrollInfo{info.nMin, info.nMax, info.nPage, info.nPos, info.nTrackPos};
    }
    win32::HWND WindowFromPoint(int x, int y) override { return handle(::WindowFromPoint(POINT{x, y})); }
    std::optional<std::pair<int, int>> ScreenToClient(win32::HWND hwnd, int x, int y) override {
        POINT p{x, y};
        if (!::ScreenToClient(native(hwnd), &p)) return std::nullopt;
        return std::pair{static_cast<int>(p.x), static_cast<int>(p.y)};
    }

    bool PostMessageW(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wparam, win32::LPARAM lparam) override {
        return ::PostMessageW(native(hwnd), msg, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam)) != FALSE;
    }
    win32::LRESULT SendMessageW(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wparam, win32::LPARAM lparam) override {
        DWORD_PTR result = 0;
        if (!::SendMessageTimeoutW(native(hwnd), msg, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam),
                                   SMTO_ABORTIFHUNG, send_timeout_ms_, &result))
            return 0;
        return static_cast<win32::LRESULT>(result);
    }
    std::optional<std::string> SendMessageGetText(win32::HWND hwnd, std::size_t max_chars) override {
        if (!::IsWindow(native(hwnd))) return std::nullopt;
        std::wstring text(max_chars + 1, L'\0');
        DWORD_PTR copied = 0;
        if (!::SendMessageTimeoutW(native(hwnd), WM_GETTEXT, static_cast<WPARAM>(max_chars + 1),
                                   reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, send_timeout_ms_, &copied))
            return std::nullopt;
        text.resize(std::min<std::size_t>(copied, max_chars));
        return narrow(text);
    }

    bool SendMessageSetText(win32::HWND hwnd, const std::string& text) override {
        const std::wstring wide = widen(text);
        DWORD_PTR set = FALSE;
        if (!::SendMessageTimeoutW(native(hwnd), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()), SMTO_ABORTIFHUNG,
                                   send_timeout_ms_, &set))
            return false;
        return set != FALSE;
    }

    std::unique_ptr<win32::Bitmap> PrintWindow(win32::HWND hwnd, win32::UINT flags) override {
        // PrintWindow has the window's own thread paint it and waits for that without a bound: a window
        // whose thread does not answer a message within the send budget (a Drake behind a modal wait)
        // is not asked. Of the flags only the documented one is passed on.
        DWORD_PTR ignored = 0;
        if (!::SendMessageTimeoutW(native(hwnd), WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT, send_timeout_ms_,
                                   &ignored))
            return nullptr;
        flags &= PW_CLIENTONLY;
        RECT r;
        const bool client_only = (flags & PW_CLIENTONLY) != 0;
        if (!(client_only ? ::GetClientRect(native(hwnd), &r) : ::GetWindowRect(native(hwnd), &r))) return nullptr;
        const int width = r.right - r.left;
        const int height = r.bottom - r.top;
        if (width <= 0 || height <= 0) return nullptr;
        HDC screen = ::GetDC(nullptr);
        HDC dc = ::CreateCompatibleDC(screen);
        HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
        ::ReleaseDC(nullptr, screen);
        if (!dc || !bitmap) {
            if (dc) ::DeleteDC(dc);
            if (bitmap) ::DeleteObject(bitmap);
            return nullptr;
        }
        auto out = std::make_unique<GdiBitmap>(dc, bitmap, width, height);
        if (!::PrintWindow(native(hwnd), out->dc(), flags)) return nullptr;
        return out;
    }

    win32::HWND GetForegroundWindow() override { return handle(::GetForegroundWindow()); }
    bool SetForegroundWindow(win32::HWND hwnd) override { return ::SetForegroundWindow(native(hwnd)) != FALSE; }
    bool ShowWindow(win32::HWND hwnd, int command) override { return ::ShowWindow(native(hwnd), command) != FALSE; }
    bool BringWindowToTop(win32::HWND hwnd) override { return ::BringWindowToTop(native(hwnd)) != FALSE; }

    std::uint32_t GetWindowThreadId(win32::HWND hwnd) override { return ::GetWindowThreadProcessId(native(hwnd), nullptr); }
    std::uint32_t GetCurrentThreadId() override { return ::GetCurrentThreadId(); }
    bool AttachThreadInput(std::uint32_t id_attach, std::uint32_t id_attach_to, bool attach) override {
        return ::AttachThreadInput(id_attach, id_attach_to, attach ? TRUE : FALSE) != FALSE;
    }

    std::uint32_t SendInput(const std::vector<win32::Input>& inputs) override {
        std::vector<INPUT> native_inputs;
        native_inputs.reserve(inputs.size());
        for (const auto& in : inputs) {
            INPUT n{};
            switch (in.kind) {
            case win32::Input::Kind::KeyDown:
            case win32::Input::Kind::KeyUp:
                n.type = INPUT_KEYBOARD;
                n.ki.wVk = static_cast<WORD>(in.vk);
                n.ki.dwFlags = in.kind == win32::Input::Kind::KeyUp ? KEYEVENTF_KEYUP : 0;
                break;
            case win32::Input::Kind::Unicode:
                n.type = INPUT_KEYBOARD;
                n.ki.wScan = static_cast<WORD>(in.code_point);
                n.ki.dwFlags = KEYEVENTF_UNICODE;
                break;
            case win32::Input::Kind::MouseMove:
            case win32::Input::Kind::MouseLeftDown:
            case win32::Input::Kind::MouseLeftUp: {
                // Absolute coordinates over the whole virtual desktop, so that a point on a second
                // monitor (left of or above the primary one too) lands where it was meant to.
                const auto [dx, dy] = normalized_mouse_position(in.x, in.y, virtual_desktop());
                n.type = INPUT_MOUSE;
                n.mi.dx = dx;
                n.mi.dy = dy;
                n.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_MOVE |
                               (in.kind == win32::Input::Kind::MouseLeftDown ? MOUSEEVENTF_LEFTDOWN : 0) |
                               (in.kind == win32::Input::Kind::MouseLeftUp ? MOUSEEVENTF_LEFTUP : 0);
                break;
            }
            }
            native_inputs.push_back(n);
        }
        if (native_inputs.empty()) return 0;
        return ::SendInput(static_cast<UINT>(native_inputs.size()), native_inputs.data(), sizeof(INPUT));
    }
    bool SetCursorPos(int x, int y) override { return ::SetCursorPos(x, y) != FALSE; }
    void keybd_event(int vk, win32::UINT flags) override { ::keybd_event(static_cast<BYTE>(vk), 0, flags, 0); }

    std::optional<std::string> GetClipboardText() override {
        auto bytes = GetClipboardData(CF_UNICODETEXT);
        if (!bytes) return std::nullopt;
        std::wstring text(bytes->size() / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), bytes->data(), text.size() * sizeof(wchar_t));
        text.resize(std::wcslen(text.c_str()));
        return narrow(text);
    }
    bool SetClipboardText(const std::string& text) override {
        const std::wstring wide = widen(text);
        std::vector<std::uint8_t> bytes((wide.size() + 1) * sizeof(wchar_t), 0);
        std::memcpy(bytes.data(), wide.data(), wide.size() * sizeof(wchar_t));
        ClipboardSession session(clipboard_owner());
        return session.open() && ::EmptyClipboard() && put(CF_UNICODETEXT, bytes);
    }
    std::vector<win32::UINT> EnumClipboardFormats() override {
        std::vector<win32::UINT> out;
        ClipboardSession session(clipboard_owner());
        if (!session.open()) return out;
        for (UINT format = ::EnumClipboardFormats(0); format != 0; format = ::EnumClipboardFormats(format))
            out.push_back(format);
        return out;
    }
    std::optional<std::vector<std::uint8_t>> GetClipboardData(win32::UINT format) override {
        const auto kind = clipboard_format_kind(format);
        if (kind == ClipboardFormatKind::NotBytes) return std::nullopt;
        ClipboardSession session(clipboard_owner());
        if (!session.open()) return std::nullopt;
        HANDLE data = ::GetClipboardData(format);
        if (!data) return std::nullopt;
        if (kind == ClipboardFormatKind::EnhancedMetafile) {
            const auto metafile = static_cast<HENHMETAFILE>(data);
            const UINT size = ::GetEnhMetaFileBits(metafile, 0, nullptr);
            if (size == 0) return std::nullopt;
            std::vector<std::uint8_t> out(size);
            if (::GetEnhMetaFileBits(metafile, size, out.data()) != size) return std::nullopt;
            return out;
        }
        const SIZE_T size = ::GlobalSize(data);
        const void* bytes = ::GlobalLock(data);
        if (!bytes) return std::nullopt;
        std::vector<std::uint8_t> out(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size);
        ::GlobalUnlock(data);
        return out;
    }
    bool EmptyClipboard() override {
        ClipboardSession session(clipboard_owner());
        return session.open() && ::EmptyClipboard() != FALSE;
    }
    bool SetClipboardData(win32::UINT format, const std::vector<std::uint8_t>& data) override {
        if (clipboard_format_kind(format) == ClipboardFormatKind::NotBytes) return false;
        ClipboardSession session(clipboard_owner());
        return session.open() && put(format, data);
    }

private:
    // OpenClipboard / CloseClipboard around one use, opened by the owner window: a clipboard opened
    // without one is emptied to no owner, and SetClipboardData then fails.
    class ClipboardSession {
    public:
        explicit ClipboardSession(::HWND owner) : owner_(owner) {}
        bool open() { return open_ = owner_ != nullptr && ::OpenClipboard(owner_) != FALSE; }
        ~ClipboardSession() {
            if (open_) ::CloseClipboard();
        }

    private:
        ::HWND owner_;
        bool open_ = false;
    };

    ::HWND clipboard_owner() {
        std::call_once(owner_started_, [this] { owner_ = std::make_unique<ClipboardOwner>(); });
        return owner_->window();
    }

    // One format's block onto the open clipboard, which owns the memory once it took it.
    static bool put(win32::UINT format, const std::vector<std::uint8_t>& data) {
        if (clipboard_format_kind(format) == ClipboardFormatKind::EnhancedMetafile) {
            HENHMETAFILE metafile = ::SetEnhMetaFileBits(static_cast<UINT>(data.size()), data.data());
            if (!metafile) return false;
            if (!::SetClipboardData(format, metafile)) {
                ::DeleteEnhMetaFile(metafile);
                return false;
            }
            return true;
        }
        HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, data.empty() ? 1 : data.size());
        if (!block) return false;
        if (void* bytes = ::GlobalLock(block)) {
            if (!data.empty()) std::memcpy(bytes, data.data(), data.size());
            ::GlobalUnlock(block);
        }
        if (!::SetClipboardData(format, block)) {
            ::GlobalFree(block);
            return false;
        }
        return true;
    }

    static BOOL CALLBACK collect(::HWND hwnd, LPARAM into) {
        reinterpret_cast<std::vector<win32::HWND>*>(into)->push_back(handle(hwnd));
        return TRUE;
    }

    unsigned send_timeout_ms_;
    std::once_flag owner_started_;
    std::unique_ptr<ClipboardOwner> owner_;
};

}  // namespace

ClipboardFormatKind clipboard_format_kind(unsigned format) {
    switch (format) {
        case CF_ENHMETAFILE:
            return ClipboardFormatKind::EnhancedMetafile;
        case CF_BITMAP:
        case CF_METAFILEPICT:
        case CF_PALETTE:
        case CF_OWNERDISPLAY:
        case CF_DSPBITMAP:
        case CF_DSPMETAFILEPICT:
        case CF_DSPENHMETAFILE:
            return ClipboardFormatKind::NotBytes;
        default:
            // Private handles (their owner's to free, of any kind) and GDI objects of the owner's.
            if (format >= CF_PRIVATEFIRST && format <= CF_GDIOBJLAST) return ClipboardFormatKind::NotBytes;
            return ClipboardFormatKind::Memory;
    }
}

std::pair<int, int> normalized_mouse_position(int x, int y, const win32::Rect& desktop) {
    const auto along = [](int at, int origin, int extent) {
        if (extent <= 1) return 0;
        return MulDiv(std::clamp(at - origin, 0, extent - 1), 65535, extent - 1);
    };
    return {along(x, desktop.left, desktop.width()), along(y, desktop.top, desktop.height())};
}

win32::Rect virtual_desktop() {
    const int left = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    return {left, top, left + ::GetSystemMetrics(SM_CXVIRTUALSCREEN), top + ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

std::unique_ptr<win32::Api> make_win32_api(unsigned send_timeout_ms) { return std::make_unique<Win32Api>(send_timeout_ms); }

}  // namespace platform::windows
