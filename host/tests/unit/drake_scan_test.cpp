#include "drake_documents/scan.hpp"

#include <gtest/gtest.h>
#include <testing/drake_cabinet.hpp>

#include "drake_documents/client_folders.hpp"
#include "platform/file_system_faults.hpp"

namespace lumenook_desktop_lib::drake_documents::scan {
namespace {

namespace cabinet = lumenook::testing::drake_cabinet;
namespace fs = std::filesystem;

TEST(DrakeScanRules, NormalizedNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"DOE, JANE  A.", "doe jane a"},   {"O'Brien-Smith", "o brien smith"}, {"  ,.;- ", ""},
        {"\u00C9LAN \u0130ZMIR", "\u00E9lan i\u0307zmir"}, {"Acme (West) 7", "acme west 7"}, {"", ""},
    };
    for (const auto& [name, normalized] : cases) EXPECT_EQ(normalize_client_name(name), normalized) << name;
}

TEST(DrakeScanRules, MergeTargets) {
    MergeState state;
    const auto add = [&](std::optional<std::string> identifier) {
        DrakeDocumentsClient client;
        client.name = "SMITH, JOHN";
        client.identifier = std::move(identifier);
        state.name_index["smith john"].push_back(state.clients.size());
        state.clients.push_back(client);
        state.normalized.push_back("smith john");
    };
    add("1111");
    add("2222");
    EXPECT_EQ(find_merge_target(state, "smith john", "1111"), 0u) << "the same identifier";
    EXPECT_EQ(find_merge_target(state, "smith john", "2222"), 1u);
    EXPECT_EQ(find_merge_target(state, "smith john", "Acct 7"), std::nullopt) << "compatible with both";
    EXPECT_EQ(find_merge_target(state, "smith john", "3333"), std::nullopt) << "incompatible with both";
    EXPECT_EQ(find_merge_target(state, "doe jane", "1111"), std::nullopt);
    MergeState one;
    DrakeDocumentsClient doe;
    doe.name = "DOE, JANE";
    doe.identifier = "1234";
    one.clients.push_back(doe);
    one.normalized.push_back("doe jane");
    one.name_index["doe jane"] = {0};
    EXPECT_EQ(find_merge_target(one, "doe jane", "Acct 7"), 0u);
    EXPECT_EQ(find_merge_target(one, "doe jane", std::nullopt), 0u);
    EXPECT_EQ(find_merge_target(one, "doe jane", "9999"), std::nullopt);
}

TEST(DrakeScanRules, UniqueNumbers) {
    NameNumbers names;
    names.add("doe jane", 123451234);
    names.add("doe jane", 123451234);  // the same number twice is still one
    names.add("smith john", 111111111);
    names.add("smith john", 222222222);
    EXPECT_EQ(names.lookup_unique_number("doe jane", std::nullopt), 123451234u);
    EXPECT_EQ(names.lookup_unique_number("doe jane", "1234"), 123451234u);
    EXPECT_EQ(names.lookup_unique_number("doe jane", "9999"), std::nullopt);
    EXPECT_EQ(names.lookup_unique_number("smith john", std::nullopt), std::nullopt) << "ambiguous";
    EXPECT_EQ(names.lookup_unique_number("smith john", "2222"), 222222222u);
    EXPECT_EQ(names.lookup_unique_number("nobody", std::nullopt), std::nullopt);
}

TEST(DrakeClientFolders, ArchiveYearsComeFirstNewestFirst) {
    cabinet::CabinetFixture fixture;
    const auto client = cabinet::add_archive_client(fixture.root(), "Doe, Jane (1234)",
                                                    {"Tax/2023", "Tax/Misc", "Tax/2024", "Tax/1989", "Scan/2101", "Scan/24"});
    cabinet::write_file(client / "loose.pdf");
    cabinet::write_file(client / "Tax" / "loose.pdf");
    platform::FaultyFileSystem fs;
    const auto scan = scan_archive_client_folder(fs, {"Doe, Jane", "1234", client});
    std::vector<std::pair<std::string, std::optional<int>>> places;
    for (const auto& l : scan.locations) places.emplace_back(l.path.lexically_relative(client).string(), l.tax_year);
    const std::vector<std::pair<std::string, std::optional<int>>> expected{
        {"Tax/2024", 2024}, {"Tax/2023", 2023}, {"Scan/2101", std::nullopt}, {"Scan/24", std::nullopt},
        {"Tax/1989", std::nullopt}, {"Tax/Misc", std::nullopt}};
    EXPECT_EQ(places, expected);
    for (const auto& l : scan.locations) EXPECT_EQ(l.cabinet, DrakeRootKind::Archive);
}

TEST(DrakeClientFolders, CustomRootsAreWalkedDownToTheClientFolders) {
    cabinet::CabinetFixture fixture;
    const fs::path custom = fixture.root() / "custom";
    cabinet::add_archive_client(custom / "a" / "b", "Doe, Jane (1234)", {"2024"});
    cabinet::add_archive_client(custom / "a" / "b" / "Doe, Jane (1234)" / "2024", "Inner, Ivy (1)", {"2024"});
    cabinet::write_nested_folders(custom / "deep", 13);
    platform::FaultyFileSystem fs;
    const auto found = find_archive_client_folders(fs, custom);
    ASSERT_EQ(found.candidates.size(), 1u) << "nothing below a candidate is walked";
    EXPECT_EQ(found.candidates[0].path, custom / "a" / "b" / "Doe, Jane (1234)");
    EXPECT_EQ(found.candidates[0].identifier, "1234");
    EXPECT_TRUE(found.truncated) << "13 levels";
    EXPECT_TRUE(found.errors.empty());
}

TEST(DrakeClientFolders, APlaceCountsEveryDocumentAndNamesTwoHundred) {
    cabinet::CabinetFixture fixture;
    const fs::path place = fixture.root() / "place";
    for (int i = 0; i < 250; ++i) cabinet::write_file(place / ("doc" + std::to_string(1000 + i) + ".pdf"));
    cabinet::write_file(place / "Thumbs.db");
    cabinet::write_file(place / "desktop.ini");
    cabinet::write_file(place / "x.dat");
    cabinet::write_nested_folders(place / "n", 13);
    platform::FaultyFileSystem fs;
    const auto files = count_location_files(fs, place);
    EXPECT_EQ(files.file_count, 250u + 0u) << "the file 13 levels down is not reached";
    EXPECT_EQ(files.file_names.size(), 200u);
    EXPECT_TRUE(std::is_sorted(files.file_names.begin(), files.file_names.end()));
    EXPECT_TRUE(files.truncated);
}

TEST(DrakeClientFolders, AWorkingFolderUsesItsDocumentsSubfolderAndItsRosterRecord) {
    cabinet::CabinetFixture fixture;
    cabinet::WorkingCabinet drake(fixture.root() / "DRAKE25");
    const auto with_documents = drake.add_folder(4, cabinet::folder_name_of(912'00'1234 + 10));
    cabinet::write_file(with_documents / "DOCUMENTS" / "w2.pdf");
    cabinet::write_file(with_documents / "top.pdf");
    const auto without = drake.add_client(5, 10, {"a.pdf"}, /*documents_folder=*/false);
    DrakeRoster roster{{912'00'1234, DrakeRosterEntry{"TEMP, TINA", "t@example.com", U'I'}}, {5, DrakeRosterEntry{"-", {}, {}}}};
    const WorkingRootContext context{true, FolderOffset{10, 2, 2, std::nullopt}, &roster, 2025};
    platform::FaultyFileSystem fs;

    const auto temp = scan_working_client_folder(fs, {with_documents, true, 912'00'1234 + 10}, context);
    EXPECT_EQ(temp.name, "TEMP, TINA");
    EXPECT_EQ(temp.identifier, "1234");
    EXPECT_EQ(temp.email, "t@example.com");
    EXPECT_TRUE(temp.temporary_identifier);
    EXPECT_EQ(temp.location.path, with_documents / "DOCUMENTS");
    EXPECT_EQ(temp.location.file_names, std::vector<std::string>{"w2.pdf"});
    EXPECT_EQ(temp.location.tax_year, 2025);

    const auto blank = scan_working_client_folder(fs, {without, true, 15}, context);
    EXPECT_TRUE(blank.blank_name);
    EXPECT_EQ(blank.location.path, without);

    const auto untrusted = scan_working_client_folder(fs, {without, true, 15}, WorkingRootContext{false, context.offset, &roster, 2025});
    EXPECT_FALSE(untrusted.name || untrusted.identifier || untrusted.blank_name || untrusted.not_in_roster);

    fs.fail(platform::FsOperation::List, without, platform::FsError::permission_denied());
    EXPECT_EQ(scan_working_client_folder(fs, {without, true, 15}, context).errors.size(), 2u)
        << "the folder's listing and its count both fail";
}

}  // namespace
}  // namespace lumenook_desktop_lib::drake_documents::scan
