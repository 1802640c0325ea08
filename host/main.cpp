// lumenook_desktop: the host program. Here it runs on the headless desktop, driven through its control
// channel on standard input; SIGINT and SIGTERM ask it to exit as the tray's quit entry does.
#include <csignal>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "lib.hpp"
#include "platform/headless/control.hpp"
#include "platform/headless/headless_desktop.hpp"

int main(int argc, char** argv) {
    using namespace lumenook_desktop_lib;

    // Signals are taken by one thread so that the exit request runs as ordinary code.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    platform::headless::HeadlessOptions desktop_options;
    desktop_options.single_instance = true;
    platform::headless::HeadlessDesktop desktop(desktop_options);
    std::thread([&desktop, signals] {
        int sig = 0;
        if (sigwait(&signals, &sig) == 0) desktop.exit(0);
    }).detach();
    std::thread([&desktop] {
        if (!desktop.wait_until_running(std::chrono::hours(24))) return;
        platform::headless::run_control_channel(desktop, std::cin, std::cout);
    }).detach();

    RunOptions options;
    options.args.assign(argv, argv + argc);
    return run(desktop, std::move(options));
}
