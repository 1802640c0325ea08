#include "document_drop/folders/organization.hpp"

#include <algorithm>
#include <variant>
#include <ctime>
#include <map>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>
#include <common/text.hpp>

#include "document_drop/companion/announce.hpp"
#include "document_drop/digest.hpp"
#include "document_drop/folders/manifests.hpp"
#include "document_drop/persistence/rows.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/storage/locked_step.hpp"
#include "document_drop/storage/originals.hpp"
#include "document_drop/storage/retention.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::document_drop::folders {

namespace fs = std::filesystem;
namespace text = lumenook::common::text;
using persistence::LifecycleError;
using persistence::sql_error;
using platform::Links;

namespace {

const logging::Logger log{"lumenook_desktop_lib::document_drop::folders::organization"};

constexpr std::size_t kMaxFolderNameChars = 72;
constexpr const char* kConfirmedStates = "('queued', 'syncing', 'needs_attention', 'handed_off')";

using Failure = tl::unexpected<std::string>;

std::size_t char_count(std::string_view s) { return text::decode_utf8(s).size(); }

std::string first_chars(std::string_view s, std::size_t n) {
    const auto decoded = text::decode_utf8(s);
    return text::encode_utf8(std::u32string_view(decoded).substr(0, n));
}

bool exists_here(platform::FileSystem& files, const fs::path& path) {
    return files.metadata(path, Links::DoNotFollow).has_value();
}

bool is_folder(platform::FileSystem& files, const fs::path& path) {
    auto metadata = files.metadata(path, Links::DoNotFollow);
    return metadata && metadata->kind == platform::FileKind::Folder;
}

std::string local_date_text(const lumenook::common::Clock& clock) {
    const std::time_t t = std::chrono::system_clock::to_time_t(clock.system_now());
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Steps 1 to 4 of the folder-name rules (no length limit).
std::string make_folder_name_safe(std::string_view name) {
    std::u32string out;
    for (char32_t c : text::decode_utf8(name)) {
        switch (c) {
            case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
                out += U'_';
                break;
            default: out += text::is_control(c) ? U'_' : c;
        }
    }
    std::string trimmed(text::trim_white_space(text::encode_utf8(out)));
    while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.pop_back();
    if (trimmed.empty()) return "Client";
    if (trimmed.front() != '.') {
        std::string base = trimmed.substr(0, trimmed.find('.'));
        for (char& c : base)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const bool device = base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" ||
                            (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
                             base[3] <= '9');
        if (device) trimmed.insert(trimmed.begin(), '_');
    }
    return trimmed;
}

// A safe "<name> <tag>" of at most 72 characters that always keeps its tag: the tag is what tells two
// clients (or businesses) of the same long name apart, so the name is what gets shortened.
std::string tagged_folder_name(std::string_view name, std::string_view tag) {
    std::string whole = make_folder_name_safe(fmt::format("{} {}", name, tag));
    if (char_count(whole) <= kMaxFolderNameChars) return whole;
    std::string head = first_chars(make_folder_name_safe(name), kMaxFolderNameChars - char_count(tag) - 1);
    while (!head.empty() && (head.back() == '.' || head.back() == ' ')) head.pop_back();
    return make_folder_name_safe(fmt::format("{} {}", head, tag));
}

std::optional<std::string> optional_path_text(const fs::path& path) { return platform::unicode_text(path); }

// ---- database steps ----

// Runs `work` on the locked connection; a poisoned lock or a store failure becomes the pass's text.
template <class F>
auto with_connection(const db::DocumentDropConnection& database, F&& work) {
    return storage::locked_step(database, std::forward<F>(work), [](const auto& error) { return error.display(); });
}

StoreResult<std::uint32_t> ensure_folder_sequence(db::Connection& c, const TenantScope& tenant, const Uuid& batch,
                                                  const std::string& folder_date) {
    {
        LUMENOOK_ASSIGN_OR_RETURN(auto read,
                                  c.prepare("SELECT folder_sequence FROM local_batches WHERE local_batch_id = ?4 AND " +
                                            persistence::tenant_predicate("", 1)),
                                  sql_error);
        persistence::bind_tenant(read, tenant, 1);
        read.bind(4, batch.to_string());
        if (auto row = read.step_row(); !row) return tl::unexpected(sql_error(row.error()));
        LUMENOOK_ASSIGN_OR_RETURN(const auto sequence, read.optional_integer(0), sql_error);
        if (sequence) return static_cast<std::uint32_t>(std::clamp<std::int64_t>(*sequence, 0, UINT32_MAX));
    }
    auto next = c.prepare("SELECT COALESCE(MAX(folder_sequence), 0) + 1 FROM local_batches WHERE folder_date = ?4 AND " +
                          persistence::tenant_predicate("", 1));
    if (next) {
        persistence::bind_tenant(*next, tenant, 1);
        next->bind(4, folder_date);
    }
    LUMENOOK_ASSIGN_OR_RETURN(const std::int64_t sequence, persistence::query_single_integer(next));
    auto update = c.prepare("UPDATE local_batches SET folder_date = ?1, folder_sequence = ?2, updated_at = "
                            "datetime('now') WHERE local_batch_id = ?3 AND " + persistence::tenant_predicate("", 4));
    if (update) {
        update->bind(1, folder_date).bind(2, sequence).bind(3, batch.to_string());
        persistence::bind_tenant(*update, tenant, 4);
    }
    LUMENOOK_ASSIGN_OR_RETURN(std::ignore, persistence::run_changes(update));
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(sequence, 0, UINT32_MAX));
}

StoreResult<std::optional<std::string>> business_display_name(db::Connection& c, const TenantScope& tenant) {
    LUMENOOK_ASSIGN_OR_RETURN(auto read,
                              c.prepare("SELECT business_display_name FROM account_device_preferences WHERE " +
                                        persistence::tenant_predicate("", 1)),
                              sql_error);
    persistence::bind_tenant(read, tenant, 1);
    LUMENOOK_ASSIGN_OR_RETURN(const bool found, read.step(), sql_error);
    if (!found) return std::optional<std::string>{};
    LUMENOOK_ASSIGN_OR_RETURN(auto name, read.optional_text(0), sql_error);
    return name;
}

// The file row's three paths (and the file's identity there) once the file lies at `destination`.
StoreResult<void> update_moved_file_paths(db::Connection& c, const TenantScope& tenant, const Uuid& document,
                                          const std::string& destination, const std::optional<std::string>& identity) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto update,
        c.prepare("UPDATE local_files SET source_path = ?5, visible_path = ?5, desired_visible_path = ?5, "
                  "source_file_identity = COALESCE(?6, source_file_identity), updated_at = datetime('now') WHERE "
                  "logical_document_id = ?4 AND " + persistence::tenant_predicate("", 1)),
        sql_error);
    persistence::bind_tenant(update, tenant, 1);
    update.bind(4, document.to_string()).bind(5, destination).bind(6, identity);
    LUMENOOK_ASSIGN_OR_RETURN(std::ignore, update.run(), sql_error);
    return {};
}

// Where the file is about to go, written before the move so that a kill after it is adopted.
StoreResult<void> record_planned_move(db::Connection& c, const TenantScope& tenant, const Uuid& document,
                                      const std::string& destination) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto update,
        c.prepare("UPDATE local_files SET desired_visible_path = ?5, updated_at = datetime('now') WHERE "
                  "logical_document_id = ?4 AND " + persistence::tenant_predicate("", 1)),
        sql_error);
    persistence::bind_tenant(update, tenant, 1);
    update.bind(4, document.to_string()).bind(5, destination);
    LUMENOOK_ASSIGN_OR_RETURN(std::ignore, update.run(), sql_error);
    return {};
}

struct BatchRevision {
    Uuid id;
    std::int64_t revision = 0;
};

// The confirmed batches with their revisions, in confirmation order; rows that cannot be read are
// logged and left out.
StoreResult<std::vector<BatchRevision>> list_confirmed_batches(db::Connection& c, const TenantScope& tenant,
                                                               bool with_short_id_only) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        c.prepare(fmt::format("SELECT local_batch_id, revision FROM local_batches WHERE {}lifecycle_state IN {} AND {} "
                              "ORDER BY confirmed_at ASC",
                              with_short_id_only ? "short_batch_id IS NOT NULL AND " : "", kConfirmedStates,
                              persistence::tenant_predicate("", 1))),
        sql_error);
    persistence::bind_tenant(statement, tenant, 1);
    std::vector<BatchRevision> out;
    for (;;) {
        LUMENOOK_ASSIGN_OR_RETURN(const bool more, statement.step(), sql_error);
        if (!more) break;
        LUMENOOK_ASSIGN_OR_RETURN(const auto id_text, statement.text(0), sql_error);
        LUMENOOK_ASSIGN_OR_RETURN(const auto revision, statement.integer(1), sql_error);
        auto id = persistence::parse_stored_id(id_text);
        if (!id) {
            log.warn({{"err", id.error().display()}}, "skipped unreadable confirmed batch");
            continue;
        }
        out.push_back({*id, revision});
    }
    return out;
}

StoreResult<std::map<Uuid, std::int64_t>> confirmed_revisions(db::Connection& c, const TenantScope& tenant) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto batches, list_confirmed_batches(c, tenant, false));
    std::map<Uuid, std::int64_t> out;
    for (const auto& batch : batches) out.emplace(batch.id, batch.revision);
    return out;
}

// ---- one batch ----

class BatchOrganizer {
public:
    BatchOrganizer(const MaintenanceScope& scope, const Uuid& batch, std::shared_ptr<runtime::SupervisorContext> supervisor)
        : scope_(scope), files_(*scope.fs), batch_(batch), supervisor_(std::move(supervisor)) {}

    tl::expected<void, std::string> run() {
        LUMENOOK_ASSIGN_OR_RETURN(row_, with_connection(scope_.database, [&](db::Connection& c) {
                                      return load_batch_folder_row(c, scope_.tenant, batch_);
                                  }));
        if (row_.short_batch_id.empty()) return {};
        if (!is_valid_short_batch_id(row_.short_batch_id)) return Failure("confirmed batch has an invalid short id");

        const std::string folder_date = row_.folder_date.value_or(local_date_text(*scope_.clock));
        LUMENOOK_ASSIGN_OR_RETURN(const std::uint32_t sequence, with_connection(scope_.database, [&](db::Connection& c) {
                                      return ensure_folder_sequence(c, scope_.tenant, batch_, folder_date);
                                  }));
        const auto visible = row_.visible_folder_path ? std::optional(platform::path_from_text(*row_.visible_folder_path))
                                                      : std::nullopt;
        if (row_.folder_state == FolderState::UserRenamed && visible && exists_here(files_, *visible)) return {};

        LUMENOOK_ASSIGN_OR_RETURN(const auto found, find_batch_folder_by_manifest());
        const auto desired = row_.desired_folder_path ? std::optional(platform::path_from_text(*row_.desired_folder_path))
                                                      : std::nullopt;
        if (found && found != visible && found != desired) return mark_user_renamed(*found);

        LUMENOOK_ASSIGN_OR_RETURN(const fs::path tenant_folder, find_or_create_tenant_folder());
        LUMENOOK_ASSIGN_OR_RETURN(const fs::path destination, destination_folder(tenant_folder));
        LUMENOOK_ASSIGN_OR_RETURN(const fs::path chosen, choose_batch_folder(destination, folder_date, sequence, desired));

        LUMENOOK_ASSIGN_OR_RETURN(auto rows, with_connection(scope_.database, [&](db::Connection& c) {
                                      return storage::load_batch_file_rows(c, scope_.tenant, batch_);
                                  }));
        LUMENOOK_ASSIGN_OR_RETURN(const auto moves, plan_moves(rows, chosen));
        const bool relocating = !visible || visible->compare(chosen) != 0;
        // A batch whose last try failed on its way to this folder is already marked; marking it again
        // would only raise its revision every round.
        const bool retrying = row_.folder_state == FolderState::RenameNeedsRetry && desired && desired->compare(chosen) == 0;
        if ((relocating || !moves.empty()) && !retrying) {
            LUMENOOK_ASSIGN_OR_RETURN(std::ignore, with_connection(scope_.database, [&](db::Connection& c) {
                                          return set_batch_folder_state(c, scope_.tenant, batch_, std::nullopt,
                                                                        platform::path_text(chosen),
                                                                        FolderState::RenamePending);
                                      }));
        }
        if (auto made = files_.create_folders(chosen); !made) return Failure(fs_text(made.error()));
        for (const auto& move : moves)
            if (auto moved = carry_out(move); !moved) return moved;

        if (auto written = write_manifest(chosen); !written) return written;
        if (visible && relocating) retire_old_folder(*visible);

        FolderState state = row_.client_id && row_.client_display_name ? FolderState::Organized
                                                                       : FolderState::PendingClientIdentity;
        if (row_.folder_state == FolderState::UserRenamed || row_.folder_state == FolderState::OriginalsPresent ||
            row_.folder_state == FolderState::ReceiptsOnly)
            state = *row_.folder_state;
        LUMENOOK_ASSIGN_OR_RETURN(std::ignore, with_connection(scope_.database, [&](db::Connection& c) {
                                      return set_batch_folder_state(c, scope_.tenant, batch_, optional_path_text(chosen),
                                                                    platform::path_text(chosen), state);
                                  }));
        return {};
    }

private:
    struct Move {
        Uuid document;
        fs::path current;
        fs::path destination;
        platform::FileIdentity identity;  // of the file checked at `current`: the one moved
    };

    tl::expected<void, std::string> mark_user_renamed(const fs::path& folder) {
        const std::string folder_text = platform::path_text(folder);
        LUMENOOK_ASSIGN_OR_RETURN(std::ignore, with_connection(scope_.database, [&](db::Connection& c) {
                                      return set_batch_folder_state(c, scope_.tenant, batch_, folder_text, folder_text,
                                                                    FolderState::UserRenamed);
                                  }));
        return {};
    }

    // The first folder on the first or second level below the drop folder whose batch manifest names
    // this batch.
    tl::expected<std::optional<fs::path>, std::string> find_batch_folder_by_manifest() {
        if (!exists_here(files_, scope_.managed_folder)) return std::optional<fs::path>{};
        LUMENOOK_ASSIGN_OR_RETURN(const auto level_one, list_subfolders(scope_.managed_folder));
        for (const auto& folder : level_one) {
            if (batch_manifest_matches(files_, folder, batch_).value_or(false)) return std::optional(folder);
            LUMENOOK_ASSIGN_OR_RETURN(const auto level_two, list_subfolders(folder));
            for (const auto& inner : level_two)
                if (batch_manifest_matches(files_, inner, batch_).value_or(false)) return std::optional(inner);
        }
        return std::optional<fs::path>{};
    }

    tl::expected<std::vector<fs::path>, std::string> list_subfolders(const fs::path& folder) {
        LUMENOOK_ASSIGN_OR_RETURN(auto listing, files_.list_folder(folder), fs_text);
        std::vector<fs::path> out;
        while (auto entry = listing->next()) {
            if (!*entry) return Failure(fs_text(entry->error()));
            if ((*entry)->kind == platform::EntryKind::Folder) out.push_back(folder / (*entry)->name);
        }
        std::sort(out.begin(), out.end(), platform::path_components_less);
        return out;
    }

    tl::expected<fs::path, std::string> find_or_create_tenant_folder() {
        if (is_folder(files_, scope_.managed_folder)) {
            LUMENOOK_ASSIGN_OR_RETURN(const auto folders, list_subfolders(scope_.managed_folder));
            for (const auto& folder : folders) {
                const fs::path manifest_file = folder / fs::path(std::string(kTenantManifestName));
                if (!exists_here(files_, manifest_file)) continue;
                LUMENOOK_ASSIGN_OR_RETURN(const auto manifest, read_tenant_manifest(files_, manifest_file));
                if (manifest.account_id == scope_.tenant.account_id && manifest.business_id == scope_.tenant.business_id)
                    return folder;
            }
        }
        LUMENOOK_ASSIGN_OR_RETURN(const auto display, with_connection(scope_.database, [&](db::Connection& c) {
                                      return business_display_name(c, scope_.tenant);
                                  }));
        const std::string business_name = display.value_or(scope_.tenant.business_id);
        const fs::path folder =
            scope_.managed_folder / platform::path_from_text(tenant_folder_name(business_name, scope_.tenant.business_id));
        if (auto made = files_.create_folders(folder); !made) return Failure(fs_text(made.error()));
        if (!exists_here(files_, folder / fs::path(std::string(kTenantManifestName)))) {
            TenantManifest manifest{kManifestVersion, scope_.tenant.account_id, scope_.tenant.business_id, business_name,
                                    scope_.tenant.device_id, persistence::now_millis_text()};
            LUMENOOK_ASSIGN_OR_RETURN(std::ignore, write_tenant_manifest(files_, folder, manifest));
        }
        return folder;
    }

    tl::expected<fs::path, std::string> destination_folder(const fs::path& tenant_folder) {
        if (!row_.client_id || !row_.client_display_name) {
            const fs::path pending = tenant_folder / std::string(kPendingFolderName);
            if (auto made = files_.create_folders(pending); !made) return Failure(fs_text(made.error()));
            return pending;
        }
        const std::string& client_id = *row_.client_id;
        LUMENOOK_ASSIGN_OR_RETURN(const auto recorded, with_connection(scope_.database, [&](db::Connection& c) {
                                      return find_client_manifest(c, scope_.tenant, client_id);
                                  }));
        if (recorded) {
            const fs::path folder = platform::path_from_text(recorded->display_folder_path);
            if (exists_here(files_, folder)) return folder;
        }
        const fs::path folder =
            tenant_folder / platform::path_from_text(client_folder_name(*row_.client_display_name, client_id));
        if (auto made = files_.create_folders(folder); !made) return Failure(fs_text(made.error()));
        LUMENOOK_ASSIGN_OR_RETURN(const auto written, write_client_manifest(files_, folder,
                                                                            ClientManifest{kManifestVersion, client_id,
                                                                                           persistence::now_millis_text()}));
        LUMENOOK_ASSIGN_OR_RETURN(std::ignore, with_connection(scope_.database, [&](db::Connection& c) {
                                      return record_client_manifest(c, scope_.tenant, client_id, written, folder);
                                  }));
        return folder;
    }

    // The first free name, or a folder that is this batch's already: its manifest names it, or an earlier
    // round chose it and was interrupted before the manifest was written.
    tl::expected<fs::path, std::string> choose_batch_folder(const fs::path& destination, const std::string& date,
                                                            std::uint32_t sequence, const std::optional<fs::path>& desired) {
        const auto name = batch_folder_name(date, sequence, row_.short_batch_id);
        if (!name) return Failure("confirmed batch has an invalid short id");
        for (int n = 1; n <= 999; ++n) {
            const fs::path candidate =
                destination / platform::path_from_text(n == 1 ? *name : fmt::format("{} ({})", *name, n));
            if (!exists_here(files_, candidate)) return candidate;
            LUMENOOK_ASSIGN_OR_RETURN(const bool ours, batch_manifest_matches(files_, candidate, batch_));
            if (ours) return candidate;
            if (desired && desired->compare(candidate) == 0 && is_folder(files_, candidate) &&
                !exists_here(files_, candidate / fs::path(std::string(kBatchManifestName))))
                return candidate;
        }
        return Failure("unable to resolve batch folder collision");
    }

    // The files that have to move, after adopting what an interrupted round left: a file that already
    // reached its recorded destination takes that path; a copy left beside a source that still exists
    // is removed (the move is then made again).
    tl::expected<std::vector<Move>, std::string> plan_moves(std::vector<storage::BatchFileRow>& rows, const fs::path& chosen) {
        std::vector<Move> moves;
        for (auto& row : rows) {
            fs::path current = platform::path_from_text(row.visible_path ? *row.visible_path : row.source_path);
            const storage::RecordedOriginal recorded{row.source_file_identity, row.size_bytes, row.checksum_sha256};
            const auto check = [&](const fs::path& path, storage::OriginalUse use) {
                return storage::check_recorded_original(files_, scope_.managed_folder, path, recorded, use);
            };
            if (row.desired_visible_path && *row.desired_visible_path != platform::path_text(current)) {
                const fs::path planned = platform::path_from_text(*row.desired_visible_path);
                const bool at_current = exists_here(files_, current);
                // What reached the planned place is the original renamed there, or the host's own copy.
                const auto there = check(planned, storage::OriginalUse::Copy);
                if (!at_current && there.check == storage::OriginalCheck::Matches) {
                    if (auto adopted = adopt(row.logical_document_id, planned); !adopted) return Failure(adopted.error());
                    current = planned;
                } else if (at_current && there.check == storage::OriginalCheck::Matches &&
                           check(current, storage::OriginalUse::Delete).check == storage::OriginalCheck::Matches) {
                    if (auto removed = files_.remove_file_beneath(scope_.managed_folder, planned, there.identity); !removed)
                        return Failure(fs_text(removed.error()));
                }
            }
            const fs::path name = current.filename();
            if (name.empty()) return Failure(fmt::format("file has no name: {}", platform::path_text(current)));
            const fs::path destination = plan_file_destination(chosen, name);
            if (destination.compare(current) == 0) continue;
            if (!exists_here(files_, current)) continue;  // gone: left as it is
            // Another file at the path is not this document: it stays where it is.
            const auto original = check(current, storage::OriginalUse::Move);
            if (original.check != storage::OriginalCheck::Matches) {
                log.debug({{"local_batch_id", batch_.to_string()}}, "left a file that does not match its record");
                continue;
            }
            moves.push_back({row.logical_document_id, current, destination, original.identity});
        }
        return moves;
    }

    tl::expected<void, std::string> adopt(const Uuid& document, const fs::path& path) {
        const auto identity = runtime::read_file_identity(files_, path);
        const auto identity_text = identity ? std::optional(runtime::file_identity_text(*identity)) : std::nullopt;
        LUMENOOK_ASSIGN_OR_RETURN(std::ignore, with_connection(scope_.database, [&](db::Connection& c) {
                                      return update_moved_file_paths(c, scope_.tenant, document,
                                                                     platform::path_text(path), identity_text);
                                  }));
        return {};
    }

    tl::expected<void, std::string> carry_out(const Move& move) {
        const auto final_destination = unique_destination_path(files_, move.destination);
        if (!final_destination) return Failure("unable to resolve file name collision");
        const std::string destination_text = platform::path_text(*final_destination);
        LUMENOOK_ASSIGN_OR_RETURN(std::ignore, with_connection(scope_.database, [&](db::Connection& c) {
                                      return record_planned_move(c, scope_.tenant, move.document, destination_text);
                                  }));
        if (supervisor_) record_self_generated_move(*supervisor_, move.current, *final_destination);
        if (auto moved = move_file_into_batch_folder(files_, scope_.managed_folder, move.current, *final_destination,
                                                     move.identity);
            !moved)
            return moved;
        return adopt(move.document, *final_destination);
    }

    tl::expected<void, std::string> write_manifest(const fs::path& chosen) {
        LUMENOOK_ASSIGN_OR_RETURN(const auto snapshot, with_connection(scope_.database, [&](db::Connection& c) {
                                      return repositories::load_batch_snapshot(c, scope_.tenant, batch_);
                                  }));
        if (!snapshot.short_batch_id) return Failure("confirmed batch lacks short id");
        BatchManifest manifest;
        manifest.local_batch_id = batch_;
        manifest.short_batch_id = *snapshot.short_batch_id;
        manifest.destination_mode = snapshot.destination.mode();
        manifest.lifecycle_state = snapshot.lifecycle_state;
        manifest.correlation_id = snapshot.correlation_id;
        manifest.client_id = row_.client_id;
        if (const auto* existing = std::get_if<persistence::DestinationContext::ExistingClient>(&snapshot.destination.value))
            manifest.tax_year = existing->tax_year;
        if (snapshot.secure_handoff && snapshot.secure_handoff->new_client_destination)
            manifest.server_session_id = snapshot.secure_handoff->new_client_destination->session_id;
        manifest.created_at = persistence::now_millis_text();

        const fs::path file = chosen / fs::path(std::string(kBatchManifestName));
        LUMENOOK_ASSIGN_OR_RETURN(const auto recorded, with_connection(scope_.database, [&](db::Connection& c) {
                                      return find_batch_manifest(c, batch_);
                                  }));
        if (recorded && !recorded->last_write_error && recorded->manifest_path == platform::path_text(file)) {
            auto on_disk = read_batch_manifest(files_, file);
            if (on_disk && on_disk->same_content(manifest)) return {};  // nothing but the time would change
        }
        auto written = write_batch_manifest(files_, chosen, manifest);
        if (!written) {
            (void)with_connection(scope_.database, [&](db::Connection& c) {
                return record_batch_manifest_failure(c, batch_, file, written.error());
            });
            return Failure(written.error());
        }
        LUMENOOK_ASSIGN_OR_RETURN(std::ignore, with_connection(scope_.database, [&](db::Connection& c) {
                                      return record_batch_manifest_written(c, batch_, *written);
                                  }));
        return {};
    }

    // The folder the batch left: its manifest goes, and the folder too once nothing else is in it.
    void retire_old_folder(const fs::path& old_folder) {
        (void)files_.remove_file(old_folder / fs::path(std::string(kBatchManifestName)));
        (void)files_.remove_empty_folder(old_folder);
    }

    const MaintenanceScope& scope_;
    platform::FileSystem& files_;
    Uuid batch_;
    std::shared_ptr<runtime::SupervisorContext> supervisor_;
    BatchFolderRow row_;
};

}  // namespace

// ---- names and paths ----

bool is_valid_short_batch_id(std::string_view id) {
    return id.size() == 6 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

std::string sanitize_client_folder_name(std::string_view name) {
    std::string safe = first_chars(make_folder_name_safe(name), kMaxFolderNameChars);
    return safe;
}

std::string tenant_folder_name(std::string_view business_name, std::string_view business_id) {
    return tagged_folder_name(business_name, fmt::format("[T-{}]", sha256_hex(business_id).substr(0, 8)));
}

std::string client_folder_name(std::string_view client_display_name, std::string_view client_id) {
    std::string tag = sha256_hex(client_id).substr(0, 6);
    for (char& c : tag)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return tagged_folder_name(client_display_name, fmt::format("[C-{}]", tag));
}

std::optional<std::string> batch_folder_name(std::string_view folder_date, std::uint32_t sequence,
                                             std::string_view short_batch_id) {
    if (!is_valid_short_batch_id(short_batch_id)) return std::nullopt;
    return fmt::format("Batch {} {:03} [B-{}]", folder_date, sequence, short_batch_id);
}

namespace {

struct NameParts {
    std::string stem;
    std::optional<std::string> extension;
};

NameParts split_name(const fs::path& name) {
    NameParts parts;
    const auto stem = platform::unicode_text(name.stem());
    parts.stem = stem && !stem->empty() ? *stem : "file";
    if (name.has_extension()) {
        if (auto ext = platform::unicode_text(name.extension())) parts.extension = ext->substr(1);
    }
    return parts;
}

}  // namespace

fs::path plan_file_destination(const fs::path& folder, const fs::path& file_name) {
    const fs::path joined = folder / file_name;
    if (char_count(platform::path_text(joined)) <= kMaxVisiblePathChars) return joined;
    const std::size_t folder_chars = char_count(platform::path_text(folder));
    std::size_t budget = folder_chars + 2 <= kMaxVisiblePathChars ? kMaxVisiblePathChars - 2 - folder_chars : 0;
    if (budget < 9) budget = 8;
    const auto parts = split_name(file_name);
    if (parts.extension) {
        const std::size_t ext = char_count(*parts.extension) + 1;
        budget = budget > ext ? budget - ext : 0;
    }
    const std::string stem = first_chars(parts.stem, budget);
    return folder / platform::path_from_text(parts.extension ? fmt::format("{}.{}", stem, *parts.extension) : stem);
}

std::optional<fs::path> unique_destination_path(platform::FileSystem& files, const fs::path& path) {
    if (!exists_here(files, path)) return path;
    const auto parts = split_name(path.filename());
    for (int n = 2; n <= 999; ++n) {
        const std::string name = parts.extension ? fmt::format("{} ({}).{}", parts.stem, n, *parts.extension)
                                                 : fmt::format("{} ({})", parts.stem, n);
        const fs::path candidate = path.parent_path() / platform::path_from_text(name);
        if (!exists_here(files, candidate)) return candidate;
    }
    return std::nullopt;
}

tl::expected<void, std::string> move_file_into_batch_folder(platform::FileSystem& files, const fs::path& drop_folder,
                                                            const fs::path& source, const fs::path& destination,
                                                            const platform::FileIdentity& expected) {
    if (exists_here(files, destination)) return Failure("destination already exists");
    auto renamed = files.move_beneath(drop_folder, source, destination, expected);
    if (renamed) return {};
    // Only a rename the system cannot make is made as a copy: not one refused for the file itself.
    if (renamed.error().description == platform::kFileChanged) return Failure(fs_text(renamed.error()));
    auto copied = [&]() -> platform::FsResult<void> {
        LUMENOOK_ASSIGN_OR_RETURN(auto input, files.open_read_beneath(drop_folder, source));
        LUMENOOK_ASSIGN_OR_RETURN(const auto identity, input->identity());
        if (identity != expected) return tl::unexpected(platform::FsError::other(std::string(platform::kFileChanged)));
        LUMENOOK_ASSIGN_OR_RETURN(const auto content, platform::read_to_end(*input));
        LUMENOOK_ASSIGN_OR_RETURN(auto output, files.create_for_writing(destination));
        if (auto written = output->write(std::as_bytes(std::span(content.data(), content.size()))); !written) return written;
        return output->close();
    }();
    if (!copied) {
        (void)files.remove_file(destination);  // a partial copy is no second file
        return Failure(fs_text(copied.error()));
    }
    if (auto removed = files.remove_file_beneath(drop_folder, source, expected); !removed) {
        // The source stays where it is; so that no second copy piles up, the new one goes again.
        (void)files.remove_file(destination);
        return Failure(fs_text(renamed.error()));
    }
    return {};
}

void record_self_generated_move(runtime::SupervisorContext& context, const fs::path& source, const fs::path& destination) {
    const auto identity = runtime::read_file_identity(*context.fs, source);
    auto registry = context.self_generated_moves.lock();
    if (!registry) return;
    const std::uint64_t now = runtime::now_millis(*context.clock);
    std::erase_if(**registry, [now](const runtime::SelfGeneratedPathRecord& record) {
        return now > record.recorded_at && now - record.recorded_at > runtime::kSelfGeneratedRecordLifetimeMs;
    });
    (*registry)->push_back({identity, runtime::normalize_path_separators(source),
                            runtime::normalize_path_separators(destination), now});
}

// ---- rows ----

StoreResult<BatchFolderRow> load_batch_folder_row(db::Connection& connection, const TenantScope& tenant,
                                                  const Uuid& local_batch_id) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare("SELECT short_batch_id, destination_mode, COALESCE(new_client_client_id, existing_client_id, "
                           "destination_client_id), destination_client_display_name, folder_date, folder_sequence, "
                           "visible_folder_path, desired_folder_path, folder_state, revision FROM local_batches WHERE "
                           "local_batch_id = ?4 AND " + persistence::tenant_predicate("", 1)),
        sql_error);
    persistence::bind_tenant(statement, tenant, 1);
    statement.bind(4, local_batch_id.to_string());
    if (auto found = statement.step_row(); !found) return tl::unexpected(sql_error(found.error()));
    BatchFolderRow row;
    row.local_batch_id = local_batch_id;
    LUMENOOK_ASSIGN_OR_RETURN(const auto short_id, statement.optional_text(0), sql_error);
    row.short_batch_id = short_id.value_or("");
    LUMENOOK_ASSIGN_OR_RETURN(const auto mode, statement.text(1), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(row.destination_mode, persistence::parse_destination_mode(mode));
    LUMENOOK_ASSIGN_OR_RETURN(row.client_id, statement.optional_text(2), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(row.client_display_name, statement.optional_text(3), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(row.folder_date, statement.optional_text(4), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(row.folder_sequence, statement.optional_integer(5), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(row.visible_folder_path, statement.optional_text(6), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(row.desired_folder_path, statement.optional_text(7), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(const auto state, statement.optional_text(8), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(row.folder_state, persistence::parse_folder_state(state));
    LUMENOOK_ASSIGN_OR_RETURN(row.revision, statement.integer(9), sql_error);
    return row;
}

StoreResult<bool> set_batch_folder_state(db::Connection& connection, const TenantScope& tenant,
                                         const Uuid& local_batch_id, const std::optional<std::string>& visible_path,
                                         std::string_view desired_path, FolderState state) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare("UPDATE local_batches SET visible_folder_path = COALESCE(?1, visible_folder_path), "
                           "desired_folder_path = ?2, folder_state = ?3, revision = revision + 1, updated_at = "
                           "datetime('now') WHERE local_batch_id = ?4 AND " + persistence::tenant_predicate("", 5) +
                           " AND (visible_folder_path IS NOT COALESCE(?1, visible_folder_path) OR desired_folder_path "
                           "IS NOT ?2 OR folder_state IS NOT ?3)"),
        sql_error);
    statement.bind(1, visible_path).bind(2, desired_path).bind(3, persistence::folder_state_as_str(state));
    statement.bind(4, local_batch_id.to_string());
    persistence::bind_tenant(statement, tenant, 5);
    LUMENOOK_ASSIGN_OR_RETURN(const auto changed, statement.run(), sql_error);
    return changed > 0;
}

// ---- the round ----

tl::expected<void, std::string> organize_batch_folders(const MaintenanceScope& scope, const Uuid& local_batch_id,
                                                       const std::shared_ptr<runtime::SupervisorContext>& supervisor) {
    return BatchOrganizer(scope, local_batch_id, supervisor).run();
}

std::vector<ChangedBatch> run_folder_maintenance_pass(const MaintenanceScope& scope) {
    auto before = with_connection(scope.database, [&](db::Connection& c) { return confirmed_revisions(c, scope.tenant); });

    std::vector<BatchFolderRow> rows;
    if (auto listed = with_connection(scope.database, [&](db::Connection& c) {
            return list_confirmed_batches(c, scope.tenant, true);
        })) {
        for (const auto& batch : *listed) {
            auto row = with_connection(scope.database, [&](db::Connection& c) {
                return load_batch_folder_row(c, scope.tenant, batch.id);
            });
            if (row) rows.push_back(std::move(*row));
            else log.warn({{"local_batch_id", batch.id.to_string()}, {"err", row.error()}}, "skipped unreadable batch row");
        }
    }
    for (const auto& row : rows) {
        auto supervisor = scope.supervisor ? scope.supervisor() : nullptr;
        if (organize_batch_folders(scope, row.local_batch_id, supervisor)) continue;
        // The paths as the failed try left them (the folder it chose stays the desired one), so that
        // failing the same way next round writes nothing.
        (void)with_connection(scope.database, [&](db::Connection& c) -> StoreResult<bool> {
            auto now = load_batch_folder_row(c, scope.tenant, row.local_batch_id);
            if (!now) return tl::unexpected(now.error());
            return set_batch_folder_state(c, scope.tenant, row.local_batch_id, now->visible_folder_path,
                                          now->desired_folder_path.value_or(""), FolderState::RenameNeedsRetry);
        });
    }
    (void)storage::run_retention_cleanup(scope.database, scope.tenant, *scope.fs, scope.managed_folder, *scope.clock);

    std::vector<ChangedBatch> changed;
    if (!before) return changed;
    auto after = with_connection(scope.database, [&](db::Connection& c) { return confirmed_revisions(c, scope.tenant); });
    if (!after) return changed;
    for (const auto& [id, revision] : *after) {
        const auto earlier = before->find(id);
        if (earlier == before->end() || earlier->second != revision) changed.push_back({id, revision});
    }
    return changed;
}

void run_folder_maintenance(AppHandle& app, const TenantScope& tenant, const runtime::DocumentDropLayout& layout,
                            const db::DocumentDropConnection& database) {
    auto& state = runtime::runtime_state(app);
    MaintenanceScope scope{tenant, layout.managed_folder, database, state.file_system, app.runtime().clock_ptr(),
                           [&state]() -> std::shared_ptr<runtime::SupervisorContext> {
                               auto slot = state.supervisor_slot.lock();
                               return slot ? (*slot)->context : nullptr;
                           }};
    for (const auto& batch : run_folder_maintenance_pass(scope))
        companion::spawn_batch_updated_notification(app, batch.local_batch_id, static_cast<std::uint64_t>(batch.revision),
                                                    BatchUpdateReason::LocalMaintenanceChanged);
}

}  // namespace lumenook_desktop_lib::document_drop::folders
