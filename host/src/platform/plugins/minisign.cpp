#include "platform/plugins/minisign.hpp"

#include <memory>
#include <optional>
#include <vector>

#include <common/base64.hpp>
#include <fmt/format.h>

#ifdef _WIN32
#include <gcrypt.h>
#else
#include <openssl/err.h>
#include <openssl/evp.h>
#endif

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

constexpr std::size_t kBlake2b512Size = 64;

// Windows has no OpenSSL: there libgcrypt checks the signature and computes the prehash.
#ifdef _WIN32

std::string gcrypt_failure(std::string_view call, gcry_error_t error) {
    return fmt::format("{} failed: {} ({})", call, static_cast<unsigned>(gcry_err_code(error)), gcry_strerror(error));
}

// The library wants its version checked once before any other call; it is thread-safe from then on.
// Nothing secret is held here, so its secure memory stays off.
tl::expected<void, std::string> gcrypt_ready() {
    static const std::optional<std::string> failure = []() -> std::optional<std::string> {
        if (!gcry_check_version(GCRYPT_VERSION)) {
            return fmt::format("gcry_check_version failed: the library is {}, older than {}",
                               gcry_check_version(nullptr), GCRYPT_VERSION);
        }
        if (const auto error = gcry_control(GCRYCTL_DISABLE_SECMEM, 0)) return gcrypt_failure("gcry_control", error);
        if (const auto error = gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0)) {
            return gcrypt_failure("gcry_control", error);
        }
        return std::nullopt;
    }();
    if (failure) return tl::unexpected(*failure);
    return {};
}

struct SexpFree {
    void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpFree>;

// An S-expression from `format` with binary (%b) arguments, each a length and its bytes.
template <class... Args>
tl::expected<Sexp, std::string> build_sexp(const char* format, Args... args) {
    gcry_sexp_t sexp = nullptr;
    if (const auto error = gcry_sexp_build(&sexp, nullptr, format, args...)) {
        return tl::unexpected(gcrypt_failure("gcry_sexp_build", error));
    }
    return Sexp(sexp);
}

int length_of(std::string_view bytes) { return static_cast<int>(bytes.size()); }

// Whether the signature holds; a failure when the check could not be made.
tl::expected<bool, std::string> ed25519_verify(std::string_view public_key, std::string_view signature,
                                               std::string_view message) {
    if (auto ready = gcrypt_ready(); !ready) return tl::unexpected(ready.error());
    auto key = build_sexp("(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))", length_of(public_key),
                          public_key.data());
    if (!key) return tl::unexpected(key.error());
    auto data = build_sexp("(data(flags eddsa)(hash-algo sha512)(value %b))", length_of(message), message.data());
    if (!data) return tl::unexpected(data.error());
    const auto r = signature.substr(0, 32);
    const auto s = signature.substr(32);
    auto sig = build_sexp("(sig-val(eddsa(r %b)(s %b)))", length_of(r), r.data(), length_of(s), s.data());
    if (!sig) return tl::unexpected(sig.error());
    const auto error = gcry_pk_verify(sig->get(), data->get(), key->get());
    if (!error) return true;
    if (gcry_err_code(error) == GPG_ERR_BAD_SIGNATURE) return false;
    return tl::unexpected(gcrypt_failure("gcry_pk_verify", error));
}

tl::expected<std::string, std::string> blake2b512(std::string_view data) {
    if (auto ready = gcrypt_ready(); !ready) return tl::unexpected(ready.error());
    std::string digest(kBlake2b512Size, '\0');
    gcry_buffer_t input{};
    input.size = input.len = data.size();
    input.data = const_cast<char*>(data.data());
    if (const auto error = gcry_md_hash_buffers(GCRY_MD_BLAKE2B_512, 0, digest.data(), &input, 1)) {
        return tl::unexpected(gcrypt_failure("gcry_md_hash_buffers", error));
    }
    return digest;
}

#else

std::string openssl_failure(std::string_view call) {
    return fmt::format("{} failed: 0x{:x}", call, ERR_peek_last_error());
}

// Whether the signature holds; a failure when the check could not be made.
tl::expected<bool, std::string> ed25519_verify(std::string_view public_key, std::string_view signature,
                                               std::string_view message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
                                    public_key.size()),
        EVP_PKEY_free);
    if (!key) return tl::unexpected(openssl_failure("EVP_PKEY_new_raw_public_key"));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx) return tl::unexpected(openssl_failure("EVP_MD_CTX_new"));
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return tl::unexpected(openssl_failure("EVP_DigestVerifyInit"));
    }
    const int verified = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                                          message.size());
    if (verified == 1) return true;
    if (verified != 0) return tl::unexpected(openssl_failure("EVP_DigestVerify"));
    // A signature that does not hold leaves its reason queued; it is answered here.
    ERR_clear_error();
    return false;
}

tl::expected<std::string, std::string> blake2b512(std::string_view data) {
    std::string digest(kBlake2b512Size, '\0');
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_blake2b512(),
                   nullptr) != 1 ||
        size != kBlake2b512Size) {
        return tl::unexpected(openssl_failure("EVP_Digest"));
    }
    return digest;
}

#endif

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
        if (!digest) return failure("could not be checked: " + digest.error());
        message = std::move(*digest);
    } else if (algorithm == "Ed") {
        message = std::string(data);
    } else {
        return failure("uses an unknown algorithm");
    }
    const auto verified = ed25519_verify(public_key, sig, message);
    if (!verified) return failure("could not be checked: " + verified.error());
    if (!*verified) return failure("does not verify with the configured key");
    // The trusted comment is signed together with the signature.
    const std::string trusted = std::string(sig) + std::string(lines[2].substr(kTrusted.size()));
    const auto comment_verified = ed25519_verify(public_key, *global, trusted);
    if (!comment_verified) return failure("could not be checked: " + comment_verified.error());
    if (!*comment_verified) return failure("has a tampered trusted comment");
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
