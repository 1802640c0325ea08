#pragma once
// Repairing the cabinet column when the "Search Working Cabinet" tab was left in front (Drake
// Documents remembers the tab across restarts, and then "FrmTreeView" is not in the tree at all).
// The tab strip is owner-drawn, without UI Automation children and with an AutomationId that is a
// window handle changing between launches: it is found by geometry beneath the column and pressed
// by a click posted at a fraction of its width. The fraction that worked is remembered per strip
// width for the sidecar's life, so every later repair at that width is one click.
// Threading: the one Drake operation's worker; the learned offsets sit behind their own mutex, since
// a worker abandoned by a runner's time-out may still repair while the next operation starts.
#include <optional>
#include <string>
#include <utility>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::documents::roster {

inline constexpr int PANE_WALK_DEPTH = 14;
inline constexpr double TAB_OFFSETS[] = {0.2, 0.1, 0.35};
inline constexpr double PAUSE_AFTER_TAB_CLICK = 0.4;
inline constexpr double TREE_WAIT_SECONDS = 3.0;
inline constexpr double TREE_POLL_SECONDS = 0.2;

// Up to TREE_WAIT_SECONDS for "FrmTreeView" with at least one tree item (a full lookup on the first
// tick and every 5th after it, the native lookup alone on the others). At least one tick runs.
MaybeElement wait_for_tree(const DrakeDesktop& desktop, const Element& window);
// The Working Cabinet tree pane and an empty phrase, or no pane and a failure phrase.
std::pair<MaybeElement, std::string> switch_to_working_cabinet_tab(const DrakeDesktop& desktop, const Element& window);
// The fraction learned for a strip width, for tests and logs.
std::optional<double> learned_tab_offset(int strip_width);
void forget_learned_tab_offsets();

}  // namespace lumenook_desktop::automation::drake::documents::roster
