#include "lumenook_desktop/automation/drake/field_outcomes.hpp"

#include <gtest/gtest.h>

#include "lumenook_desktop/automation/drake/completion.hpp"
#include "lumenook_desktop/automation/drake/fields/disabled_fields.hpp"
#include "lumenook_desktop/automation/drake/fields/stall.hpp"

namespace {

namespace drake = lumenook_desktop::automation::drake;
namespace fields = drake::fields;
using lumenook_desktop::contracts::ExecutableField;

ExecutableField outcome_field(const std::string& mapping_id, const std::string& auto_id, const std::string& value = "") {
    return {.mapping_id = mapping_id, .auto_id = auto_id, .control_type = "Edit", .value = value};
}

TEST(FieldOutcomes, AListMissIsSkippedPoisonedAndReportedAndAnEmptyReasonIsNamed) {
    drake::PoisonedFieldLog poisoned;
    poisoned.set_active_form("1040");
    drake::FormResult result;
    drake::record_outcomes(result,
                           {{outcome_field("w2.state", "cboState", "ZZ"), "failed",
                             std::string(drake::fields::NO_MATCHING_ITEM) + " 'ZZ'"},
                            {outcome_field("w2.wages", "txtWages"), "failed", std::string()},
                            {outcome_field("w2.ein", "txtEin"), "written", std::nullopt}},
                           poisoned);
    EXPECT_EQ(result.fields_skipped, 1);
    EXPECT_EQ(result.fields_failed, 1);
    EXPECT_EQ(result.fields_written, 1);
    EXPECT_EQ(result.details["cboState"], "not in Drake's list");
    EXPECT_EQ(result.errors, (std::vector<std::string>{"txtWages: write failed, and Drake gave no reason"}));
    EXPECT_TRUE(poisoned.for_form("1040").contains("w2.state"));
    EXPECT_EQ(result.last_written_mapping_id, "w2.ein");
    EXPECT_FALSE(drake::is_list_miss(std::nullopt));
}

TEST(Completion, GroupsCompleteOnceAndRowsCountAsCompleteOnlyWithEvidence) {
    drake::FormResult result;
    lumenook_desktop::contracts::DesktopFieldGroup group;
    group.source_data_ids = {"doc-1", "doc-1", "3"};
    drake::record_group_completion(result, 3, group);
    drake::record_group_completion(result, 3, group);
    EXPECT_EQ(result.completed_row_indices, (std::vector<int>{3}));
    EXPECT_EQ(result.completed_data_ids, (std::vector<std::string>{"3", "doc-1"}));

    struct Case {
        drake::RowCounts counts;
        bool complete;
    };
    for (const auto& c : std::vector<Case>{{{.written = 0, .skipped = 6, .field_count = 6}, true},
                                           {{.written = 0, .skipped = 5, .field_count = 6}, false},
                                           {{.field_count = 0}, false},
                                           {{.written = 1, .field_count = 6}, true},
                                           {{.written = 3, .failed = 1, .field_count = 6}, false},
                                           {{.written = 3, .errors = 1, .field_count = 6}, false}})
        EXPECT_EQ(drake::grid_row_is_complete(c.counts), c.complete)
            << c.counts.written << "/" << c.counts.skipped << "/" << c.counts.field_count;
}

TEST(DisabledFields, SpouseFieldsOnASingleReturnGetTheFilingStatusSentenceOthersThePlainOne) {
    const auto refused = [](const std::string& id) {
        return fields::FieldOutcome{outcome_field(id, id), "failed", std::string(fields::DISABLED_FIELD_ERROR)};
    };
    const auto spouse = fields::explain_disabled_fields(
        {{outcome_field("taxpayer.filing_status", "txtStatus", "2"), "skipped", std::string("1")},
         refused("spouse.first_name"), refused("spouse.ssn")});
    ASSERT_TRUE(spouse);
    EXPECT_EQ(*spouse,
              "Lumenook tried to fill 2 spouse field(s), but this return's filing status is 1 (Single), so Drake has the "
              "spouse fields switched off. Lumenook expected 2 (Married Filing Jointly) and left the filing status alone "
              "because it was already set. Change the filing status in Drake if it is wrong, then press Resume.");
    EXPECT_EQ(fields::explain_disabled_fields({refused("spouse.first_name"), refused("w2.box12")}),
              "Drake has these fields switched off on this screen, so Lumenook could not fill them: spouse.first_name, "
              "w2.box12. Check the screen in Drake, then press Resume.");
    EXPECT_EQ(fields::explain_disabled_fields({}), std::nullopt);
    EXPECT_EQ(fields::_describe_status(std::nullopt), "not set");
    EXPECT_EQ(fields::_describe_status(" 7 "), "7");
}

TEST(FieldBudgets, TextBoxesGetTheEditBudgetAndOtherControlsTenSecondsUnlessTheBudgetIsOverridden) {
    EXPECT_DOUBLE_EQ(fields::_stall_budget_for("Edit", 3.0), 3.0);
    EXPECT_DOUBLE_EQ(fields::_stall_budget_for("ComboBox", 3.0), 10.0);
    EXPECT_DOUBLE_EQ(fields::_stall_budget_for("CheckBox", 1.5), 1.5);
    EXPECT_EQ(fields::stall_message(3.0), "Field write did not complete within 3.0s");
}

}  // namespace
