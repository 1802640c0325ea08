// A QuikPass run end to end through real processes: lumenook-sidecar in its simulated mode on the demo
// scenario, the stand-in back end serving the demo's run, /run posted as the host posts it. What Drake
// stored is read back from the simulated desktop's report.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/quikpass_process_run.hpp"
#include "../unit/simulated_drake.hpp"

namespace {

using lumenook_desktop::test_support::QuikPassProcessRun;
using lumenook_desktop::test_support::values_of;
using nlohmann::json;

// The whole run: form 1, the W-2 list (one W-2 pulled forward from last year, two in the payload,
// each with a Box 12 tab that only the second pass writes) and the dependents' inline grid. What Drake
// stored is the payload as Drake formats it, every form's result reached the back end, and Drake never
// saw real input nor lost the foreground but to the closing restore_focus.
TEST(QuikPassRun, TheFullRunFillsFormsListsSubScreenTabsAndAnInlineGrid) {
    QuikPassProcessRun t("full", {}, {.scenario_file = "quikpass_full.json", .run_file = "quikpass_full_run.json"});
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    const auto status = t.wait_for();
    EXPECT_EQ(status.value("state", ""), "completed") << status.dump() << t.log();

    const auto results = t.paths.last_results(t.run_id());
    std::vector<std::string> reported;
    for (const auto& r : results) {
        reported.push_back(r.value("formCode", ""));
        EXPECT_TRUE(r.value("success", false)) << r.dump();
        EXPECT_EQ(r.value("errors", json::array()), json::array()) << r.dump();
    }
    EXPECT_EQ(reported, (std::vector<std::string>{"1", "W2", "2"}));

    const auto log = t.log();
    const auto report = t.report_after_exit();
    const auto& records = report.at("records");
    ASSERT_EQ(records.at("btnScreen1").size(), 1u);
    EXPECT_EQ(values_of(records.at("btnScreen1")[0]),
              (std::map<std::string, std::string>{
                  {"txtDob", "08-11-2017"}, {"txtFirstName", "PETER"}, {"txtLastName", "QUILL"}, {"txtOccupation", "PILOT"}}));
    ASSERT_EQ(records.at("btnW2").size(), 2u);  // the pulled-forward W-2 completed, one made for the other
    EXPECT_EQ(values_of(records.at("btnW2")[0]),
              (std::map<std::string, std::string>{{"W2_EIN", "12-3456789"},
                                                  {"W2_FED", "2069"},
                                                  {"W2_NAME", "ACME INC"},
                                                  {"W2_WAGES", "48000"},
                                                  {"W2_12A_CODE", "D"},
                                                  {"W2_12A_AMT", "1200"}}));
    EXPECT_EQ(values_of(records.at("btnW2")[1]),
              (std::map<std::string, std::string>{{"W2_EIN", "98-7654321"},
                                                  {"W2_FED", "1500"},
                                                  {"W2_NAME", "BETA LLC"},
                                                  {"W2_WAGES", "20000"},
                                                  {"W2_12A_CODE", "DD"},
                                                  {"W2_12A_AMT", "5400"}}));
    ASSERT_EQ(records.at("btnDep").size(), 2u);
    EXPECT_EQ(values_of(records.at("btnDep")[0]),
              (std::map<std::string, std::string>{{"DEP_DOB", "05-05-2019"}, {"DEP_FIRST", "GROOT"}, {"DEP_LAST", "QUILL"}}));
    EXPECT_EQ(values_of(records.at("btnDep")[1]),
              (std::map<std::string, std::string>{{"DEP_DOB", "12-25-2015"}, {"DEP_FIRST", "ROCKET"}, {"DEP_LAST", "QUILL"}}));

    EXPECT_EQ(events_of_kind(report, "RealInput").size() + events_of_kind(report, "CursorMove").size(), 0u);
    EXPECT_LE(events_of_kind(report, "ForegroundChange").size(), 1u);
    EXPECT_EQ(log.find("QUILL"), std::string::npos) << log.substr(log.find("QUILL") > 300 ? log.find("QUILL") - 300 : 0, 600);
    EXPECT_EQ(log.find("GROOT"), std::string::npos);
    EXPECT_EQ(log.find("123456789"), std::string::npos);
}

// The full job run twice on one Drake: the second run finds the first one's W-2s and dependents in
// Drake's lists and adds none, so both runs complete and Drake holds each record once.
TEST(QuikPassRun, TheFullRunTwiceOnOneDrakeCompletesBothTimesAndStoresEachRecordOnce) {
    QuikPassProcessRun t("full-twice", {}, {.scenario_file = "quikpass_full.json", .run_file = "quikpass_full_run.json"});
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    json second = t.run;
    second["run_id"] = "5c2e8a41-7f3b-4d9e-a1c6-0b8d2f4e6a93";
    second["token"] = "full-run-token-2";
    t.paths.add_run(lumenook::testing::sidecar_run_from_json(second));
    for (const json* run : {&t.run, &second}) {
        t.start(run->at("run_id"), run->at("token"));
        const auto status = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled"});
        EXPECT_EQ(status.value("state", ""), "completed") << run->at("run_id") << status.dump() << t.log();
        for (const auto& r : t.paths.last_results(run->at("run_id"))) {
            EXPECT_TRUE(r.value("success", false)) << r.dump();
            EXPECT_EQ(r.value("errors", json::array()), json::array()) << r.dump();
        }
    }

    const auto report = t.report_after_exit();
    const auto& records = report.at("records");
    ASSERT_EQ(records.at("btnW2").size(), 2u) << records.dump();
    EXPECT_EQ(values_of(records.at("btnW2")[1]).at("W2_NAME"), "BETA LLC");
    ASSERT_EQ(records.at("btnDep").size(), 2u) << records.dump();
    EXPECT_EQ(values_of(records.at("btnDep")[0]).at("DEP_FIRST"), "GROOT");
    EXPECT_EQ(values_of(records.at("btnDep")[1]).at("DEP_FIRST"), "ROCKET");
    // The name screen is one record, saved at each run's close with the same values.
    for (const auto& saved : records.at("btnScreen1"))
        EXPECT_EQ(values_of(saved), (std::map<std::string, std::string>{{"txtDob", "08-11-2017"},
                                                                        {"txtFirstName", "PETER"},
                                                                        {"txtLastName", "QUILL"},
                                                                        {"txtOccupation", "PILOT"}}));
}

// The Existing Forms Lists still up in Drake when the sidecar ended, by title.
std::vector<std::string> pickers_left(const json& report) {
    std::vector<std::string> titles;
    for (const auto& w : report.at("windows"))
        if (w.value("title", "").starts_with("Existing Forms List")) titles.push_back(w.value("title", ""));
    return titles;
}

// An Existing Forms List an earlier run left up is closed with the screens before the run starts: the
// next run completes, and Drake holds the records once.
TEST(QuikPassRun, APickerLeftUpByAnEarlierRunIsClosedAndTheRunCompletes) {
    QuikPassProcessRun t("picker-left-up", [](json& scenario, json&) {
        scenario["drake"]["return"]["open_pickers"] = json::array({"btnW2"});
    });
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    const auto status = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled"});
    EXPECT_EQ(status.value("state", ""), "completed") << status.dump() << t.log();
    for (const auto& r : t.paths.last_results(t.run_id())) EXPECT_TRUE(r.value("success", false)) << r.dump();
    const auto report = t.report_after_exit();
    EXPECT_EQ(report.at("records").at("btnScreen1").size(), 1u) << report.at("records").dump();
    EXPECT_EQ(report.at("records").at("btnW2").size(), 2u) << report.at("records").dump();
    EXPECT_EQ(pickers_left(report), std::vector<std::string>{});
}

// A run that ends while the W-2s' Existing Forms List is up (the back end is being asked which row
// holds which W-2) closes the picker as it ends, whether the preparer cancelled it or the back end
// failed it: the next run finds Drake as it expects it.
TEST(QuikPassRun, ARunEndedWithAPickerUpClosesItAsItEnds) {
    for (const std::string ending : {"cancelled", "failed"}) {
        QuikPassProcessRun t("picker-up-" + ending);
        ASSERT_TRUE(t.sidecar->listening()) << t.log();
        if (ending == "failed") t.backend.always_answer(".*/resolve-rows/.*", {});
        if (ending == "cancelled") t.backend.hold(".*/resolve-rows/.*");
        t.start();
        if (ending == "cancelled") {
            ASSERT_TRUE(t.backend.wait_until_held(1, std::chrono::seconds(60))) << t.log();
            const auto cancelled = t.sidecar->post("/cancel", {{"run_id", t.run_id()}});
            ASSERT_TRUE(cancelled && cancelled->status == 200);
            t.backend.release_held();
        }
        const auto ended = t.wait_for({"cancelled", "completed", "completed_with_errors", "failed"});
        EXPECT_EQ(ended.value("state", ""), ending) << ended.dump() << t.log();
        const auto report = t.report_after_exit();
        EXPECT_EQ(pickers_left(report), std::vector<std::string>{}) << ending << report.at("windows").dump();
    }
}

// Form 1 with a sub-screen that only a button of the form itself opens (Drake's "Spouse" details),
// which Drake shows beside the form under the Data Entry menu: the whole run fills the form, launches
// the sub-screen from it and fills that too. Drake holds every value of both, each is reported
// written, and the sub-screen is closed once filled.
TEST(QuikPassRun, ASubScreenLaunchedFromItsFormsButtonIsFilledStoredAndClosed) {
    QuikPassProcessRun t(
        "sub-screen",
        [](json& scenario, json& run) {
            auto& screens = scenario["drake"]["return"]["screens"];
            for (auto& screen : screens)
                if (screen.value("nav_aid", "") == "btnScreen1")
                    screen["controls"].push_back({{"auto_id", "btnSpouseDetails"}, {"type", "Button"}, {"opens", "btnSpouse"}});
            screens.push_back({{"nav_aid", "btnSpouse"},
                               {"tab_aid", "NONE"},
                               {"tabs", {"1A - Spouse"}},
                               {"controls", {{{"auto_id", "txtSpouseFirst"}}, {{"auto_id", "txtSpouseDob"}, {"format", "date"}}}}});
            const auto edit = [](const char* auto_id) {
                return json{{"locator", {{"type", "automationId"}, {"value", auto_id}}}, {"controlType", "Edit"}};
            };
            auto& form1 = run["forms"][0];
            form1["screen"]["subScreens"] = {
                {"SP", {{"launch", {{"type", "automationId"}, {"value", "btnSpouseDetails"}}},
                        {"fields", {{"spouse.first_name", edit("txtSpouseFirst")}, {"spouse.dob", edit("txtSpouseDob")}}}}}};
            form1["subScreens"] = {{"SP", {{"fields", {{{"mappingId", "spouse.first_name"}, {"value", "GAMORA"}},
                                                       {{"mappingId", "spouse.dob"}, {"value", "07-17-2016"}}}}}}};
        },
        {.scenario_file = "quikpass_full.json", .run_file = "quikpass_full_run.json"});
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    const auto status = t.wait_for();
    EXPECT_EQ(status.value("state", ""), "completed") << status.dump() << t.log();

    json form1;
    for (const auto& r : t.paths.last_results(t.run_id()))
        if (r.value("formCode", "") == "1") form1 = r;
    ASSERT_TRUE(form1.is_object()) << t.log();
    EXPECT_TRUE(form1.value("success", false)) << form1.dump();
    EXPECT_EQ(form1.value("errors", json::array()), json::array()) << form1.dump();
    for (const char* auto_id : {"txtFirstName", "txtLastName", "txtDob", "txtOccupation", "txtSpouseFirst", "txtSpouseDob"})
        EXPECT_EQ(form1.at("details").value(auto_id, ""), "written") << auto_id << " " << form1.dump();

    const auto report = t.report_after_exit();
    const auto& records = report.at("records");
    ASSERT_EQ(records.at("btnScreen1").size(), 1u) << records.dump();
    EXPECT_EQ(values_of(records.at("btnScreen1")[0]),
              (std::map<std::string, std::string>{
                  {"txtDob", "08-11-2017"}, {"txtFirstName", "PETER"}, {"txtLastName", "QUILL"}, {"txtOccupation", "PILOT"}}));
    ASSERT_TRUE(records.contains("btnSpouse")) << records.dump();
    ASSERT_EQ(records.at("btnSpouse").size(), 1u) << records.dump();
    EXPECT_EQ(values_of(records.at("btnSpouse")[0]),
              (std::map<std::string, std::string>{{"txtSpouseDob", "07-17-2016"}, {"txtSpouseFirst", "GAMORA"}}));
    for (const auto& w : report.at("windows")) EXPECT_EQ(w.value("title", "").find("Spouse"), std::string::npos) << w.dump();
}

// The return is closed in Drake while the run goes on (after form 1 was saved): the next form meets a
// dead Data Entry menu, and the reconnect finds Drake's main window without one. That form fails
// without writing anything, and the run pauses for the preparer instead of going on into a Drake that
// holds no return.
TEST(QuikPassRun, AReturnClosedMeanwhileFailsTheNextFormAndPausesTheRun) {
    QuikPassProcessRun t(
        "closed-meanwhile", [](json& scenario, json&) { scenario["drake"]["return"]["closes_after_records"] = 1; },
        {.scenario_file = "quikpass_full.json", .run_file = "quikpass_full_run.json"});
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    const auto status = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled", "paused"});
    EXPECT_EQ(status.value("state", ""), "paused") << status.dump() << t.log();
    const auto dialog = status.value("blocking_dialog", json::object());
    EXPECT_EQ(dialog.value("rule_id", ""), "surface_unproven") << status.dump();
    EXPECT_EQ(dialog.value("message_preview", ""), "Drake's Data Entry menu could not be found.") << status.dump();
    EXPECT_EQ(status.value("current_form", ""), "W2") << status.dump();

    std::map<std::string, json> results;
    for (const auto& r : t.paths.last_results(t.run_id())) results[r.value("formCode", "")] = r;
    ASSERT_TRUE(results.contains("1") && results.contains("W2")) << t.log();
    EXPECT_FALSE(results.contains("2")) << results.at("2").dump();
    EXPECT_TRUE(results.at("1").value("success", false)) << results.at("1").dump();
    const auto& w2 = results.at("W2");
    EXPECT_FALSE(w2.value("success", true)) << w2.dump();
    EXPECT_EQ(w2.value("errors", json::array()), json::array({"Navigation failed: Menu window not available"})) << w2.dump();
    EXPECT_EQ(w2.value("fieldsWritten", -1), 0) << w2.dump();

    const auto log = t.log();
    EXPECT_EQ(sidecar_test::count_of(log, "hit a stale Drake reference"), 1) << log;
    EXPECT_NE(log.find("state=setup_available"), std::string::npos) << log;
}

TEST(QuikPassRun, TheDemoRunFillsEveryFormAsDrakeFormatsItAndStaysFocusFree) {
    QuikPassProcessRun t("demo");
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    const auto status = t.wait_for();
    EXPECT_EQ(status.value("state", ""), "completed") << status.dump() << t.log();

    const auto results = t.paths.last_results(t.run_id());
    std::set<std::string> reported;
    for (const auto& r : results) reported.insert(r.value("formCode", ""));
    EXPECT_EQ(reported, (std::set<std::string>{"1", "W2"}));

    const auto log = t.log();
    const auto report = t.report_after_exit();
    const auto& records = report.at("records");
    ASSERT_EQ(records.at("btnScreen1").size(), 1u);
    EXPECT_EQ(values_of(records.at("btnScreen1")[0]),
              (std::map<std::string, std::string>{
                  {"txtDob", "08-11-2017"}, {"txtFirstName", "PETER"}, {"txtLastName", "QUILL"}, {"txtOccupation", "PILOT"}}));
    ASSERT_EQ(records.at("btnW2").size(), 2u);  // the pulled-forward W-2 completed, one made for the other
    EXPECT_EQ(values_of(records.at("btnW2")[0]),
              (std::map<std::string, std::string>{
                  {"W2_EIN", "12-3456789"}, {"W2_FED", "2069"}, {"W2_NAME", "ACME INC"}, {"W2_WAGES", "48000"}}));
    EXPECT_EQ(values_of(records.at("btnW2")[1]),
              (std::map<std::string, std::string>{
                  {"W2_EIN", "98-7654321"}, {"W2_FED", "1500"}, {"W2_NAME", "BETA LLC"}, {"W2_WAGES", "20000"}}));

    // No real input; the only foreground change is the closing restore_focus.
    EXPECT_EQ(events_of_kind(report, "RealInput").size() + events_of_kind(report, "CursorMove").size(), 0u);
    EXPECT_LE(events_of_kind(report, "ForegroundChange").size(), 1u);
    // One environment line, Drake's window titles in it masked: no name, the SSN by its last four digits.
    std::vector<std::string> environment;
    for (std::size_t at = 0, end; at < log.size(); at = end + 1) {
        end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const auto line = log.substr(at, end - at);
        if (line.find("environment: ") != std::string::npos) environment.push_back(line);
    }
    ASSERT_EQ(environment.size(), 1u) << log;
    EXPECT_NE(environment[0].find("\"windows\""), std::string::npos) << environment[0];
    for (const char* secret : {"QUILL", "PETER", "123-45", "12345"})
        EXPECT_EQ(environment[0].find(secret), std::string::npos) << secret << " in " << environment[0];
    // Neither the client's name nor the SSN reaches the log.
    EXPECT_EQ(log.find("QUILL"), std::string::npos);
    EXPECT_EQ(log.find("123456789"), std::string::npos);
    EXPECT_EQ(log.find("123-45-6789"), std::string::npos);
}

}  // namespace
