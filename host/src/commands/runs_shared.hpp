#pragma once
// Inside the run family only: what runs.cpp and runs_documents.cpp share, the family's logger and the
// readers of a sidecar reply's text and flag fields (for `read_required_field`).
#include <string>

#include <tl/expected.hpp>

#include <common/json_record.hpp>

#include "commands/command_table.hpp"
#include "commands/runs.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::commands::runs {

inline const logging::Logger log{kLogTarget};

inline tl::expected<std::string, std::string> text(const Json& v) { return lumenook::common::read_json_text(v); }
inline tl::expected<bool, std::string> flag(const Json& v) { return lumenook::common::read_json_flag(v); }

}  // namespace lumenook_desktop_lib::commands::runs
