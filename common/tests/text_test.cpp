#include "common/text.hpp"

#include <gtest/gtest.h>

namespace lumenook::common::text {
namespace {

using lumenook::common::case_fold;

TEST(CaseFold, FoldsLetterCaseAcrossScripts) {
    struct Case {
        const char* a;
        const char* b;
    };
    for (const auto& c : {Case{"CONTINUE", "Continue"}, Case{"STRASSE", "Straße"}, Case{"ΣΊΣΥΦΟΣ", "σίσυφος"},
                          Case{"", ""}}) {
        EXPECT_EQ(case_fold(c.a), case_fold(c.b)) << c.a;
    }
    EXPECT_NE(case_fold("Continue"), case_fold("Cancel"));
    EXPECT_EQ(case_fold("OK"), "ok");
}

TEST(Text, CharacterProperties) {
    struct Case {
        char32_t c;
        bool white_space, alphabetic, numeric, control;
    };
    const Case cases[] = {
        {U'\t', true, false, false, true},   {U'\r', true, false, false, true},   {U' ', true, false, false, false},
        {0x85, true, false, false, true},    {0xA0, true, false, false, false},   {0x2003, true, false, false, false},
        {0x00, false, false, false, true},   {0x7F, false, false, false, true},   {0x9F, false, false, false, true},
        {U'a', false, true, false, false},   {U'Z', false, true, false, false},   {0xFC, false, true, false, false},
        {0x0141, false, true, false, false}, {0x4E2D, false, true, false, false}, {U'7', false, false, true, false},
        {0x0663, false, false, true, false},  // Arabic-Indic three (Nd)
        {0x2163, false, true, true, false},   // Roman numeral four (Nl, also Alphabetic)
        {0x00BD, false, false, true, false},  // one half (No)
        {U',', false, false, false, false},  {U'\'', false, false, false, false}, {U'-', false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
        EXPECT_EQ(is_white_space(c.c), c.white_space);
        EXPECT_EQ(is_alphabetic(c.c), c.alphabetic);
        EXPECT_EQ(is_numeric(c.c), c.numeric);
        EXPECT_EQ(is_letter_or_digit(c.c), c.alphabetic || c.numeric);
        EXPECT_EQ(is_control(c.c), c.control);
    }
}

TEST(Text, FullLowerCaseMappingOneCharacterAtATime) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"DOE, JANE", "doe, jane"},
        {"\u00DCBER", "\u00FCber"},
        {"\u0141UKASZ", "\u0142ukasz"},
        {"\u0130", "i\u0307"},             // one capital gives two characters
        {"\u03A3\u03A3", "\u03C3\u03C3"},  // no final-sigma context
        {"123 \u4E2D", "123 \u4E2D"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_lowercase(c.in), c.out) << c.in;
}

TEST(Text, FullUpperCaseMappingOfOneCharacter) {
    struct Case {
        char32_t in;
        std::string out;
    };
    const Case cases[] = {{U'd', "D"}, {U'7', "7"}, {U'\u00E9', "\u00C9"}, {U'\u00DF', "SS"}, {U'\uFB01', "FI"}, {U'\u4E2D', "\u4E2D"}};
    for (const auto& c : cases) {
        std::string out;
        append_uppercase(out, c.in);
        EXPECT_EQ(out, c.out) << static_cast<std::uint32_t>(c.in);
    }
}

TEST(Text, Utf8DecodingReplacesWhatIsNotUtf8) {
    EXPECT_EQ(decode_utf8("a\u00FC\u20AC\U0001F600"), U"a\u00FC\u20AC\U0001F600");
    EXPECT_EQ(decode_utf8("\xFF" "a"), U"\uFFFD" "a");
    EXPECT_EQ(decode_utf8("\xC3"), U"\uFFFD");                // cut off
    EXPECT_EQ(decode_utf8("\xC0\xAF"), U"\uFFFD\uFFFD");      // overlong
    EXPECT_EQ(decode_utf8("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");  // a surrogate
    EXPECT_EQ(utf8_lossy("ok \xFF end"), "ok \uFFFD end");
    EXPECT_EQ(utf8_lossy("\u00FC\u20AC"), "\u00FC\u20AC");
    EXPECT_EQ(encode_utf8(U"\u00FC\U0001F600"), "\u00FC\U0001F600");
}

TEST(Text, Utf16UnpairedSurrogatesBecomeTheReplacementCharacter) {
    EXPECT_EQ(utf16_to_utf8(u"Doe \u00FC"), "Doe \u00FC");
    EXPECT_EQ(utf16_to_utf8(u"\U0001F600"), "\U0001F600");
    const char16_t lone_lead[] = {u'a', 0xD83D, u'b', 0};
    EXPECT_EQ(utf16_to_utf8(lone_lead), "a\uFFFDb");
    const char16_t lone_trail[] = {0xDE00, 0};
    EXPECT_EQ(utf16_to_utf8(lone_trail), "\uFFFD");
    const char16_t reversed[] = {0xDE00, 0xD83D, 0};
    EXPECT_EQ(utf16_to_utf8(reversed), "\uFFFD\uFFFD");
}

TEST(Text, TrimAndLetterTests) {
    EXPECT_EQ(trim_white_space(" \t\u00A0Doe, Jane\u0085 \r\n"), "Doe, Jane");
    EXPECT_EQ(trim_white_space("\u3000\u2003"), "");
    EXPECT_EQ(trim_white_space(""), "");
    EXPECT_EQ(trim_white_space(std::string_view("\0x\0", 3)), std::string_view("\0x\0", 3));  // NUL is not white space
    EXPECT_TRUE(has_letter_or_digit("--7--"));
    EXPECT_TRUE(has_letter_or_digit("\u00E9"));
    EXPECT_FALSE(has_letter_or_digit(" ,.'-() "));
    EXPECT_FALSE(has_letter_or_digit(""));
}

}  // namespace
}  // namespace lumenook::common::text
