#pragma once
// SHA-1 and SHA-256 by the platform's provider (OpenSSL; on Windows the system's own, CNG), of bytes in
// memory or of a stream fed piece by piece. A failure is text naming the call that refused and its code.
//
// Threading: a Digest belongs to the thread that feeds it; the free functions keep no state.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace lumenook::common {

enum class DigestAlgorithm { Sha1, Sha256 };

class Digest {
public:
    static tl::expected<Digest, std::string> start(DigestAlgorithm algorithm);
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    ~Digest();

    // A failure here is kept and reported by finish().
    void update(std::span<const std::byte> bytes);
    void update(std::string_view bytes) { update(std::as_bytes(std::span(bytes.data(), bytes.size()))); }
    // The digest's bytes (20 for SHA-1, 32 for SHA-256) of everything fed; the object is spent afterwards.
    tl::expected<std::string, std::string> finish();

private:
    struct State;
    explicit Digest(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The digest's bytes of `bytes`.
tl::expected<std::string, std::string> digest_of(DigestAlgorithm algorithm, std::string_view bytes);

// Bytes as lower-case hexadecimal, two digits each.
std::string lower_hex(std::string_view bytes);

}  // namespace lumenook::common
