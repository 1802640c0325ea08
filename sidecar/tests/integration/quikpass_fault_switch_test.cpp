// The development fault switch through a real process: the demo run on a program built with the
// switch (lumenook-sidecar-fault-switch, built for these tests only), armed for W2 by
// "logs/fault_injection.json" in the sidecar's working folder, and on the default program, which never
// reads the file.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "../support/quikpass_process_run.hpp"
#include "../unit/simulated_drake.hpp"

namespace {

using lumenook_desktop::test_support::QuikPassProcessRun;
using nlohmann::json;
using sidecar_test::count_of;

std::vector<json> w2_results(QuikPassProcessRun& t) {
    std::vector<json> out;
    for (const auto& r : t.paths.last_results(t.run_id()))
        if (r.value("formCode", "") == "W2") out.push_back(r);
    return out;
}

// The arming file is read at the start of every form, so writing it before /run arms W2.
TEST(QuikPassFaultSwitch, AKilledMenuCostsOneRelinkUnlessItPersistsAndTheDefaultProgramIgnoresIt) {
    struct Case {
        const char* name;
        const char* program;  // empty: the default lumenook-sidecar
        const char* arming;
        const char* state;
        bool w2_succeeds;
        int relinks;  // the session's relinks after a dead reference; -1: at least one
    };
    const Case cases[] = {
        {"relinked", "lumenook-sidecar-fault-switch", R"({"form": "W2"})", "completed", true, 1},
        {"persistent", "lumenook-sidecar-fault-switch", R"({"form": "W2", "persist": true})", "completed_with_errors", false, -1},
        {"default", "", R"({"form": "W2", "persist": true})", "completed", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuikPassProcessRun t(std::string("fault_") + c.name, {}, {.program = c.program});
        ASSERT_TRUE(t.sidecar->listening()) << t.log();
        std::filesystem::create_directories(t.dir / "logs");
        std::ofstream(t.dir / "logs" / "fault_injection.json") << c.arming;
        t.start();
        const auto status = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled", "paused"});
        EXPECT_EQ(status.value("state", ""), c.state) << status.dump() << t.log();

        const auto w2 = w2_results(t);
        ASSERT_FALSE(w2.empty()) << t.log();
        EXPECT_EQ(w2.back().value("success", false), c.w2_succeeds) << w2.back().dump();
        if (!c.w2_succeeds) {
            // Not retried: one result, the reference lost; the run went on to its end.
            EXPECT_EQ(w2.size(), 1u);
            EXPECT_EQ(w2.back().value("errors", std::vector<std::string>{}), std::vector<std::string>{lumenook_desktop::automation::drake::connection::MSG_DRAKE_REFERENCE_LOST});
        }
        const auto log = t.log();
        EXPECT_EQ(count_of(log, "killed the Data Entry menu reference (form W2)") > 0, c.relinks != 0) << log;
        const int relinks = count_of(log, "re-resolved Drake windows after a stale reference");
        if (c.relinks < 0) {
            EXPECT_GE(relinks, 1) << log;
        } else {
            EXPECT_EQ(relinks, c.relinks) << log;
        }
        if (!*c.program) {
            EXPECT_EQ(count_of(log, "fault_injection"), 0) << log;
        }
    }
}

}  // namespace
