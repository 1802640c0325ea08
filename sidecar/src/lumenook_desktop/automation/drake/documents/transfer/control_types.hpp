#pragma once
// The UI Automation control types the portal copy's walks compare with, shared by its source files.
#include "platform/uia.hpp"

namespace lumenook_desktop::automation::drake::documents::transfer {

inline const platform::uia::ControlTypeId kListItem = platform::uia::known_control_types().at("ListItem");
inline const platform::uia::ControlTypeId kText = platform::uia::known_control_types().at("Text");
inline const platform::uia::ControlTypeId kWindow = platform::uia::known_control_types().at("Window");

}  // namespace lumenook_desktop::automation::drake::documents::transfer
