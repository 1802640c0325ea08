#include "commands/drake_documents.hpp"
#include "commands/bytes_field.hpp"

#include <charconv>
#include <chrono>
#include <exception>
#include <utility>

#include <common/assign_or_return.hpp>
#include <common/json_record.hpp>
#include <fmt/format.h>

#include "app_identity.hpp"
#include "drake_documents/allowed_roots.hpp"
#include "drake_documents/parallel.hpp"
#include "drake_documents/services.hpp"
#include "logging/logging.hpp"
#include "state.hpp"

namespace lumenook_desktop_lib::commands {

namespace common = lumenook::common;

// The page's client records; keys other than these are ignored.
template <>
struct ArgDecoder<lumenook_desktop_lib::drake_documents::CreateDrakeClientRequest> {
    static tl::expected<lumenook_desktop_lib::drake_documents::CreateDrakeClientRequest, std::string> decode(const Json& value) {
        static constexpr common::RecordField kFields[] = {{"requestId"}, {"lastName"}, {"firstName"}, {"ssn"}, {"email"}};
        const auto text = [](const Json& v) { return common::read_json_text(v); };
        LUMENOOK_ASSIGN_OR_RETURN(const auto at, common::locate_record_fields(value, "struct CreateDrakeClientRequest", kFields));
        lumenook_desktop_lib::drake_documents::CreateDrakeClientRequest out;
        LUMENOOK_ASSIGN_OR_RETURN(out.request_id, common::read_required_field(at[0], "requestId", text));
        LUMENOOK_ASSIGN_OR_RETURN(out.last_name, common::read_required_field(at[1], "lastName", text));
        LUMENOOK_ASSIGN_OR_RETURN(out.first_name, common::read_optional_field(at[2], "firstName", text));
        LUMENOOK_ASSIGN_OR_RETURN(out.ssn, common::read_required_field(at[3], "ssn", text));
        LUMENOOK_ASSIGN_OR_RETURN(out.email, common::read_optional_field(at[4], "email", text));
        return out;
    }
};

template <>
struct ArgDecoder<lumenook_desktop_lib::drake_documents::ArchiveFolderRequest> {
    static tl::expected<lumenook_desktop_lib::drake_documents::ArchiveFolderRequest, std::string> decode(const Json& value) {
        static constexpr common::RecordField kFields[] = {{"requestId"}, {"name"}, {"identifier"}};
        const auto text = [](const Json& v) { return common::read_json_text(v); };
        LUMENOOK_ASSIGN_OR_RETURN(const auto at, common::locate_record_fields(value, "struct ArchiveFolderRequest", kFields));
        lumenook_desktop_lib::drake_documents::ArchiveFolderRequest out;
        LUMENOOK_ASSIGN_OR_RETURN(out.request_id, common::read_required_field(at[0], "requestId", text));
        LUMENOOK_ASSIGN_OR_RETURN(out.name, common::read_required_field(at[1], "name", text));
        LUMENOOK_ASSIGN_OR_RETURN(out.identifier, common::read_required_field(at[2], "identifier", text));
        return out;
    }
};

}  // namespace lumenook_desktop_lib::commands

namespace lumenook_desktop_lib::commands::drake_documents {

namespace dd = lumenook_desktop_lib::drake_documents;
namespace fs = std::filesystem;

namespace {

const logging::Logger log{kLogTarget};

Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

Json errors_json(const std::vector<dd::DrakeDocumentError>& errors) {
    Json out = Json::array();
    for (const auto& error : errors) out.push_back(Json{{"path", error.path}, {"reason", error.reason}});
    return out;
}

Json location_json(const dd::DrakeDocumentsLocation& location) {
    Json out;
    out["path"] = platform::path_text(location.path);
    out["cabinet"] = dd::root_kind_word(location.cabinet);
    out["taxYear"] = location.tax_year ? Json(*location.tax_year) : Json(nullptr);
    out["fileCount"] = location.file_count;
    out["fileNames"] = location.file_names;
    return out;
}

Json client_json(const dd::scan::DrakeDocumentsClient& client) {
    Json out;
    out["name"] = optional_text(client.name);
    out["identifier"] = optional_text(client.identifier);
    out["email"] = optional_text(client.email);
    out["entityType"] = optional_text(client.entity_type);
    out["matchKey"] = client.match_key;
    Json locations = Json::array();
    for (const auto& location : client.locations) locations.push_back(location_json(location));
    out["locations"] = std::move(locations);
    out["portalOnly"] = client.portal_only;
    out["collision"] = client.collision;
    out["temporaryIdentifier"] = client.temporary_identifier;
    out["ssnSource"] = dd::scan::ssn_source_word(client.ssn_source);
    return out;
}

std::int64_t elapsed_ms(const lumenook::common::Clock& clock, lumenook::common::SteadyTime since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - since).count();
}

// The value of a blocking task, or the text of what made it end abnormally.
template <class T>
tl::expected<T, std::string> wait_for_task(std::future<T> task) {
    try {
        return task.get();
    } catch (const std::exception& e) {
        return tl::unexpected(std::string(e.what()));
    } catch (...) {
        return tl::unexpected(std::string("unknown failure"));
    }
}

}  // namespace

Json float_json(float value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double shortest = 0;
    std::from_chars(text, written.ptr, shortest);
    return Json(shortest);
}

Json drake_root_json(const dd::DrakeRoot& root) {
    Json out;
    out["path"] = platform::path_text(root.path);
    out["kind"] = dd::root_kind_word(root.kind);
    out["source"] = dd::root_source_word(root.source);
    out["status"] = dd::root_status_word(root.status);
    out["reason"] = optional_text(root.reason);
    if (root.decode) {
        const auto& decode = *root.decode;
        Json d;
        d["derivedOffset"] = decode.derived_offset ? Json(*decode.derived_offset) : Json(nullptr);
        d["matchRate"] = float_json(decode.match_rate);
        d["folderCount"] = decode.folder_count;
        d["rosterCount"] = decode.roster_count;
        d["trusted"] = decode.trusted;
        d["nameless"] = decode.nameless;
        out["decode"] = std::move(d);
    } else {
        out["decode"] = nullptr;
    }
    return out;
}

Json drake_roots_json(const std::vector<dd::DrakeRoot>& roots) {
    Json out = Json::array();
    for (const auto& root : roots) out.push_back(drake_root_json(root));
    return out;
}

Json scan_json(const dd::scan::DrakeDocumentsScan& scan) {
    Json out;
    Json clients = Json::array();
    for (const auto& client : scan.clients) clients.push_back(client_json(client));
    out["clients"] = std::move(clients);
    out["scannedRoots"] = drake_roots_json(scan.scanned_roots);
    out["errors"] = errors_json(scan.errors);
    out["truncated"] = scan.truncated;
    return out;
}

Json listing_json(const dd::DrakeDocumentsListing& listing) {
    Json out;
    Json files = Json::array();
    for (const auto& file : listing.files) files.push_back(Json{{"path", file.path}, {"relativePath", file.relative_path}});
    out["files"] = std::move(files);
    out["errors"] = errors_json(listing.errors);
    out["truncated"] = listing.truncated;
    return out;
}

Json content_json(dd::DrakeDocumentContent content) {
    Json out;
    out["name"] = std::move(content.name);
    out["relativePath"] = std::move(content.relative_path);
    serialize_bytes_field(out, std::move(content.bytes));
    return out;
}

CommandResult resolve_drake_cabinet_roots(AppHandle& app, std::int32_t tax_year, const std::vector<std::string>& manual_roots) {
    auto& state = app.state<AppState>();
    // The next document command resolves its roots again, whatever it asks for.
    state.drake_documents_cache->write([](dd::DrakeDocumentsCache& cache) { cache.manual_roots.reset(); });
    const auto roots = dd::resolve_drake_roots(dd::cabinet_services(app).drives(), tax_year, manual_roots);
    log.info({{"root_count", roots.size()}, {"manual_count", manual_roots.size()}}, "Resolved Drake cabinet roots");
    return ok(drake_roots_json(roots));
}

CommandResult scan_drake_documents_clients(AppHandle& app, std::int32_t tax_year, const std::vector<std::string>& manual_roots) {
    auto& state = app.state<AppState>();
    auto& clock = app.clock();
    const auto started = clock.now();
    auto services = dd::cabinet_services(app);
    auto outcome = wait_for_task(app.runtime().run_blocking([services, clock = app.runtime().clock_ptr(), tax_year, manual_roots] {
        const dd::scan::ScanContext context{services.drives(), *clock, dd::parallel::scan_worker_count()};
        return dd::scan::scan_drake_clients_task(context, tax_year, manual_roots);
    }));
    if (outcome && !*outcome) outcome = tl::unexpected(outcome->error());
    if (!outcome) {
        log.error({{"error", outcome.error()}}, "Drake Documents scan task failed");
        return fail(AppError::internal(std::string(kScanFailedMessage)));
    }
    auto& result = **outcome;
    const auto& scan = result.scan;
    std::size_t unnamed = 0, collisions = 0, current = 0, prior = 0;
    for (const auto& client : scan.clients) {
        unnamed += !client.name;
        collisions += client.collision;
        current += client.ssn_source == dd::scan::SsnSource::CurrentIndex;
        prior += client.ssn_source == dd::scan::SsnSource::PriorIndex;
    }
    log.info({{"elapsed_ms", elapsed_ms(clock, started)},
              {"client_count", scan.clients.size()},
              {"unnamed_count", unnamed},
              {"collision_count", collisions},
              {"root_count", scan.scanned_roots.size()},
              {"error_count", scan.errors.size()},
              {"truncated", scan.truncated},
              {"ssn_current", current},
              {"ssn_prior", prior}},
             "Scanned Drake Documents clients");
    state.drake_ssn_index->set(std::move(result.index));
    for (const auto& root : scan.scanned_roots) {
        if (!root.decode) continue;
        log.info({{"match_rate", root.decode->match_rate},
                  {"folder_count", root.decode->folder_count},
                  {"roster_count", root.decode->roster_count},
                  {"trusted", root.decode->trusted},
                  {"nameless", root.decode->nameless}},
                 "Working-cabinet decode");
    }
    return ok(scan_json(scan));
}

CommandResult read_drake_documents_files(AppHandle& app, std::int32_t tax_year, const std::vector<std::string>& manual_roots,
                                         const std::vector<std::string>& paths) {
    auto& state = app.state<AppState>();
    auto& clock = app.clock();
    const auto started = clock.now();
    auto services = dd::cabinet_services(app);
    std::vector<dd::RequestedFolder> folders;
    const bool inside = state.drake_documents_cache->write([&](dd::DrakeDocumentsCache& cache) {
        const auto roots = dd::allowed_drake_roots(cache, services.drives(), tax_year, manual_roots);
        for (const auto& text : paths) {
            const fs::path requested = platform::path_from_text(text);
            auto canonical = dd::canonical_inside_drake_roots(*services.fs, requested, roots);
            if (!canonical) return false;
            folders.push_back({requested, std::move(*canonical)});
        }
        return true;
    });
    if (!inside) return fail(AppError::internal(std::string(kFolderOutsideMessage)));

    auto listing = wait_for_task(app.runtime().run_blocking(
        [services, folders = std::move(folders)] { return dd::list_drake_documents(*services.fs, folders); }));
    if (!listing) {
        log.error({{"error", listing.error()}}, "Drake Documents file listing task failed");
        return fail(AppError::internal(std::string(kListingFailedMessage)));
    }
    log.info({{"elapsed_ms", elapsed_ms(clock, started)},
              {"location_count", paths.size()},
              {"file_count", listing->files.size()},
              {"error_count", listing->errors.size()},
              {"truncated", listing->truncated}},
             "Read Drake Documents client files");
    return ok(listing_json(*listing));
}

AppResult<dd::DrakeDocumentContent> read_drake_document_content(AppHandle& app, std::int32_t tax_year,
                                                                const std::vector<std::string>& manual_roots,
                                                                const std::string& path, std::string relative_path) {
    auto& state = app.state<AppState>();
    auto services = dd::cabinet_services(app);
    const fs::path file = platform::path_from_text(path);
    std::vector<fs::path> roots;
    const bool inside = state.drake_documents_cache->write([&](dd::DrakeDocumentsCache& cache) {
        roots = dd::allowed_drake_roots(cache, services.drives(), tax_year, manual_roots);
        return dd::is_inside_drake_roots(*services.fs, file, roots);
    });
    if (!inside) return tl::unexpected(AppError::internal(std::string(dd::document_read_message(dd::DocumentReadFailure::Outside))));
    auto content = dd::read_drake_document(*services.fs, file, std::move(relative_path), roots);
    if (!content) return tl::unexpected(AppError::internal(std::string(dd::document_read_message(content.error()))));
    return std::move(*content);
}

CommandResult read_drake_documents_file(AppHandle& app, std::int32_t tax_year, const std::vector<std::string>& manual_roots,
                                        const std::string& path, std::string relative_path) {
    auto content = read_drake_document_content(app, tax_year, manual_roots, path, std::move(relative_path));
    if (!content) return fail(content.error());
    return ok(content_json(std::move(*content)));
}

CommandResult create_drake_documents_clients(AppHandle& app, std::int32_t tax_year, const std::vector<std::string>& manual_roots,
                                             std::vector<dd::CreateDrakeClientRequest> clients) {
    if (clients.empty()) return ok(Json::array());
    auto services = dd::cabinet_services(app);
    const auto app_data = services.fs->local_app_data();
    if (!app_data) {
        log.error({{"error", "the local application-data folder is unknown"}}, "No app data directory for the roster backup");
        return fail(AppError::internal(std::string(kNoBackupFolderMessage)));
    }
    const fs::path backup_folder = *app_data / std::string(kAppIdentifier) / std::string(kRosterBackupFolder);
    auto& clock = app.clock();
    const auto started = clock.now();
    const std::size_t requested = clients.size();
    auto outcome = wait_for_task(app.runtime().run_blocking(
        [services, clock = app.runtime().clock_ptr(), backup_folder, tax_year, manual_roots, clients = std::move(clients)] {
            const dd::CreationContext context{services.drives(), *services.roster_locks, *clock, backup_folder};
            return dd::create_drake_clients_task(context, tax_year, manual_roots, clients);
        }));
    if (!outcome) {
        log.error({{"error", outcome.error()}}, "Drake client creation task failed");
        return fail(AppError::internal(std::string(kCreationFailedMessage)));
    }
    if (!*outcome) return fail(AppError::internal(fmt::format(fmt::runtime(kNoWorkingRootMessage), tax_year)));
    const auto& done = **outcome;
    std::size_t created = 0;
    Json out = Json::array();
    for (const auto& result : done.results) {
        created += result.created;
        Json item;
        item["requestId"] = result.request_id;
        item["created"] = result.created;
        item["lastFour"] = optional_text(result.last_four);
        item["reason"] = optional_text(result.reason);
        out.push_back(std::move(item));
    }
    log.info({{"elapsed_ms", elapsed_ms(clock, started)},
              {"requested", requested},
              {"created", created},
              {"refused", done.results.size() - created},
              {"backed_up", done.backup.has_value()}},
             "Created Drake Documents clients");
    return ok(std::move(out));
}

CommandResult ensure_drake_documents_archive_folders(AppHandle& app, std::int32_t tax_year,
                                                     const std::vector<std::string>& manual_roots,
                                                     const std::optional<std::string>& archive_root,
                                                     std::vector<dd::ArchiveFolderRequest> clients) {
    if (clients.empty()) return ok(Json::array());
    auto services = dd::cabinet_services(app);
    const std::size_t requested = clients.size();
    auto outcome = wait_for_task(app.runtime().run_blocking([services, tax_year, manual_roots, archive_root, clients = std::move(clients)] {
        return dd::ensure_archive_folders_task(services.drives(), tax_year, manual_roots, archive_root, clients);
    }));
    if (!outcome) {
        log.error({{"error", outcome.error()}}, "Drake archive folder task failed");
        return fail(AppError::internal(std::string(kArchiveTaskFailedMessage)));
    }
    if (!*outcome) return fail(AppError::internal(std::string(kNoArchiveRootMessage)));
    std::size_t ready = 0;
    Json out = Json::array();
    for (const auto& result : **outcome) {
        ready += result.created;
        Json item;
        item["requestId"] = result.request_id;
        item["created"] = result.created;
        item["folderPath"] = optional_text(result.folder_path);
        item["lastFour"] = optional_text(result.last_four);
        item["reason"] = optional_text(result.reason);
        out.push_back(std::move(item));
    }
    log.info({{"requested", requested}, {"ready", ready}, {"refused", (*outcome)->size() - ready}},
             "Ensured Drake Documents archive folders");
    return ok(std::move(out));
}

void register_drake_documents_commands(CommandTable& table) {
    table.add(
        "create_drake_documents_clients", Execution::Async,
        [](CommandContext& ctx, std::int32_t tax_year, std::vector<std::string> manual_roots,
           std::vector<dd::CreateDrakeClientRequest> clients) {
            return create_drake_documents_clients(ctx.app, tax_year, manual_roots, std::move(clients));
        },
        required<std::int32_t>("taxYear"), required<std::vector<std::string>>("manualRoots"),
        required<std::vector<dd::CreateDrakeClientRequest>>("clients"));
    table.add(
        "ensure_drake_documents_archive_folders", Execution::Async,
        [](CommandContext& ctx, std::int32_t tax_year, std::vector<std::string> manual_roots,
           std::optional<std::string> archive_root, std::vector<dd::ArchiveFolderRequest> clients) {
            return ensure_drake_documents_archive_folders(ctx.app, tax_year, manual_roots, archive_root, std::move(clients));
        },
        required<std::int32_t>("taxYear"), required<std::vector<std::string>>("manualRoots"),
        optional<std::string>("archiveRoot"), required<std::vector<dd::ArchiveFolderRequest>>("clients"));
    table.add(
        "resolve_drake_cabinet_roots", Execution::Async,
        [](CommandContext& ctx, std::int32_t tax_year, std::vector<std::string> manual_roots) {
            return resolve_drake_cabinet_roots(ctx.app, tax_year, manual_roots);
        },
        required<std::int32_t>("taxYear"), required<std::vector<std::string>>("manualRoots"));
    table.add(
        "scan_drake_documents_clients", Execution::Async,
        [](CommandContext& ctx, std::int32_t tax_year, std::vector<std::string> manual_roots) {
            return scan_drake_documents_clients(ctx.app, tax_year, manual_roots);
        },
        required<std::int32_t>("taxYear"), required<std::vector<std::string>>("manualRoots"));
    table.add(
        "read_drake_documents_files", Execution::Async,
        [](CommandContext& ctx, std::int32_t tax_year, std::vector<std::string> manual_roots, std::vector<std::string> paths) {
            return read_drake_documents_files(ctx.app, tax_year, manual_roots, paths);
        },
        required<std::int32_t>("taxYear"), required<std::vector<std::string>>("manualRoots"),
        required<std::vector<std::string>>("paths"));
    table.add(
        "read_drake_documents_file", Execution::Async,
        [](CommandContext& ctx, std::int32_t tax_year, std::vector<std::string> manual_roots, std::string path,
           std::string relative_path) {
            return read_drake_documents_file(ctx.app, tax_year, manual_roots, path, std::move(relative_path));
        },
        required<std::int32_t>("taxYear"), required<std::vector<std::string>>("manualRoots"), required<std::string>("path"),
        required<std::string>("relativePath"));
}

}  // namespace lumenook_desktop_lib::commands::drake_documents
