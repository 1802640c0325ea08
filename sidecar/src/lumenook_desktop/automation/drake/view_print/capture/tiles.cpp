#include "lumenook_desktop/automation/drake/view_print/capture/tiles.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "lumenook_desktop/automation/drake/view_print/capture/native.hpp"
#include "lumenook_desktop/automation/drake/view_print/steps.hpp"

namespace lumenook_desktop::automation::drake::view_print::capture::tiles {

namespace {
namespace w = platform::win32;

// The pixels a bar spans and the first position at which the view shows its end.
int extent(const w::ScrollInfo& info) { return std::max(0, info.nMax - info.nMin + 1); }
int last_position(const w::ScrollInfo& info) {
    return std::max(info.nMin, info.nMax - static_cast<int>(info.nPage) + 1);
}

int home(const DrakeDesktop& desktop, w::HWND pane, int bar) {
    native::send_scroll(*desktop.win32(), pane, bar, w::SB_TOP);
    steps::sleep(desktop, SETTLE_S);
    return native::scroll_info(*desktop.win32(), pane, bar).nPos;
}

// Home, then one page step at a time to the last position; `at` sees each position reached.
void walk_bar(const DrakeDesktop& desktop, w::HWND pane, int bar, const std::function<void(int)>& at) {
    auto& win32 = *desktop.win32();
    const int end = last_position(native::scroll_info(win32, pane, bar));
    int position = home(desktop, pane, bar);
    at(position);
    while (position < end) {
        native::send_scroll(win32, pane, bar, w::SB_PAGEDOWN);
        const double give_up = steps::now(desktop) + MOVE_TIMEOUT_S;
        int reached = native::scroll_info(win32, pane, bar).nPos;
        while (reached <= position && steps::now(desktop) < give_up) {
            steps::sleep(desktop, POLL_S);
            reached = native::scroll_info(win32, pane, bar).nPos;
        }
        if (reached <= position) throw native::CaptureError(fmt::format("scroll bar {} stuck at {} short of {}", bar, position, end));
        steps::sleep(desktop, REPAINT_S);
        position = reached;
        at(position);
    }
}

// The client part of one painted tile into the canvas at (x, y).
void paste_tile(const native::Dib& dib, const native::ClientBox& box, png::Canvas& canvas, int x, int y) {
    const int columns = std::min({box.width, canvas.width - x, dib.width - box.left});
    const int rows = std::min({box.height, canvas.height - y, dib.height - box.top});
    if (columns <= 0 || rows <= 0 || box.left < 0 || box.top < 0 || x < 0 || y < 0) return;
    const auto dib_row = static_cast<std::size_t>(w::dib_row_bytes(dib.width));
    for (int row = 0; row < rows; ++row) {
        const auto* src = dib.bits.data() + static_cast<std::size_t>(dib.height - 1 - (box.top + row)) * dib_row +
                          static_cast<std::size_t>(box.left) * 3;
        auto* dst = canvas.bgr.data() +
                    (static_cast<std::size_t>(y + row) * static_cast<std::size_t>(canvas.width) + static_cast<std::size_t>(x)) * 3;
        std::memcpy(dst, src, static_cast<std::size_t>(columns) * 3);
    }
}
}  // namespace

png::Canvas capture_canvas(const DrakeDesktop& desktop, w::HWND pane) {
    auto& win32 = *desktop.win32();
    const auto box = native::client_box(win32, pane);
    const auto horizontal = native::scroll_info(win32, pane, w::SB_HORZ);
    const auto vertical = native::scroll_info(win32, pane, w::SB_VERT);
    png::Canvas canvas{std::max(extent(horizontal), box.width), std::max(extent(vertical), box.height), {}};
    canvas.bgr.assign(static_cast<std::size_t>(canvas.width) * static_cast<std::size_t>(canvas.height) * 3, 0);

    home(desktop, pane, w::SB_HORZ);
    walk_bar(desktop, pane, w::SB_VERT, [&](int v) {
        walk_bar(desktop, pane, w::SB_HORZ, [&](int h) {
            paste_tile(native::paint_window(win32, pane), box, canvas, h - horizontal.nMin, v - vertical.nMin);
        });
    });
    home(desktop, pane, w::SB_VERT);
    home(desktop, pane, w::SB_HORZ);
    return canvas;
}

}  // namespace lumenook_desktop::automation::drake::view_print::capture::tiles
