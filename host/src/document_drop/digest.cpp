#include "document_drop/digest.hpp"

#include <vector>

#include <common/digest.hpp>

namespace lumenook_desktop_lib::document_drop {

using lumenook::common::Digest;
using lumenook::common::DigestAlgorithm;

struct Sha256::State {
    tl::expected<Digest, std::string> digest = Digest::start(DigestAlgorithm::Sha256);
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::byte> bytes) {
    if (state_->digest) state_->digest->update(bytes);
}

tl::expected<std::string, std::string> Sha256::hex_digest() {
    if (!state_->digest) return tl::unexpected(state_->digest.error());
    auto value = state_->digest->finish();
    if (!value) return tl::unexpected(std::move(value.error()));
    return lumenook::common::lower_hex(*value);
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.hex_digest().value_or(std::string());
}

platform::FsResult<std::string> sha256_of(platform::ReadableFile& file) {
    Sha256 digest;
    std::vector<std::byte> buffer(1 << 16);
    for (;;) {
        auto read = file.read(buffer);
        if (!read) return tl::unexpected(read.error());
        if (*read == 0) break;
        digest.update(std::span<const std::byte>(buffer.data(), *read));
    }
    auto hex = digest.hex_digest();
    if (!hex) return tl::unexpected(platform::FsError::other(std::move(hex.error())));
    return std::move(*hex);
}

}  // namespace lumenook_desktop_lib::document_drop
