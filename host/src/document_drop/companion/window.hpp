#pragma once
// The Document Drop companion window (label "document-drop"): a small frameless panel on top of other
// windows, with no taskbar entry, that shows the Document Drop front end. Everything that brings it on
// screen goes through `show_document_drop_window` (tray entries, the receipt launch, the sign-in
// prompt, batch announcements, the resume after the run overlay, the page's show command); everything
// that hides it through `hide_companion_window`. The host tells the page what to show with two events,
// sent to the companion only: "document-drop://window-target" {target, presentation} and
// "document-drop://collapsed-state" {collapsed}.
//
// Placement: every placed show puts the window in the bottom-right corner of the work area of the
// monitor under the cursor, 24 px from the edges, with the saved size (or 400 x 500 logical) and at
// least 250 x 400 logical unless it was saved collapsed. Collapsing keeps the bottom edge and shrinks
// the window to its header; expanding grows it back upward.
//
// Threading: any task of the runtime. The window record (`document_drop_window_state`) is locked only
// to read or write a few fields, never across a window request, an event or database work; window
// requests go to the framework's event loop in posting order. A show is not atomic: two shows (or a
// show and a hide) may interleave and the last writer wins.
#include <memory>
#include <optional>
#include <string_view>

#include "app.hpp"
#include "error.hpp"
#include "platform/desktop.hpp"
#include "state.hpp"

namespace lumenook_desktop_lib::document_drop::companion {

inline constexpr std::string_view kCompanionLabel = "document-drop";
inline constexpr std::string_view kWindowTargetEvent = "document-drop://window-target";
inline constexpr std::string_view kCollapsedStateEvent = "document-drop://collapsed-state";

using state::DocumentDropWindowPresentation;
using state::DocumentDropWindowTarget;

// The window's builder settings: hidden, unfocused, frameless, translucent, on top, no taskbar entry,
// no shadow, 400 x 500 logical (at least 250 x 400), resizable, titled "Lumenook Document Drop".
platform::WindowConfig companion_window_config();

// The open companion window, or a newly built hidden one; Internal with the framework's text when it
// cannot be built.
AppResult<std::shared_ptr<platform::Window>> ensure_companion_window(AppHandle& app);

// Shows the companion on `target`. An automatic show while the run overlay is up only becomes the
// deferred show (replacing an earlier one) and succeeds. With `preserve_current_target` and the window
// on screen, it is only shown and set on top again; otherwise it is placed and its collapsed state
// restored (an explicit show expands a collapsed window). Explicit shows take the focus, automatic ones
// do not. Unless `preserve_current_target`, the page hears the target and it becomes the current
// navigation. Window failures are Internal errors with the framework's text.
AppResult<void> show_document_drop_window(AppHandle& app, AppState& state, const DocumentDropWindowTarget& target,
                                          DocumentDropWindowPresentation presentation, bool preserve_current_target);

// Persists the geometry, hides the window and drops its on-top flag (when it exists; failures
// ignored), then clears `companion_visible`. Never fails.
void hide_companion_window(AppHandle& app, AppState& state);

// Clears `overlay_active`, takes out the deferred show and carries it out; success when none waited.
AppResult<void> resume_deferred_companion_show(AppHandle& app, AppState& state);

// Back to the saved expanded height (or 500 logical, at least 400 logical), bottom edge kept; persists
// collapsed false and tells the page.
AppResult<void> expand_companion_window(AppHandle& app, AppState& state, platform::Window& window);
// Down to the header (`header_height` logical, at least 32; 56 without one), bottom edge kept; the
// expanded height is remembered when the window was expanded; persists collapsed true and tells the page.
AppResult<void> collapse_companion_window(AppHandle& app, AppState& state, platform::Window& window,
                                          std::optional<double> header_height);

// "document-drop://collapsed-state" {collapsed} to the companion; a failure is dropped.
void emit_collapsed_state(AppHandle& app, bool collapsed);

// Show, on top, focus, in that order; the first failure is an Internal error with its text.
AppResult<void> raise_companion_window(platform::Window& window);

// Whether an automatic show for `target` must keep the batch the visible companion shows: only when
// it shows another batch that is still collecting. Errors: the tenant's, the persistence state's, and
// store failures as "database I/O error: {}" around the store's text.
AppResult<bool> decide_preserve_current_target(AppHandle& app, AppState& state, const DocumentDropWindowTarget& target,
                                               DocumentDropWindowPresentation presentation);

}  // namespace lumenook_desktop_lib::document_drop::companion
