#pragma once
// Finding each field's control: one index from AutomationId to live control per pass (the first in
// document order wins where Drake repeats an id), and the resolution of a field to its control or to
// the outcome that settles it without a write (no value, no control, an unsupported type, data the
// skip rule keeps).
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/fields/types.hpp"

namespace lumenook_desktop::automation::drake::fields {

inline const std::set<std::string> INPUT_TYPES = {"Edit", "Spinner", "CheckBox", "ComboBox", "RadioButton"};
inline constexpr int INDEX_WALK_DEPTH = 10;

using ControlIndex = std::map<std::string, Element>;

// One cached enumeration of the window's descendants; an empty answer is not believed and the tree
// is walked instead (with a warning), as it is without the enumeration.
ControlIndex _index_controls_by_aid(const Element& window);
// The field's control with the value it is given (`entry_value`), or the outcome that settles it: a
// skip, a control not found, or a value refused before anything is written.
std::variant<ResolvedFieldControl, FieldOutcome> _resolve_field_control(const ControlIndex& index,
                                                                       const ExecutableField& field);
// An explicit clear carries override-if-filled; a value of blanks and mask characters otherwise means
// nothing to write.
bool is_explicit_clear(const ExecutableField& field);
bool has_nothing_to_write(const ExecutableField& field);
// The three-tier lookup with the walk limited to `depth_limit` less `depth`.
MaybeElement _find_by_aid(const Element& element, const std::string& auto_id, int depth = 0,
                          int depth_limit = INDEX_WALK_DEPTH);

}  // namespace lumenook_desktop::automation::drake::fields
