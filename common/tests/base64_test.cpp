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
