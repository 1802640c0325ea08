// The value and identity rules: money by whole dollars, identifiers by their visible digits, entity
// names by their normalised form, and which payload groups an open detail form holds.
#include "lumenook_desktop/automation/drake/entity_abbreviations.hpp"
#include "lumenook_desktop/automation/drake/entity_name_normaliser.hpp"
#include "lumenook_desktop/automation/drake/identity_match.hpp"
#include "lumenook_desktop/automation/drake/value_match.hpp"
#include "simulated_drake.hpp"

namespace {

using namespace sidecar_test;
namespace vm = drake::value_match;
namespace names = drake::entity_name_normaliser;
namespace im = drake::identity_match;
using lumenook_desktop::contracts::DesktopFieldGroup;
using lumenook_desktop::contracts::DesktopRecordListConfig;

TEST(ValueMatch, PullForwardComparison) {
    const struct {
        const char* form;
        const char* document;
        bool same;
    } cases[] = {
        {"2068.50", "2069", true},           {"2068.49", "2069", false},
        {"-2.5", "-3", true},                {"$1,234", "1234", true},
        {"(1234)", "1234", true},            {"0", "-0.4", true},
        {"XXX-XX-6789", "123456789", true},  {"XXX-XX-6789", "123451234", false},
        {"***-**-6789", "123-45-6789", true}, {"\u2022\u2022\u2022\u20226789", "123456789", true},
        {"123456789", "6789", true},         {"1234", "123456789", false},
        {"XX-XX", "123456789", false},       // no digit to compare: no identifier answer, and not a number
        {"ACME FINANCIAL  SERV", "Acme Financial Services", true},  // cut at the field's length
        {"ACME", "", false},                 {"FIXED X INCOME", "fixed x income", true},
        {"08-11-2017", "08112017", false},
    };
    for (const auto& c : cases) EXPECT_EQ(vm::values_match_for_pull_forward(c.form, c.document), c.same) << c.form << " / " << c.document;
}

TEST(ValueMatch, IdentifierRuleAnswersOnlyWhereItApplies) {
    EXPECT_EQ(vm::private_id_match("XXX-XX-6789", "123456789"), true);
    EXPECT_EQ(vm::private_id_match("123456789", "4321"), false);
    // Prose holding an X is no masked identifier; too few visible digits give no answer.
    EXPECT_EQ(vm::private_id_match("MAXIMUM *", "XXX-XX-1234"), std::nullopt);
    EXPECT_EQ(vm::private_id_match("XXX-XX-X789", "123456789"), std::nullopt);
    EXPECT_EQ(vm::private_id_match("12345", "12345"), std::nullopt);

    EXPECT_TRUE(vm::is_placeholder_identifier("000-00-0000"));
    EXPECT_TRUE(vm::is_placeholder_identifier("999999999"));
    EXPECT_FALSE(vm::is_placeholder_identifier("99999999"));
    EXPECT_FALSE(vm::is_placeholder_identifier(std::nullopt));
}

TEST(ValueMatch, DecimalsRoundHalvesAwayFromZero) {
    const auto rounded = [](const char* text) {
        const auto d = vm::round_to_whole_dollars(*vm::parse_decimal(text));
        return (d.negative ? "-" : "") + d.integer + (d.fraction.empty() ? "" : "." + d.fraction);
    };
    EXPECT_EQ(rounded("2068.50"), "2069");
    EXPECT_EQ(rounded("2068.49"), "2068");
    EXPECT_EQ(rounded("-2.5"), "-3");
    EXPECT_EQ(rounded("-0.4"), "0");
    EXPECT_EQ(rounded("999.5"), "1000");
    EXPECT_EQ(rounded(".5"), "1");
    for (const char* bad : {"", "-", ".", "1e3", "1.2.3", "NaN", "12a"}) EXPECT_FALSE(vm::parse_decimal(bad)) << bad;
}

TEST(ValueMatch, NormalisationPerField) {
    const struct {
        const char* mapping_id;
        bool verify;
        vm::Normalisation expected;
    } cases[] = {
        {"payer.ein", false, "ein"},           {"div.reinvestment", false, "ein"},  // the letters ein anywhere
        {"w2.fed_id", false, "ein"},           {"dependent.ssn", false, "ein"},
        {"dependent.first_tin", false, "ein"}, {"payer.name", false, "name"},
        {"payer.payer_name", false, "name"},   {"sale.date_sold", false, "date"},
        {"sale.when_acquired", false, "date"}, {"payer.city", true, "verify"},
        {"payer.city", false, "name"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vm::normalize_strategy_for_field(c.mapping_id, c.verify, std::string("name"), std::string("verify")),
                  c.expected)
            << c.mapping_id;
    EXPECT_EQ(vm::normalize_strategy_for_field("payer.city", true, std::string("name"), std::nullopt), "name");

    EXPECT_EQ(vm::normalize_match_value("  12-3456789 ", std::string("ein")), "123456789");
    EXPECT_EQ(vm::normalize_match_value("Acme Bk, Inc.", std::string("name")), "acme bank incorporated");
    EXPECT_EQ(vm::normalize_match_value(std::nullopt, std::nullopt), "");
    EXPECT_TRUE(vm::values_match("Acme Division", "ACME DIV", std::string("name")));
    EXPECT_TRUE(vm::values_match("12-3456789", "123456789", std::string("ein")));
    EXPECT_TRUE(vm::values_match("2068.50", "2069", std::nullopt));
    EXPECT_FALSE(vm::values_match("Acme", "Zenith", std::string("name")));
}

TEST(EntityNames, NormalisationAndAgreement) {
    EXPECT_EQ(drake::entity_abbreviations::ENTITY_ABBREVIATIONS().size(), 31u);
    EXPECT_EQ(drake::entity_abbreviations::canonicalize_entity_name("first  natl. bk"), "FIRST NATIONAL BANK");
    EXPECT_EQ(names::normalise_entity_name("L L C"), "LLC");
    EXPECT_EQ(names::normalise_entity_name("The Acme Co"), "ACME");
    EXPECT_EQ(names::normalise_entity_name("Wells Fargo Bank, N.A."), "WELLS FARGO BANK");
    EXPECT_EQ(names::normalise_entity_name("First Bank National Association"), "FIRST BANK");
    EXPECT_EQ(names::normalise_entity_name("Smith & Sons"), "SMITH AND SONS");
    EXPECT_EQ(names::normalise_entity_name("THE"), "THE");
    EXPECT_EQ(names::normalise_entity_name(std::nullopt), "");

    EXPECT_EQ(names::entity_name_agreement("Acme Division", "ACME DIV"), names::NameAgreement::exact);
    EXPECT_EQ(names::entity_name_agreement("The Acme Co", "Acme"), names::NameAgreement::exact);
    EXPECT_EQ(names::entity_name_agreement("ABCDEFGH", "ABCDEFGH HOLDINGS"), names::NameAgreement::prefix);
    EXPECT_EQ(names::entity_name_agreement("ABCDEFG", "ABCDEFG HOLDINGS"), std::nullopt);  // 7 characters
    EXPECT_EQ(names::entity_name_agreement("", "Acme"), std::nullopt);
}

TEST(ValueMatch, AccountSuffixOfDrakesCompositeLabel) {
    const struct {
        const char* live;
        std::optional<std::string> account;
        bool matches;
    } cases[] = {
        {"SCHWAB*6789", "123456789", true},   {"SCHWAB * 6789 ", "ACCT-12-6789", true},
        {"SCHWAB*6789", "987654321", false},  {"SCHWAB 6789", "123456789", false},
        {"SCHWAB*789", "123456789", false},   {" *6789", "123456789", false},
        {"SCHWAB*6789", "789", false},        {"SCHWAB*6789", std::nullopt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(vm::drake_account_suffix_matches(c.live, c.account), c.matches) << c.live;
}

DesktopFieldGroup payer_group(std::string name, std::string ein, std::string account = "") {
    DesktopFieldGroup g;
    g.fields = {{.mapping_id = "payer.name", .value = std::move(name)}, {.mapping_id = "payer.ein", .value = std::move(ein)}};
    if (!account.empty()) g.fields.push_back({.mapping_id = "payer.account_number", .value = std::move(account)});
    return g;
}

TEST(IdentityMatch, WhichGroupsTheOpenDetailHolds) {
    LogCapture logs;
    DesktopRecordListConfig list;
    list.match_normalize = "name";
    const std::vector<std::string> match{"payer.name", "payer.ein"};
    const std::vector<DesktopFieldGroup> groups{payer_group("Acme Co", "12-3456789"), payer_group("Zenith Bank", "98-7654321"),
                                                payer_group("Acme Company", "")};
    const auto indices = [&](im::LiveValues live, const std::vector<std::string>& verify = {}) {
        return im::match_group_indices(list, groups, match, verify, live);
    };
    // Name and EIN agree: only the first group (the third has no EIN, its name agrees too).
    EXPECT_EQ(indices({{"payer.name", "ACME CO"}, {"payer.ein", "123456789"}}), (std::vector<std::size_t>{0, 2}));
    // The EIN alone carries it when the name disagrees, and that is logged without values.
    EXPECT_EQ(indices({{"payer.name", "ACME HOLDINGS"}, {"payer.ein", "12-3456789"}}), (std::vector<std::size_t>{0}));
    const auto log = logs.take();
    EXPECT_NE(log.find("INFO detail_matcher: identity accepted on the stable key alone; name field(s) disagree=[payer.name]"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("ACME"), std::string::npos);
    // The same disagreement without an agreeing EIN is refused.
    EXPECT_EQ(indices({{"payer.name", "ACME HOLDINGS"}}), (std::vector<std::size_t>{}));
    // A conflicting EIN settles it.
    EXPECT_EQ(indices({{"payer.name", "ACME CO"}, {"payer.ein", "55-5555556"}}), (std::vector<std::size_t>{2}));
    // A placeholder EIN is ignored on either side.
    EXPECT_EQ(indices({{"payer.name", "ZENITH BANK"}, {"payer.ein", "999999999"}}), (std::vector<std::size_t>{1}));
    // Nothing meaningful read: no match at all.
    EXPECT_EQ(indices({{"payer.name", "  "}, {"payer.ein", "__-_______"}}), (std::vector<std::size_t>{}));
    // A verify field the group lacks is passed over; one that disagrees refuses.
    EXPECT_EQ(indices({{"payer.name", "ZENITH BANK"}, {"payer.city", "RENO"}}, {"payer.city"}), (std::vector<std::size_t>{1}));
    auto with_city = groups;
    with_city[1].fields.push_back({.mapping_id = "payer.city", .value = "Elko"});
    EXPECT_EQ(im::match_group_indices(list, with_city, match, {"payer.city"}, {{"payer.name", "ZENITH BANK"}, {"payer.city", "RENO"}}),
              (std::vector<std::size_t>{}));
}

TEST(IdentityMatch, AccountSuffixAgreesAndWarnsWhenTheLabelsDiffer) {
    LogCapture logs;
    DesktopRecordListConfig list;
    list.match_normalize = "name";
    const std::vector<DesktopFieldGroup> groups{payer_group("Pershing LLC", "", "ACCT 556789"),
                                                payer_group("Other Broker", "", "111122223333")};
    const auto hits = im::match_group_indices(list, groups, {"payer.name"}, {}, {{"payer.name", "SCHWAB ONE*6789"}});
    EXPECT_EQ(hits, (std::vector<std::size_t>{0}));
    const auto log = logs.take();
    EXPECT_NE(log.find("WARNING detail_matcher: identity accepted on the account suffix; the labels differ mapping_id=payer.name"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("SCHWAB"), std::string::npos);
}

TEST(IdentityMatch, ReadsDescribedByShapeAndBlankDetail) {
    const im::LiveValues live{{"payer.name", "ACME"}, {"payer.ein", "  "}};
    const auto shapes = im::describe_identity_reads({"payer.name", "payer.ein", "payer.city"}, live);
    EXPECT_EQ(shapes.at("payer.name"), "len=4");
    EXPECT_EQ(shapes.at("payer.ein"), "EMPTY");
    EXPECT_EQ(shapes.at("payer.city"), "ABSENT");
    EXPECT_FALSE(im::detail_is_blank({"payer.name"}, live));
    EXPECT_TRUE(im::detail_is_blank({"payer.ein", "payer.city"}, {{"payer.ein", "__/__/____"}}));
}

}  // namespace
