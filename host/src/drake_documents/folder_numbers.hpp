#pragma once
// Working-cabinet folder numbers. Below a working cabinet's "DT" lie the digit folders "0" to "9" and
// in them the client folders, each named by eight hexadecimal digits read from last to first: the
// client's roster number plus an offset the whole cabinet shares and that is written nowhere. This
// module decodes and writes those names, lists a cabinet's client folders, works the offset out by
// comparing folder numbers with roster numbers, and judges whether it can be trusted (a match rate of
// at least 0.8).
//
// Pure functions and disk reads through the FileSystem; no state.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drake_documents/roster.hpp"
#include "drake_documents/walk.hpp"
#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::drake_documents {

inline constexpr float kTrustedMatchRate = 0.8f;

struct WorkingCabinetFolder {
    std::filesystem::path path;
    bool numbered = false;
    std::uint32_t number = 0;  // meaningless when not numbered

    friend bool operator==(const WorkingCabinetFolder&, const WorkingCabinetFolder&) = default;
};

struct FolderOffset {
    std::uint32_t offset = 0;           // folder number minus roster number
    std::uint64_t matched = 0;          // (folder, roster record) pairs giving this offset
    std::uint64_t numbered_folders = 0; // folder numbers examined
    // The most pairs any other offset gets (0 when there is none); counted only when asked for.
    std::optional<std::uint64_t> runner_up;

    friend bool operator==(const FolderOffset&, const FolderOffset&) = default;
};

enum class RunnerUp : std::uint8_t { Skip, Count };

// The folder number of an eight-digit hexadecimal name read from its last character to its first;
// none for any other name.
std::optional<std::uint32_t> decode_folder_number(std::string_view folder_name);
// The eight upper-case digits of `number`, least significant first: 128,494,272 gives "0C2B8A70".
std::string client_folder_name(std::uint32_t number);

// The client folders of DT\0 to DT\9, sorted by path. Missing digit folders are passed over; other
// listing failures are added to `errors`. Links and junctions are not client folders.
std::vector<WorkingCabinetFolder> list_working_cabinet_folders(platform::FileSystem& fs,
                                                               const std::filesystem::path& working_root,
                                                               std::vector<DrakeDocumentError>& errors);

// The offset most (folder, roster record) pairs agree on, the smallest among equals; none without a
// numbered folder, without a roster record, or when every folder number is below every roster number.
// Exact, in memory that grows with the folders and the roster only (never with their product): a
// few folders show the likely offset and a bound proves no other can reach its count; when no offset
// dominates (or the runner-up is asked for) the per-folder sorted offset streams are merged.
std::optional<FolderOffset> derive_folder_offset(std::span<const std::uint32_t> folder_numbers, const DrakeRoster& roster,
                                                 RunnerUp runner_up = RunnerUp::Skip);

// Matched over numbered folders in single precision; 0 without an offset.
float offset_match_rate(const std::optional<FolderOffset>& offset);
bool offset_is_trusted(const std::optional<FolderOffset>& offset);

// The folder number minus the offset, 0 when the folder number is below it.
std::uint32_t decoded_roster_number(std::uint32_t folder_number, std::uint32_t offset);
// The roster number's last four decimal digits, with leading zeros ("0012").
std::string last_four(std::uint32_t roster_number);
// A number whose first three of nine digits are 900 to 999 and whose next two are 00.
bool is_temporary_identifier(std::uint32_t roster_number);

}  // namespace lumenook_desktop_lib::drake_documents
