// The readers of the run commands: the front end's run context, the back end's refusal sentence and
// the sidecar's preflight answer.
#include "commands/runs.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lumenook_desktop_lib;
using namespace lumenook_desktop_lib::commands::runs;
using lumenook_desktop_lib::commands::Json;

const char* kRunId = "6f1c1e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b";

TEST(FrontRunContextDecoding, ReadsEitherSpellingAndBothArrayLengths) {
    const FrontRunContext plain{*Uuid::parse(kRunId), "client-7", 2025, "drake_desktop", "1", false};
    FrontRunContext bulk = plain;
    bulk.sequential = true;
    struct Case {
        const char* args;
        const FrontRunContext& expected;
    };
    const Case cases[] = {
        {R"({"runId":"6f1c1e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b","clientId":"client-7","taxYear":2025,"platform":"drake_desktop","schemaVersion":"1"})", plain},
        {R"({"run_id":"6F1C1E2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B","client_id":"client-7","tax_year":2025,"platform":"drake_desktop","schema_version":"1","sequential":true,"other":0})", bulk},
        {R"(["6f1c1e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b","client-7",2025,"drake_desktop","1"])", plain},
        {R"(["6f1c1e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b","client-7",2025,"drake_desktop","1",true])", bulk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto context = FrontRunContext::decode_arg(Json::parse(c.args));
        ASSERT_TRUE(context) << context.error();
        EXPECT_EQ(*context, c.expected);
    }
}

TEST(FrontRunContextDecoding, RefusesWhatItCannotRead) {
    const std::string rest = R"("clientId":"c","taxYear":2025,"platform":"drake_desktop")";
    struct Case {
        std::string args;
        const char* error;
    };
    const Case cases[] = {
        {R"({"runId":")" + std::string(kRunId) + R"(",)" + rest + "}", "missing field `schemaVersion`"},
        {R"({"runId":")" + std::string(kRunId) + R"(","run_id":")" + kRunId + R"(",)" + rest + R"(,"schemaVersion":"1"})",
         "duplicate field `runId`"},
        {R"({"runId":"run-1",)" + rest + R"(,"schemaVersion":"1"})",
         "invalid field `runId`: invalid value: string \"run-1\", expected a UUID string"},
        {R"({"runId":")" + std::string(kRunId) + R"(","clientId":"c","taxYear":65536,"platform":"drake_desktop","schemaVersion":"1"})",
         "invalid field `taxYear`: invalid value: integer `65536`, expected u16"},
        {R"({"runId":")" + std::string(kRunId) + R"(",)" + rest + R"(,"schemaVersion":"1","sequential":"yes"})",
         "invalid field `sequential`: invalid type: string \"yes\", expected a boolean"},
        {R"([")" + std::string(kRunId) + R"(","c",2025,"drake_desktop"])", "invalid length 4, expected struct FrontRunContext with 6 elements"},
        {R"([")" + std::string(kRunId) + R"(","c",2025,"drake_desktop","1",true,7])",
         "invalid length 7, expected struct FrontRunContext with 6 elements"},
        {R"("context")", "invalid type: string \"context\", expected struct FrontRunContext"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto context = FrontRunContext::decode_arg(Json::parse(c.args));
        ASSERT_FALSE(context);
        EXPECT_EQ(context.error(), c.error);
    }
}

TEST(BackendRefusalText, FirstTextOfDetailThenMessageUnlessBlank) {
    struct Case {
        const char* body;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {R"({"detail":"Run is not paused"})", "Run is not paused"},
        {R"({"message":" kept as sent "})", " kept as sent "},
        {R"({"detail":"  ","message":"x"})", std::nullopt},  // a blank detail ends the search
        {R"({"detail":"","message":"x"})", std::nullopt},
        {R"({"detail":["not","text"],"message":"x"})", "x"},
        {R"({"detail":null,"message":"x"})", "x"},
        {R"({"message":7})", std::nullopt},
        {R"(["Run is not paused"])", std::nullopt},
        {R"("Run is not paused")", std::nullopt},
        {"<html>502</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(backend_refusal_text(c.body), c.text);
    }
}

TEST(DrakePreflightDecoding, EitherSpellingWithProcessRunningOptional) {
    auto snake = decode_drake_preflight(
        R"({"ready":true,"drake_open":true,"return_open":false,"setup_available":true,"message":"x","extra":1})");
    ASSERT_TRUE(snake) << snake.error();
    EXPECT_EQ(*snake, (DrakePreflight{true, true, false, true, false, "x"}));
    EXPECT_EQ(drake_preflight_json(*snake).dump(),
              R"({"ready":true,"drakeOpen":true,"returnOpen":false,"setupAvailable":true,"processRunning":false,"message":"x"})");
    auto camel = decode_drake_preflight(
        R"({"ready":false,"drakeOpen":false,"returnOpen":false,"setupAvailable":false,"processRunning":true,"message":""})");
    ASSERT_TRUE(camel) << camel.error();
    EXPECT_TRUE(camel->processRunning);

    struct Case {
        const char* body;
        const char* error;
    };
    const Case refused[] = {
        {R"({"ready":true,"drake_open":true,"return_open":false,"setup_available":true})", "missing field `message`"},
        {R"({"ready":true,"drake_open":true,"drakeOpen":true,"return_open":false,"setup_available":true,"message":"x"})",
         "duplicate field `drakeOpen`"},
        {R"({"ready":null,"drake_open":true,"return_open":false,"setup_available":true,"message":"x"})",
         "invalid field `ready`: invalid type: null, expected a boolean"},
        {R"({"ready":true,"drake_open":true,"return_open":false,"setup_available":true,"process_running":null,"message":"x"})",
         "invalid field `processRunning`: invalid type: null, expected a boolean"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.body);
        auto preflight = decode_drake_preflight(c.body);
        ASSERT_FALSE(preflight);
        EXPECT_EQ(preflight.error(), c.error);
    }
    EXPECT_FALSE(decode_drake_preflight(R"({"ready":true,"ready":true})"));
    EXPECT_FALSE(decode_drake_preflight("not json"));
}

}  // namespace
