#include "state.hpp"

namespace lumenook_desktop_lib::state {

bool host_is_idle(const AppState& state) {
    if (state.active_run->get().has_value()) return false;
    return !state.active_operation->get().has_value();
}

}  // namespace lumenook_desktop_lib::state
