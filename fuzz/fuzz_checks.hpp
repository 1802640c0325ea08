#pragma once
// What every fuzz target checks besides "no crash, no hang, no sanitizer report": a refusal is a clear
// error, a text that says something and that a reply or a log line can carry (valid UTF-8).
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumenook::fuzz {

[[noreturn]] inline void fail(std::string_view what) {
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void require(bool condition, std::string_view what) {
    if (!condition) fail(what);
}

// Writing the text as JSON refuses bytes that are not UTF-8.
inline void require_utf8(std::string_view text, std::string_view what) {
    try {
        (void)nlohmann::json(std::string(text)).dump();
    } catch (const nlohmann::json::exception&) {
        fail(what);
    }
}

inline void require_clear_error(std::string_view message) {
    require(!message.empty(), "a refusal without a message");
    require_utf8(message, "a refusal whose message is not UTF-8");
}

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace lumenook::fuzz
