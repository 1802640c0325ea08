#include "common/random.hpp"
#include "common/http_status.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace lumenook::common;

TEST(Random, UuidsAreVersionFourAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto id = uuid_v4();
        ASSERT_TRUE(is_uuid(id)) << id;
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_FALSE(is_uuid("not-a-uuid"));
    EXPECT_FALSE(is_uuid("123e4567-e89b-12d3-a456-42661417400g"));
}

TEST(Random, TokenLengths) {
    EXPECT_EQ(random_hex(16).size(), 32u);
    EXPECT_EQ(random_urlsafe(32).size(), 43u);
    EXPECT_EQ(random_urlsafe(32).find_first_of("+/="), std::string::npos);
    EXPECT_NE(random_hex(16), random_hex(16));
}

TEST(HttpStatus, DisplayForms) {
    const std::pair<int, const char*> cases[] = {
        {409, "409 Conflict"},
        {200, "200 OK"},
        {422, "422 Unprocessable Entity"},
        {500, "500 Internal Server Error"},
        {599, "599 <unknown status code>"},
        {299, "299 <unknown status code>"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(http_status_display(code), text);
}
