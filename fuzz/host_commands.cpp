// The host's command decoding: the arguments object a page sends, decoded into each kind of parameter
// the commands declare. A mismatch is refused with the "invalid args" text the call is answered with.
#include <common/json.hpp>

#include "commands/auth.hpp"
#include "commands/command_table.hpp"

#include "fuzz_checks.hpp"

using namespace lumenook_desktop_lib::commands;
namespace fuzz = lumenook::fuzz;

namespace {

template <class T>
void decode(const Json& args, std::string_view key) {
    const auto required_value = decode_param(args, "fuzz_command", required<T>(key));
    if (!required_value) fuzz::require_clear_error(required_value.error());
    const auto optional_value = decode_param(args, "fuzz_command", optional<T>(key));
    if (!optional_value) fuzz::require_clear_error(optional_value.error());
    fuzz::require(optional_value.has_value() || !required_value.has_value(),
                  "a value taken as required is refused as optional");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The page's message: the arguments are one JSON object (anything else is refused before decoding).
    const auto args = lumenook::common::parse_json(fuzz::as_text(data, size));
    if (!args || !args->is_object()) return 0;
    std::vector<std::string> keys{"absent"};
    for (const auto& [key, value] : args->items()) keys.push_back(key);
    for (const auto& key : keys) {
        decode<std::string>(*args, key);
        decode<bool>(*args, key);
        decode<double>(*args, key);
        decode<std::uint8_t>(*args, key);
        decode<std::uint16_t>(*args, key);
        decode<std::uint32_t>(*args, key);
        decode<std::uint64_t>(*args, key);
        decode<std::int32_t>(*args, key);
        decode<std::int64_t>(*args, key);
        decode<std::vector<std::string>>(*args, key);
        decode<std::vector<std::optional<std::int64_t>>>(*args, key);
        decode<Json>(*args, key);
        decode<auth::LoginCredentials>(*args, key);
    }
    return 0;
}
