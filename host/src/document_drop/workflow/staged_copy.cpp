#include "document_drop/workflow/staged_copy.hpp"

#include <array>
#include <cstddef>
#include <span>

#include <fmt/format.h>

#include "document_drop/storage/staging_paths.hpp"

namespace lumenook_desktop_lib::document_drop::workflow {

namespace fs = std::filesystem;

std::string PreviewFileError::display() const {
    switch (kind) {
        case Kind::Store: return detail;
        case Kind::NotFound: return "file not found";
        case Kind::NotAvailable: return "preview not available for file state";
        case Kind::StagingPathMissing: return "staging path missing";
        case Kind::OutsideAllowedDirectory: return "staging path outside allowed directory";
        case Kind::TooLarge: return "file too large";
        case Kind::Io: return fmt::format("io error: {}", detail);
    }
    return detail;
}

PreviewResult<fs::path> resolve_previewable_copy(platform::FileSystem& files, const fs::path& staging_folder,
                                                 std::string_view staging_path) {
    auto canonical = storage::resolve_contained_staging_path(files, staging_folder, staging_path);
    if (canonical) return std::move(*canonical);
    using Kind = storage::StagingPathError::Kind;
    switch (canonical.error().kind) {
        case Kind::Missing: return tl::unexpected(PreviewFileError::of(PreviewFileError::Kind::NotFound));
        case Kind::Outside:
            return tl::unexpected(PreviewFileError::of(PreviewFileError::Kind::OutsideAllowedDirectory));
        case Kind::Unreadable: break;
    }
    return tl::unexpected(PreviewFileError::io(canonical.error().message));
}

PreviewResult<OpenedStagedCopy> open_contained_staged_copy(platform::FileSystem& files, const fs::path& staging_folder,
                                                           const fs::path& canonical, std::uint64_t limit) {
    auto file = files.open_read(canonical, platform::Links::Follow);
    if (!file) {
        if (file.error().kind == platform::FsErrorKind::NotFound)
            return tl::unexpected(PreviewFileError::of(PreviewFileError::Kind::NotFound));
        return tl::unexpected(PreviewFileError::io(file.error().description));
    }
    // The path checked may have been replaced by a link since: what counts is what was opened.
    auto opened = (*file)->final_path();
    if (!opened) return tl::unexpected(PreviewFileError::io(opened.error().description));
    auto folder = files.canonical(staging_folder);
    if (!folder) return tl::unexpected(PreviewFileError::io(folder.error().description));
    if (!platform::path_starts_with(*opened, *folder))
        return tl::unexpected(PreviewFileError::of(PreviewFileError::Kind::OutsideAllowedDirectory));

    auto metadata = (*file)->metadata();
    if (!metadata) return tl::unexpected(PreviewFileError::io(metadata.error().description));
    if (metadata->size > limit) return tl::unexpected(PreviewFileError::of(PreviewFileError::Kind::TooLarge));
    return OpenedStagedCopy{std::move(*file), metadata->size};
}

PreviewResult<std::vector<std::uint8_t>> read_contained_staged_copy(platform::FileSystem& files,
                                                                    const fs::path& staging_folder,
                                                                    const fs::path& canonical, std::uint64_t limit) {
    auto opened = open_contained_staged_copy(files, staging_folder, canonical, limit);
    if (!opened) return tl::unexpected(opened.error());
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(opened->size));
    std::array<std::uint8_t, 65'536> chunk;
    for (;;) {
        auto n = opened->file->read(std::as_writable_bytes(std::span(chunk)));
        if (!n) return tl::unexpected(PreviewFileError::io(n.error().description));
        if (*n == 0) break;
        // A copy that grew since its size was read is still held to the limit.
        if (bytes.size() + *n > limit) return tl::unexpected(PreviewFileError::of(PreviewFileError::Kind::TooLarge));
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    return bytes;
}

std::string preview_display_name(std::string_view source_path, std::string_view staging_path) {
    const std::string_view chosen = source_path.empty() ? staging_path : source_path;
    const fs::path path = platform::path_from_text(chosen);
    const auto name = path.filename();
    if (name.empty()) return std::string(chosen);
    auto text = platform::unicode_text(name);
    return text ? std::move(*text) : std::string(chosen);
}

db::DatabaseError preview_error_to_store_error(const PreviewFileError& error) {
    return db::DatabaseError::io(error.display());
}

}  // namespace lumenook_desktop_lib::document_drop::workflow
