#include "common/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lumenook::common {

TEST(Base64, StandardAlphabetWithPadding) {
    struct Case { std::string in, out; };
    for (const auto& c : std::vector<Case>{{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                           {"\xfb\xff\xfe", "+//+"}}) {
        EXPECT_EQ(base64_encode(c.in), c.out) << c.in;
    }
}

// A large text is made in one buffer of its own size: the text of an upload is tens of megabytes.
TEST(Base64, ALargeEncodingIsHeldInABufferOfItsOwnSize) {
    const std::string bytes(3u << 20, '\x5a');
    const auto text = base64_encode(bytes);
    ASSERT_EQ(text.size(), 4u << 20);
    EXPECT_EQ(text.substr(0, 8), "WlpaWlpa");
    EXPECT_LE(text.capacity(), text.size() + 16);
}

TEST(Base64, DecodesWhatItEncodesAndRefusesMalformedText) {
    struct Case { std::string in; std::optional<std::string> out; };
    for (const auto& c : std::vector<Case>{{"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"},
                                           {"+//+", "\xfb\xff\xfe"}, {"AA==", std::string(1, '\0')},
                                           {"Zg=", std::nullopt}, {"Z===", std::nullopt}, {"Zg=a", std::nullopt},
                                           {"Zm9v!A==", std::nullopt}}) {
        EXPECT_EQ(base64_decode(c.in), c.out) << c.in;
    }
}

}  // namespace lumenook::common
