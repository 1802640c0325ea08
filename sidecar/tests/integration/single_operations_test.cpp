// The single-operation runners behind the real routes, with the scripted adapter and the stand-in back
// end on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <common/http_client.hpp>
#include <testing/fake_backend.hpp>
#include <testing/sidecar_paths.hpp>
#include <testing/temp_folder.hpp>

#include "../support/log_capture.hpp"
#include "../support/png_decode.hpp"
#include "../support/route_harness.hpp"
#include "../unit/simulated_drake.hpp"
#include "lumenook_desktop/automation/drake/adapter.hpp"
#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/server/single_operations.hpp"
#include "simulator/drake_tax/returns.hpp"
#include "simulator/drake_tax/review_notes.hpp"
#include "simulator/drake_tax/view_print.hpp"

namespace {

using namespace lumenook_desktop::test_support;
using lumenook::testing::FakeBackend;
using lumenook::testing::SidecarPaths;
using lumenook::testing::SidecarRun;
using nlohmann::json;
namespace ops = lumenook_desktop::server::single_operations;

constexpr const char* kOpToken = "op-run-token";

json roe_job() {
    return {{"platform", "drake_desktop"},
            {"version", "1"},
            {"clientRef", {{"ssn", "123-45-6789"}, {"lastName", "Roe"}}},
            {"createReturn", {{"ssn", "123456789"}, {"firstName", "Jane"}, {"lastName", "Roe"}, {"taxYear", 2025}}}};
}

struct OperationDesk {
    FakeBackend backend;
    SidecarPaths paths{backend};
    // Empty: the scripted fake adapters.
    std::shared_ptr<const lumenook_desktop::adapters::AdapterRegistry> registry;
    RouteHarness h{{},
                   {},
                   [](std::shared_ptr<lumenook::common::Clock> clock) {
                       return ops::make_single_operations(
                           {.http = lumenook::common::make_http_client(), .clock = clock, .env = [](std::string_view) {
                                return std::optional<std::string>();
                            }});
                   },
                   registry};

    explicit OperationDesk(bool fresh_1040 = false,
                           std::shared_ptr<const lumenook_desktop::adapters::AdapterRegistry> adapters = nullptr,
                           json job = roe_job(), std::map<std::string, json> screens = {})
        : registry(std::move(adapters)) {
        SidecarRun run;
        run.run_id = kRunId;
        run.token = kOpToken;
        run.client_id = "client-7";
        run.drake_1040_fresh = fresh_1040;
        run.job = std::move(job);
        run.screens = std::move(screens);
        paths.add_run(run);
        backend.start();
    }
    json body(json extra = json::object()) {
        auto b = operation_body(std::move(extra));
        b["backend_base_url"] = backend.base_url();
        b["automation_token"] = kOpToken;
        return b;
    }
    std::vector<std::string> states() {
        std::vector<std::string> out;
        for (const auto& e : paths.events(kRunId))
            if (e.value("event_type", "") == "RunResult") out.push_back(e.value("state", ""));
        return out;
    }
    int drake_calls() {
        int n = 0;
        for (const auto& c : h.script->calls()) n += c.rfind("desktop.", 0) == 0 ? 1 : 0;
        return n;
    }
};

// The program's own Drake adapter over a simulated desktop.
std::shared_ptr<const lumenook_desktop::adapters::AdapterRegistry> drake_on(const sidecar_test::ScaledDrake& desk) {
    return std::make_shared<lumenook_desktop::adapters::AdapterRegistry>(
        lumenook_desktop::automation::drake::drake_desktop_factory(desk.seams), nullptr);
}

TEST(SingleOperations, OpenReturnPostsOneCompletedResultBeforeItAnswers) {
    OperationDesk d;
    const auto reply = d.h.post("/open-return", d.body());
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, json({{"success", true}, {"message", "Return open in Drake."}}));
    EXPECT_EQ(d.states(), std::vector<std::string>{"completed"});
    EXPECT_EQ(d.h.script->count("desktop.ensure_return_open"), 1);
    EXPECT_EQ(d.h.script->count("desktop.restore_focus"), 1);
}

TEST(SingleOperations, PrintFormSkipsDrakeForAFreshCopy) {
    OperationDesk d(/*fresh_1040=*/true);
    const auto reply = d.h.post("/print-form", d.body());
    EXPECT_EQ(reply.body.value("message", ""), "Form 1040 already captured.");
    EXPECT_TRUE(reply.body.value("success", false));
    EXPECT_EQ(d.h.script->count("desktop.ensure_return_open"), 0);
    EXPECT_EQ(d.states(), std::vector<std::string>{"completed"});
}

TEST(SingleOperations, PrintFormBlockedByADialogNamesItsRuleAndItsAction) {
    OperationDesk d;
    const auto& rule = lumenook_desktop::automation::drake::dialogs::REQUIRED_FIELDS_EFILE_RULE;
    d.h.script->with([&](auto& a) {
        a.setup = {.success = false,
                   .error_message = "Return setup blocked by Drake dialog (required_fields_efile). " + rule.user_action,
                   .user_pause_required = true,
                   .pause_dialog = lumenook_desktop::automation::drake::dialogs::BlockingDialog{
                       .rule_id = rule.id, .label = rule.label, .title = "Drake 2025", .user_action = rule.user_action}};
        return 0;
    });
    const auto reply = d.h.post("/print-form", d.body());
    EXPECT_FALSE(reply.body.value("success", true));
    EXPECT_EQ(reply.body.value("message", ""), rule.user_action);
    EXPECT_EQ(reply.body.value("pauseRuleId", ""), rule.id);
    EXPECT_EQ(d.states(), std::vector<std::string>{"failed"});
    EXPECT_EQ(d.h.script->count("desktop.capture_form_1040_pdf"), 0);
}

TEST(SingleOperations, WriteNotesWithoutNotesLeavesDrakeAloneAndOnAnotherReturnNeverSwitches) {
    {
        OperationDesk d;
        const auto reply = d.h.post("/write-notes", d.body({{"notes", json::array()}}));
        EXPECT_TRUE(reply.body.value("success", false));
        EXPECT_EQ(reply.body.value("writtenNoteIds", json()), json::array());
        EXPECT_EQ(d.drake_calls(), 0);
        EXPECT_EQ(d.states(), std::vector<std::string>{"completed"});
    }
    {
        OperationDesk d;
        d.h.script->with([](auto& a) {
            a.setup = {.success = false, .identity_confirm_required = true};
            return 0;
        });
        const json note = {{"noteId", "n1"}, {"screenCode", "W2"}, {"label", "W-2"}, {"text", "Check box 12"}};
        const auto reply = d.h.post("/write-notes", d.body({{"notes", json::array({note})}}));
        EXPECT_FALSE(reply.body.value("success", true));
        EXPECT_EQ(reply.body.value("errorMessage", ""),
                  "Drake needs the return's identity confirmed before notes can be written.");
        EXPECT_EQ(d.h.script->count("desktop.switch_to_expected_return"), 0);
        EXPECT_EQ(d.h.script->count("desktop.write_return_notes"), 0);
        EXPECT_EQ(d.states(), std::vector<std::string>{"failed"});
    }
}

TEST(SingleOperations, CaptureRefusesBadInputWithoutLoggingTheSsn) {
    const lumenook::testing::TempFolder secret_folder("lumenook-capture-out");
    OperationDesk d;
    lumenook_desktop::test_support::LogCapture logs;
    auto body = capture_body(secret_folder.path());
    body["ssn"] = "123-45-678";
    auto reply = d.h.post("/drake/capture-1040", body);
    EXPECT_EQ(reply.body.value("reason", ""), "no_ssn");
    body = capture_body(secret_folder.path());
    body["tax_year"] = 2024;
    reply = d.h.post("/drake/capture-1040", body);
    EXPECT_EQ(reply.body.value("reason", ""), "drake_not_running");
    EXPECT_EQ(reply.body.value("message", ""), "Lumenook drives Drake 2025, not Drake 2024.");
    for (const auto& r : logs.records()) {
        EXPECT_EQ(r.message.find("45-678"), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find(secret_folder.path().string()), std::string::npos) << r.message;
    }
    EXPECT_EQ(d.h.script->count("desktop.ensure_return_open"), 0);
}

TEST(SingleOperations, CaptureClosesAReturnItOpenedAndLeavesAnOpenOne) {
    for (const bool was_open : {false, true}) {
        const lumenook::testing::TempFolder out_dir("lumenook-capture-out");
        OperationDesk d;
        d.h.script->with([&](auto& a) {
            a.setup = {.success = true, .already_open = was_open};
            a.image = {.failure = std::nullopt, .message = "", .pages = 2, .timings = {{"capture_s", 1.0}}};
            return 0;
        });
        const auto reply = d.h.post("/drake/capture-1040", capture_body(out_dir.path()));
        EXPECT_EQ(reply.body.value("outcome", ""), "captured") << reply.body.dump();
        EXPECT_EQ(reply.body["timings"].contains("close_s"), !was_open);
        EXPECT_EQ(d.h.script->count("desktop.close_return_quietly"), was_open ? 0 : 1);
        EXPECT_EQ(d.h.script->count("desktop.leave_open_screens"), 1);
    }
}

TEST(SingleOperations, ACapturePastItsBudgetAnswersAndKeepsTheHoldUntilItsWorkerReturns) {
    const lumenook::testing::TempFolder out_dir("lumenook-capture-out");  // the released worker writes on
    OperationDesk d;
    d.h.script->on("desktop.ensure_return_open", lumenook::testing::Step::blocking());
    auto pending = std::async(std::launch::async, [&] { return d.h.post("/drake/capture-1040", capture_body(out_dir.path())); });
    ASSERT_TRUE(d.h.script->wait_started("desktop.ensure_return_open"));
    ASSERT_TRUE(d.h.clock->wait_for_sleepers(2));  // the route's wait and the blocked setup
    d.h.clock->advance(std::chrono::seconds(171));
    const auto reply = pending.get();
    EXPECT_EQ(reply.body.value("reason", ""), "capture_failed");
    EXPECT_EQ(reply.body.value("message", ""), "Drake did not finish the capture in time.");
    EXPECT_EQ(d.h.post("/open-return", d.body()).status, 409);
    d.h.script->release("desktop.ensure_return_open");
    bool freed = false;
    for (int i = 0; i < 2000 && !freed; ++i) {
        freed = d.h.post("/open-return", d.body()).status == 200;
        if (!freed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(freed);
}

// The program's own Drake adapter over the simulated desktop: a new client's SSN goes through
// Open/Create and the new-return prompt, and the return stays open once the route has answered.
TEST(SingleOperations, OpenReturnOnTheSimulatedDrakeCreatesANewClientsReturnAndLeavesItOpen) {
    sidecar_test::ScaledDrake desk;
    desk.drake.launch();
    lumenook::simulator::drake_tax::ReturnBook book(desk.drake);
    book.add_return("123456789", "ROE, JANE");
    auto job = roe_job();
    job["clientRef"] = {{"ssn", "444-55-6666"}, {"lastName", "Fox"}};
    job["createReturn"] = {{"ssn", "444-55-6666"}, {"firstName", "Max"}, {"lastName", "Fox"}, {"taxYear", 2025}};
    OperationDesk d(false, drake_on(desk), job);
    const auto reply = d.h.post("/open-return", d.body());
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, json({{"success", true}, {"message", "Return open in Drake."}}));
    EXPECT_EQ(d.states(), std::vector<std::string>{"completed"});
    EXPECT_TRUE(book.has_return("444556666"));
    EXPECT_EQ(book.loaded_ssn(), "444556666");
    EXPECT_EQ(d.drake_calls(), 0);
}

// The notes runner with the program's own Drake adapter over the simulated Drake: Roe's return opened
// through Open/Create, two notes written into NOTE, one "NOTE" progress event per note, a completed
// result; the records are kept by the return.
TEST(SingleOperations, WriteNotesOnTheSimulatedDrakeFillsTheNotesScreen) {
    sidecar_test::ScaledDrake desk;
    desk.drake.launch();
    lumenook::simulator::drake_tax::ReturnBook book(desk.drake);
    book.add_return("123456789", "ROE, JANE");
    OperationDesk d(false, drake_on(desk));
    const json notes = json::array({{{"noteId", "n1"}, {"screenCode", "W2"}, {"label", "W-2"}, {"text", "Box 12 code D"}},
                                    {{"noteId", "n2"}, {"screenCode", "B"}, {"label", "Interest"}, {"text", "1099-INT"}}});
    const auto reply = d.h.post("/write-notes", d.body({{"notes", notes}, {"preparer", "Pat"}}));
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.value("success", false)) << reply.body.dump();
    EXPECT_EQ(reply.body.value("writtenNoteIds", json()), json::array({"n1", "n2"}));
    std::vector<std::string> writing;
    for (const auto& e : d.paths.events(kRunId))
        if (e.value("form_code", "") == "NOTE" && e.value("message", "").rfind("Writing note ", 0) == 0)
            writing.push_back(e.value("message", ""));
    EXPECT_EQ(writing, (std::vector<std::string>{"Writing note 1 of 2 \u2014 W-2", "Writing note 2 of 2 \u2014 Interest"}));
    EXPECT_EQ(d.states(), std::vector<std::string>{"completed"});
    const auto kept = book.notes("123456789");
    EXPECT_EQ(kept.records[0].screen_form, "W-2");
    EXPECT_EQ(kept.records[1].body, "1099-INT");
    EXPECT_EQ(kept.records[1].completed_by, "Pat");
}

// Roe's return opened by hand in the simulated Drake, with View/Print on its menu.
struct RoeOpenByHand {
    sidecar_test::ScaledDrake desk;
    lumenook::simulator::drake_tax::ReturnBook book;
    lumenook::simulator::drake_tax::ViewPrint view_print;

    explicit RoeOpenByHand(lumenook::simulator::drake_tax::ViewPrintModel model)
        : book((desk.drake.launch(), desk.drake)), view_print(desk.drake, std::move(model)) {
        book.add_return("123456789", "ROE, JANE");
        book.open_by_hand("123456789");
        view_print.install();
    }
};

// The print runner with the program's own Drake adapter: Roe's return open by hand with View/Print on
// its menu; Form 1040 printed to the PDF printer, the stand-in back end given the very bytes Drake
// wrote and only then the completed result, the temporary file gone, View/Print closed.
TEST(SingleOperations, PrintFormOnTheSimulatedDrakeUploadsTheBytesDrakeWrote) {
    lumenook::simulator::drake_tax::ViewPrintModel model{.tree_items = {"Form 1040", "Schedule 1"}};
    model.pdf = lumenook::simulator::drake_tax::PdfWrite::InParts;
    RoeOpenByHand roe(model);
    auto& [desk, book, view_print] = roe;
    OperationDesk d(false, drake_on(desk));
    const auto reply = d.h.post("/print-form", d.body());
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, json({{"success", true}, {"message", "Form 1040 captured."}, {"pauseRuleId", ""}}));
    EXPECT_EQ(d.paths.drake_1040(kRunId), model.pdf_bytes);
    EXPECT_EQ(d.states(), std::vector<std::string>{"completed"});
    std::vector<std::string> order;
    for (const auto& r : d.backend.requests()) {
        if (r.method != "POST") continue;
        if (r.path.find("1040") != std::string::npos) order.push_back("upload");
        if (r.json().is_object() && r.json().value("event_type", "") == "RunResult") order.push_back("result");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"upload", "result"}));
    const auto log = view_print.log();
    ASSERT_EQ(log.saved_paths.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(log.saved_paths[0])) << "the temporary PDF was left behind";
    EXPECT_EQ(view_print.window(), nullptr);
    EXPECT_EQ(book.loaded_ssn(), "123456789");
}

// The navigation runner with the program's own Drake adapter: the back end names the screen, a
// View/Print the preparer left open (Ctrl+V in a field) is closed first, and the screen opens.
TEST(SingleOperations, NavigateOnTheSimulatedDrakeClosesViewPrintAndOpensTheScreen) {
    RoeOpenByHand roe({.tree_items = {"Form 1040"}});
    auto& [desk, book, view_print] = roe;
    ASSERT_NE(view_print.open(), nullptr);
    const std::map<std::string, json> screens = {
        {"1", {{"platform", "drake_desktop"}, {"formCode", "1"}, {"formLabel", "Name and Address"},
               {"screen", {{"navTarget", {{"type", "automationId"}, {"value", lumenook::simulator::drake_tax::FIRST_SCREEN_NAV}}}}}}}};
    OperationDesk d(false, drake_on(desk), roe_job(), screens);
    const auto reply = d.h.post("/navigate", d.body({{"screen_code", "1"}, {"form_index", 0}}));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, json({{"success", true}, {"message", "Drake showing Name and Address."}})) << reply.body.dump();
    EXPECT_EQ(d.states(), std::vector<std::string>{"completed"});
    EXPECT_EQ(view_print.window(), nullptr);
    EXPECT_EQ(view_print.log().closed, 1);
    EXPECT_NE(desk.desktop->find([](const lumenook::simulator::Node& n) {
        return n.automation_id == "TaxScreenWindow_Window" && n.name.find("Name and Address") != std::string::npos;
    }), nullptr);
}

// The notes runner aimed at the Preparer Notepad: one block of both notes, the preparer's own text
// kept above it, and the ids reported.
TEST(SingleOperations, WriteNotesToTheNotepadOnTheSimulatedDrakeKeepsThePreparersText) {
    sidecar_test::ScaledDrake desk;
    desk.drake.launch();
    lumenook::simulator::drake_tax::ReturnBook book(desk.drake);
    book.add_return("123456789", "ROE, JANE");
    lumenook::simulator::drake_tax::ReturnNotes seeded;
    seeded.pad = "Call the client about the daycare receipts.";
    book.seed_notes("123456789", seeded);
    OperationDesk d(false, drake_on(desk));
    const json notes = json::array({{{"noteId", "n1"}, {"screenCode", "W2"}, {"label", "W-2"}, {"text", "Box 12 code D"}},
                                    {{"noteId", "n2"}, {"screenCode", "B"}, {"label", "Interest"}, {"text", "1099-INT"}}});
    const auto reply =
        d.h.post("/write-notes", d.body({{"notes", notes}, {"preparer", "Pat"}, {"target", "preparer_notes"}}));
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.value("success", false)) << reply.body.dump();
    EXPECT_EQ(reply.body.value("writtenNoteIds", json()), json::array({"n1", "n2"}));
    EXPECT_EQ(d.states(), std::vector<std::string>{"completed"});
    const auto pad = book.notes("123456789").pad;
    EXPECT_EQ(pad.rfind(seeded.pad, 0), 0u) << pad;
    EXPECT_NE(pad.find("Box 12 code D"), std::string::npos) << pad;
    EXPECT_NE(pad.find("1099-INT"), std::string::npos) << pad;
    EXPECT_EQ(book.notes("123456789").records, seeded.records) << "the NOTE screen was written";
}

// The capture route with the program's own Drake adapter over the simulated Drake: the open return's
// three 1040-SR pages become one "<32 hex>.png" in out_dir that decodes to the pages stacked, with the
// page count and the runner's and the capture's timings; View/Print is closed and the return stays open.
TEST(SingleOperations, CaptureOnTheSimulatedDrakeWritesOnePngOfEveryPage) {
    namespace dt = lumenook::simulator::drake_tax;
    dt::ViewPrintModel model{.tree_items = {"Form 1040-SR", "Form 1040-SR pg 2", "Form 1040-SR pg 3"}, .zoom = "200%"};
    for (int seed = 1; seed <= 3; ++seed)
        model.pages.push_back({.item = model.tree_items[static_cast<std::size_t>(seed - 1)], .width = 700, .height = 600, .seed = seed});
    RoeOpenByHand roe(model);
    auto& [desk, book, view_print] = roe;
    OperationDesk d(false, drake_on(desk));
    const lumenook::testing::TempFolder folder("capture-1040-sim");
    const auto out_dir = folder.path() / "out";  // made by the capture
    const auto reply = d.h.post("/drake/capture-1040", capture_body(out_dir));
    ASSERT_EQ(reply.status, 200);
    ASSERT_EQ(reply.body.value("outcome", ""), "captured") << reply.body.dump();
    EXPECT_EQ(reply.body.value("pages", 0), 3);
    for (const char* key : {"view_print_s", "zoom_s", "capture_s"}) EXPECT_TRUE(reply.body["timings"].contains(key)) << key;
    const std::filesystem::path file = reply.body.value("file_path", "");
    EXPECT_EQ(file.parent_path(), out_dir);
    EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex("[0-9a-f]{32}\\.png")));
    const auto png = lumenook_desktop::test_support::decode_png_file(file);
    ASSERT_EQ(png.width, 700);
    ASSERT_EQ(png.height, 1800);
    const auto rgb = [](platform::win32::COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); };
    for (int seed = 1; seed <= 3; ++seed) EXPECT_EQ(png.at(699, 600 * seed - 1), rgb(dt::page_pixel(seed, 699, 599)));
    EXPECT_EQ(view_print.window(), nullptr);
    EXPECT_EQ(book.loaded_ssn(), "123456789");
}

}  // namespace
