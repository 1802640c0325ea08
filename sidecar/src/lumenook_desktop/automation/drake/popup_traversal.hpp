#pragma once
// Popup traversal: how a run gets past the two Drake windows that stop it because Drake wants data the
// run does not have, instead of pausing for the preparer.
//   - Drake's e-file required-fields prompt (raised when a screen with empty required fields is left)
//     is answered with Cancel, which leaves the screen keeping every typed value; the fields Drake
//     highlighted are noted, the grid Drake returns to (if any) is saved, and the screen is not
//     entered again (that raises the same prompt).
//   - Drake's Data Entry Help window (a refused value) is shut through its title bar (UI Automation
//     cannot reach its OK button), the box holding the refused value is emptied so leaving the screen
//     later does not bring the window back, and the form goes on (the pause controller has poisoned
//     the refused field).
// Each path ends with the surface proof: no blocking dialog remains and the Data Entry menu is there.
// Skip uses the same closing code, and the run worker proves the surface after a give-up.
//
// These operations act and report; whether to traverse (the job's flag, the rule, the per-form limit),
// which issue to record and how the run moves on belong to the run worker, through the adapter.
//
// Reach: every close, press and walk stays inside the bound Drake's process (last year's Drake shows
// the same windows). A posted IDCANCEL goes only to a "#32770" of that process whose child texts hold
// the required-fields sentence. A scan that could not look (unknown) is neither "the prompt is gone"
// nor proof of a clear surface. A window other than the required-fields prompt is never closed by a
// button (a crash report's Send is never pressed for the preparer).
//
//   if (auto outcome = popup_traversal::traverse(ctx, dialog, field_maps, result.rejected_mapping_id))
//       if (outcome->ok) ctx.pause->clear_signal();
//
// Threading: `traverse`, `clear_for_skip` and `prove_known_surface` on a run worker's executor thread
// while the run's automation waits at the pause; `close_forms_past_required_fields` on the run's
// automation thread while navigating. No state is kept between calls.
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lumenook_desktop/adapters.hpp"
#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/dialogs/highlight.hpp"
#include "lumenook_desktop/automation/drake/dialogs/model.hpp"
#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"

namespace lumenook_desktop::automation::drake::popup_traversal {

using adapters::TraversalOutcome;
using dialogs::BlockingDialog;
using dialogs::FieldMaps;

inline const std::set<std::string> TRAVERSABLE_RULE_IDS = {dialogs::REQUIRED_FIELDS_RULE_ID, dialogs::DATA_ENTRY_HELP_RULE_ID};
inline constexpr int MAX_CANCEL_PRESSES = 3;
inline constexpr double CLOSE_SETTLE_S = 0.5;          // after a title-bar close
inline constexpr double CANCEL_PRESS_SETTLE_S = 0.5;   // after each press of the prompt's Cancel
inline constexpr int CLOSE_FORMS_ROUNDS = 3;

inline constexpr const char* CANCEL_FAILED_STEP =
    "Drake's required-fields message stayed up after Cancel was pressed three times.";
inline constexpr const char* GRID_SAVE_FAILED_STEP = "Drake's grid could not be saved after leaving the screen.";
inline constexpr const char* HELP_CLOSE_FAILED_STEP = "Drake's Help window would not close from its title bar.";
inline constexpr const char* MENU_NOT_FOUND = "Drake's Data Entry menu could not be found.";
inline constexpr const char* SCAN_UNANSWERED = dialogs::SCAN_UNANSWERED_TEXT;

// An outcome with `ok` false and `failed_step` the step's sentence.
TraversalOutcome failed(const std::string& step);

// Dispatch by rule id: the required-fields prompt, the Help window; nothing for any other window.
std::optional<TraversalOutcome> traverse(const FormRunContext& context, const BlockingDialog& dialog,
                                         const FieldMaps& field_maps,
                                         const std::optional<std::string>& rejected_mapping_id);
TraversalOutcome traverse_required_fields(const FormRunContext& context, const BlockingDialog& dialog,
                                          const FieldMaps& field_maps);
TraversalOutcome traverse_data_entry_help(const FormRunContext& context, const BlockingDialog& dialog,
                                          const std::optional<std::string>& rejected_mapping_id,
                                          const FieldMaps& field_maps);

// The fields named in a dialog's preview by the sentences the highlighted-field reading writes:
// "Drake highlighted: A, B, and 2 more" gives ([A, B], 2); "Drake highlighted 3 empty fields…" gives
// ([], 3); anything else ([], 0).
std::pair<std::vector<std::string>, int> highlighted_from_preview(const std::optional<std::string>& preview);

// One press of the prompt's Cancel: its exit button (within Drake's process, only on the prompt that
// shows the required-fields sentence), a settle, and, when that prompt is still up, IDCANCEL posted to
// it and a further settle. Raises nothing; whether it worked is for the caller's next scan.
void cancel_required_fields_prompt(const DrakeDesktopPtr& desktop, const BlockingDialog& dialog);
// Up to MAX_CANCEL_PRESSES presses, each followed by a scan; true once the scan finds no dialog or one
// of another rule.
bool cancel_required_fields(const FormRunContext& context, const BlockingDialog& dialog);

// Closes every open screen, answering the required-fields prompt with Cancel on the way (up to
// CLOSE_FORMS_ROUNDS rounds); the last close's result. Raises StaleMenuError as `close_all_forms` does.
connection::CloseFormsResult close_forms_past_required_fields(const FormRunContext& context);

// Yes when a window matching the dialog existed and has been shut (the prompt by Cancel, any other
// window through its title bar, under the dismissal timer, followed by CLOSE_SETTLE_S).
bool close_matched_window(const FormRunContext& context, const BlockingDialog& dialog);

// Nothing when Drake is clear for a Skip (after every open screen was closed), else the sentence
// saying why not.
std::optional<std::string> clear_for_skip(const FormRunContext& context);
// Nothing when no dialog blocks Drake and the Data Entry menu is there, else the sentence naming what
// is in the way.
std::optional<std::string> prove_known_surface(const FormRunContext& context);

}  // namespace lumenook_desktop::automation::drake::popup_traversal
