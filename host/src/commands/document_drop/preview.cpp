// A look at a staged copy and at the managed drop folder: the in-app preview of a file's staged copy,
// opening it with the system's default program, making sure the drop folder exists, restoring
// monitoring on demand and showing the folder in the file manager.
//
// The file commands read staged copies only, and only inside the staging folder. The database lock is
// held for the file's lookup alone: the path checks and the read of up to 30 MiB run outside it, so
// the sync worker and the other commands go on meanwhile.
#include <array>

#include "commands/bytes_field.hpp"
#include "commands/document_drop.hpp"
#include "commands/document_drop/preview_content.hpp"
#include "commands/document_drop/requests.hpp"
#include "document_drop/db.hpp"
#include "document_drop/repositories/batches.hpp"
#include "document_drop/runtime/lifecycle.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/runtime/tenant.hpp"
#include "document_drop/workflow/staged_copy.hpp"

namespace lumenook_desktop_lib::commands::document_drop {
namespace {

namespace dd = lumenook_desktop_lib::document_drop;
namespace runtime = dd::runtime;
using dd::persistence::FileState;
using dd::persistence::LocalFileRecord;
using dd::workflow::PreviewFileError;

struct ReadDocumentDropPreviewQuery {
    Uuid logical_document_id;

    static tl::expected<ReadDocumentDropPreviewQuery, std::string> decode_arg(const Json& value) {
        static constexpr std::array<RecordField, 1> kFields{{{"logicalDocumentId"}}};
        auto at = request_fields(value, "struct ReadDocumentDropPreviewQuery", kFields);
        if (!at) return tl::unexpected(at.error());
        auto id = read_required_field((*at)[0], "logicalDocumentId", read_uuid);
        if (!id) return tl::unexpected(id.error());
        return ReadDocumentDropPreviewQuery{*id};
    }
};

AppError preview_failure(const PreviewFileError& error) {
    return dd::db::app_error_from_store_error(dd::workflow::preview_error_to_store_error(error));
}

struct LocatedCopy {
    LocalFileRecord record;
    std::filesystem::path canonical;
    std::filesystem::path staging_folder;
};

// The file's record under the lock, then its staged copy's contained canonical path.
AppResult<LocatedCopy> locate_staged_copy(AppHandle& app, const Uuid& logical_document_id) {
    const auto layout = runtime::resolve_managed_drop_folder();
    if (!layout) return tl::unexpected(AppError::internal("Document Drop layout unavailable"));
    auto tenant = runtime::resolve_tenant_scope(app);
    if (!tenant) return tl::unexpected(tenant.error());
    auto database = dd::db::require_document_drop_connection(app);
    if (!database) return tl::unexpected(database.error());

    std::optional<LocalFileRecord> record;
    {
        auto guard = (*database)->lock();
        if (!guard) return tl::unexpected(dd::db::app_error_from_store_error(guard.error()));
        auto loaded = dd::repositories::load_local_file(**guard, *tenant, logical_document_id);
        if (!loaded) return tl::unexpected(preview_failure(PreviewFileError::store(loaded.error().display())));
        record = std::move(*loaded);
    }
    using Kind = PreviewFileError::Kind;
    if (!record) return tl::unexpected(preview_failure(PreviewFileError::of(Kind::NotFound)));
    if (record->file_state != FileState::Staged && record->file_state != FileState::DuplicateWarning)
        return tl::unexpected(preview_failure(PreviewFileError::of(Kind::NotAvailable)));
    if (!record->staging_path) return tl::unexpected(preview_failure(PreviewFileError::of(Kind::StagingPathMissing)));

    auto& files = *runtime::runtime_state(app).file_system;
    auto canonical = dd::workflow::resolve_previewable_copy(files, layout->paths.staging_folder, *record->staging_path);
    if (!canonical) return tl::unexpected(preview_failure(canonical.error()));
    return LocatedCopy{std::move(*record), std::move(*canonical), layout->paths.staging_folder};
}

AppResult<Json> read_preview(AppHandle& app, const ReadDocumentDropPreviewQuery& query) {
    auto content = read_preview_content(app, query.logical_document_id);
    if (!content) return tl::unexpected(content.error());
    Json out = Json::object();
    out["displayName"] = std::move(content->display_name);
    if (content->mime_type) out["mimeType"] = *content->mime_type;
    serialize_bytes_field(out, std::move(content->bytes));
    return out;
}

AppResult<void> open_externally(AppHandle& app, const ReadDocumentDropPreviewQuery& query) {
    auto located = locate_staged_copy(app, query.logical_document_id);
    if (!located) return tl::unexpected(located.error());
    if (auto opened = app.desktop().open_path(located->canonical); !opened)
        return tl::unexpected(AppError::internal(opened.error().message));
    return {};
}

AppResult<std::string> verify_managed_folder(AppHandle& app) {
    const auto layout = runtime::resolve_managed_drop_folder();
    if (!layout) return tl::unexpected(AppError::internal("Document Drop layout unavailable"));
    if (auto created = runtime::create_managed_drop_folder(*runtime::runtime_state(app).file_system, *layout); !created)
        return tl::unexpected(created.error());
    return platform::path_text(layout->managed_folder);
}

AppResult<void> open_drop_folder(AppHandle& app) {
    const auto layout = runtime::resolve_managed_drop_folder();
    if (!layout) return tl::unexpected(AppError::internal("Document Drop layout unavailable"));
    if (auto opened = app.desktop().open_path(layout->managed_folder); !opened)
        return tl::unexpected(AppError::internal(opened.error().message));
    return {};
}

}  // namespace

AppResult<PreviewContent> read_preview_content(AppHandle& app, const Uuid& logical_document_id) {
    auto located = locate_staged_copy(app, logical_document_id);
    if (!located) return tl::unexpected(located.error());
    auto bytes = dd::workflow::read_contained_staged_copy(*runtime::runtime_state(app).file_system,
                                                          located->staging_folder, located->canonical);
    if (!bytes) return tl::unexpected(preview_failure(bytes.error()));
    return PreviewContent{
        dd::workflow::preview_display_name(located->record.source_path, located->record.staging_path.value_or("")),
        located->record.mime_type, std::move(*bytes)};
}

void register_document_drop_preview_commands(CommandTable& table) {
    table.add(
        "read_document_drop_preview_file", Execution::Async,
        [](CommandContext& ctx, ReadDocumentDropPreviewQuery query) -> CommandResult {
            return from_app_result(read_preview(ctx.app, query));
        },
        required<ReadDocumentDropPreviewQuery>("query"));
    table.add(
        "open_document_drop_file_externally", Execution::Async,
        [](CommandContext& ctx, ReadDocumentDropPreviewQuery query) -> CommandResult {
            return from_app_result(open_externally(ctx.app, query));
        },
        required<ReadDocumentDropPreviewQuery>("query"));
    table.add("verify_document_drop_managed_folder", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        return from_app_result(verify_managed_folder(ctx.app));
    });
    table.add("restore_document_drop_monitoring", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        return from_app_result(runtime::restore_monitoring_from_preference(ctx.app));
    });
    table.add("open_lumenook_drop_folder", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        return from_app_result(open_drop_folder(ctx.app));
    });
}

}  // namespace lumenook_desktop_lib::commands::document_drop
