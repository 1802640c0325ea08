// The run status record: the lenient reading of the sidecar's reply, the 17-key writer, and the
// strict cache reader.
#include "run_status.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lumenook_desktop_lib;
using namespace lumenook_desktop_lib::run_status;

const Uuid kLocal = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid kOther = *Uuid::parse("99999999-8888-4777-8666-555555555555");

RunStatus from_reply(const char* text) {
    auto status = run_status_from_sidecar_text(text, kLocal);
    EXPECT_TRUE(status) << status.error();
    return status ? *status : RunStatus{};
}

TEST(RunStatusReply, StateRules) {
    struct Case {
        const char* reply;
        const char* state;
    };
    const Case cases[] = {
        {R"({"state":"paused","cancel_requested":true})", "cancel_requested"},
        {R"({"state":"running","cancel_requested":true})", "cancel_requested"},
        {R"({"state":"starting","cancel_requested":true})", "cancel_requested"},
        {R"({"state":"completed","cancel_requested":true})", "completed"},
        {R"({"state":"paused","cancel_requested":"yes"})", "paused"},
        {R"({"state":"capturing"})", "capturing"},
        {R"({"state":""})", ""},
        {R"({"state":3})", "running"},
        {R"({})", "running"},
        {R"(null)", "running"},
        {R"([{"state":"idle"}])", "running"},
        // A reply naming a key twice is not trusted as a whole.
        {R"({"state":"completed","state":"idle"})", "running"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const auto status = from_reply(c.reply);
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.runId, kLocal);
    }
    EXPECT_FALSE(run_status_from_sidecar_text("not json", kLocal));
}

TEST(RunStatusReply, ReadsEveryPartAndKeepsTheLocalRunId) {
    const auto status = from_reply(R"({
        "run_id": "99999999-8888-4777-8666-555555555555", "state": "paused", "cancel_requested": false,
        "current_form": "W2", "current_form_label": "W-2 Wages", "total_forms": 3,
        "progress_events": [{"run_id": "x", "form_code": "1040", "form_label": null, "fields_written": 4,
                             "fields_skipped": 0, "fields_failed": 1, "message": "done", "timestamp": "t"}],
        "current_timestep_id": "ts-2", "detail_progress": {"label": "Rows", "done": 1, "total": 2},
        "drake_window": {"hwnd": 132456, "rect": {"x": 10, "y": 20, "width": 800, "height": 600},
                         "source": "main_window", "minimized": false},
        "blocking_dialog": {"rule_id": "required_fields_efile", "label": "Required", "title": "Drake",
                            "message_preview": "", "class_name": "#32770", "user_action": "Fill it"},
        "errors": ["e1"], "failure_reason": null, "failure_kind": "k", "failed_form": "W2",
        "safe_to_advance": true, "supports_skip": true})");
    RunStatus expected;
    expected.runId = kLocal;
    expected.state = "paused";
    expected.currentForm = "W2";
    expected.currentFormLabel = "W-2 Wages";
    expected.progressEvents = {{"1040", std::nullopt, 4u, 0u, 1u}};
    expected.totalForms = 3u;
    expected.currentTimestepId = "ts-2";
    expected.detailProgress = DetailProgressPayload{"Rows", 1, 2};
    expected.drakeWindow = state::DrakeWindowStatePayload{132456, {10, 20, 800, 600}, "main_window", false};
    expected.blockingDialog = BlockingDialogPayload{"required_fields_efile", "Required", "Drake", "", "#32770", "Fill it"};
    expected.errors = {"e1"};
    expected.failureKind = "k";
    expected.failedForm = "W2";
    expected.safeToAdvance = true;
    expected.supportsSkip = true;
    EXPECT_EQ(status, expected);
}

TEST(RunStatusReply, AnUnreadablePartIsEmptyAndTheRestStays) {
    struct Case {
        const char* reply;
        bool (*empty)(const RunStatus&);
    };
    const auto no_events = [](const RunStatus& s) { return s.progressEvents.empty(); };
    const auto no_total = [](const RunStatus& s) { return !s.totalForms; };
    const auto no_window = [](const RunStatus& s) { return !s.drakeWindow; };
    const auto no_dialog = [](const RunStatus& s) { return !s.blockingDialog; };
    const auto no_detail = [](const RunStatus& s) { return !s.detailProgress; };
    const auto no_errors = [](const RunStatus& s) { return s.errors.empty(); };
    const Case cases[] = {
        {R"({"progress_events":[{"form_code":"A"},{"fields_written":-1}]})", no_events},
        {R"({"progress_events":[{"fields_written":1.5}]})", no_events},
        {R"({"progress_events":[{"form_code":"A","formCode":"A"}]})", no_events},
        {R"({"progress_events":[{"form_code":"A","form_code":"B"}]})", no_events},
        {R"({"progress_events":{"form_code":"A"}})", no_events},
        {R"({"total_forms":3.0})", no_total},
        {R"({"total_forms":-1})", no_total},
        {R"({"total_forms":4294967296})", no_total},
        {R"({"total_forms":"3"})", no_total},
        {R"({"drake_window":{"hwnd":1,"rect":{"x":0,"y":0,"width":1,"height":1},"source":"main_window"}})", no_window},
        {R"({"drake_window":{"hwnd":1,"rect":{"x":0,"y":0,"width":1,"height":1,"x":2},"source":"s","minimized":false}})", no_window},
        {R"({"blocking_dialog":{"rule_id":"r","label":"l","title":"t","message_preview":"m","user_action":"u"}})", no_dialog},
        {R"({"blocking_dialog":{"rule_id":"r","ruleId":"r","label":"l","title":"t","message_preview":"m","class_name":"c","user_action":"u"}})", no_dialog},
        {R"({"detail_progress":{"label":"x","done":1}})", no_detail},
        {R"({"detail_progress":{"label":"x","done":1,"total":null}})", no_detail},
        {R"({"errors":["a",1]})", no_errors},
        {R"({"errors":"a"})", no_errors},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // The same reply with a state keeps the state: one bad part does not spoil the others.
        std::string reply = c.reply;
        reply.insert(1, R"("state":"paused",)");
        const auto status = from_reply(reply.c_str());
        EXPECT_TRUE(c.empty(status));
        EXPECT_EQ(status.state, "paused");
    }
}

TEST(RunStatusWriter, WritesAll17KeysInOrderWithNulls) {
    EXPECT_EQ(run_status_json(idle_run_status()).dump(),
              R"({"runId":null,"state":"idle","platform":null,"currentForm":null,"currentFormLabel":null,)"
              R"("progressEvents":[],"totalForms":null,"currentTimestepId":null,"detailProgress":null,)"
              R"("drakeWindow":null,"blockingDialog":null,"errors":[],"failureReason":null,"failureKind":null,)"
              R"("failedForm":null,"safeToAdvance":null,"supportsSkip":false})");
    RunStatus s = unreachable_run_status(kLocal);
    s.progressEvents = {{std::nullopt, "Label", 1u, std::nullopt, std::nullopt}};
    s.drakeWindow = state::DrakeWindowStatePayload{-5, {-1, -2, 3, 4}, "main_window", true};
    s.blockingDialog = BlockingDialogPayload{"r", "l", "t", "m", "c", "u"};
    s.detailProgress = DetailProgressPayload{"x", 0, 4294967295u};
    const auto json = run_status_json(s);
    EXPECT_EQ(json["runId"], "11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(json["progressEvents"].dump(),
              R"([{"formCode":null,"formLabel":"Label","fieldsWritten":1,"fieldsSkipped":null,"fieldsFailed":null}])");
    EXPECT_EQ(json["drakeWindow"].dump(),
              R"({"hwnd":-5,"rect":{"x":-1,"y":-2,"width":3,"height":4},"source":"main_window","minimized":true})");
    EXPECT_EQ(json["blockingDialog"].dump(),
              R"({"ruleId":"r","label":"l","title":"t","messagePreview":"m","className":"c","userAction":"u"})");
    EXPECT_EQ(json["detailProgress"].dump(), R"({"label":"x","done":0,"total":4294967295})");
    // The cache reader reads every written status back unchanged.
    auto back = read_cached_run_status(json);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
}

TEST(RunStatusCache, ReaderRules) {
    const std::string base = R"("state":"completed","progressEvents":[],"errors":[])";
    struct Case {
        std::string object;
        const char* error;  // null: readable
    };
    const Case cases[] = {
        {"{" + base + "}", nullptr},
        {R"({"state":"completed","errors":[]})", "missing field `progressEvents`"},
        {R"({"state":"completed","progressEvents":[]})", "missing field `errors`"},
        {R"({"progressEvents":[],"errors":[]})", "missing field `state`"},
        {"{" + base + R"(,"state_extra":1,"current_form":"W2","run_id":"x"})", nullptr},
        {"{" + base + R"(,"totalForms":1,"total_forms":1})", "duplicate field `totalForms`"},
        {"{" + base + R"(,"supportsSkip":true,"supports_skip":true})", "duplicate field `supportsSkip`"},
        {"{" + base + R"(,"totalForms":-1})", "invalid field `totalForms`: invalid value: integer `-1`, expected u32"},
        {"{" + base + R"(,"totalForms":2.5})", "invalid field `totalForms`: invalid type: floating point `2.5`, expected u32"},
        {"{" + base + R"(,"runId":"not-a-uuid"})",
         "invalid field `runId`: invalid value: string \"not-a-uuid\", expected a UUID string"},
        {"{" + base + R"(,"runId":7})", "invalid field `runId`: invalid type: integer `7`, expected a UUID string"},
        {"{" + base + R"(,"supportsSkip":null})", "invalid field `supportsSkip`: invalid type: null, expected a boolean"},
        {"{" + base + R"(,"detailProgress":{"label":"x","done":1}})", "invalid field `detailProgress`: missing field `total`"},
        {"{" + base + R"(,"drakeWindow":{"hwnd":1}})", "invalid field `drakeWindow`: missing field `rect`"},
        {R"({"state":null,"progressEvents":[],"errors":[]})", "invalid field `state`: invalid type: null, expected a string"},
        {R"({"state":"x","progressEvents":[{"fieldsWritten":-2}],"errors":[]})",
         "invalid field `progressEvents`: invalid element 0: invalid field `fieldsWritten`: invalid value: integer `-2`, expected u32"},
        {R"(["completed"])", "invalid type: sequence, expected struct RunStatus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object);
        auto status = read_cached_run_status(Json::parse(c.object));
        if (c.error == nullptr) {
            ASSERT_TRUE(status) << status.error();
        } else {
            ASSERT_FALSE(status);
            EXPECT_EQ(status.error(), c.error);
        }
    }
    // Aliases are read; the reply-only snake_case keys are not.
    auto aliased = read_cached_run_status(Json::parse(
        "{" + base + R"(,"supports_skip":true,"total_forms":2,"current_form":"W2","current_form_label":"W-2"})"));
    ASSERT_TRUE(aliased);
    EXPECT_TRUE(aliased->supportsSkip);
    EXPECT_EQ(aliased->totalForms, 2u);
    EXPECT_FALSE(aliased->currentForm);
    EXPECT_EQ(aliased->currentFormLabel, "W-2");
    EXPECT_FALSE(read_cached_run_status(Json::parse("{" + base + "}"))->supportsSkip);
}

}  // namespace
