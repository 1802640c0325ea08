#pragma once
// Shared by the run worker's two source files only.
#include <string>

#include "lumenook_desktop/logging.hpp"
#include "lumenook_desktop/server/client.hpp"

namespace lumenook_desktop::server::runner::detail {

const logging::Logger& log();

// Unwinds the run to its guard: a back-end call failed, or the adapter raised.
struct GuardFailure {
    std::string text;
    std::optional<client::BackendError> backend;
};

// The terminal result could not be posted after its retries; this one leaves the run.
struct TerminalPostFailed {
    client::BackendError error;
};

template <class T>
T must(client::Result<T> result) {
    if (!result) throw GuardFailure{result.error().message, result.error()};
    return std::move(*result);
}

std::string join(const std::vector<std::string>& parts, const std::string& separator);

}  // namespace lumenook_desktop::server::runner::detail
