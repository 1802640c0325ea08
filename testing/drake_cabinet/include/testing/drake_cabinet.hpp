#pragma once
// Builds Drake cabinets on disk in a temporary folder that is removed with the fixture: substitute
// drives for LUMENOOK_DRAKE_DRIVE_BASE, working cabinets (DRAKE<yy>\DT\<digit>\<folder number>,
// DBF\NAME_NDX) whose client folders are named from roster numbers plus an offset, rosters holding the
// record cases Drake's files show, archive and custom trees, filtered file names, links, and trees at
// the walk limits. Rosters and folder names are written here byte by byte, not with the host's code,
// so tests of the host's readers check them against an independent writer.
//
// Not thread-safe; build before the code under test runs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumenook::testing::drake_cabinet {

// ---- bytes ----------------------------------------------------------------------------------------

// Eight upper-case hexadecimal digits of `number`, least significant first (0C2B8A70 for 128,494,272).
std::string folder_name_of(std::uint32_t number);

struct RosterRecordSpec {
    std::string name;   // raw bytes (ISO-8859-1), padded with blanks to 50
    std::uint32_t number = 0;
    std::string email;  // raw bytes, padded with blanks to 50
    unsigned char entity_type = 'I';
    unsigned char flag = 0x01;
};

// One 128-byte record.
std::string roster_record(const RosterRecordSpec& spec);
std::string roster_bytes(const std::vector<RosterRecordSpec>& records);

// A roster holding the record cases a reader must handle, in this order: DOE, JANE (123456789, type
// "I", e-mail "jane@example.com" after two blanks and before "  other words"); a record with a blank name
// but number and e-mail filled (skipped); a name of 50 NUL bytes (222222222, kept); the name "M\xFCller"
// (ü, 333333333, type 0x00, e-mail starting with 0x00); "OLD NAME" then "NEW NAME" both for 444444444
// (the later wins, type 0x20 then 0x42); then 72 bytes that are not a whole record.
std::string roster_with_record_cases();

// ---- trees ----------------------------------------------------------------------------------------

void write_file(const std::filesystem::path& path, std::string_view content = {});
// A file of `size` bytes that takes no disk space (a hole).
void write_sparse_file(const std::filesystem::path& path, std::uint64_t size);
// A symbolic link at `link` pointing to `target`.
void make_link(const std::filesystem::path& target, const std::filesystem::path& link);
// In `folder`: Thumbs.db, DESKTOP.INI, .lock, scan.DAT, form.Di5 and W2.pdf (only the last is a document).
void write_filtered_names(const std::filesystem::path& folder);
// Exactly `entries` entries below `folder`, files and folders together: up to 100 subfolders with the
// rest as empty files named f<n><extension> spread among them. Answers the number of files made.
std::uint64_t write_tree_of_entries(const std::filesystem::path& folder, std::uint64_t entries,
                                    std::string_view extension = ".pdf");
// `levels` folders nested below `folder` ("l1/l2/..."), the deepest holding `file_name`; answers that
// deepest folder.
std::filesystem::path write_nested_folders(const std::filesystem::path& folder, int levels,
                                           std::string_view file_name = "deep.pdf");

class CabinetFixture {
public:
    // Memory: in /dev/shm when this machine has it, for trees of hundreds of thousands of entries
    // (a disk file system takes many seconds to make and remove them).
    enum class Storage { Temporary, Memory };

    explicit CabinetFixture(Storage storage = Storage::Temporary);
    ~CabinetFixture();
    CabinetFixture(const CabinetFixture&) = delete;
    CabinetFixture& operator=(const CabinetFixture&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // The folder LUMENOOK_DRAKE_DRIVE_BASE names: root()/drives, with drive-c and drive-d (folders),
    // drive-x (a file) and Drive-e (a folder, not a drive: the prefix is case-sensitive).
    std::filesystem::path substitute_drives();
    std::filesystem::path drive(std::string_view name) const { return root_ / "drives" / std::string(name); }

private:
    std::filesystem::path root_;
};

// A working cabinet at `root` (such as <drive>/DRAKE25): DT and DBF are created.
class WorkingCabinet {
public:
    explicit WorkingCabinet(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path roster_file() const { return root_ / "DBF" / "NAME_NDX"; }

    // The client folder DT/<number % 10>/<folder name of number + offset>, with the given files in its
    // "Documents" subfolder (or directly in it when `documents_folder` is false).
    std::filesystem::path add_client(std::uint32_t roster_number, std::uint32_t offset,
                                     const std::vector<std::string>& files = {}, bool documents_folder = true);
    // A client folder with any name in digit folder `digit`.
    std::filesystem::path add_folder(int digit, std::string_view name, const std::vector<std::string>& files = {});
    void write_roster(std::string_view bytes);
    void write_roster(const std::vector<RosterRecordSpec>& records) { write_roster(roster_bytes(records)); }

private:
    std::filesystem::path root_;
};

// An archive-style client folder `name` below `parent` with the given year (or other) folders, each
// holding `files`; answers the client folder.
std::filesystem::path add_archive_client(const std::filesystem::path& parent, std::string_view name,
                                         const std::vector<std::string>& place_folders,
                                         const std::vector<std::string>& files = {"return.pdf"});

}  // namespace lumenook::testing::drake_cabinet
