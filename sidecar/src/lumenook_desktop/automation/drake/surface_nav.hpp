#pragma once
// Getting Drake onto a form's screen and saying what it actually opened: the shortcut that reuses an
// open Name and Address screen, the close-check-navigate route every other form takes, the resume test
// that decides whether a paused form can go on where Drake stands, and the clearing of a stray
// View/Print window (Ctrl+V in Drake is the View accelerator, not paste: a preparer who pastes a value
// opens the read-only View/Print window over Data Entry, and navigation then finds nothing it knows).
//
// Raises: nothing of its own; `StaleMenuError` that survives its one relink becomes the non-retryable
// lost-connection error on the result. Threading: the run's automation thread.
#include <optional>
#include <stop_token>
#include <string>

#include "lumenook_desktop/adapters.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/automation/drake/surface/aids.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::surface_nav {

inline constexpr const char* NAME_ADDRESS_FORM_CODE = "1";
inline constexpr const char* NAME_ADDRESS_SIGNAL_KEY = "1 - Name and Address";
inline constexpr const char* NARRATE_CLOSING = "closing open forms";
inline constexpr const char* NARRATE_OPENING = "opening the screen in Drake";
// Said once the screen is reached, so that the run's status no longer reads "opening" while the
// values go in (the longest part of a form).
inline constexpr const char* NARRATE_ENTERING = "entering the values";

// Closes a View/Print window covering Data Entry; a failure is logged and ignored.
void clear_view_print(const FormRunContext& context);
// The open Name and Address screen of form "1", when it can be filled without navigating; changes
// nothing in Drake.
std::optional<surface::DrakeSurface> try_reuse_active_name_address_surface(const FormRunContext& context,
                                                                           const contracts::DesktopFormResponse& payload,
                                                                           const contracts::DesktopScreen& screen);
// Closes what is open (past required-fields prompts), checks for a blocking dialog and navigates.
// Nothing when the form cannot go on; the result then says why (an error or a pause).
std::optional<surface::DrakeSurface> navigate_to_form_surface(const FormRunContext& context,
                                                              const contracts::DesktopFormResponse& payload,
                                                              const contracts::DesktopScreen& screen,
                                                              std::stop_token cancel, FormResult& result,
                                                              const std::string& phase = PAUSE_PHASE_POST_CLOSE,
                                                              const adapters::Narration& narrate = {});
// True when filling can go on where Drake stands, without closing or navigating.
bool surface_matches_paused_form(const FormRunContext& context, const surface::DrakeSurface& landed,
                                 const contracts::DesktopFormResponse& payload, const contracts::DesktopScreen& screen);

}  // namespace lumenook_desktop::automation::drake::surface_nav
