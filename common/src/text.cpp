#include "common/text.hpp"

#include "common/utf8.hpp"

#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdint>

namespace lumenook::common {

std::string case_fold(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

namespace text {

// u_isUWhiteSpace and u_isUAlphabetic read the same White_Space and Alphabetic bits as
// u_hasBinaryProperty does, without its table of every binary property, which would take normalisation,
// emoji and bidi data into the Windows build's ICU as well.
bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    return u_isUAlphabetic(static_cast<UChar32>(c));
}

bool is_numeric(char32_t c) {
    if (c < 0x80) return c >= U'0' && c <= U'9';
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_letter_or_digit(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

char32_t next_code_point(std::string_view text, std::size_t& pos) {
    char32_t code_point;
    const std::size_t len = decode_utf8_sequence(text, pos, code_point);
    if (len == 0) {
        ++pos;
        return kReplacementCharacter;
    }
    pos += len;
    return code_point;
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) out.push_back(next_code_point(text, pos));
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t start = pos;
        const char32_t c = next_code_point(bytes, pos);
        if (c == kReplacementCharacter && pos - start == 1) append_utf8(out, c);
        else out.append(bytes.substr(start, pos - start));
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (U16_IS_LEAD(unit) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
            append_utf8(out, static_cast<char32_t>(U16_GET_SUPPLEMENTARY(unit, text[i + 1])));
            ++i;
        } else if (U16_IS_SURROGATE(unit)) {
            append_utf8(out, kReplacementCharacter);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

namespace {

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// One character through ICU's full case mapping, without context; the simple mapping when the full
// one fails.
void append_case_mapped(std::string& out, char32_t c, CaseMapping map, UChar32 (*simple)(UChar32)) {
    UChar source[2];
    int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
    // Full mappings are at most three UTF-16 units long; 8 leaves room.
    UChar mapped[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = map(mapped, 8, source, source_length, "", &status);
    if (U_FAILURE(status) || length > 8) {
        append_utf8(out, static_cast<char32_t>(simple(static_cast<UChar32>(c))));
        return;
    }
    out += utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(mapped), static_cast<std::size_t>(length)));
}

}  // namespace

void append_lowercase(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c));
        return;
    }
    append_case_mapped(out, c, u_strToLower, u_tolower);
}

void append_uppercase(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c >= U'a' && c <= U'z' ? c - (U'a' - U'A') : c));
        return;
    }
    append_case_mapped(out, c, u_strToUpper, u_toupper);
}

std::string to_lowercase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) append_lowercase(out, next_code_point(text, pos));
    return out;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t start = text.size();
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t at = pos;
        if (!is_white_space(next_code_point(text, pos))) {
            if (start == text.size()) start = at;
            end = pos;
        }
    }
    if (start == text.size()) return text.substr(0, 0);
    return text.substr(start, end - start);
}

bool has_letter_or_digit(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (is_letter_or_digit(next_code_point(text, pos))) return true;
    }
    return false;
}

std::string escape_control_characters(std::string_view text) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    std::size_t plain = 0;  // start of the run of characters not yet copied
    const auto flush = [&](std::size_t end) { out.append(text.substr(plain, end - plain)); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C1 controls are U+0080..U+009F, in UTF-8 0xC2 followed by 0x80..0x9F.
        const bool c1 = c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
        if (c >= 0x20 && c != 0x7F && !c1) continue;
        flush(i);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            const auto code = c1 ? static_cast<unsigned char>(text[++i]) : c;  // a C1 character by its code
            out += "\\x";
            out += kHex[code >> 4];
            out += kHex[code & 0xF];
        }
        plain = i + 1;
    }
    flush(text.size());
    return out;
}

}  // namespace text
}  // namespace lumenook::common
