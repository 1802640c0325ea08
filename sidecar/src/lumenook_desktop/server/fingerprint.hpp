#pragma once
// The identity of the running code, a development aid: the checkout's commit, when the process started
// and the newest sidecar source, for the start line and each accepted run's line, and the warning that
// the sources changed under a running process. Pure functions over files; any thread.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace lumenook_desktop::server::fingerprint {

struct CodeIdentity {
    std::optional<std::filesystem::path> checkout;  // the source checkout when running from a build tree
    std::chrono::system_clock::time_point loaded_at;
};
// Walks up from the executable's folder to a checkout that holds the sidecar's sources.
std::optional<std::filesystem::path> find_source_checkout(const std::filesystem::path& executable);
// First 10 characters of the checkout's current commit, read from its own files.
std::optional<std::string> read_checkout_commit(const std::filesystem::path& checkout);
// "commit=<10 chars> loaded_at=<local time> newest_source=<local time>", "unknown" where not known.
std::string code_fingerprint(const CodeIdentity& identity);
// A warning when a source file is newer than the process start, else empty.
std::optional<std::string> stale_source_message(const CodeIdentity& identity);

}  // namespace lumenook_desktop::server::fingerprint
