#include "document_drop/storage/receipts.hpp"

#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>
#include <common/json.hpp>

#include "document_drop/json_record.hpp"
#include "document_drop/persistence/rows.hpp"

namespace lumenook_desktop_lib::document_drop::storage {

namespace fs = std::filesystem;

fs::path receipt_path_for(const fs::path& original) {
    return original.parent_path() / (original.filename().string() + std::string(kReceiptSuffix));
}

fs::path receipt_temp_path_for(const fs::path& receipt) {
    fs::path temp = receipt;
    temp.replace_extension("lumenook-receipt.tmp");
    return temp;
}

std::string format_receipt_text(const FileReceipt& r) {
    std::string out;
    IndentedObjectText text(out);
    text.number("receiptVersion", r.receipt_version);
    text.string("localBatchId", r.local_batch_id.to_string());
    text.string("shortBatchId", r.short_batch_id);
    text.string("logicalDocumentId", r.logical_document_id.to_string());
    if (r.client_id) text.string("clientId", *r.client_id);  // left out, not null, without a client
    text.string("storedAt", r.stored_at);
    text.string("status", r.status);
    text.finish();
    return out;
}

namespace {

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t length = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
        if (length == 0 || i + length > s.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        i += length;
    }
    return true;
}

ReadResult read_uuid(const Json& value, std::string_view member, Uuid& out) {
    std::string text;
    if (auto r = read_json_string(value, member, text); !r) return r;
    auto id = parse_uuid(text);
    if (!id) return tl::unexpected(fmt::format("invalid `{}`: {}", member, id.error()));
    out = *id;
    return {};
}

}  // namespace

tl::expected<FileReceipt, std::string> parse_receipt_text(std::string_view text) {
    auto parsed = lumenook::common::parse_json(text, {.refuse_duplicate_keys = true});
    if (!parsed) return tl::unexpected(fmt::format("{} at byte {}", parsed.error().message, parsed.error().byte_offset));
    auto reader = RecordReader::open(*parsed, "struct FileReceipt",
                                     {"receiptVersion", "localBatchId", "shortBatchId", "logicalDocumentId",
                                      "clientId", "storedAt", "status"});
    if (!reader) return tl::unexpected(reader.error());
    FileReceipt receipt;
    std::int64_t version = 0;
    auto required = [&](std::string_view name, auto&& read) -> ReadResult {
        const Json* v = reader->find(name);
        if (!v) return tl::unexpected(reader->missing(name));
        return read(*v, name);
    };
    auto text_into = [](std::string& out) {
        return [&out](const Json& v, std::string_view name) { return read_json_string(v, name, out); };
    };
    auto uuid_into = [](Uuid& out) { return [&out](const Json& v, std::string_view name) { return read_uuid(v, name, out); }; };
    ReadResult done = required("receiptVersion", [&](const Json& v, std::string_view name) {
        return read_json_signed(v, name, std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max(), version);
    });
    if (done) done = required("localBatchId", uuid_into(receipt.local_batch_id));
    if (done) done = required("shortBatchId", text_into(receipt.short_batch_id));
    if (done) done = required("logicalDocumentId", uuid_into(receipt.logical_document_id));
    if (done) {
        // clientId may be missing or null.
        if (const Json* v = reader->find("clientId"); v && !v->is_null()) {
            std::string client;
            done = read_json_string(*v, "clientId", client);
            if (done) receipt.client_id = std::move(client);
        }
    }
    if (done) done = required("storedAt", text_into(receipt.stored_at));
    if (done) done = required("status", text_into(receipt.status));
    if (!done) return tl::unexpected(done.error());
    receipt.receipt_version = static_cast<std::int32_t>(version);
    return receipt;
}

tl::expected<FileReceipt, std::string> read_receipt_file(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name.size() < kReceiptSuffix.size() || !name.ends_with(kReceiptSuffix) || !is_valid_utf8(name))
        return tl::unexpected(std::string("unsupported receipt path"));
    std::error_code ec;
    const auto size = fs::file_size(path, ec);  // follows links
    if (ec) return tl::unexpected(ec.message());
    if (size > kMaxReceiptBytes) return tl::unexpected(std::string("receipt exceeds maximum metadata size"));
    std::ifstream in(path, std::ios::binary);
    if (!in) return tl::unexpected(std::error_code(errno, std::generic_category()).message());
    std::string content;
    content.resize(static_cast<std::size_t>(size));
    in.read(content.data(), static_cast<std::streamsize>(size));
    if (in.bad()) return tl::unexpected(std::error_code(errno, std::generic_category()).message());
    content.resize(static_cast<std::size_t>(in.gcount()));
    return parse_receipt_text(content);
}

// ---- publication -------------------------------------------------------------------------------

tl::expected<fs::path, std::string> write_receipt_temp_file(platform::FileSystem& files, const fs::path& receipt_path,
                                                            const FileReceipt& receipt) {
    const fs::path folder = receipt_path.parent_path();
    if (folder.empty()) return tl::unexpected(std::string("receipt path lacks a parent"));
    auto text_of = [](const platform::FsError& e) { return e.description; };
    if (auto made = files.create_folders(folder); !made) return tl::unexpected(made.error().description);
    const fs::path temp = receipt_temp_path_for(receipt_path);
    const std::string text = format_receipt_text(receipt);
    LUMENOOK_ASSIGN_OR_RETURN(auto file, files.create_for_writing(temp), text_of);
    auto written = file->write(std::as_bytes(std::span(text)));
    if (written) written = file->flush();
    if (written) written = file->close();
    if (!written) return tl::unexpected(written.error().description);
    return temp;
}

tl::expected<void, std::string> publish_pending_receipt(platform::FileSystem& files, const fs::path& temp_path,
                                                        const fs::path& final_path) {
    auto text_of = [](const platform::FsError& e) { return e.description; };
    auto present = [&files](const fs::path& p) { return files.metadata(p, platform::Links::DoNotFollow).has_value(); };
    if (!present(final_path)) {
        if (auto renamed = files.rename_replacing(temp_path, final_path); !renamed)
            return tl::unexpected(renamed.error().description);
        return {};
    }
    if (!present(temp_path)) return {};  // published by an earlier pass
    LUMENOOK_ASSIGN_OR_RETURN(const auto published, platform::read_whole_file(files, final_path), text_of);
    LUMENOOK_ASSIGN_OR_RETURN(const auto pending, platform::read_whole_file(files, temp_path), text_of);
    if (published != pending) return tl::unexpected(std::string("published receipt does not match pending receipt"));
    if (auto removed = files.remove_file(temp_path); !removed) return tl::unexpected(removed.error().description);
    return {};
}

persistence::StoreResult<void> upsert_file_receipt(db::Connection& connection, const Uuid& logical_document_id,
                                                   const std::optional<std::string>& temp_receipt_path,
                                                   std::string_view final_receipt_path,
                                                   const std::optional<std::string>& published_at) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare("INSERT INTO file_receipts (logical_document_id, receipt_version, temp_receipt_path, "
                           "final_receipt_path, published_at, last_error, updated_at) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, NULL, datetime('now')) "
                           "ON CONFLICT(logical_document_id) DO UPDATE SET receipt_version = excluded.receipt_version, "
                           "temp_receipt_path = excluded.temp_receipt_path, "
                           "final_receipt_path = excluded.final_receipt_path, published_at = excluded.published_at, "
                           "last_error = NULL, updated_at = excluded.updated_at"),
        persistence::sql_error);
    statement.bind_all(logical_document_id.to_string(), static_cast<std::int64_t>(kReceiptVersion), temp_receipt_path,
                       final_receipt_path, published_at);
    LUMENOOK_ASSIGN_OR_RETURN(std::ignore, statement.run(), persistence::sql_error);
    return {};
}

persistence::StoreResult<void> insert_cleanup_attempt(db::Connection& connection, const Uuid& logical_document_id,
                                                      std::string_view step, bool succeeded,
                                                      const std::optional<std::string>& error_message,
                                                      std::string_view attempted_at) {
    std::int64_t last = 0;
    {
        LUMENOOK_ASSIGN_OR_RETURN(
            auto highest,
            connection.prepare("SELECT COALESCE(MAX(attempt_number), 0) FROM cleanup_attempts WHERE logical_document_id = ?1"),
            persistence::sql_error);
        highest.bind(1, logical_document_id.to_string());
        if (auto row = highest.step_row(); !row) return tl::unexpected(persistence::sql_error(row.error()));
        LUMENOOK_ASSIGN_OR_RETURN(last, highest.integer(0), persistence::sql_error);
    }
    LUMENOOK_ASSIGN_OR_RETURN(
        auto insert,
        connection.prepare("INSERT INTO cleanup_attempts (attempt_id, logical_document_id, attempt_number, step, "
                           "succeeded, error_message, attempted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"),
        persistence::sql_error);
    insert.bind_all(random_uuid().to_string(), logical_document_id.to_string(), last + 1, step,
                    static_cast<std::int64_t>(succeeded ? 1 : 0), error_message, attempted_at);
    LUMENOOK_ASSIGN_OR_RETURN(std::ignore, insert.run(), persistence::sql_error);
    return {};
}

}  // namespace lumenook_desktop_lib::document_drop::storage
