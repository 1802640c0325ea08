#pragma once
// Reading a file's staged copy for the page: the check that a stored staging path really lies inside
// the staging folder (also through "..", a link or a junction), the preview's size limit and display
// name, and the error texts the preview and the external open answer with.
//
// Stored staging paths are trusted no further than this check: a path outside the staging folder is
// refused before anything opens, removes or replaces it, and a read re-checks the path the opened
// handle really names, so a link swapped in after the check does not lead outside either.
//
// Threading: plain functions on the file system the caller passes; no lock of the database is taken
// or needed (the preview reads outside it).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "document_drop/db.hpp"
#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::document_drop::workflow {

// The largest staged copy the preview returns whole (30 MiB), as the ingest's own limit.
inline constexpr std::uint64_t kPreviewSizeLimit = 31'457'280;

struct PreviewFileError {
    enum class Kind { Store, NotFound, NotAvailable, StagingPathMissing, OutsideAllowedDirectory, TooLarge, Io };
    Kind kind = Kind::NotFound;
    std::string detail;  // Store: the store error's text; Io: the system's text

    static PreviewFileError store(std::string text) { return {Kind::Store, std::move(text)}; }
    static PreviewFileError io(std::string text) { return {Kind::Io, std::move(text)}; }
    static PreviewFileError of(Kind kind) { return {kind, {}}; }

    // "file not found", "preview not available for file state", "staging path missing", "staging path
    // outside allowed directory", "file too large", "io error: {}", or the store error's own text.
    std::string display() const;
    friend bool operator==(const PreviewFileError&, const PreviewFileError&) = default;
};

template <class T>
using PreviewResult = tl::expected<T, PreviewFileError>;

// The canonical path of the staged copy, through the staging folder's containment check
// (storage/staging_paths.hpp): NotFound when nothing is there, OutsideAllowedDirectory, or Io with the
// system's text.
PreviewResult<std::filesystem::path> resolve_previewable_copy(platform::FileSystem& fs,
                                                              const std::filesystem::path& staging_folder,
                                                              std::string_view staging_path);

// A contained staged copy (`canonical` as resolved below) opened for reading, with its size: the
// opened file's own path must still lie inside the staging folder, and the copy hold at most `limit`
// bytes (TooLarge above it). The reader holds a copy that grows while it is read to the limit too.
struct OpenedStagedCopy {
    std::unique_ptr<platform::ReadableFile> file;
    std::uint64_t size = 0;
};
PreviewResult<OpenedStagedCopy> open_contained_staged_copy(platform::FileSystem& fs,
                                                           const std::filesystem::path& staging_folder,
                                                           const std::filesystem::path& canonical,
                                                           std::uint64_t limit = kPreviewSizeLimit);

// The whole content of a contained staged copy (`canonical` as resolved above), at most `limit` bytes
// (TooLarge above it). The opened file's own path must still lie inside the staging folder.
PreviewResult<std::vector<std::uint8_t>> read_contained_staged_copy(platform::FileSystem& fs,
                                                                    const std::filesystem::path& staging_folder,
                                                                    const std::filesystem::path& canonical,
                                                                    std::uint64_t limit = kPreviewSizeLimit);

// The source path's last component when the source path is not empty, else the staging path's; the
// whole text when the path has no last component or it is not valid text.
std::string preview_display_name(std::string_view source_path, std::string_view staging_path);

// The database error Io with the error's display text, as the file commands report it.
db::DatabaseError preview_error_to_store_error(const PreviewFileError& error);

}  // namespace lumenook_desktop_lib::document_drop::workflow
