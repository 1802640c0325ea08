#pragma once
// The Win32 seam: window enumeration and properties, posted and sent messages, off-screen painting
// with pixel reads, the foreground window, real input and the clipboard. Texts are UTF-8; a window
// handle is an integer and 0 is "no window". Calls on a handle that no longer exists answer the
// neutral value (empty text, 0, false, nothing) as user32 does.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::win32 {

using HWND = std::int64_t;
using UINT = std::uint32_t;
using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;
using COLORREF = std::uint32_t;

inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_CANCELMODE = 0x001F;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT BM_CLICK = 0x00F5;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_NEXT = 0x22;  // PAGE DOWN
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int MK_LBUTTON = 0x0001;

// ShowWindow commands (and WINDOWPLACEMENT's showCmd).
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_MAXIMIZE = 3;  // also SW_SHOWMAXIMIZED
inline constexpr int SW_RESTORE = 9;

// Scroll bars, GetScrollInfo masks and the scroll requests of WM_HSCROLL / WM_VSCROLL (low word of
// wParam).
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr UINT SIF_RANGE = 0x1;
inline constexpr UINT SIF_PAGE = 0x2;
inline constexpr UINT SIF_POS = 0x4;
inline constexpr UINT SIF_TRACKPOS = 0x10;
inline constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;  // 23
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGEDOWN = 3;  // SB_PAGEFORWARD / SB_PAGERIGHT
inline constexpr int SB_TOP = 6;       // SB_HOME / SB_LEFT
inline constexpr int SB_BOTTOM = 7;

// keybd_event flags.
inline constexpr UINT KEYEVENTF_KEYUP = 0x2;

// Clipboard formats.
inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_UNICODETEXT = 13;
inline constexpr UINT CF_LOCALE = 16;

inline constexpr UINT PW_CLIENTONLY = 0x1;
inline constexpr UINT PW_RENDERFULLCONTENT = 0x2;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// lParam of a mouse message: client x in the low word, y in the high word.
inline constexpr LPARAM MAKELPARAM(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) | static_cast<std::uint32_t>(x & 0xFFFF));
}
inline constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// SCROLLINFO as GetScrollInfo fills it with SIF_ALL. The range is inclusive: a bar over a 1000-pixel
// page with a 400-pixel view has nMin 0, nMax 999 and nPage 400, so the last position is
// nMax - nPage + 1.
struct ScrollInfo {
    int nMin = 0;
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};

// WINDOWPLACEMENT: the show state (SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_MAXIMIZE) and the restored
// rectangle.
struct WindowPlacement {
    int showCmd = SW_SHOWNORMAL;
    Rect rcNormalPosition{};
};

// A window painted into a memory bitmap (PrintWindow into a compatible DC).
class Bitmap {
public:
    virtual ~Bitmap() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // CLR_INVALID outside the bitmap, as GetPixel answers.
    virtual COLORREF GetPixel(int x, int y) const = 0;
    // GetDIBits with a BITMAPINFOHEADER of 24 bits per pixel and a positive height: blue, green, red
    // per pixel, rows bottom-up, each row padded to a multiple of four bytes (`dib_row_bytes`).
    // Empty when the read failed. The default reads pixel by pixel; the Windows side reads the
    // bitmap's bits in one call.
    virtual std::vector<std::uint8_t> GetDIBits24() const;
};

inline constexpr int dib_row_bytes(int width) { return ((width * 3 + 3) / 4) * 4; }

inline std::vector<std::uint8_t> Bitmap::GetDIBits24() const {
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0) return {};
    const auto row_bytes = static_cast<std::size_t>(dib_row_bytes(w));
    std::vector<std::uint8_t> out(row_bytes * static_cast<std::size_t>(h), 0);
    for (int row = 0; row < h; ++row) {
        auto* dst = out.data() + static_cast<std::size_t>(row) * row_bytes;
        for (int x = 0; x < w; ++x) {
            const COLORREF c = GetPixel(x, h - 1 - row);  // bottom-up
            dst[x * 3] = static_cast<std::uint8_t>((c >> 16) & 0xFF);
            dst[x * 3 + 1] = static_cast<std::uint8_t>((c >> 8) & 0xFF);
            dst[x * 3 + 2] = static_cast<std::uint8_t>(c & 0xFF);
        }
    }
    return out;
}

// One step of real input (SendInput). The Drake layer uses it only as a last resort.
struct Input {
    enum class Kind { KeyDown, KeyUp, MouseMove, MouseLeftDown, MouseLeftUp, Unicode };
    Kind kind = Kind::KeyDown;
    int vk = 0;
    int x = 0;
    int y = 0;
    std::uint32_t code_point = 0;
};

// One chord as real input: the keys pressed in order, then released in reverse.
inline std::vector<Input> chord_inputs(std::initializer_list<int> keys) {
    std::vector<Input> out;
    out.reserve(keys.size() * 2);
    for (const int vk : keys) out.push_back({.kind = Input::Kind::KeyDown, .vk = vk});
    for (auto it = keys.end(); it != keys.begin();) out.push_back({.kind = Input::Kind::KeyUp, .vk = *--it});
    return out;
}

class Api {
public:
    virtual ~Api() = default;

    // Top-level windows in z-order, topmost first.
    virtual std::vector<HWND> EnumWindows() = 0;
    // Every descendant window of `parent`, in creation order depth-first.
    virtual std::vector<HWND> EnumChildWindows(HWND parent) = 0;
    virtual HWND FindWindowW(const std::optional<std::string>& class_name, const std::optional<std::string>& title) = 0;

    virtual bool IsWindow(HWND hwnd) = 0;
    virtual bool IsWindowVisible(HWND hwnd) = 0;
    virtual bool IsWindowEnabled(HWND hwnd) = 0;
    virtual bool IsIconic(HWND hwnd) = 0;
    virtual std::string GetWindowTextW(HWND hwnd) = 0;
    virtual std::string GetClassNameW(HWND hwnd) = 0;
    virtual HWND GetOwner(HWND hwnd) = 0;   // GetWindow(hwnd, GW_OWNER)
    virtual HWND GetParent(HWND hwnd) = 0;
    // The owning process id (GetWindowThreadProcessId), 0 for no window.
    virtual std::uint32_t GetWindowThreadProcessId(HWND hwnd) = 0;
    virtual std::optional<Rect> GetWindowRect(HWND hwnd) = 0;
    // The client area in client coordinates (left and top are 0); nothing when the window is gone.
    virtual std::optional<Rect> GetClientRect(HWND hwnd) = 0;
    // A client point in screen coordinates; nothing when the window is gone.
    virtual std::optional<std::pair<int, int>> ClientToScreen(HWND hwnd, int x, int y) = 0;
    // GetWindowPlacement; nothing when the window is gone.
    virtual std::optional<WindowPlacement> GetWindowPlacement(HWND hwnd) = 0;
    // GetScrollInfo(hwnd, bar, SIF_ALL); nothing when the window has no such bar or is gone.
    virtual std::optional<ScrollInfo> GetScrollInfo(HWND hwnd, int bar) = 0;
    // The deepest visible window under a screen point (topmost top-level window first, then its child
    // windows), 0 when the point is on no window.
    virtual HWND WindowFromPoint(int x, int y) = 0;
    // A screen point in the window's client coordinates (what a posted mouse message carries);
    // nothing when the window is gone.
    virtual std::optional<std::pair<int, int>> ScreenToClient(HWND hwnd, int x, int y) = 0;

    virtual bool PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) = 0;
    virtual LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) = 0;
    // SendMessageW(WM_GETTEXT) into a buffer of `max_chars`; nothing when the window is gone.
    virtual std::optional<std::string> SendMessageGetText(HWND hwnd, std::size_t max_chars) = 0;
    // SendMessageW(WM_SETTEXT) with `text`: the control's whole text replaced, typed by nobody, so it
    // reaches that one control whatever has the focus. False when the window is gone, did not answer
    // or refused the text.
    virtual bool SendMessageSetText(HWND hwnd, const std::string& text) = 0;

    // PrintWindow into a memory bitmap of the window's size; nothing when painting failed. Painting is
    // the window's own thread's work: a window that does not answer messages is not painted.
    virtual std::unique_ptr<Bitmap> PrintWindow(HWND hwnd, UINT flags) = 0;

    virtual HWND GetForegroundWindow() = 0;
    virtual bool SetForegroundWindow(HWND hwnd) = 0;
    // Shows the window as `command` says (SW_RESTORE: a minimized or maximized window back to its
    // place; SW_MAXIMIZE: over its monitor); true when the window was visible before.
    virtual bool ShowWindow(HWND hwnd, int command) = 0;
    virtual bool BringWindowToTop(HWND hwnd) = 0;

    // Thread ids: the thread that created the window (GetWindowThreadProcessId's answer), 0 for no
    // window, and the calling thread's. AttachThreadInput shares (or, with `attach` false, stops
    // sharing) one input state between two threads, which lets a background process take the
    // foreground.
    virtual std::uint32_t GetWindowThreadId(HWND hwnd) = 0;
    virtual std::uint32_t GetCurrentThreadId() = 0;
    virtual bool AttachThreadInput(std::uint32_t id_attach, std::uint32_t id_attach_to, bool attach) = 0;

    // Real input on the shared desktop, in screen coordinates of the whole desktop (every monitor).
    // One call's inputs reach the input stream together, never interleaved with the user's own or
    // another program's: a chord sent in one call cannot be split by a keystroke of the preparer's.
    // Answers how many were inserted.
    virtual std::uint32_t SendInput(const std::vector<Input>& inputs) = 0;
    virtual bool SetCursorPos(int x, int y) = 0;
    // One global key stroke (keybd_event): down, or up with KEYEVENTF_KEYUP. It goes to the focused
    // control of whatever window is in the foreground.
    virtual void keybd_event(int vk, UINT flags) = 0;

    // The clipboard's Unicode text, nothing when it holds none or cannot be opened.
    virtual std::optional<std::string> GetClipboardText() = 0;
    virtual bool SetClipboardText(const std::string& text) = 0;
    // Every format on the clipboard, in the order the owner put them there (EnumClipboardFormats);
    // empty when it holds none or cannot be opened.
    virtual std::vector<UINT> EnumClipboardFormats() = 0;
    // The memory block of one format (CF_UNICODETEXT: UTF-16 little-endian with its terminator);
    // nothing when it is not there or cannot be read. An enhanced metafile comes as its bytes (and
    // goes back from them); formats that are GDI handles the system makes from another format
    // (bitmaps, palettes, old metafiles) or that only their owner can render are nothing: they cannot
    // be kept as bytes, and the system makes the synthesised ones again from the format they came from.
    virtual std::optional<std::vector<std::uint8_t>> GetClipboardData(UINT format) = 0;
    // Empties the clipboard; SetClipboardData then adds formats one by one.
    virtual bool EmptyClipboard() = 0;
    virtual bool SetClipboardData(UINT format, const std::vector<std::uint8_t>& data) = 0;
};

}  // namespace platform::win32
