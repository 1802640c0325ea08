// A QuikPass run end to end through real processes: lumenook-sidecar in its simulated mode on the demo
// scenario, the stand-in back end serving the demo's run, /run posted as the host posts it. What Drake
// stored is read back from the simulated desktop's report.
#include <fstream>

#include <gtest/gtest.h>

#include <common/clock.hpp>

#include "testing/fake_backend.hpp"
#include "testing/sidecar_paths.hpp"
#include "../support/simulated_sidecar.hpp"

namespace {

namespace fs = std::filesystem;
using lumenook_desktop::test_support::scratch_folder;
using lumenook_desktop::test_support::SimulatedSidecar;
using nlohmann::json;

const fs::path kSamples = fs::path(LUMENOOK_SCENARIO_DIR).parent_path().parent_path() / "testing" / "fake_backend" / "samples";

json read_json(const fs::path& path) {
    std::ifstream in(path);
    return json::parse(in, nullptr, /*allow_exceptions=*/false);
}

struct DemoRun {
    fs::path dir;
    json run;
    lumenook::testing::FakeBackend backend;
    lumenook::testing::SidecarPaths paths{backend};
    std::unique_ptr<SimulatedSidecar> sidecar;

    DemoRun(const std::string& name, const std::function<void(json& scenario, json& run)>& change = {},
            const std::string& scenario_file = "quikpass_demo.json", const std::string& run_file = "quikpass_run.json")
        : dir(scratch_folder(name)), run(read_json(kSamples / run_file)) {
        json scenario = read_json(SimulatedSidecar::scenario(scenario_file));
        if (change) change(scenario, run);
        std::ofstream(dir / "scenario.json") << scenario.dump();
        paths.add_run(lumenook::testing::sidecar_run_from_json(run));
        backend.start();
        sidecar = std::make_unique<SimulatedSidecar>(dir / "scenario.json", dir,
                                                     std::map<std::string, std::string>{
                                                         {"LUMENOOK_SIMULATED_CLOCK_SCALE", "10"},
                                                         {"LUMENOOK_SIMULATED_DESKTOP_REPORT", (dir / "report.json").string()}});
    }
    ~DemoRun() {
        if (sidecar) sidecar->process().terminate();
        backend.stop();
    }
    std::string run_id() const { return run.at("run_id"); }
    void start() {
        const json body = {{"run_id", run_id()},           {"client_id", run.at("client_id")},
                           {"tax_year", 2025},             {"platform", "drake_desktop"},
                           {"schema_version", "1"},        {"automation_token", run.at("token")},
                           {"backend_base_url", backend.base_url()}};
        const auto reply = sidecar->post("/run", body);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200) << reply->body;
    }
    // Polls /status until the run reaches one of `states`, at most 60 s.
    json wait_for(std::initializer_list<const char*> states) {
        lumenook::common::RealClock clock;
        json status;
        for (int i = 0; i < 1200; ++i) {
            const auto reply = sidecar->get("/status");
            if (reply && reply->status == 200) {
                status = json::parse(reply->body);
                for (const char* s : states)
                    if (status.value("state", "") == s) return status;
            }
            clock.sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the run did not reach the expected state: " << status.dump();
        return status;
    }
    // The report once the sidecar has ended (it writes the last one at exit).
    json report_after_exit() {
        EXPECT_EQ(sidecar->process().terminate(), 0);
        return read_json(dir / "report.json");
    }
    std::string log() { return sidecar->process().error_stream(); }
};

std::map<std::string, std::string> values_of(const json& record) { return record.at("values"); }

// The whole run: form 1, the W-2 list (one W-2 pulled forward from last year, two in the payload,
// each with a Box 12 tab that only the second pass writes) and the dependents' inline grid. What Drake
// stored is the payload as Drake formats it, every form's result reached the back end, and Drake never
// saw real input nor lost the foreground but to the closing restore_focus.
TEST(QuikPassRun, TheFullRunFillsFormsListsSubScreenTabsAndAnInlineGrid) {
    DemoRun t("full", {}, "quikpass_full.json", "quikpass_full_run.json");
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    const auto status = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled", "paused"});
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

    int real_input = 0;
    std::vector<std::size_t> foreground;
    const auto& events = report.at("events");
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto kind = events[i].value("kind", "");
        if (kind == "RealInput" || kind == "CursorMove") ++real_input;
        if (kind == "ForegroundChange") foreground.push_back(i);
    }
    EXPECT_EQ(real_input, 0);
    EXPECT_LE(foreground.size(), 1u);
    EXPECT_EQ(log.find("QUILL"), std::string::npos) << log.substr(log.find("QUILL") > 300 ? log.find("QUILL") - 300 : 0, 600);
    EXPECT_EQ(log.find("GROOT"), std::string::npos);
    EXPECT_EQ(log.find("123456789"), std::string::npos);
}

TEST(QuikPassRun, TheDemoRunFillsEveryFormAsDrakeFormatsItAndStaysFocusFree) {
    DemoRun t("demo");
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    const auto status = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled", "paused"});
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
    int real_input = 0;
    std::vector<std::size_t> foreground;
    const auto& events = report.at("events");
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto kind = events[i].value("kind", "");
        if (kind == "RealInput" || kind == "CursorMove") ++real_input;
        if (kind == "ForegroundChange") foreground.push_back(i);
    }
    EXPECT_EQ(real_input, 0);
    EXPECT_LE(foreground.size(), 1u);
    // Neither the client's name nor the SSN reaches the log.
    EXPECT_EQ(log.find("QUILL"), std::string::npos);
    EXPECT_EQ(log.find("123456789"), std::string::npos);
    EXPECT_EQ(log.find("123-45-6789"), std::string::npos);
}

}  // namespace
