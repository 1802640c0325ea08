// The read-only Document Drop queries: the manager's batch list in its four groups, one batch's review
// (its snapshot and its files' rows), every active batch's snapshot, and one batch's snapshot. Each
// holds the database lock from its first statement to its last, so what it reads has no writer in
// between; none of them announces anything or wakes a worker.
#include <array>

#include <common/assign_or_return.hpp>
#include <common/utf8.hpp>

#include "commands/document_drop.hpp"
#include "commands/document_drop/frame.hpp"
#include "commands/document_drop/requests.hpp"
#include "document_drop/repositories/snapshots.hpp"

namespace lumenook_desktop_lib::commands::document_drop {
namespace {

namespace dd = lumenook_desktop_lib::document_drop;
using persistence::BatchLifecycleState;
using persistence::BatchSnapshot;

struct GetBatchSnapshotQuery {
    Uuid local_batch_id;

    static tl::expected<GetBatchSnapshotQuery, std::string> decode_arg(const Json& value) {
        static constexpr std::array<RecordField, 1> kFields{{{"localBatchId"}}};
        auto at = request_fields(value, "struct GetBatchSnapshotQuery", kFields);
        if (!at) return tl::unexpected(at.error());
        auto id = read_required_field((*at)[0], "localBatchId", read_uuid);
        if (!id) return tl::unexpected(id.error());
        return GetBatchSnapshotQuery{*id};
    }
};

struct ListBatchSnapshotsQuery {
    bool include_saved_for_later = false;

    static tl::expected<ListBatchSnapshotsQuery, std::string> decode_arg(const Json& value) {
        static constexpr std::array<RecordField, 1> kFields{{{"includeSavedForLater"}}};
        auto at = request_fields(value, "struct ListBatchSnapshotsQuery", kFields);
        if (!at) return tl::unexpected(at.error());
        auto include = read_optional_field((*at)[0], "includeSavedForLater", read_flag);
        if (!include) return tl::unexpected(include.error());
        return ListBatchSnapshotsQuery{include->value_or(false)};
    }
};

// A store failure as the queries report it: "database I/O error: {}" around the store error's text,
// without the mutating commands' "Internal error: " layer.
AppError query_failure(persistence::LifecycleError error) {
    return db::app_error_from_store_error(persistence::lifecycle_error_into_message(std::move(error)));
}

// Runs `read(connection, tenant)` with the database locked for all of it.
template <class F>
auto run_locked_query(AppHandle& app, F&& read) -> AppResult<typename std::invoke_result_t<F, db::Connection&, const TenantScope&>::value_type> {
    auto scope = open_mutation_scope(app);
    if (!scope) return tl::unexpected(scope.error());
    auto guard = scope->database->lock();
    if (!guard) return tl::unexpected(db::app_error_from_store_error(guard.error()));
    auto result = read(**guard, scope->tenant);
    if (!result) return tl::unexpected(query_failure(std::move(result).error()));
    return std::move(*result);
}

Json snapshot_json(const BatchSnapshot& snapshot) {
    std::string text;
    persistence::serialize_batch_snapshot(snapshot, text);
    return Json::parse(text);
}

// ---- the manager's list ----

struct ManagerRow {
    Uuid local_batch_id;
    BatchLifecycleState lifecycle = BatchLifecycleState::Collecting;
    std::int64_t revision = 0;
    std::optional<std::string> short_batch_id;
    std::int64_t display_sequence = 0;
    std::string created_at;
    std::int64_t file_count = 0;
    std::int64_t selected_count = 0;
    std::int64_t attention_count = 0;
};

constexpr std::string_view kManagerRows =
    "SELECT b.local_batch_id, b.lifecycle_state, b.revision, b.short_batch_id, b.display_sequence, b.created_at, "
    "COUNT(f.logical_document_id), "
    "COALESCE(SUM(CASE WHEN f.is_selected_for_send = 1 THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN f.file_state IN ('needs_attention', 'local_cleanup_pending', 'local_content_removed') "
    "THEN 1 ELSE 0 END), 0) + "
    "CASE WHEN b.folder_state IN ('rename_pending', 'rename_needs_retry') THEN 1 ELSE 0 END "
    "FROM local_batches AS b LEFT JOIN local_files AS f ON f.local_batch_id = b.local_batch_id "
    "AND f.account_id = b.account_id AND f.business_id = b.business_id AND f.device_id = b.device_id "
    "WHERE b.tenant_visibility = 'active' AND {} AND b.lifecycle_state <> 'cancelled' "
    "AND (b.lifecycle_state <> 'handed_off' OR b.folder_state IN ('rename_pending', 'rename_needs_retry') "
    "OR EXISTS (SELECT 1 FROM local_files AS g WHERE g.local_batch_id = b.local_batch_id "
    "AND g.file_state IN ('local_cleanup_pending', 'local_content_removed'))) "
    "GROUP BY b.local_batch_id ORDER BY b.created_at ASC";

StoreResult<std::vector<ManagerRow>> load_manager_rows(db::Connection& connection, const TenantScope& tenant) {
    using persistence::LifecycleError;
    LUMENOOK_ASSIGN_OR_RETURN(auto statement,
                              connection.prepare(fmt::format(kManagerRows, persistence::tenant_predicate("b.", 1))),
                              LifecycleError::sqlite);
    persistence::bind_tenant(statement, tenant, 1);
    std::vector<ManagerRow> rows;
    for (;;) {
        LUMENOOK_ASSIGN_OR_RETURN(const bool more, statement.step(), LifecycleError::sqlite);
        if (!more) return rows;
        ManagerRow row;
        LUMENOOK_ASSIGN_OR_RETURN(const auto id, statement.text(0), LifecycleError::sqlite);
        LUMENOOK_ASSIGN_OR_RETURN(row.local_batch_id, persistence::parse_stored_id(id));
        LUMENOOK_ASSIGN_OR_RETURN(const auto lifecycle, statement.text(1), LifecycleError::sqlite);
        LUMENOOK_ASSIGN_OR_RETURN(row.lifecycle, persistence::parse_batch_lifecycle_state(lifecycle));
        LUMENOOK_ASSIGN_OR_RETURN(row.revision, statement.integer(2), LifecycleError::sqlite);
        LUMENOOK_ASSIGN_OR_RETURN(row.short_batch_id, statement.optional_text(3), LifecycleError::sqlite);
        LUMENOOK_ASSIGN_OR_RETURN(row.display_sequence, statement.integer(4), LifecycleError::sqlite);
        LUMENOOK_ASSIGN_OR_RETURN(row.created_at, statement.text(5), LifecycleError::sqlite);
        LUMENOOK_ASSIGN_OR_RETURN(row.file_count, statement.integer(6), LifecycleError::sqlite);
        LUMENOOK_ASSIGN_OR_RETURN(row.selected_count, statement.integer(7), LifecycleError::sqlite);
        LUMENOOK_ASSIGN_OR_RETURN(row.attention_count, statement.integer(8), LifecycleError::sqlite);
        rows.push_back(std::move(row));
    }
}

Json summary_json(const ManagerRow& row) {
    // The counts travel as their low 32 bits.
    const auto low32 = [](std::int64_t n) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(n)); };
    Json out = Json::object();
    out["localBatchId"] = row.local_batch_id.to_string();
    out["lifecycleState"] = std::string(persistence::batch_lifecycle_state_as_str(row.lifecycle));
    out["revision"] = static_cast<std::uint64_t>(row.revision);
    out["fileCount"] = low32(row.file_count);
    out["selectedCount"] = low32(row.selected_count);
    out["needsAttentionCount"] = low32(row.attention_count);
    out["displayGroupNumber"] = low32(row.display_sequence);
    if (row.short_batch_id) out["shortBatchId"] = *row.short_batch_id;
    out["createdAt"] = row.created_at;
    return out;
}

enum Group : std::size_t { NeedsReview, SavedForLater, Queued, NeedsAttention, kGroupCount, NoGroup = kGroupCount };

Group lifecycle_group(const ManagerRow& row) {
    switch (row.lifecycle) {
        case BatchLifecycleState::Collecting: return row.file_count > 0 ? NeedsReview : NoGroup;
        case BatchLifecycleState::AwaitingDestination:
        case BatchLifecycleState::ReadyToSend: return NeedsReview;
        case BatchLifecycleState::SavedForLater: return SavedForLater;
        case BatchLifecycleState::Queued:
        case BatchLifecycleState::Syncing:
        case BatchLifecycleState::Cancelling: return Queued;
        case BatchLifecycleState::NeedsAttention: return NeedsAttention;
        case BatchLifecycleState::HandedOff:
        case BatchLifecycleState::Cancelled: return NoGroup;
    }
    return NoGroup;
}

Json manager_snapshot_json(const std::vector<ManagerRow>& rows) {
    std::array<Json, kGroupCount> groups;
    for (auto& group : groups) group = Json::array();
    for (const auto& row : rows) {
        const auto summary = summary_json(row);
        const bool needs_attention = row.attention_count > 0;
        if (needs_attention) groups[NeedsAttention].push_back(summary);
        const auto group = lifecycle_group(row);
        // A needs_attention batch with work of its own is listed in its group once.
        if (group == NoGroup || (group == NeedsAttention && needs_attention)) continue;
        groups[group].push_back(summary);
    }
    Json out = Json::object();
    out["needsReview"] = std::move(groups[NeedsReview]);
    out["savedForLater"] = std::move(groups[SavedForLater]);
    out["queued"] = std::move(groups[Queued]);
    out["needsAttention"] = std::move(groups[NeedsAttention]);
    return out;
}

// ---- one batch's review ----

// The last component of a Windows path (separators "\" and "/"); the whole text when there is none
// (a bare drive root) or it is not valid text; "document" without a path.
std::string review_display_name(const std::optional<std::string>& source_path) {
    if (!source_path) return "document";
    const auto& path = *source_path;
    const auto cut = path.find_last_of("\\/");
    const std::string_view name = cut == std::string::npos ? std::string_view(path) : std::string_view(path).substr(cut + 1);
    const bool drive_only = name.size() == 2 && name[1] == ':';
    if (name.empty() || drive_only || !lumenook::common::is_valid_utf8(name)) return path;
    return std::string(name);
}

StoreResult<Json> load_review_files(db::Connection& connection, const TenantScope& tenant, const Uuid& batch_id) {
    using persistence::LifecycleError;
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare("SELECT logical_document_id, file_state, size_bytes, source_path, attention_reason, "
                           "duplicate_of_logical_document_id, is_selected_for_send FROM local_files "
                           "WHERE local_batch_id = ?1 AND " + persistence::tenant_predicate("", 2)),
        LifecycleError::sqlite);
    statement.bind(1, batch_id.to_string());
    persistence::bind_tenant(statement, tenant, 2);
    Json files = Json::array();
    for (;;) {
        LUMENOOK_ASSIGN_OR_RETURN(const bool more, statement.step(), LifecycleError::sqlite);
        if (!more) return files;
        LUMENOOK_ASSIGN_OR_RETURN(const auto id_text, statement.text(0), LifecycleError::sqlite);
        LUMENOOK_ASSIGN_OR_RETURN(const auto id, persistence::parse_stored_id(id_text));
        LUMENOOK_ASSIGN_OR_RETURN(const auto state_text, statement.text(1), LifecycleError::sqlite);
        LUMENOOK_ASSIGN_OR_RETURN(const auto state, persistence::parse_file_state(state_text));
        LUMENOOK_ASSIGN_OR_RETURN(const auto size, statement.optional_integer(2), LifecycleError::sqlite);
        LUMENOOK_ASSIGN_OR_RETURN(const auto source, statement.optional_text(3), LifecycleError::sqlite);
        LUMENOOK_ASSIGN_OR_RETURN(const auto reason_text, statement.optional_text(4), LifecycleError::sqlite);
        LUMENOOK_ASSIGN_OR_RETURN(const auto duplicate_text, statement.optional_text(5), LifecycleError::sqlite);
        LUMENOOK_ASSIGN_OR_RETURN(const auto selected, statement.integer(6), LifecycleError::sqlite);

        Json file = Json::object();
        file["logicalDocumentId"] = id.to_string();
        file["displayName"] = review_display_name(source);
        if (size) file["sizeBytes"] = *size;
        file["fileState"] = std::string(persistence::file_state_as_str(state));
        // A stored reason outside the seven words is left out rather than failing the review.
        if (const auto reason = reason_text ? persistence::parse_attention_reason(*reason_text) : std::nullopt)
            file["attentionReason"] = std::string(persistence::attention_reason_as_str(*reason));
        if (duplicate_text) {
            LUMENOOK_ASSIGN_OR_RETURN(const auto duplicate, persistence::parse_stored_id(*duplicate_text));
            file["duplicateOfLogicalDocumentId"] = duplicate.to_string();
        }
        file["isSelectedForSend"] = selected != 0;
        files.push_back(std::move(file));
    }
}

}  // namespace

void register_document_drop_query_commands(CommandTable& table) {
    table.add("get_document_drop_manager_snapshot", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        return from_app_result(run_locked_query(ctx.app, [](db::Connection& c, const TenantScope& tenant) {
            return load_manager_rows(c, tenant).map(manager_snapshot_json);
        }));
    });
    table.add(
        "get_document_drop_batch_review", Execution::Async,
        [](CommandContext& ctx, GetBatchSnapshotQuery query) -> CommandResult {
            return from_app_result(
                run_locked_query(ctx.app, [&](db::Connection& c, const TenantScope& tenant) -> StoreResult<Json> {
                    LUMENOOK_ASSIGN_OR_RETURN(const auto snapshot,
                                              dd::repositories::load_batch_snapshot(c, tenant, query.local_batch_id));
                    LUMENOOK_ASSIGN_OR_RETURN(auto files, load_review_files(c, tenant, query.local_batch_id));
                    Json out = Json::object();
                    out["snapshot"] = snapshot_json(snapshot);
                    out["files"] = std::move(files);
                    return out;
                }));
        },
        required<GetBatchSnapshotQuery>("query"));
    table.add(
        "list_document_drop_batch_snapshots", Execution::Async,
        [](CommandContext& ctx, ListBatchSnapshotsQuery query) -> CommandResult {
            return from_app_result(
                run_locked_query(ctx.app, [&](db::Connection& c, const TenantScope& tenant) -> StoreResult<Json> {
                    LUMENOOK_ASSIGN_OR_RETURN(
                        const auto snapshots,
                        dd::repositories::list_batch_snapshots(c, tenant, query.include_saved_for_later));
                    std::string text;
                    persistence::serialize_batch_snapshots(snapshots, text);
                    return Json::parse(text);
                }));
        },
        required<ListBatchSnapshotsQuery>("query"));
    table.add(
        "get_document_drop_batch_snapshot", Execution::Async,
        [](CommandContext& ctx, GetBatchSnapshotQuery query) -> CommandResult {
            return from_app_result(
                run_locked_query(ctx.app, [&](db::Connection& c, const TenantScope& tenant) -> StoreResult<Json> {
                    return dd::repositories::load_batch_snapshot(c, tenant, query.local_batch_id).map(snapshot_json);
                }));
        },
        required<GetBatchSnapshotQuery>("query"));
}

}  // namespace lumenook_desktop_lib::commands::document_drop
