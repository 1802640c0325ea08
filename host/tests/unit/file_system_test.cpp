#include "platform/file_system.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>
#include <testing/drake_cabinet.hpp>

#include "platform/file_system_faults.hpp"
#include "support/files.hpp"

namespace lumenook_desktop_lib::platform {
namespace {

namespace cabinet = lumenook::testing::drake_cabinet;
namespace fs = std::filesystem;

std::vector<FolderEntry> entries_of(FileSystem& system, const fs::path& folder) {
    std::vector<FolderEntry> out;
    auto listing = system.list_folder(folder);
    EXPECT_TRUE(listing);
    while (auto next = (*listing)->next()) {
        EXPECT_TRUE(*next);
        if (*next) out.push_back(**next);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

TEST(PosixFileSystem, ListingsTellFilesFoldersAndLinksApart) {
    test_support::TempFolder folder;
    cabinet::write_file(folder.path() / "a.pdf", "x");
    fs::create_directory(folder.path() / "b");
    cabinet::make_link(folder.path() / "b", folder.path() / "c");
    ::mkfifo((folder.path() / "d").c_str(), 0600);
    auto system = make_posix_file_system();

    const auto entries = entries_of(*system, folder.path());
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].kind, EntryKind::File);
    EXPECT_EQ(entries[1].kind, EntryKind::Folder);
    EXPECT_EQ(entries[2].kind, EntryKind::Link);
    EXPECT_TRUE(entries[2].reparse_point && entries[2].name_surrogate);
    EXPECT_FALSE(entries[1].reparse_point || entries[0].reparse_point);
    EXPECT_EQ(entries[3].kind, EntryKind::Other);

    EXPECT_EQ(system->metadata(folder.path() / "c", Links::Follow)->kind, FileKind::Folder);
    EXPECT_TRUE(system->metadata(folder.path() / "c", Links::DoNotFollow)->reparse_point);
    EXPECT_EQ(system->metadata(folder.path() / "a.pdf", Links::Follow)->size, 1u);
    EXPECT_EQ(system->canonical(folder.path() / "c" / ".." / "a.pdf").value(), fs::canonical(folder.path() / "a.pdf"));
    EXPECT_EQ(system->list_folder(folder.path() / "none").error().kind, FsErrorKind::NotFound);
    EXPECT_EQ(system->list_folder(folder.path() / "a.pdf").error(), FsError::other("not a directory"));
    EXPECT_EQ(system->canonical(folder.path() / "none").error(), FsError::not_found());
}

TEST(PosixFileSystem, AnOpenedFileKnowsWhatItOpened) {
    test_support::TempFolder folder;
    cabinet::write_file(folder.path() / "real.pdf", "content");
    cabinet::make_link(folder.path() / "real.pdf", folder.path() / "link.pdf");
    ::mkfifo((folder.path() / "pipe").c_str(), 0600);
    auto system = make_posix_file_system();

    auto file = system->open_read(folder.path() / "link.pdf");
    ASSERT_TRUE(file);
    fs::remove(folder.path() / "link.pdf");  // what the path names later does not matter
    EXPECT_EQ((*file)->final_path().value(), fs::canonical(folder.path() / "real.pdf"));
    std::byte buffer[16];
    EXPECT_EQ((*file)->read(buffer).value(), 7u);
    EXPECT_EQ((*file)->read(buffer).value(), 0u);

    auto pipe = system->open_read(folder.path() / "pipe");  // no writer: must not wait
    ASSERT_TRUE(pipe);
    EXPECT_EQ((*pipe)->metadata()->kind, FileKind::Other);
}

TEST(PosixFileSystem, WritesAppendCopyAndCreate) {
    test_support::TempFolder folder;
    auto system = make_posix_file_system();
    const fs::path file = folder.path() / "NAME_NDX";
    const std::byte bytes[] = {std::byte{'a'}, std::byte{'b'}};
    EXPECT_EQ(system->append_to_existing(file, bytes).error().kind, FsErrorKind::NotFound);
    cabinet::write_file(file, "x");
    ASSERT_TRUE(system->append_to_existing(file, bytes));
    EXPECT_EQ(test_support::read_file(file), "xab");

    const fs::path nested = folder.path() / "a" / "b" / "c";
    ASSERT_TRUE(system->create_folders(nested));
    ASSERT_TRUE(system->create_folders(nested)) << "an existing folder is no error";
    cabinet::write_file(nested / "copy", "old");
    ASSERT_TRUE(system->copy_file(file, nested / "copy"));
    EXPECT_EQ(test_support::read_file(nested / "copy"), "xab");
    EXPECT_FALSE(system->create_folders(file / "under-a-file"));
}

TEST(PosixFileSystem, AFileOpenedForAppendingIsCreatedKeptAndWrittenAtItsEnd) {
    test_support::TempFolder folder;
    auto system = make_posix_file_system();
    const fs::path file = folder.path() / "host.log";
    const auto bytes = [](std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); };
    auto appender = system->open_for_appending(file);
    ASSERT_TRUE(appender);
    ASSERT_TRUE((*appender)->write(bytes("ab")));
    ASSERT_TRUE(system->append_to_existing(file, bytes("cd"))) << "another writer appends meanwhile";
    ASSERT_TRUE((*appender)->write(bytes("ef")));
    ASSERT_TRUE((*appender)->close());
    EXPECT_EQ(test_support::read_file(file), "abcdef");
    auto again = system->open_for_appending(file);
    ASSERT_TRUE(again);
    ASSERT_TRUE((*again)->write(bytes("g")));
    EXPECT_EQ(test_support::read_file(file), "abcdefg") << "opening again keeps what is there";
    EXPECT_EQ(system->open_for_appending(folder.path() / "none" / "x.log").error().kind, FsErrorKind::NotFound);
}

TEST(PosixFileSystem, NoDrivesAndTheSystemsFolders) {
    auto system = make_posix_file_system();
    EXPECT_EQ(system->logical_drives(), 0u);
    EXPECT_EQ(system->drive_type(system->drive_root('C')), DriveType::NoRootDirectory);
    const auto folders = system->system_folders();
    EXPECT_NE(std::find(folders.begin(), folders.end(), fs::path("/etc")), folders.end());
    EXPECT_TRUE(system->home_folder());
}

TEST(PathText, InvalidUnicodeBecomesTheReplacementCharacter) {
    EXPECT_EQ(path_text(fs::path("/a/b\xFF")), "/a/b\uFFFD");
    EXPECT_EQ(unicode_text(fs::path("b\xFF")), std::nullopt);
    EXPECT_EQ(unicode_text(fs::path("D\u00FCsseldorf")), "D\u00FCsseldorf");
    EXPECT_TRUE(path_starts_with("/a/b/c", "/a/b"));
    EXPECT_TRUE(path_starts_with("/a/b", "/a/b/"));
    EXPECT_TRUE(path_starts_with("/a/b", "/a/b"));
    EXPECT_FALSE(path_starts_with("/a/bc", "/a/b"));
    EXPECT_FALSE(path_starts_with("/a", "/a/b"));
}

TEST(FaultyFileSystem, FailsCrashesAndActsPerPath) {
    test_support::TempFolder folder;
    cabinet::write_file(folder.path() / "a.pdf", "x");
    cabinet::write_file(folder.path() / "b.pdf", "x");
    FaultyFileSystem system;
    system.fail(FsOperation::ReadEntry, folder.path() / "b.pdf", FsError::permission_denied());
    auto listing = system.list_folder(folder.path());
    ASSERT_TRUE(listing);
    int good = 0, bad = 0;
    while (auto next = (*listing)->next()) (*next ? good : bad)++;
    EXPECT_EQ(good, 1);
    EXPECT_EQ(bad, 1);

    system.crash(FsOperation::Metadata, folder.path() / "a.pdf");
    EXPECT_THROW((void)system.metadata(folder.path() / "a.pdf", Links::Follow), std::exception);
    bool ran = false;
    system.before_next(FsOperation::Canonical, folder.path() / "b.pdf", [&] { ran = true; });
    EXPECT_TRUE(system.canonical(folder.path() / "b.pdf"));
    EXPECT_TRUE(ran);
    EXPECT_EQ(system.calls(FsOperation::Canonical), 1u);
    system.clear_faults();
    EXPECT_TRUE(system.metadata(folder.path() / "a.pdf", Links::Follow));

    system.add_drive('D', DriveType::Remote, folder.path());
    EXPECT_EQ(system.logical_drives(), 1u << 3);
    EXPECT_EQ(system.drive_root('D'), folder.path());
    EXPECT_EQ(system.drive_type(folder.path()), DriveType::Remote);
}

}  // namespace
}  // namespace lumenook_desktop_lib::platform
