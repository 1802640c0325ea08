#include "platform/headless/control.hpp"

#include <string>

#include <common/json.hpp>

namespace lumenook_desktop_lib::platform::headless {

void run_control_channel(HeadlessDesktop& desktop, std::istream& in, std::ostream& out) {
    std::string line;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto message = lumenook::common::parse_ordered_json(line);
        if (!message || !message->is_object()) {
            out << Json{{"ok", false}, {"value", "control: not a JSON object"}}.dump() << std::endl;
            continue;
        }
        if (auto it = message->find("exit"); it != message->end()) {
            desktop.exit(it->is_number_integer() ? it->get<int>() : 0);
            return;
        }
        const auto window = message->value("window", std::string("main"));
        const auto command = message->value("command", std::string());
        Json args = message->contains("args") ? (*message)["args"] : Json::object();
        const InvokeAnswer answer = desktop.invoke(window, command, std::move(args)).get();
        out << json_wire_text(Json{{"ok", answer.ok}, {"value", answer.value}}) << std::endl;
    }
    desktop.exit(0);
}

}  // namespace lumenook_desktop_lib::platform::headless
