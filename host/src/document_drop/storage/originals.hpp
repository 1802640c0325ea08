#pragma once
// Whether the file at an original's path is still the file its row describes, before the host moves or
// deletes it. A move needs the same size and the same file identity as recorded at detection, or else
// (the identity not recorded, or changed by a copy that moved the file) the same size and SHA-256 as
// the staged copy. A
// deletion always needs the same size and SHA-256: a file edited in place keeps its identity, and its
// new content is nowhere else. A file that cannot be told for certain counts as another one: nothing
// is moved or deleted on a doubt.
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
enum class OriginalUse { Move, Delete };

// Absent when nothing is at the path (its metadata cannot be read); a folder or link there differs.
OriginalCheck check_recorded_original(platform::FileSystem& fs, const std::filesystem::path& path,
                                      const RecordedOriginal& recorded, OriginalUse use);

inline constexpr std::string_view kOriginalMismatch = "original file does not match its record";

}  // namespace lumenook_desktop_lib::document_drop::storage
