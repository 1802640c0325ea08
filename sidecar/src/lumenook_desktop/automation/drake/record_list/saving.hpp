#pragma once
// Saving a list screen and getting back to it. A `grid_detail` list exposes Save instead of a close
// button, and Save is what commits its rows and closes the screen; after each record the filled
// detail is closed to uncover the list again.
//
// A Save whose screen is still open after the timeout is not counted as saved: the live dialog check
// runs, a dialog it finds goes to the pause controller (the result is marked paused with it), and
// either way the save answers failure ("Save invoked but tax screen still open after 8.0s"), so that
// the caller takes its save-failure path.
//
//   record_list::SaveWatch watch{.pause = ctx.pause.get(), .result = &result, .form_code = form.form_code};
//   if (auto saved = record_list::commit_grid_list(desktop, menu, list_window, list, watch); !saved.ok)
//       result.add_error("Grid save failed: " + *saved.error);
//
// Threading: the run's automation thread; waits on the desktop's Clock. None raises.
#include <optional>
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/automation/drake/record_list/locate.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::dialogs {
class PauseController;
}

namespace lumenook_desktop::automation::drake::record_list {

// Where a Save whose screen stayed open reports a dialog holding it. Borrowed for the call; without a
// pause controller and a result no dialog can be reported, and the save simply fails.
struct SaveWatch {
    dialogs::PauseController* pause = nullptr;
    FormResult* result = nullptr;
    std::string phase = PAUSE_PHASE_POST_FIELD_WRITE;
    std::optional<std::string> form_code{};
};

struct ActiveSaveAnswer {
    bool ok = false;
    std::optional<std::string> error{};
    bool pressed = false;  // whether Save was pressed
};

// The window to search for the list next: the list window when it is active or the grid shows on the
// active window (one native lookup, no walk); else the detail on top is closed by ESC first.
MaybeElement restore_grid_list_surface(const DrakeDesktop& desktop, const MaybeElement& menu,
                                       const MaybeElement& list_window,
                                       const std::optional<std::string>& grid_aid = std::nullopt);
// Presses the list's Save on the restored list surface and waits for the list window to close.
ListAnswer commit_grid_list(const DrakeDesktop& desktop, const MaybeElement& menu, const MaybeElement& list_window,
                            const contracts::DesktopRecordListConfig& record_list, const SaveWatch& watch = {},
                            double timeout = SAVE_SETTLE_TIMEOUT);
// For a run that ended on a list screen: Save on the active (else the last) tax window when it has
// one; (true, nothing, false) when there is nothing to save.
ActiveSaveAnswer commit_active_grid_list_if_present(const DrakeDesktop& desktop, const MaybeElement& menu,
                                                    const SaveWatch& watch = {},
                                                    const std::string& save_aid = DEFAULT_SAVE_AID,
                                                    double timeout = SAVE_SETTLE_TIMEOUT);

}  // namespace lumenook_desktop::automation::drake::record_list
