#pragma once
// The run alert chime: one PCM WAV clip carried inside the program (39,734 bytes; mono, 16 bits,
// 44,100 samples per second, 19,845 samples), read from memory each time it plays.
#include <cstdint>
#include <span>

namespace lumenook_desktop_lib::commands::notifications {

std::span<const std::uint8_t> run_alert_chime_wav();

}  // namespace lumenook_desktop_lib::commands::notifications
