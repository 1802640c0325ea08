#include "document_drop/storage/originals.hpp"

#include "document_drop/digest.hpp"
#include "document_drop/runtime/state.hpp"

namespace lumenook_desktop_lib::document_drop::storage {

OriginalVerdict check_recorded_original(platform::FileSystem& fs, const std::filesystem::path& drop_folder,
                                        const std::filesystem::path& path, const RecordedOriginal& recorded,
                                        OriginalUse use) {
    const OriginalVerdict differs{OriginalCheck::Differs, {}};
    auto metadata = fs.metadata_beneath(drop_folder, path);
    if (!metadata) {
        // Nothing there; a folder on the way that is a link is something else.
        if (metadata.error().kind == platform::FsErrorKind::NotFound) return {OriginalCheck::Absent, {}};
        return differs;
    }
    if (metadata->kind != platform::FileKind::File || metadata->reparse_point) return differs;
    const bool same_size =
        recorded.size_bytes && *recorded.size_bytes >= 0 && metadata->size == static_cast<std::uint64_t>(*recorded.size_bytes);
    if (!same_size) return differs;
    const auto current = fs.identity_beneath(drop_folder, path);
    if (!current) return differs;
    if (recorded.identity_text && use != OriginalUse::Copy) {
        // A recorded identity the file no longer has is another file, whatever its bytes.
        const auto stored = runtime::parse_file_identity_text(*recorded.identity_text);
        if (!stored || *stored != *current) return differs;
        if (use == OriginalUse::Move) return {OriginalCheck::Matches, *current};
    }
    if (!recorded.checksum_sha256) return differs;
    // Hashed from the drop folder's handle chain, and from the file of the identity just read.
    auto file = fs.open_read_beneath(drop_folder, path);
    if (!file) return differs;
    const auto opened = (*file)->identity();
    if (!opened || *opened != *current) return differs;
    auto digest = sha256_of(**file);
    if (!digest || *digest != *recorded.checksum_sha256) return differs;
    return {OriginalCheck::Matches, *current};
}

}  // namespace lumenook_desktop_lib::document_drop::storage
