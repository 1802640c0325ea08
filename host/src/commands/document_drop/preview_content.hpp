#pragma once
// A staged copy's content for the preview, after the preview's checks: the signed-in tenant's file,
// staged or duplicate-warned, its copy inside the staging folder and at most 30 MiB. The command sends
// it as JSON; the page's own fetch gets the bytes as they are (commands/page_fetch.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app.hpp"
#include "error.hpp"
#include "uuid.hpp"

namespace lumenook_desktop_lib::commands::document_drop {

struct PreviewContent {
    std::string display_name;
    std::optional<std::string> mime_type;
    std::vector<std::uint8_t> bytes;
};

AppResult<PreviewContent> read_preview_content(AppHandle& app, const Uuid& logical_document_id);

}  // namespace lumenook_desktop_lib::commands::document_drop
