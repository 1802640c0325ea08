#include "platform/file_system.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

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

// Below a folder nothing is followed: a folder on the way that is a link, a root that is a link, "..",
// or a path elsewhere never lead anywhere; moves and deletes act only on the file that was expected.
TEST(PosixFileSystem, BelowAFolderNoLinkIsFollowedAndOnlyTheExpectedFileMovesOrGoes) {
    test_support::TempFolder folder;
    const fs::path root = folder.path() / "drop";
    const fs::path outside = folder.path() / "outside";
    cabinet::write_file(root / "a" / "b.pdf", "content");
    cabinet::write_file(outside / "secret.pdf", "secret");
    cabinet::make_link(outside, root / "l");
    cabinet::make_link(root, folder.path() / "root-link");
    auto system = make_posix_file_system();

    auto opened = system->open_read_beneath(root, root / "a" / "b.pdf");
    ASSERT_TRUE(opened) << opened.error().description;
    EXPECT_EQ((*opened)->identity().value(), system->identity(root / "a" / "b.pdf", Links::DoNotFollow).value());
    EXPECT_EQ(system->metadata_beneath(root, root / "a" / "b.pdf")->size, 7u);
    const auto identity = system->identity_beneath(root, root / "a" / "b.pdf").value();

    // The last component is the link itself, never what it stands for.
    EXPECT_TRUE(system->metadata_beneath(root, root / "l")->reparse_point);
    EXPECT_FALSE(system->open_read_beneath(root, root / "l"));
    const std::pair<fs::path, fs::path> refused[] = {
        {root, root / "l" / "secret.pdf"},  // a folder on the way is a link
        {folder.path() / "root-link", folder.path() / "root-link" / "a" / "b.pdf"},  // the root is a link
        {root, root / "a" / ".." / "a" / "b.pdf"},
        {root, outside / "secret.pdf"},
    };
    for (const auto& [from, path] : refused) {
        EXPECT_FALSE(system->open_read_beneath(from, path)) << path;
        EXPECT_FALSE(system->metadata_beneath(from, path)) << path;
        EXPECT_FALSE(system->identity_beneath(from, path)) << path;
    }
    EXPECT_EQ(system->open_read_beneath(root, outside / "secret.pdf").error().description, kNotBelowFolder);

    // Moves: only the expected file, never over another, never out through a link.
    const auto other = system->identity(outside / "secret.pdf", Links::DoNotFollow).value();
    EXPECT_EQ(system->move_beneath(root, root / "a" / "b.pdf", root / "a" / "c.pdf", other).error().description,
              kFileChanged);
    cabinet::write_file(root / "a" / "taken.pdf", "there");
    EXPECT_FALSE(system->move_beneath(root, root / "a" / "b.pdf", root / "a" / "taken.pdf", identity));
    EXPECT_EQ(test_support::read_file(root / "a" / "taken.pdf"), "there");
    EXPECT_FALSE(system->move_beneath(root, root / "a" / "b.pdf", root / "l" / "b.pdf", identity));
    ASSERT_TRUE(system->move_beneath(root, root / "a" / "b.pdf", root / "a" / "c.pdf", identity));
    EXPECT_EQ(test_support::read_file(root / "a" / "c.pdf"), "content");

    // Deletes: the file there now must be the one expected.
    EXPECT_EQ(system->remove_file_beneath(root, root / "a" / "taken.pdf", identity).error().description, kFileChanged);
    EXPECT_TRUE(fs::exists(root / "a" / "taken.pdf"));
    EXPECT_FALSE(system->remove_file_beneath(root, root / "l" / "secret.pdf", other));
    EXPECT_EQ(test_support::read_file(outside / "secret.pdf"), "secret");
    ASSERT_TRUE(system->remove_file_beneath(root, root / "a" / "c.pdf", identity));
    EXPECT_FALSE(fs::exists(root / "a" / "c.pdf"));
}

// Held folders answer at every call what a fresh walk from the root answers then, whatever happened to
// the folders in between: a folder on the way or the root itself swapped for a link, a real folder back
// in its place, a folder gone.
TEST(PosixFileSystem, HeldFoldersAnswerWhatAFreshWalkWouldAfterEverySwap) {
    test_support::TempFolder folder;
    const fs::path root = folder.path() / "drop";
    const fs::path outside = folder.path() / "outside";
    const fs::path deep = root / "a" / "b" / "w2.pdf";
    const fs::path top = root / "top.pdf";
    cabinet::write_file(deep, "inside");
    cabinet::write_file(top, "top");
    cabinet::write_file(outside / "a" / "b" / "w2.pdf", "outside: not the preparer's");
    auto system = make_posix_file_system();
    auto held = system->hold_folders_beneath(root);

    struct Step {
        const char* name;
        std::function<void()> change;
        std::optional<std::string> deep_failure;  // what both answer for `deep`; none: both read it
    };
    // A link where a folder is expected: what opening a folder without following a link answers.
    const std::string link_in_the_way = "not a directory";
    const Step steps[] = {
        {"first look", [] {}, std::nullopt},
        {"a folder on the way replaced by another one",
         [&] {
             fs::rename(root / "a", folder.path() / "old-a");
             cabinet::write_file(deep, "the new folder's");
         },
         std::nullopt},
        {"a folder on the way swapped for a link out",
         [&] {
             fs::rename(root / "a", folder.path() / "moved-a");
             cabinet::make_link(outside / "a", root / "a");
         },
         link_in_the_way},
        {"a real folder back in its place",
         [&] {
             fs::remove(root / "a");
             cabinet::write_file(deep, "inside again");
         },
         std::nullopt},
        {"the root swapped for a link to itself",
         [&] {
             fs::rename(root, folder.path() / "moved-root");
             cabinet::make_link(folder.path() / "moved-root", root);
         },
         link_in_the_way},
        {"the root back", [&] {
             fs::remove(root);
             fs::rename(folder.path() / "moved-root", root);
         },
         std::nullopt},
        {"the folder on the way gone", [&] { fs::remove_all(root / "a"); }, "not found"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        for (const fs::path& path : {deep, top}) {
            SCOPED_TRACE(path.string());
            const auto fresh_metadata = system->metadata_beneath(root, path);
            const auto held_metadata = held->metadata(path);
            ASSERT_EQ(held_metadata.has_value(), fresh_metadata.has_value());
            const auto fresh_identity = system->identity_beneath(root, path);
            const auto held_identity = held->identity(path);
            ASSERT_EQ(held_identity.has_value(), fresh_identity.has_value());
            auto fresh_file = system->open_read_beneath(root, path);
            auto held_file = held->open_read(path);
            ASSERT_EQ(held_file.has_value(), fresh_file.has_value());
            const auto failure = path == deep ? step.deep_failure
                                 : std::string(step.name).starts_with("the root swapped") ? std::optional(link_in_the_way)
                                                                                        : std::nullopt;
            if (failure) {
                ASSERT_FALSE(held_file);
                EXPECT_EQ(held_metadata.error().description, *failure);
                EXPECT_EQ(held_metadata.error(), fresh_metadata.error());
                EXPECT_EQ(held_identity.error(), fresh_identity.error());
                EXPECT_EQ(held_file.error(), fresh_file.error());
                continue;
            }
            ASSERT_TRUE(held_file) << held_file.error().description;
            EXPECT_EQ(held_metadata->size, fresh_metadata->size);
            EXPECT_EQ(*held_identity, *fresh_identity);
            EXPECT_EQ(read_to_end(**held_file).value(), read_to_end(**fresh_file).value());
        }
    }
    EXPECT_EQ(held->metadata(outside / "a" / "b" / "w2.pdf").error().description, kNotBelowFolder);
    EXPECT_EQ(held->open_read(root / "a" / ".." / "top.pdf").error().description, kNotBelowFolder);
}

TEST(PosixFileSystem, PrivateFoldersAndFilesAndALockHeldOnceAtATime) {
    test_support::TempFolder folder;
    auto system = make_posix_file_system();
    const fs::path existing = folder.path() / "data";
    const fs::path nested = existing / "staging";
    fs::create_directories(existing);
    ::chmod(existing.c_str(), 0755);
    const auto mode = [](const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 0777;
    };
    ASSERT_TRUE(system->create_private_folders(existing));
    EXPECT_EQ(mode(existing), 0700u) << "an existing folder is made private too";
    ASSERT_TRUE(system->create_private_folders(nested));
    EXPECT_EQ(mode(nested), 0700u);
    auto file = system->create_private_file(nested / "copy.part");
    ASSERT_TRUE(file);
    ASSERT_TRUE((*file)->close());
    EXPECT_EQ(mode(nested / "copy.part"), 0600u);

    const fs::path lock_file = folder.path() / "NAME_NDX.lock";
    auto first = system->try_lock_file(lock_file);
    ASSERT_TRUE(first && *first);
    auto second = system->try_lock_file(lock_file);
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second) << "a second holder, as another process would be, gets no lock";
    first->reset();
    auto third = system->try_lock_file(lock_file);
    ASSERT_TRUE(third);
    EXPECT_TRUE(*third);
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
