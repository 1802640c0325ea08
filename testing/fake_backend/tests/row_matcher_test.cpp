// The stand-in back end's row matcher: plans walk the groups in order and never give a row twice,
// detail checks are judged by the sidecar's own identity rules.
#include "testing/row_matcher.hpp"

#include <gtest/gtest.h>

namespace {

using lumenook::testing::match_rows;
using lumenook::testing::record_list_for;
using nlohmann::json;
namespace contracts = lumenook_desktop::contracts;

contracts::DesktopRecordListConfig list(const std::string& mode) {
    contracts::DesktopRecordListConfig l;
    l.mode = mode;
    l.match_col_index = 1;
    l.match_field = "w2.employer_name";
    l.detail_match_fields = {"w2.employer_ein", "w2.employer_name"};
    return l;
}

json row(int index, std::vector<std::string> cells) {
    return {{"rowIndex", index}, {"cells", cells}};
}

json group(const std::string& id, const std::string& match) { return {{"dataId", id}, {"matchValue", match}}; }

TEST(RowMatcher, PlansWalkTheGroupsInOrderAndNeverGiveARowTwice) {
    struct Case {
        std::string name;
        std::string mode;
        json rows;
        json groups;
        json expected;  // (dataId, action, row or null) per group
    };
    const std::vector<Case> cases{
        {"an existing payer is opened, a new one created",
         "existing_forms",
         {row(0, {"", "BETA LLC"}), row(1, {"", "ACME INC"})},
         {group("A", "Acme Inc."), group("C", "GAMMA CO")},
         {{"A", "open_existing", 1}, {"C", "create_new", nullptr}}},
        {"two records of one payer take two rows",
         "existing_forms",
         {row(0, {"", "FIRST BANK"}), row(1, {"", "FIRST BANK"})},
         {group("X", "FIRST BANK"), group("Y", "FIRST BANK"), group("Z", "FIRST BANK")},
         {{"X", "open_existing", 0}, {"Y", "open_existing", 1}, {"Z", "create_new", nullptr}}},
        {"a grid's new record takes the first free blank row, never the placeholder",
         "grid_detail",
         {row(0, {"1", "ACME INC"}), row(1, {"2", "New Record"}), row(2, {"3", ""}), row(3, {"4", ""})},
         {group("C", "GAMMA CO"), group("A", "ACME INC"), group("D", "DELTA")},
         {{"C", "create_new", 2}, {"A", "open_existing", 0}, {"D", "create_new", 3}}},
        {"a grid without a free row leaves the row out", "inline_grid", {row(0, {"1", "ACME INC"})},
         {group("C", "GAMMA CO")}, {{"C", "create_new", nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = match_rows({{"formCode", "W2"}, {"groups", c.groups}, {"gridRows", c.rows}}, list(c.mode));
        ASSERT_EQ(answer["assignments"].size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const auto& a = answer["assignments"][i];
            EXPECT_EQ(a["dataId"], c.expected[i][0]);
            EXPECT_EQ(a["action"], c.expected[i][1]);
            EXPECT_EQ(a.value("targetRowIndex", json()), c.expected[i][2]);
        }
        EXPECT_FALSE(answer.contains("detailDecision"));
    }
}

TEST(RowMatcher, ADetailCheckIsJudgedByTheIdentityRules) {
    const json groups = {
        {{"dataId", "A"}, {"detailIdentityValues", {{"w2.employer_ein", "12-3456789"}, {"w2.employer_name", "ACME INC"}}}},
        {{"dataId", "B"}, {"detailIdentityValues", {{"w2.employer_ein", "98-7654321"}, {"w2.employer_name", "BETA LLC"}}}}};
    const auto ask = [&](json live) {
        return match_rows({{"formCode", "W2"},
                           {"groups", groups},
                           {"gridRows", json::array()},
                           {"detailCheck", {{"dataId", "A"}, {"liveValues", live}, {"identityOnly", false}}}},
                          list("existing_forms"))["detailDecision"];
    };
    const auto own = ask({{"w2.employer_ein", "123456789"}, {"w2.employer_name", "Acme Incorporated"}});
    EXPECT_EQ(own["blank"], false);
    EXPECT_EQ(own["matches"], json::parse(R"([{"dataId":"A","tier":"id","rewriteFields":[]}])"));
    const auto other = ask({{"w2.employer_ein", "98-7654321"}, {"w2.employer_name", "BETA LLC"}});
    EXPECT_EQ(other["matches"][0]["dataId"], "B");
    EXPECT_EQ(other["differences"].size(), 2u);
    EXPECT_EQ(other["differences"][0]["kind"], "id");
    EXPECT_EQ(ask({{"w2.employer_ein", ""}, {"w2.employer_name", "  "}})["blank"], true);
}

TEST(RowMatcher, TheRecordListComesFromTheFormItsScreenLookupOrAParentScreen) {
    const json record_list = {{"mode", "existing_forms"}, {"grid", {{"type", "automationId"}, {"value", "G"}}},
                              {"matchColIndex", 2},       {"matchField", "k1.name"}};
    const json k1 = {{"navTarget", {{"type", "automationId"}, {"value", "btnK1P"}}}, {"recordList", record_list}};
    const json k199 = {{"navTarget", {{"type", "automationId"}, {"value", "btnK199"}}},
                       {"parentScreens", {{"K1P", k1}}}};
    const std::vector<json> forms{{{"formCode", "K199"}, {"screen", k199}}};
    const auto parent = record_list_for(forms, {}, "K1P");
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->match_col_index, 2);
    EXPECT_FALSE(record_list_for(forms, {}, "K199"));
    EXPECT_TRUE(record_list_for({}, {{"K1P", {{"screen", k1}}}}, "K1P"));
    EXPECT_FALSE(record_list_for(forms, {}, "W2"));
}

}  // namespace
