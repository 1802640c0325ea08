#pragma once
// SHA-256 as Document Drop writes it: 64 lower-case hexadecimal digits, of bytes in memory, of a stream
// fed piece by piece, or of a file read through the file-system seam (common/digest.hpp computes it).
//
// Threading: a Sha256 belongs to the thread that feeds it; the free functions keep no state.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::document_drop {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::byte> bytes);
    void update(std::string_view bytes) { update(std::as_bytes(std::span(bytes.data(), bytes.size()))); }
    // The digest of everything fed so far, or the provider's failure; the object is spent afterwards.
    tl::expected<std::string, std::string> hex_digest();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Empty text when the provider fails, which matches no stored checksum.
std::string sha256_hex(std::string_view bytes);
// The digest of what is left to read of an open file, or the read failure (the provider's as Other).
platform::FsResult<std::string> sha256_of(platform::ReadableFile& file);

}  // namespace lumenook_desktop_lib::document_drop
