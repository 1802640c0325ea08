#include "lumenook_desktop/server/config.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#ifdef _WIN32
#include "platform/windows/wide_text.hpp"
#endif

namespace lumenook_desktop::server::config {

namespace {

std::string lower_trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    std::string out(text.substr(first, last - first + 1));
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::optional<long long> parse_decimal(std::string_view text) {
    long long value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

EnvLookup process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
#ifdef _WIN32
        // The UTF-16 environment, as UTF-8: the narrow one is in the system's code page.
        const wchar_t* value = _wgetenv(platform::windows::widen(name).c_str());
        if (!value) return std::nullopt;
        return platform::windows::narrow(value);
#else
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
#endif
    };
}

tl::expected<EntrySettings, StartRefusal> read_entry_settings(const EnvLookup& env) {
    EntrySettings settings;
    settings.token = env("SIDECAR_TOKEN").value_or("");

    const auto port_text = env("SIDECAR_PORT").value_or("0");
    const auto port = parse_decimal(port_text);
    if (!port || *port < 0 || *port > 65535) {
        return tl::unexpected(
            StartRefusal{fmt::format("SIDECAR_PORT must be a port number from 0 to 65535, got '{}' — aborting",
                                     port_text)});
    }
    settings.port = static_cast<int>(*port);
    settings.bind = env("SIDECAR_BIND").value_or("127.0.0.1");

    if (settings.bind != "127.0.0.1") {
        return tl::unexpected(
            StartRefusal{fmt::format("Sidecar must bind to 127.0.0.1, got '{}' — aborting", settings.bind)});
    }
    // A blank token is no token: the header that would carry it loses its blanks, so no request could
    // ever match it.
    if (settings.token.find_first_not_of(" \t\r\n\f\v") == std::string::npos) {
        return tl::unexpected(StartRefusal{"SIDECAR_TOKEN not set — aborting for security"});
    }
    if (const auto level = env("SIDECAR_LOG_LEVEL"); level && !level->empty()) {
        const auto parsed = logging::parse_level(*level);
        if (!parsed) {
            return tl::unexpected(StartRefusal{fmt::format(
                "SIDECAR_LOG_LEVEL must be DEBUG, INFO, WARNING, ERROR or CRITICAL, got '{}' — aborting", *level)});
        }
        settings.log_level = *parsed;
    }
    return settings;
}

bool log_payloads_enabled(const EnvLookup& env) {
    const auto value = env("SIDECAR_LOG_PAYLOADS");
    if (!value) return false;
    const auto word = lower_trimmed(*value);
    return word == "1" || word == "on" || word == "raw" || word == "yes" || word == "true" || word == "debug";
}

int log_payload_max_chars(const EnvLookup& env) {
    constexpr int kDefault = 20000;
    const auto value = env("SIDECAR_LOG_PAYLOAD_MAX_CHARS");
    if (!value) return kDefault;
    const auto parsed = parse_decimal(lower_trimmed(*value));
    if (!parsed) return kDefault;
    return static_cast<int>(std::clamp<long long>(*parsed, 1000, 1'000'000'000));
}

}  // namespace lumenook_desktop::server::config
