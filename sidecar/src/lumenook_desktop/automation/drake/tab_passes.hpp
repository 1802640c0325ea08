#pragma once
// Splitting a form's payload into its fill passes. Drake saves only the tab in front when a screen
// closes, so a screen whose records also carry values for an in-form sub-screen tab is gone over
// twice: pass 1 writes each record's main tab (where the identity fields live), pass 2 finds each
// record again by those identity values and writes its sub-screen tab. Both passes carry every group
// in the order received: the back end's row matcher remembers the rows it already handed out, so
// leaving a group out could give one row to two records.
// Pure functions over the payload; no Drake access.
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::tab_passes {

// True when the group carries sub-screen tab values.
bool group_has_sub_screen_values(const contracts::DesktopFieldGroup& group);
// True when any row or instance group carries sub-screen tab values.
bool has_sub_screen_values(const contracts::DesktopFormResponse& payload);
// Pass 1: every group without its sub-screen values; top-level values and group order unchanged.
contracts::DesktopFormResponse main_tab_pass(const contracts::DesktopFormResponse& payload);
// Pass 2: every group keeps only its identity values (those the record check and the row matcher read)
// and all its sub-screen values; the top-level values are emptied.
contracts::DesktopFormResponse sub_screen_pass(const contracts::DesktopFormResponse& payload);

}  // namespace lumenook_desktop::automation::drake::tab_passes
