#include "drake_documents/client_creation.hpp"

#include <mutex>
#include <utility>

#include <common/text.hpp>
#include <fmt/format.h>

#include "drake_documents/roster.hpp"

namespace lumenook_desktop_lib::drake_documents {

namespace fs = std::filesystem;
namespace text = lumenook::common::text;

namespace {

std::string with_reason(std::string_view message, std::string_view reason) {
    return fmt::format(fmt::runtime(message), reason);
}

std::string record_error_message(const RosterRecordError& error) {
    switch (error.kind) {
        case RosterRecordErrorKind::NameTooLong: return fmt::format(fmt::runtime(kNameTooLongMessage), error.limit);
        case RosterRecordErrorKind::EmailTooLong: return fmt::format(fmt::runtime(kEmailTooLongMessage), error.limit);
        case RosterRecordErrorKind::Unrepresentable: return std::string(kUnrepresentableMessage);
        case RosterRecordErrorKind::NoLetterOrDigit: break;
    }
    return std::string(kLastNameRequiredMessage);
}

// A request that passed the client checks.
struct NewDrakeClient {
    std::string request_id;
    std::string display_name;
    std::optional<std::string> email;
    std::uint32_t number = 0;
};

tl::expected<NewDrakeClient, std::string> check_client(const CreateDrakeClientRequest& request) {
    const std::string_view last = text::trim_white_space(request.last_name);
    if (last.empty()) return tl::unexpected(std::string(kLastNameRequiredMessage));
    const std::string_view first = request.first_name ? text::trim_white_space(*request.first_name) : std::string_view();
    NewDrakeClient client;
    client.request_id = request.request_id;
    client.display_name = first.empty() ? std::string(last) : fmt::format("{}, {}", last, first);
    auto number = roster_number_of(request.ssn);
    if (!number) return tl::unexpected(std::move(number.error()));
    client.number = *number;
    if (request.email) {
        if (const auto email = text::trim_white_space(*request.email); !email.empty()) client.email = std::string(email);
    }
    return client;
}

std::optional<std::string> duplicate_of(const DrakeRoster& roster, std::uint32_t number) {
    const auto it = roster.find(number);
    if (it == roster.end()) return std::nullopt;
    return fmt::format(fmt::runtime(kSsnDuplicateMessage), it->second.name);
}

DrakeClientCreationResult refused(std::string request_id, std::string reason) {
    return {std::move(request_id), false, std::nullopt, std::move(reason)};
}

DrakeClientsCreated refuse_all(const std::vector<CreateDrakeClientRequest>& requests, const std::string& reason) {
    DrakeClientsCreated out;
    for (const auto& request : requests) out.results.push_back(refused(request.request_id, reason));
    return out;
}

// The lock file beside the roster, taken without waiting and tried again every 100 ms on the context's
// clock for up to 10 s; the refusal's message when it cannot be had.
tl::expected<std::unique_ptr<platform::FileLock>, std::string> lock_roster_across_processes(const CreationContext& context,
                                                                                            const fs::path& roster_file) {
    const fs::path lock_file = roster_file.parent_path() / std::string(kRosterLockFileName);
    const auto deadline = context.clock.now() + kRosterLockWait;
    for (;;) {
        auto lock = context.drives.fs.try_lock_file(lock_file);
        if (!lock) return tl::unexpected(with_reason(kRosterLockFailedMessage, lock.error().description));
        if (*lock) return std::move(*lock);
        if (context.clock.now() >= deadline) return tl::unexpected(std::string(kRosterBusyMessage));
        context.clock.sleep_for(kRosterLockPoll);
    }
}

}  // namespace

tl::expected<std::uint32_t, std::string> roster_number_of(std::string_view ssn) {
    std::string digits;
    for (char c : ssn) {
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    if (digits.empty()) return tl::unexpected(std::string(kSsnRequiredMessage));
    if (digits.size() > 9) return tl::unexpected(std::string(kSsnTooLongMessage));
    std::uint32_t number = 0;
    for (char c : digits) number = number * 10 + static_cast<std::uint32_t>(c - '0');
    if (number == 0) return tl::unexpected(std::string(kSsnZeroMessage));
    return number;
}

bool offset_fit_for_creation(const std::optional<FolderOffset>& offset) {
    if (!offset_is_trusted(offset) || offset->matched < kMinCreationMatches) return false;
    return 2 * offset->runner_up.value_or(0) <= offset->matched;
}

DrakeClientCreationOutcome create_drake_clients_task(const CreationContext& context, std::int32_t tax_year,
                                                     const std::vector<std::string>& manual_roots,
                                                     const std::vector<CreateDrakeClientRequest>& requests) {
    platform::FileSystem& files = context.drives.fs;
    const auto roots = resolve_drake_roots(context.drives, tax_year, manual_roots);
    const DrakeRoot* working = nullptr;
    for (const auto& root : roots) {
        if (root.kind == DrakeRootKind::Working &&
            (root.status == DrakeRootStatus::Found || root.status == DrakeRootStatus::Empty)) {
            working = &root;
            break;
        }
    }
    if (!working) return tl::unexpected(NoWorkingRoot{});

    const fs::path roster_file = roster_path(working->path);
    const auto unreadable = [&](const platform::FsError& error) {
        return refuse_all(requests, with_reason(kRosterUnreadableMessage, error.description));
    };
    const auto canonical = files.canonical(roster_file);
    if (!canonical) return unreadable(canonical.error());
    // Held to the last append: a second call for this roster, in this host or another, reads it only
    // after this one is done.
    const auto roster_lock = context.roster_locks.lock_for(*canonical);
    std::lock_guard hold(*roster_lock);
    const auto held_across_processes = lock_roster_across_processes(context, roster_file);
    if (!held_across_processes) return refuse_all(requests, held_across_processes.error());

    auto content = read_roster_file(files, roster_file);
    if (!content) return unreadable(content.error());
    if (content->size() % ROSTER_RECORD_LEN != 0) return refuse_all(requests, std::string(kRosterFormatMessage));
    DrakeRoster roster = read_drake_roster(*content);

    std::vector<DrakeDocumentError> ignored;
    std::vector<std::uint32_t> numbers;
    for (const auto& folder : list_working_cabinet_folders(files, working->path, ignored)) {
        if (folder.numbered) numbers.push_back(folder.number);
    }
    const auto offset = derive_folder_offset(numbers, roster, RunnerUp::Count);
    if (!offset_fit_for_creation(offset)) return refuse_all(requests, std::string(kFolderNamingMessage));

    DrakeClientsCreated out;
    std::vector<std::pair<std::uint32_t, std::string>> created;  // this call's clients, for a re-read roster
    for (std::size_t i = 0; i < requests.size(); ++i) {
        auto client = check_client(requests[i]);
        if (!client) {
            out.results.push_back(refused(requests[i].request_id, std::move(client.error())));
            continue;
        }
        if (auto duplicate = duplicate_of(roster, client->number)) {
            out.results.push_back(refused(client->request_id, std::move(*duplicate)));
            continue;
        }
        if (!out.backup) {
            auto backup = back_up_roster(files, roster_file, context.backup_folder, context.clock.system_now());
            if (!backup) {
                const auto reason = with_reason(kBackupFailedMessage, backup.error().description);
                for (std::size_t j = i; j < requests.size(); ++j) out.results.push_back(refused(requests[j].request_id, reason));
                break;
            }
            out.backup = std::move(*backup);
            prune_roster_backups(files, context.backup_folder, kKeptRosterBackups);
        }
        auto record = build_roster_record(client->display_name, client->number, client->email);
        if (!record) {
            out.results.push_back(refused(client->request_id, record_error_message(record.error())));
            continue;
        }

        // Drake, or a host that does not take the lock, may have added clients since the roster was
        // read: it is read again, under the lock, and the client checked once more.
        auto again = read_roster_file(files, roster_file);
        if (!again) {
            out.results.push_back(refused(client->request_id, with_reason(kRosterUnreadableMessage, again.error().description)));
            continue;
        }
        if (again->size() % ROSTER_RECORD_LEN != 0) {
            for (std::size_t j = i; j < requests.size(); ++j)
                out.results.push_back(refused(requests[j].request_id, std::string(kRosterFormatMessage)));
            break;
        }
        roster = read_drake_roster(*again);
        for (const auto& [number, name] : created) roster.try_emplace(number, DrakeRosterEntry{name, std::nullopt, U'I'});
        if (auto duplicate = duplicate_of(roster, client->number)) {
            out.results.push_back(refused(client->request_id, std::move(*duplicate)));
            continue;
        }

        const fs::path folder = working->path / "DT" / std::to_string(client->number % 10) /
                                client_folder_name(client->number + offset->offset) / "Documents";
        if (auto made = files.create_folders(folder); !made) {
            out.results.push_back(refused(client->request_id, with_reason(kClientFolderFailedMessage, made.error().description)));
            continue;
        }
        if (auto appended = append_roster_record(files, roster_file, *record); !appended) {
            out.results.push_back(refused(client->request_id, with_reason(kAppendFailedMessage, appended.error().description)));
            continue;
        }
        roster.insert_or_assign(client->number, DrakeRosterEntry{client->display_name, client->email, U'I'});
        created.emplace_back(client->number, client->display_name);
        out.results.push_back({client->request_id, true, last_four(client->number), std::nullopt});
    }
    return out;
}

}  // namespace lumenook_desktop_lib::drake_documents
