#include "drake_documents/roster.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>
#include <vector>

#include <common/assign_or_return.hpp>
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

platform::FsResult<fs::path> back_up_roster(platform::FileSystem& fs, const fs::path& roster, const fs::path& backup_folder,
                                            lumenook::common::SystemTime now) {
    if (auto created = fs.create_folders(backup_folder); !created) return tl::unexpected(created.error());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const fs::path copy = backup_folder / ("NAME_NDX." + std::to_string(std::max<std::int64_t>(seconds, 0)) + ".bak");
    if (auto copied = fs.copy_file(roster, copy); !copied) return tl::unexpected(copied.error());
    return copy;
}

void prune_roster_backups(platform::FileSystem& fs, const fs::path& backup_folder, std::size_t keep) {
    auto listing = fs.list_folder(backup_folder);
    if (!listing) return;
    std::vector<std::pair<std::uint64_t, fs::path>> backups;
    while (auto next = (*listing)->next()) {
        if (!*next || (*next)->kind != platform::EntryKind::File) continue;
        const std::string name = platform::path_text((*next)->name);
        constexpr std::string_view prefix = "NAME_NDX.", suffix = ".bak";
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) continue;
        const std::string_view digits = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        std::uint64_t seconds = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
        if (error != std::errc() || end != digits.data() + digits.size()) continue;
        backups.emplace_back(seconds, backup_folder / (*next)->name);
    }
    if (backups.size() <= keep) return;
    std::sort(backups.begin(), backups.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = keep; i < backups.size(); ++i) (void)fs.remove_file(backups[i].second);
}

}  // namespace lumenook_desktop_lib::drake_documents
