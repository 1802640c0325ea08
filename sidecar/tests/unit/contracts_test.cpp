#include "lumenook_desktop/server/contracts.hpp"

#include <gtest/gtest.h>

namespace lumenook_desktop::server::contracts {
namespace {

Json form_answer() {
    return Json::parse(R"({
        "platform": "drake_desktop", "formCode": "W2", "formLabel": "Wages",
        "screen": {"navTarget": {"type": "automationId", "value": "W2"},
                   "fields": {"box1": {"locator": {"type": "automationId", "value": "txtBox1"}, "controlType": "Edit"}}},
        "fields": [{"mappingId": "box1", "value": "100"}],
        "clientRef": {"ssn": "123-45-6789", "lastName": "Doe"}
    })");
}

TEST(Contracts, FormAnswerIsReadOrRefusedAsAWhole) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        std::string refused_at;  // empty: valid
    };
    const std::vector<Case> cases = {
        {"valid", [](Json&) {}, ""},
        {"no formLabel", [](Json& j) { j.erase("formLabel"); }, "formLabel"},
        {"no clientRef", [](Json& j) { j.erase("clientRef"); }, "clientRef"},
        {"other platform", [](Json& j) { j["platform"] = "drake_web"; }, "platform"},
        {"snake_case label", [](Json& j) { j["form_label"] = j["formLabel"]; j.erase("formLabel"); }, ""},
        {"undeclared key", [](Json& j) { j["somethingNew"] = 1; }, ""},
        {"fields not a list", [](Json& j) { j["fields"] = "box1"; }, "fields"},
        {"unknown control type", [](Json& j) { j["screen"]["fields"]["box1"]["controlType"] = "Slider"; },
         "screen.fields.box1.controlType"},
        {"float where an integer goes", [](Json& j) { j["screen"]["recordList"] = Json::parse(
             R"({"mode":"existing_forms","grid":{"type":"automationId","value":"g"},"matchField":"n","matchColIndex":1.5})"); },
         "screen.recordList.matchColIndex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json answer = form_answer();
        c.change(answer);
        const auto parsed = parse<DesktopFormResponse>(answer);
        if (c.refused_at.empty()) {
            ASSERT_TRUE(parsed) << parsed.error().message();
            EXPECT_EQ(parsed->form_label, "Wages");
            EXPECT_EQ(parsed->screen.tab_aid, "NEWTAB_PER_0");
            EXPECT_TRUE(parsed->ok);
        } else {
            ASSERT_FALSE(parsed);
            ASSERT_EQ(parsed.error().issues.size(), 1u);
            EXPECT_NE(parsed.error().message().find(c.refused_at + ":"), std::string::npos) << parsed.error().message();
        }
    }
}

TEST(Contracts, RunContextShapedBodyWithoutSchemaVersionGivesDetailList) {
    // The routes read their bodies with the same reader and answer 422 with this list.
    const auto body = Json::parse(R"({"run_id": "7f1c2a4e-1b7d-4c8e-9a51-3f0e2d6b8c90", "client_id": "c1",
        "tax_year": "2025", "platform": "drake_desktop", "automation_token": "t", "backend_base_url": "http://x"})");
    struct Context {
        std::string schema_version;
        std::int64_t tax_year = 0;
        bool sequential = false;
    };
    const auto read = read_model<Context>(
        body, "RunContext",
        [](Reader& r) {
            Context c;
            c.tax_year = r.integer("tax_year");
            c.schema_version = r.text("schema_version");
            c.sequential = r.boolean_or("sequential", false);
            return c;
        },
        Json::array({"body"}));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().detail(), Json::parse(R"([
        {"loc": ["body", "tax_year"], "msg": "Input should be a valid integer", "type": "int_type"},
        {"loc": ["body", "schema_version"], "msg": "Field required", "type": "missing"}])"));
}

TEST(Contracts, DetailVerifyFieldsFollowWhetherTheKeyWasSent) {
    struct Case {
        const char* record_list;
        std::vector<std::string> verify;
    };
    const std::string base = R"("mode":"grid_detail","grid":{"type":"automationId","value":"g"},"matchField":"name")";
    const std::vector<Case> cases = {
        {R"("verifyField":"ein","detailVerifyFields":[])", {}},
        {R"("verifyField":"ein")", {"ein"}},
        {R"("verifyField":"ein","detailVerifyFields":["acct"])", {"acct"}},
        {R"("matchFallbackField":"x")", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record_list);
        Json answer = form_answer();
        answer["screen"]["recordList"] = Json::parse("{" + base + "," + c.record_list + "}");
        const auto parsed = parse<DesktopFormResponse>(answer);
        ASSERT_TRUE(parsed) << parsed.error().message();
        const auto list = effective_record_list(parsed->screen);
        ASSERT_TRUE(list);
        EXPECT_EQ(effective_detail_verify_fields(*list), c.verify);
        EXPECT_EQ(effective_detail_match_fields(*list), std::vector<std::string>{"name"});
    }
}

TEST(Contracts, OlderDedupBlockBecomesARecordList) {
    Json answer = form_answer();
    answer["screen"]["dedup"] = Json::parse(R"({"grid":{"type":"automationId","value":"g"},
        "open":{"type":"automationId","value":"o"},"matchField":"payer","verifyField":"ein"})");
    const auto parsed = parse<DesktopFormResponse>(answer);
    ASSERT_TRUE(parsed) << parsed.error().message();
    const auto list = effective_record_list(parsed->screen);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->mode, "existing_forms");
    EXPECT_EQ(list->detail_open->value, "o");
    EXPECT_EQ(list->match_col_index, 2);
    EXPECT_EQ(list->verify_field, "ein");
    EXPECT_FALSE(list->verify_col_index);
    EXPECT_EQ(list->window_title_contains, "Existing Forms List");

    const std::vector<DesktopFieldValue> values{{"payer", "  ", false}, {"ein", "12-3456789", false}};
    EXPECT_EQ(extract_verify_value(*list, values), "12-3456789");
    EXPECT_EQ(extract_fallback_match_value(*list, values), "");
    EXPECT_FALSE(group_carries_detail_identity(*list, values));  // blank after trimming
    EXPECT_TRUE(group_carries_detail_identity(*list, {{"payer", "Acme", false}}));
}

TEST(Contracts, ExecutableFieldsComeFromTheControlMap) {
    const auto parsed = parse<DesktopFormResponse>(form_answer());
    ASSERT_TRUE(parsed);
    const auto fields = resolve_executable_fields(parsed->screen, {{"box1", "100", true}, {"box9", "1", false}});
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].auto_id, "txtBox1");
    EXPECT_EQ(fields[0].control_type, "Edit");
    EXPECT_TRUE(fields[0].override_if_filled);
}

TEST(Contracts, IssueSentences) {
    struct Case {
        FormIssue issue;
        std::string kind;
        std::string severity;
        std::string message;
    };
    const std::vector<Case> cases = {
        {drake_needs_data("W2", {"EIN", "", "State"}, "Acme Corp"), "drake_needs_data", "warning",
         "Drake needs EIN and State for Acme Corp before this return can e-file."},
        {drake_needs_data("W2", {"EIN", "State", "ZIP"}), "drake_needs_data", "warning",
         "Drake needs EIN, State and ZIP before this return can e-file."},
        {drake_needs_data("W2", {""}), "drake_needs_data", "warning",
         "Drake needs more information before this return can e-file."},
        {value_rejected("W2", "EIN", "12-345", "Invalid EIN"), "value_rejected", "warning",
         "Drake did not accept EIN '12-345': \"Invalid EIN\". The box was left blank."},
        {value_rejected("W2", "EIN", "a\\b\n"), "value_rejected", "warning",
         "Drake did not accept EIN 'a\\\\b\\n'. The box was left blank."},
        {not_in_drake_list("W2", "Payer", "O'Brien"), "not_in_drake_list", "warning",
         "Payer \"O'Brien\" is not in Drake's list. Pick it in Drake."},
        {not_in_drake_list("W2", "Payer", "It's \"x\""), "not_in_drake_list", "warning",
         "Payer 'It\\'s \"x\"' is not in Drake's list. Pick it in Drake."},
        {form_given_up("W2", "Drake closed the screen."), "form_given_up", "error",
         "Not entered: Drake closed the screen."},
        {left_unentered("W2", "Acme", "d1"), "form_given_up", "error",
         "Not entered: Drake stopped this screen at another record that needs data first. Enter this one in Drake, "
         "or fix that record and run Quik-Pass again."},
        {skipped_by_you("W2"), "skipped_by_you", "error",
         "Skipped by you. Nothing after the pause on this screen was entered."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Json wire = to_wire(c.issue);
        EXPECT_EQ(wire["kind"], c.kind);
        EXPECT_EQ(wire["severity"], c.severity);
        EXPECT_EQ(wire["message"], c.message);
        EXPECT_EQ(wire.size(), 9u);
        EXPECT_TRUE(wire.contains("drakeMessage") && wire.contains("recordLabel") && wire.contains("dataId"));
    }
}

TEST(Contracts, ScreenshotBodiesAreChecked) {
    struct Case {
        const char* body;
        bool valid;
    };
    const std::vector<Case> cases = {
        {R"({"timestepId":"t","sequence":1,"phase":"before"})", true},
        {R"({"timestepId":"t","sequence":1,"phase":null})", true},
        {R"({"timestepId":"t","sequence":0,"phase":"before"})", false},
        {R"({"timestepId":"t","sequence":1,"phase":"sideways"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(static_cast<bool>(parse<ScreenshotSlotRequest>(Json::parse(c.body))), c.valid);
    }
    const Json record = to_json(ScreenshotRecordRequest{"t", 2, "after", false, "upload_failed",
                                                        lumenook::common::SystemTime(std::chrono::seconds(1785466693))});
    EXPECT_EQ(record["capturedAt"], "2026-07-31T02:58:13.000000Z");
    EXPECT_TRUE(parse<ScreenshotRecordRequest>(record));
    // Capture times the clock cannot hold, and dates that do not exist, are refused.
    for (const auto& [captured_at, valid] : std::vector<std::pair<std::string, bool>>{
             {"2026-07-31T02:58:13.455Z", true}, {"2026-07-31T02:58:13", true}, {"1013-07-31T02:58:13.455Z", false},
             {"2300-01-01T00:00:00Z", false}, {"2026-02-30T00:00:00Z", false}, {"2026-07-31T25:00:00Z", false}}) {
        Json changed = record;
        changed["capturedAt"] = captured_at;
        const auto parsed = parse<ScreenshotRecordRequest>(changed);
        EXPECT_EQ(static_cast<bool>(parsed), valid) << captured_at;
        if (!valid && !parsed) {
            EXPECT_NE(parsed.error().message().find("capturedAt"), std::string::npos);
        }
    }
}

TEST(Contracts, RequestsLeaveOutNullsAndEventsWriteEveryField) {
    DesktopFormRequest request;
    request.client_id = "c1";
    request.tax_year = 2025;
    const Json next = to_json(request);
    EXPECT_FALSE(next.contains("formCode"));
    EXPECT_FALSE(next.contains("lastResult"));
    EXPECT_EQ(next["givenUpForms"], Json::array());
    EXPECT_EQ(next["captureTimestep"], true);

    LastResult failed;
    failed.form_code = "W2";
    failed.success = false;
    failed.attempt_number = 1;
    failed.issues = std::vector<FormIssue>{form_given_up("W2", "x")};
    request.last_result = failed;
    const Json with_result = to_json(request)["lastResult"];
    EXPECT_EQ(with_result["attemptNumber"], 1);
    EXPECT_FALSE(with_result.contains("nonRetryable"));
    EXPECT_FALSE(with_result.contains("uiaHealth"));
    EXPECT_FALSE(with_result["issues"][0].contains("recordLabel"));  // nested nulls left out too

    DesktopResolveRowsRequest rows{"drake_desktop", "c1", 2025, "W2", {{"d1", std::nullopt, std::nullopt, "x", {}, {}}},
                                   {}, std::nullopt};
    const Json rows_json = to_json(rows);
    EXPECT_FALSE(rows_json.contains("detailCheck"));
    EXPECT_FALSE(rows_json["groups"][0].contains("matchValue"));
    EXPECT_EQ(rows_json["groups"][0]["verifyValue"], "x");

    PauseEvent pause;
    pause.run_id = "r";
    pause.rule_id = "rule";
    pause.timestamp = lumenook::common::SystemTime(std::chrono::milliseconds(1785466693013));
    const Json event = to_json(RunEvent(pause));
    EXPECT_TRUE(event["form_code"].is_null());
    EXPECT_EQ(event["message_preview"], "");
    EXPECT_EQ(event["timestamp"], "2026-07-31T02:58:13.013000");
    EXPECT_EQ(event_type_name(RunEvent(pause)), "PauseEvent");
    EXPECT_TRUE(to_json(RunResult{})["safe_to_advance"].is_null());
}

}  // namespace
}  // namespace lumenook_desktop::server::contracts
