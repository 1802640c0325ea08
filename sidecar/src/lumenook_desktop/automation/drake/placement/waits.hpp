#pragma once
// The waits more than one placement strategy shares. They differ by a factor of four on purpose:
// equal, either the picker is given up too early or every Page Down stalls.
namespace lumenook_desktop::automation::drake::placement::waits {

// A window Drake must build and raise behind another: the picker after a failed advance.
inline constexpr double EXTENDED_PICKER_WAIT_SECONDS = 25.0;
// A keystroke Drake handles on its own message loop: Page Down.
inline constexpr double NEW_RECORD_WAIT_SECONDS = 6.0;
inline constexpr double POLL_INTERVAL_SECONDS = 0.5;

}  // namespace lumenook_desktop::automation::drake::placement::waits
