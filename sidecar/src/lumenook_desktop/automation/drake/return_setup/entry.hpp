#pragma once
// Return setup's public operation: get the expected client's return open in Data Entry. It reuses the
// caller's connection while its window lives, clears an open-time pop-up, accepts an open return only
// when its titles carry the client's markers (else the identity-mismatch shape, Drake untouched), and
// otherwise runs the Open/Create flow, reconnects (opening replaces Drake's windows) and checks the
// identity again. Every outcome is one of the five shapes of `ReturnSetupResult`; nothing raises.
//
//   auto result = ensure_return_open(desktop, client, payload, cancel, hooks, WindowPair{window, menu});
//   if (result.user_pause_required) show(*result.pause_dialog);  // call again after Resume
//
// Threading: blocks the worker thread for up to tens of seconds.
#include <optional>
#include <stop_token>

#include "lumenook_desktop/automation/drake/connection/connecting.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/return_setup/aids.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::return_setup {

ReturnSetupResult ensure_return_open(const DrakeDesktopPtr& desktop, const contracts::DesktopClientRef& client_ref,
                                     const std::optional<contracts::DesktopCreateReturn>& create_return,
                                     std::stop_token cancel, const SetupHooks& hooks = {},
                                     const std::optional<connection::WindowPair>& connection = std::nullopt);
// Success with `detected_title`, or the identity-mismatch shape.
ReturnSetupResult _verify_open_return_identity(const DrakeDesktop& desktop, const contracts::DesktopClientRef& client_ref,
                                               const Element& window, std::stop_token cancel);

}  // namespace lumenook_desktop::automation::drake::return_setup
