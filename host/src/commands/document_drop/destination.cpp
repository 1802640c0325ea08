// Where a reviewed batch goes, and sending it: the destination (a new client, an existing client for a
// tax year, or none yet) and confirm-and-send, which stamps the batch with a short id and the tenant's
// retention rule, queues its selected files, plans its outbox and wakes the workers. Confirmation's
// writes are one savepoint: a batch is queued with its files and its whole outbox, or not at all.
#include <common/assign_or_return.hpp>
#include <common/random.hpp>

#include "commands/document_drop/batch_commands.hpp"
#include "commands/document_drop/frame.hpp"
#include "commands/document_drop/requests.hpp"
#include "document_drop/repositories/outbox.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/runtime/wake.hpp"
#include "document_drop/runtime/workers.hpp"
#include "document_drop/workflow/batch_lifecycle.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::commands::document_drop {

namespace dd = lumenook_desktop_lib::document_drop;
using dd::persistence::BatchLifecycleState;
using dd::persistence::DestinationContext;
using dd::persistence::DestinationMode;
using dd::persistence::RetentionPolicy;

namespace {

constexpr std::string_view kShortIdAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A batch, the revision the page saw and the destination it chose.
struct DestinationRequest {
    Uuid local_batch_id;
    std::uint64_t expected_revision = 0;
    DestinationContext destination;
};

tl::expected<DestinationRequest, std::string> read_destination_request(const Json& value, std::string_view type_name) {
    static constexpr std::array<RecordField, 3> kFields{{{"localBatchId"}, {"expectedRevision"}, {"destination"}}};
    auto at = request_fields(value, type_name, kFields);
    if (!at) return tl::unexpected(at.error());
    auto id = read_required_field((*at)[0], "localBatchId", read_uuid);
    if (!id) return tl::unexpected(id.error());
    auto revision = read_required_field((*at)[1], "expectedRevision", read_revision);
    if (!revision) return tl::unexpected(revision.error());
    auto destination = read_required_field((*at)[2], "destination", [](const Json& v) {
        return dd::persistence::deserialize_destination_context(dd::Json::parse(v.dump()));
    });
    if (!destination) return tl::unexpected(destination.error());
    return DestinationRequest{*id, *revision, std::move(*destination)};
}

template <const std::string_view* Name>
struct NamedDestinationRequest : DestinationRequest {
    static tl::expected<NamedDestinationRequest, std::string> decode_arg(const Json& value) {
        auto read = read_destination_request(value, *Name);
        if (!read) return tl::unexpected(read.error());
        return NamedDestinationRequest{std::move(*read)};
    }
};

constexpr std::string_view kSetBatchDestinationRequest = "struct SetBatchDestinationRequest";
constexpr std::string_view kConfirmAndSendRequest = "struct ConfirmAndSendRequest";
using SetBatchDestinationRequest = NamedDestinationRequest<&kSetBatchDestinationRequest>;
using ConfirmAndSendRequest = NamedDestinationRequest<&kConfirmAndSendRequest>;

// The four destination columns: mode, client id, tax year, display name (NULL unless an existing client).
struct DestinationColumns {
    std::string mode;
    std::optional<std::string> client_id;
    std::optional<std::int64_t> tax_year;
    std::optional<std::string> display_name;
};

DestinationColumns destination_columns(const DestinationContext& destination) {
    DestinationColumns out{std::string(dd::persistence::destination_mode_as_str(destination.mode())), {}, {}, {}};
    if (const auto* existing = std::get_if<DestinationContext::ExistingClient>(&destination.value)) {
        out.client_id = existing->client_id;
        out.tax_year = existing->tax_year;
        out.display_name = existing->client_display_name;
    }
    return out;
}

StoreResult<void> require_complete_destination(const DestinationContext& destination) {
    const auto* existing = std::get_if<DestinationContext::ExistingClient>(&destination.value);
    if (existing && (existing->client_id.empty() || existing->tax_year < 2000))
        return tl::unexpected(LifecycleError::invalid_enum("destination is missing required fields"));
    return {};
}

StoreResult<BatchMutationResponse> set_destination(db::Connection& c, const TenantScope& tenant,
                                                   const DestinationRequest& request) {
    if (auto complete = require_complete_destination(request.destination); !complete)
        return tl::unexpected(complete.error());
    LUMENOOK_ASSIGN_OR_RETURN(const auto batch, dd::repositories::load_batch_snapshot(c, tenant, request.local_batch_id));
    if (auto fresh = dd::workflow::require_revision(batch.revision, request.expected_revision); !fresh)
        return tl::unexpected(fresh.error());
    if (auto open = dd::workflow::require_editable_batch(batch.lifecycle_state); !open)
        return tl::unexpected(open.error());

    static const std::string kWrite =
        "UPDATE local_batches SET destination_mode = ?1, destination_client_id = ?2, destination_tax_year = ?3, "
        "destination_client_display_name = ?4, revision = ?5, updated_at = ?6 WHERE local_batch_id = ?7 AND "
        "revision = ?8 AND " + persistence::tenant_predicate("", 9);
    const auto columns = destination_columns(request.destination);
    auto statement = c.prepare(kWrite);
    if (statement) {
        statement->bind_all(columns.mode, columns.client_id, columns.tax_year, columns.display_name,
                            static_cast<std::int64_t>(request.expected_revision + 1), persistence::now_millis_text(),
                            request.local_batch_id.to_string(), static_cast<std::int64_t>(request.expected_revision));
        persistence::bind_tenant(*statement, tenant, 9);
    }
    LUMENOOK_ASSIGN_OR_RETURN(const auto changed, persistence::run_changes(statement));
    if (changed == 0)
        return tl::unexpected(LifecycleError{
            LifecycleError::RevisionConflict{request.expected_revision, request.expected_revision}});
    if (request.destination.mode() != DestinationMode::Unassigned) {
        LUMENOOK_ASSIGN_OR_RETURN([[maybe_unused]] const auto revision,
                                  dd::workflow::transition_batch_lifecycle(c, tenant, request.local_batch_id,
                                                                           request.expected_revision + 1,
                                                                           BatchLifecycleState::ReadyToSend));
    }
    return reload_reply(c, tenant, request.local_batch_id);
}

StoreResult<void> queue_selected_files(db::Connection& c, const TenantScope& tenant, const Uuid& batch_id) {
    static const std::string kQueue =
        "UPDATE local_files SET file_state = 'queued', updated_at = ?1 WHERE local_batch_id = ?2 AND "
        "is_selected_for_send = 1 AND file_state IN ('staged', 'duplicate_warning') AND " +
        persistence::tenant_predicate("", 3);
    auto statement = c.prepare(kQueue);
    if (statement) {
        statement->bind_all(persistence::now_millis_text(), batch_id.to_string());
        persistence::bind_tenant(*statement, tenant, 3);
    }
    if (auto done = persistence::run_changes(statement); !done) return tl::unexpected(done.error());
    return {};
}

StoreResult<BatchMutationResponse> confirm(db::Connection& c, const TenantScope& tenant,
                                           const DestinationRequest& request) {
    if (request.destination.mode() == DestinationMode::Unassigned)
        return tl::unexpected(LifecycleError::invalid_enum("confirm requires new or existing client destination"));
    if (auto complete = require_complete_destination(request.destination); !complete)
        return tl::unexpected(complete.error());
    LUMENOOK_ASSIGN_OR_RETURN(const auto batch, dd::repositories::load_batch_snapshot(c, tenant, request.local_batch_id));
    if (batch.lifecycle_state != BatchLifecycleState::ReadyToSend)
        return tl::unexpected(LifecycleError{LifecycleError::IllegalTransition{}});
    LUMENOOK_ASSIGN_OR_RETURN(const auto files,
                              dd::repositories::list_selected_sendable_files(c, tenant, request.local_batch_id));
    if (files.empty()) return tl::unexpected(LifecycleError::invalid_enum("select at least one eligible file"));
    LUMENOOK_ASSIGN_OR_RETURN(const auto preference, dd::repositories::read_retention_preference(c, tenant));
    const auto policy = preference.value_or(RetentionPolicy::KeepLocal);
    LUMENOOK_ASSIGN_OR_RETURN([[maybe_unused]] const auto revision,
                              write_batch_confirmation(c, tenant, request.local_batch_id, request.expected_revision,
                                                       generate_short_batch_id(), policy, request.destination));
    if (auto queued = queue_selected_files(c, tenant, request.local_batch_id); !queued)
        return tl::unexpected(queued.error());
    if (auto planned = dd::repositories::plan_batch_operations(c, tenant, request.local_batch_id,
                                                               request.destination.mode(), files);
        !planned)
        return tl::unexpected(planned.error());
    return reload_reply(c, tenant, request.local_batch_id);
}

CommandResult confirm_command(CommandContext& ctx, ConfirmAndSendRequest request) {
    auto reply = perform_batch_mutation(ctx.app, ctx.command, [&](db::Connection& c, const TenantScope& t) {
        return confirm(c, t, request);
    });
    if (reply) {
        auto& runtime = dd::runtime::runtime_state(ctx.app);
        if (auto started = dd::runtime::ensure_document_drop_workers(ctx.app, runtime); !started)
            log.debug("confirm_document_drop_batch_and_send: worker start skipped: {}", started.error().message);
        dd::runtime::wake_document_drop_workers(*runtime.sync_worker_slot, *runtime.maintenance_worker_slot);
    }
    return reply_json(reply);
}

}  // namespace

std::string generate_short_batch_id() {
    const auto id = dd::random_uuid();
    std::string out(6, ' ');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = kShortIdAlphabet[id.bytes[i] % kShortIdAlphabet.size()];
    return out;
}

StoreResult<std::uint64_t> write_batch_confirmation(db::Connection& c, const TenantScope& tenant, const Uuid& batch_id,
                                                    std::uint64_t expected_revision, std::string_view short_id,
                                                    RetentionPolicy policy, const DestinationContext& destination) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto batch, dd::repositories::load_batch_snapshot(c, tenant, batch_id));
    if (auto fresh = dd::workflow::require_revision(batch.revision, expected_revision); !fresh)
        return tl::unexpected(fresh.error());
    static const std::string kConfirm =
        "UPDATE local_batches SET lifecycle_state = 'queued', destination_mode = ?1, destination_client_id = ?2, "
        "destination_tax_year = ?3, destination_client_display_name = ?4, effective_retention_policy = ?5, "
        "short_batch_id = ?6, confirmed_at = ?7, revision = ?8, updated_at = ?7 WHERE local_batch_id = ?9 AND "
        "revision = ?10 AND " + persistence::tenant_predicate("", 11);
    const auto columns = destination_columns(destination);
    auto statement = c.prepare(kConfirm);
    if (statement) {
        statement->bind_all(columns.mode, columns.client_id, columns.tax_year, columns.display_name,
                            dd::persistence::retention_policy_as_str(policy), short_id, persistence::now_millis_text(),
                            static_cast<std::int64_t>(expected_revision + 1), batch_id.to_string(),
                            static_cast<std::int64_t>(expected_revision));
        persistence::bind_tenant(*statement, tenant, 11);
    }
    LUMENOOK_ASSIGN_OR_RETURN(const auto changed, persistence::run_changes(statement));
    if (changed == 0)
        return tl::unexpected(LifecycleError{LifecycleError::RevisionConflict{expected_revision, expected_revision}});
    return expected_revision + 1;
}

void register_destination_commands(CommandTable& table) {
    table.add("set_document_drop_batch_destination", Execution::Async,
              batch_mutation_command<SetBatchDestinationRequest>(set_destination),
              required<SetBatchDestinationRequest>("request"));
    table.add("confirm_document_drop_batch_and_send", Execution::Async, confirm_command,
              required<ConfirmAndSendRequest>("request"));
}

}  // namespace lumenook_desktop_lib::commands::document_drop
