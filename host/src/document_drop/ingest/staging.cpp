#include "document_drop/ingest/staging.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>
#include <common/random.hpp>
#include <common/utf8.hpp>

#include "document_drop/digest.hpp"
#include "document_drop/ingest/shared_steps.hpp"
#include "document_drop/repositories/batches.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::document_drop::ingest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using persistence::LifecycleError;
using persistence::TenantScope;
using platform::Links;
using runtime::IngestError;
using lumenook::common::Duration;
using lumenook::common::SteadyTime;

namespace {

using detail::ascii_lower;
using detail::ingest_store_failure;
using detail::lock_database;

const logging::Logger staging_log{"lumenook_desktop_lib::document_drop::ingest::staging"};

constexpr std::size_t kCopyChunk = 65'536;
constexpr std::size_t kPdfProbeBytes = 8'192;
constexpr int kOpenAttempts = 5;
constexpr auto kOpenRetryDelay = 10ms;
constexpr auto kAbandonedAge = std::chrono::hours(1);

struct ExtensionType {
    std::string_view extension;
    std::string_view mime_type;
};
constexpr std::array<ExtensionType, 22> kExtensionTypes{{
    {"pdf", "application/pdf"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"svg", "image/svg+xml"},
    {"bmp", "image/bmp"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"csv", "text/csv"},
    {"txt", "text/plain"},
    {"json", "application/json"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xlsm", "application/vnd.ms-excel.sheet.macroEnabled.12"},
    {"xltm", "application/vnd.ms-excel.template.macroEnabled.12"},
    {"zip", "application/zip"},
}};

constexpr std::array<std::string_view, 26> kAcceptedTypes{
    "application/pdf", "image/jpeg", "image/jpg", "image/png", "image/gif", "image/bmp", "image/webp", "image/heic",
    "image/heif", "image/tiff", "image/svg+xml", "text/csv", "application/csv", "text/comma-separated-values",
    "text/plain", "text/json", "application/json", "application/msword",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "application/vnd.ms-excel",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.ms-excel.sheet.macroEnabled.12", "application/vnd.ms-excel.template.macroEnabled.12",
    "application/zip", "application/x-zip-compressed", "multipart/x-zip"};

db::DatabaseError store_failure(const LifecycleError& error) { return persistence::lifecycle_error_into_message(error); }
IngestError ingest_sql_failure(const db::SqliteError& error) {
    return ingest_store_failure(LifecycleError::sqlite(error));
}

std::optional<std::int64_t> signed_size(std::optional<std::uint64_t> size) {
    if (!size) return std::nullopt;
    return static_cast<std::int64_t>(*size);
}

void remove_quietly(platform::FileSystem& fs, const fs::path& path) { (void)fs.remove_file(path); }

// How a file's stability wait ended.
enum class StagingWait { Stable, Unstable, Replaced };

// What a poll finds at a source's path, reached from the drop folder without following a link.
struct SourcePoll {
    enum class Kind { File, Gone, Replaced };
    Kind kind = Kind::Gone;
    std::uint64_t size = 0;  // File only
};

// The steps reach a source below the drop folder through the pass's held folders when it has them.
platform::FsResult<platform::FileMetadata> metadata_below(const StagingIo& io, const fs::path& path) {
    return io.below ? io.below->metadata(path) : io.fs.metadata_beneath(io.drop_folder, path);
}
platform::FsResult<std::unique_ptr<platform::ReadableFile>> open_below(const StagingIo& io, const fs::path& path) {
    return io.below ? io.below->open_read(path) : io.fs.open_read_beneath(io.drop_folder, path);
}

// A regular file with its size; Gone when nothing is there (its removal is the watcher's to report);
// Replaced when a link, a folder or anything but a regular file stands at the path, or a folder on the
// way to it was made a link: the file the row describes is not in the drop folder any more.
SourcePoll poll_source(const StagingIo& io, const fs::path& path) {
    auto metadata = metadata_below(io, path);
    if (!metadata) {
        const bool gone = metadata.error().kind == platform::FsErrorKind::NotFound;
        return {gone ? SourcePoll::Kind::Gone : SourcePoll::Kind::Replaced, 0};
    }
    if (metadata->kind != platform::FileKind::File || metadata->reparse_point) return {SourcePoll::Kind::Replaced, 0};
    return {SourcePoll::Kind::File, metadata->size};
}

StagingOutcome replaced_outcome() {
    return {StagingOutcome::Rejected{AttentionReason::SourceMissing, std::nullopt, std::nullopt}};
}

// One stability wait for all `paths` together: a file is stable once its size stayed the same for the
// window, polled every interval, all by the same deadline (window + 4 intervals from the start). With
// a zero window nothing is waited for: a file that does not open is not stable. A file that stops being
// a regular file in the drop folder while it waits is answered at once (Replaced); one that vanishes
// or keeps changing is unstable.
std::vector<StagingWait> wait_for_stable_files(const StagingIo& io, const std::vector<fs::path>& paths,
                                               const StagingTiming& timing) {
    std::vector<StagingWait> verdicts(paths.size(), StagingWait::Unstable);
    if (timing.stability_window <= Duration::zero()) {
        for (std::size_t i = 0; i < paths.size() && !io.cancel.stop_requested(); ++i) {
            if (poll_source(io, paths[i]).kind == SourcePoll::Kind::Replaced) verdicts[i] = StagingWait::Replaced;
            else if (can_open_for_reading(io, paths[i])) verdicts[i] = StagingWait::Stable;
        }
        return verdicts;
    }
    struct Poll {
        std::optional<std::uint64_t> last_size;
        std::optional<SteadyTime> unchanged_since;
        bool pending = true;
    };
    std::vector<Poll> polls(paths.size());
    const auto deadline = io.clock.now() + timing.stability_window + 4 * timing.poll_interval;
    std::size_t pending = paths.size();
    while (pending > 0 && !io.cancel.stop_requested()) {
        const auto now = io.clock.now();
        if (now >= deadline) break;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            Poll& poll = polls[i];
            if (!poll.pending) continue;
            const auto found = poll_source(io, paths[i]);
            if (found.kind != SourcePoll::Kind::File) {
                // Gone while waiting: unstable; replaced: answered now.
                if (found.kind == SourcePoll::Kind::Replaced) verdicts[i] = StagingWait::Replaced;
                poll.pending = false;
                --pending;
                continue;
            }
            if (poll.last_size == found.size) {
                if (!poll.unchanged_since) {
                    poll.unchanged_since = now;
                } else if (now - *poll.unchanged_since >= timing.stability_window) {
                    verdicts[i] = StagingWait::Stable;
                    poll.pending = false;
                    --pending;
                }
            } else {
                poll.unchanged_since.reset();
                poll.last_size = found.size;
            }
        }
        if (pending > 0) io.clock.sleep_for(timing.poll_interval, io.cancel);
    }
    return verdicts;
}

// Steps 2 to 8 of the check for a file that held still: readable, its size, the limit, its type, the
// encryption probe, the copy (not yet flushed).
StagingOutcome check_and_copy(const StagingIo& io, const fs::path& path, const fs::path& staging_folder,
                              const std::optional<platform::FileIdentity>& expected) {
    using Outcome = StagingOutcome;
    if (!can_open_for_reading(io, path)) {
        // Not a file held open by another program but a link or a folder where the file was.
        if (poll_source(io, path).kind == SourcePoll::Kind::Replaced) return replaced_outcome();
        return {Outcome::Locked{}};
    }
    const auto found = poll_source(io, path);
    if (found.kind == SourcePoll::Kind::Replaced) return replaced_outcome();
    if (found.kind == SourcePoll::Kind::Gone) return {Outcome::Rejected{AttentionReason::SourceMissing, std::nullopt, std::nullopt}};
    const std::uint64_t size = found.size;
    auto mime_type = content_type_for_path(path);
    if (size > kMaxIngestBytes) return {Outcome::Rejected{AttentionReason::FileTooLarge, size, mime_type}};
    if (!mime_type || !is_accepted_content_type(*mime_type))
        return {Outcome::Rejected{AttentionReason::UnsupportedType, size, mime_type}};
    if (*mime_type == "application/pdf" && pdf_declares_encryption(io, path))
        return {Outcome::Rejected{AttentionReason::EncryptedPdf, size, mime_type}};
    auto copy = copy_to_staging_with_digest(io, path, staging_folder, expected);
    if (copy) return {Outcome::Staged{std::move(*copy)}};
    switch (copy.error().kind) {
        case CopyFailure::Kind::TooLarge:
            return {Outcome::Rejected{AttentionReason::FileTooLarge, copy.error().size_bytes, mime_type}};
        case CopyFailure::Kind::Replaced: return replaced_outcome();
        case CopyFailure::Kind::Changed:
            return {Outcome::Rejected{AttentionReason::SourceOverwritten, size, mime_type}};
        case CopyFailure::Kind::NoSpace: return {Outcome::NoSpace{}};
        case CopyFailure::Kind::Io: break;
    }
    return {Outcome::Locked{}};
}

const StagedCopy* staged_copy(const StagingOutcome& outcome) {
    if (const auto* staged = std::get_if<StagingOutcome::Staged>(&outcome.value)) return &staged->copy;
    return nullptr;
}

// Makes the copies of a pass durable in one step; when that fails none of them is trusted.
void flush_copies(platform::FileSystem& fs, std::vector<StagingOutcome>& outcomes) {
    std::vector<fs::path> copies;
    for (const auto& outcome : outcomes)
        if (const auto* copy = staged_copy(outcome)) copies.push_back(copy->staged_path);
    if (copies.empty()) return;
    const auto flushed = fs.flush_files(copies);
    if (flushed) return;
    const bool no_space = flushed.error().kind == platform::FsErrorKind::NoSpace;
    for (auto& outcome : outcomes) {
        if (const auto* copy = staged_copy(outcome)) {
            remove_quietly(fs, copy->staged_path);
            outcome = no_space ? StagingOutcome{StagingOutcome::NoSpace{}} : StagingOutcome{StagingOutcome::Locked{}};
        }
    }
}

// The earliest other staged or duplicate-warned file of the tenant with the same bytes.
persistence::StoreResult<std::optional<Uuid>> find_duplicate(db::Connection& connection, const TenantScope& tenant,
                                                             std::string_view checksum, const Uuid& own_id) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare("SELECT logical_document_id FROM local_files WHERE checksum_sha256 = ?4 AND "
                           "logical_document_id <> ?5 AND file_state IN ('staged', 'duplicate_warning') AND " +
                           persistence::tenant_predicate("", 1)),
        persistence::sql_error);
    persistence::bind_tenant(statement, tenant, 1);
    statement.bind(4, checksum).bind(5, own_id.to_string());
    LUMENOOK_ASSIGN_OR_RETURN(const bool found, statement.step(), persistence::sql_error);
    if (!found) return std::optional<Uuid>{};
    LUMENOOK_ASSIGN_OR_RETURN(const auto text, statement.text(0), persistence::sql_error);
    return persistence::parse_stored_id(text).map([](Uuid id) { return std::optional(id); });
}

// The staged copy's facts and its new state in one savepoint; the new revision, or none when the row
// is gone meanwhile.
IngestResult<std::optional<std::int64_t>> record_staged(db::Connection& connection, const SupervisorContext& context,
                                                        const StagingRequest& request, const StagedCopy& copy) {
    LUMENOOK_ASSIGN_OR_RETURN(auto savepoint, db::Savepoint::begin(connection, "record_staged"), ingest_sql_failure);
    LUMENOOK_ASSIGN_OR_RETURN(auto loaded,
                              repositories::load_local_file(connection, context.tenant, request.logical_document_id),
                              ingest_store_failure);
    // Withdrawn while it was checked (the preparer removed it, its source went): nothing to record.
    if (!loaded) return std::optional<std::int64_t>{};
    LUMENOOK_ASSIGN_OR_RETURN(
        const auto duplicate,
        find_duplicate(connection, context.tenant, copy.checksum_sha256, request.logical_document_id),
        ingest_store_failure);
    const FileState next = duplicate ? FileState::DuplicateWarning : FileState::Staged;
    LUMENOOK_ASSIGN_OR_RETURN(
        const std::int64_t revision,
        repositories::update_file_state(connection, context.tenant, request.logical_document_id, request.local_batch_id,
                                        FileState::Stabilizing, next, std::nullopt),
        ingest_store_failure);
    LocalFileRecord record = std::move(*loaded);
    record.file_state = next;
    record.staging_path = platform::path_text(copy.staged_path);
    record.checksum_sha256 = copy.checksum_sha256;
    record.size_bytes = static_cast<std::int64_t>(copy.size_bytes);
    record.mime_type = copy.mime_type;
    record.duplicate_of_logical_document_id = duplicate;
    record.attention_reason.reset();
    record.source_file_identity = runtime::file_identity_text(copy.source_identity);
    if (auto written = repositories::insert_local_file(connection, record); !written)
        return tl::unexpected(ingest_store_failure(written.error()));
    if (auto released = savepoint.release(); !released) return tl::unexpected(ingest_sql_failure(released.error()));
    return std::optional(revision);
}

// The candidate group of a file: the id of its top-level folder's name, or for a file lying directly
// in the drop folder the loose-file group of the last five seconds (a new one after that).
IngestResult<Uuid> candidate_group(SupervisorContext& context, const fs::path& path) {
    const fs::path& drop = context.drop_folder();
    auto component = path.begin();
    if (platform::path_starts_with(path, drop))
        for (auto d = drop.begin(); d != drop.end() && component != path.end(); ++d) ++component;
    auto ordinary = [](const fs::path& c) { return !c.empty() && c != "." && c != ".." && c != c.root_path(); };
    if (component != path.end() && std::next(component) != path.end() && ordinary(*component) &&
        ordinary(*std::next(component))) {
        static const Uuid kNamespace = *Uuid::parse(kGroupNamespace);
        auto id = Uuid::name_based(kNamespace, fmt::format("group:folder:{}", platform::path_text(*component)));
        if (!id) return tl::unexpected(IngestError::io(id.error()));
        return *id;
    }
    const std::uint64_t now = runtime::now_millis(*context.clock);
    auto cache = context.root_group.lock();
    if (!cache) return tl::unexpected(IngestError::lock_poisoned());
    auto& group = **cache;
    if (group.group_id && group.created_at_ms && (now > *group.created_at_ms ? now - *group.created_at_ms : 0) <= group.window_ms)
        return *group.group_id;
    group.group_id = random_uuid();
    group.created_at_ms = now;
    return *group.group_id;
}

}  // namespace

// ---- the checks ----------------------------------------------------------------------------------

bool can_open_for_reading(const StagingIo& io, const fs::path& path) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (open_below(io, path)) return true;
        if (!io.clock.sleep_for(kOpenRetryDelay, io.cancel)) return false;
    }
    return false;
}

std::optional<std::string> content_type_for_path(const fs::path& path) {
    const auto name = platform::unicode_text(path.filename());
    if (!name) return std::nullopt;
    const auto dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    const std::string extension = ascii_lower(std::string_view(*name).substr(dot + 1));
    for (const auto& entry : kExtensionTypes)
        if (entry.extension == extension) return std::string(entry.mime_type);
    return std::nullopt;
}

bool is_accepted_content_type(std::string_view mime_type) {
    return std::find(kAcceptedTypes.begin(), kAcceptedTypes.end(), mime_type) != kAcceptedTypes.end();
}

bool pdf_declares_encryption(const StagingIo& io, const fs::path& path) {
    auto file = open_below(io, path);
    if (!file) return false;
    std::array<std::byte, kPdfProbeBytes> buffer;
    auto read = (*file)->read(buffer);
    if (!read) return false;
    // "/Encrypt" is ASCII, and no byte of a multi-byte UTF-8 sequence is, so searching the raw bytes
    // finds what searching their text would.
    const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), *read);
    return bytes.find("/Encrypt") != std::string_view::npos;
}

tl::expected<StagedCopy, CopyFailure> copy_to_staging_with_digest(const StagingIo& io, const fs::path& source,
                                                                  const fs::path& staging_folder,
                                                                  const std::optional<platform::FileIdentity>& expected) {
    platform::FileSystem& fs = io.fs;
    auto io_failure = [](const platform::FsError& e) {
        const auto kind = e.kind == platform::FsErrorKind::NoSpace ? CopyFailure::Kind::NoSpace : CopyFailure::Kind::Io;
        return CopyFailure{kind, e.description, 0};
    };
    if (auto made = fs.create_private_folders(staging_folder); !made) return tl::unexpected(io_failure(made.error()));
    const std::string name = random_uuid().to_string();
    const fs::path part = staging_folder / fmt::format("{}.part", name);
    const fs::path final_path = staging_folder / name;
    auto opened = open_below(io, source);
    if (!opened) {
        // A link where the file was, or a folder on the way made one: the source left the drop folder.
        if (poll_source(io, source).kind == SourcePoll::Kind::Replaced)
            return tl::unexpected(CopyFailure{CopyFailure::Kind::Replaced, {}, 0});
        return tl::unexpected(io_failure(opened.error()));
    }
    std::unique_ptr<platform::ReadableFile> input = std::move(*opened);
    // What was opened is what is copied and what the row will name: the file detected, a regular file.
    LUMENOOK_ASSIGN_OR_RETURN(const auto opened_metadata, input->metadata(), io_failure);
    if (opened_metadata.kind != platform::FileKind::File) return tl::unexpected(CopyFailure{CopyFailure::Kind::Replaced, {}, 0});
    LUMENOOK_ASSIGN_OR_RETURN(const auto identity, input->identity(), io_failure);
    if (expected && *expected != identity) return tl::unexpected(CopyFailure{CopyFailure::Kind::Changed, {}, 0});
    LUMENOOK_ASSIGN_OR_RETURN(auto output, fs.create_private_file(part), io_failure);

    auto fail = [&](CopyFailure failure) {
        output.reset();
        remove_quietly(fs, part);
        return tl::unexpected(std::move(failure));
    };
    Sha256 digest;
    std::vector<std::byte> buffer(kCopyChunk);
    std::uint64_t total = 0;
    for (;;) {
        // Never more than one byte past the limit: a file that grew beyond it is not copied whole.
        const std::uint64_t room = kMaxIngestBytes + 1 - total;
        auto read = input->read(std::span(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, room))));
        if (!read) return fail(io_failure(read.error()));
        if (*read == 0) break;
        total += *read;
        if (total > kMaxIngestBytes) {
            std::uint64_t grown = total;
            if (auto now = input->metadata()) grown = std::max(grown, now->size);
            return fail({CopyFailure::Kind::TooLarge, {}, grown});
        }
        digest.update(std::span<const std::byte>(buffer.data(), *read));
        if (auto written = output->write(std::span<const std::byte>(buffer.data(), *read)); !written)
            return fail(io_failure(written.error()));
    }
    if (auto closed = output->close(); !closed) return fail(io_failure(closed.error()));
    input.reset();
    auto checksum = digest.hex_digest();
    if (!checksum) return fail({CopyFailure::Kind::Io, std::move(checksum.error()), 0});

    if (auto renamed = fs.rename_replacing(part, final_path); !renamed) return fail(io_failure(renamed.error()));
    auto metadata = fs.metadata(final_path, Links::DoNotFollow);
    if (!metadata) {
        remove_quietly(fs, final_path);
        return tl::unexpected(io_failure(metadata.error()));
    }
    return StagedCopy{final_path, std::move(*checksum), content_type_for_path(source), metadata->size, identity};
}

StagingOutcome validate_file_for_staging(const StagingIo& io, const fs::path& path, const fs::path& staging_folder,
                                         const StagingTiming& timing, const std::optional<platform::FileIdentity>& expected) {
    const auto waited = wait_for_stable_files(io, {path}, timing).front();
    if (waited == StagingWait::Replaced) return replaced_outcome();
    if (waited == StagingWait::Unstable) return {StagingOutcome::Unstable{}};
    std::vector<StagingOutcome> outcome{check_and_copy(io, path, staging_folder, expected)};
    flush_copies(io.fs, outcome);
    return std::move(outcome.front());
}

// ---- the rows ------------------------------------------------------------------------------------

db::DbResult<std::optional<LocalFileRecord>> find_local_file_by_source_path(const db::DocumentDropConnection& database,
                                                                            const TenantScope& tenant,
                                                                            std::string_view source_text) {
    LUMENOOK_ASSIGN_OR_RETURN(auto guard, database->lock());
    return find_local_file_by_source_path(*guard, tenant, source_text);
}

db::DbResult<std::optional<LocalFileRecord>> find_local_file_by_source_path(db::Connection& connection,
                                                                            const TenantScope& tenant,
                                                                            std::string_view source_text) {
    auto failure = [](db::SqliteError e) { return store_failure(LifecycleError::sqlite(std::move(e))); };
    LUMENOOK_ASSIGN_OR_RETURN(auto statement,
                              connection.prepare(fmt::format("SELECT {} FROM local_files WHERE source_path = ?4 AND {}",
                                                         persistence::kLocalFileColumns,
                                                         persistence::tenant_predicate("", 1))),
                              failure);
    persistence::bind_tenant(statement, tenant, 1);
    statement.bind(4, source_text);
    auto mapped = persistence::query_local_file_row(statement);
    if (!mapped) {
        if (mapped.error().is_no_rows()) return std::optional<LocalFileRecord>{};
        return tl::unexpected(failure(mapped.error()));
    }
    return std::optional(persistence::build_local_file_record(std::move(*mapped), tenant));
}

db::DbResult<bool> is_claimed_by_other_tenant(db::Connection& connection, const TenantScope& tenant,
                                              std::string_view source_text) {
    const std::string device = tenant.device_id.to_string();
    auto differs = [&](std::string_view account, std::string_view business, std::string_view device_id) {
        return account != tenant.account_id || business != tenant.business_id || device_id != device;
    };
    LUMENOOK_ASSIGN_OR_RETURN(const auto owner, persistence::find_file_tenant_by_source_path(connection, source_text),
                              store_failure);
    if (owner && differs(owner->account_id, owner->business_id, owner->device_id)) return true;
    auto failure = [](db::SqliteError e) { return store_failure(LifecycleError::sqlite(std::move(e))); };
    LUMENOOK_ASSIGN_OR_RETURN(auto statement,
                              connection.prepare("SELECT account_id, business_id, device_id FROM inbox_source_claims WHERE "
                                             "normalized_source_path = ?1 AND claim_state = 'active'"),
                              failure);
    statement.bind(1, source_text);
    LUMENOOK_ASSIGN_OR_RETURN(const bool found, statement.step(), failure);
    if (!found) return false;
    LUMENOOK_ASSIGN_OR_RETURN(const auto account, statement.text(0), failure);
    LUMENOOK_ASSIGN_OR_RETURN(const auto business, statement.text(1), failure);
    LUMENOOK_ASSIGN_OR_RETURN(const auto device_id, statement.text(2), failure);
    return differs(account, business, device_id);
}

namespace {

// A file the intake is about to register, with what was read of it before the database was locked.
struct ArrivingFile {
    const fs::path* path;
    std::string text;  // the normalized source path
    Uuid group;
    std::optional<platform::FileIdentity> identity;
};

// The row of an arriving file in its group's collecting batch (a new batch once the collecting one
// holds a staged file), its revision and its claim; the new row's batch, id and revision.
IngestResult<StagingRequest> insert_arrival(db::Connection& connection, const TenantScope& tenant,
                                            const ArrivingFile& file, std::int64_t& revision) {
    LUMENOOK_ASSIGN_OR_RETURN(auto collecting, repositories::find_collecting_batch_for_group(connection, tenant, file.group),
                              ingest_store_failure);
    if (collecting) {
        LUMENOOK_ASSIGN_OR_RETURN(const bool sendable, repositories::has_sendable_files(connection, tenant, *collecting),
                                  ingest_store_failure);
        if (sendable) collecting.reset();
    }
    if (!collecting) {
        LUMENOOK_ASSIGN_OR_RETURN(collecting, repositories::create_local_batch(connection, tenant, file.group),
                                  ingest_store_failure);
    }
    LocalFileRecord record;
    record.logical_document_id = random_uuid();
    record.local_batch_id = *collecting;
    record.account_id = tenant.account_id;
    record.business_id = tenant.business_id;
    record.device_id = tenant.device_id;
    record.file_state = FileState::Detected;
    record.source_path = file.text;
    if (file.identity) record.source_file_identity = runtime::file_identity_text(*file.identity);
    if (auto inserted = repositories::insert_local_file(connection, record); !inserted)
        return tl::unexpected(ingest_store_failure(inserted.error()));
    LUMENOOK_ASSIGN_OR_RETURN(revision, repositories::bump_batch_revision(connection, tenant, *collecting),
                              ingest_store_failure);
    if (auto claimed = repositories::upsert_inbox_source_claim(connection, file.text, tenant, record.logical_document_id);
        !claimed)
        return tl::unexpected(ingest_store_failure(claimed.error()));
    return StagingRequest{*file.path, *collecting, record.logical_document_id};
}

}  // namespace

IngestStatus register_new_files(SupervisorContext& context, const std::vector<fs::path>& paths, Notices& notices,
                                std::vector<StagingRequest>& registered) {
    // Read before the database is locked: no file is touched under its lock.
    std::vector<ArrivingFile> arriving;
    arriving.reserve(paths.size());
    const auto below = context.fs->hold_folders_beneath(context.drop_folder());
    for (const auto& path : paths) {
        if (context.cancelled()) return {};
        LUMENOOK_ASSIGN_OR_RETURN(const Uuid group, candidate_group(context, path));
        auto identity = below->identity(path);
        arriving.push_back({&path, runtime::normalize_path_separators(path), group,
                            identity ? std::optional(*identity) : std::nullopt});
    }
    if (arriving.empty()) return {};

    LUMENOOK_ASSIGN_OR_RETURN(auto guard, lock_database(context.database));
    db::Connection& connection = *guard;
    LUMENOOK_ASSIGN_OR_RETURN(auto transaction, db::Transaction::begin(connection), ingest_sql_failure);
    Notices written;
    std::vector<StagingRequest> rows;
    for (const auto& file : arriving) {
        if (context.cancelled()) break;  // what is registered so far is kept
        auto known = find_local_file_by_source_path(connection, context.tenant, file.text);
        if (!known) return tl::unexpected(IngestError::database(known.error()));
        if (*known) continue;
        auto claimed = is_claimed_by_other_tenant(connection, context.tenant, file.text);
        if (!claimed) return tl::unexpected(IngestError::database(claimed.error()));
        if (*claimed) continue;
        std::int64_t revision = 0;
        LUMENOOK_ASSIGN_OR_RETURN(auto row, insert_arrival(connection, context.tenant, file, revision));
        written.push_back(runtime::BatchChangeNotice::updated(BatchUpdateReason::FileStateChanged, row.local_batch_id,
                                                              revision));
        rows.push_back(std::move(row));
    }
    if (auto committed = transaction.commit(); !committed) return tl::unexpected(ingest_sql_failure(committed.error()));
    notices.insert(notices.end(), written.begin(), written.end());
    registered.insert(registered.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    return {};
}

db::DbResult<std::optional<AttentionMark>> mark_file_needs_attention(const db::DocumentDropConnection& database,
                                                                     const TenantScope& tenant,
                                                                     const Uuid& logical_document_id, FileState from,
                                                                     AttentionReason reason,
                                                                     std::optional<std::uint64_t> size_bytes,
                                                                     std::optional<std::string> mime_type) {
    LUMENOOK_ASSIGN_OR_RETURN(auto guard, database->lock());
    return mark_file_needs_attention(*guard, tenant, logical_document_id, from, reason, size_bytes, std::move(mime_type));
}

db::DbResult<std::optional<AttentionMark>> mark_file_needs_attention(db::Connection& connection,
                                                                     const TenantScope& tenant,
                                                                     const Uuid& logical_document_id, FileState from,
                                                                     AttentionReason reason,
                                                                     std::optional<std::uint64_t> size_bytes,
                                                                     std::optional<std::string> mime_type) {
    auto failure = [](const LifecycleError& e) { return store_failure(e); };
    LUMENOOK_ASSIGN_OR_RETURN(auto savepoint, db::Savepoint::begin(connection, "mark_file_needs_attention"),
                              [](db::SqliteError e) { return store_failure(LifecycleError::sqlite(std::move(e))); });
    LUMENOOK_ASSIGN_OR_RETURN(auto loaded, repositories::load_local_file(connection, tenant, logical_document_id), failure);
    if (!loaded) return std::optional<AttentionMark>{};  // withdrawn meanwhile
    LocalFileRecord record = std::move(*loaded);
    std::int64_t revision = 0;
    if (record.file_state == FileState::NeedsAttention) {
        LUMENOOK_ASSIGN_OR_RETURN(revision, repositories::bump_batch_revision(connection, tenant, record.local_batch_id),
                                  failure);
    } else {
        LUMENOOK_ASSIGN_OR_RETURN(revision,
                                  repositories::update_file_state(connection, tenant, logical_document_id,
                                                                  record.local_batch_id, from, FileState::NeedsAttention,
                                                                  reason),
                                  failure);
    }
    record.file_state = FileState::NeedsAttention;
    record.attention_reason = reason;
    if (size_bytes) record.size_bytes = signed_size(size_bytes);
    if (mime_type) record.mime_type = std::move(mime_type);
    if (auto written = repositories::insert_local_file(connection, record); !written)
        return tl::unexpected(failure(written.error()));
    if (auto released = savepoint.release(); !released)
        return tl::unexpected(store_failure(LifecycleError::sqlite(released.error())));
    return std::optional(AttentionMark{record.local_batch_id, revision});
}

void append_attention_notices(Notices& notices, const AttentionMark& mark) {
    notices.push_back(runtime::BatchChangeNotice::attention_required(mark.local_batch_id, mark.revision));
    notices.push_back(
        runtime::BatchChangeNotice::updated(BatchUpdateReason::AttentionRequired, mark.local_batch_id, mark.revision));
}

IngestStatus stage_detected_files(SupervisorContext& context, std::vector<StagingRequest> requests, Notices& notices) {
    std::stable_sort(requests.begin(), requests.end(), [](const StagingRequest& a, const StagingRequest& b) {
        return platform::path_components_less(a.path, b.path);
    });

    // Which files still need their check; the ones just registered move to "stabilizing". A row that is
    // gone by now (withdrawn, or moved by the folder organisation since the caller found it) has
    // nothing left to check. One transaction for all of them.
    std::vector<StagingRequest> waiting;
    std::vector<std::optional<platform::FileIdentity>> detected;  // the identity each row recorded
    {
        LUMENOOK_ASSIGN_OR_RETURN(auto guard, lock_database(context.database));
        LUMENOOK_ASSIGN_OR_RETURN(auto transaction, db::Transaction::begin(*guard), ingest_sql_failure);
        for (auto& request : requests) {
            if (context.cancelled()) break;
            auto row = find_local_file_by_source_path(*guard, context.tenant,
                                                      runtime::normalize_path_separators(request.path));
            if (!row) return tl::unexpected(IngestError::database(row.error()));
            if (!*row || (*row)->logical_document_id != request.logical_document_id) {
                staging_log.debug({{"logical_document_id", request.logical_document_id.to_string()}},
                                  "skipped a file whose row is no longer at its path");
                continue;
            }
            const FileState state = (*row)->file_state;
            if (state >= FileState::Staged) continue;
            if (state == FileState::Detected) {
                if (auto moved = repositories::update_file_state(*guard, context.tenant, request.logical_document_id,
                                                                 request.local_batch_id, FileState::Detected,
                                                                 FileState::Stabilizing, std::nullopt);
                    !moved)
                    return tl::unexpected(ingest_store_failure(moved.error()));
            }
            detected.push_back((*row)->source_file_identity
                                   ? runtime::parse_file_identity_text(*(*row)->source_file_identity)
                                   : std::nullopt);
            waiting.push_back(std::move(request));
        }
        if (auto committed = transaction.commit(); !committed)
            return tl::unexpected(ingest_sql_failure(committed.error()));
        if (context.cancelled()) return {};
    }
    if (waiting.empty()) return {};

    // The pass's steps share the walks below the drop folder.
    const auto below = context.fs->hold_folders_beneath(context.drop_folder());
    const StagingIo io{*context.fs, *context.clock, context.drop_folder(), context.cancel.get_token(), below.get()};
    std::vector<fs::path> paths;
    for (const auto& request : waiting) paths.push_back(request.path);
    const auto waited = wait_for_stable_files(io, paths, context.timing);

    std::vector<StagingOutcome> outcomes;
    for (std::size_t i = 0; i < waiting.size() && !context.cancelled(); ++i) {
        switch (waited[i]) {
            case StagingWait::Stable:
                outcomes.push_back(check_and_copy(io, waiting[i].path, context.staging_folder(), detected[i]));
                break;
            case StagingWait::Replaced: outcomes.push_back(replaced_outcome()); break;
            case StagingWait::Unstable: outcomes.push_back({StagingOutcome::Unstable{}}); break;
        }
    }
    flush_copies(*context.fs, outcomes);

    // The rows of the pass in one transaction. Copies whose rows are not written (a stop, a failure)
    // would be orphans: they go again.
    bool out_of_space = false;
    auto drop_copies_from = [&](std::size_t first) {
        for (std::size_t k = first; k < outcomes.size(); ++k)
            if (const auto* copy = staged_copy(outcomes[k])) remove_quietly(*context.fs, copy->staged_path);
    };
    auto guard = lock_database(context.database);
    if (!guard) {
        drop_copies_from(0);
        return tl::unexpected(guard.error());
    }
    db::Connection& connection = **guard;
    auto transaction = db::Transaction::begin(connection);
    if (!transaction) {
        drop_copies_from(0);
        return tl::unexpected(ingest_sql_failure(transaction.error()));
    }
    Notices written;
    std::size_t recorded = 0;  // outcomes before this one are in the transaction
    for (; recorded < outcomes.size() && !context.cancelled(); ++recorded) {
        const std::size_t i = recorded;
        const StagingRequest& request = waiting[i];
        std::optional<db::DbResult<std::optional<AttentionMark>>> marked;
        std::visit(
            [&](const auto& outcome) {
                using T = std::decay_t<decltype(outcome)>;
                if constexpr (std::is_same_v<T, StagingOutcome::NoSpace>) {
                    out_of_space = true;  // left "stabilizing", as the preparer dropped it
                } else if constexpr (std::is_same_v<T, StagingOutcome::Locked>) {
                    marked = mark_file_needs_attention(connection, context.tenant, request.logical_document_id,
                                                       FileState::Stabilizing, AttentionReason::SourceLocked,
                                                       std::nullopt, std::nullopt);
                } else if constexpr (std::is_same_v<T, StagingOutcome::Rejected>) {
                    marked = mark_file_needs_attention(connection, context.tenant, request.logical_document_id,
                                                       FileState::Stabilizing, outcome.reason, outcome.size_bytes,
                                                       outcome.mime_type);
                }
            },
            outcomes[i].value);
        if (marked) {
            if (!*marked) {
                drop_copies_from(0);
                return tl::unexpected(IngestError::database(marked->error()));
            }
            if (**marked) append_attention_notices(written, ***marked);
        } else if (const auto* copy = staged_copy(outcomes[i])) {
            auto revision = record_staged(connection, context, request, *copy);
            if (!revision) {
                drop_copies_from(0);
                return tl::unexpected(revision.error());
            }
            if (!*revision) {
                remove_quietly(*context.fs, copy->staged_path);
                outcomes[i] = {StagingOutcome::Unstable{}};  // no copy left to drop
                continue;
            }
            written.push_back(runtime::BatchChangeNotice::updated(BatchUpdateReason::FileStateChanged,
                                                                  request.local_batch_id, **revision));
        }
    }
    if (auto committed = transaction->commit(); !committed) {
        drop_copies_from(0);
        return tl::unexpected(ingest_sql_failure(committed.error()));
    }
    drop_copies_from(recorded);  // stopped before these
    notices.insert(notices.end(), written.begin(), written.end());
    if (context.cancelled()) return {};
    if (out_of_space) return tl::unexpected(IngestError::no_space());
    return {};
}

IngestStatus stage_detected_file(SupervisorContext& context, const fs::path& path, const Uuid& local_batch_id,
                                 const Uuid& logical_document_id, Notices& notices) {
    return stage_detected_files(context, {{path, local_batch_id, logical_document_id}}, notices);
}

std::size_t remove_abandoned_staging_files(SupervisorContext& context) {
    auto& fs = *context.fs;
    auto listing = fs.list_folder(context.staging_folder());
    if (!listing) return 0;
    // The copies rows still name, by their names (unique UUIDs), across every tenant on this device:
    // the staging folder is shared, and another tenant's copies are not this one's to remove.
    std::set<std::string> named;
    {
        auto guard = context.database->lock();
        if (!guard) return 0;
        auto statement = (*guard)->prepare("SELECT staging_path FROM local_files WHERE staging_path IS NOT NULL");
        if (!statement) return 0;
        for (;;) {
            auto row = statement->step();
            if (!row) return 0;
            if (!*row) break;
            if (auto text = statement->text(0)) named.insert(platform::path_text(platform::path_from_text(*text).filename()));
        }
    }
    const auto now = context.clock->system_now();
    std::size_t removed = 0;
    while (auto entry = (*listing)->next()) {
        if (!*entry || (*entry)->kind != platform::EntryKind::File) continue;
        const std::string name = platform::path_text((*entry)->name);
        const bool part = name.ends_with(".part") && lumenook::common::is_uuid(name.substr(0, name.size() - 5));
        const bool orphan = lumenook::common::is_uuid(name) && !named.count(name);
        if (!part && !orphan) continue;
        const fs::path path = context.staging_folder() / (*entry)->name;
        auto metadata = fs.metadata(path, Links::DoNotFollow);
        if (!metadata || now - metadata->modified < kAbandonedAge) continue;
        if (fs.remove_file(path)) ++removed;
    }
    if (removed) staging_log.debug({{"removed", removed}}, "removed abandoned staging files");
    return removed;
}

}  // namespace lumenook_desktop_lib::document_drop::ingest
