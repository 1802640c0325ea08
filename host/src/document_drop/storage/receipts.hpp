#pragma once
// Receipt files: the small JSON text left in the drop folder in place of a dropped file whose local
// copies were removed after hand-off, its file names, its writer and its reader.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "document_drop/ids.hpp"

namespace lumenook_desktop_lib::document_drop::storage {

inline constexpr std::string_view kReceiptSuffix = ".lumenook-receipt";
inline constexpr std::string_view kReceiptStatusStored = "stored_in_lumenook";
inline constexpr std::int32_t kReceiptVersion = 1;
inline constexpr std::uintmax_t kMaxReceiptBytes = 65536;

struct FileReceipt {
    std::int32_t receipt_version = kReceiptVersion;
    Uuid local_batch_id;
    std::string short_batch_id;
    Uuid logical_document_id;
    std::optional<std::string> client_id;
    std::string stored_at;
    std::string status{kReceiptStatusStored};
    bool operator==(const FileReceipt&) const = default;
};

// "<name>.lumenook-receipt" beside the original.
std::filesystem::path receipt_path_for(const std::filesystem::path& original);
// The receipt's temporary name while it is written: "<name>.lumenook-receipt.tmp".
std::filesystem::path receipt_temp_path_for(const std::filesystem::path& receipt);

// The receipt's text: one member per line, two-space indent, no line feed after the closing brace.
std::string format_receipt_text(const FileReceipt& receipt);
tl::expected<FileReceipt, std::string> read_receipt_file(const std::filesystem::path& path);
// Parses receipt text (object or seven-element array form).
tl::expected<FileReceipt, std::string> parse_receipt_text(std::string_view text);

}  // namespace lumenook_desktop_lib::document_drop::storage
