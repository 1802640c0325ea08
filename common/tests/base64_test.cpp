#include "common/base64.hpp"

#include <gtest/gtest.h>

namespace lumenook::common {

TEST(Base64, StandardAlphabetWithPadding) {
    struct Case { std::string in, out; };
    for (const auto& c : std::vector<Case>{{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                           {"\xfb\xff\xfe", "+//+"}}) {
        EXPECT_EQ(base64_encode(c.in), c.out) << c.in;
    }
}

}  // namespace lumenook::common
