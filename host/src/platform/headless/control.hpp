#pragma once
// The headless program's control channel: one JSON object per input line.
//   {"window": "main", "command": "log_frontend", "args": {...}}  → one answer line {"ok":…, "value":…}
//   {"exit": 0}                                                   → exit request, as the tray's quit entry
// End of input is an exit request with code 0. Answer lines start with "{"; log lines with a digit.
#include <istream>
#include <ostream>

#include "platform/headless/headless_desktop.hpp"

namespace lumenook_desktop_lib::platform::headless {

void run_control_channel(HeadlessDesktop& desktop, std::istream& in, std::ostream& out);

}  // namespace lumenook_desktop_lib::platform::headless
