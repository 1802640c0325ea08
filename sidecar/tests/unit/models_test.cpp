#include <gtest/gtest.h>

#include "lumenook_desktop/server/models.hpp"
#include "lumenook_desktop/server/models_documents.hpp"

using namespace lumenook_desktop::server::models;

namespace {

const char* kUpperCaseRun = "6F1C3C52-1D9C-4A53-9D0E-2F4F8F6E0A11";

Json run_context() {
    return Json{{"run_id", kUpperCaseRun},           {"client_id", "c1"},     {"tax_year", 2025},
                {"platform", "drake_desktop"}, {"schema_version", "1"}, {"automation_token", "tok"},
                {"backend_base_url", "http://127.0.0.1:1"}};
}

Json without(Json j, const std::string& key) {
    j.erase(key);
    return j;
}

Json with(Json j, const std::string& key, Json value) {
    j[key] = std::move(value);
    return j;
}

// "loc/type" of every field error, for compact expectations.
std::vector<std::string> problems(const FieldErrors& errors) {
    std::vector<std::string> out;
    for (const auto& e : errors) {
        std::string loc;
        for (const auto& part : e.loc) loc += (loc.empty() ? "" : ".") + (part.is_string() ? part.get<std::string>() : part.dump());
        out.push_back(loc + "/" + e.type);
    }
    return out;
}

}  // namespace

TEST(Models, RequestValidation) {
    using Strings = std::vector<std::string>;
    struct Case {
        std::string what;
        std::function<std::optional<FieldErrors>()> parse;
        Strings expected;  // empty: accepted
    };
    const auto errors_of = [](auto parsed) -> std::optional<FieldErrors> {
        if (parsed) return std::nullopt;
        return parsed.error();
    };
    const std::vector<Case> cases = {
        {"complete run context", [&] { return errors_of(parse_run_context(run_context())); }, {}},
        {"no schema_version", [&] { return errors_of(parse_run_context(without(run_context(), "schema_version"))); },
         {"body.schema_version/missing"}},
        {"tax year as text and as a float",
         [&] { return errors_of(parse_run_context(with(with(run_context(), "tax_year", "2025"), "sequential", 1))); },
         {"body.tax_year/int_type", "body.sequential/bool_type"}},
        {"run id not a uuid", [&] { return errors_of(parse_run_context(with(run_context(), "run_id", "run-1"))); },
         {"body.run_id/uuid_parsing"}},
        {"float tax year", [&] { return errors_of(parse_run_context(with(run_context(), "tax_year", 2025.0))); },
         {"body.tax_year/int_type"}},
        {"resume with pause", [&] { return errors_of(parse_resume_request({{"run_id", kUpperCaseRun}, {"action", "pause"}})); },
         {"body.action/enum"}},
        {"cancel without run id", [&] { return errors_of(parse_cancel_request(Json::object())); },
         {"body.run_id/missing"}},
        {"capture without out_dir",
         [&] {
             return errors_of(parse_capture_1040_request(
                 {{"ssn", "123-45-6789"}, {"first_name", "A"}, {"last_name", "B"}, {"tax_year", 2025}}));
         },
         {"body.out_dir/missing"}},
        {"note with a bad element",
         [&] {
             auto body = with(without(run_context(), "schema_version"), "notes",
                              Json::array({Json{{"noteId", "n1"}, {"screenCode", "1"}, {"label", "L"}, {"text", 5}},
                                           "not an object"}));
             return errors_of(parse_write_notes_request(body));
         },
         {"body.notes.0.text/string_type", "body.notes.1/object_type"}},
        {"handshake empty", [&] { return errors_of(parse_handshake_request(Json::object())); },
         {"body.expected_protocol_version/missing", "body.backend_environment/missing"}},
        {"sync with bad folder paths",
         [&] {
             return errors_of(parse_documents_sync_request(
                 {{"match_key", "Doe, Jane (1234)"}, {"extra_folder_paths", Json::array({Json::array({"a", 1})})}}));
         },
         {"body.extra_folder_paths.0.1/string_type"}},
    };
    for (const auto& c : cases) {
        const auto errors = c.parse();
        if (c.expected.empty()) {
            EXPECT_FALSE(errors.has_value()) << c.what;
        } else {
            ASSERT_TRUE(errors.has_value()) << c.what;
            EXPECT_EQ(problems(*errors), c.expected) << c.what;
        }
    }
}

TEST(Models, DefaultsAndAliases) {
    const auto context = parse_run_context(run_context());
    ASSERT_TRUE(context);
    EXPECT_FALSE(context->sequential);
    EXPECT_EQ(context->run_id, "6f1c3c52-1d9c-4a53-9d0e-2f4f8f6e0a11");  // written lower-case

    const auto resume = parse_resume_request({{"run_id", kUpperCaseRun}, {"ignored", true}});
    ASSERT_TRUE(resume);
    EXPECT_EQ(resume->action, "resume");

    const auto capture = parse_capture_1040_request(
        {{"ssn", "123456789"}, {"first_name", "A"}, {"last_name", "B"}, {"tax_year", 2025}, {"out_dir", "/o"}});
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->platform, "drake_desktop");

    const Json camel = {{"runId", kUpperCaseRun},        {"clientId", "c1"},         {"taxYear", 2025},
                        {"platform", "drake_desktop"}, {"automationToken", "t"}, {"backendBaseUrl", "http://b"}};
    const Json snake = {{"run_id", kUpperCaseRun},       {"client_id", "c1"},         {"tax_year", 2025},
                        {"platform", "drake_desktop"}, {"automation_token", "t"}, {"backend_base_url", "http://b"}};
    for (const auto& body : {camel, snake}) {
        const auto notes = parse_write_notes_request(body);
        ASSERT_TRUE(notes) << body.dump();
        EXPECT_EQ(notes->context.client_id, "c1");
        EXPECT_TRUE(notes->notes.empty());
        EXPECT_EQ(notes->target, "return_notes");
    }
    const auto dated = parse_write_notes_request(with(camel, "notes", Json::array({Json{
        {"note_id", "n1"}, {"screen_code", "1"}, {"label", "L"}, {"text", "t"}, {"updatedAt", "2026-02-01T10:00:00Z"}}})));
    ASSERT_TRUE(dated);
    EXPECT_EQ(dated->notes.at(0).updated_at, "2026-02-01T10:00:00Z");

    EXPECT_FALSE(parse_body("{\"a\":").has_value());
    EXPECT_EQ(parse_body("[1]").error().at(0).type, "object_type");
}

TEST(Models, RepliesCarryEveryKeyUnderItsWireName) {
    const auto idle = to_json(StatusResponse{});
    EXPECT_EQ(idle.size(), 17u);
    EXPECT_EQ(idle.dump(),
              R"({"run_id":null,"state":"idle","current_form":null,"current_form_label":null,"cancel_requested":false,)"
              R"("blocking_dialog":null,"progress_events":[],"detail_progress":null,"total_forms":null,)"
              R"("supports_skip":false,"current_timestep_id":null,"drake_window":null,"errors":[],)"
              R"("failure_reason":null,"failure_kind":null,"failed_form":null,"safe_to_advance":null})");
    EXPECT_EQ(to_json(PrintFormResult{true, "ok", ""}).dump(), R"({"success":true,"message":"ok","pauseRuleId":""})");
    EXPECT_EQ(to_json(OperationResult{false, "no"}).dump(), R"({"success":false,"message":"no"})");
    EXPECT_EQ(to_json(WriteNotesResult{}).dump(),
              R"({"success":false,"writtenNoteIds":[],"errorMessage":"","capacityReached":false})");
    EXPECT_EQ(to_json(Capture1040Result{}).dump(),
              R"({"outcome":"skipped","reason":null,"file_path":null,"message":"","pages":0,"timings":{}})");
    DrakeWindowState window{42, {1, 2, 3, 4}, "main_window", true};
    EXPECT_EQ(to_json(window).dump(),
              R"({"hwnd":42,"rect":{"x":1,"y":2,"width":3,"height":4},"source":"main_window","minimized":true})");
}
