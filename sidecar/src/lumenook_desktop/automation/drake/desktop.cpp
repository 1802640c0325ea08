#include "lumenook_desktop/automation/drake/desktop.hpp"

namespace lumenook_desktop::automation::drake {

DrakeDesktop::DrakeDesktop(DesktopSeams seams)
    : clock_(seams.clock ? std::move(seams.clock) : lumenook::common::real_clock()),
      uia_(std::make_shared<UiaClient>(UiaClient{std::move(seams.automation), clock_})),
      win32_(std::move(seams.win32)),
      screen_(std::move(seams.screen)),
      sys_(std::move(seams.sys)),
      owner_(std::move(seams.owner)) {}

double monotonic_seconds(const lumenook::common::Clock& clock) {
    return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
}

}  // namespace lumenook_desktop::automation::drake
