#include "lumenook_desktop/server/app.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include <common/stop_requests.hpp>

#include "lumenook_desktop/adapters.hpp"
#include "lumenook_desktop/automation/drake/adapter.hpp"
#include "lumenook_desktop/automation/drake/documents/adapter.hpp"
#include "lumenook_desktop/logging.hpp"
#include "lumenook_desktop/runtime/request_pool.hpp"
#include "lumenook_desktop/runtime/supervised_tasks.hpp"
#include "lumenook_desktop/server/fingerprint.hpp"
#include "lumenook_desktop/server/http_server.hpp"
#include "lumenook_desktop/server/process_self.hpp"
#include "lumenook_desktop/server/routes.hpp"
#include "lumenook_desktop/server/runner.hpp"
#include "lumenook_desktop/server/single_operations.hpp"
#include "lumenook_desktop/server/state.hpp"
#include "platform/fs_disk.hpp"

// After the seams' headers: on Windows it brings <windows.h>, whose macros take their constants' names.
#include <httplib.h>
#ifdef _WIN32
#include "platform/windows/com.hpp"
#include "platform/windows/com_automation.hpp"
#include "platform/windows/screen_capture_api.hpp"
#include "platform/windows/sys_api.hpp"
#include "platform/windows/win32_api.hpp"
#endif

namespace lumenook_desktop::server::app {

namespace fs = std::filesystem;

namespace {

const logging::Logger& log() {
    static const logging::Logger logger("lumenook_desktop.server.app");
    return logger;
}

}  // namespace

bool probe_uia_available() {
#ifdef _WIN32
    const auto probed = platform::windows::probe_uia();
    if (!probed) log().warning("UIA unavailable: {}", probed.error().message());
    return probed.has_value();
#else
    return false;
#endif
}

namespace {

// The process's desktop seams, or the refusal to start.
tl::expected<automation::drake::DesktopSeams, std::string> desktop_seams(const config::EnvLookup& env,
                                                                         const DesktopSource& source) {
    if (source) return source(env);
    if (env(SIMULATED_DESKTOP_ENV))
        log().warning("{} is set, but this build carries no simulated desktop — ignored", SIMULATED_DESKTOP_ENV);
    automation::drake::DesktopSeams seams;
#ifdef _WIN32
    // Without an automation object Drake work is refused by the adapters; everything else still runs.
    if (auto automation = platform::windows::make_com_automation())
        seams.automation = std::move(*automation);
    else
        log().warning("UI Automation client not created: {}", automation.error().message());
    seams.win32 = platform::windows::make_win32_api();
    seams.screen = platform::windows::make_screen_capture_api();
    seams.sys = platform::windows::make_sys_api();
#endif
    return seams;
}

}  // namespace

int run_entry(const config::EnvLookup& env, const DesktopSource& desktop_source) {
    // Stop requests are answered by one thread that stops the server in an orderly way; off Windows
    // every other thread (started below) inherits the blocked signals. Should they not be held, they
    // keep their default action: there is no log yet to say so, and the sidecar serves all the same.
    static_cast<void>(lumenook::common::hold_stop_requests());
#ifdef _WIN32
    // The process stays in COM's multithreaded apartment while it serves; each thread that calls COM
    // joins it itself.
    const platform::windows::ComApartment apartment;
#endif

    fingerprint::CodeIdentity identity{std::nullopt, std::chrono::system_clock::now()};
    std::error_code ec;
    if (const auto executable = process_self::executable_path())
        identity.checkout = fingerprint::find_source_checkout(*executable);

    auto settings = config::read_entry_settings(env);
    if (!settings) {
        logging::write_bare(settings.error().message);
        return 1;
    }

    logging::LoggingEnvironment log_env{env, !identity.checkout.has_value(), fs::current_path(ec)};
    logging::configure_logging(log_env);

    auto clock = lumenook::common::real_clock();
    auto seams = desktop_seams(env, desktop_source);
    if (!seams) {
        log().error("{} \u2014 aborting", seams.error());
        return 1;
    }
    if (!seams->clock) seams->clock = clock;
    // The portal sync proves by the disk which files landed in Client Files.
    auto files = seams->files ? seams->files : platform::fs::make_disk();
    // The process's one holder of the desktop seams, handed to every adapter and every run (without
    // seams, off Windows, nothing is found, watched or scanned).
    const auto drake_desktop = std::make_shared<automation::drake::DrakeDesktop>(std::move(*seams));
    const bool uia_available = probe_uia_available() || drake_desktop->has_uia();
    auto registry = std::make_shared<adapters::AdapterRegistry>(
        automation::drake::drake_desktop_factory(drake_desktop),
        automation::drake::documents::drake_documents_factory(drake_desktop, std::move(files)));
    runtime::RequestPool pool(8);
    runtime::SupervisedTasks tasks;
    auto process_state = std::make_shared<state::ProcessState>(clock, pool.poster(), tasks);
    http_server::ConnectionLimits connection_limits;
    connection_limits.max_body_bytes = routes::MAX_REQUEST_BODY_BYTES;
    auto server_ptr =
        http_server::make_server({pool.poster(), [&pool] { pool.shutdown(); }}, connection_limits, clock);
    httplib::Server& server = *server_ptr;
    // A backstop behind the routes' own check of the Content-Length.
    server.set_payload_max_length(routes::MAX_REQUEST_BODY_BYTES);

    routes::RouteDependencies deps;
    deps.token = settings->token;
    deps.registry = registry;
    deps.uia_available = uia_available;
    deps.clock = clock;
    deps.fingerprint = [identity] { return fingerprint::code_fingerprint(identity); };
    deps.stale_source = [identity] { return fingerprint::stale_source_message(identity); };
    deps.state = process_state;
    // Run frames come from the same desktop the Drake layer drives.
    deps.run_starter = runner::make_run_starter(lumenook::common::make_http_client(), clock,
                                                client::process_environment(),
                                                capture::ScreenSeams{drake_desktop->win32_shared(), drake_desktop->screen()},
                                                drake_desktop);
    deps.operations = single_operations::make_single_operations(
        {.http = lumenook::common::make_http_client(), .clock = clock, .env = client::process_environment()});
    routes::register_routes(server, std::move(deps));

    int port = settings->port;
    if (port == 0) {
        port = server.bind_to_any_port(settings->bind);
    } else if (!server.bind_to_port(settings->bind, port)) {
        port = -1;
    }
    if (port < 0) {
        log().error("Could not listen on {}:{}", settings->bind, settings->port);
        return 1;
    }
    log().info("Sidecar listening on {}:{}", settings->bind, port);

    std::atomic<bool> listen_ended{false};
    std::optional<lumenook::common::StopListener> stopper;
    stopper.emplace([&server, &listen_ended, clock] {
        // A stop asked for before the accept loop runs does nothing, and the request is spent: one that
        // lands between bind and listen waits for the loop to start.
        while (!server.is_running() && !listen_ended) clock->sleep_for(std::chrono::milliseconds(2));
        server.stop();
    });

    // Connections are taken from here on: the host waits for /health, and the start line's fingerprint
    // (a walk over the sources when run from a checkout) is written meanwhile.
    std::thread listener([&server, &listen_ended] {
        server.listen_after_bind();
        listen_ended = true;
    });
    std::string adapter_list;
    for (const auto& name : registry->names()) adapter_list += (adapter_list.empty() ? "'" : ", '") + name + "'";
    log().info("Lumenook sidecar starting — version={} protocol={} uia={} adapters=[{}] {}", config::SIDECAR_VERSION,
               config::PROTOCOL_VERSION, uia_available ? "True" : "False", adapter_list,
               fingerprint::code_fingerprint(identity));
    listener.join();
    log().info("Lumenook sidecar shutting down");
    // A run still going is cancelled and ends within its stop bound, before the process state, the
    // registry and the request pool it works with go.
    tasks.stop_all();

    // Ends the stopper's wait when listen ended on its own.
    stopper.reset();
    return 0;
}

}  // namespace lumenook_desktop::server::app
