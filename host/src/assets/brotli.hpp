#pragma once
// Brotli (RFC 7932) for the embedded front end: the build step compresses, the host decompresses.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumenook_desktop_lib::assets {

// Compressed at the highest quality; fails only when the encoder does.
std::optional<std::string> brotli_compress(std::string_view bytes);

// The whole decompressed stream; none for a stream that is corrupt, ends early or has bytes after
// its end.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stored);

}  // namespace lumenook_desktop_lib::assets
