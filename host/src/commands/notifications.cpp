#include "commands/notifications.hpp"

#include <common/detached_thread.hpp>

#include "commands/chime_clip.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::commands::notifications {
namespace {

const logging::Logger log{kLogTarget};

}  // namespace

std::shared_ptr<ChimeService> chime_service(AppHandle& app) {
    if (auto service = app.try_state<ChimeService>()) return service;
    app.manage(std::make_shared<ChimeService>(platform::make_audio_output()));
    return app.try_state<ChimeService>();  // ours, or one registered meanwhile
}

void send_run_notification(AppHandle& app, std::string_view title, std::string_view body) {
    if (auto shown = app.desktop().notify(title, body); !shown)
        log.warn("send_run_notification: failed to show notification — {}", shown.error().message);
}

void play_chime_to_end(platform::AudioOutput& output) {
    auto stream = output.open_default_stream();
    if (!stream) {
        log.warn("play_run_alert_chime: no audio output device available");
        return;
    }
    auto clip = platform::decode_wav(run_alert_chime_wav());
    if (!clip) {
        log.warn("play_run_alert_chime: failed to decode bundled chime");
        return;
    }
    auto sink = (*stream)->open_sink();
    if (!sink) {
        log.warn("play_run_alert_chime: failed to open audio sink");
        return;
    }
    if (auto played = (*sink)->play_to_end(*clip); !played)
        log.warn("play_run_alert_chime: playback failed — {}", played.error().message);
}

void play_run_alert_chime(AppHandle& app) {
    auto service = chime_service(app);
    if (service->playing.fetch_add(1) >= kMaxChimesAtOnce) {
        service->playing.fetch_sub(1);
        log.debug("play_run_alert_chime: {} chimes already playing, this one is dropped", kMaxChimesAtOnce);
        return;
    }
    const auto started = lumenook::common::start_detached_thread([service] {
        play_chime_to_end(*service->output);
        service->playing.fetch_sub(1);
    });
    if (!started) {
        service->playing.fetch_sub(1);
        log.warn("play_run_alert_chime: the chime thread could not be started — {}", started.error());
    }
}

void register_notification_commands(CommandTable& table) {
    table.add(
        "send_run_notification", Execution::Async,
        [](CommandContext& ctx, std::string title, std::string body) -> CommandResult {
            send_run_notification(ctx.app, title, body);
            return ok();
        },
        required<std::string>("title"), required<std::string>("body"));
    table.add("play_run_alert_chime", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        play_run_alert_chime(ctx.app);
        return ok();
    });
}

}  // namespace lumenook_desktop_lib::commands::notifications
