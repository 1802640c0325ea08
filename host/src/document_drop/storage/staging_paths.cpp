#include "document_drop/storage/staging_paths.hpp"

#include "logging/logging.hpp"

namespace lumenook_desktop_lib::document_drop::storage {

namespace {

const logging::Logger storage_log{"lumenook_desktop_lib::document_drop::storage"};

StagingPathError resolution_failure(const platform::FsError& error) {
    using Kind = StagingPathError::Kind;
    return {error.kind == platform::FsErrorKind::NotFound ? Kind::Missing : Kind::Unreadable, error.description};
}

}  // namespace

tl::expected<std::filesystem::path, StagingPathError> resolve_contained_staging_path(
    platform::FileSystem& fs, const std::filesystem::path& staging_folder, std::string_view staging_path) {
    auto folder = fs.canonical(staging_folder);
    if (!folder) return tl::unexpected(resolution_failure(folder.error()));
    auto resolved = fs.canonical(platform::path_from_text(staging_path));
    if (!resolved) return tl::unexpected(resolution_failure(resolved.error()));
    if (*resolved == *folder || !platform::path_starts_with(*resolved, *folder))
        return tl::unexpected(StagingPathError{StagingPathError::Kind::Outside, std::string(kStagingPathOutside)});
    return std::move(*resolved);
}

void remove_contained_staged_copy(platform::FileSystem& fs, const std::filesystem::path& staging_folder,
                                  std::string_view staging_path) {
    auto resolved = resolve_contained_staging_path(fs, staging_folder, staging_path);
    if (!resolved) {
        if (resolved.error().kind == StagingPathError::Kind::Outside)
            storage_log.warn("staged copy left in place: its stored path leads outside the staging folder");
        else if (resolved.error().kind == StagingPathError::Kind::Unreadable)
            storage_log.debug({{"err", resolved.error().message}},
                              "failed to remove staged copy during withdrawal");
        return;
    }
    auto removed = fs.remove_file(*resolved);
    if (!removed && removed.error().kind != platform::FsErrorKind::NotFound)
        storage_log.debug({{"err", removed.error().description}},
                          "failed to remove staged copy during withdrawal");
}

}  // namespace lumenook_desktop_lib::document_drop::storage
