#pragma once
// The run's announcements to the preparer: a desktop notification and the alert chime. Neither fails
// towards the page once its arguments are read; what cannot be produced is a warning in the host log.
//
// Each chime plays on a short-lived thread of its own with its own output stream, so chimes asked for
// in quick succession overlap; at most four play at once and a further one is dropped.
#include <atomic>
#include <memory>
#include <string_view>

#include "app.hpp"
#include "commands/command_table.hpp"
#include "platform/audio.hpp"

namespace lumenook_desktop_lib::commands::notifications {

inline constexpr std::string_view kLogTarget = "lumenook_desktop_lib::commands::notifications";
inline constexpr int kMaxChimesAtOnce = 4;

// The audio output chimes play on and how many play now. Start-up registers it as a managed state;
// when none is registered the sound system's default output is registered on first use.
struct ChimeService {
    explicit ChimeService(std::shared_ptr<platform::AudioOutput> out) : output(std::move(out)) {}
    std::shared_ptr<platform::AudioOutput> output;
    std::atomic<int> playing = 0;
};
std::shared_ptr<ChimeService> chime_service(AppHandle& app);

// Registers `send_run_notification` and `play_run_alert_chime`.
void register_notification_commands(CommandTable& table);

// Asks the notification service for one notification; its error becomes a warning.
void send_run_notification(AppHandle& app, std::string_view title, std::string_view body);
// Starts the chime on a thread of its own and returns at once.
void play_run_alert_chime(AppHandle& app);
// The chime's steps on its thread: stream, decode, sink, play to the end; failures are warnings.
void play_chime_to_end(platform::AudioOutput& output);

}  // namespace lumenook_desktop_lib::commands::notifications
