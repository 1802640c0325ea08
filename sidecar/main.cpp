// lumenook-sidecar: the loopback automation service the desktop host starts and supervises.
#include <cstdio>
#include <cstdlib>

#include "lumenook_desktop/server/app.hpp"
#include "lumenook_desktop/server/config.hpp"
#ifdef LUMENOOK_SIDECAR_SIMULATED_MODE
#include "simulated/simulated_desktop.hpp"
#endif

// No arguments are read; on Windows the program's entry is the UTF-16 one.
#ifdef _WIN32
int wmain() {
#else
int main() {
#endif
    const auto env = lumenook_desktop::server::config::process_environment();
#ifdef LUMENOOK_SIDECAR_SIMULATED_MODE
    const int code = lumenook_desktop::server::app::run_entry(env, lumenook_desktop::simulated::desktop_from_environment);
    lumenook_desktop::simulated::write_report_at_exit();
#else
    const int code = lumenook_desktop::server::app::run_entry(env);
#endif
    // A UI Automation call abandoned behind a Drake modal may still be running on its own thread, and
    // it reads the process's static tables and loggers. Running their destructors under it would crash
    // the exit, so the process ends without them; every log line is already flushed as written.
    std::fflush(nullptr);
    std::_Exit(code);
}
