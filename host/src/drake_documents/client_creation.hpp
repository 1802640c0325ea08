#pragma once
// New clients in a working cabinet, without Drake running: each requested client's name and SSN or
// EIN are checked, one record is appended to the cabinet's roster and the client's folder (with its
// "Documents" subfolder) is made under the folder naming the cabinet already uses. The roster is
// copied to a backup before its first change; a refused client leaves no trace, except the folder of
// a client whose roster append failed (its message says so).
//
// `create_drake_clients_task` is blocking and runs on the blocking pool. From reading the roster to
// its last append it holds the roster's lock within this host (RosterLocks) and across processes: the
// lock file "NAME_NDX.lumenook-lock" beside the roster, which every Lumenook Desktop on this machine
// or on another one sharing the cabinet takes first (waiting up to 10 s for another holder). Under
// that lock, just before each append, it reads the roster again and checks the client against it, so
// a record Drake or another host appended meanwhile is seen.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <common/clock.hpp>
#include <tl/expected.hpp>

#include "drake_documents/folder_numbers.hpp"
#include "drake_documents/roots.hpp"
#include "drake_documents/roster_locks.hpp"

namespace lumenook_desktop_lib::drake_documents {

inline constexpr std::string_view kRosterUnreadableMessage = "Drake's client roster could not be read at this location ({}).";
inline constexpr std::string_view kRosterFormatMessage =
    "Drake's client roster is not in the expected format, so it was left alone.";
inline constexpr std::string_view kFolderNamingMessage =
    "This Drake cabinet's folder naming could not be worked out from the clients already in it, so a new client's "
    "folder would be unreadable.";
inline constexpr std::string_view kLastNameRequiredMessage = "A last name or business name is required.";
inline constexpr std::string_view kSsnRequiredMessage = "An SSN or EIN is required to create a client.";
inline constexpr std::string_view kSsnTooLongMessage = "An SSN or EIN has nine digits.";
inline constexpr std::string_view kSsnZeroMessage = "An SSN or EIN cannot be all zeroes.";
inline constexpr std::string_view kSsnDuplicateMessage = "Drake already has a client with that SSN or EIN \u2014 {}.";
inline constexpr std::string_view kBackupFailedMessage =
    "Drake's client roster could not be backed up first ({}), so nothing was created.";
inline constexpr std::string_view kNameTooLongMessage = "Drake holds at most {} characters of a client's name.";
inline constexpr std::string_view kEmailTooLongMessage = "Drake holds at most {} characters of an email address.";
inline constexpr std::string_view kUnrepresentableMessage = "Drake cannot store one of the characters in that name.";
inline constexpr std::string_view kClientFolderFailedMessage = "The client's folder could not be created ({}).";
inline constexpr std::string_view kRosterBusyMessage =
    "Another Lumenook Desktop was adding clients to this Drake cabinet and did not finish within 10 seconds, so "
    "nothing was created. Try again in a moment.";
inline constexpr std::string_view kRosterLockFailedMessage =
    "Drake's client roster could not be locked for the change ({}), so nothing was created.";
inline constexpr std::string_view kAppendFailedMessage =
    "The client's folder was created, but Drake's roster could not be updated ({}), so the client has no name yet.";

// The lock file beside the roster, and how long a call waits for another holder of it.
inline constexpr std::string_view kRosterLockFileName = "NAME_NDX.lumenook-lock";
inline constexpr std::chrono::milliseconds kRosterLockWait{10'000};
inline constexpr std::chrono::milliseconds kRosterLockPoll{100};

// Folders that must agree on an offset before a new client's folder is named by it.
inline constexpr std::uint64_t kMinCreationMatches = 3;

struct CreateDrakeClientRequest {
    std::string request_id;
    std::string last_name;
    std::optional<std::string> first_name;
    std::string ssn;  // any punctuation; only its digits count
    std::optional<std::string> email;
};

struct DrakeClientCreationResult {
    std::string request_id;
    bool created = false;
    std::optional<std::string> last_four;  // when created
    std::optional<std::string> reason;     // when not

    friend bool operator==(const DrakeClientCreationResult&, const DrakeClientCreationResult&) = default;
};

struct DrakeClientsCreated {
    std::vector<DrakeClientCreationResult> results;  // one per request, in request order
    std::optional<std::filesystem::path> backup;     // the roster's copy, when one was taken
};

// The tax year has no working root of kind Working whose status is found or empty.
struct NoWorkingRoot {};

using DrakeClientCreationOutcome = tl::expected<DrakeClientsCreated, NoWorkingRoot>;

struct CreationContext {
    DriveSource drives;
    RosterLocks& roster_locks;
    lumenook::common::Clock& clock;  // the backup's time stamp, the wait for the lock file
    std::filesystem::path backup_folder;
};

// The SSN or EIN of a request as a roster number, or the refusal's message.
tl::expected<std::uint32_t, std::string> roster_number_of(std::string_view ssn);

// Whether a new client's folder may be named by `offset`: the scan's trust (a match rate of 0.8) and,
// because a few folders prove little, at least kMinCreationMatches matches with no other offset
// reaching more than half as many. Needs the runner-up count.
bool offset_fit_for_creation(const std::optional<FolderOffset>& offset);

DrakeClientCreationOutcome create_drake_clients_task(const CreationContext& context, std::int32_t tax_year,
                                                     const std::vector<std::string>& manual_roots,
                                                     const std::vector<CreateDrakeClientRequest>& requests);

}  // namespace lumenook_desktop_lib::drake_documents
