#pragma once
// Check boxes, radio buttons and spinners. A pattern call comes first; the last-resort click goes to
// the control's own window as a posted click when it has one, else through the click guard (a real
// click only where Drake's control is on top), else the write fails with the reason: a real click can
// land on any window above Drake.
// Threading: the write's own thread.
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/fields/types.hpp"

namespace lumenook_desktop::automation::drake::fields {

void _write_checkbox(const DrakeDesktop& desktop, const Element& control, const std::string& value);
void _write_radio(const DrakeDesktop& desktop, const Element& control, const std::string& value,
                  const AbortCheck& aborted = {});
void _write_spinner(const Element& control, const std::string& value);

}  // namespace lumenook_desktop::automation::drake::fields
