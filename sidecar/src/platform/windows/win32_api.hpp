#pragma once
// The Win32 seam on user32 and gdi32: real windows of the interactive desktop. One object may be
// shared by every thread (user32 itself serialises what needs it). A message sent to another window
// goes through SendMessageTimeout, so that a hung window answers 0 after `send_timeout_ms` instead of
// holding the calling thread for ever; a window that does not answer within it is not painted either.
// Mouse input is placed on the whole virtual desktop. The clipboard is opened by a window of the
// object's own (a message-only window on a thread that serves it, made at the first clipboard use and
// ended with the object), as SetClipboardData needs an owner.
#include <memory>
#include <utility>

#include "platform/win32.hpp"

namespace platform::windows {

inline constexpr unsigned kDefaultSendTimeoutMs = 5000;

std::unique_ptr<win32::Api> make_win32_api(unsigned send_timeout_ms = kDefaultSendTimeoutMs);

// How a clipboard format's data can be kept while the clipboard is borrowed: a memory block copied as
// bytes, an enhanced metafile kept as its bits, or neither (a GDI handle the system synthesises from
// another format, a private or owner-drawn handle).
enum class ClipboardFormatKind { Memory, EnhancedMetafile, NotBytes };
ClipboardFormatKind clipboard_format_kind(unsigned format);

// A point of the virtual desktop (`desktop`: the rectangle around every monitor, whose left and top
// may be negative) as SendInput's absolute coordinates over it, 0..65535 on each axis from the first
// pixel to the last. A point outside is held to the nearest edge.
std::pair<int, int> normalized_mouse_position(int x, int y, const win32::Rect& desktop);
// The virtual desktop as the system measures it now.
win32::Rect virtual_desktop();

}  // namespace platform::windows
