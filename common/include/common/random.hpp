#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumenook::common {

// Cryptographically strong random bytes (OpenSSL's RAND_bytes; the system's generator on Windows).
std::vector<unsigned char> random_bytes(std::size_t count);
// `byte_count` random bytes as lower-case hex (twice as many characters).
std::string random_hex(std::size_t byte_count);
// `byte_count` random bytes as URL-safe base64 without padding.
std::string random_urlsafe(std::size_t byte_count);
// A random (version 4) UUID in its lower-case 8-4-4-4-12 form.
std::string uuid_v4();
// True when `text` is a UUID in the 8-4-4-4-12 hex form (either case).
bool is_uuid(std::string_view text);

}  // namespace lumenook::common
