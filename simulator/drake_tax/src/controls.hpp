#pragma once
// Internal to the Drake model: how a tax screen's controls take keys, pattern calls and focus changes,
// and what Drake stores from them (the rules are listed beside ControlModel in drake_tax.hpp).
#include <functional>
#include <memory>
#include <string>

#include "simulator/drake_tax/drake_tax.hpp"

namespace lumenook::simulator::drake_tax::controls {

// One open screen's controls: the enable rules run over all of them, a refused value raises Help.
struct ScreenState;

std::shared_ptr<ScreenState> make_screen_state(std::weak_ptr<Desktop> desktop,
                                               std::function<void(const std::string& message)> raise_help);

// Gives a freshly added control its behaviour. `node` is already on the desktop.
void attach(const std::shared_ptr<ScreenState>& screen, const NodePtr& node, const ControlModel& model);

// Switches controls on or off by their enable rules (after the controls are attached).
void apply_enable_rules(ScreenState& screen);

// A text box's or drop-down's stored text; "1"/"0" for a check box or radio button.
std::string stored_text(const Node& node);

}  // namespace lumenook::simulator::drake_tax::controls
