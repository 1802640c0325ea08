#pragma once
// The fill passes of one form on the screen Drake reached: pass 1 writes every record's main tab,
// pass 2 (only when records carry in-form sub-screen tab values) opens the screen again, finds each
// record anew by its identity values and writes its sub-screen tab, then the top-level sub-screens
// launched from the parent form. Each pass goes to placement, which decides the record each group
// belongs to. A failure in pass 2 goes onto the result as an error: the main-tab values are stored.
//
// Raises: a failed resolve-rows call passes through; a dead launching window (`StaleMenuError` from the
// menu-tab step of a sub-screen launch) and a control gone under a write (`StaleMenuError` from the
// field writer) reach the whole-form relink. Threading: the run's automation thread.
#include <stop_token>

#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/automation/drake/surface/aids.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::surface_fill {

// Every pass of one form on a reached surface; answers the result.
FormResult& fill_form_after_surface(const FormRunContext& context, const contracts::DesktopFormResponse& payload,
                                    const contracts::DesktopScreen& screen, const surface::DrakeSurface& landed,
                                    std::stop_token cancel, FormResult& result, bool is_resume = false);
// One pass; false when it cannot start and the form must stop.
bool fill_surface_pass(const FormRunContext& context, const contracts::DesktopFormResponse& pass,
                       const contracts::DesktopScreen& screen, const surface::DrakeSurface& landed,
                       std::stop_token cancel, FormResult& result, bool is_resume, bool allow_create_records = true);
// Pass 2: the sub-screen tab values of records pass 1 stored; creates no record.
void fill_sub_screen_pass(const FormRunContext& context, const contracts::DesktopFormResponse& payload,
                          const contracts::DesktopScreen& screen, std::stop_token cancel, FormResult& result);

}  // namespace lumenook_desktop::automation::drake::surface_fill
