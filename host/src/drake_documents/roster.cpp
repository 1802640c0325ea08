#include "drake_documents/roster.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <common/assign_or_return.hpp>
#include <common/random.hpp>
#include <common/text.hpp>

namespace lumenook_desktop_lib::drake_documents {

namespace fs = std::filesystem;
namespace text = lumenook::common::text;

namespace {

std::string decode_latin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char b : bytes) text::append_utf8(out, static_cast<unsigned char>(b));
    return out;
}

// The first word of the e-mail field: after leading white space, up to white space, a control
// character or the end.
std::optional<std::string> email_word(std::string_view field) {
    std::size_t start = 0;
    while (start < field.size() && text::is_white_space(static_cast<unsigned char>(field[start]))) ++start;
    std::size_t end = start;
    while (end < field.size()) {
        const char32_t c = static_cast<unsigned char>(field[end]);
        if (text::is_white_space(c) || text::is_control(c)) break;
        ++end;
    }
    if (end == start) return std::nullopt;
    return decode_latin1(field.substr(start, end - start));
}

}  // namespace

fs::path roster_path(const fs::path& working_root) { return working_root / "DBF" / "NAME_NDX"; }

DrakeRoster read_drake_roster(std::string_view content) {
    DrakeRoster roster;
    const std::size_t records = content.size() / ROSTER_RECORD_LEN;
    roster.reserve(records);
    for (std::size_t i = 0; i < records; ++i) {
        const std::string_view record = content.substr(i * ROSTER_RECORD_LEN, ROSTER_RECORD_LEN);
        // Every Latin-1 white-space character is one byte, so trimming the decoded text is the same
        // as trimming the bytes.
        std::string name(text::trim_white_space(decode_latin1(record.substr(0, kRosterNameWidth))));
        if (name.empty()) continue;
        const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(record[at])); };
        const std::uint32_t number = byte(51) | (byte(52) << 8) | (byte(53) << 16) | (byte(54) << 24);
        DrakeRosterEntry entry{std::move(name), email_word(record.substr(55, kRosterEmailWidth)), std::nullopt};
        if (const auto type = byte(50); type != 0x00 && type != 0x20) entry.entity_type = static_cast<char32_t>(type);
        roster.insert_or_assign(number, std::move(entry));
    }
    return roster;
}

platform::FsResult<std::string> read_roster_file(platform::FileSystem& fs, const fs::path& path) {
    return platform::read_whole_file(fs, path);
}

tl::expected<std::string, RosterRecordError> encode_roster_text(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t c = text::next_code_point(utf8, pos);
        if (c > 0xFF) return tl::unexpected(RosterRecordError{RosterRecordErrorKind::Unrepresentable});
        out.push_back(static_cast<char>(c));
    }
    return out;
}

namespace {

// The bytes a roster field stores: ISO-8859-1, and no control character (a NUL, CR or LF would break
// Drake's fixed-width fields and its own readers).
tl::expected<std::string, RosterRecordError> field_bytes(std::string_view utf8) {
    LUMENOOK_ASSIGN_OR_RETURN(std::string bytes, encode_roster_text(utf8));
    for (char b : bytes) {
        if (text::is_control(static_cast<unsigned char>(b)))
            return tl::unexpected(RosterRecordError{RosterRecordErrorKind::Unrepresentable});
    }
    return bytes;
}

}  // namespace

tl::expected<RosterRecord, RosterRecordError> build_roster_record(std::string_view name, std::uint32_t number,
                                                                  std::optional<std::string_view> email) {
    if (!text::has_letter_or_digit(name)) return tl::unexpected(RosterRecordError{RosterRecordErrorKind::NoLetterOrDigit});
    LUMENOOK_ASSIGN_OR_RETURN(const std::string name_bytes, field_bytes(name));
    if (name_bytes.size() > kRosterNameWidth)
        return tl::unexpected(RosterRecordError{RosterRecordErrorKind::NameTooLong, kRosterNameWidth});
    std::string email_bytes;
    if (email) {
        LUMENOOK_ASSIGN_OR_RETURN(email_bytes, field_bytes(*email));
        if (email_bytes.size() > kRosterEmailWidth)
            return tl::unexpected(RosterRecordError{RosterRecordErrorKind::EmailTooLong, kRosterEmailWidth});
    }
    RosterRecord record;
    record.fill(std::byte{0x20});
    const auto put = [&](std::size_t at, std::string_view bytes) {
        std::transform(bytes.begin(), bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(at),
                       [](char c) { return static_cast<std::byte>(c); });
    };
    put(0, name_bytes);
    record[50] = std::byte{0x49};
    for (int i = 0; i < 4; ++i) record[51 + i] = static_cast<std::byte>((number >> (8 * i)) & 0xFF);
    put(55, email_bytes);
    record[105] = std::byte{0x01};
    return record;
}

platform::FsResult<void> append_roster_record(platform::FileSystem& fs, const fs::path& roster, const RosterRecord& record) {
    return fs.append_to_existing(roster, record);
}

namespace {

constexpr std::string_view kRosterBackupPrefix = "NAME_NDX.", kRosterBackupSuffix = ".bak";
// How many backups one second can hold; far more than a second ever sees.
constexpr std::uint64_t kRosterBackupsPerSecond = 1000;

// "NAME_NDX.<seconds>.bak" for the first backup of a second, "NAME_NDX.<seconds>.<n>.bak" after it.
std::string roster_backup_name(std::int64_t seconds, std::uint64_t n) {
    std::string name = std::string(kRosterBackupPrefix) + std::to_string(seconds);
    if (n > 0) name += "." + std::to_string(n);
    return name + std::string(kRosterBackupSuffix);
}

std::optional<std::uint64_t> roster_backup_number(std::string_view digits) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The seconds and the number within that second of a backup's name; none for any other name.
std::optional<std::pair<std::uint64_t, std::uint64_t>> roster_backup_order(std::string_view name) {
    if (name.size() <= kRosterBackupPrefix.size() + kRosterBackupSuffix.size() || !name.starts_with(kRosterBackupPrefix) ||
        !name.ends_with(kRosterBackupSuffix))
        return std::nullopt;
    const std::string_view middle = name.substr(kRosterBackupPrefix.size(), name.size() - kRosterBackupPrefix.size() - kRosterBackupSuffix.size());
    const auto dot = middle.find('.');
    const auto seconds = roster_backup_number(middle.substr(0, dot));
    if (!seconds) return std::nullopt;
    if (dot == std::string_view::npos) return std::pair{*seconds, std::uint64_t{0}};
    const auto n = roster_backup_number(middle.substr(dot + 1));
    if (!n || *n == 0) return std::nullopt;
    return std::pair{*seconds, *n};
}

}  // namespace

platform::FsResult<fs::path> back_up_roster(platform::FileSystem& fs, const fs::path& roster, const fs::path& backup_folder,
                                            lumenook::common::SystemTime now) {
    if (auto created = fs.create_folders(backup_folder); !created) return tl::unexpected(created.error());
    const auto seconds = std::max<std::int64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count(), 0);
    // The copy is made under a name of its own, then moved to the first free name of its second
    // without replacing anything: every backup keeps its file, also two of one second (of one roster
    // or of two).
    const fs::path partial = backup_folder / ("NAME_NDX." + lumenook::common::random_hex(8) + ".partial");
    if (auto copied = fs.copy_file(roster, partial); !copied) return tl::unexpected(copied.error());
    const auto fail = [&](platform::FsError error) -> platform::FsResult<fs::path> {
        (void)fs.remove_file(partial);
        return tl::unexpected(std::move(error));
    };
    auto identity = fs.identity_beneath(backup_folder, partial);
    if (!identity) return fail(identity.error());
    for (std::uint64_t n = 0; n < kRosterBackupsPerSecond; ++n) {
        const fs::path copy = backup_folder / roster_backup_name(seconds, n);
        auto moved = fs.move_beneath(backup_folder, partial, copy, *identity);
        if (moved) return copy;
        // Only a name already taken sends it on to the next one.
        if (!fs.metadata(copy, platform::Links::DoNotFollow)) return fail(moved.error());
    }
    return fail(platform::FsError::other("every backup name of this second is taken"));
}

void prune_roster_backups(platform::FileSystem& fs, const fs::path& backup_folder, std::size_t keep) {
    auto listing = fs.list_folder(backup_folder);
    if (!listing) return;
    std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, fs::path>> backups;
    while (auto next = (*listing)->next()) {
        if (!*next || (*next)->kind != platform::EntryKind::File) continue;
        if (auto order = roster_backup_order(platform::path_text((*next)->name)))
            backups.emplace_back(*order, backup_folder / (*next)->name);
    }
    if (backups.size() <= keep) return;
    std::sort(backups.begin(), backups.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = keep; i < backups.size(); ++i) (void)fs.remove_file(backups[i].second);
}

}  // namespace lumenook_desktop_lib::drake_documents
