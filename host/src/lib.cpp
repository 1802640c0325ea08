#include "lib.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>

#include "after_main_mount.hpp"
#include "app.hpp"
#include "app_context.hpp"
#include "auth_storage.hpp"
#include "commands/page_fetch.hpp"
#include "commands/auth.hpp"
#include "commands/browser.hpp"
#include "commands/clients.hpp"
#include "commands/device.hpp"
#include "commands/diagnostics.hpp"
#include "commands/document_drop.hpp"
#include "commands/dispatch.hpp"
#include "commands/drake_capture.hpp"
#include "commands/drake_documents.hpp"
#include "commands/drake_ssn.hpp"
#include "commands/logs.hpp"
#include "commands/notifications.hpp"
#include "commands/overlay.hpp"
#include "commands/runs.hpp"
#include "commands/sidecar.hpp"
#include "commands/window_snap.hpp"
#include "document_drop/db.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/folders/organization.hpp"
#include "document_drop/runtime/lifecycle.hpp"
#include "document_drop/runtime/presence_watcher.hpp"
#include "document_drop/runtime/supervisor.hpp"
#include "document_drop/runtime/worker_hooks.hpp"
#include "document_drop/runtime/workers.hpp"
#include "document_drop/sync/reconcilers.hpp"
#include "document_drop/sync/worker.hpp"
#include "commands/http.hpp"
#include "logging/logging.hpp"
#include "logging/pipeline.hpp"
#include "platform/simulated_shell.hpp"
#include "sidecar_lifecycle.hpp"
#include "state.hpp"
#include "state/receipt_launch.hpp"
#include "tray.hpp"
#include "window_events.hpp"

namespace lumenook_desktop_lib {
namespace {

constexpr int kStartFailureExitCode = 101;

bool has_arg(const std::vector<std::string>& args, std::string_view wanted) {
    return std::find(args.begin(), args.end(), wanted) != args.end();
}

// A setup step that ends after the hook has returned and fails as the hook would have: its message, for
// `run` to report as a failed setup once the event loop has ended.
class LateSetupFailure {
public:
    void set(std::string message) {
        std::lock_guard lock(mu_);
        if (!message_) message_ = std::move(message);
    }
    std::optional<std::string> message() const {
        std::lock_guard lock(mu_);
        return message_;
    }

private:
    mutable std::mutex mu_;
    std::optional<std::string> message_;
};

// The credential store's half of the sign-in start-up, beside the main thread: the windows' pages
// load meanwhile, and whatever needs the sign-in waits for it (AuthStartup). A fatal migration failure
// ends the program as a failed setup does; a usable store starts the Document Drop restore.
void look_up_credentials(AppHandle& app, std::shared_ptr<platform::SettingsStore> auth_store,
                         std::shared_ptr<platform::CredentialBackend> credentials,
                         std::shared_ptr<auth_storage::AuthStartup> startup,
                         std::shared_ptr<LateSetupFailure> late_failure) {
    if (!credentials) credentials = platform::make_system_credentials(std::string(kAppIdentifier));
    auto ready = auth_storage::register_auth_credentials(app, *auth_store, std::move(credentials));
    startup->finish();
    if (!ready) {
        late_failure->set(std::move(ready.error()));
        app.desktop().post_to_main([&app] { app.desktop().exit(kStartFailureExitCode); });
        return;
    }
    // Without a usable credential store nobody can be signed in: Document Drop waits for a sign-in or
    // the front end's own commands.
    if (const auto status = app.try_state<auth_storage::AuthStorageStatus>(); status && status->storage_available)
        app.runtime().spawn([&app] { restore_document_drop_at_startup(app); });
}

tl::expected<void, std::string> setup(AppHandle& app, std::shared_ptr<platform::CredentialBackend> credentials,
                                      const std::filesystem::path& working_folder,
                                      std::shared_ptr<LateSetupFailure> late_failure) {
    auto& desktop = app.desktop();

    auto auth_store = auth_storage::open_startup_auth_store(app);
    if (!auth_store) return tl::unexpected(std::move(auth_store.error()));
    auto startup = std::make_shared<auth_storage::AuthStartup>();
    app.manage(startup);
    // A thread of its own: the command bodies that wait for it run on the worker pool.
    auto look_up = [&app, store = std::move(*auth_store), credentials = std::move(credentials), startup,
                    late_failure]() mutable {
        look_up_credentials(app, std::move(store), std::move(credentials), std::move(startup), std::move(late_failure));
    };
    try {
        app.runtime().spawn_long_lived([look_up](std::stop_token) mutable { look_up(); });
    } catch (const std::system_error&) {
        look_up();
    }

    // The overlay's pre-build and the sidecar's start wait for main's first view (see AfterMainMount);
    // the watchdog lets them go when main's page never mounts.
    auto after_main_mount = std::make_shared<AfterMainMount>();
    app.manage(after_main_mount);
    commands::diagnostics::spawn_webview_mount_watchdog(app, "main", [after_main_mount] { after_main_mount->open(); });

    // Before any sidecar of this run exists.
    sidecar_lifecycle::sweep_orphaned_sidecars(app);

    handle_receipt_launch_argument(app, app.args(), working_folder);

    if (auto persistence = app.try_state<document_drop::db::DocumentDropPersistenceState>()) {
        if (persistence->connection) {
            log.info("Document Drop persistence initialized");
        } else {
            log.warn({{"failure_code", persistence->failure_code.value_or("")}}, "Document Drop persistence unavailable");
        }
    }

    if (auto built = tray::build_tray(app); !built) return built;

    if (commands::logs::log_viewer_enabled()) {
        auto viewer = commands::logs::ensure_log_viewer_window(desktop);
        if (!viewer) return tl::unexpected(viewer.error().message);
        log.info("Sidecar log viewer window opened (LUMENOOK_DESKTOP_LOG_VIEWER)");
    }

    if (has_arg(app.args(), kMinimizedArg)) {
        if (auto main = desktop.window("main")) {
            (void)main->hide();
            log.info("App setup: started minimized to tray (sidecar starts on first show)");
        }
    } else if (auto main = desktop.window("main")) {
        // Whether main is visible now is the manifest's choice; the hook neither shows nor focuses it.
        auto visible = main->is_visible();
        if (!visible || *visible) {
            after_main_mount->defer(
                [&app] { app.runtime().spawn([&app] { commands::sidecar::kick_ensure_sidecar_on_main_show(app); }); });
        }
    }

    // Built hidden ahead of its first use, so a run's first show only shows it.
    after_main_mount->defer([&app] { app.runtime().spawn([&app] { commands::overlay::prewarm_overlay_window(app); }); });
    // Without a page in main nothing will report a mount to wait for.
    if (!desktop.pages_report_mount() || !desktop.window("main")) after_main_mount->open();

    log.info("App setup complete");
    return {};
}

}  // namespace

std::shared_ptr<commands::CommandTable> build_command_table() {
    auto table = std::make_shared<commands::CommandTable>();
    commands::diagnostics::register_diagnostics_commands(*table);
    commands::auth::register_auth_commands(*table);
    commands::device::register_device_commands(*table);
    commands::browser::register_browser_commands(*table);
    commands::sidecar::register_sidecar_commands(*table);
    commands::logs::register_logs_commands(*table);
    commands::runs::register_runs_commands(*table);
    commands::clients::register_clients_commands(*table);
    commands::overlay::register_overlay_commands(*table);
    commands::window_snap::register_window_snap_commands(*table);
    commands::notifications::register_notification_commands(*table);
    commands::document_drop::register_document_drop_commands(*table);
    // Drake's cabinets on disk.
    commands::drake_documents::register_drake_documents_commands(*table);
    commands::drake_ssn::register_drake_ssn_commands(*table);
    commands::drake_capture::register_drake_capture_commands(*table);
    return table;
}

// The Document Drop runtime record with what its workers and lifecycles run in the host: the folder
// passes in each maintenance cycle, the presence watcher while nobody is signed in.
std::shared_ptr<document_drop::runtime::DocumentDropRuntimeState> make_document_drop_runtime() {
    namespace runtime = document_drop::runtime;
    auto state = runtime::make_document_drop_runtime_state();
    auto hooks = std::make_shared<runtime::DocumentDropWorkerHooks>();
    hooks->sync_worker = [](runtime::SyncWorkerStart start) {
        AppHandle& app = *start.app;
        // A stop also ends an upload in flight: it is repeated under its key at the next start.
        document_drop::sync::TransferOptions options;
        options.abort_requested = [stop = start.stop] { return stop->raised(); };
        auto layout = runtime::resolve_managed_drop_folder();
        document_drop::sync::run_document_drop_sync_worker(document_drop::sync::SyncWorkerContext{
            &app, &app.clock(), start.database,
            std::make_shared<document_drop::sync::HttpDocumentDropBackend>(
                app, commands::http::document_drop_backend_transport(app), std::move(options)),
            start.encrypted_pdf_passwords, start.current_tenant, runtime::runtime_state(app).file_system,
            layout ? layout->paths.staging_folder : std::filesystem::path(), start.wake, start.stop});
    };
    document_drop::sync::install_reconcile_hooks(*hooks, [](AppHandle& app) {
        return std::unique_ptr<document_drop::sync::DocumentDropBackend>(
            std::make_unique<document_drop::sync::HttpDocumentDropBackend>(
                app, commands::http::document_drop_backend_transport(app)));
    });
    hooks->folder_passes = {[](const runtime::MaintenanceCycle& cycle) {
        document_drop::folders::run_folder_maintenance(*cycle.app, cycle.tenant, cycle.layout, cycle.database);
    }};
    state->worker_hooks = std::move(hooks);
    state->presence_watcher_hooks = std::make_shared<const runtime::PresenceWatcherHooks>(
        runtime::PresenceWatcherHooks{runtime::start_presence_watcher, runtime::stop_presence_watcher});
    return state;
}

int run(platform::Desktop& desktop, RunOptions options) {
    std::shared_ptr<logging::LogPipeline> logging_pipeline;
    if (options.install_logging) logging_pipeline = logging::install_logging(options.clock, options.console);
    // Whatever way run ends, what is still queued for the log files is written out.
    const auto finish = [&logging_pipeline](int code) {
        if (logging_pipeline) {
            logging::set_sink(nullptr);
            logging_pipeline.reset();
        }
        return code;
    };
    log.info("Lumenook Desktop starting");

    platform::AppConfig config;
    config.args = options.args;
    config.single_instance = true;
    config.autostart_args = {std::string(kMinimizedArg)};
    // The pages' own back-end calls go where the host's go. An address the host refuses is handed to
    // no page: they keep their built-in one, and the host's sign-in reports the refusal.
    if (auto backend = commands::http::backend_base_url()) config.backend_base_url = std::move(*backend);
    else log.warn("{}", backend.error().message);

    auto runtime = std::make_unique<lumenook::common::TaskRuntime>(options.clock, options.runtime);
    auto app = std::make_unique<AppHandle>(desktop, *runtime, options.args);
    app->manage(std::make_shared<AppState>());
    if (options.audio) app->manage(std::make_shared<commands::notifications::ChimeService>(options.audio));
    app->manage(std::make_shared<commands::logs::LogCursorMemory>());
    // The host keeps running without Document Drop persistence when the database cannot be opened.
    app->manage(std::make_shared<document_drop::db::DocumentDropPersistenceState>(
        document_drop::db::open_document_drop_database()));
    app->manage(make_document_drop_runtime());
    // Quick Access pins: the Shell's automation object on Windows, its stand-in here.
#ifdef _WIN32
    app->manage<platform::ShellAutomation>(platform::make_windows_shell());
#else
    app->manage<platform::ShellAutomation>(std::make_shared<platform::SimulatedShell>());
#endif
    app->manage(std::make_shared<state::ReceiptLaunchState>());
    std::filesystem::path working_folder = options.working_folder;
    if (working_folder.empty()) {
        std::error_code ec;
        working_folder = std::filesystem::current_path(ec);
    }

    const commands::Dispatcher dispatcher(*app, build_command_table());
    platform::AppHooks hooks;
    auto late_failure = std::make_shared<LateSetupFailure>();
    hooks.setup = [&app, credentials = options.credentials, working_folder, late_failure](platform::Desktop&) {
        return setup(*app, credentials, working_folder, late_failure);
    };
    hooks.invoke = [&dispatcher](platform::Desktop&, platform::InvokeRequest& request) {
        return dispatcher.invoke(request);
    };
    hooks.window_event = [&app](platform::Desktop&, platform::Window& window, platform::WindowEvent& event) {
        handle_window_event(*app, window, event);
    };
    hooks.second_instance = [&app](platform::Desktop&, std::vector<std::string> args, std::string cwd) {
        handle_second_launch(*app, args, cwd);
    };
    // Off the main thread: a document read is up to 30 MiB.
    hooks.fetch = [&app](platform::PageFetch request, std::function<void(platform::PageFetchAnswer)> respond) {
        (void)app->runtime().run_blocking([&app, request = std::move(request), respond = std::move(respond)] {
            respond(commands::answer_page_fetch(*app, request));
        });
    };
    hooks.run_event = [&app, &runtime](platform::Desktop&, const platform::RunEvent& event) {
        if (event.kind != platform::RunEventKind::Exit) return;
        auto& drop = document_drop::runtime::runtime_state(*app);
        // Each worker gets at most 10 s to end its current step.
        document_drop::runtime::shutdown_document_drop_workers(drop, app->clock());
        // The folder supervisor gets at most its stop time-out; it stages nothing more afterwards.
        (void)document_drop::runtime::stop_document_drop_supervisor(*app);
        // The presence watcher ends with the runtime.
        (void)document_drop::runtime::stop_presence_watcher_hook(*app);
        // Long waits (a sidecar start among them, which holds the lifecycle lock) end first, so that
        // the stop below does not wait behind them.
        runtime->request_stop();
        sidecar_lifecycle::stop_sidecar_process(*app, app->state<AppState>());
    };

    // Its failure is logged, so the start ends through `finish`, which writes out the log files.
    auto context = build_app_context(kContextStackBytes, default_app_context);
    if (!context) return finish(kStartFailureExitCode);
    config.identifier = context->identifier;
    config.windows = context->windows;

    auto outcome = desktop.run(std::move(config), std::move(hooks));

    // Long waits watch the runtime's stop token; what is queued still runs, with the application
    // handle alive, before the workers are joined.
    runtime->request_stop();
    runtime.reset();
    if (!outcome) {
        const auto& failure = outcome.error();
        if (failure.stage == platform::RunFailure::Stage::Setup) {
            std::fprintf(stderr, "Failed to setup app: %s\n", failure.message.c_str());
        } else {
            std::fprintf(stderr, "error while building Lumenook Desktop: %s\n", failure.message.c_str());
        }
    } else if (const auto late = late_failure->message()) {
        std::fprintf(stderr, "Failed to setup app: %s\n", late->c_str());
        return finish(kStartFailureExitCode);
    }
    return finish(outcome ? *outcome : kStartFailureExitCode);
}

}  // namespace lumenook_desktop_lib
