// The bulk run's progress: the strict reader, the written form, and the relay to the overlay.
#include "state/bulk_progress.hpp"

#include <gtest/gtest.h>

#include "support/app_harness.hpp"

namespace lumenook_desktop_lib {
namespace {

using platform::Json;
using testing::AppHarness;

const std::string kItem = R"({"clientId":"c-1","clientName":"Ada Lovelace","taxYear":2025,"status":"done"})";

std::string payload_text(const std::string& items = "[" + kItem + "]", const std::string& counts = R"("completedCount":1)") {
    return R"({"items":)" + items + "," + counts +
           R"(,"failedCount":0,"skippedCount":0,"totalCount":1,"isComplete":true})";
}

TEST(BulkProgressReader, RefusesWhatTheReadFormDoesNotAllow) {
    struct Case {
        std::string name;
        std::string text;
        std::string reason;
    };
    const Case cases[] = {
        {"a count written 3.0", payload_text("[" + kItem + "]", R"("completedCount":3.0)"),
         "invalid field `completedCount`: invalid type: floating point `3`, expected u32"},
        {"a negative count", payload_text("[" + kItem + "]", R"("completedCount":-1)"),
         "invalid field `completedCount`: invalid value: integer `-1`, expected u32"},
        {"a count past 32 bits", payload_text("[" + kItem + "]", R"("completedCount":4294967296)"),
         "invalid field `completedCount`: invalid value: integer `4294967296`, expected u32"},
        {"a tax year past 16 bits", payload_text(R"([{"clientId":"c","clientName":"n","taxYear":70000,"status":"done"}])"),
         "invalid field `items`: invalid field `taxYear`: invalid value: integer `70000`, expected u16"},
        {"items twice", R"({"items":[],"items":[],"completedCount":0,"failedCount":0,"skippedCount":0,"totalCount":0,"isComplete":false})",
         "duplicate key \"items\""},
        {"a payload array of seven", R"([[],null,null,0,0,0,0])",
         "invalid length 7, expected struct BulkRunProgressPayload with 8 elements"},
        {"an item array without detail", payload_text(R"([["c","n",2025,"done"]])"),
         "invalid field `items`: invalid length 4, expected struct BulkRunProgressItem with 5 elements"},
        {"a missing count", R"({"items":[],"failedCount":0,"skippedCount":0,"totalCount":0,"isComplete":false})",
         "missing field `completedCount`"},
        {"a status that is no text", payload_text(R"([{"clientId":"c","clientName":"n","taxYear":1,"status":7}])"),
         "invalid field `items`: invalid field `status`: invalid type: integer `7`, expected a string"},
        {"isComplete as a number", R"({"items":[],"completedCount":0,"failedCount":0,"skippedCount":0,"totalCount":0,"isComplete":1})",
         "invalid field `isComplete`: invalid type: integer `1`, expected a boolean"},
    };
    for (const auto& c : cases) {
        const auto read = state::parse_bulk_run_progress(c.text);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error(), c.reason) << c.name;
    }
}

TEST(BulkProgressReader, ReadsBothFormsAndWritesOnlyItsOwnFields) {
    const auto object = state::parse_bulk_run_progress(
        R"({"items":[{"clientId":"c-1","clientName":"Ada","taxYear":2025,"status":"error","detail":null,"extra":1},
                     {"clientId":"c-2","clientName":"Alan","taxYear":2024,"status":"whatever","detail":"start failed"}],
            "nextClientName":"Alan","completedCount":5,"failedCount":1,"skippedCount":0,"totalCount":2,
            "isComplete":false,"unknown":{"a":1}})");
    ASSERT_TRUE(object) << object.error();
    const auto array = state::parse_bulk_run_progress(
        R"([[["c-1","Ada",2025,"error",null],["c-2","Alan",2024,"whatever","start failed"]],null,"Alan",5,1,0,2,false])");
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(*object, *array);
    // Forwarded as sent, inconsistent counts included; detail left out when none; names always written.
    EXPECT_EQ(state::bulk_run_progress_json(*object).dump(),
              R"({"items":[{"clientId":"c-1","clientName":"Ada","taxYear":2025,"status":"error"},)"
              R"({"clientId":"c-2","clientName":"Alan","taxYear":2024,"status":"whatever","detail":"start failed"}],)"
              R"("currentClientName":null,"nextClientName":"Alan","completedCount":5,"failedCount":1,"skippedCount":0,)"
              R"("totalCount":2,"isComplete":false})");
}

TEST(BulkProgressRelay, KeepsTheLastPayloadAndPushesItToTheOverlayOnly) {
    AppHarness h;
    EXPECT_EQ(h.call("get_bulk_progress").value, nullptr);
    ASSERT_TRUE(h.call("show_run_overlay").ok);

    const Json payload = Json::parse(payload_text());
    ASSERT_TRUE(h.call("set_bulk_progress", Json{{"payload", payload}}).ok);
    auto events = h.desktop().events_for("run-overlay");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.back().event, "bulk-progress-updated");
    const Json written = Json::parse(R"({"items":[)" + kItem + R"(],"currentClientName":null,"nextClientName":null,)"
                                     R"("completedCount":1,"failedCount":0,"skippedCount":0,"totalCount":1,"isComplete":true})");
    EXPECT_EQ(events.back().payload, written);
    EXPECT_EQ(h.call("get_bulk_progress").value, written);
    EXPECT_TRUE(h.desktop().events_for("main").empty());

    // A refused payload keeps the old one and sends nothing.
    for (const auto& bad : {Json{{"items", Json::array()}, {"completedCount", -1}}, Json::array({1, 2, 3})}) {
        const auto refused = h.call("set_bulk_progress", Json{{"payload", bad}});
        ASSERT_FALSE(refused.ok);
        EXPECT_TRUE(refused.value.get<std::string>().starts_with("invalid args `payload` for command `set_bulk_progress`: "))
            << refused.value;
    }
    EXPECT_EQ(h.desktop().events_for("run-overlay").size(), 1u);
    EXPECT_EQ(h.call("get_bulk_progress").value, written);

    // No member, null, or no object at all: no bulk progress.
    for (const auto& args : {Json::object(), Json{{"payload", nullptr}}, Json::array()}) {
        ASSERT_TRUE(h.call("set_bulk_progress", args).ok);
        EXPECT_EQ(h.desktop().events_for("run-overlay").back().payload, nullptr);
        EXPECT_EQ(h.call("get_bulk_progress").value, nullptr);
    }
}

TEST(BulkProgressRelay, WithoutAnOverlayTheLaterWindowReadsTheKeptPayload) {
    AppHarness h;
    ASSERT_TRUE(h.call("set_bulk_progress", Json{{"payload", Json::parse(payload_text())}}).ok);
    EXPECT_TRUE(h.desktop().events().empty());
    ASSERT_TRUE(h.call("show_run_overlay").ok);
    EXPECT_EQ(h.call("get_bulk_progress", Json::object(), "run-overlay").value["totalCount"], 1);
}

}  // namespace
}  // namespace lumenook_desktop_lib
