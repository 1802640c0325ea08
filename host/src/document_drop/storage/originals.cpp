#include "document_drop/storage/originals.hpp"

#include "document_drop/digest.hpp"
#include "document_drop/runtime/state.hpp"

namespace lumenook_desktop_lib::document_drop::storage {

OriginalCheck check_recorded_original(platform::FileSystem& fs, const std::filesystem::path& path,
                                      const RecordedOriginal& recorded, OriginalUse use) {
    auto metadata = fs.metadata(path, platform::Links::DoNotFollow);
    if (!metadata) return OriginalCheck::Absent;
    if (metadata->kind != platform::FileKind::File) return OriginalCheck::Differs;
    const bool same_size =
        recorded.size_bytes && *recorded.size_bytes >= 0 && metadata->size == static_cast<std::uint64_t>(*recorded.size_bytes);
    if (!same_size) return OriginalCheck::Differs;
    // A file index is handed out again once its file is deleted, so the identity alone cannot tell a
    // file saved over the original's path from the original.
    if (use == OriginalUse::Move && recorded.identity_text) {
        const auto stored = runtime::parse_file_identity_text(*recorded.identity_text);
        const auto current = runtime::read_file_identity(fs, path);
        if (stored && current && *stored == *current) return OriginalCheck::Matches;
    }
    if (!recorded.checksum_sha256) return OriginalCheck::Differs;
    auto digest = sha256_file_hex(fs, path);
    return digest && *digest == *recorded.checksum_sha256 ? OriginalCheck::Matches : OriginalCheck::Differs;
}

}  // namespace lumenook_desktop_lib::document_drop::storage
