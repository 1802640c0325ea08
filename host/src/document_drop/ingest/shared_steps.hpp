#pragma once
// Small steps the intake's passes and its staging share, for ingest/ alone: lower-casing ASCII letters
// only (names and suffixes compare that way whatever the user's language), taking the database lock as
// an ingest result, and a store refusal as an ingest error.
#include <string>
#include <string_view>
#include <utility>

#include "document_drop/runtime/state.hpp"

namespace lumenook_desktop_lib::document_drop::ingest::detail {

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

inline runtime::IngestResult<db::SharedConnection::Guard> lock_database(const db::DocumentDropConnection& database) {
    auto guard = database->lock();
    if (!guard) return tl::unexpected(runtime::IngestError::database(guard.error()));
    return std::move(*guard);
}

inline runtime::IngestError ingest_store_failure(const persistence::LifecycleError& error) {
    return runtime::IngestError::database_text(error.display());
}

}  // namespace lumenook_desktop_lib::document_drop::ingest::detail
