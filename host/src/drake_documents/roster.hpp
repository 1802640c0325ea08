#pragma once
// Drake's client roster `NAME_NDX`: fixed 128-byte records without header or trailer, texts in
// ISO-8859-1. Per record: name (50 bytes, blank padded), entity type (1), the SSN or EIN as an
// unsigned 32-bit little-endian number (4), e-mail (50), a flag (1) and 22 bytes the host neither
// reads nor sets beyond blanks. This module owns the layout: the reader, the record builder, the
// append of one record and the backup copy that comes before any change.
//
// The reader and the builder are pure; append and backup go through the FileSystem. Nothing is
// locked here: callers that change a roster serialise themselves.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include <common/clock.hpp>
#include <tl/expected.hpp>

#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::drake_documents {

inline constexpr std::size_t ROSTER_RECORD_LEN = 128;
inline constexpr std::size_t kRosterNameWidth = 50;
inline constexpr std::size_t kRosterEmailWidth = 50;

struct DrakeRosterEntry {
    std::string name;                   // UTF-8, trimmed, never empty
    std::optional<std::string> email;   // the first word of the e-mail field
    std::optional<char32_t> entity_type;

    friend bool operator==(const DrakeRosterEntry&, const DrakeRosterEntry&) = default;
};

// Roster number to its entry; the last record of a number wins.
using DrakeRoster = std::unordered_map<std::uint32_t, DrakeRosterEntry>;
using RosterRecord = std::array<std::byte, ROSTER_RECORD_LEN>;

enum class RosterRecordErrorKind : std::uint8_t { NoLetterOrDigit, Unrepresentable, NameTooLong, EmailTooLong };

struct RosterRecordError {
    RosterRecordErrorKind kind = RosterRecordErrorKind::Unrepresentable;
    std::size_t limit = 0;  // 50 for the two length errors

    friend bool operator==(const RosterRecordError&, const RosterRecordError&) = default;
};

// <working root>/DBF/NAME_NDX.
std::filesystem::path roster_path(const std::filesystem::path& working_root);

// Every whole record of `content`, in file order; a trailing part shorter than a record is ignored.
// Records whose name is blank are skipped. Never fails: every byte is a character.
DrakeRoster read_drake_roster(std::string_view content);

// The whole roster file, read from one open handle.
platform::FsResult<std::string> read_roster_file(platform::FileSystem& fs, const std::filesystem::path& path);

// The ISO-8859-1 bytes of UTF-8 `text`; Unrepresentable at the first character above U+00FF.
tl::expected<std::string, RosterRecordError> encode_roster_text(std::string_view text);

// The 128 bytes of a new record: the name as given (checked for a letter or digit, its encoding and
// its width, in that order), entity type "I", the number, the e-mail or blanks, flag 0x01. A control
// character (U+0000 to U+001F, U+007F to U+009F) in the name or the e-mail is Unrepresentable.
tl::expected<RosterRecord, RosterRecordError> build_roster_record(std::string_view name, std::uint32_t number,
                                                                  std::optional<std::string_view> email);

// Appends one record to the existing roster file.
platform::FsResult<void> append_roster_record(platform::FileSystem& fs, const std::filesystem::path& roster,
                                              const RosterRecord& record);

// Copies the roster to "NAME_NDX.<seconds since 1970>.bak" in `backup_folder` (created with its
// parents) and answers the copy's path. A later backup of the same second keeps its own file,
// "NAME_NDX.<seconds>.<n>.bak" with n from 1; nothing is ever replaced.
platform::FsResult<std::filesystem::path> back_up_roster(platform::FileSystem& fs, const std::filesystem::path& roster,
                                                         const std::filesystem::path& backup_folder,
                                                         lumenook::common::SystemTime now);

inline constexpr std::size_t kKeptRosterBackups = 20;

// Deletes all but the `keep` newest backups in `backup_folder` (newest by the seconds in their
// names, then by their number within the second); other files are left alone, and a failure to list
// or delete only leaves more behind.
void prune_roster_backups(platform::FileSystem& fs, const std::filesystem::path& backup_folder, std::size_t keep);

}  // namespace lumenook_desktop_lib::drake_documents
