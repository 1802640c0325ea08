#pragma once
// Unicode text on UTF-8 strings, with ICU behind it: case folding for comparing labels, the character
// properties that name, folder and record rules test (White_Space, Alphabetic, the numeric categories
// Nd, Nl and No, control characters), full lower-case mapping, UTF-8 decoding and encoding, and the
// lossy conversions that turn a path or a byte string into text (an unpaired UTF-16 surrogate or an
// invalid UTF-8 sequence becomes U+FFFD).
//
// Everything here is a pure function over its arguments: no state, safe from any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumenook::common {

// Full Unicode case folding (ICU's default folding): "CONTINUE", "Continue" and "continue" fold alike,
// and so do "STRASSE" and "Straße". For comparing labels without regard to letter case, not for display.
std::string case_fold(std::string_view text);

namespace text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Unicode White_Space (U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, ...).
bool is_white_space(char32_t c);
// Unicode Alphabetic.
bool is_alphabetic(char32_t c);
// General category Nd, Nl or No.
bool is_numeric(char32_t c);
// Alphabetic or numeric: what the rules call "a letter or digit" (ASCII letters and digits included).
bool is_letter_or_digit(char32_t c);
// U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t c);

// The code point that starts at `pos`, moving `pos` past it. An invalid or cut-off sequence gives
// U+FFFD and moves one byte. `pos` must be below text.size().
char32_t next_code_point(std::string_view text, std::size_t& pos);
// The code points of `text`, decoded as next_code_point does.
std::u32string decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);

// `bytes` as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// UTF-16 as UTF-8 text, each unpaired surrogate replaced by U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// The full lower-case mapping of one character, on its own (no context, so a capital sigma becomes
// the ordinary small sigma); one character may give several (U+0130 gives "i" and U+0307).
void append_lowercase(std::string& out, char32_t c);
// Every character of `text` lower-cased as append_lowercase does.
std::string to_lowercase(std::string_view text);
// The full upper-case mapping of one character, on its own; one character may give several
// ("ß" gives "SS").
void append_uppercase(std::string& out, char32_t c);

// `text` without White_Space at either end.
std::string_view trim_white_space(std::string_view text);
// True when some character of `text` is a letter or digit.
bool has_letter_or_digit(std::string_view text);

// `text` with its control characters written as escapes ("\n", "\r", "\t", and "\x1b" for the other
// C0 characters, DEL and the C1 ones, U+009B as "\x9b"), so that text from outside stays on its own log
// line and cannot steer a terminal. Everything else, backslashes and invalid UTF-8 included, is kept.
std::string escape_control_characters(std::string_view text);

}  // namespace text
}  // namespace lumenook::common
