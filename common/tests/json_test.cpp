#include "common/json.hpp"

#include <algorithm>

#include <gtest/gtest.h>

using namespace lumenook::common;

TEST(StrictJson, DuplicateKeysRefusedOnlyWhenAsked) {
    const std::string text = R"({"a":1,"b":{"c":1,"c":2}})";
    EXPECT_TRUE(parse_json(text).has_value());
    const auto strict = parse_json(text, {.refuse_duplicate_keys = true});
    ASSERT_FALSE(strict.has_value());
    EXPECT_NE(strict.error().message.find("\"c\""), std::string::npos);
    // The same key in sibling objects is not a duplicate.
    EXPECT_TRUE(parse_json(R"([{"c":1},{"c":2}])", {.refuse_duplicate_keys = true}).has_value());
}

TEST(StrictJson, TellsIntegersFromFloats) {
    const auto v = parse_json(R"({"i":3,"f":3.0,"n":-2,"s":"3"})");
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(is_json_integer((*v)["i"]));
    EXPECT_TRUE(is_json_integer((*v)["n"]));
    EXPECT_FALSE(is_json_integer((*v)["f"]));
    EXPECT_FALSE(is_json_integer((*v)["s"]));
    EXPECT_EQ(json_type_name((*v)["f"]), "number");
    EXPECT_EQ(json_type_name((*v)["i"]), "integer");
}

TEST(StrictJson, MalformedTextIsAnErrorValue) {
    for (const char* text : {"", "{", "{\"a\":}", "[1,]", "nul", "{\"a\":1} trailing"}) {
        EXPECT_FALSE(parse_json(text).has_value()) << text;
    }
}

TEST(StrictJson, OrderedKeepsWireOrder) {
    const auto v = parse_ordered_json(R"({"z":1,"a":2})");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->dump(), R"({"z":1,"a":2})");
}

TEST(StrictJson, ErrorTextsNeverCarryTheInputsBytes) {
    const std::string long_key(100, 'k');
    for (const std::string& text :
         {std::string("{\"a\": \"\xff\xfe\"}"), std::string("{\"a\": tru\xe9}"), std::string("[\"\x01secret\"]"),
          std::string("{\"secret-value\": }"), "{\"" + long_key + "\":1,\"" + long_key + "\":2}",
          std::string("{\"\xc3\xa9\":1,\"\xc3\xa9\":2}")}) {
        const auto parsed = parse_json(text, {.refuse_duplicate_keys = true});
        ASSERT_FALSE(parsed.has_value()) << text;
        const auto& message = parsed.error().message;
        EXPECT_TRUE(std::all_of(message.begin(), message.end(), [](char c) { return c >= 0x20 && c < 0x7f; }))
            << message;
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
        EXPECT_LT(message.size(), 200u) << message;
    }
    // A duplicate key is named, escaped to ASCII.
    EXPECT_EQ(parse_json("{\"\xc3\xa9\":1,\"\xc3\xa9\":2}", {.refuse_duplicate_keys = true}).error().message,
              "duplicate key \"\\u00e9\"");
}

TEST(StrictJson, NestingIsRefusedPastItsLimit) {
    const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_TRUE(parse_json(nested(256)).has_value());
    for (const auto& text : {nested(257), nested(100000), "{\"a\":" + nested(300) + "}"}) {
        const auto deep = parse_ordered_json(text);
        ASSERT_FALSE(deep.has_value());
        EXPECT_EQ(deep.error().message, "nesting deeper than 256 levels");
    }
    // Brackets inside strings are text.
    EXPECT_TRUE(parse_json("[\"" + std::string(300, '[') + "\\\"\"]").has_value());
}

TEST(StrictJson, ObjectsNamingAKeyTwiceCanBeReadAsNull) {
    const auto v = parse_ordered_json(R"({"a":{"c":1,"c":2},"b":[{"d":1},{"d":1,"d":1}],"e":{"c":1}})",
                                      {.null_objects_with_duplicate_keys = true});
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->dump(), R"({"a":null,"b":[{"d":1},null],"e":{"c":1}})");
    const auto top = parse_json(R"({"a":1,"a":2})", {.null_objects_with_duplicate_keys = true});
    ASSERT_TRUE(top.has_value());
    EXPECT_TRUE(top->is_null());
}
