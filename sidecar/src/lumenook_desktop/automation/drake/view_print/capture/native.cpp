#include "lumenook_desktop/automation/drake/view_print/capture/native.hpp"

#include <exception>

namespace lumenook_desktop::automation::drake::view_print::capture::native {

namespace w = platform::win32;

w::HWND hwnd_of(const Element& element) {
    try {
        return element.raw ? static_cast<w::HWND>(element.raw->CurrentNativeWindowHandle()) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

w::HWND child_of_class(w::Api& win32, w::HWND parent, const char* class_name) {
    for (const auto child : win32.EnumChildWindows(parent))
        if (win32.GetParent(child) == parent && win32.GetClassNameW(child) == class_name) return child;
    return 0;
}

std::vector<w::HWND> visible_menus(w::Api& win32) {
    std::vector<w::HWND> out;
    for (const auto hwnd : win32.EnumWindows())
        if (win32.GetClassNameW(hwnd) == POPUP_MENU_CLASS && win32.IsWindowVisible(hwnd)) out.push_back(hwnd);
    return out;
}

w::ScrollInfo scroll_info(w::Api& win32, w::HWND hwnd, int bar) { return win32.GetScrollInfo(hwnd, bar).value_or(w::ScrollInfo{}); }

void send_scroll(w::Api& win32, w::HWND hwnd, int bar, int request) {
    win32.SendMessageW(hwnd, bar == w::SB_HORZ ? w::WM_HSCROLL : w::WM_VSCROLL, static_cast<w::WPARAM>(request), 0);
}

ClientBox client_box(w::Api& win32, w::HWND hwnd) {
    const auto window = win32.GetWindowRect(hwnd);
    const auto client = win32.GetClientRect(hwnd);
    const auto origin = win32.ClientToScreen(hwnd, 0, 0);
    if (!window || !client || !origin) throw CaptureError("the preview pane is gone");
    return {origin->first - window->left, origin->second - window->top, client->width(), client->height()};
}

Dib paint_window(w::Api& win32, w::HWND hwnd) {
    const auto bitmap = win32.PrintWindow(hwnd, w::PW_RENDERFULLCONTENT);
    if (!bitmap) throw CaptureError("PrintWindow failed");
    Dib dib{bitmap->width(), bitmap->height(), bitmap->GetDIBits24()};
    if (dib.width <= 0 || dib.height <= 0 ||
        dib.bits.size() != static_cast<std::size_t>(w::dib_row_bytes(dib.width)) * static_cast<std::size_t>(dib.height))
        throw CaptureError("reading the painted pixels failed");
    return dib;
}

}  // namespace lumenook_desktop::automation::drake::view_print::capture::native
