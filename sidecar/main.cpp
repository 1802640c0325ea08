// lumenook-sidecar: the loopback automation service the desktop host starts and supervises.
#include "lumenook_desktop/server/app.hpp"
#include "lumenook_desktop/server/config.hpp"

int main() {
    return lumenook_desktop::server::app::run_entry(lumenook_desktop::server::config::process_environment());
}
