#pragma once
// Replaces a detector's canned dialog with what Drake actually shows, so the run overlay reads
// Drake's own sentence or the fields Drake highlighted:
//   - `enrich_watched_dialog`: the dialog watcher's enricher, on the rising edge of a watched dialog;
//   - `enrich_help_dialog`: the run worker's, at the pause itself, before the pause is shown.
// For the Help window they read its body (through UI Automation, with a Win32 fallback by window
// messages: on some machines the UI Automation read fails outright); for the required-fields prompt
// they name the highlighted empty fields of the screen behind it. Both are best effort: a read that
// fails, times out or is refused leaves the canned dialog standing. Every read behind a live modal
// runs under the scanner's guarded read, so a read still hung from the watcher's edge makes the
// pause-time read refused until it ends. Every lookup stays inside the bound Drake's process.
//
// Threading: `enrich_watched_dialog` on the watcher's thread, `enrich_help_dialog` on a run worker's
// executor thread; they share no state but the read guard. The field maps are copied into each read.
#include <optional>
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/dialogs/highlight.hpp"
#include "lumenook_desktop/automation/drake/dialogs/model.hpp"
#include "lumenook_desktop/automation/drake/dialogs/windows.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

inline constexpr std::size_t HELP_WIN32_MIN_CHARS = 20;  // shorter child texts are button captions
inline constexpr const char* TAX_SCREEN_WINDOW_AID = "TaxScreenWindow_Window";

// A richer dialog for "data_entry_help" and "required_fields_efile", else nothing (the watch rule's own dialog stays).
std::optional<BlockingDialog> enrich_watched_dialog(const DrakeDesktopPtr& desktop, const std::string& rule_id,
                                                    const WindowInfo& window, const FieldMaps& field_maps);
// The dialog with a live preview, or unchanged.
BlockingDialog enrich_help_dialog(const DrakeDesktopPtr& desktop, const BlockingDialog& dialog,
                                  const FieldMaps& field_maps);

// The body of that Help window, trimmed, or nothing.
std::optional<std::string> read_help_dialog_message(const DrakeDesktopPtr& desktop, const WindowInfo& window);
// The body of the bound Drake's open Help window, trimmed and cut to 500 characters, or empty text.
std::string read_data_entry_help_message(const DrakeDesktopPtr& desktop);
// The one enabled tax screen window under Drake's main window, or nothing (none, several, unreadable).
MaybeElement resolve_active_screen_window(const DrakeDesktop& desktop);

}  // namespace lumenook_desktop::automation::drake::dialogs
