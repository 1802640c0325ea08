#pragma once
// Drake's refusal of a copy: a dialog inside the Drake Documents window. Only a window that appeared
// after the Ctrl+C counts, so an unrelated dialog the preparer left open is neither read nor closed.
// Threading: the one Drake operation's worker.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::documents::transfer {

// The handles of the Window-type descendants of the window.
std::set<std::int64_t> dialog_handles(const Element& window);
// The first Window-type descendant not among `before` that shows any text: its text (the trimmed
// texts of its Text descendants joined by blanks, else its title), after dismissing it with its
// first "OK", "Cancel" or "Close" button. Nothing when there is none.
std::optional<std::string> take_refusal(const Element& window, const std::set<std::int64_t>& before);

}  // namespace lumenook_desktop::automation::drake::documents::transfer
