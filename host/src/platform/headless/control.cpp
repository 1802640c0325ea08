#include "platform/headless/control.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>

#include <common/json.hpp>

namespace lumenook_desktop_lib::platform::headless {
namespace {

// Each reply goes out as one write of its whole line, so a reader never sees half of one.
void send(std::ostream& out, std::string reply) {
    reply += '\n';
    out.write(reply.data(), static_cast<std::streamsize>(reply.size()));
    out.flush();
}

std::string refusal(std::string_view why) { return Json{{"ok", false}, {"value", std::string(why)}}.dump(); }

// Reads the member `key` into `out` when it is there; the refusal's text when it is not a string.
std::optional<std::string> text_member(const Json& message, const char* key, std::string& out) {
    const auto it = message.find(key);
    if (it == message.end()) return std::nullopt;
    if (!it->is_string()) return fmt::format("control: \"{}\" must be a string", key);
    out = it->get<std::string>();
    return std::nullopt;
}

}  // namespace

void run_control_channel(HeadlessDesktop& desktop, std::istream& in, std::ostream& out) {
    std::string line;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto message = lumenook::common::parse_ordered_json(line);
        if (!message || !message->is_object()) {
            send(out, refusal("control: not a JSON object"));
            continue;
        }
        if (auto it = message->find("exit"); it != message->end()) {
            desktop.exit(it->is_number_integer() ? it->get<int>() : 0);
            return;
        }
        std::string window = "main";
        std::string command;
        if (auto refused = text_member(*message, "window", window)) {
            send(out, refusal(*refused));
            continue;
        }
        if (auto refused = text_member(*message, "command", command)) {
            send(out, refusal(*refused));
            continue;
        }
        Json args = message->contains("args") ? (*message)["args"] : Json::object();
        const InvokeAnswer answer = desktop.invoke(window, command, std::move(args)).get();
        send(out, json_wire_text(Json{{"ok", answer.ok}, {"value", answer.value}}));
    }
    desktop.exit(0);
}

}  // namespace lumenook_desktop_lib::platform::headless
