#include "common/digest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumenook::common {

namespace {

// A mebibyte with every byte value in it, zero included.
std::string patterned_mebibyte() {
    std::string bytes(std::size_t{1} << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7) % 251);
    return bytes;
}

}  // namespace

// The same table runs in both builds, so the two providers are held to one set of answers (computed
// with the system's sha256sum and sha1sum).
TEST(Digest, KnownVectorsWholeAndFedInUnevenPieces) {
    struct Case {
        std::string name;
        DigestAlgorithm algorithm;
        std::string input;
        std::string hex;
    };
    const std::vector<Case> cases = {
        {"empty", DigestAlgorithm::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", DigestAlgorithm::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"1 MiB", DigestAlgorithm::Sha256, patterned_mebibyte(),
         "e76e4c02227083fd12207b7bc85287bb9e02a618fed3bd8eab1bc2daeda2fb53"},
        {"SHA-1 empty", DigestAlgorithm::Sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"SHA-1 1 MiB of a", DigestAlgorithm::Sha1, std::string(std::size_t{1} << 20, 'a'),
         "454027d64e3b855735552d42230eea1cbd645fa0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto whole = digest_of(c.algorithm, c.input);
        ASSERT_TRUE(whole.has_value()) << whole.error();
        EXPECT_EQ(lower_hex(*whole), c.hex);

        auto fed = Digest::start(c.algorithm);
        ASSERT_TRUE(fed.has_value()) << fed.error();
        std::string_view rest = c.input;
        for (std::size_t piece = 1; !rest.empty(); piece = piece * 3 + 1) {
            const auto part = rest.substr(0, piece);
            fed->update(part);
            rest.remove_prefix(part.size());
        }
        const auto streamed = fed->finish();
        ASSERT_TRUE(streamed.has_value()) << streamed.error();
        EXPECT_EQ(*streamed, *whole);
        EXPECT_FALSE(fed->finish().has_value()) << "a finished digest is spent";
    }
}

TEST(Digest, LowerHexWritesTwoDigitsPerByte) {
    EXPECT_EQ(lower_hex(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
    EXPECT_EQ(lower_hex(""), "");
}

}  // namespace lumenook::common
