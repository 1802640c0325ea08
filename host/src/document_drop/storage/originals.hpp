#pragma once
// Whether the file at an original's path is still the file its row describes, before the host moves or
// deletes it. The file is reached from the drop folder without following a link on the way (a folder
// swapped for a link to elsewhere leaves nothing that matches), and it must be a regular file of the
// recorded size. When the row recorded the file's identity (volume and file index), the file there
// must have it, for a move and for a deletion alike; a deletion also needs the same SHA-256, because a
// file edited in place keeps its identity and its new content is nowhere else. A row without an
// identity needs the same size and SHA-256. A file that cannot be told for certain counts as another
// one: nothing is moved or deleted on a doubt.
//
// The identity a match answers is the one the move or the deletion then insists on
// (FileSystem::move_beneath, remove_file_beneath), so the file checked is the file acted on.
//
// Threading: blocks (it may read the whole file); keeps no state.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::document_drop::storage {

struct RecordedOriginal {
    std::optional<std::string> identity_text;  // `source_file_identity`
    std::optional<std::int64_t> size_bytes;
    std::optional<std::string> checksum_sha256;
};

enum class OriginalCheck { Matches, Absent, Differs };
// Copy: a copy the host itself made of the original (a move that fell back to copying): it has an
// identity of its own, so only its size and SHA-256 tell it.
enum class OriginalUse { Move, Delete, Copy };

struct OriginalVerdict {
    OriginalCheck check = OriginalCheck::Differs;
    platform::FileIdentity identity;  // Matches: the identity of the file that matched
};

// Absent when nothing is at the path (its metadata cannot be read from the drop folder); a folder,
// a link, or a path through a link differs.
OriginalVerdict check_recorded_original(platform::FileSystem& fs, const std::filesystem::path& drop_folder,
                                        const std::filesystem::path& path, const RecordedOriginal& recorded,
                                        OriginalUse use);

inline constexpr std::string_view kOriginalMismatch = "original file does not match its record";

}  // namespace lumenook_desktop_lib::document_drop::storage
