#include "document_drop/digest.hpp"

#include <array>
#include <vector>

#include <openssl/evp.h>

namespace lumenook_desktop_lib::document_drop {

struct Sha256::State {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    // Without a context (out of memory) the digest is empty text, which matches no stored checksum.
    if (state_->context && EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1) state_->context.reset();
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::byte> bytes) {
    if (state_->context) EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size());
}

std::string Sha256::hex_digest() {
    if (!state_->context) return {};
    std::array<unsigned char, EVP_MAX_MD_SIZE> value{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context.get(), value.data(), &length);
    state_->context.reset();
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += kDigits[value[i] >> 4];
        out += kDigits[value[i] & 0x0f];
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.hex_digest();
}

platform::FsResult<std::string> sha256_file_hex(platform::FileSystem& fs, const std::filesystem::path& path) {
    auto file = fs.open_read(path, platform::Links::DoNotFollow);
    if (!file) return tl::unexpected(file.error());
    Sha256 digest;
    std::vector<std::byte> buffer(1 << 16);
    for (;;) {
        auto read = (*file)->read(buffer);
        if (!read) return tl::unexpected(read.error());
        if (*read == 0) break;
        digest.update(std::span<const std::byte>(buffer.data(), *read));
    }
    return digest.hex_digest();
}

}  // namespace lumenook_desktop_lib::document_drop
