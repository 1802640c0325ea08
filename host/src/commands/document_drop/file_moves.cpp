// Choosing what a batch sends, and regrouping files while batches are reviewed: the selection flags,
// splitting files off into a new batch and taking a split back, joining chosen files to another batch
// and merging one collecting group into another. Only batches that are not yet confirmed change.
#include <common/assign_or_return.hpp>

#include "commands/document_drop/batch_commands.hpp"
#include "commands/document_drop/frame.hpp"
#include "commands/document_drop/requests.hpp"
#include "document_drop/repositories/batches.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/workflow/batch_lifecycle.hpp"
#include "document_drop/workflow/file_moves.hpp"

namespace lumenook_desktop_lib::commands::document_drop {
namespace {

namespace dd = lumenook_desktop_lib::document_drop;
namespace workflow = dd::workflow;
using dd::persistence::BatchLifecycleState;
using dd::persistence::BatchSnapshot;

struct FileSelectionUpdate {
    Uuid logical_document_id;
    bool is_selected_for_send = false;

    static tl::expected<FileSelectionUpdate, std::string> decode_arg(const Json& value) {
        static constexpr std::array<RecordField, 2> kFields{{{"logicalDocumentId"}, {"isSelectedForSend"}}};
        auto at = request_fields(value, "struct FileSelectionUpdate", kFields);
        if (!at) return tl::unexpected(at.error());
        auto id = read_required_field((*at)[0], "logicalDocumentId", read_uuid);
        if (!id) return tl::unexpected(id.error());
        auto selected = read_required_field((*at)[1], "isSelectedForSend", read_flag);
        if (!selected) return tl::unexpected(selected.error());
        return FileSelectionUpdate{*id, *selected};
    }
};

struct SetFileSelectionRequest {
    Uuid local_batch_id;
    std::uint64_t expected_revision = 0;
    std::vector<FileSelectionUpdate> selections;

    static tl::expected<SetFileSelectionRequest, std::string> decode_arg(const Json& value) {
        static constexpr std::array<RecordField, 3> kFields{{{"localBatchId"}, {"expectedRevision"}, {"selections"}}};
        auto at = request_fields(value, "struct SetFileSelectionRequest", kFields);
        if (!at) return tl::unexpected(at.error());
        auto id = read_required_field((*at)[0], "localBatchId", read_uuid);
        if (!id) return tl::unexpected(id.error());
        auto revision = read_required_field((*at)[1], "expectedRevision", read_revision);
        if (!revision) return tl::unexpected(revision.error());
        auto selections = read_required_field((*at)[2], "selections", ArgDecoder<std::vector<FileSelectionUpdate>>::decode);
        if (!selections) return tl::unexpected(selections.error());
        return SetFileSelectionRequest{*id, *revision, std::move(*selections)};
    }
};

struct MoveFilesToNewBatchRequest {
    Uuid source_batch_id;
    std::vector<Uuid> logical_document_ids;
    std::uint64_t expected_revision = 0;

    static tl::expected<MoveFilesToNewBatchRequest, std::string> decode_arg(const Json& value) {
        static constexpr std::array<RecordField, 3> kFields{
            {{"sourceBatchId"}, {"logicalDocumentIds"}, {"expectedRevision"}}};
        auto at = request_fields(value, "struct MoveFilesToNewBatchRequest", kFields);
        if (!at) return tl::unexpected(at.error());
        auto source = read_required_field((*at)[0], "sourceBatchId", read_uuid);
        if (!source) return tl::unexpected(source.error());
        auto ids = read_required_field((*at)[1], "logicalDocumentIds", read_uuid_list);
        if (!ids) return tl::unexpected(ids.error());
        auto revision = read_required_field((*at)[2], "expectedRevision", read_revision);
        if (!revision) return tl::unexpected(revision.error());
        return MoveFilesToNewBatchRequest{*source, std::move(*ids), *revision};
    }
};

// Two batches with the revisions the page last saw, and (for all but the merge) the files to move.
struct TwoBatchRequest {
    Uuid source_batch_id;
    std::uint64_t source_expected_revision = 0;
    Uuid target_batch_id;
    std::uint64_t target_expected_revision = 0;
    std::vector<Uuid> logical_document_ids;
};

tl::expected<TwoBatchRequest, std::string> read_two_batch_request(const Json& value, std::string_view type_name,
                                                                  bool with_files) {
    static constexpr std::array<RecordField, 5> kFields{{{"sourceBatchId"},
                                                         {"sourceExpectedRevision"},
                                                         {"targetBatchId"},
                                                         {"targetExpectedRevision"},
                                                         {"logicalDocumentIds"}}};
    static constexpr std::array<RecordField, 4> kMergeFields{
        {{"sourceBatchId"}, {"sourceExpectedRevision"}, {"targetBatchId"}, {"targetExpectedRevision"}}};
    auto at = with_files ? request_fields(value, type_name, kFields) : request_fields(value, type_name, kMergeFields);
    if (!at) return tl::unexpected(at.error());
    TwoBatchRequest out;
    auto source = read_required_field((*at)[0], "sourceBatchId", read_uuid);
    if (!source) return tl::unexpected(source.error());
    auto source_revision = read_required_field((*at)[1], "sourceExpectedRevision", read_revision);
    if (!source_revision) return tl::unexpected(source_revision.error());
    auto target = read_required_field((*at)[2], "targetBatchId", read_uuid);
    if (!target) return tl::unexpected(target.error());
    auto target_revision = read_required_field((*at)[3], "targetExpectedRevision", read_revision);
    if (!target_revision) return tl::unexpected(target_revision.error());
    if (with_files) {
        auto ids = read_required_field((*at)[4], "logicalDocumentIds", read_uuid_list);
        if (!ids) return tl::unexpected(ids.error());
        out.logical_document_ids = std::move(*ids);
    }
    out.source_batch_id = *source;
    out.source_expected_revision = *source_revision;
    out.target_batch_id = *target;
    out.target_expected_revision = *target_revision;
    return out;
}

template <const std::string_view* Name, bool WithFiles>
struct NamedTwoBatchRequest : TwoBatchRequest {
    static tl::expected<NamedTwoBatchRequest, std::string> decode_arg(const Json& value) {
        auto read = read_two_batch_request(value, *Name, WithFiles);
        if (!read) return tl::unexpected(read.error());
        return NamedTwoBatchRequest{std::move(*read)};
    }
};

constexpr std::string_view kUndoMoveFilesRequest = "struct UndoMoveFilesRequest";
constexpr std::string_view kJoinFilesToBatchRequest = "struct JoinFilesToBatchRequest";
constexpr std::string_view kMergeDocumentDropGroupsRequest = "struct MergeDocumentDropGroupsRequest";
using UndoMoveFilesRequest = NamedTwoBatchRequest<&kUndoMoveFilesRequest, true>;
using JoinFilesToBatchRequest = NamedTwoBatchRequest<&kJoinFilesToBatchRequest, true>;
using MergeDocumentDropGroupsRequest = NamedTwoBatchRequest<&kMergeDocumentDropGroupsRequest, false>;

// The batch, refused unless the page saw its current revision and it is still open for changes.
StoreResult<BatchSnapshot> load_editable(db::Connection& c, const TenantScope& tenant, const Uuid& batch,
                                         std::uint64_t expected_revision) {
    LUMENOOK_ASSIGN_OR_RETURN(auto snapshot, dd::repositories::load_batch_snapshot(c, tenant, batch));
    if (auto fresh = workflow::require_revision(snapshot.revision, expected_revision); !fresh)
        return tl::unexpected(fresh.error());
    if (auto open = workflow::require_editable_batch(snapshot.lifecycle_state); !open)
        return tl::unexpected(open.error());
    return snapshot;
}

// Both batches loaded (source first), then both revisions compared (source first), then both states.
StoreResult<std::pair<BatchSnapshot, BatchSnapshot>> load_both(db::Connection& c, const TenantScope& tenant,
                                                               const TwoBatchRequest& request) {
    if (request.source_batch_id == request.target_batch_id)
        return tl::unexpected(LifecycleError::invalid_enum("source and target batches must differ"));
    LUMENOOK_ASSIGN_OR_RETURN(auto source, dd::repositories::load_batch_snapshot(c, tenant, request.source_batch_id));
    LUMENOOK_ASSIGN_OR_RETURN(auto target, dd::repositories::load_batch_snapshot(c, tenant, request.target_batch_id));
    if (auto fresh = workflow::require_revision(source.revision, request.source_expected_revision); !fresh)
        return tl::unexpected(fresh.error());
    if (auto fresh = workflow::require_revision(target.revision, request.target_expected_revision); !fresh)
        return tl::unexpected(fresh.error());
    return std::pair{std::move(source), std::move(target)};
}

StoreResult<void> require_both_editable(const BatchSnapshot& source, const BatchSnapshot& target) {
    if (auto open = workflow::require_editable_batch(source.lifecycle_state); !open) return open;
    return workflow::require_editable_batch(target.lifecycle_state);
}

StoreResult<BatchMutationResponse> set_selection(db::Connection& c, const TenantScope& tenant,
                                                 const SetFileSelectionRequest& request) {
    LUMENOOK_ASSIGN_OR_RETURN([[maybe_unused]] const auto batch,
                              load_editable(c, tenant, request.local_batch_id, request.expected_revision));
    static const std::string kSelect =
        "UPDATE local_files SET is_selected_for_send = ?1, updated_at = ?2 WHERE logical_document_id = ?3 AND "
        "local_batch_id = ?4 AND " + persistence::tenant_predicate("", 5);
    const std::string now = persistence::now_millis_text();
    const std::string batch_text = request.local_batch_id.to_string();
    for (const auto& update : request.selections) {
        auto statement = c.prepare(kSelect);
        if (statement) {
            statement->bind_all(static_cast<std::int64_t>(update.is_selected_for_send ? 1 : 0), now,
                                update.logical_document_id.to_string(), batch_text);
            persistence::bind_tenant(*statement, tenant, 5);
        }
        LUMENOOK_ASSIGN_OR_RETURN(const auto changed, persistence::run_changes(statement));
        if (changed == 0) return tl::unexpected(LifecycleError::batch_not_found());
    }
    if (auto bumped = dd::repositories::bump_batch_revision(c, tenant, request.local_batch_id); !bumped)
        return tl::unexpected(bumped.error());
    return reload_reply(c, tenant, request.local_batch_id);
}

StoreResult<MoveFilesBetweenBatchesResponse> split(db::Connection& c, const TenantScope& tenant,
                                                   const MoveFilesToNewBatchRequest& request) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto source,
                              load_editable(c, tenant, request.source_batch_id, request.expected_revision));
    LUMENOOK_ASSIGN_OR_RETURN(const auto created,
                              dd::repositories::create_local_batch(c, tenant, source.candidate_group_id));
    if (auto moved = workflow::move_files_to_batch(c, tenant, request.source_batch_id, created,
                                                   request.logical_document_ids, /*allow_empty=*/false);
        !moved)
        return tl::unexpected(moved.error());
    return reload_move_reply(c, tenant, request.source_batch_id, created);
}

StoreResult<MoveFilesBetweenBatchesResponse> undo_split(db::Connection& c, const TenantScope& tenant,
                                                        const TwoBatchRequest& request) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto both, load_both(c, tenant, request));
    if (auto open = require_both_editable(both.first, both.second); !open) return tl::unexpected(open.error());
    // Back from the split-off batch to the one the files came from.
    if (auto moved = workflow::move_files_between_batches(c, tenant, request.target_batch_id, request.source_batch_id,
                                                          request.logical_document_ids);
        !moved)
        return tl::unexpected(moved.error());
    return reload_move_reply(c, tenant, request.source_batch_id, request.target_batch_id);
}

StoreResult<MoveFilesBetweenBatchesResponse> join(db::Connection& c, const TenantScope& tenant,
                                                  const TwoBatchRequest& request) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto both, load_both(c, tenant, request));
    if (auto open = require_both_editable(both.first, both.second); !open) return tl::unexpected(open.error());
    if (auto moved = workflow::move_files_between_batches(c, tenant, request.source_batch_id, request.target_batch_id,
                                                          request.logical_document_ids);
        !moved)
        return tl::unexpected(moved.error());
    return reload_move_reply(c, tenant, request.source_batch_id, request.target_batch_id);
}

StoreResult<MoveFilesBetweenBatchesResponse> merge(db::Connection& c, const TenantScope& tenant,
                                                   const TwoBatchRequest& request) {
    if (request.source_batch_id == request.target_batch_id)
        return tl::unexpected(LifecycleError::invalid_enum("source and target groups must differ"));
    LUMENOOK_ASSIGN_OR_RETURN(const auto both, load_both(c, tenant, request));
    if (both.first.lifecycle_state != BatchLifecycleState::Collecting ||
        both.second.lifecycle_state != BatchLifecycleState::Collecting)
        return tl::unexpected(LifecycleError::invalid_enum("only collecting groups can be merged"));
    LUMENOOK_ASSIGN_OR_RETURN(const auto files, workflow::list_batch_file_ids(c, tenant, request.source_batch_id));
    if (files.empty()) return tl::unexpected(LifecycleError::invalid_enum("source group has no files to merge"));
    if (auto moved =
            workflow::move_files_between_batches(c, tenant, request.source_batch_id, request.target_batch_id, files);
        !moved)
        return tl::unexpected(moved.error());
    return reload_move_reply(c, tenant, request.source_batch_id, request.target_batch_id);
}

}  // namespace

void register_file_move_commands(CommandTable& table) {
    table.add("set_document_drop_file_selection", Execution::Async, batch_mutation_command<SetFileSelectionRequest>(set_selection),
              required<SetFileSelectionRequest>("request"));
    table.add("move_document_drop_files_to_new_batch", Execution::Async,
              batch_mutation_command<MoveFilesToNewBatchRequest>(split), required<MoveFilesToNewBatchRequest>("request"));
    table.add("undo_document_drop_move_files", Execution::Async, batch_mutation_command<UndoMoveFilesRequest>(undo_split),
              required<UndoMoveFilesRequest>("request"));
    table.add("join_document_drop_files_to_batch", Execution::Async, batch_mutation_command<JoinFilesToBatchRequest>(join),
              required<JoinFilesToBatchRequest>("request"));
    table.add("merge_document_drop_groups_command", Execution::Async,
              batch_mutation_command<MergeDocumentDropGroupsRequest>(merge),
              required<MergeDocumentDropGroupsRequest>("request"));
}

}  // namespace lumenook_desktop_lib::commands::document_drop
