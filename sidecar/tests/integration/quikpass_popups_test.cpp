// Drake's pop-ups in a QuikPass run through real processes: a value Drake refuses with its Help window
// (the run gets past it by itself when the job allows), the required-fields prompt that keeps the last
// screen from closing (one pause for the preparer, then the screen is left through the prompt's
// Cancel), and windows of another program that look the same and are left alone.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <common/clock.hpp>

#include "../support/quikpass_process_run.hpp"

namespace {

using lumenook_desktop::test_support::events_of_kind;
using lumenook_desktop::test_support::QuikPassProcessRun;
using lumenook_desktop::test_support::scenario_control;
using lumenook_desktop::test_support::values_of;
using nlohmann::json;

constexpr unsigned LAST_YEARS_DRAKE = 5150;

// The issues of one kind the stand-in got for a form, over all its last results.
std::vector<json> issues_of(const std::vector<json>& results, const std::string& form_code, const std::string& kind) {
    std::vector<json> out;
    for (const auto& r : results) {
        if (r.value("formCode", "") != form_code || !r.contains("issues")) continue;
        for (const auto& issue : r.at("issues"))
            if (issue.value("kind", "") == kind) out.push_back(issue);
    }
    return out;
}

// The report's windows of a process.
std::vector<json> windows_of_pid(const json& report, unsigned pid) {
    std::vector<json> out;
    for (const auto& w : report.at("windows"))
        if (w.value("pid", 0u) == pid) out.push_back(w);
    return out;
}

// Whether any recorded gesture was aimed at one of `windows`.
bool touched(const json& report, const std::vector<json>& windows) {
    std::set<long long> hwnds;
    for (const auto& w : windows) hwnds.insert(w.at("hwnd").get<long long>());
    for (const auto& e : report.at("events"))
        if (hwnds.count(e.value("hwnd", 0LL))) return true;
    return false;
}

// A second run of the same client under its own id and token.
json second_run_of(json run) {
    run["run_id"] = "7d9f2c1e-5b8a-4e3f-9c2d-1a6b8e4f0c54";
    run["token"] = "demo-run-token-2";
    return run;
}

// Drake refuses the date of birth, the last field the payload writes (typed and committed with TAB,
// so Drake answers before anything else is written); last year's Drake shows a Help window of the
// same shape.
void refused_birth_date(json& scenario, json& run) {
    scenario_control(scenario, "btnScreen1", "txtDob")["refuses"] = {"08112017"};
    auto& fields = run["forms"][0]["fields"];
    json dob;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (it->value("mappingId", "") == "taxpayer.dob") {
            dob = *it;
            fields.erase(it);
            break;
        }
    fields.push_back(dob);
    scenario["other_windows"] = {{{"pid", LAST_YEARS_DRAKE}, {"program", "Drake 2024 Tax Software"}, {"dialog", "data_entry_help"}}};
    run["job"]["autoTraversePopups"] = true;
}

// With automatic traversal the Help window is shut through its title bar, the refused box emptied and
// the form goes on; the refusal is reported. The value is poisoned for that run only: the next run
// (a new adapter) types it again, and Drake refuses it again.
TEST(QuikPassPopups, ARefusedValueIsGotPastInEachRunAndAnotherProgramsHelpStays) {
    QuikPassProcessRun t("refused", refused_birth_date);
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    auto status = t.wait_for();
    EXPECT_EQ(status.value("state", ""), "completed") << status.dump() << t.log();
    const auto first = t.paths.last_results(t.run_id());
    const auto rejected = issues_of(first, "1", "value_rejected");
    ASSERT_EQ(rejected.size(), 1u) << json(first).dump();
    EXPECT_EQ(rejected[0].at("value"), "08112017");
    EXPECT_EQ(t.paths.finished_forms(t.run_id()), (std::set<std::string>{"1", "W2"}));

    // The second run, on the same sidecar and the same Drake.
    const json second_run = second_run_of(t.run);
    t.paths.add_run(lumenook::testing::sidecar_run_from_json(second_run));
    t.start(second_run.at("run_id"), second_run.at("token"));
    status = t.wait_for();
    EXPECT_EQ(status.value("state", ""), "completed") << status.dump() << t.log();
    EXPECT_EQ(issues_of(t.paths.last_results(second_run.at("run_id")), "1", "value_rejected").size(), 1u);

    const auto report = t.report_after_exit();
    const auto& records = report.at("records").at("btnScreen1");
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records)
        EXPECT_EQ(values_of(record),
                  (std::map<std::string, std::string>{
                      {"txtDob", ""}, {"txtFirstName", "PETER"}, {"txtLastName", "QUILL"}, {"txtOccupation", "PILOT"}}));
    // Drake's Help was closed by its title bar, once a run; last year's is still open, untouched.
    int closed = 0;
    for (const auto& e : events_of_kind(report, "WindowClose"))
        if (e.value("hwnd", 0LL) != 0) ++closed;
    EXPECT_EQ(closed, 2);
    const auto others = windows_of_pid(report, LAST_YEARS_DRAKE);
    bool help_stays = false;
    for (const auto& w : others) help_stays = help_stays || w.value("title", "") == "Drake 2025 - Data Entry - Help";
    EXPECT_TRUE(help_stays) << report.at("windows").dump();
    EXPECT_FALSE(touched(report, others));
    EXPECT_EQ(events_of_kind(report, "RealInput").size(), 0u);
}

// Drake refuses a text box in the middle of the form: it answers only as the next write takes focus
// from it. The first name is followed by a box that is set; the last name by the date of birth, typed
// and committed with TAB, so that two commits would otherwise fall in one write.
TEST(QuikPassPopups, ARefusedValueInTheMiddleOfAFormIsBlamedAndTheFieldsAfterItKept) {
    const struct {
        const char* auto_id;
        const char* value;
        const char* words;  // how the issue names the field
    } cases[] = {{"txtFirstName", "PETER", "first name"}, {"txtLastName", "QUILL", "last name"}};
    for (const auto& c : cases) {
        QuikPassProcessRun t(std::string("refused-middle-") + c.auto_id, [&](json& scenario, json& run) {
            scenario_control(scenario, "btnScreen1", c.auto_id)["refuses"] = {c.value};
            run["job"]["autoTraversePopups"] = true;
        });
        ASSERT_TRUE(t.sidecar->listening()) << t.log();
        t.start();
        const auto status = t.wait_for();
        EXPECT_EQ(status.value("state", ""), "completed") << c.auto_id << status.dump() << t.log();
        const auto results = t.paths.last_results(t.run_id());
        const auto rejected = issues_of(results, "1", "value_rejected");
        ASSERT_EQ(rejected.size(), 1u) << c.auto_id << json(results).dump();
        EXPECT_EQ(rejected[0].at("value"), c.value);
        ASSERT_EQ(rejected[0].at("fields").size(), 1u);
        EXPECT_NE(rejected[0].at("fields")[0].get<std::string>().find(c.words), std::string::npos) << rejected[0].dump();
        EXPECT_TRUE(issues_of(results, "W2", "value_rejected").empty()) << json(results).dump();

        const auto report = t.report_after_exit();
        const auto& records = report.at("records").at("btnScreen1");
        ASSERT_EQ(records.size(), 1u);
        std::map<std::string, std::string> stored = {
            {"txtDob", "08-11-2017"}, {"txtFirstName", "PETER"}, {"txtLastName", "QUILL"}, {"txtOccupation", "PILOT"}};
        stored[c.auto_id] = "";
        EXPECT_EQ(values_of(records[0]), stored) << c.auto_id;
    }
}

// Posts /resume with `action` until the sidecar takes it (it refuses while Drake's dialog is still up
// or a timed-out write is still unwinding), at most 60 s.
bool resume_when_taken(QuikPassProcessRun& t, const std::string& action = "resume") {
    lumenook::common::RealClock clock;
    for (int i = 0; i < 600; ++i) {
        const auto reply = t.sidecar->post("/resume", {{"run_id", t.run_id()}, {"action", action}});
        if (reply && reply->status == 200) return true;
        clock.sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The results the stand-in got for a form.
std::vector<json> results_of(const std::vector<json>& results, const std::string& form_code) {
    std::vector<json> out;
    for (const auto& r : results)
        if (r.value("formCode", "") == form_code) out.push_back(r);
    return out;
}

// Drake refuses the occupation, the name screen's last text box: nothing takes the focus from it
// after it is typed, so only the run's own commit makes Drake answer.
void refused_last_box(json& scenario, json&) { scenario_control(scenario, "btnScreen1", "txtOccupation")["refuses"] = {"PILOT"}; }

// On the job's only form the refusal pauses that form; the run does not end completed with the Help
// window open.
TEST(QuikPassPopups, AValueRefusedInTheLastBoxOfTheLastFormPausesThatForm) {
    QuikPassProcessRun t("refused-last-box", [](json& scenario, json& run) {
        refused_last_box(scenario, run);
        run["forms"].erase(1);
        run["job"]["totalForms"] = 1;
    });
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    const auto paused = t.wait_for();
    ASSERT_EQ(paused.value("state", ""), "paused") << paused.dump() << t.log();
    EXPECT_EQ(paused.value("current_form", ""), "1") << paused.dump();
    const auto& dialog = paused.contains("blocking_dialog") ? paused.at("blocking_dialog") : json();
    EXPECT_EQ(dialog.is_object() ? dialog.value("rule_id", "") : "", "data_entry_help") << paused.dump();
    EXPECT_TRUE(t.paths.last_results(t.run_id()).empty());
    const auto cancelled = t.sidecar->post("/cancel", {{"run_id", t.run_id()}});
    ASSERT_TRUE(cancelled && cancelled->status == 200);
    EXPECT_EQ(t.wait_for({"cancelled", "completed", "completed_with_errors", "failed"}).value("state", ""), "cancelled");
}

// With a form after it the pause still belongs to the name screen, so the preparer's Skip leaves out
// that form, and the W-2s after it are entered.
TEST(QuikPassPopups, ASkipAfterARefusalInAFormsLastBoxSkipsThatFormAndTheNextIsFilled) {
    QuikPassProcessRun t("refused-last-box-skip", refused_last_box);
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    const auto paused = t.wait_for();
    ASSERT_EQ(paused.value("state", ""), "paused") << paused.dump() << t.log();
    EXPECT_EQ(paused.value("current_form", ""), "1") << paused.dump();
    const auto skipped = t.sidecar->post("/resume", {{"run_id", t.run_id()}, {"action", "skip"}});
    ASSERT_TRUE(skipped && skipped->status == 200) << (skipped ? skipped->body : "") << t.log();
    // The overlay polls on while the run takes the skip up: no poll may turn the answered dialog into
    // a pause of the next form.
    for (int i = 0; i < 40; ++i) (void)t.sidecar->get("/status");
    const auto ended = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled"});
    EXPECT_EQ(ended.value("state", ""), "completed_with_errors") << ended.dump() << t.log();
    // The name screen is reported skipped, not done; the W-2s are done.
    EXPECT_EQ(t.paths.finished_forms(t.run_id()), (std::set<std::string>{"W2"}));
    const auto results = t.paths.last_results(t.run_id());
    EXPECT_EQ(issues_of(results, "1", "skipped_by_you").size(), 1u) << json(results).dump();
    for (const auto& r : results_of(results, "1")) EXPECT_FALSE(r.value("success", true)) << r.dump();

    const auto report = t.report_after_exit();
    ASSERT_EQ(report.at("records").at("btnW2").size(), 2u) << report.at("records").dump();
    EXPECT_EQ(values_of(report.at("records").at("btnW2")[1]).at("W2_NAME"), "BETA LLC");
    EXPECT_EQ(values_of(report.at("records").at("btnScreen1").back()).at("txtOccupation"), "");
}

// Drake refuses the last name and the preparer skips the form at the pause: the form is reported as
// not done, and as written exactly the values Drake holds of it once the skip has closed the screen.
TEST(QuikPassPopups, AFormSkippedAtAPauseReportsWhatOfItDrakeHolds) {
    QuikPassProcessRun t("refused-skip", [](json& scenario, json&) {
        scenario_control(scenario, "btnScreen1", "txtLastName")["refuses"] = {"QUILL"};
    });
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    const auto paused = t.wait_for();
    ASSERT_EQ(paused.value("state", ""), "paused") << paused.dump() << t.log();
    const auto skipped = t.sidecar->post("/resume", {{"run_id", t.run_id()}, {"action", "skip"}});
    ASSERT_TRUE(skipped && skipped->status == 200) << (skipped ? skipped->body : "") << t.log();
    const auto ended = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled"});
    EXPECT_EQ(ended.value("state", ""), "completed_with_errors") << ended.dump() << t.log();
    const auto reported = results_of(t.paths.last_results(t.run_id()), "1");
    ASSERT_FALSE(reported.empty());
    const auto& last = reported.back();
    EXPECT_FALSE(last.value("success", true)) << last.dump();

    const auto report = t.report_after_exit();
    const auto stored = values_of(report.at("records").at("btnScreen1").back());
    const std::map<std::string, std::string> payload = {
        {"txtFirstName", "PETER"}, {"txtLastName", "QUILL"}, {"txtDob", "08-11-2017"}, {"txtOccupation", "PILOT"}};
    int held = 0;
    for (const auto& [aid, value] : payload) {
        const bool in_drake = stored.count(aid) && stored.at(aid) == value;
        held += in_drake;
        EXPECT_EQ(last.at("details").value(aid, "") == "written", in_drake) << aid << " " << last.dump() << json(stored).dump();
    }
    EXPECT_GE(held, 1) << json(stored).dump();
    EXPECT_EQ(last.value("fieldsWritten", -1), held) << last.dump();
}

// Drake refuses the first W-2's box 12 code in the sub-screen pass and the preparer skips the form:
// the second W-2 had its main tab written in the first pass, but not its box 12, so it is not
// reported finished (the back end would drop its box 12 values), and neither is the refused one.
TEST(QuikPassPopups, AW2SkippedInItsSubScreenPassReportsNoRowWhoseSubScreenWasNotWritten) {
    QuikPassProcessRun t("refused-box12-skip", [](json& scenario, json&) {
        scenario_control(scenario, "btnW2", "W2_12A_CODE")["refuses"] = {"D"};
    }, {.scenario_file = "quikpass_full.json", .run_file = "quikpass_full_run.json"});
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    const auto paused = t.wait_for();
    ASSERT_EQ(paused.value("state", ""), "paused") << paused.dump() << t.log();
    EXPECT_EQ(paused.value("current_form", ""), "W2") << paused.dump();
    ASSERT_TRUE(resume_when_taken(t, "skip")) << t.log();
    const auto ended = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled"});
    EXPECT_EQ(ended.value("state", ""), "completed_with_errors") << ended.dump() << t.log();
    const auto reported = results_of(t.paths.last_results(t.run_id()), "W2");
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back().value("completedDataIds", std::vector<std::string>{}), std::vector<std::string>{})
        << reported.back().dump();

    const auto report = t.report_after_exit();
    const auto& w2s = report.at("records").at("btnW2");
    ASSERT_EQ(w2s.size(), 2u) << report.at("records").dump();
    const auto beta = values_of(w2s[1]);
    EXPECT_EQ(beta.at("W2_NAME"), "BETA LLC");
    EXPECT_EQ(beta.count("W2_12A_AMT") ? beta.at("W2_12A_AMT") : "", "");
}

// The name screen has an e-file field the payload leaves empty, so closing it raises Drake's
// required-fields prompt; the preparer answers the first one with OK (stays on the screen). Last
// year's Drake shows the same prompt.
void required_field_left_empty(json& scenario, json& run) {
    for (auto& screen : scenario["drake"]["return"]["screens"])
        if (screen.value("nav_aid", "") == "btnScreen1")
            screen["controls"].push_back({{"auto_id", "txtMiddleInitial"}, {"type", "Edit"}, {"required", true}});
    scenario["preparer"] = {{"required_fields_ok_after_ms", 30000}};
    scenario["other_windows"] = {{{"pid", LAST_YEARS_DRAKE}, {"program", "Drake 2024 Tax Software"}, {"dialog", "required_fields"}}};
    run["forms"].erase(1);  // the name screen is the last one the clean-up closes
    run["job"]["totalForms"] = 1;
}

// Without automatic traversal the clean-up pauses once for the preparer; after Resume the prompt comes
// back and the screen is left through its Cancel, pressed once, and the run says what Drake still wants.
TEST(QuikPassPopups, AnEmptyRequiredFieldPausesTheCleanUpOnceThenTheScreenIsLeft) {
    QuikPassProcessRun t("required", required_field_left_empty);
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    const auto paused = t.wait_for();
    ASSERT_EQ(paused.value("state", ""), "paused") << paused.dump() << t.log();
    const auto& dialog = paused.contains("blocking_dialog") ? paused.at("blocking_dialog") : json();
    EXPECT_EQ(dialog.is_object() ? dialog.value("rule_id", "") : "", "required_fields_efile") << paused.dump();
    ASSERT_TRUE(resume_when_taken(t)) << t.log();

    const auto ended = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled"});
    EXPECT_EQ(ended.value("state", ""), "completed_with_errors") << ended.dump() << t.log();
    std::vector<std::string> errors;
    for (const auto& e : t.paths.events(t.run_id()))
        if (e.value("event_type", "") == "RunResult") errors = e.value("errors", std::vector<std::string>{});
    EXPECT_EQ(errors, std::vector<std::string>{"Return is missing required e-file fields (Required fields for e-file); "
                                               "QuikPass filled all available forms and exited the screen without them."});

    const auto report = t.report_after_exit();
    // Cancel ("2") pressed once, by a press or a posted IDCANCEL; the screen was saved as it closed.
    int cancels = 0;
    for (const auto& e : events_of_kind(report, "Invoke")) cancels += e.value("target", "") == "2";
    for (const auto& e : events_of_kind(report, "PostMessage")) cancels += e.value("msg", 0) == 0x0111 && e.value("wparam", 0) == 2;
    EXPECT_EQ(cancels, 1) << report.at("events").dump();
    ASSERT_EQ(report.at("records").at("btnScreen1").size(), 1u);
    EXPECT_EQ(values_of(report.at("records").at("btnScreen1")[0]).at("txtFirstName"), "PETER");
    // Last year's prompt stays, untouched.
    const auto others = windows_of_pid(report, LAST_YEARS_DRAKE);
    bool prompt_stays = false;
    for (const auto& w : others) prompt_stays = prompt_stays || w.value("class", "") == "#32770";
    EXPECT_TRUE(prompt_stays) << report.at("windows").dump();
    EXPECT_FALSE(touched(report, others));
}

}  // namespace
