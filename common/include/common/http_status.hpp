#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lumenook::common {

// The standard reason phrase of an HTTP status code ("Conflict" for 409), or nothing when the code has
// none.
std::optional<std::string_view> http_reason_phrase(int status);

// A status as people read it: "409 Conflict", or "599 <unknown status code>" when it has no phrase.
std::string http_status_display(int status);

// A success status: 200 to 299.
inline bool is_success_status(int status) { return status >= 200 && status <= 299; }

}  // namespace lumenook::common
