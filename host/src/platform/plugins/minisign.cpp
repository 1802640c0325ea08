#include "platform/plugins/minisign.hpp"

#include <memory>
#include <optional>
#include <vector>

#include <common/base64.hpp>
#include <openssl/evp.h>

namespace lumenook_desktop_lib::platform::plugins {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool ed25519_verify(std::string_view public_key, std::string_view signature, std::string_view message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
                                    public_key.size()),
        EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
    std::string digest(64, '\0');
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_blake2b512(),
                   nullptr) != 1 ||
        size != 64) {
        return std::nullopt;
    }
    return digest;
}

tl::unexpected<std::string> failure(std::string why) { return tl::unexpected("The update's signature " + std::move(why)); }

}  // namespace

tl::expected<void, std::string> verify_minisign(std::string_view data, std::string_view public_key_file,
                                                std::string_view signature_file) {
    // The public key: an optional comment line, then "Ed" + key id (8) + key (32) in Base64.
    std::optional<std::string> key;
    for (const auto line : lines_of(public_key_file)) {
        if (line.empty() || line.starts_with(kUntrusted)) continue;
        key = lumenook::common::base64_decode(line);
        break;
    }
    if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0) return failure("key of this build is not a minisign public key");

    const auto lines = lines_of(signature_file);
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
        return failure("is not a minisign signature");
    }
    const auto signature = lumenook::common::base64_decode(lines[1]);
    const auto global = lumenook::common::base64_decode(lines[3]);
    if (!signature || signature->size() != 74 || !global || global->size() != 64) {
        return failure("is not a minisign signature");
    }
    const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
    if (signature->compare(2, 8, *key, 2, 8) != 0) return failure("was made with another key");
    const std::string_view public_key = std::string_view(*key).substr(10, 32);
    const std::string_view sig = std::string_view(*signature).substr(10, 64);

    std::string message;
    if (algorithm == "ED") {
        auto digest = blake2b512(data);
        if (!digest) return failure("could not be checked");
        message = std::move(*digest);
    } else if (algorithm == "Ed") {
        message = std::string(data);
    } else {
        return failure("uses an unknown algorithm");
    }
    if (!ed25519_verify(public_key, sig, message)) return failure("does not verify with the configured key");
    // The trusted comment is signed together with the signature.
    const std::string trusted = std::string(sig) + std::string(lines[2].substr(kTrusted.size()));
    if (!ed25519_verify(public_key, *global, trusted)) return failure("has a tampered trusted comment");
    return {};
}

tl::expected<void, std::string> verify_minisign_base64(std::string_view data, std::string_view public_key_base64,
                                                       std::string_view signature_base64) {
    const auto key = lumenook::common::base64_decode(public_key_base64);
    if (!key) return failure("key of this build is not Base64");
    const auto signature = lumenook::common::base64_decode(signature_base64);
    if (!signature) return failure("is not Base64");
    return verify_minisign(data, *key, *signature);
}

}  // namespace lumenook_desktop_lib::platform::plugins
