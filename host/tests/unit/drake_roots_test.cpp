#include "drake_documents/roots.hpp"

#include <gtest/gtest.h>
#include <testing/drake_cabinet.hpp>

#include "platform/file_system_faults.hpp"

namespace lumenook_desktop_lib::drake_documents {
namespace {

namespace cabinet = lumenook::testing::drake_cabinet;
namespace fs = std::filesystem;
using Kind = DrakeRootKind;
using Source = DrakeRootSource;
using Status = DrakeRootStatus;

struct Expected {
    fs::path path;
    Kind kind;
    Source source;
    Status status;
    std::optional<std::string_view> reason = std::nullopt;
};

void expect_roots(const std::vector<DrakeRoot>& roots, const std::vector<Expected>& expected) {
    ASSERT_EQ(roots.size(), expected.size());
    for (std::size_t i = 0; i < roots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(roots[i].path, expected[i].path);
        EXPECT_EQ(roots[i].kind, expected[i].kind);
        EXPECT_EQ(roots[i].source, expected[i].source);
        EXPECT_EQ(roots[i].status, expected[i].status);
        EXPECT_EQ(roots[i].reason, expected[i].reason ? std::optional<std::string>(*expected[i].reason) : std::nullopt);
        EXPECT_FALSE(roots[i].decode);
    }
}

TEST(DrakeRoots, TwoDigitYears) {
    EXPECT_EQ(two_digit_year(2025), "25");
    EXPECT_EQ(two_digit_year(2009), "09");
    EXPECT_EQ(two_digit_year(2100), "00");
    EXPECT_EQ(two_digit_year(-1), "99");
}

TEST(DrakeRoots, ArchiveFolderNames) {
    using Parsed = std::optional<std::pair<std::string, std::string>>;
    const std::pair<const char*, Parsed> cases[] = {
        {"Doe, Jane (1234)", std::pair{"Doe, Jane", "1234"}},
        {"Acme (West) (5678)", std::pair{"Acme (West)", "5678"}},
        {"  Doe, Jane ( Acct 7 )\u00A0", std::pair{"Doe, Jane", "Acct 7"}},
        {"\u00C9lan (9)", std::pair{"\u00C9lan", "9"}},
        {"(1234)", std::nullopt},
        {"Doe ()", std::nullopt},
        {"Doe (  )", std::nullopt},
        {"Doe (1234) old", std::nullopt},
        {"-- (1234)", std::nullopt},
        {"Doe 1234)", std::nullopt},
        {"Clients 2024", std::nullopt},
    };
    for (const auto& [name, parsed] : cases) EXPECT_EQ(parse_archive_folder_name(name), parsed) << name;
}

TEST(DrakeRoots, SubstituteDrivesAreSearchedInPathOrder) {
    cabinet::CabinetFixture fixture;
    const fs::path base = fixture.substitute_drives();
    const fs::path c = fixture.drive("drive-c"), d = fixture.drive("drive-d");
    fs::create_directories(c / "DRAKE25" / "DT");
    cabinet::add_archive_client(c / "DRAKEDDM" / "CLIENTS", "Doe, Jane (1234)", {"Tax/2024"});
    fs::create_directories(d / "DRAKE25");                 // no DT: empty
    fs::create_directories(d / "DRAKEDDM" / "CLIENTS");     // no subfolder: empty
    fs::create_directories(fixture.drive("Drive-e") / "DRAKE25" / "DT");  // not a drive
    fs::create_directories(c / "DRAKE24" / "DT");          // another year
    platform::FaultyFileSystem fs;

    EXPECT_EQ(drive_roots({fs, base}), (std::vector<fs::path>{c, d}));
    expect_roots(resolve_drake_roots({fs, base}, 2025, {}),
                 {{c / "DRAKE25", Kind::Working, Source::Discovered, Status::Found},
                  {c / "DRAKEDDM" / "CLIENTS", Kind::Archive, Source::Discovered, Status::Found},
                  {d / "DRAKE25", Kind::Working, Source::Discovered, Status::Empty, kRootEmptyReason},
                  {d / "DRAKEDDM" / "CLIENTS", Kind::Archive, Source::Discovered, Status::Empty, kRootEmptyReason}});
}

TEST(DrakeRoots, ABaseWithoutSubstituteDrivesIsTheOnlyDrive) {
    cabinet::CabinetFixture fixture;
    fs::create_directories(fixture.root() / "DRAKE25" / "DT");
    platform::FaultyFileSystem fs;
    EXPECT_EQ(drive_roots({fs, fixture.root()}), std::vector<fs::path>{fixture.root()});
    expect_roots(resolve_drake_roots({fs, fixture.root()}, 2025, {}),
                 {{fixture.root() / "DRAKE25", Kind::Working, Source::Discovered, Status::Found}});
    // A base that cannot be listed still counts when it is a folder; one that is not there gives none.
    fs.fail(platform::FsOperation::List, fixture.root(), platform::FsError::permission_denied());
    EXPECT_EQ(drive_roots({fs, fixture.root()}), std::vector<fs::path>{fixture.root()});
    EXPECT_TRUE(drive_roots({fs, fixture.root() / "absent"}).empty());
    EXPECT_TRUE(drive_roots({fs, fs::path()}).empty()) << "set but empty";
}

TEST(DrakeRoots, OnlyFixedAndNetworkDrivesAreSearched) {
    cabinet::CabinetFixture fixture;
    platform::FaultyFileSystem fs;
    EXPECT_TRUE(drive_roots({fs, std::nullopt}).empty()) << "no drive letters off Windows";
    const std::pair<char, platform::DriveType> drives[] = {{'C', platform::DriveType::Fixed},
                                                           {'E', platform::DriveType::Removable},
                                                           {'F', platform::DriveType::CdRom},
                                                           {'R', platform::DriveType::RamDisk},
                                                           {'Z', platform::DriveType::Remote}};
    for (const auto& [letter, type] : drives) {
        const fs::path root = fixture.root() / std::string(1, letter);
        fs::create_directories(root / "DRAKE25" / "DT");
        fs.add_drive(letter, type, root);
    }
    EXPECT_EQ(drive_roots({fs, std::nullopt}), (std::vector<fs::path>{fixture.root() / "C", fixture.root() / "Z"}));
}

TEST(DrakeRoots, ManualRootsAreClassifiedAndKeptWhateverTheirStatus) {
    cabinet::CabinetFixture fixture;
    const fs::path working = fixture.root() / "both";
    fs::create_directories(working / "DT");
    cabinet::add_archive_client(working, "Doe, Jane (1234)", {});
    const fs::path archive = fixture.root() / "archive";
    cabinet::add_archive_client(archive, "Doe, Jane (1234)", {});
    cabinet::write_file(archive / "notes.txt", "x");
    const fs::path custom = fixture.root() / "custom";
    fs::create_directories(custom / "Clients 2024");
    const fs::path bare = fixture.root() / "bare";
    cabinet::write_file(bare / "notes.txt", "x");
    const fs::path file = fixture.root() / "file.txt";
    cabinet::write_file(file, "x");
    const fs::path refused = fixture.root() / "refused";
    fs::create_directories(refused / "Clients");
    platform::FaultyFileSystem fs;
    fs.fail(platform::FsOperation::List, refused, platform::FsError::permission_denied());

    const std::vector<std::string> manual{working.string(), archive.string(),  custom.string(),  bare.string(),
                                          file.string(),    refused.string(),  (fixture.root() / "absent").string(),
                                          archive.string(), " " + archive.string()};
    expect_roots(resolve_drake_roots({fs, fixture.root() / "no-drives"}, 2025, manual),
                 {{working, Kind::Working, Source::Manual, Status::Found},
                  {archive, Kind::Archive, Source::Manual, Status::Found},
                  {custom, Kind::Custom, Source::Manual, Status::Found},
                  {bare, Kind::Custom, Source::Manual, Status::Empty, kRootEmptyReason},
                  {file, Kind::Custom, Source::Manual, Status::Unreadable, kRootUnreadableReason},
                  {refused, Kind::Custom, Source::Manual, Status::Unreadable, kRootPermissionReason},
                  {fixture.root() / "absent", Kind::Custom, Source::Manual, Status::Missing, kRootMissingReason},
                  {archive, Kind::Archive, Source::Manual, Status::Found},
                  {" " + archive.string(), Kind::Custom, Source::Manual, Status::Missing, kRootMissingReason}});
}

TEST(DrakeRoots, LinksToFoldersCountAsFolders) {
    cabinet::CabinetFixture fixture;
    const fs::path target = fixture.root() / "elsewhere" / "Doe, Jane (1234)";
    fs::create_directories(target);
    const fs::path archive = fixture.root() / "archive";
    cabinet::make_link(target, archive / "Doe, Jane (1234)");
    platform::FaultyFileSystem fs;
    EXPECT_EQ(classify_manual_root(fs, archive), Kind::Archive);
    EXPECT_EQ(describe_drake_root(fs, archive, Kind::Archive, Source::Manual).status, Status::Found);
}

}  // namespace
}  // namespace lumenook_desktop_lib::drake_documents
