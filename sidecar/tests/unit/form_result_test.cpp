#include "lumenook_desktop/automation/drake/form_result.hpp"

#include <gtest/gtest.h>

namespace drake = lumenook_desktop::automation::drake;

namespace {

struct RecordCase {
    const char* outcome;
    std::optional<std::string> error;
    int written, skipped, failed;
    std::optional<std::string> detail;
    std::vector<std::string> errors;
};

TEST(FormResult, RecordCountsEachKnownOutcomeAndIgnoresOthers) {
    const std::vector<RecordCase> cases = {
        {"written", std::nullopt, 1, 0, 0, "written", {}},
        {"skipped", std::nullopt, 0, 1, 0, "skipped", {}},
        {"failed", "bad date", 0, 0, 1, "failed: bad date", {"txtDOB: bad date"}},
        {"failed", std::nullopt, 0, 0, 1, "failed: write failed, and Drake gave no reason",
         {"txtDOB: write failed, and Drake gave no reason"}},
        {"Written", std::nullopt, 0, 0, 0, std::nullopt, {}},
        {"poisoned", "x", 0, 0, 0, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        drake::FormResult result;
        result.record(c.outcome, "txtDOB", c.error);
        EXPECT_EQ(result.fields_written, c.written) << c.outcome;
        EXPECT_EQ(result.fields_skipped, c.skipped) << c.outcome;
        EXPECT_EQ(result.fields_failed, c.failed) << c.outcome;
        EXPECT_EQ(result.errors, c.errors) << c.outcome;
        if (c.detail) {
            EXPECT_EQ(result.details.at("txtDOB"), *c.detail);
        } else {
            EXPECT_TRUE(result.details.empty()) << c.outcome;
        }
    }
}

TEST(FormResult, ListMissIsSkippedWithWarning) {
    drake::FormResult result;
    result.record_list_miss("filing_status", "Widow", "cboFS");
    EXPECT_EQ(result.fields_skipped, 1);
    EXPECT_EQ(result.details.at("cboFS"), "not in Drake's list");
    EXPECT_EQ(result.list_misses, (std::vector<drake::ListMiss>{{"filing_status", "Widow"}}));
    EXPECT_EQ(result.warnings, (std::vector<std::string>{"filing_status: the value is not in Drake's list"}));
    EXPECT_TRUE(result.success());
}

TEST(FormResult, MergeJoinsCountsAndKeepsOwnPauseFields) {
    drake::FormResult mine;
    mine.record("written", "a");
    mine.record("written", "b");
    mine.user_pause_required = true;
    mine.pause_phase = drake::PAUSE_PHASE_POST_FIELD_WRITE;
    mine.rejected_mapping_id = "m1";
    mine.pause_raised_monotonic = 12.5;
    mine.active_data_id = "old";
    mine.active_group_index = 0;

    drake::FormResult other;
    other.record("failed", "b", "refused");
    other.record("skipped", "c");
    other.add_warning("w");
    other.completed_row_indices = {3};
    other.completed_data_ids = {"d3"};
    other.active_data_id = "d4";
    other.active_group_index = 4;
    other.pause_dialog = drake::dialogs::BlockingDialog{.rule_id = "unknown_modal"};
    other.pause_phase = drake::PAUSE_PHASE_POST_RUN_CLOSE;
    other.last_written_mapping_id = "m9";
    other.add_error("gone", /*is_retryable=*/false);
    other.commits = {{.mapping_id = "m5", .at = {}}};

    mine.merge(other);
    EXPECT_EQ(mine.fields_written, 2);
    EXPECT_EQ(mine.fields_failed, 1);
    EXPECT_EQ(mine.fields_skipped, 1);
    EXPECT_EQ(mine.details.at("b"), "failed: refused");
    EXPECT_EQ(mine.errors, (std::vector<std::string>{"b: refused", "gone"}));
    EXPECT_EQ(mine.warnings, (std::vector<std::string>{"w"}));
    EXPECT_EQ(mine.completed_row_indices, (std::vector<int>{3}));
    EXPECT_EQ(mine.completed_data_ids, (std::vector<std::string>{"d3"}));
    ASSERT_EQ(mine.commits.size(), 1u);  // what a Help window seen later is blamed by
    EXPECT_EQ(mine.commits[0].mapping_id, "m5");
    EXPECT_EQ(mine.active_data_id, "d4");
    EXPECT_EQ(mine.active_group_index, 4);
    EXPECT_FALSE(mine.retryable);
    // Own pause fields untouched.
    EXPECT_TRUE(mine.user_pause_required);
    EXPECT_FALSE(mine.pause_dialog.has_value());
    EXPECT_EQ(mine.pause_phase, "post_field_write");
    EXPECT_EQ(mine.rejected_mapping_id, "m1");
    EXPECT_FALSE(mine.last_written_mapping_id.has_value());
    EXPECT_EQ(mine.pause_raised_monotonic, 12.5);
}

TEST(FormResult, NotRetryableStaysSo) {
    drake::FormResult result;
    result.add_error("fatal", false);
    result.add_error("transient");
    drake::FormResult retryable_other;
    retryable_other.add_error("again");
    result.merge(retryable_other);
    EXPECT_FALSE(result.retryable);
    EXPECT_FALSE(result.success());
}

// What leaves the sidecar of a long list: the first fifty entries, each cut to 500 characters, and
// a closing line that counts the rest.
TEST(FormResult, ListsLeaveTheSidecarBoundedWithACountOfWhatWasLeftOut) {
    const auto numbered = [](std::size_t n) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back("txt" + std::to_string(i) + ": Control not found");
        return out;
    };
    const struct {
        std::size_t entries;
        std::size_t listed;
        std::optional<std::string> closing;
    } cases[] = {
        {0, 0, std::nullopt},
        {50, 50, std::nullopt},
        {51, 51, "... and 1 more not listed"},
        {10000, 51, "... and 9950 more not listed"},
    };
    for (const auto& c : cases) {
        const auto listed = drake::listed_messages(numbered(c.entries));
        ASSERT_EQ(listed.size(), c.listed) << c.entries;
        if (c.closing) {
            EXPECT_EQ(listed.back(), *c.closing);
        }
        if (!listed.empty()) {
            EXPECT_EQ(listed.front(), "txt0: Control not found");
        }
    }

    const std::string long_text(600, 'x');
    EXPECT_EQ(drake::cut_message(long_text), std::string(500, 'x') + "...");
    EXPECT_EQ(drake::cut_message(std::string(500, 'x')), std::string(500, 'x'));
    // Cut between characters, never inside one.
    std::string accents;
    for (int i = 0; i < 501; ++i) accents += "\u00e9";
    std::string kept;
    for (int i = 0; i < 500; ++i) kept += "\u00e9";
    EXPECT_EQ(drake::cut_message(accents), kept + "...");
    EXPECT_EQ(drake::listed_messages({long_text}), std::vector<std::string>{std::string(500, 'x') + "..."});
}

}  // namespace
