#include <common/assign_or_return.hpp>

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Failure {
    std::string text;
};

tl::expected<int, std::string> number(bool ok) {
    if (!ok) return tl::unexpected(std::string("no number"));
    return 7;
}

tl::expected<std::unique_ptr<int>, std::string> boxed(bool ok) {
    if (!ok) return tl::unexpected(std::string("no box"));
    return std::make_unique<int>(3);
}

Failure as_failure(std::string text) { return Failure{"mapped: " + text}; }

// Declares, assigns to an existing variable, moves a value that cannot be copied.
tl::expected<int, std::string> sum(bool first, bool second) {
    LUMENOOK_ASSIGN_OR_RETURN(const int a, number(first));
    int b = 0;
    LUMENOOK_ASSIGN_OR_RETURN(b, number(second));
    LUMENOOK_ASSIGN_OR_RETURN(auto box, boxed(true));
    return a + b + *box;
}

tl::expected<int, Failure> mapped(bool ok) {
    LUMENOOK_ASSIGN_OR_RETURN(auto value, number(ok), as_failure);
    LUMENOOK_ASSIGN_OR_RETURN(auto box, boxed(ok), [](const std::string& e) { return Failure{"lambda: " + e}; });
    return value + *box;
}

TEST(AssignOrReturn, TakesTheValueOrLeavesWithTheFirstError) {
    EXPECT_EQ(sum(true, true), 17);
    EXPECT_EQ(sum(false, true).error(), "no number");
    EXPECT_EQ(sum(true, false).error(), "no number");
}

TEST(AssignOrReturn, MapsTheErrorWhenAskedAndEvaluatesTheExpressionOnce) {
    EXPECT_EQ(mapped(true), 10);
    EXPECT_EQ(mapped(false).error().text, "mapped: no number");

    int calls = 0;
    auto counted = [&]() -> tl::expected<int, std::string> {
        ++calls;
        return 1;
    };
    auto body = [&]() -> tl::expected<int, std::string> {
        LUMENOOK_ASSIGN_OR_RETURN(auto one, counted());
        return one;
    };
    EXPECT_EQ(body(), 1);
    EXPECT_EQ(calls, 1);
}

}  // namespace
