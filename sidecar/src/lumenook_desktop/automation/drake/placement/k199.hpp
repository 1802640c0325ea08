#pragma once
// K199 (Section 199A information) has no usable entry of its own: its Existing Forms List opens only
// from the "K199" link on a sub-screen of the owning K-1 screen (K1F, K1P or K1S). So the owning K-1
// is opened first (picked from its own list when the return holds several, asked of the back end's
// row matcher), proven by identity, and the link pressed; the K-1 stays open behind the picker. Drake
// has been seen to open another K-1 row than the one selected: a refused K-1 is closed and picked
// once more within the attempt.
//
// Every failure is an error text answered to the caller. Threading: the run's automation thread.
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/automation/drake/surface/aids.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::placement {

inline constexpr const char* WRONG_K1 = "The opened K-1 is not the one that owns this K199 group";
inline constexpr double _ROWS_LOAD_SECONDS = 4.0;
inline constexpr double _ROWS_POLL_SECONDS = 0.25;
// Shown for a parent code or a matcher action the payload or the back end left out.
inline constexpr const char* NONE_SHOWN = "<none>";

// (the surface reached, nothing) or (nothing, the error text).
std::pair<std::optional<surface::DrakeSurface>, std::optional<std::string>> navigate_to_k199_picker(
    const FormRunContext& context, const contracts::DesktopFieldGroup& group, const contracts::DesktopScreen& k199_screen);

// A K199 record id up to its first colon; empty text for no id.
std::string k199_parent_id(const std::optional<std::string>& record_id);
// The identities (handles) of all tax windows now.
std::set<std::int64_t> k199_window_hwnds(const FormRunContext& context);
// The most recent tax window not among `before`.
MaybeElement k199_new_window(const FormRunContext& context, const std::set<std::int64_t>& before);

using WindowOrError = std::pair<MaybeElement, std::optional<std::string>>;
WindowOrError confirm_open_parent(const FormRunContext& context, const contracts::DesktopFieldGroup& group,
                                  const std::string& parent_code, const contracts::DesktopScreen& parent_screen,
                                  const Element& window);
WindowOrError open_parent_record(const FormRunContext& context, const contracts::DesktopFieldGroup& group,
                                 const std::string& parent_code, const contracts::DesktopScreen& parent_screen,
                                 const Element& picker);

}  // namespace lumenook_desktop::automation::drake::placement
