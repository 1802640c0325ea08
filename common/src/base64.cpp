#include "common/base64.hpp"

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace lumenook::common {

namespace {

// The platform's codec on whole, already checked text: the number of bytes written, -1 on failure.
// Decoding counts the padding as zero bytes.
int encode_block(char* out, std::string_view bytes) {
#ifdef _WIN32
    DWORD size = static_cast<DWORD>(4 * ((bytes.size() + 2) / 3) + 1);
    if (!CryptBinaryToStringA(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()),
                              CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, out, &size))
        return -1;
    return static_cast<int>(size);
#else
    return EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), reinterpret_cast<const unsigned char*>(bytes.data()),
                           static_cast<int>(bytes.size()));
#endif
}

int decode_block(char* out, std::string_view text) {
#ifdef _WIN32
    DWORD size = static_cast<DWORD>(text.size() / 4 * 3);
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(out), &size, nullptr, nullptr))
        return -1;
    // Windows leaves the padding out; count it back in as the other codec does.
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=') ++pad;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
    return static_cast<int>(size + pad);
#else
    return EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out), reinterpret_cast<const unsigned char*>(text.data()),
                           static_cast<int>(text.size()));
#endif
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    if (bytes.empty()) return {};
    // Sized once, with the byte more for the terminator both codecs write: growing the string by that
    // byte afterwards would copy the whole text into a buffer of twice its size (40 MiB more at the
    // peak of a 30 MiB upload).
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = encode_block(out.data(), bytes);
    out.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        // "=" only in the last two places, and nothing but "=" after the first one.
        const bool padding = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
        if (!alphabet && !padding) return std::nullopt;
    }
    std::string out(text.size() / 4 * 3, '\0');
    if (text.empty()) return out;
    const int n = decode_block(out.data(), text);
    if (n < 0) return std::nullopt;
    // The decoder counts the padding as zero bytes.
    std::size_t pad = 0;
    if (text.back() == '=') ++pad;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

}  // namespace lumenook::common
