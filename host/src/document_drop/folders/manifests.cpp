#include "document_drop/folders/manifests.hpp"

#include <limits>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>
#include <common/json.hpp>

#include "document_drop/digest.hpp"
#include "document_drop/json_record.hpp"
#include "document_drop/persistence/rows.hpp"

namespace lumenook_desktop_lib::document_drop::folders {

namespace fs = std::filesystem;
using persistence::LifecycleError;
using persistence::sql_error;

namespace {

// ---- reading ----

using Reader = tl::expected<RecordReader, std::string>;

Reader open_record(const Json& value, std::string_view record, std::vector<std::string_view> members) {
    return RecordReader::open(value, record, std::move(members));
}

tl::expected<Json, std::string> parse_text(std::string_view text) {
    auto parsed = lumenook::common::parse_json(text, {.refuse_duplicate_keys = true});
    if (!parsed) return tl::unexpected(fmt::format("{} at byte {}", parsed.error().message, parsed.error().byte_offset));
    return std::move(*parsed);
}

// Reads the members of a record one after another; the first failure sticks.
class Members {
public:
    explicit Members(const RecordReader& reader) : reader_(reader) {}

    Members& text(std::string_view name, std::string& out) {
        if (const Json* v = required(name)) check(read_json_string(*v, name, out));
        return *this;
    }
    Members& version(std::string_view name, std::uint32_t& out) {
        if (const Json* v = required(name)) {
            std::uint64_t value = 0;
            check(read_json_unsigned(*v, name, std::numeric_limits<std::uint32_t>::max(), value));
            out = static_cast<std::uint32_t>(value);
        }
        return *this;
    }
    Members& uuid(std::string_view name, Uuid& out) {
        std::string text_value;
        text(name, text_value);
        if (done_) {
            if (auto id = parse_uuid(text_value)) out = *id;
            else check(tl::unexpected(fmt::format("invalid `{}`: {}", name, id.error())));
        }
        return *this;
    }
    template <class E, std::size_t N>
    Members& word(std::string_view name, const std::array<std::string_view, N>& words, E& out) {
        std::string text_value;
        text(name, text_value);
        if (done_) {
            if (auto value = persistence::enum_from_word<E>(words, text_value)) out = *value;
            else check(tl::unexpected(fmt::format("invalid `{}`: unknown variant `{}`", name, text_value)));
        }
        return *this;
    }
    // Optional members read null and missing as absent.
    Members& optional_text(std::string_view name, std::optional<std::string>& out) {
        if (const Json* v = optional(name)) {
            std::string value;
            check(read_json_string(*v, name, value));
            out = std::move(value);
        }
        return *this;
    }
    Members& optional_tax_year(std::string_view name, std::optional<std::uint16_t>& out) {
        if (const Json* v = optional(name)) {
            std::uint64_t value = 0;
            check(read_json_unsigned(*v, name, std::numeric_limits<std::uint16_t>::max(), value));
            out = static_cast<std::uint16_t>(value);
        }
        return *this;
    }
    Members& optional_uuid(std::string_view name, std::optional<Uuid>& out) {
        std::optional<std::string> text_value;
        optional_text(name, text_value);
        if (done_ && text_value) {
            if (auto id = parse_uuid(*text_value)) out = *id;
            else check(tl::unexpected(fmt::format("invalid `{}`: {}", name, id.error())));
        }
        return *this;
    }
    ReadResult result() const { return done_; }

private:
    const Json* required(std::string_view name) {
        if (!done_) return nullptr;
        const Json* v = reader_.find(name);
        if (!v) done_ = tl::unexpected(reader_.missing(name));
        return v;
    }
    const Json* optional(std::string_view name) {
        if (!done_) return nullptr;
        const Json* v = reader_.find(name);
        return v && !v->is_null() ? v : nullptr;
    }
    void check(ReadResult r) {
        if (done_ && !r) done_ = std::move(r);
    }
    const RecordReader& reader_;
    ReadResult done_;
};

template <class T>
tl::expected<T, std::string> read_manifest_file(platform::FileSystem& files, const fs::path& file,
                                                tl::expected<T, std::string> (*parse)(std::string_view)) {
    auto text = platform::read_whole_file(files, file, platform::Links::DoNotFollow);
    if (!text) return tl::unexpected(fs_text(text.error()));
    return parse(*text);
}

}  // namespace

bool BatchManifest::same_content(const BatchManifest& other) const {
    BatchManifest a = *this;
    a.created_at = other.created_at;
    return a == other;
}

// ---- text forms ----

std::string format_tenant_manifest(const TenantManifest& m) {
    std::string out;
    out.reserve(128);
    IndentedObjectText text(out);
    text.number("manifestVersion", m.manifest_version);
    text.string("accountId", m.account_id);
    text.string("businessId", m.business_id);
    text.string("businessName", m.business_name);
    text.string("deviceId", m.device_id.to_string());
    text.string("createdAt", m.created_at);
    text.finish();
    return out;
}

std::string format_client_manifest(const ClientManifest& m) {
    std::string out;
    out.reserve(128);
    IndentedObjectText text(out);
    text.number("manifestVersion", m.manifest_version);
    text.string("clientId", m.client_id);
    text.string("createdAt", m.created_at);
    text.finish();
    return out;
}

std::string format_batch_manifest(const BatchManifest& m) {
    std::string out;
    out.reserve(128);
    IndentedObjectText text(out);
    text.number("manifestVersion", m.manifest_version);
    text.string("localBatchId", m.local_batch_id.to_string());
    text.string("shortBatchId", m.short_batch_id);
    text.string("destinationMode", persistence::destination_mode_as_str(m.destination_mode));
    text.string("lifecycleState", persistence::batch_lifecycle_state_as_str(m.lifecycle_state));
    text.string("correlationId", m.correlation_id.to_string());
    text.optional_string("clientId", m.client_id);
    if (m.tax_year) text.number("taxYear", *m.tax_year);
    else text.null("taxYear");
    if (m.server_session_id) text.string("serverSessionId", m.server_session_id->to_string());
    else text.null("serverSessionId");
    text.string("createdAt", m.created_at);
    text.finish();
    return out;
}

tl::expected<TenantManifest, std::string> parse_tenant_manifest(std::string_view text) {
    LUMENOOK_ASSIGN_OR_RETURN(const Json value, parse_text(text));
    LUMENOOK_ASSIGN_OR_RETURN(const auto reader,
                              open_record(value, "struct TenantManifest",
                                          {"manifestVersion", "accountId", "businessId", "businessName", "deviceId",
                                           "createdAt"}));
    TenantManifest m;
    auto done = Members(reader)
                    .version("manifestVersion", m.manifest_version)
                    .text("accountId", m.account_id)
                    .text("businessId", m.business_id)
                    .text("businessName", m.business_name)
                    .uuid("deviceId", m.device_id)
                    .text("createdAt", m.created_at)
                    .result();
    if (!done) return tl::unexpected(done.error());
    return m;
}

tl::expected<BatchManifest, std::string> parse_batch_manifest(std::string_view text) {
    LUMENOOK_ASSIGN_OR_RETURN(const Json value, parse_text(text));
    LUMENOOK_ASSIGN_OR_RETURN(const auto reader,
                              open_record(value, "struct BatchManifest",
                                          {"manifestVersion", "localBatchId", "shortBatchId", "destinationMode",
                                           "lifecycleState", "correlationId", "clientId", "taxYear",
                                           "serverSessionId", "createdAt"}));
    BatchManifest m;
    auto done = Members(reader)
                    .version("manifestVersion", m.manifest_version)
                    .uuid("localBatchId", m.local_batch_id)
                    .text("shortBatchId", m.short_batch_id)
                    .word("destinationMode", persistence::kDestinationModeWords, m.destination_mode)
                    .word("lifecycleState", persistence::kBatchLifecycleWords, m.lifecycle_state)
                    .uuid("correlationId", m.correlation_id)
                    .optional_text("clientId", m.client_id)
                    .optional_tax_year("taxYear", m.tax_year)
                    .optional_uuid("serverSessionId", m.server_session_id)
                    .text("createdAt", m.created_at)
                    .result();
    if (!done) return tl::unexpected(done.error());
    return m;
}

tl::expected<TenantManifest, std::string> read_tenant_manifest(platform::FileSystem& files, const fs::path& file) {
    return read_manifest_file<TenantManifest>(files, file, &parse_tenant_manifest);
}

tl::expected<BatchManifest, std::string> read_batch_manifest(platform::FileSystem& files, const fs::path& file) {
    return read_manifest_file<BatchManifest>(files, file, &parse_batch_manifest);
}

// ---- writing ----

void set_hidden_attribute(platform::FileSystem& files, const fs::path& file) { (void)files.hide(file); }

tl::expected<ManifestWriteResult, std::string> write_manifest_file(platform::FileSystem& files, const fs::path& folder,
                                                                   std::string_view file_name, std::string_view text) {
    if (auto made = files.create_folders(folder); !made) return tl::unexpected(fs_text(made.error()));
    ManifestWriteResult result{folder / fs::path(std::string(file_name)), sha256_hex(text)};
    const fs::path temp = folder / fs::path(fmt::format("{}.tmp", file_name));
    LUMENOOK_ASSIGN_OR_RETURN(auto file, files.create_for_writing(temp), fs_text);
    auto written = file->write(std::as_bytes(std::span(text.data(), text.size())));
    if (written) written = file->flush();
    if (written) written = file->close();
    if (!written) return tl::unexpected(fs_text(written.error()));
    if (auto renamed = files.rename_replacing(temp, result.path); !renamed)
        return tl::unexpected(fs_text(renamed.error()));
    set_hidden_attribute(files, result.path);
    return result;
}

tl::expected<ManifestWriteResult, std::string> write_tenant_manifest(platform::FileSystem& files, const fs::path& folder,
                                                                     const TenantManifest& manifest) {
    return write_manifest_file(files, folder, kTenantManifestName, format_tenant_manifest(manifest));
}

tl::expected<ManifestWriteResult, std::string> write_client_manifest(platform::FileSystem& files, const fs::path& folder,
                                                                     const ClientManifest& manifest) {
    return write_manifest_file(files, folder, kClientManifestName, format_client_manifest(manifest));
}

tl::expected<ManifestWriteResult, std::string> write_batch_manifest(platform::FileSystem& files, const fs::path& folder,
                                                                    const BatchManifest& manifest) {
    return write_manifest_file(files, folder, kBatchManifestName, format_batch_manifest(manifest));
}

tl::expected<bool, std::string> batch_manifest_matches(platform::FileSystem& files, const fs::path& folder,
                                                       const Uuid& local_batch_id) {
    const fs::path file = folder / fs::path(std::string(kBatchManifestName));
    if (!files.metadata(file, platform::Links::DoNotFollow)) return false;
    LUMENOOK_ASSIGN_OR_RETURN(const auto manifest, read_batch_manifest(files, file));
    return manifest.local_batch_id == local_batch_id;
}

// ---- rows ----

StoreResult<std::optional<ClientManifestRow>> find_client_manifest(db::Connection& connection, const TenantScope& tenant,
                                                                   std::string_view client_id) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare("SELECT client_id, manifest_path, display_folder_path, user_renamed FROM client_manifests "
                           "WHERE client_id = ?4 AND " + persistence::tenant_predicate("", 1)),
        sql_error);
    persistence::bind_tenant(statement, tenant, 1);
    statement.bind(4, client_id);
    LUMENOOK_ASSIGN_OR_RETURN(const bool found, statement.step(), sql_error);
    if (!found) return std::optional<ClientManifestRow>{};
    ClientManifestRow row;
    LUMENOOK_ASSIGN_OR_RETURN(row.client_id, statement.text(0), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(row.manifest_path, statement.text(1), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(row.display_folder_path, statement.text(2), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(const std::int64_t renamed, statement.integer(3), sql_error);
    row.user_renamed = renamed != 0;
    return std::optional<ClientManifestRow>(std::move(row));
}

StoreResult<void> record_client_manifest(db::Connection& connection, const TenantScope& tenant,
                                         std::string_view client_id, const ManifestWriteResult& written,
                                         const fs::path& client_folder) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare(
            "INSERT INTO client_manifests (account_id, business_id, device_id, client_id, manifest_version, "
            "manifest_path, display_folder_path, user_renamed, last_written_at, last_write_error, content_hash) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, datetime('now'), NULL, ?8) "
            "ON CONFLICT (account_id, business_id, device_id, client_id) DO UPDATE SET "
            "manifest_version = excluded.manifest_version, manifest_path = excluded.manifest_path, "
            "display_folder_path = excluded.display_folder_path, user_renamed = excluded.user_renamed, "
            "last_written_at = excluded.last_written_at, content_hash = excluded.content_hash, "
            "last_write_error = NULL"),
        sql_error);
    persistence::bind_tenant(statement, tenant, 1);
    statement.bind(4, client_id);
    statement.bind(5, static_cast<std::int64_t>(kManifestVersion));
    statement.bind(6, platform::path_text(written.path));
    statement.bind(7, platform::path_text(client_folder));
    statement.bind(8, written.content_hash);
    LUMENOOK_ASSIGN_OR_RETURN(std::ignore, statement.run(), sql_error);
    return {};
}

StoreResult<std::optional<BatchManifestRow>> find_batch_manifest(db::Connection& connection, const Uuid& local_batch_id) {
    LUMENOOK_ASSIGN_OR_RETURN(auto statement,
                              connection.prepare("SELECT manifest_path, content_hash, last_write_error FROM "
                                                 "batch_manifests WHERE local_batch_id = ?1"),
                              sql_error);
    statement.bind(1, local_batch_id.to_string());
    LUMENOOK_ASSIGN_OR_RETURN(const bool found, statement.step(), sql_error);
    if (!found) return std::optional<BatchManifestRow>{};
    BatchManifestRow row;
    LUMENOOK_ASSIGN_OR_RETURN(row.manifest_path, statement.text(0), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(row.content_hash, statement.optional_text(1), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(row.last_write_error, statement.optional_text(2), sql_error);
    return std::optional<BatchManifestRow>(std::move(row));
}

StoreResult<void> record_batch_manifest_written(db::Connection& connection, const Uuid& local_batch_id,
                                                const ManifestWriteResult& written) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare("INSERT INTO batch_manifests (local_batch_id, manifest_version, manifest_path, "
                           "last_written_at, last_write_error, content_hash) VALUES (?1, ?2, ?3, datetime('now'), "
                           "NULL, ?4) ON CONFLICT (local_batch_id) DO UPDATE SET manifest_version = "
                           "excluded.manifest_version, manifest_path = excluded.manifest_path, last_written_at = "
                           "excluded.last_written_at, content_hash = excluded.content_hash, last_write_error = NULL"),
        sql_error);
    statement.bind_all(local_batch_id.to_string(), static_cast<std::int64_t>(kManifestVersion),
                       platform::path_text(written.path), written.content_hash);
    LUMENOOK_ASSIGN_OR_RETURN(std::ignore, statement.run(), sql_error);
    return {};
}

StoreResult<void> record_batch_manifest_failure(db::Connection& connection, const Uuid& local_batch_id,
                                                const fs::path& manifest_path, std::string_view error) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare("INSERT INTO batch_manifests (local_batch_id, manifest_version, manifest_path, "
                           "last_write_error) VALUES (?1, ?2, ?3, ?4) ON CONFLICT (local_batch_id) DO UPDATE SET "
                           "manifest_path = excluded.manifest_path, last_write_error = excluded.last_write_error"),
        sql_error);
    statement.bind_all(local_batch_id.to_string(), static_cast<std::int64_t>(kManifestVersion),
                       platform::path_text(manifest_path), error);
    LUMENOOK_ASSIGN_OR_RETURN(std::ignore, statement.run(), sql_error);
    return {};
}

}  // namespace lumenook_desktop_lib::document_drop::folders
