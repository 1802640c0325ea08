#include "platform/single_instance.hpp"

#include <common/json.hpp>

namespace lumenook_desktop_lib::platform {

std::string hand_off_text(const HandOff& hand_off) {
    using lumenook::common::Json;  // not the desktop seam's ordered `platform::Json`
    // Arguments are bytes; any that are not UTF-8 are of no use to the running instance anyway.
    return Json{{"args", hand_off.args}, {"cwd", hand_off.cwd}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

tl::expected<HandOff, std::string> read_hand_off(std::string_view text) {
    auto message = lumenook::common::parse_json(text);
    if (!message) return tl::unexpected("not JSON: " + message.error().message);
    if (!message->is_object()) return tl::unexpected(std::string("not a JSON object"));
    HandOff out;
    const auto args = message->find("args");
    if (args == message->end() || !args->is_array()) return tl::unexpected(std::string("\"args\" is not a list"));
    for (const auto& arg : *args) {
        if (!arg.is_string()) return tl::unexpected(std::string("\"args\" holds a value that is not a text"));
        out.args.push_back(arg.get<std::string>());
    }
    const auto cwd = message->find("cwd");
    if (cwd == message->end() || !cwd->is_string()) return tl::unexpected(std::string("\"cwd\" is not a text"));
    out.cwd = cwd->get<std::string>();
    return out;
}

}  // namespace lumenook_desktop_lib::platform
