#include "drake_documents/roster.hpp"

#include <algorithm>

#include <gtest/gtest.h>
#include <testing/drake_cabinet.hpp>

#include "platform/file_system_faults.hpp"
#include "support/files.hpp"

// Its own namespace: the test programs are unity builds, and the roots tests have a `Kind` of their own.
namespace lumenook_desktop_lib::drake_documents::roster_test {
namespace {

namespace cabinet = lumenook::testing::drake_cabinet;
namespace fs = std::filesystem;
using Kind = RosterRecordErrorKind;

std::string bytes_of(const RosterRecord& record) {
    return std::string(reinterpret_cast<const char*>(record.data()), record.size());
}

TEST(DrakeRoster, ReadsTheRecordCasesOfDrakesFiles) {
    const auto roster = read_drake_roster(cabinet::roster_with_record_cases());
    ASSERT_EQ(roster.size(), 4u);
    EXPECT_EQ(roster.at(123456789), (DrakeRosterEntry{"DOE, JANE", "jane@example.com", U'I'}));
    EXPECT_FALSE(roster.count(987654321)) << "a blank name skips the record whatever else it holds";
    EXPECT_EQ(roster.at(222222222).name, std::string(50, '\0')) << "NUL is not white space";
    EXPECT_EQ(roster.at(333333333), (DrakeRosterEntry{"M\u00FCller", std::nullopt, std::nullopt}));
    EXPECT_EQ(roster.at(444444444), (DrakeRosterEntry{"NEW NAME", std::nullopt, U'B'})) << "the last record of a number wins";
}

TEST(DrakeRoster, OnlyWholeRecordsAreRead) {
    EXPECT_TRUE(read_drake_roster("").empty());
    std::string two_hundred = cabinet::roster_record({"SMITH, JOHN", 5, ""}) + std::string(72, 'Q');
    const auto roster = read_drake_roster(two_hundred);
    ASSERT_EQ(roster.size(), 1u);
    EXPECT_EQ(roster.at(5).name, "SMITH, JOHN");
}

TEST(DrakeRoster, BuildsARecordByteForByte) {
    const auto record = build_roster_record("M\u00FCller, J\u00FCrgen", 123456789, "jm@example.com");
    ASSERT_TRUE(record);
    const std::string bytes = bytes_of(*record);
    ASSERT_EQ(bytes.size(), ROSTER_RECORD_LEN);
    EXPECT_EQ(bytes.substr(0, 50), std::string("M\xFCller, J\xFCrgen") + std::string(36, ' '));
    EXPECT_EQ(bytes[50], 'I');
    EXPECT_EQ(bytes.substr(51, 4), std::string("\x15\xCD\x5B\x07", 4));
    EXPECT_EQ(bytes.substr(55, 50), std::string("jm@example.com") + std::string(36, ' '));
    EXPECT_EQ(bytes[105], '\x01');
    EXPECT_EQ(bytes.substr(106), std::string(22, ' '));
    // The reader gives back what the builder wrote.
    EXPECT_EQ(read_drake_roster(bytes).at(123456789), (DrakeRosterEntry{"M\u00FCller, J\u00FCrgen", "jm@example.com", U'I'}));

    const auto no_email = build_roster_record("DOE, JANE", 1, std::nullopt);
    ASSERT_TRUE(no_email);
    EXPECT_EQ(bytes_of(*no_email).substr(55, 50), std::string(50, ' '));
}

TEST(DrakeRoster, RefusesWhatTheRecordCannotHold) {
    struct Case {
        std::string name;
        std::optional<std::string> email;
        std::optional<RosterRecordError> error;
    };
    const Case cases[] = {
        {std::string(50, 'A'), std::nullopt, std::nullopt},
        {std::string(51, 'A'), std::nullopt, RosterRecordError{Kind::NameTooLong, 50}},
        {std::string(49, 'A') + "\u00FC", std::nullopt, std::nullopt},  // 50 characters, 51 bytes of UTF-8
        {"\u0141UKASZ", std::nullopt, RosterRecordError{Kind::Unrepresentable}},
        {std::string(60, 'A') + "\u0141", std::nullopt, RosterRecordError{Kind::Unrepresentable}},  // encoding before width
        {" ,.-' ()", std::nullopt, RosterRecordError{Kind::NoLetterOrDigit}},
        {"DOE", std::string(50, 'e'), std::nullopt},
        {"DOE", std::string(51, 'e'), RosterRecordError{Kind::EmailTooLong, 50}},
        {"DOE", "\u0141@example.com", RosterRecordError{Kind::Unrepresentable}},
        // Control characters would break the fixed-width record.
        {std::string("DOE\0JANE", 8), std::nullopt, RosterRecordError{Kind::Unrepresentable}},
        {"DOE\rJANE", std::nullopt, RosterRecordError{Kind::Unrepresentable}},
        {"DOE\nJANE", std::nullopt, RosterRecordError{Kind::Unrepresentable}},
        {"DOE\u007F", std::nullopt, RosterRecordError{Kind::Unrepresentable}},
        {"DOE\u0085", std::nullopt, RosterRecordError{Kind::Unrepresentable}},
        {"DOE\u009F", std::nullopt, RosterRecordError{Kind::Unrepresentable}},
        {"DOE\u00A0JANE", std::nullopt, std::nullopt},
        {"DOE", "jane@example.com\n", RosterRecordError{Kind::Unrepresentable}},
        {"DOE", std::string("a\0b", 3), RosterRecordError{Kind::Unrepresentable}},
    };
    for (const auto& c : cases) {
        const auto record = build_roster_record(c.name, 7, c.email);
        if (c.error) {
            ASSERT_FALSE(record) << c.name;
            EXPECT_EQ(record.error(), *c.error) << c.name;
        } else {
            EXPECT_TRUE(record) << c.name;
        }
    }
    EXPECT_EQ(encode_roster_text("\u00FC"), std::string("\xFC"));
}

TEST(DrakeRoster, AppendsToTheExistingFileOnly) {
    test_support::TempFolder folder;
    platform::FaultyFileSystem fs;
    const fs::path roster = roster_path(folder.path() / "DRAKE25");
    EXPECT_EQ(roster, folder.path() / "DRAKE25" / "DBF" / "NAME_NDX");
    const auto record = *build_roster_record("DOE, JANE", 123456789, std::nullopt);

    const auto missing = append_roster_record(fs, roster, record);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, platform::FsErrorKind::NotFound);
    EXPECT_FALSE(fs::exists(roster)) << "never created";

    cabinet::write_file(roster, cabinet::roster_record({"SMITH, JOHN", 5, ""}));
    ASSERT_TRUE(append_roster_record(fs, roster, record));
    const auto content = test_support::read_file(roster);
    ASSERT_EQ(content.size(), 2 * ROSTER_RECORD_LEN);
    EXPECT_EQ(content.substr(ROSTER_RECORD_LEN), bytes_of(record));

    fs.fail(platform::FsOperation::Append, roster, platform::FsError::permission_denied());
    EXPECT_EQ(append_roster_record(fs, roster, record).error().kind, platform::FsErrorKind::PermissionDenied);
}

TEST(DrakeRoster, BackupsOfOneSecondEachKeepTheirOwnFile) {
    test_support::TempFolder folder;
    platform::FaultyFileSystem fs;
    const fs::path roster = folder.path() / "NAME_NDX";
    const fs::path backups = folder.path() / "app" / "drake-roster-backups";
    const lumenook::common::SystemTime at{std::chrono::seconds(1'700'000'000) + std::chrono::milliseconds(250)};

    const std::pair<const char*, const char*> expected[] = {
        {"first", "NAME_NDX.1700000000.bak"}, {"second", "NAME_NDX.1700000000.1.bak"}, {"third", "NAME_NDX.1700000000.2.bak"}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        cabinet::write_file(roster, expected[i].first);
        const auto copy = back_up_roster(fs, roster, backups, at + std::chrono::milliseconds(300 * i));
        ASSERT_TRUE(copy) << copy.error().description;
        EXPECT_EQ(*copy, backups / expected[i].second);
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(backups)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"NAME_NDX.1700000000.1.bak", "NAME_NDX.1700000000.2.bak",
                                              "NAME_NDX.1700000000.bak"}));
    for (const auto& [content, name] : expected) EXPECT_EQ(test_support::read_file(backups / name), content);

    const auto before_1970 = back_up_roster(fs, roster, backups, lumenook::common::SystemTime{} - std::chrono::hours(1));
    ASSERT_TRUE(before_1970);
    EXPECT_EQ(before_1970->filename(), "NAME_NDX.0.bak");

    fs.fail(platform::FsOperation::CreateFolders, folder.path() / "blocked", platform::FsError::permission_denied());
    EXPECT_FALSE(back_up_roster(fs, roster, folder.path() / "blocked", at));
}

TEST(DrakeRoster, PruningKeepsTheNewestBackupsAndNothingElseIsTouched) {
    test_support::TempFolder folder;
    platform::FaultyFileSystem fs;
    const fs::path backups = folder.path() / "drake-roster-backups";
    // Seconds that sort differently as text and as numbers.
    for (int seconds : {9, 10, 11, 100, 2, 1000}) cabinet::write_file(backups / ("NAME_NDX." + std::to_string(seconds) + ".bak"), "r");
    for (const char* other : {"notes.txt", "NAME_NDX.x.bak", "NAME_NDX..bak"}) cabinet::write_file(backups / other, "keep");
    fs::create_directories(backups / "NAME_NDX.1.bak");  // a folder is not a backup

    prune_roster_backups(fs, backups, 3);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(backups)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"NAME_NDX..bak", "NAME_NDX.1.bak", "NAME_NDX.100.bak", "NAME_NDX.1000.bak",
                                              "NAME_NDX.11.bak", "NAME_NDX.x.bak", "notes.txt"}));
    prune_roster_backups(fs, folder.path() / "missing", 3);  // nothing to do, no failure

    // Backups of one second are newer by their number; a number that is not one is no backup.
    const fs::path same_second = folder.path() / "same-second";
    for (const char* name : {"NAME_NDX.5.bak", "NAME_NDX.5.1.bak", "NAME_NDX.5.2.bak", "NAME_NDX.4.9.bak", "NAME_NDX.5.0.bak",
                             "NAME_NDX.5.x.bak", "NAME_NDX.5..bak"})
        cabinet::write_file(same_second / name, "r");
    prune_roster_backups(fs, same_second, 2);
    left.clear();
    for (const auto& entry : fs::directory_iterator(same_second)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"NAME_NDX.5..bak", "NAME_NDX.5.0.bak", "NAME_NDX.5.1.bak", "NAME_NDX.5.2.bak",
                                              "NAME_NDX.5.x.bak"}));
}

}  // namespace
}  // namespace lumenook_desktop_lib::drake_documents::roster_test
