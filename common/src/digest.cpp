#include "common/digest.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/err.h>
#include <openssl/evp.h>
#endif

#include <fmt/format.h>

namespace lumenook::common {

namespace {

constexpr std::size_t digest_size(DigestAlgorithm algorithm) { return algorithm == DigestAlgorithm::Sha1 ? 20 : 32; }

#ifdef _WIN32
std::string status_failure(std::string_view call, NTSTATUS status) {
    return fmt::format("{} failed: 0x{:08x}", call, static_cast<ULONG>(status));
}
#else
// The newest queued reason is this call's.
std::string openssl_failure(std::string_view call) {
    return fmt::format("{} failed: 0x{:x}", call, ERR_peek_last_error());
}
#endif

}  // namespace

struct Digest::State {
    DigestAlgorithm algorithm = DigestAlgorithm::Sha256;
    std::optional<std::string> failure;  // the first refused update
#ifdef _WIN32
    BCRYPT_ALG_HANDLE provider = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash) BCryptDestroyHash(hash);
        if (provider) BCryptCloseAlgorithmProvider(provider, 0);
    }
#else
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{nullptr, &EVP_MD_CTX_free};
#endif
};

Digest::Digest(std::unique_ptr<State> state) : state_(std::move(state)) {}
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

tl::expected<Digest, std::string> Digest::start(DigestAlgorithm algorithm) {
    auto state = std::make_unique<State>();
    state->algorithm = algorithm;
#ifdef _WIN32
    const wchar_t* name = algorithm == DigestAlgorithm::Sha1 ? BCRYPT_SHA1_ALGORITHM : BCRYPT_SHA256_ALGORITHM;
    const NTSTATUS opened = BCryptOpenAlgorithmProvider(&state->provider, name, nullptr, 0);
    if (!BCRYPT_SUCCESS(opened)) return tl::unexpected(status_failure("BCryptOpenAlgorithmProvider", opened));
    // The system keeps the hash object's memory itself.
    const NTSTATUS created = BCryptCreateHash(state->provider, &state->hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(created)) return tl::unexpected(status_failure("BCryptCreateHash", created));
#else
    state->context.reset(EVP_MD_CTX_new());
    if (!state->context) return tl::unexpected(openssl_failure("EVP_MD_CTX_new"));
    const EVP_MD* type = algorithm == DigestAlgorithm::Sha1 ? EVP_sha1() : EVP_sha256();
    if (EVP_DigestInit_ex(state->context.get(), type, nullptr) != 1) {
        return tl::unexpected(openssl_failure("EVP_DigestInit_ex"));
    }
#endif
    return Digest(std::move(state));
}

void Digest::update(std::span<const std::byte> bytes) {
    if (!state_ || state_->failure) return;
#ifdef _WIN32
    // The call takes at most 4 GiB at a time.
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), std::numeric_limits<ULONG>::max());
        auto* input = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data()));
        const NTSTATUS hashed = BCryptHashData(state_->hash, input, static_cast<ULONG>(piece), 0);
        if (!BCRYPT_SUCCESS(hashed)) {
            state_->failure = status_failure("BCryptHashData", hashed);
            return;
        }
        bytes = bytes.subspan(piece);
    }
#else
    if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) {
        state_->failure = openssl_failure("EVP_DigestUpdate");
    }
#endif
}

tl::expected<std::string, std::string> Digest::finish() {
    if (!state_) return tl::unexpected(std::string("the digest was already finished"));
    const auto state = std::move(state_);
    if (state->failure) return tl::unexpected(std::move(*state->failure));
    std::string value(digest_size(state->algorithm), '\0');
#ifdef _WIN32
    const NTSTATUS finished = BCryptFinishHash(state->hash, reinterpret_cast<PUCHAR>(value.data()),
                                               static_cast<ULONG>(value.size()), 0);
    if (!BCRYPT_SUCCESS(finished)) return tl::unexpected(status_failure("BCryptFinishHash", finished));
#else
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state->context.get(), reinterpret_cast<unsigned char*>(value.data()), &length) != 1 ||
        length != value.size()) {
        return tl::unexpected(openssl_failure("EVP_DigestFinal_ex"));
    }
#endif
    return value;
}

tl::expected<std::string, std::string> digest_of(DigestAlgorithm algorithm, std::string_view bytes) {
    auto digest = Digest::start(algorithm);
    if (!digest) return tl::unexpected(std::move(digest.error()));
    digest->update(bytes);
    return digest->finish();
}

std::string lower_hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0f];
    }
    return out;
}

}  // namespace lumenook::common
