#include "drake_documents/folder_numbers.hpp"

#include <random>

#include <gtest/gtest.h>
#include <testing/drake_cabinet.hpp>
#include <testing/plain_offset.hpp>

#include "platform/file_system_faults.hpp"

namespace lumenook_desktop_lib::drake_documents {
namespace {

namespace cabinet = lumenook::testing::drake_cabinet;
namespace fs = std::filesystem;

DrakeRoster roster_of(std::initializer_list<std::uint32_t> numbers) {
    DrakeRoster roster;
    for (auto n : numbers) roster[n] = DrakeRosterEntry{"CLIENT " + std::to_string(n), std::nullopt, std::nullopt};
    return roster;
}

TEST(FolderNumbers, NamesAreEightHexDigitsReadBackwards) {
    // 0C2B8A70 read from its last digit to its first is 07A8B2C0, 128,496,320; 128,494,272 (07A8AAC0)
    // is written 0CAA8A70.
    EXPECT_EQ(decode_folder_number("0C2B8A70"), 0x07A8B2C0u);
    EXPECT_EQ(decode_folder_number("0c2b8a70"), 128'496'320u);
    EXPECT_EQ(client_folder_name(128'496'320), "0C2B8A70");
    EXPECT_EQ(client_folder_name(128'494'272), "0CAA8A70");
    EXPECT_EQ(decode_folder_number("0CAA8A70"), 128'494'272u);
    EXPECT_EQ(cabinet::folder_name_of(128'494'272), "0CAA8A70");
    EXPECT_EQ(decode_folder_number("FFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(client_folder_name(0), "00000000");
    for (const char* name : {"1234567", "0C2B8A7G", "Documents", "0C2B8A700", "", "0C2B 8A7"})
        EXPECT_FALSE(decode_folder_number(name)) << name;
}

TEST(FolderNumbers, IdentifierRules) {
    EXPECT_EQ(last_four(123456789), "6789");
    EXPECT_EQ(last_four(12), "0012");
    EXPECT_TRUE(is_temporary_identifier(912'00'1234));
    EXPECT_TRUE(is_temporary_identifier(999'00'0000));
    EXPECT_FALSE(is_temporary_identifier(912'34'1234));
    EXPECT_FALSE(is_temporary_identifier(812'00'1234));
    EXPECT_EQ(decoded_roster_number(5'100, 5'000), 100u);
    EXPECT_EQ(decoded_roster_number(4'999, 5'000), 0u) << "below a trusted offset";
}

TEST(FolderNumbers, OffsetAndTrust) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> folders;
        DrakeRoster roster;
        std::optional<FolderOffset> expected;
        bool trusted;
    };
    const Case cases[] = {
        {"two folders, two records, offset 5000", {1'005'000, 2'005'000}, roster_of({1'000'000, 2'000'000}),
         FolderOffset{5'000, 2, 2, std::nullopt}, true},
        {"four of five agree (0.8)", {105, 205, 305, 405, 999}, roster_of({100, 200, 300, 400}),
         FolderOffset{5, 4, 5, std::nullopt}, true},
        {"three of four (0.75)", {105, 205, 305, 999}, roster_of({100, 200, 300}), FolderOffset{5, 3, 4, std::nullopt}, false},
        {"a tie goes to the smaller offset", {110, 220}, roster_of({100, 200}), FolderOffset{10, 1, 2, std::nullopt}, false},
        {"folders below every record count nothing", {5, 6}, roster_of({100, 200}), std::nullopt, false},
        {"an empty roster", {105}, DrakeRoster{}, std::nullopt, false},
        {"no numbered folder", {}, roster_of({100}), std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto offset = derive_folder_offset(c.folders, c.roster);
        EXPECT_EQ(offset, c.expected);
        EXPECT_EQ(offset_is_trusted(offset), c.trusted);
    }
    EXPECT_EQ(offset_match_rate(derive_folder_offset(std::vector<std::uint32_t>{105, 205, 305, 405, 999}, roster_of({100, 200, 300, 400}))),
              0.8f);
    EXPECT_EQ(offset_match_rate(std::nullopt), 0.0f);
}

TEST(FolderNumbers, RunnerUpIsTheBestOtherOffset) {
    // 110-100 and 210-200 agree on 10; every other offset has one pair.
    const auto offset = derive_folder_offset(std::vector<std::uint32_t>{110, 210, 320}, roster_of({100, 200, 300}), RunnerUp::Count);
    ASSERT_TRUE(offset);
    EXPECT_EQ(offset->offset, 10u);
    EXPECT_EQ(offset->matched, 2u);
    EXPECT_EQ(offset->runner_up, 1u);
    // One folder: every record gives its own offset once.
    const auto single = derive_folder_offset(std::vector<std::uint32_t>{1'000}, roster_of({100, 200, 300}), RunnerUp::Count);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->offset, 700u);
    EXPECT_EQ(single->runner_up, 1u);
}

// The bounded method against the plain count of every pair, on many small random cabinets: some with
// one offset planted for most folders (the fast proof), some with none (the merge), some with folder
// numbers repeated or below the roster.
TEST(FolderNumbers, BoundedMethodEqualsThePlainCount) {
    std::mt19937 random(20250415);
    for (int round = 0; round < 600; ++round) {
        const int records = 1 + static_cast<int>(random() % 40);
        const int folders = 1 + static_cast<int>(random() % 60);
        const std::uint32_t span = round % 3 == 0 ? 200 : 1'000'000'000;
        DrakeRoster roster;
        std::vector<std::uint32_t> numbers;
        while (static_cast<int>(roster.size()) < records) roster[random() % span] = DrakeRosterEntry{"X", {}, {}};
        for (const auto& [n, _] : roster) numbers.push_back(n);
        const std::uint32_t planted = random() % 50'000;
        const int share = static_cast<int>(random() % 101);  // percent of folders on the planted offset
        std::vector<std::uint32_t> folder_numbers;
        for (int i = 0; i < folders; ++i) {
            if (static_cast<int>(random() % 100) < share) folder_numbers.push_back(numbers[random() % numbers.size()] + planted);
            else folder_numbers.push_back(random() % (span + 60'000));
        }
        if (round % 7 == 0 && !folder_numbers.empty()) folder_numbers.push_back(folder_numbers.front());  // a repeat
        SCOPED_TRACE(round);
        const auto plain = cabinet::plain_offset_count(folder_numbers, numbers);
        const auto fast = derive_folder_offset(folder_numbers, roster);
        const auto counted = derive_folder_offset(folder_numbers, roster, RunnerUp::Count);
        ASSERT_EQ(plain.has_value(), fast.has_value());
        ASSERT_EQ(plain.has_value(), counted.has_value());
        if (!plain) continue;
        EXPECT_EQ(fast->offset, plain->offset);
        EXPECT_EQ(fast->matched, plain->matched);
        EXPECT_EQ(fast->numbered_folders, folder_numbers.size());
        EXPECT_FALSE(fast->runner_up);
        EXPECT_EQ(counted->offset, plain->offset);
        EXPECT_EQ(counted->matched, plain->matched);
        EXPECT_EQ(counted->runner_up, plain->runner_up);
    }
}

TEST(FolderNumbers, ListsClientFoldersOfTheDigitFoldersInPathOrder) {
    cabinet::CabinetFixture fixture;
    cabinet::WorkingCabinet drake(fixture.root() / "DRAKE25");
    const auto b = drake.add_folder(3, "0C2B8A70");
    const auto a = drake.add_folder(1, "Documents");
    const auto c = drake.add_folder(3, "1234567");
    cabinet::write_file(drake.root() / "DT" / "3" / "loose.pdf");
    cabinet::make_link(a, drake.root() / "DT" / "5" / "70A8B2C0");
    platform::FaultyFileSystem fs;
    fs.fail(platform::FsOperation::List, drake.root() / "DT" / "7", platform::FsError::other("timed out"));
    fs::create_directories(drake.root() / "DT" / "7");

    std::vector<DrakeDocumentError> errors;
    const auto folders = list_working_cabinet_folders(fs, drake.root(), errors);
    const std::vector<WorkingCabinetFolder> expected{{a, false, 0}, {b, true, 128'496'320}, {c, false, 0}};
    EXPECT_EQ(folders, expected);
    const std::vector<DrakeDocumentError> expected_errors{{(drake.root() / "DT" / "7").string(), "Could not be read (timed out)"}};
    EXPECT_EQ(errors, expected_errors);

    std::vector<DrakeDocumentError> none;
    EXPECT_TRUE(list_working_cabinet_folders(fs, fixture.root() / "nowhere", none).empty());
    EXPECT_TRUE(none.empty()) << "a cabinet without DT is not an error";
}

}  // namespace
}  // namespace lumenook_desktop_lib::drake_documents
