#include "commands/page_fetch.hpp"

#include <charconv>

#include "commands/document_drop/preview_content.hpp"
#include "commands/drake_documents.hpp"
#include "uuid.hpp"

namespace lumenook_desktop_lib::commands {

namespace {

using platform::PageFetchAnswer;

std::optional<std::string> single(const platform::PageFetch& request, std::string_view key) {
    std::optional<std::string> found;
    for (const auto& [name, value] : request.query) {
        if (name != key) continue;
        if (found) return std::nullopt;  // given twice: which one was meant is unknown
        found = value;
    }
    return found;
}

PageFetchAnswer bytes_answer(std::string mime_type, std::vector<std::uint8_t> body) {
    return {PageFetchAnswer::Status::Ok, std::move(mime_type), std::move(body)};
}

PageFetchAnswer preview(AppHandle& app, const platform::PageFetch& request) {
    const auto id_text = single(request, "id");
    const auto id = id_text ? Uuid::parse(*id_text) : std::nullopt;
    if (!id) return {};
    auto content = document_drop::read_preview_content(app, *id);
    if (!content) return {};
    return bytes_answer(content->mime_type.value_or("application/octet-stream"), std::move(content->bytes));
}

PageFetchAnswer drake_document(AppHandle& app, const platform::PageFetch& request) {
    const auto year_text = single(request, "taxYear");
    const auto path = single(request, "path");
    if (!year_text || !path) return {};
    std::int32_t tax_year = 0;
    const auto* end = year_text->data() + year_text->size();
    if (auto [at, ec] = std::from_chars(year_text->data(), end, tax_year); ec != std::errc() || at != end) return {};
    std::vector<std::string> manual_roots;
    for (const auto& [name, value] : request.query)
        if (name == "manualRoot") manual_roots.push_back(value);
    auto content = drake_documents::read_drake_document_content(app, tax_year, manual_roots, *path, "");
    if (!content) return {};
    return bytes_answer("application/octet-stream", std::move(content->bytes));
}

}  // namespace

PageFetchAnswer answer_page_fetch(AppHandle& app, const platform::PageFetch& request) {
    if (request.path == "/host/document-drop/preview") return preview(app, request);
    if (request.path == "/host/drake-documents/file") return drake_document(app, request);
    return {};
}

}  // namespace lumenook_desktop_lib::commands
