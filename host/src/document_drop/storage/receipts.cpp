#include "document_drop/storage/receipts.hpp"

#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include <common/json.hpp>

#include "document_drop/json_record.hpp"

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
    std::string out = "{\n";
    auto member = [&out](std::string_view name) {
        out += "  ";
        append_json_string(out, name);
        out += ": ";
    };
    auto end_line = [&out] { out += ",\n"; };
    member("receiptVersion");
    out += std::to_string(r.receipt_version);
    end_line();
    member("localBatchId");
    append_json_string(out, r.local_batch_id.to_string());
    end_line();
    member("shortBatchId");
    append_json_string(out, r.short_batch_id);
    end_line();
    member("logicalDocumentId");
    append_json_string(out, r.logical_document_id.to_string());
    end_line();
    if (r.client_id) {
        member("clientId");
        append_json_string(out, *r.client_id);
        end_line();
    }
    member("storedAt");
    append_json_string(out, r.stored_at);
    end_line();
    member("status");
    append_json_string(out, r.status);
    out += "\n}";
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

}  // namespace lumenook_desktop_lib::document_drop::storage
