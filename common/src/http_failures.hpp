#pragma once
// The failures both HTTP clients word alike, so that a caller or a log reads the same on every platform.
// Private to common/.
#include <filesystem>
#include <string>

#include "common/http_client.hpp"

namespace lumenook::common::http_failures {

inline HttpError aborted() { return {HttpErrorKind::Aborted, "the transfer was aborted"}; }

inline HttpError unreadable(const std::filesystem::path& file) {
    return {HttpErrorKind::Io, "cannot read " + file.string()};
}

}  // namespace lumenook::common::http_failures
