// lumenook_desktop: the host program. Built with the Qt shell and given a display, it runs on real
// windows; otherwise on the headless desktop, driven through its control channel on standard input
// (the Windows program always runs headless). The system's stop requests (SIGINT and SIGTERM; the
// console's Ctrl+C, Ctrl+Break and close on Windows) ask it to exit as the tray's quit entry does.
#include <iostream>
#include <string>
#include <vector>

#include <common/clock.hpp>
#include <common/detached_thread.hpp>
#include <common/stop_requests.hpp>
#ifdef _WIN32
#include <common/wide_text.hpp>
#endif

#include "lib.hpp"
#include "platform/autostart.hpp"
#include "platform/headless/control.hpp"
#include "platform/headless/headless_desktop.hpp"
#include "platform/plugins/page_plugins.hpp"
#include "platform/screen_capture.hpp"
#include "platform/system_tray.hpp"
#if LUMENOOK_DESKTOP_WITH_QT
#include "manifest/manifest.hpp"
#include "platform/qt/qt_desktop.hpp"
#endif

// On Windows the program starts at the UTF-16 entry point, and its arguments are taken as UTF-8.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
    using namespace lumenook_desktop_lib;

#if LUMENOOK_DESKTOP_WITH_QT
    platform::qt::prepare_web_engine_for_root();
#endif
    if (auto held = lumenook::common::hold_stop_requests(); !held)
        std::cerr << "lumenook_desktop: stop requests keep their default action: " << held.error() << "\n";

    RunOptions options;
#ifdef _WIN32
    for (int i = 0; i < argc; ++i) options.args.push_back(lumenook::common::narrow(argv[i]));
#else
    options.args.assign(argv, argv + argc);
#endif

#if LUMENOOK_DESKTOP_WITH_QT
    if (platform::qt::display_available()) {
        auto context = manifest::build_application_context_on_thread(manifest::embedded_application());
        if (!context) {
            std::cerr << "the generated application context failed during creation: " << context.error() << "\n";
            return 101;
        }
        auto desktop = platform::qt::make_qt_desktop(std::move(*context));
        const lumenook::common::StopListener stop_listener([&desktop = *desktop] { desktop.exit(0); });
        return run(*desktop, std::move(options));
    }
#endif

    platform::headless::HeadlessOptions desktop_options;
    desktop_options.single_instance = true;
    // On Windows the tray icon, notifications, monitors and screen, and start at sign-in are the
    // system's; elsewhere none.
    desktop_options.system_tray = platform::make_system_tray(lumenook::common::real_clock());
    desktop_options.screen_capture = platform::make_system_screen_capture(desktop_options.system_tray);
    desktop_options.autostart = platform::make_system_autostart();
#if LUMENOOK_DESKTOP_WITH_QT
    // The pages' plugin calls get the same table and bodies as on Qt.
    if (auto context = manifest::build_application_context_on_thread(manifest::embedded_application())) {
        desktop_options.permissions = context->permissions;
        desktop_options.plugins = std::make_shared<platform::plugins::PagePlugins>(platform::plugins::PagePluginConfig{
            .updater = platform::plugins::updater_settings_from_manifest(context->manifest.plugins, context->manifest.version),
            .http = nullptr,
            .installer = nullptr,
            .home_dir = std::nullopt});
    }
#endif
    // The control thread is detached and may still be inside the desktop when run() returns, so the
    // desktop lives until the process ends (reachable from a static, not leaked).
    static platform::headless::HeadlessDesktop* const headless = new platform::headless::HeadlessDesktop(desktop_options);
    auto& desktop = *headless;
    // Standard output carries the control channel's replies and nothing else.
    options.console = &std::cerr;
    const lumenook::common::StopListener stop_listener([&desktop] { desktop.exit(0); });
    const auto control = lumenook::common::start_detached_thread([&desktop] {
        if (!desktop.wait_until_running(std::chrono::hours(24))) return;
        platform::headless::run_control_channel(desktop, std::cin, std::cout);
    });
    if (!control) std::cerr << "lumenook_desktop: the control channel could not be started: " << control.error() << "\n";

    return run(desktop, std::move(options));
}
