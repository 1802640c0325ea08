// lumenook_desktop: the host program. Built with the Qt shell and given a display, it runs on real
// windows; otherwise on the headless desktop, driven through its control channel on standard input.
// SIGINT and SIGTERM ask it to exit as the tray's quit entry does.
#include <csignal>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "lib.hpp"
#include "platform/headless/control.hpp"
#include "platform/headless/headless_desktop.hpp"
#include "platform/plugins/page_plugins.hpp"
#if LUMENOOK_DESKTOP_WITH_QT
#include "manifest/manifest.hpp"
#include "platform/qt/qt_desktop.hpp"
#endif

int main(int argc, char** argv) {
    using namespace lumenook_desktop_lib;

    // Signals are taken by one thread so that the exit request runs as ordinary code.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    RunOptions options;
    options.args.assign(argv, argv + argc);

#if LUMENOOK_DESKTOP_WITH_QT
    if (platform::qt::display_available()) {
        auto context = manifest::build_application_context_on_thread(manifest::embedded_application());
        if (!context) {
            std::cerr << "the generated application context failed during creation: " << context.error() << "\n";
            return 101;
        }
        auto desktop = platform::qt::make_qt_desktop(std::move(*context));
        std::thread([&desktop = *desktop, signals] {
            int sig = 0;
            if (sigwait(&signals, &sig) == 0) desktop.exit(0);
        }).detach();
        return run(*desktop, std::move(options));
    }
#endif

    platform::headless::HeadlessOptions desktop_options;
    desktop_options.single_instance = true;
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
    // The signal and control threads are detached and may still be inside the desktop when run()
    // returns, so the desktop lives until the process ends (reachable from a static, not leaked).
    static platform::headless::HeadlessDesktop* const headless = new platform::headless::HeadlessDesktop(desktop_options);
    auto& desktop = *headless;
    std::thread([&desktop, signals] {
        int sig = 0;
        if (sigwait(&signals, &sig) == 0) desktop.exit(0);
    }).detach();
    std::thread([&desktop] {
        if (!desktop.wait_until_running(std::chrono::hours(24))) return;
        platform::headless::run_control_channel(desktop, std::cin, std::cout);
    }).detach();

    return run(desktop, std::move(options));
}
