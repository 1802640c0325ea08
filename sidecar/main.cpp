// lumenook-sidecar: the loopback automation service the desktop host starts and supervises.
#include "lumenook_desktop/server/app.hpp"
#include "lumenook_desktop/server/config.hpp"
#ifdef LUMENOOK_SIDECAR_SIMULATED_MODE
#include "simulated/simulated_desktop.hpp"
#endif

int main() {
    const auto env = lumenook_desktop::server::config::process_environment();
#ifdef LUMENOOK_SIDECAR_SIMULATED_MODE
    return lumenook_desktop::server::app::run_entry(env, lumenook_desktop::simulated::desktop_from_environment);
#else
    return lumenook_desktop::server::app::run_entry(env);
#endif
}
