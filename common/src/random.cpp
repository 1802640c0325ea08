#include "common/random.hpp"

#include "common/base64url.hpp"
#include "common/digest.hpp"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/rand.h>
#endif

#include <cctype>
#include <stdexcept>

namespace lumenook::common {

std::vector<unsigned char> random_bytes(std::size_t count) {
    std::vector<unsigned char> out(count);
#ifdef _WIN32
    const bool filled = count == 0 || BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(count),
                                                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG));
#else
    const bool filled = count == 0 || RAND_bytes(out.data(), static_cast<int>(count)) == 1;
#endif
    if (!filled) {
        // Without the system's random source no token can be trusted; nothing sensible can go on.
        throw std::runtime_error("random source unavailable");
    }
    return out;
}

std::string random_hex(std::size_t byte_count) {
    const auto bytes = random_bytes(byte_count);
    return lower_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string random_urlsafe(std::size_t byte_count) {
    const auto bytes = random_bytes(byte_count);
    return base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string uuid_v4() {
    auto b = random_bytes(16);
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 0xF]);
    }
    return out;
}

bool is_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace lumenook::common
