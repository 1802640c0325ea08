#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumenook::common {

// The well-formed UTF-8 sequence that starts at `pos` (below text.size()): its length in bytes, with
// its code point in `code_point`; 0 when the bytes there are not one (a stray continuation byte, an
// overlong form, a surrogate, a value above U+10FFFF, a cut-off sequence).
inline std::size_t decode_utf8_sequence(std::string_view text, std::size_t pos, char32_t& code_point) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
        code_point = c;
        return 1;
    }
    std::size_t len;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (pos + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(text[pos + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    code_point = cp;
    return len;
}

// True when `text` is well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
inline bool is_valid_utf8(std::string_view text) {
    char32_t code_point;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = decode_utf8_sequence(text, i, code_point);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// `bytes` as well-formed UTF-8: each maximal part of an ill-formed sequence becomes one U+FFFD, so a
// character cut at a chunk boundary shows as replacement characters on both sides.
inline std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        std::size_t taken = 1;
        while (len != 0 && taken < len && i + taken < bytes.size()) {
            const auto cc = static_cast<unsigned char>(bytes[i + taken]);
            const bool fits = taken == 1 ? (cc >= lo && cc <= hi) : (cc & 0xC0) == 0x80;
            if (!fits) break;
            ++taken;
        }
        if (len != 0 && taken == len) out.append(bytes.substr(i, len));
        else out += "\xEF\xBF\xBD";
        i += taken;
    }
    return out;
}

// True when `text` is empty or only white space (space, tab, CR, LF, FF, VT).
inline bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

}  // namespace lumenook::common
