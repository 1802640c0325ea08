#pragma once
// The Document Drop companion window (label "document-drop") as far as the run overlay meets it: the
// overlay hides it when it comes up, and automatic shows asked for while the overlay is up wait until
// it goes. The window's own placement, geometry and commands are not here yet.
//
// The record is AppState's `document_drop_window_state`; each routine holds its lock for one short
// step only, never across a window request.
#include "app.hpp"
#include "error.hpp"
#include "state.hpp"

namespace lumenook_desktop_lib::document_drop::companion {

inline constexpr std::string_view kCompanionLabel = "document-drop";

// Shows the companion on a target. An automatic show while the overlay is up is kept as the deferred
// show instead (the later one replaces an earlier one) and succeeds.
AppResult<void> show_document_drop_window(AppHandle& app, AppState& state,
                                          const state::DocumentDropWindowNavigation& navigation);
// Hides the window when it exists and turns its always-on-top flag off (failures ignored), then
// clears `companion_visible`. Never fails.
void hide_companion_window(AppHandle& app, AppState& state);
// Clears `overlay_active`, takes out the deferred show and carries it out; success when none waited.
AppResult<void> resume_deferred_companion_show(AppHandle& app, AppState& state);

}  // namespace lumenook_desktop_lib::document_drop::companion
