// The host's third-party libraries as the Windows build compiles them: the update signature over
// libgcrypt, the store's SQLite with its write-ahead log on a real file, the front end's Brotli, and
// libpng over the build's zlib. (The digests' known answers are common_tests', which run here too.)
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <common/base64.hpp>
#include <png.h>

#include "assets/brotli.hpp"
#include "document_drop/db/sqlite.hpp"
#include "csp/csp.hpp"
#include "platform/plugins/minisign.hpp"
#include "support/files.hpp"

namespace lumenook_desktop_lib {
namespace {

namespace fs = std::filesystem;

// A key pair made with Debian's minisign for this test (its secret half was not kept), and the
// signatures it made of kSignedBytes with the trusted comment "release 1.2.3": prehashed (BLAKE2b-512,
// minisign's default) and of the bytes themselves (-l).
constexpr std::string_view kSignedBytes = "the package's bytes";
constexpr std::string_view kPublicKey =
    "untrusted comment: minisign public key 39AE1D1391AE4608\n"
    "RWQIRq6REx2uOTBs1QqH7ggY+MIpLVrhSYIAYEiTT4JB+jLvsyOz7wsN\n";
constexpr std::string_view kPrehashedSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUQIRq6REx2uOXpWI1q1aldP78Z/XZ4lCJ+44CUyfO+EiMmxOn0yHZ9R+sBjHhIpKI/MemyFfI+MdsQFAFLXyKVR47v5BtT8hw0=\n"
    "trusted comment: release 1.2.3\n"
    "/hobFihJxCwg1xsEtotdk2toYUoRSD/8gHgYgp/MdB4kbeaZ23CKwa9uqcZy3w4EEFKtX6H8aFb8l08rHqWCBA==\n";
constexpr std::string_view kLegacySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RWQIRq6REx2uOViyrjmZ99JihmXHpEUtij3WH2mnTLLFGDfEG+20YAbr42GiCnfRpyqSeGZf4xtTg/aFliWXjLIZISpJ3HNFSg0=\n"
    "trusted comment: release 1.2.3\n"
    "YKnbqCCy5ul7W7oAOf+/KQecscng3KDY4DaO8mWrA9B1RAYWBq9NNcbjXa5JQrneWvZB39hf9i+BeJPVIR9nCg==\n";

// The signature file with one bit of the Ed25519 signature itself (past the algorithm and key id) flipped.
std::string with_signature_bit_flipped(std::string_view file) {
    std::string text(file);
    const auto start = text.find('\n') + 1;
    const auto end = text.find('\n', start);
    auto bytes = lumenook::common::base64_decode(std::string_view(text).substr(start, end - start)).value();
    bytes[20] = static_cast<char>(bytes[20] ^ 0x01);
    text.replace(start, end - start, lumenook::common::base64_encode(bytes));
    return text;
}

TEST(WindowsLibraries, AMinisignSignatureVerifiesAndAnyChangedByteIsRefused) {
    using platform::plugins::verify_minisign;
    const struct {
        std::string_view form;
        std::string_view signature;
    } forms[] = {{"prehashed", kPrehashedSignature}, {"of the bytes", kLegacySignature}};
    for (const auto& [form, signature] : forms) {
        SCOPED_TRACE(form);
        const auto good = verify_minisign(kSignedBytes, kPublicKey, signature);
        EXPECT_TRUE(good.has_value()) << good.error();

        std::string changed(kSignedBytes);
        changed[4] = static_cast<char>(changed[4] ^ 0x20);
        std::string tampered_comment(signature);
        tampered_comment.replace(tampered_comment.find("1.2.3"), 1, "9");
        const struct {
            std::string_view what;
            std::string data;
            std::string signature;
            std::string_view refusal;
        } cases[] = {
            {"a changed byte of the file", changed, std::string(signature), "does not verify"},
            {"a changed bit of the signature", std::string(kSignedBytes), with_signature_bit_flipped(signature),
             "does not verify"},
            {"a changed trusted comment", std::string(kSignedBytes), tampered_comment, "tampered trusted comment"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const auto refused = verify_minisign(c.data, kPublicKey, c.signature);
            ASSERT_FALSE(refused.has_value());
            // Refused by the check itself, not by a library call that failed.
            EXPECT_NE(refused.error().find(c.refusal), std::string::npos) << refused.error();
        }
    }
}

TEST(WindowsLibraries, AScriptDigestSourceIsTheKnownAnswer) {
    EXPECT_EQ(csp::sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

// A file store under a name that is not ASCII, in the store's own settings: the log keeps the writes,
// a reader sees the last commit while a writer holds its change, the rows come back after reopening,
// and the constraints answer with the extended codes the store tells them apart by.
namespace db = document_drop::db;

db::SqlResult<std::int64_t> run(db::Connection& connection, std::string_view sql) {
    auto statement = connection.prepare(sql);
    if (!statement) return tl::unexpected(statement.error());
    return statement->run();
}

TEST(WindowsLibraries, TheStoreRoundTripsThroughAWriteAheadLogOnAFile) {
    test_support::TempFolder dir;
    const fs::path file = dir.path() / fs::path(u8"store-\u00e9.db");
    const auto u8 = file.u8string();
    const std::string path(u8.begin(), u8.end());
    const db::OpenOptions options{.journal = db::Journal::Wal, .foreign_keys = true};
    {
        auto connection = db::Connection::open(path, options);
        ASSERT_TRUE(connection.has_value()) << connection.error().display();
        ASSERT_TRUE(connection->execute_batch("CREATE TABLE parents (id INTEGER PRIMARY KEY, name TEXT UNIQUE);"
                                              "CREATE TABLE children (parent INTEGER NOT NULL REFERENCES parents (id));"
                                              "INSERT INTO parents VALUES (1, 'first');"));
        EXPECT_TRUE(fs::exists(fs::path(file) += "-wal"));

        auto reader = db::Connection::open(path, options);
        ASSERT_TRUE(reader.has_value()) << reader.error().display();
        auto writing = db::Transaction::begin(*connection, db::Transaction::Mode::Immediate);
        ASSERT_TRUE(writing.has_value()) << writing.error().display();
        ASSERT_TRUE(run(*connection, "UPDATE parents SET name = 'second' WHERE id = 1"));
        auto read = reader->prepare("SELECT name FROM parents WHERE id = 1");
        ASSERT_TRUE(read.has_value()) << read.error().display();
        ASSERT_TRUE(read->step_row());
        EXPECT_EQ(read->text(0), "first");
        ASSERT_TRUE(writing->commit());

        const auto duplicate = run(*connection, "INSERT INTO parents VALUES (2, 'second')");
        ASSERT_FALSE(duplicate.has_value());
        EXPECT_TRUE(duplicate.error().is_constraint(db::kSqliteConstraintUnique)) << duplicate.error().display();
        const auto orphan = run(*connection, "INSERT INTO children VALUES (7)");
        ASSERT_FALSE(orphan.has_value());
        EXPECT_EQ(orphan.error().extended_code, 787) << orphan.error().display();  // a foreign key
    }
    auto reopened = db::Connection::open(path, options);
    ASSERT_TRUE(reopened.has_value()) << reopened.error().display();
    auto read = reopened->prepare("SELECT name FROM parents WHERE id = 1");
    ASSERT_TRUE(read.has_value()) << read.error().display();
    ASSERT_TRUE(read->step_row());
    EXPECT_EQ(read->text(0), "second");
    EXPECT_EQ(reopened->integrity_check(), "ok");
}

TEST(WindowsLibraries, BrotliRoundTripsAndRefusesACutStream) {
    std::string bytes;
    for (int i = 0; bytes.size() < (1u << 20); ++i) bytes += "<p>line " + std::to_string(i % 977) + "</p>\n";
    const auto compressed = assets::brotli_compress(bytes);
    ASSERT_TRUE(compressed.has_value());
    EXPECT_LT(compressed->size(), bytes.size() / 10);
    const auto stored = [](std::string_view text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    EXPECT_EQ(assets::brotli_decompress(stored(*compressed)), bytes);
    EXPECT_EQ(assets::brotli_decompress(stored(std::string_view(*compressed).substr(0, compressed->size() / 2))),
              std::nullopt);
}

// libpng's simplified interface, as the support screenshot uses it, writing and reading back.
TEST(WindowsLibraries, APngImageRoundTripsThroughMemory) {
    constexpr png_uint_32 kWidth = 3, kHeight = 2;
    std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37);
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = kWidth;
    out.height = kHeight;
    out.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    ASSERT_TRUE(png_image_write_to_memory(&out, nullptr, &size, 0, pixels.data(), 0, nullptr)) << out.message;
    std::vector<std::uint8_t> encoded(size);
    ASSERT_TRUE(png_image_write_to_memory(&out, encoded.data(), &size, 0, pixels.data(), 0, nullptr)) << out.message;
    EXPECT_EQ(std::string(encoded.begin(), encoded.begin() + 8), "\x89PNG\r\n\x1a\n");

    png_image in{};
    in.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&in, encoded.data(), size)) << in.message;
    EXPECT_EQ(in.width, kWidth);
    EXPECT_EQ(in.height, kHeight);
    in.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(in));
    ASSERT_TRUE(png_image_finish_read(&in, nullptr, decoded.data(), 0, nullptr)) << in.message;
    EXPECT_EQ(decoded, pixels);
}

}  // namespace
}  // namespace lumenook_desktop_lib
