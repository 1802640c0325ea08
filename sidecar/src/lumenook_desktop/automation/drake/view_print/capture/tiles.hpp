#pragma once
// One page of the preview pane painted into a canvas. Painting the pane yields only what is on
// screen, so the page is covered in tiles: the pane is stepped through its scroll ranges page by page
// (every horizontal position at one vertical position, then the next), and each tile goes to the
// canvas at the offsets the scroll bars report, which count in pixels. Only page steps move the pane
// (it does not obey jumps to a position), and the position reached is always read back from its bar.
// Windows' scroll ranges are inclusive: a bar from 0 to nMax spans nMax + 1 pixels and its last
// position is nMax - nPage + 1, so the last row and column are painted too.
// Raises `native::CaptureError` for a bar that does not move on a page step or a pane that does not
// paint. Leaves the pane at its top left.
// Threading: the worker thread of the current Drake operation.
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/view_print/capture/png.hpp"
#include "platform/win32.hpp"

namespace lumenook_desktop::automation::drake::view_print::capture::tiles {

inline constexpr double SETTLE_S = 0.1;         // after scrolling home
inline constexpr double POLL_S = 0.005;         // poll of the position after a page step
inline constexpr double REPAINT_S = 0.05;       // after a page step has moved
inline constexpr double MOVE_TIMEOUT_S = 1.0;   // a page step that has not moved by then has failed

png::Canvas capture_canvas(const DrakeDesktop& desktop, platform::win32::HWND pane);

}  // namespace lumenook_desktop::automation::drake::view_print::capture::tiles
