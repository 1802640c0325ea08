#include <fstream>

#include <gtest/gtest.h>

#include "document_drop/storage/receipts.hpp"
#include "document_drop_test_support.hpp"

using namespace document_drop_test;
using namespace lumenook_desktop_lib::document_drop::storage;
using lumenook_desktop_lib::document_drop::Uuid;

namespace {

FileReceipt sample(std::optional<std::string> client) {
    FileReceipt r;
    r.local_batch_id = Uuid::parse("aaaaaaaa-1111-4111-8111-000000000001").value();
    r.short_batch_id = "K7Q2ZP";
    r.logical_document_id = Uuid::parse("dddddddd-1111-4111-8111-000000000001").value();
    r.client_id = std::move(client);
    r.stored_at = "1700000000000";
    return r;
}

fs::path write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

}  // namespace

TEST(DocumentDropReceipts, WrittenTextHasTheFixedLayoutAndRoundTrips) {
    TempDir dir;
    for (const auto& client : {std::optional<std::string>("client \"7\"\x01\xc3\xa9"), std::optional<std::string>()}) {
        const auto receipt = sample(client);
        const std::string text = format_receipt_text(receipt);
        if (client) {
            EXPECT_EQ(text,
                      "{\n  \"receiptVersion\": 1,\n  \"localBatchId\": \"aaaaaaaa-1111-4111-8111-000000000001\",\n"
                      "  \"shortBatchId\": \"K7Q2ZP\",\n  \"logicalDocumentId\": \"dddddddd-1111-4111-8111-000000000001\",\n"
                      "  \"clientId\": \"client \\\"7\\\"\\u0001\xc3\xa9\",\n  \"storedAt\": \"1700000000000\",\n"
                      "  \"status\": \"stored_in_lumenook\"\n}");
        } else {
            EXPECT_EQ(text.find("clientId"), std::string::npos);
        }
        const auto path = write(dir.path() / "tax-return.pdf.lumenook-receipt", text);
        auto read = read_receipt_file(path);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(*read, receipt);
    }
    EXPECT_EQ(receipt_path_for("/drop/tax-return.pdf"), fs::path("/drop/tax-return.pdf.lumenook-receipt"));
    EXPECT_EQ(receipt_temp_path_for("/drop/tax-return.pdf.lumenook-receipt"),
              fs::path("/drop/tax-return.pdf.lumenook-receipt.tmp"));
}

TEST(DocumentDropReceipts, ReaderAcceptsAndRefuses) {
    TempDir dir;
    const std::string good = format_receipt_text(sample("c1"));
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::string error_part;
    };
    const std::string ids = "\"aaaaaaaa-1111-4111-8111-000000000001\", \"K7Q2ZP\", \"dddddddd-1111-4111-8111-000000000001\"";
    const Case cases[] = {
        {"surrounding white space", " \r\n\t" + good + "\n ", true, ""},
        {"null clientId", R"({"receiptVersion":1,"localBatchId":"aaaaaaaa-1111-4111-8111-000000000001","shortBatchId":"K","logicalDocumentId":"dddddddd-1111-4111-8111-000000000001","clientId":null,"storedAt":"1","status":"s"})", true, ""},
        {"future member and another version and status", R"({"receiptVersion":2,"localBatchId":"aaaaaaaa-1111-4111-8111-000000000001","shortBatchId":"K","logicalDocumentId":"dddddddd-1111-4111-8111-000000000001","storedAt":"1","status":"other","future":{"x":[1]}})", true, ""},
        {"array of seven", "[1, " + ids + ", null, \"1\", \"stored_in_lumenook\"]", true, ""},
        {"array of six", "[1, " + ids + ", \"1\", \"stored_in_lumenook\"]", false, "struct FileReceipt with 7 elements"},
        {"trailing characters", good + " x", false, ""},
        {"repeated member", R"({"receiptVersion":1,"receiptVersion":1})", false, ""},
        {"missing status", R"({"receiptVersion":1,"localBatchId":"aaaaaaaa-1111-4111-8111-000000000001","shortBatchId":"K","logicalDocumentId":"dddddddd-1111-4111-8111-000000000001","storedAt":"1"})", false, "status"},
        {"version beyond 32 bits", R"({"receiptVersion":4294967296,"localBatchId":"aaaaaaaa-1111-4111-8111-000000000001","shortBatchId":"K","logicalDocumentId":"dddddddd-1111-4111-8111-000000000001","storedAt":"1","status":"s"})", false, "receiptVersion"},
        {"batch id not a UUID", R"({"receiptVersion":1,"localBatchId":"batch-1","shortBatchId":"K","logicalDocumentId":"dddddddd-1111-4111-8111-000000000001","storedAt":"1","status":"s"})", false, "localBatchId"},
        {"a string where a number belongs", R"({"receiptVersion":"1"})", false, "receiptVersion"},
        {"not JSON", "receipt", false, ""},
        {"a number instead of a record", "7", false, "struct FileReceipt"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto read = read_receipt_file(write(dir.path() / "a.pdf.lumenook-receipt", tc.text));
        EXPECT_EQ(read.has_value(), tc.ok) << (read ? "" : read.error());
        if (!tc.ok && read.has_value() == false) {
            EXPECT_FALSE(read.error().empty());
            EXPECT_NE(read.error().find(tc.error_part), std::string::npos) << read.error();
        }
    }
}

TEST(DocumentDropReceipts, PathAndSizeRules) {
    TempDir dir;
    const std::string good = format_receipt_text(sample(std::nullopt));
    for (const char* name : {"a.LUMENOOK-RECEIPT", "a.pdf.lumenook-receipt.tmp", "receipt", "a.lumenook-receip"}) {
        SCOPED_TRACE(name);
        auto read = read_receipt_file(write(dir.path() / name, good));
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), "unsupported receipt path");
    }
    EXPECT_TRUE(read_receipt_file(write(dir.path() / ".lumenook-receipt", good)).has_value());
    EXPECT_FALSE(read_receipt_file(dir.path() / "missing.lumenook-receipt").has_value());

    // Exactly the limit is read; one byte more is refused before reading.
    std::string padded = good + std::string(kMaxReceiptBytes - good.size(), ' ');
    ASSERT_EQ(padded.size(), kMaxReceiptBytes);
    EXPECT_TRUE(read_receipt_file(write(dir.path() / "full.lumenook-receipt", padded)).has_value());
    auto too_big = read_receipt_file(write(dir.path() / "big.lumenook-receipt", padded + " "));
    ASSERT_FALSE(too_big.has_value());
    EXPECT_EQ(too_big.error(), "receipt exceeds maximum metadata size");
}
