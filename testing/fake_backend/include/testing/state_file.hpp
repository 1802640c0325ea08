#pragma once
// The stand-in back end's state on disk: one JSON document, replaced whole on every write, so that a
// stand-in stopped or killed at any moment leaves either the previous state or the new one. The file
// holds tokens and uploaded documents: only its owner may read it.
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace lumenook::testing {

// The state kept in `file`; none when there is no such file. The error says why it cannot be used.
tl::expected<std::optional<nlohmann::json>, std::string> read_state_file(const std::filesystem::path& file);

// Writes `state` to a neighbour of `file`, flushes it to disk and renames it over `file`.
tl::expected<void, std::string> write_state_file(const std::filesystem::path& file, const nlohmann::json& state);

}  // namespace lumenook::testing
