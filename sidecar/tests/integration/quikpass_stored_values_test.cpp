// What a run tells the back end against what the simulated Drake stored, through real processes: a
// field is reported written only when Drake holds it, and a value Drake would take as keys that move
// its focus never reaches a box, a back-end answer that names a key twice is refused, and a form with
// a thousand failed fields keeps the run's reports small.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/quikpass_process_run.hpp"

namespace {

using lumenook_desktop::test_support::QuikPassProcessRun;
using lumenook_desktop::test_support::scenario_control;
using lumenook_desktop::test_support::values_of;
using nlohmann::json;

constexpr const char* FORM_PATH = "/api/ext/quikpass/desktop/form/";

// The value of `mapping_id` in form 1 of the sample run.
json& form1_value(json& run, const std::string& mapping_id) {
    for (auto& field : run["forms"][0]["fields"])
        if (field.value("mappingId", "") == mapping_id) return field["value"];
    throw std::out_of_range("no field " + mapping_id);
}

// The last result form 1 reported to the back end.
json form1_result(QuikPassProcessRun& t) {
    json last;
    for (const auto& r : t.paths.last_results(t.run_id()))
        if (r.value("formCode", "") == "1") last = r;
    return last;
}

// What Drake stored on screen 1 when it was last saved.
std::map<std::string, std::string> screen1_values(const json& report) {
    const auto& records = report.at("records");
    if (!records.contains("btnScreen1") || records.at("btnScreen1").empty()) return {};
    return values_of(records.at("btnScreen1").back());
}

// A date of birth in another form than Drake's eight digits goes in as Drake's entry form; one that
// cannot be read as one date is refused before anything is typed, and reported failed. The box clears
// any unformatted text when focus leaves, as Drake's does.
TEST(QuikPassStoredValues, ADateIsTypedInDrakesEntryFormOrRefusedAndNeverReportedWrittenWhenDrakeClearedIt) {
    struct Case {
        const char* dob;
        std::string stored;  // what Drake holds in txtDob
        bool written;
    };
    const Case cases[] = {
        {"08/11/2017", "08-11-2017", true},
        {"2017-08-11", "08-11-2017", true},
        {"8/11/2017", "08-11-2017", true},
        {"8112017", "", false},  // 8/11/2017 or 81/1/2017: not guessed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dob);
        QuikPassProcessRun t("dob", [&](json& scenario, json& run) {
            scenario_control(scenario, "btnScreen1", "txtDob")["clears_unformatted_date"] = true;
            form1_value(run, "taxpayer.dob") = c.dob;
        });
        ASSERT_TRUE(t.sidecar->listening()) << t.log();
        t.start();
        const auto status = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled"});

        const auto result = form1_result(t);
        ASSERT_TRUE(result.is_object()) << t.log();
        const auto detail = result.at("details").value("txtDob", "");
        if (c.written) {
            EXPECT_EQ(status.value("state", ""), "completed") << status.dump();
            EXPECT_EQ(detail, "written") << result.dump();
            EXPECT_TRUE(result.value("success", false)) << result.dump();
        } else {
            EXPECT_NE(status.value("state", ""), "completed") << status.dump();
            EXPECT_EQ(detail.rfind("failed: ", 0), 0u) << result.dump();
            EXPECT_NE(detail.find("not a date Drake can take"), std::string::npos) << detail;
            EXPECT_FALSE(result.value("success", true));
        }
        const auto log = t.log();
        const auto report = t.report_after_exit();
        EXPECT_EQ(screen1_values(report)["txtDob"], c.stored);
        EXPECT_EQ(screen1_values(report)["txtFirstName"], "PETER");
        EXPECT_EQ(log.find(c.dob), std::string::npos) << "the date of birth reached the log";
    }
}

// A box that takes only keys drops a text set through the value pattern when focus leaves: read
// straight back it looks written, Drake keeps nothing. Only what Drake shows after the commit counts.
TEST(QuikPassStoredValues, ATypedOnlyBoxIsReportedWrittenOnlyWithTheValueDrakeKept) {
    QuikPassProcessRun t("typed_only", [](json& scenario, json&) {
        scenario_control(scenario, "btnScreen1", "txtFirstName")["typed_only"] = true;
    });
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    const auto status = t.wait_for();
    EXPECT_EQ(status.value("state", ""), "completed") << status.dump();
    const auto result = form1_result(t);
    EXPECT_EQ(result.at("details").value("txtFirstName", ""), "written") << result.dump();
    const auto report = t.report_after_exit();
    EXPECT_EQ(screen1_values(report),
              (std::map<std::string, std::string>{
                  {"txtDob", "08-11-2017"}, {"txtFirstName", "PETER"}, {"txtLastName", "QUILL"}, {"txtOccupation", "PILOT"}}));
}

// A Tab inside a typed value would move Drake's focus and type the rest into the next box: the value
// is refused before anything is typed, and the box after it stays as it was.
TEST(QuikPassStoredValues, AValueWithATabIsRefusedAndNothingReachesTheBoxAfterIt) {
    QuikPassProcessRun t("tab", [](json& scenario, json& run) {
        auto& controls = scenario["drake"]["return"]["screens"][0]["controls"];
        controls.insert(controls.begin() + 3, json{{"auto_id", "txtPin"}, {"type", "Edit"}, {"typed_only", true}});
        auto& form = run["forms"][0];
        form["screen"]["fields"]["pin.ero_pin"] = {{"locator", {{"type", "automationId"}, {"value", "txtPin"}}},
                                                   {"controlType", "Edit"}};
        auto& fields = form["fields"];
        for (auto it = fields.begin(); it != fields.end(); ++it)
            if (it->value("mappingId", "") == "taxpayer.occupation") {
                fields.erase(it);
                break;
            }
        fields.push_back({{"mappingId", "pin.ero_pin"}, {"value", "12\t345"}});
    });
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    const auto status = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled"});
    EXPECT_NE(status.value("state", ""), "completed") << status.dump();
    const auto result = form1_result(t);
    const auto detail = result.at("details").value("txtPin", "");
    EXPECT_EQ(detail.rfind("failed: ", 0), 0u) << result.dump();
    EXPECT_NE(detail.find("control character"), std::string::npos) << detail;
    EXPECT_FALSE(result.at("details").contains("txtOccupation")) << result.dump();
    const auto report = t.report_after_exit();
    auto values = screen1_values(report);
    EXPECT_EQ(values["txtPin"], "");
    EXPECT_EQ(values["txtOccupation"], "");  // the payload never named it
    EXPECT_EQ(values["txtLastName"], "QUILL");
}

// A back-end answer that names a key twice is not read as "the last one wins": the run fails on it
// and the second value never reaches Drake.
TEST(QuikPassStoredValues, AFormAnswerNamingAKeyTwiceFailsTheRunAndWritesNothing) {
    QuikPassProcessRun t("duplicate");
    json form = t.run["forms"][0];
    form["platform"] = "drake_desktop";
    std::string body = lumenook::testing::envelope(form);
    const std::string once = R"("value":"PILOT")";
    const auto at = body.find(once);
    ASSERT_NE(at, std::string::npos) << body;
    body.replace(at, once.size(), R"("value":"PILOT","value":"EVIL")");
    t.backend.fail_next(FORM_PATH, 1, lumenook::testing::ScriptedAnswer{200, body});
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    const auto status = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled"});
    EXPECT_EQ(status.value("state", ""), "failed") << status.dump();
    EXPECT_NE(status.dump().find("duplicate key"), std::string::npos) << status.dump();
    const auto report = t.report_after_exit();
    EXPECT_NE(screen1_values(report)["txtOccupation"], "EVIL");
    EXPECT_EQ(report.dump().find("EVIL"), std::string::npos);
}

// A form of a thousand fields that all fail, tried three times: the back end and /status get a
// bounded list of errors that says how many were left out; the counters stay whole.
TEST(QuikPassStoredValues, ThousandsOfFailedFieldsGiveBoundedErrorListsThatCountWhatWasLeftOut) {
    constexpr int EXTRA = 1000;
    QuikPassProcessRun t("many_errors", [](json&, json& run) {
        auto& form = run["forms"][0];
        for (int i = 0; i < EXTRA; ++i) {
            const auto id = "extra.f" + std::to_string(i);
            form["screen"]["fields"][id] = {{"locator", {{"type", "automationId"}, {"value", "txtNowhere" + std::to_string(i)}}},
                                            {"controlType", "Edit"}};
            form["fields"].push_back({{"mappingId", id}, {"value", "X"}});
        }
    });
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    const auto status = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled"});
    EXPECT_EQ(status.value("state", ""), "completed_with_errors") << status.dump().substr(0, 2000);
    const auto reply = t.sidecar->get("/status");
    ASSERT_TRUE(reply);
    EXPECT_LT(reply->body.size(), 64u * 1024u);
    const auto errors = status.at("errors");
    ASSERT_FALSE(errors.empty());
    EXPECT_LE(errors.size(), 51u);
    EXPECT_NE(errors.back().get<std::string>().find("more not listed"), std::string::npos) << errors.back();

    const auto result = form1_result(t);
    EXPECT_EQ(result.value("fieldsFailed", 0), EXTRA);
    const auto form_errors = result.at("errors");
    ASSERT_EQ(form_errors.size(), 51u) << result.at("errors").dump().substr(0, 2000);
    EXPECT_EQ(form_errors.back(), "... and " + std::to_string(EXTRA - 50) + " more not listed");
    EXPECT_EQ(form_errors.front(), "txtNowhere0: Control not found: txtNowhere0");
}

}  // namespace
