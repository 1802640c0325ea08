// The file-system seam on Windows, against real files, folders, drives and known folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document_drop/folders/manifests.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/long_path.hpp"
#include "support/files.hpp"

#include <windows.h>

#include "under_wine.hpp"

namespace lumenook_desktop_lib::platform {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempFolder;

void write_text(const fs::path& file, std::string_view text) { std::ofstream(file, std::ios::binary) << text; }

std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); }

std::vector<FolderEntry> sorted_entries(FileSystem& system, const fs::path& folder) {
    std::vector<FolderEntry> out;
    auto listing = system.list_folder(folder);
    EXPECT_TRUE(listing) << listing.error().description;
    if (!listing) return out;
    while (auto next = (*listing)->next()) {
        EXPECT_TRUE(*next) << next->error().description;
        if (*next) out.push_back(**next);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

enum class LinkKind { SymbolicLink, Junction };

// Why `link` could not be made to stand for `target`; none when it was.
std::optional<std::string> make_link(LinkKind kind, const fs::path& target, const fs::path& link) {
    const bool folder = fs::is_directory(target);
    if (kind == LinkKind::SymbolicLink) {
        const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
        if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags))
            return "CreateSymbolicLinkW failed with error " + std::to_string(GetLastError()) +
                   " (creating links needs the privilege or developer mode)";
    } else {
        // A junction is an empty folder given mount-point reparse data: the target's NT form
        // (\??\C:\...), then the form to show, each followed by a terminator.
        if (!CreateDirectoryW(link.c_str(), nullptr)) return "CreateDirectoryW failed with error " + std::to_string(GetLastError());
        windows::Handle handle(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!handle) return "CreateFileW failed with error " + std::to_string(GetLastError());
        const std::wstring substitute = L"\\??\\" + target.native();
        const std::wstring& print = target.native();
        const auto substitute_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
        const auto print_bytes = static_cast<WORD>(print.size() * sizeof(wchar_t));
        const WORD header[] = {static_cast<WORD>(0), substitute_bytes, static_cast<WORD>(substitute_bytes + sizeof(wchar_t)), print_bytes};
        std::vector<BYTE> data(sizeof header);
        std::memcpy(data.data(), header, sizeof header);
        for (const std::wstring* name : {&substitute, &print}) {
            const auto* bytes = reinterpret_cast<const BYTE*>(name->c_str());
            data.insert(data.end(), bytes, bytes + (name->size() + 1) * sizeof(wchar_t));
        }
        std::vector<BYTE> buffer(8);
        const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
        const auto length = static_cast<WORD>(data.size());
        std::memcpy(buffer.data(), &tag, sizeof tag);
        std::memcpy(buffer.data() + 4, &length, sizeof length);
        buffer.insert(buffer.end(), data.begin(), data.end());
        DWORD returned = 0;
        if (!DeviceIoControl(handle.get(), FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, 0,
                             &returned, nullptr))
            return "DeviceIoControl(FSCTL_SET_REPARSE_POINT) failed with error " + std::to_string(GetLastError());
    }
    const DWORD attributes = GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return "the call answered success and made no reparse point";
    return std::nullopt;
}

TEST(WindowsFileSystem, FailuresKeepTheWordsCallersTellApart) {
    struct Case {
        int code;
        FsError expected;
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, FsError::not_found()},
        {ERROR_PATH_NOT_FOUND, FsError::not_found()},
        {ERROR_ACCESS_DENIED, FsError::permission_denied()},
        {ERROR_SHARING_VIOLATION, FsError::other("sharing violation")},
        {ERROR_DIRECTORY, FsError::other("not a directory")},
        {ERROR_DIR_NOT_EMPTY, FsError::other("directory not empty")},
        {ERROR_ALREADY_EXISTS, FsError::other("already exists")},
        {ERROR_DISK_FULL, FsError::no_space()},
        {123456, FsError::other("error 123456")},
    };
    for (const auto& c : cases) EXPECT_EQ(FsError::from_system(c.code), c.expected) << c.code;
}

TEST(WindowsFileSystem, ListsFilesAndFoldersAndReadsTheirMetadata) {
    TempFolder folder;
    write_text(folder.path() / "a.pdf", "xyz");
    fs::create_directory(folder.path() / "b");
    auto system = make_windows_file_system();

    const auto entries = sorted_entries(*system, folder.path());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, fs::path("a.pdf"));
    EXPECT_EQ(entries[0].kind, EntryKind::File);
    EXPECT_EQ(entries[1].kind, EntryKind::Folder);
    EXPECT_FALSE(entries[0].reparse_point || entries[1].reparse_point || entries[1].name_surrogate);
    EXPECT_TRUE(sorted_entries(*system, folder.path() / "b").empty());

    const auto file = system->metadata(folder.path() / "a.pdf", Links::Follow);
    ASSERT_TRUE(file) << file.error().description;
    EXPECT_EQ(file->kind, FileKind::File);
    EXPECT_EQ(file->size, 3u);
    EXPECT_EQ(file->hard_links, 1u);
    const auto written = fs::last_write_time(folder.path() / "a.pdf");
    EXPECT_LT(std::chrono::abs(file->modified - std::chrono::file_clock::to_sys(written)),
              std::chrono::seconds(2));
    EXPECT_EQ(system->metadata(folder.path() / "b", Links::DoNotFollow)->kind, FileKind::Folder);

    // Another name for the file is the same file; a file renamed over it is not.
    ASSERT_TRUE(CreateHardLinkW((folder.path() / "again.pdf").c_str(), (folder.path() / "a.pdf").c_str(), nullptr));
    EXPECT_EQ(system->metadata(folder.path() / "a.pdf", Links::Follow)->hard_links, 2u);
    const auto first = system->identity(folder.path() / "a.pdf", Links::Follow);
    ASSERT_TRUE(first) << first.error().description;
    EXPECT_EQ(system->identity(folder.path() / "again.pdf", Links::Follow).value(), *first);
    EXPECT_NE(system->identity(folder.path() / "b", Links::Follow).value(), *first);
    write_text(folder.path() / "new.pdf", "n");
    ASSERT_TRUE(system->rename_replacing(folder.path() / "new.pdf", folder.path() / "a.pdf"));
    EXPECT_NE(system->identity(folder.path() / "a.pdf", Links::Follow).value(), *first);

    struct Failure {
        const char* what;
        FsError error;
        FsError expected;
    };
    const Failure failures[] = {
        {"listing a missing folder", system->list_folder(folder.path() / "none").error(), FsError::not_found()},
        {"listing a file", system->list_folder(folder.path() / "a.pdf").error(), FsError::other("not a directory")},
        {"metadata of a missing file", system->metadata(folder.path() / "none", Links::Follow).error(), FsError::not_found()},
        {"canonical of a missing path", system->canonical(folder.path() / "none" / "x").error(), FsError::not_found()},
        {"opening a missing file", system->open_read(folder.path() / "none").error(), FsError::not_found()},
    };
    for (const auto& f : failures) EXPECT_EQ(f.error, f.expected) << f.what << ": " << f.error.description;
}

TEST(WindowsFileSystem, AnOpenedFileKnowsItsFinalPathAfterItMoved) {
    TempFolder folder;
    write_text(folder.path() / "real.pdf", "content");
    auto system = make_windows_file_system();

    auto file = system->open_read(folder.path() / "real.pdf");
    ASSERT_TRUE(file) << file.error().description;
    const auto opened = (*file)->final_path();
    ASSERT_TRUE(opened) << opened.error().description;
    EXPECT_EQ(*opened, system->canonical(folder.path() / "real.pdf").value());
    EXPECT_TRUE(opened->is_absolute());
    EXPECT_FALSE(opened->native().starts_with(L"\\\\?\\")) << opened->string();
    // The canonical form keeps no "." or "..", however the path was written.
    EXPECT_EQ(system->canonical(folder.path() / "." / ".." / folder.path().filename() / "real.pdf").value(), *opened);
    EXPECT_EQ((*file)->metadata()->size, 7u);
    EXPECT_EQ(read_to_end(**file).value(), "content");

    // Opened with delete sharing, the file can be renamed under the open handle, which follows it.
    ASSERT_TRUE(system->rename_replacing(folder.path() / "real.pdf", folder.path() / "moved.pdf"));
    if (running_under_wine()) GTEST_SKIP() << "Wine answers the name a handle was opened by, not the one its file has now";
    EXPECT_EQ((*file)->final_path().value(), system->canonical(folder.path() / "moved.pdf").value());
}

TEST(WindowsFileSystem, LinksAreReparsePointsThatStandForAnotherPath) {
    struct Link {
        const char* name;
        LinkKind kind;
        const char* target;
        FileKind target_kind;
    };
    const Link links[] = {
        {"file-link", LinkKind::SymbolicLink, "real.pdf", FileKind::File},
        {"folder-link", LinkKind::SymbolicLink, "real", FileKind::Folder},
        {"junction", LinkKind::Junction, "real", FileKind::Folder},
    };
    TempFolder folder;
    write_text(folder.path() / "real.pdf", "content");
    fs::create_directory(folder.path() / "real");
    std::vector<Link> made;
    std::string refused;
    for (const auto& link : links) {
        if (auto why = make_link(link.kind, folder.path() / link.target, folder.path() / link.name)) {
            refused += std::string(refused.empty() ? "" : "; ") + link.name + ": " + *why;
            std::error_code ignored;
            fs::remove(folder.path() / link.name, ignored);
        } else {
            made.push_back(link);
        }
    }
    if (made.empty()) GTEST_SKIP() << "no link could be made here" << (running_under_wine() ? " (Wine)" : "") << ": " << refused;
    auto system = make_windows_file_system();

    const auto entries = sorted_entries(*system, folder.path());
    ASSERT_EQ(entries.size(), made.size() + 2);
    for (const auto& entry : entries) {
        const bool link = entry.name != fs::path("real") && entry.name != fs::path("real.pdf");
        EXPECT_EQ(entry.kind, link ? EntryKind::Link : entry.name == fs::path("real") ? EntryKind::Folder : EntryKind::File)
            << entry.name.string();
        EXPECT_EQ(entry.reparse_point, link) << entry.name.string();
        EXPECT_EQ(entry.name_surrogate, link) << entry.name.string();
    }

    for (const auto& link : made) {
        const fs::path path = folder.path() / link.name;
        const fs::path target = folder.path() / link.target;
        const auto followed = system->metadata(path, Links::Follow);
        const auto itself = system->metadata(path, Links::DoNotFollow);
        ASSERT_TRUE(followed && itself) << link.name;
        EXPECT_EQ(followed->kind, link.target_kind) << link.name;
        EXPECT_FALSE(followed->reparse_point) << link.name;
        EXPECT_EQ(itself->kind, FileKind::Other) << link.name;
        EXPECT_TRUE(itself->reparse_point) << link.name;
        EXPECT_EQ(system->identity(path, Links::Follow).value(), system->identity(target, Links::Follow).value()) << link.name;
        EXPECT_NE(system->identity(path, Links::DoNotFollow).value(), system->identity(target, Links::Follow).value()) << link.name;
        EXPECT_EQ(system->canonical(path).value(), system->canonical(target).value()) << link.name;
        if (link.target_kind == FileKind::File) {
            // Through a link, the opened file's final path is the target's; without following, it is refused.
            auto through = system->open_read(path);
            ASSERT_TRUE(through) << link.name << ": " << through.error().description;
            EXPECT_EQ((*through)->final_path().value(), system->canonical(target).value()) << link.name;
            EXPECT_FALSE(system->open_read(path, Links::DoNotFollow)) << link.name;
        } else {
            EXPECT_FALSE(system->remove_empty_folder(path)) << link.name << ": a link is no folder to remove";
        }
        // The link goes, never what it stands for.
        ASSERT_TRUE(system->remove_file(path)) << link.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << link.name;
    }
    EXPECT_TRUE(fs::is_directory(folder.path() / "real"));
    EXPECT_EQ(read_file(folder.path() / "real.pdf"), "content");
    if (!refused.empty()) GTEST_SKIP() << "links that could not be made, left unchecked: " << refused;
}

TEST(WindowsFileSystem, AFileAnotherProgramHoldsWithoutSharingReadsAsLocked) {
    struct Case {
        const char* what;
        DWORD access;
        DWORD share;
        bool opens;
    };
    const Case cases[] = {
        {"written, nothing shared", GENERIC_WRITE, 0, false},
        // Whoever shares reading with us lets us read, even while writing: our opening shares writes.
        {"written, reading shared", GENERIC_WRITE, FILE_SHARE_READ, true},
        {"read, nothing shared", GENERIC_READ, 0, false},
        {"read, everything shared", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
        {"written, everything shared", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
    };
    TempFolder folder;
    const fs::path file = folder.path() / "scan.pdf";
    write_text(file, "%PDF");
    auto system = make_windows_file_system();
    for (const auto& c : cases) {
        windows::Handle holder(CreateFileW(file.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder) << c.what << ": " << GetLastError();
        const auto opened = system->open_read(file);
        EXPECT_EQ(opened.has_value(), c.opens) << c.what;
        if (!opened) {
            EXPECT_EQ(opened.error(), FsError::other("sharing violation")) << c.what;
        }
        // Looking at the file asks for none of its data: the holder's share mode does not refuse it.
        EXPECT_EQ(system->metadata(file, Links::Follow).value().size, 4u) << c.what;
        EXPECT_TRUE(system->identity(file, Links::Follow)) << c.what;
    }
    EXPECT_TRUE(system->open_read(file)) << "released, the file opens again";
}

TEST(WindowsFileSystem, AFileOpenedForAppendingIsCreatedKeptWrittenAtItsEndAndMayBeRenamed) {
    TempFolder folder;
    auto system = make_windows_file_system();
    const fs::path file = folder.path() / "host.log";
    auto appender = system->open_for_appending(file);
    ASSERT_TRUE(appender) << appender.error().description;
    ASSERT_TRUE((*appender)->write(bytes_of("ab")));
    ASSERT_TRUE(system->append_to_existing(file, bytes_of("cd"))) << "another writer appends meanwhile";
    ASSERT_TRUE((*appender)->write(bytes_of("ef")));
    EXPECT_EQ(read_file(file), "abcdef");
    // Another program may rename the file while it is held; the writes follow the file.
    const fs::path moved = folder.path() / "host.log.1";
    ASSERT_TRUE(system->rename_replacing(file, moved));
    ASSERT_TRUE((*appender)->write(bytes_of("g")));
    ASSERT_TRUE((*appender)->close());
    EXPECT_EQ(read_file(moved), "abcdefg");
    write_text(file, "kept");
    auto again = system->open_for_appending(file);
    ASSERT_TRUE(again);
    ASSERT_TRUE((*again)->write(bytes_of("!")));
    ASSERT_TRUE((*again)->close());
    EXPECT_EQ(read_file(file), "kept!") << "opening an existing file keeps what is there";
    EXPECT_EQ(system->open_for_appending(folder.path() / "none" / "x.log").error().kind, FsErrorKind::NotFound);
}

TEST(WindowsFileSystem, WritesAppendsCopiesRenamesAndRemoves) {
    TempFolder folder;
    auto system = make_windows_file_system();
    const fs::path file = folder.path() / "NAME_NDX";

    auto created = system->create_for_writing(file);
    ASSERT_TRUE(created) << created.error().description;
    ASSERT_TRUE((*created)->write(bytes_of("abc")));
    ASSERT_TRUE((*created)->flush());
    ASSERT_TRUE((*created)->close());
    EXPECT_TRUE((*created)->close()) << "a second close has nothing left to close";
    EXPECT_EQ(read_file(file), "abc");
    ASSERT_TRUE(system->append_to_existing(file, bytes_of("de")));
    EXPECT_EQ(read_file(file), "abcde");
    ASSERT_TRUE(system->create_for_writing(file).value()->close()) << "creating again truncates";
    EXPECT_EQ(read_file(file), "");
    write_text(file, "abcde");

    const fs::path nested = folder.path() / "a" / "b" / "c";
    ASSERT_TRUE(system->create_folders(nested));
    ASSERT_TRUE(system->create_folders(nested)) << "an existing folder is no error";
    EXPECT_TRUE(fs::is_directory(nested));
    write_text(nested / "copy", "old");
    ASSERT_TRUE(system->copy_file(file, nested / "copy"));
    EXPECT_EQ(read_file(nested / "copy"), "abcde");

    write_text(folder.path() / "next.tmp", "new");
    ASSERT_TRUE(system->rename_replacing(folder.path() / "next.tmp", nested / "copy"));
    EXPECT_EQ(read_file(nested / "copy"), "new");
    EXPECT_FALSE(fs::exists(folder.path() / "next.tmp"));
    const fs::path durable[] = {file, nested / "copy"};
    ASSERT_TRUE(system->flush_files(durable));

    EXPECT_EQ(system->remove_empty_folder(nested).error(), FsError::other("directory not empty"));
    ASSERT_TRUE(system->remove_file(nested / "copy"));
    ASSERT_TRUE(system->remove_empty_folder(nested));
    EXPECT_FALSE(fs::exists(nested));

    struct Failure {
        const char* what;
        FsResult<void> result;
        FsErrorKind kind;
    };
    const Failure failures[] = {
        {"appending to a missing file", system->append_to_existing(folder.path() / "none", bytes_of("x")), FsErrorKind::NotFound},
        {"removing a missing file", system->remove_file(nested / "copy"), FsErrorKind::NotFound},
        {"removing a missing folder", system->remove_empty_folder(nested), FsErrorKind::NotFound},
        {"removing a folder as a file", system->remove_file(folder.path() / "a"), FsErrorKind::Other},
        {"a folder under a file", system->create_folders(file / "under-a-file"), FsErrorKind::Other},
        {"copying a missing file", system->copy_file(folder.path() / "none", nested), FsErrorKind::NotFound},
        {"renaming a missing file", system->rename_replacing(folder.path() / "none", file), FsErrorKind::NotFound},
        {"flushing a missing file", system->flush_files(std::vector{folder.path() / "none"}), FsErrorKind::NotFound},
    };
    for (const auto& f : failures) {
        ASSERT_FALSE(f.result) << f.what;
        EXPECT_EQ(f.result.error().kind, f.kind) << f.what << ": " << f.result.error().description;
    }
    EXPECT_TRUE(fs::is_directory(folder.path() / "a")) << "remove_file never takes a folder";
}

// Below a folder: the file is reached from the folder's handle, a folder on the way that is a link
// or a junction leads nowhere, and moves and deletes act only on the file that was expected.
TEST(WindowsFileSystem, BelowAFolderNoLinkIsFollowedAndOnlyTheExpectedFileMovesOrGoes) {
    TempFolder folder;
    const fs::path root = folder.path() / "drop";
    const fs::path outside = folder.path() / "outside";
    fs::create_directories(root / "a");
    fs::create_directories(outside);
    write_text(root / "a" / "b.pdf", "content");
    write_text(outside / "secret.pdf", "secret");
    auto system = make_windows_file_system();

    auto opened = system->open_read_beneath(root, root / "a" / "b.pdf");
    ASSERT_TRUE(opened) << opened.error().description;
    EXPECT_EQ((*opened)->identity().value(), system->identity(root / "a" / "b.pdf", Links::DoNotFollow).value());
    opened->reset();
    EXPECT_EQ(system->metadata_beneath(root, root / "a" / "b.pdf")->size, 7u);
    const auto identity = system->identity_beneath(root, root / "a" / "b.pdf").value();
    EXPECT_EQ(system->open_read_beneath(root, outside / "secret.pdf").error().description, kNotBelowFolder);
    EXPECT_FALSE(system->open_read_beneath(root, root / "a" / ".." / "a" / "b.pdf"));

    const auto other = system->identity(outside / "secret.pdf", Links::DoNotFollow).value();
    EXPECT_EQ(system->move_beneath(root, root / "a" / "b.pdf", root / "a" / "c.pdf", other).error().description,
              kFileChanged);
    write_text(root / "a" / "taken.pdf", "there");
    EXPECT_FALSE(system->move_beneath(root, root / "a" / "b.pdf", root / "a" / "taken.pdf", identity));
    EXPECT_EQ(read_file(root / "a" / "taken.pdf"), "there");
    const auto moved = system->move_beneath(root, root / "a" / "b.pdf", root / "a" / "c.pdf", identity);
    ASSERT_TRUE(moved) << moved.error().description;
    EXPECT_EQ(read_file(root / "a" / "c.pdf"), "content");
    EXPECT_EQ(system->remove_file_beneath(root, root / "a" / "taken.pdf", identity).error().description, kFileChanged);
    EXPECT_TRUE(fs::exists(root / "a" / "taken.pdf"));
    const auto removed = system->remove_file_beneath(root, root / "a" / "c.pdf", identity);
    ASSERT_TRUE(removed) << removed.error().description;
    EXPECT_FALSE(fs::exists(root / "a" / "c.pdf"));

    const fs::path lock_file = folder.path() / "NAME_NDX.lock";
    auto first = system->try_lock_file(lock_file);
    ASSERT_TRUE(first && *first) << (first ? "" : first.error().description);
    auto second = system->try_lock_file(lock_file);
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second) << "a second holder, as another process would be, gets no lock";
    first->reset();
    EXPECT_TRUE(system->try_lock_file(lock_file).value());

    std::string refused;
    for (const auto kind : {LinkKind::SymbolicLink, LinkKind::Junction}) {
        const fs::path link = root / (kind == LinkKind::Junction ? "junction" : "link");
        if (auto why = make_link(kind, outside, link)) {
            refused += (refused.empty() ? "" : "; ") + *why;
            continue;
        }
        EXPECT_FALSE(system->open_read_beneath(root, link / "secret.pdf")) << link.string();
        EXPECT_FALSE(system->metadata_beneath(root, link / "secret.pdf")) << link.string();
        EXPECT_FALSE(system->remove_file_beneath(root, link / "secret.pdf", other)) << link.string();
        EXPECT_EQ(read_file(outside / "secret.pdf"), "secret");
    }
    if (!refused.empty()) GTEST_SKIP() << "links that could not be made, left unchecked: " << refused;
}

TEST(WindowsFileSystem, DrivesAndTheirTypes) {
    auto system = make_windows_file_system();
    const std::uint32_t drives = system->logical_drives();
    EXPECT_NE(drives & (1u << ('C' - 'A')), 0u) << "the system drive";
    EXPECT_EQ(system->drive_root('C'), fs::path("C:\\"));
    EXPECT_EQ(system->drive_type(system->drive_root('C')), DriveType::Fixed);
    EXPECT_EQ(system->canonical(system->drive_root('C')).value(), fs::path("C:\\"));
    if (running_under_wine()) {
        // Wine shows the Linux file system's root as Z:.
        EXPECT_NE(drives & (1u << ('Z' - 'A')), 0u);
        const DriveType z = system->drive_type(system->drive_root('Z'));
        EXPECT_NE(z, DriveType::NoRootDirectory);
        EXPECT_NE(z, DriveType::Unknown);
    }
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (drives & (1u << (letter - 'A'))) continue;
        EXPECT_EQ(system->drive_type(system->drive_root(letter)), DriveType::NoRootDirectory) << letter;
    }
}

TEST(WindowsFileSystem, TheFoldersThePlatformNames) {
    auto system = make_windows_file_system();
    struct Named {
        const char* what;
        std::optional<fs::path> folder;
    };
    const Named named[] = {
        {"roaming application data", system->roaming_app_data()},
        {"local application data", system->local_app_data()},
        {"home", system->home_folder()},
    };
    for (const auto& n : named) {
        ASSERT_TRUE(n.folder) << n.what;
        EXPECT_TRUE(n.folder->is_absolute()) << n.what << ": " << n.folder->string();
        EXPECT_TRUE(fs::is_directory(*n.folder)) << n.what << ": " << n.folder->string();
    }

    const auto system_folders = system->system_folders();
    ASSERT_FALSE(system_folders.empty());
    for (const auto& folder : system_folders) {
        EXPECT_TRUE(folder.is_absolute()) << folder.string();
        EXPECT_EQ(system->canonical(folder).value(), folder) << "in canonical form";
    }
    wchar_t windows_folder[MAX_PATH];
    ASSERT_NE(GetWindowsDirectoryW(windows_folder, MAX_PATH), 0u);
    const auto windows = system->canonical(windows_folder).value();
    EXPECT_NE(std::find(system_folders.begin(), system_folders.end(), windows), system_folders.end()) << windows.string();
}

TEST(WindowsFileSystem, TheEnvironmentMovesTheDataFolders) {
    TempFolder folder;
    auto system = make_windows_file_system();
    const auto before = system->local_app_data();
    ASSERT_TRUE(before);
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", folder.path().c_str()));
    EXPECT_EQ(system->local_app_data(), folder.path());
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr));
    const auto shell_named = system->local_app_data();
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", before->c_str()));
    ASSERT_TRUE(shell_named) << "unset, the shell's known folder answers";
    EXPECT_TRUE(shell_named->is_absolute());
}


// A path is taken to its extended form only when it is absolute, made whole first as the system would
// have read it; anything else is passed on as it is.
TEST(WindowsLongPaths, AbsolutePathsTakeTheExtendedFormMadeWhole) {
    using windows::long_path;
    struct Case {
        const wchar_t* given;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"C:\\Users\\me\\Lumenook Drop", L"\\\\?\\C:\\Users\\me\\Lumenook Drop"},
        {L"C:/Users/me/./drop/../Lumenook Drop", L"\\\\?\\C:\\Users\\me\\Lumenook Drop"},
        {L"\\\\server\\share\\Drake25", L"\\\\?\\UNC\\server\\share\\Drake25"},
        {L"//server/share/Drake25/../DrakeDDM", L"\\\\?\\UNC\\server\\share\\DrakeDDM"},
        {L"\\\\?\\C:\\already\\long", L"\\\\?\\C:\\already\\long"},
        {L"\\\\.\\pipe\\a-pipe", L"\\\\.\\pipe\\a-pipe"},
        {L"relative\\file.txt", L"relative\\file.txt"},
        {L"C:file.txt", L"C:file.txt"},
        {L"\\Users\\me", L"\\Users\\me"},
    };
    for (const auto& c : cases) EXPECT_EQ(long_path(fs::path(c.given)), c.expected) << fs::path(c.given).string();
}

// Folders and files deeper than MAX_PATH are made, written, listed, read, renamed and removed through
// the seam like any other.
TEST(WindowsLongPaths, AFileDeeperThanMaxPathIsMadeReadRenamedAndRemoved) {
    TempFolder folder;
    auto system = make_windows_file_system();
    fs::path deep = folder.path();
    std::vector<fs::path> made;
    while (deep.native().size() < MAX_PATH + 40) {
        deep /= L"a folder with a long name for the test";
        made.push_back(deep);
    }
    // Whatever happens, the deep folders go again through the seam (the temporary folder's own removal
    // may not reach that deep).
    struct Cleanup {
        FileSystem& system;
        const std::vector<fs::path>& folders;
        std::vector<fs::path> files;
        ~Cleanup() {
            for (const auto& file : files) (void)system.remove_file(file);
            for (auto it = folders.rbegin(); it != folders.rend(); ++it) (void)system.remove_empty_folder(*it);
        }
    } cleanup{*system, made, {deep / L"Form 1040.pdf", deep / L"renamed.pdf"}};

    ASSERT_TRUE(system->create_folders(deep)) << deep.string();
    const fs::path file = deep / L"Form 1040.pdf";
    auto writer = system->create_for_writing(file);
    ASSERT_TRUE(writer) << writer.error().description;
    ASSERT_TRUE((*writer)->write(bytes_of("%PDF deep")));
    ASSERT_TRUE((*writer)->close());
    const auto entries = sorted_entries(*system, deep);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Form 1040.pdf");
    auto read = read_whole_file(*system, file);
    ASSERT_TRUE(read) << read.error().description;
    EXPECT_EQ(*read, "%PDF deep");
    const fs::path renamed = deep / L"renamed.pdf";
    ASSERT_TRUE(system->rename_replacing(file, renamed));
    EXPECT_TRUE(system->metadata(renamed, Links::DoNotFollow));
    EXPECT_TRUE(system->remove_file(renamed));
    EXPECT_FALSE(system->metadata(renamed, Links::DoNotFollow));
}

// A drop-folder manifest is hidden from Explorer once written, and stays hidden when it is written
// again over the hidden one.
TEST(WindowsFileSystem, AManifestIsHiddenAndStaysHiddenWhenRewritten) {
    TempFolder folder;
    auto system = make_windows_file_system();
    namespace folders = document_drop::folders;
    const auto hidden = [](const fs::path& file) {
        const DWORD attributes = GetFileAttributesW(file.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    };
    const auto first = folders::write_manifest_file(*system, folder.path(), ".lumenook-tenant.json", "{\"v\":1}");
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(hidden(first->path));
    const auto again = folders::write_manifest_file(*system, folder.path(), ".lumenook-tenant.json", "{\"v\":2}");
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(hidden(again->path));
    EXPECT_EQ(read_file(again->path), "{\"v\":2}");
    // Hiding what is hidden already, or a file that is not there, is told apart.
    EXPECT_TRUE(system->hide(again->path));
    EXPECT_FALSE(system->hide(folder.path() / "missing.json"));
}

// A variable naming a folder outside the ANSI code page comes through whole, as the data folders the
// host derives from it do.
TEST(WindowsEnvironment, AFolderNamedOutsideTheCodePageComesThroughWhole) {
    const std::wstring profile = L"C:\\Users\\\u03a3\u03bf\u03c6\u03af\u03b1 \u674e";
    ASSERT_TRUE(SetEnvironmentVariableW(L"LUMENOOK_TEST_PROFILE", profile.c_str()));
    EXPECT_EQ(environment_path("LUMENOOK_TEST_PROFILE"), fs::path(profile));
    EXPECT_EQ(environment_text("LUMENOOK_TEST_PROFILE"), "C:\\Users\\\u03a3\u03bf\u03c6\u03af\u03b1 \u674e");
    ASSERT_TRUE(SetEnvironmentVariableW(L"LUMENOOK_TEST_PROFILE", L""));
    EXPECT_EQ(environment_text("LUMENOOK_TEST_PROFILE"), "");
    EXPECT_EQ(environment_path("LUMENOOK_TEST_PROFILE"), std::nullopt);
    ASSERT_TRUE(SetEnvironmentVariableW(L"LUMENOOK_TEST_PROFILE", nullptr));
    EXPECT_EQ(environment_text("LUMENOOK_TEST_PROFILE"), std::nullopt);
}

// The version is the system's own, as RtlGetVersion tells it: "<major>.<minor>.<build>".
TEST(WindowsEnvironment, TheOsVersionIsTheSystemsOwn) {
    const auto version = os_version();
    ASSERT_TRUE(version);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto get = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    ASSERT_NE(get, nullptr);
    ASSERT_EQ(get(&info), 0);
    EXPECT_EQ(*version, std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
                            std::to_string(info.dwBuildNumber));
    EXPECT_NE(*version, "unknown");
}

}  // namespace
}  // namespace lumenook_desktop_lib::platform
