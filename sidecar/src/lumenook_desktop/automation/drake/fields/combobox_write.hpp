#pragma once
// The drop-down writer: a ladder of strategies, cheapest first, built lazily so that the item list is
// read only once the free attempt failed; a strategy counts when the drop-down then has a real item
// selected for the value's short code. A selection made through UI Automation sends no key and no
// focus loss, so it is committed with the focus-free TAB commit; the typing rungs end in ENTER and
// commit themselves. Typing is posted to Drake's window after WPF's focus moved to the drop-down.
// The strategy that committed each AutomationId is remembered for the process and tried first next
// time; a strategy that fails is forgotten at once.
// Threading: the write's own thread; the strategy memory is process-wide behind a mutex.
#include <optional>
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/fields/types.hpp"

namespace lumenook_desktop::automation::drake::fields {

void _write_combobox(const DrakeDesktop& desktop, const Element& control, const std::string& value,
                     const std::optional<std::string>& auto_id, const AbortCheck& aborted);
// The remembered strategy of an AutomationId, for tests and logs.
std::optional<std::string> remembered_combobox_strategy(const std::string& auto_id);
void forget_combobox_strategies();

}  // namespace lumenook_desktop::automation::drake::fields
