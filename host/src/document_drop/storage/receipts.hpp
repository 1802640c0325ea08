#pragma once
// Receipt files: the small JSON text left in the drop folder in place of a dropped file whose local
// copies were removed after hand-off, its file names, its writer and its reader; and its publication:
// the receipt is written under a temporary name and flushed, then renamed into place once the
// original is gone, with a `file_receipts` row that names the temporary file before anything is
// deleted and a `cleanup_attempts` row for each step, so that an interrupted clean-up is safe to
// repeat.
//
// Threading: the file steps block; the row writers take a connection the caller has locked.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "document_drop/db/sqlite.hpp"
#include "document_drop/ids.hpp"
#include "document_drop/persistence/vocabulary.hpp"
#include "platform/file_system.hpp"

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

// ---- publication -------------------------------------------------------------------------------

// Writes the receipt's text to its temporary name beside `receipt_path` (the folder made when
// missing), flushed to the disk; answers that temporary path, or the system's text ("receipt path lacks
// a parent" when there is no folder). A partly written file stays behind on failure.
tl::expected<std::filesystem::path, std::string> write_receipt_temp_file(platform::FileSystem& fs,
                                                                         const std::filesystem::path& receipt_path,
                                                                         const FileReceipt& receipt);
// Gives the temporary receipt its final name. With the final file already there: success when the
// temporary one is gone (published before) or holds the same bytes (then it is deleted), else
// "published receipt does not match pending receipt".
tl::expected<void, std::string> publish_pending_receipt(platform::FileSystem& fs,
                                                        const std::filesystem::path& temp_path,
                                                        const std::filesystem::path& final_path);

// The `file_receipts` row of a document, written whole (receipt version 1, no last error): pending
// with a temporary path and no publication time, published without a temporary path and with one.
persistence::StoreResult<void> upsert_file_receipt(db::Connection& connection, const Uuid& logical_document_id,
                                                   const std::optional<std::string>& temp_receipt_path,
                                                   std::string_view final_receipt_path,
                                                   const std::optional<std::string>& published_at);
// Appends a `cleanup_attempts` row: the document's next attempt number, a new id, the step
// ("delete_visible", "delete_staging", "publish_receipt"), the outcome and its time.
persistence::StoreResult<void> insert_cleanup_attempt(db::Connection& connection, const Uuid& logical_document_id,
                                                      std::string_view step, bool succeeded,
                                                      const std::optional<std::string>& error_message,
                                                      std::string_view attempted_at);

}  // namespace lumenook_desktop_lib::document_drop::storage
