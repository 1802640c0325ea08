#pragma once
// The three hidden JSON files that mark the visible folder tree as the host's own: ".lumenook-tenant.json"
// in a tenant folder (found again by its account and business ids), ".lumenook-client.json" in a client
// folder (written, never read: client folders are found through `client_manifests`) and
// ".lumenook-batch.json" in a batch folder (found again by its batch id, also after the user moved or
// renamed the folder); their writer and readers, and the rows that record where and what was written.
//
// Text form: "{", each member on its own line with two spaces of indent, members in their fixed order,
// every member written (an absent value as null), no line feed after the closing "}". A file is written
// under "<name>.tmp" beside its target, flushed, renamed over the target and then hidden (a no-op where
// names beginning with "." are hidden already).
//
// Threading: the writers and readers block; they run on the maintenance job, one at a time, and keep no
// state. The row operations take a connection the caller has locked.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "document_drop/db/sqlite.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/persistence/vocabulary.hpp"
#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::document_drop::folders {

using persistence::BatchLifecycleState;
using persistence::DestinationMode;
using persistence::StoreResult;
using persistence::TenantScope;

// A file-system failure as the text of the folder tree's errors, the manifests' and the organization's.
inline std::string fs_text(const platform::FsError& error) { return error.description; }

inline constexpr std::string_view kTenantManifestName = ".lumenook-tenant.json";
inline constexpr std::string_view kClientManifestName = ".lumenook-client.json";
inline constexpr std::string_view kBatchManifestName = ".lumenook-batch.json";
inline constexpr std::uint32_t kManifestVersion = 1;

struct TenantManifest {
    std::uint32_t manifest_version = kManifestVersion;
    std::string account_id;
    std::string business_id;
    std::string business_name;  // as used in the tenant folder's name
    Uuid device_id;
    std::string created_at;     // milliseconds since 1970, decimal text
    friend bool operator==(const TenantManifest&, const TenantManifest&) = default;
};

struct ClientManifest {
    std::uint32_t manifest_version = kManifestVersion;
    std::string client_id;
    std::string created_at;
    friend bool operator==(const ClientManifest&, const ClientManifest&) = default;
};

struct BatchManifest {
    std::uint32_t manifest_version = kManifestVersion;
    Uuid local_batch_id;
    std::string short_batch_id;
    DestinationMode destination_mode = DestinationMode::Unassigned;
    BatchLifecycleState lifecycle_state = BatchLifecycleState::Queued;
    Uuid correlation_id;
    std::optional<std::string> client_id;
    std::optional<std::uint16_t> tax_year;          // existing-client destinations only
    std::optional<Uuid> server_session_id;          // the new client's session, once the hand-off holds it
    std::string created_at;
    friend bool operator==(const BatchManifest&, const BatchManifest&) = default;
    // Equal in everything but the time of writing: a rewrite would change nothing else.
    bool same_content(const BatchManifest& other) const;
};

// The text forms.
std::string format_tenant_manifest(const TenantManifest& manifest);
std::string format_client_manifest(const ClientManifest& manifest);
std::string format_batch_manifest(const BatchManifest& manifest);

// Readers: one JSON object (members in any order, unknown ones skipped, a repeated one refused, a
// missing required one named) or an array of the values in member order; nothing but white space after
// it. The error is the parser's text.
tl::expected<TenantManifest, std::string> parse_tenant_manifest(std::string_view text);
tl::expected<BatchManifest, std::string> parse_batch_manifest(std::string_view text);
// The file read whole and parsed; a read failure is the system's text.
tl::expected<TenantManifest, std::string> read_tenant_manifest(platform::FileSystem& fs, const std::filesystem::path& file);
tl::expected<BatchManifest, std::string> read_batch_manifest(platform::FileSystem& fs, const std::filesystem::path& file);

// Where a manifest was written and the SHA-256 of exactly the bytes written (64 lower-case hex digits).
struct ManifestWriteResult {
    std::filesystem::path path;
    std::string content_hash;
};

// Creates the folder with its parents, writes the text under "<name>.tmp", flushes it, renames it over
// "<name>" and hides it. The system's text on failure (a partial ".tmp" may stay; an earlier manifest
// stays whole).
tl::expected<ManifestWriteResult, std::string> write_manifest_file(platform::FileSystem& fs,
                                                                   const std::filesystem::path& folder,
                                                                   std::string_view file_name, std::string_view text);
tl::expected<ManifestWriteResult, std::string> write_tenant_manifest(platform::FileSystem& fs,
                                                                     const std::filesystem::path& folder,
                                                                     const TenantManifest& manifest);
tl::expected<ManifestWriteResult, std::string> write_client_manifest(platform::FileSystem& fs,
                                                                     const std::filesystem::path& folder,
                                                                     const ClientManifest& manifest);
tl::expected<ManifestWriteResult, std::string> write_batch_manifest(platform::FileSystem& fs,
                                                                    const std::filesystem::path& folder,
                                                                    const BatchManifest& manifest);

// The hidden attribute on its own, through the file system (which does nothing where a leading "."
// hides); a failure is ignored: the manifest is written all the same.
void set_hidden_attribute(platform::FileSystem& fs, const std::filesystem::path& file);

// Whether the folder's batch manifest names this batch: no when the folder has none; the read or parse
// failure's text otherwise. Only `localBatchId` is compared.
tl::expected<bool, std::string> batch_manifest_matches(platform::FileSystem& fs, const std::filesystem::path& folder,
                                                       const Uuid& local_batch_id);

// ---- the rows ----------------------------------------------------------------------------------

struct ClientManifestRow {
    std::string client_id;
    std::string manifest_path;
    std::string display_folder_path;
    bool user_renamed = false;
};

StoreResult<std::optional<ClientManifestRow>> find_client_manifest(db::Connection& connection, const TenantScope& tenant,
                                                                   std::string_view client_id);
// Inserts or replaces the client's row (version 1, not user-renamed, written now, no error).
StoreResult<void> record_client_manifest(db::Connection& connection, const TenantScope& tenant,
                                         std::string_view client_id, const ManifestWriteResult& written,
                                         const std::filesystem::path& client_folder);

struct BatchManifestRow {
    std::string manifest_path;
    std::optional<std::string> content_hash;
    std::optional<std::string> last_write_error;
};
StoreResult<std::optional<BatchManifestRow>> find_batch_manifest(db::Connection& connection, const Uuid& local_batch_id);
// A successful write: path, hash, written now, error cleared.
StoreResult<void> record_batch_manifest_written(db::Connection& connection, const Uuid& local_batch_id,
                                                const ManifestWriteResult& written);
// A failed write: the path aimed at and the error; an earlier success's time and hash stay.
StoreResult<void> record_batch_manifest_failure(db::Connection& connection, const Uuid& local_batch_id,
                                                const std::filesystem::path& manifest_path, std::string_view error);

}  // namespace lumenook_desktop_lib::document_drop::folders
