#include "document_drop/storage/retention.hpp"

#include <algorithm>
#include <variant>
#include <charconv>
#include <unordered_set>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>

#include "document_drop/persistence/rows.hpp"
#include "document_drop/repositories/batches.hpp"
#include "document_drop/repositories/outbox.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/storage/locked_step.hpp"
#include "document_drop/storage/originals.hpp"
#include "document_drop/storage/receipts.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::document_drop::storage {

namespace fs = std::filesystem;
using persistence::BatchSnapshot;
using persistence::DestinationMode;
using persistence::FolderState;
using persistence::LifecycleError;
using persistence::OperationState;
using persistence::RetentionPolicy;
using persistence::sql_error;

namespace {

const logging::Logger retention_log{"lumenook_desktop_lib::document_drop::storage::retention"};

constexpr std::string_view kStepDeleteVisible = "delete_visible";
constexpr std::string_view kStepDeleteStaging = "delete_staging";
constexpr std::string_view kStepPublishReceipt = "publish_receipt";

struct RetentionCandidate {
    Uuid local_batch_id;
    RetentionPolicy retention_policy = RetentionPolicy::KeepLocal;
    std::string short_batch_id;
    std::optional<std::string> client_id;
    bool handoff_complete = false;
    std::optional<std::string> server_processing_status;
    std::optional<std::string> processing_completed_at;
    std::optional<std::string> cleanup_not_before;
};

// How the store's failures read in the pass: "database I/O error: {}" around the store's text.
std::string store_text(const LifecycleError& error) { return persistence::lifecycle_error_into_message(error).display(); }
std::string store_text(const db::DatabaseError& error) { return db::DatabaseError::io(error.display()).display(); }

std::string millis_text(std::int64_t value) { return std::to_string(value); }

// Runs `work` on the locked connection; a poisoned lock or a store failure becomes the pass's text.
template <class F>
auto locked(const db::DocumentDropConnection& database, F&& work) {
    return storage::locked_step(database, std::forward<F>(work), [](const auto& error) { return store_text(error); });
}

// ---- the rows the pass reads and writes ----

constexpr const char* kFileRowColumns =
    "logical_document_id, file_state, source_path, staging_path, visible_path, receipt_path, source_file_identity, "
    "size_bytes, checksum_sha256, desired_visible_path";

// The candidates; a row that cannot be read is logged and left out.
StoreResult<std::vector<RetentionCandidate>> load_candidates(db::Connection& connection, const TenantScope& tenant) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare("SELECT local_batch_id, effective_retention_policy, short_batch_id, "
                           "COALESCE(new_client_client_id, existing_client_id), secure_handoff_complete, "
                           "server_processing_status, processing_completed_at, cleanup_not_before "
                           "FROM local_batches WHERE lifecycle_state = 'handed_off' AND effective_retention_policy "
                           "IS NOT NULL AND " + persistence::tenant_predicate("", 1)),
        sql_error);
    persistence::bind_tenant(statement, tenant, 1);
    std::vector<RetentionCandidate> out;
    for (;;) {
        LUMENOOK_ASSIGN_OR_RETURN(const bool more, statement.step(), sql_error);
        if (!more) break;
        auto read = [&]() -> StoreResult<RetentionCandidate> {
            RetentionCandidate c;
            LUMENOOK_ASSIGN_OR_RETURN(const auto id_text, statement.text(0), sql_error);
            LUMENOOK_ASSIGN_OR_RETURN(c.local_batch_id, persistence::parse_stored_id(id_text));
            LUMENOOK_ASSIGN_OR_RETURN(const auto policy, statement.text(1), sql_error);
            LUMENOOK_ASSIGN_OR_RETURN(c.retention_policy, persistence::parse_retention_policy(policy));
            LUMENOOK_ASSIGN_OR_RETURN(c.short_batch_id, statement.text(2), sql_error);
            LUMENOOK_ASSIGN_OR_RETURN(c.client_id, statement.optional_text(3), sql_error);
            LUMENOOK_ASSIGN_OR_RETURN(const std::int64_t complete, statement.integer(4), sql_error);
            c.handoff_complete = complete != 0;
            LUMENOOK_ASSIGN_OR_RETURN(c.server_processing_status, statement.optional_text(5), sql_error);
            LUMENOOK_ASSIGN_OR_RETURN(c.processing_completed_at, statement.optional_text(6), sql_error);
            LUMENOOK_ASSIGN_OR_RETURN(c.cleanup_not_before, statement.optional_text(7), sql_error);
            return c;
        };
        if (auto candidate = read()) out.push_back(std::move(*candidate));
        else
            retention_log.warn({{"err", candidate.error().display()}}, "skipped unreadable handed-off batch");
    }
    return out;
}

StoreResult<void> set_file_cleanup_state(db::Connection& connection, const TenantScope& tenant, const BatchFileRow& row,
                                         FileState state, const std::optional<std::string>& receipt_path,
                                         const std::optional<std::string>& last_error) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare("UPDATE local_files SET file_state = ?5, receipt_path = COALESCE(?6, receipt_path), "
                           "receipt_version = CASE WHEN ?6 IS NULL THEN receipt_version ELSE 1 END, last_error = ?7, "
                           "updated_at = datetime('now') WHERE logical_document_id = ?4 AND " +
                           persistence::tenant_predicate("", 1)),
        sql_error);
    persistence::bind_tenant(statement, tenant, 1);
    statement.bind(4, row.logical_document_id.to_string());
    statement.bind(5, persistence::file_state_as_str(state));
    statement.bind(6, receipt_path);
    statement.bind(7, last_error);
    LUMENOOK_ASSIGN_OR_RETURN(std::ignore, statement.run(), sql_error);
    return {};
}

// The folder state, and the batch's revision raised with it, when the state is not already that one.
StoreResult<bool> set_retention_folder_state(db::Connection& connection, const TenantScope& tenant,
                                             const Uuid& batch_id, FolderState state) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare("UPDATE local_batches SET folder_state = ?5, revision = revision + 1, updated_at = "
                           "datetime('now') WHERE local_batch_id = ?4 AND folder_state IS NOT ?5 AND " +
                           persistence::tenant_predicate("", 1)),
        sql_error);
    persistence::bind_tenant(statement, tenant, 1);
    statement.bind(4, batch_id.to_string());
    statement.bind(5, persistence::folder_state_as_str(state));
    LUMENOOK_ASSIGN_OR_RETURN(const auto changed, statement.run(), sql_error);
    return changed > 0;
}

struct PendingReceiptRow {
    std::optional<std::string> temp_receipt_path;
};

StoreResult<std::optional<PendingReceiptRow>> read_file_receipt(db::Connection& connection, const Uuid& document) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare("SELECT temp_receipt_path FROM file_receipts WHERE logical_document_id = ?1"), sql_error);
    statement.bind(1, document.to_string());
    LUMENOOK_ASSIGN_OR_RETURN(const bool found, statement.step(), sql_error);
    if (!found) return std::optional<PendingReceiptRow>{};
    PendingReceiptRow row;
    LUMENOOK_ASSIGN_OR_RETURN(row.temp_receipt_path, statement.optional_text(0), sql_error);
    return std::optional<PendingReceiptRow>(std::move(row));
}

StoreResult<std::int64_t> count_failed_cleanup_attempts(db::Connection& connection, const Uuid& document) {
    auto statement = connection.prepare(
        "SELECT COUNT(*) FROM cleanup_attempts WHERE logical_document_id = ?1 AND succeeded = 0");
    if (statement) statement->bind(1, document.to_string());
    return persistence::query_single_integer(statement);
}

// ---- the evidence ----

bool handoff_evidence_complete(const BatchSnapshot& snapshot, const std::vector<BatchFileRow>& rows,
                               const std::vector<persistence::OperationRow>& operations) {
    const auto& handoff = snapshot.secure_handoff;
    if (!handoff || !handoff->secure_handoff_complete) return false;
    const auto& acks = handoff->document_acknowledgements;
    if (acks.size() != rows.size()) return false;
    std::unordered_set<std::string> acknowledged;
    for (const auto& ack : acks) acknowledged.insert(ack.logical_document_id.to_string());
    std::unordered_set<std::string> selected;
    for (const auto& row : rows) {
        const auto id = row.logical_document_id.to_string();
        if (!acknowledged.contains(id)) return false;
        selected.insert(id);
    }
    const Uuid nil{};
    for (const auto& ack : acks) {
        if (ack.stored_documents.empty()) return false;
        for (const auto& stored : ack.stored_documents)
            if (stored.session_document_id == nil) return false;
    }
    for (const auto& document : snapshot.logical_documents) {
        if (!selected.contains(document.logical_document_id.to_string())) continue;
        using F = FileState;
        switch (document.file_state) {
            case F::Acknowledged: case F::LocalCleanupPending: case F::LocalContentRemoved: case F::ReceiptWritten:
            case F::StagingCleaned: break;
            default: return false;
        }
    }
    for (const auto& operation : operations)
        if (operation.operation_state == OperationState::InFlight ||
            operation.operation_state == OperationState::Ambiguous)
            return false;
    switch (handoff->destination_mode) {
        case DestinationMode::Unassigned: return false;
        case DestinationMode::NewClient:
            return handoff->reconciled_at && handoff->new_client_destination &&
                   !handoff->new_client_destination->client_id.empty();
        case DestinationMode::ExistingClient:
            return handoff->reconciled_at && handoff->existing_client_destination &&
                   !handoff->existing_client_destination->client_id.empty() &&
                   handoff->existing_client_destination->tax_year >= kMinimumEvidenceTaxYear;
    }
    return false;
}

// ---- one pass ----

enum class Outcome { Changed, Unchanged };
using BranchResult = tl::expected<Outcome, std::string>;

class RetentionPass {
public:
    RetentionPass(const db::DocumentDropConnection& database, const TenantScope& tenant, platform::FileSystem& fs,
                  const fs::path& drop_folder, const lumenook::common::Clock& clock)
        : database_(database), tenant_(tenant), fs_(fs), drop_folder_(drop_folder), clock_(clock) {}

    // Whether the candidate was changed.
    bool run(const RetentionCandidate& candidate) {
        auto outcome = process(candidate);
        if (!outcome) {
            defer_after_error(candidate.local_batch_id, outcome.error());
            return false;
        }
        return *outcome == Outcome::Changed;
    }

private:
    std::int64_t now() const { return static_cast<std::int64_t>(runtime::now_millis(clock_)); }

    BranchResult process(const RetentionCandidate& candidate) {
        if (!candidate.handoff_complete) return Outcome::Unchanged;
        LUMENOOK_ASSIGN_OR_RETURN(auto snapshot, locked(database_, [&](db::Connection& c) {
                                      return repositories::load_batch_snapshot(c, tenant_, candidate.local_batch_id);
                                  }));
        if (!snapshot.secure_handoff) return Outcome::Unchanged;
        LUMENOOK_ASSIGN_OR_RETURN(auto rows, load_rows(candidate));
        LUMENOOK_ASSIGN_OR_RETURN(auto operations, locked(database_, [&](db::Connection& c) {
                                      return repositories::list_batch_operations(c, tenant_, candidate.local_batch_id);
                                  }));
        if (!handoff_evidence_complete(snapshot, rows, operations)) return Outcome::Unchanged;

        pass_time_ = now();
        const auto not_before = parse_stored_millis(candidate.cleanup_not_before);
        if (not_before && *not_before > pass_time_) return Outcome::Unchanged;

        LUMENOOK_ASSIGN_OR_RETURN(rows, load_rows(candidate));
        const bool removal = candidate.retention_policy == RetentionPolicy::RemoveAfterHandoff;
        const bool nothing_to_do = std::all_of(rows.begin(), rows.end(), [removal](const BatchFileRow& row) {
            return row.file_state == FileState::StagingCleaned || (removal && row.file_state == FileState::ReceiptWritten);
        });
        if (nothing_to_do) return Outcome::Unchanged;
        return removal ? remove_after_handoff(candidate) : keep_local(candidate);
    }

    tl::expected<std::vector<BatchFileRow>, std::string> load_rows(const RetentionCandidate& candidate) {
        return locked(database_,
                      [&](db::Connection& c) { return load_batch_file_rows(c, tenant_, candidate.local_batch_id); });
    }

    // ---- removal after hand-off ----

    BranchResult remove_after_handoff(const RetentionCandidate& candidate) {
        LUMENOOK_ASSIGN_OR_RETURN(const auto rows, load_rows(candidate));
        for (const auto& row : rows) {
            if (row.file_state == FileState::ReceiptWritten || row.file_state == FileState::StagingCleaned) continue;
            LUMENOOK_ASSIGN_OR_RETURN(std::ignore, locked(database_, [&](db::Connection& c) {
                                          return set_file_cleanup_state(c, tenant_, row, FileState::LocalCleanupPending,
                                                                        std::nullopt, std::nullopt);
                                      }));
            const fs::path original = platform::path_from_text(row.visible_path ? *row.visible_path : row.source_path);
            if (original.filename().empty() || !platform::unicode_text(original.filename()))
                return tl::unexpected(std::string("original file lacks a valid filename"));
            const fs::path receipt_path = receipt_path_for(original);
            if (auto failed = remove_one(candidate, row, original, receipt_path); failed) {
                file_failure(candidate.local_batch_id, row, *failed);
                return tl::unexpected(*failed);
            }
        }
        LUMENOOK_ASSIGN_OR_RETURN(std::ignore, locked(database_, [&](db::Connection& c) {
                                      return finish_retention_cleanup(c, candidate.local_batch_id);
                                  }));
        return Outcome::Changed;
    }

    // The back-off cleared and the batch `receipts_only`, its revision raised once.
    StoreResult<void> finish_retention_cleanup(db::Connection& connection, const Uuid& batch_id) {
        if (auto cleared = repositories::defer_batch_cleanup(connection, tenant_, batch_id, std::nullopt, std::nullopt);
            !cleared)
            return cleared;
        auto moved = set_retention_folder_state(connection, tenant_, batch_id, FolderState::ReceiptsOnly);
        if (!moved) return tl::unexpected(moved.error());
        if (!*moved) {
            if (auto bumped = repositories::bump_batch_revision(connection, tenant_, batch_id); !bumped)
                return tl::unexpected(bumped.error());
        }
        return {};
    }

    // One document's steps; the per-file error text, or none once its receipt is recorded.
    std::optional<std::string> remove_one(const RetentionCandidate& candidate, const BatchFileRow& row,
                                          const fs::path& original, const fs::path& receipt_path) {
        const std::string receipt_text = platform::path_text(receipt_path);
        FileReceipt receipt;
        receipt.local_batch_id = candidate.local_batch_id;
        receipt.short_batch_id = candidate.short_batch_id;
        receipt.logical_document_id = row.logical_document_id;
        receipt.client_id = candidate.client_id;
        receipt.stored_at = millis_text(pass_time_);

        if (fs_.metadata(receipt_path, platform::Links::DoNotFollow)) {
            auto existing = read_receipt_file(receipt_path);
            if (!existing) return existing.error();
            if (existing->receipt_version != kReceiptVersion || existing->local_batch_id != receipt.local_batch_id ||
                existing->logical_document_id != receipt.logical_document_id || existing->status != kReceiptStatusStored)
                return std::string("published receipt identity does not match cleanup record");
            return record_published(row, receipt_text);
        }

        // Before anything is written: the original must still be the file that was sent, reached inside
        // the drop folder; that file, by its identity, is the one deleted below.
        const RecordedOriginal recorded{row.source_file_identity, row.size_bytes, row.checksum_sha256};
        const auto verdict = check_recorded_original(fs_, drop_folder_, original, recorded, OriginalUse::Delete);
        if (verdict.check == OriginalCheck::Differs)
            return failed_step(row, kStepDeleteVisible, std::string(kOriginalMismatch));

        auto pending = locked(database_, [&](db::Connection& c) { return read_file_receipt(c, row.logical_document_id); });
        if (!pending) return pending.error();
        fs::path temp;
        if (*pending && (*pending)->temp_receipt_path &&
            fs_.metadata(platform::path_from_text(*(*pending)->temp_receipt_path), platform::Links::DoNotFollow)) {
            temp = platform::path_from_text(*(*pending)->temp_receipt_path);
        } else {
            auto written = write_receipt_temp_file(fs_, receipt_path, receipt);
            if (!written) return written.error();
            temp = *written;
        }
        if (auto recorded_pending = locked(database_, [&](db::Connection& c) {
                return upsert_file_receipt(c, row.logical_document_id, platform::path_text(temp), receipt_text,
                                           std::nullopt);
            });
            !recorded_pending)
            return recorded_pending.error();

        if (verdict.check == OriginalCheck::Matches) {
            if (auto removed = fs_.remove_file_beneath(drop_folder_, original, verdict.identity);
                !removed && removed.error().kind != platform::FsErrorKind::NotFound)
                return failed_step(row, kStepDeleteVisible, removed.error().description);
        }
        if (row.staging_path) {
            const fs::path staging = platform::path_from_text(*row.staging_path);
            if (staging.compare(original) != 0) {
                if (auto removed = remove_file_if_exists(staging); !removed)
                    return failed_step(row, kStepDeleteStaging, removed.error());
            }
        }
        if (auto published = publish_pending_receipt(fs_, temp, receipt_path); !published)
            return failed_step(row, kStepPublishReceipt, published.error());
        return record_published(row, receipt_text);
    }

    std::optional<std::string> record_published(const BatchFileRow& row, const std::string& receipt_text) {
        auto recorded = locked(database_, [&](db::Connection& c) -> StoreResult<void> {
            const std::string at = millis_text(pass_time_);
            if (auto r = upsert_file_receipt(c, row.logical_document_id, std::nullopt, receipt_text, at); !r) return r;
            if (auto r = set_file_cleanup_state(c, tenant_, row, FileState::ReceiptWritten, receipt_text, std::nullopt); !r)
                return r;
            return insert_cleanup_attempt(c, row.logical_document_id, kStepPublishReceipt, true, std::nullopt, at);
        });
        if (!recorded) return recorded.error();
        return std::nullopt;
    }

    // A failed step leaves its attempt row; answers the text as the per-file error.
    std::string failed_step(const BatchFileRow& row, std::string_view step, std::string text) {
        (void)locked(database_, [&](db::Connection& c) {
            return insert_cleanup_attempt(c, row.logical_document_id, step, false, text, millis_text(pass_time_));
        });
        return text;
    }

    tl::expected<void, std::string> remove_file_if_exists(const fs::path& path) {
        if (!fs_.metadata(path, platform::Links::DoNotFollow)) return {};
        if (auto removed = fs_.remove_file(path); !removed && removed.error().kind != platform::FsErrorKind::NotFound)
            return tl::unexpected(removed.error().description);
        return {};
    }

    // The document's back-off: the longer the more attempts failed.
    void file_failure(const Uuid& batch_id, const BatchFileRow& row, std::string& text) {
        auto count = locked(database_, [&](db::Connection& c) { return count_failed_cleanup_attempts(c, row.logical_document_id); });
        const std::int64_t failures = count ? *count : 1;
        const auto not_before = pass_time_ + static_cast<std::int64_t>(cleanup_backoff_ms(failures));
        if (auto deferred = locked(database_, [&](db::Connection& c) {
                return repositories::defer_batch_cleanup(c, tenant_, batch_id, millis_text(not_before), text);
            });
            !deferred)
            text = deferred.error();
    }

    // ---- keeping local copies ----

    BranchResult keep_local(const RetentionCandidate& candidate) {
        LUMENOOK_ASSIGN_OR_RETURN(const bool state_changed, locked(database_, [&](db::Connection& c) {
                                      return set_retention_folder_state(c, tenant_, candidate.local_batch_id,
                                                                        FolderState::OriginalsPresent);
                                  }));
        (void)state_changed;  // announced through its revision; not a clean-up of its own
        if (!candidate.processing_completed_at) {
            if (candidate.server_processing_status != std::optional<std::string>("completed")) return Outcome::Unchanged;
            LUMENOOK_ASSIGN_OR_RETURN(std::ignore, locked(database_, [&](db::Connection& c) {
                                          return mark_processing_completed(c, candidate.local_batch_id, false);
                                      }));
            return Outcome::Changed;
        }
        const auto completed = parse_stored_millis(candidate.processing_completed_at);
        if (!completed) {
            // An unreadable completion time starts the seven days again from now instead of never
            // ending them.
            LUMENOOK_ASSIGN_OR_RETURN(std::ignore, locked(database_, [&](db::Connection& c) {
                                          return mark_processing_completed(c, candidate.local_batch_id, true);
                                      }));
            return Outcome::Changed;
        }
        if (pass_time_ < *completed || pass_time_ - *completed < static_cast<std::int64_t>(kKeepLocalDelayMs))
            return Outcome::Unchanged;

        LUMENOOK_ASSIGN_OR_RETURN(const auto rows, load_rows(candidate));
        for (const auto& row : rows) {
            const std::string original = row.visible_path ? *row.visible_path : row.source_path;
            if (row.staging_path && *row.staging_path != original) {
                if (auto removed = remove_file_if_exists(platform::path_from_text(*row.staging_path)); !removed) {
                    (void)failed_step(row, kStepDeleteStaging, removed.error());
                    auto marked = locked(database_, [&](db::Connection& c) {
                        return set_file_cleanup_state(c, tenant_, row, FileState::LocalCleanupPending, std::nullopt,
                                                      removed.error());
                    });
                    return tl::unexpected(marked ? removed.error() : marked.error());
                }
            }
            LUMENOOK_ASSIGN_OR_RETURN(std::ignore, locked(database_, [&](db::Connection& c) {
                                          return set_file_cleanup_state(c, tenant_, row, FileState::StagingCleaned,
                                                                        std::nullopt, std::nullopt);
                                      }));
        }
        LUMENOOK_ASSIGN_OR_RETURN(std::ignore, locked(database_, [&](db::Connection& c) {
                                      return repositories::bump_batch_revision(c, tenant_, candidate.local_batch_id);
                                  }));
        return Outcome::Changed;
    }

    // Completion now, and the staging copies' date seven days on; `rewrite` replaces values that are
    // there (an unreadable completion time), else only empty ones are filled.
    StoreResult<void> mark_processing_completed(db::Connection& connection, const Uuid& batch_id, bool rewrite) {
        const std::string sql = rewrite
            ? "UPDATE local_batches SET processing_completed_at = ?5, cleanup_not_before = ?6, updated_at = ?5, "
              "revision = revision + 1 WHERE local_batch_id = ?4 AND " + persistence::tenant_predicate("", 1)
            : "UPDATE local_batches SET processing_completed_at = COALESCE(processing_completed_at, ?5), "
              "cleanup_not_before = COALESCE(cleanup_not_before, ?6), updated_at = ?5, revision = revision + 1 "
              "WHERE local_batch_id = ?4 AND " + persistence::tenant_predicate("", 1);
        LUMENOOK_ASSIGN_OR_RETURN(auto statement, connection.prepare(sql), sql_error);
        persistence::bind_tenant(statement, tenant_, 1);
        statement.bind(4, batch_id.to_string());
        statement.bind(5, millis_text(pass_time_));
        statement.bind(6, millis_text(pass_time_ + static_cast<std::int64_t>(kKeepLocalDelayMs)));
        LUMENOOK_ASSIGN_OR_RETURN(std::ignore, statement.run(), sql_error);
        return {};
    }

    // ---- the batch's back-off after an error ----

    void defer_after_error(const Uuid& batch_id, const std::string& text) {
        const std::int64_t now_ms = now();
        auto guard = database_->lock();
        if (!guard) return;
        auto statement = (*guard)->prepare(
            "UPDATE local_batches SET cleanup_not_before = CASE WHEN cleanup_not_before IS NULL OR "
            "CAST(cleanup_not_before AS INTEGER) <= ?5 THEN ?6 ELSE cleanup_not_before END, cleanup_last_error = ?7, "
            "updated_at = datetime('now') WHERE local_batch_id = ?4 AND " + persistence::tenant_predicate("", 1));
        if (!statement) return;
        persistence::bind_tenant(*statement, tenant_, 1);
        statement->bind(4, batch_id.to_string());
        statement->bind(5, now_ms);
        statement->bind(6, now_ms + static_cast<std::int64_t>(kCleanupErrorBackoffMs));
        statement->bind(7, text);
        (void)statement->run();
    }

    const db::DocumentDropConnection& database_;
    const TenantScope& tenant_;
    platform::FileSystem& fs_;
    const fs::path& drop_folder_;
    const lumenook::common::Clock& clock_;
    std::int64_t pass_time_ = 0;
};

}  // namespace

std::uint64_t cleanup_backoff_ms(std::int64_t failed_attempts) {
    const auto doublings = static_cast<std::uint32_t>(
        std::min<std::int64_t>(std::max<std::int64_t>(failed_attempts - 1, 0), kCleanupBackoffDoublingCap));
    return std::min<std::uint64_t>(kCleanupFileBackoffBaseMs << doublings, kCleanupBackoffCapMs);
}

std::optional<std::int64_t> parse_stored_millis(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::string_view digits(*text);
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Parsed with its sign, so the lowest 64-bit value reads and one below it does not.
    const std::string signed_text = negative ? "-" + std::string(digits) : std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
    if (error != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
    return value;
}

StoreResult<std::vector<BatchFileRow>> load_batch_file_rows(db::Connection& connection, const TenantScope& tenant,
                                                            const Uuid& local_batch_id) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare(std::string("SELECT ") + kFileRowColumns +
                           " FROM local_files WHERE local_batch_id = ?4 AND is_selected_for_send = 1 AND " +
                           persistence::tenant_predicate("", 1) + " ORDER BY created_at ASC"),
        sql_error);
    persistence::bind_tenant(statement, tenant, 1);
    statement.bind(4, local_batch_id.to_string());
    std::vector<BatchFileRow> rows;
    for (;;) {
        LUMENOOK_ASSIGN_OR_RETURN(const bool more, statement.step(), sql_error);
        if (!more) break;
        BatchFileRow row;
        row.local_batch_id = local_batch_id;
        LUMENOOK_ASSIGN_OR_RETURN(const auto id_text, statement.text(0), sql_error);
        auto id = parse_uuid(id_text);
        if (!id) return tl::unexpected(LifecycleError::invalid_enum(id.error()));
        row.logical_document_id = *id;
        LUMENOOK_ASSIGN_OR_RETURN(const auto state_text, statement.text(1), sql_error);
        LUMENOOK_ASSIGN_OR_RETURN(row.file_state, persistence::parse_file_state(state_text));
        LUMENOOK_ASSIGN_OR_RETURN(auto source, statement.optional_text(2), sql_error);
        row.source_path = source.value_or("");
        LUMENOOK_ASSIGN_OR_RETURN(row.staging_path, statement.optional_text(3), sql_error);
        LUMENOOK_ASSIGN_OR_RETURN(row.visible_path, statement.optional_text(4), sql_error);
        LUMENOOK_ASSIGN_OR_RETURN(row.receipt_path, statement.optional_text(5), sql_error);
        LUMENOOK_ASSIGN_OR_RETURN(row.source_file_identity, statement.optional_text(6), sql_error);
        LUMENOOK_ASSIGN_OR_RETURN(row.size_bytes, statement.optional_integer(7), sql_error);
        LUMENOOK_ASSIGN_OR_RETURN(row.checksum_sha256, statement.optional_text(8), sql_error);
        LUMENOOK_ASSIGN_OR_RETURN(row.desired_visible_path, statement.optional_text(9), sql_error);
        rows.push_back(std::move(row));
    }
    return rows;
}

tl::expected<std::uint32_t, std::string> run_retention_cleanup(const db::DocumentDropConnection& database,
                                                               const TenantScope& tenant, platform::FileSystem& fs,
                                                               const fs::path& drop_folder,
                                                               const lumenook::common::Clock& clock) {
    auto candidates = locked(database, [&](db::Connection& c) { return load_candidates(c, tenant); });
    if (!candidates) return tl::unexpected(candidates.error());
    RetentionPass pass(database, tenant, fs, drop_folder, clock);
    std::uint32_t changed = 0;
    for (const auto& candidate : *candidates)
        if (pass.run(candidate)) ++changed;
    return changed;
}

}  // namespace lumenook_desktop_lib::document_drop::storage
