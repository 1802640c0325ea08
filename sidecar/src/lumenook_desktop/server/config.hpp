#pragma once
// What the sidecar is told by its environment (it reads no arguments and no configuration file), and
// the version constants it speaks.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::server::config {

inline constexpr std::string_view SIDECAR_VERSION = "0.1.0";
inline constexpr std::string_view PROTOCOL_VERSION = "1";
inline constexpr std::string_view SCHEMA_VERSION = "1";

// An environment lookup: the variable's value, or empty when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
EnvLookup process_environment();

// What the entry needs before it serves. The token is read once and never again.
struct EntrySettings {
    int port = 0;
    std::string bind = "127.0.0.1";
    std::string token;
    logging::Level log_level = logging::Level::Debug;
};

// The refusal to start: the error line to write and exit status 1.
struct StartRefusal {
    std::string message;
};

// Reads SIDECAR_TOKEN, SIDECAR_PORT, SIDECAR_BIND and SIDECAR_LOG_LEVEL and refuses, in this order, a port
// that is not a decimal number, a bind address other than 127.0.0.1, a missing token and a level that is
// not one of the known names.
tl::expected<EntrySettings, StartRefusal> read_entry_settings(const EnvLookup& env);

// Back-end body logging (SIDECAR_LOG_PAYLOADS, SIDECAR_LOG_PAYLOAD_MAX_CHARS); read at every request.
bool log_payloads_enabled(const EnvLookup& env);
int log_payload_max_chars(const EnvLookup& env);

}  // namespace lumenook_desktop::server::config
