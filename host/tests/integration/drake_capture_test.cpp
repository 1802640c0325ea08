// desktop_drake_capture_return_1040 against the fake sidecar started through ensure_sidecar_ready:
// what goes out, what comes back, which files are read and deleted and which are left, and that the
// main window is brought forward after every attempt at the sidecar and never otherwise.
#include <gtest/gtest.h>

#include <httplib.h>

#include "../support/log_capture.hpp"
#include "../support/supervision_fixture.hpp"
#include "commands/drake_capture.hpp"
#include "drake_documents/services.hpp"
#include "platform/file_system_faults.hpp"
#include "support/fake_sidecar_control.hpp"

namespace fake_sidecar = lumenook_desktop_lib::testing::fake_sidecar;
namespace drake_capture_test {

using namespace lumenook_desktop_lib;
using namespace lumenook_desktop_lib::test_support;
using lumenook_desktop_lib::testing::LogCapture;
using nlohmann::json;
using platform::Json;
namespace fs = std::filesystem;

constexpr const char* kSsnMatchKey = "doe jane|123-45-6789";
constexpr const char* kSsn = "123-45-6789";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "lumenook fake 1040";

class DrakeCapture : public SupervisionTest {
protected:
    std::shared_ptr<platform::FaultyFileSystem> files = std::make_shared<platform::FaultyFileSystem>();
    fs::path local = install.path() / "local";
    fs::path captures = local / "com.lumenook.desktop" / "drake-captures";
    std::shared_ptr<LogCapture> logs;

    void SetUp() override {
        SupervisionTest::SetUp();
        files->set_app_data(install.path() / "roaming", local);
        app->manage(std::make_shared<drake_documents::CabinetServices>(drake_documents::CabinetServices{files, std::nullopt}));
        state->drake_ssn_index->set(drake_documents::SsnIndex{{kSsnMatchKey, 123456789}});
        commands::drake_capture::register_drake_capture_commands(table);
        logs = LogCapture::install();
    }
    void TearDown() override {
        for (const auto& e : logs->events()) {
            std::string text = e.message;
            for (const auto& f : e.fields) text += " " + f.value;
            for (const char* secret : {"123-45-6789", "123 45 6789", "123456789", "Jane"}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
        }
        logging::set_sink(nullptr);
        SupervisionTest::TearDown();
    }

    commands::CommandResult capture(Json entered = nullptr, const char* match_key = kSsnMatchKey) {
        return call("desktop_drake_capture_return_1040", {{"matchKey", match_key},
                                                         {"taxYear", 2025},
                                                         {"firstName", "Jane"},
                                                         {"lastName", "Doe"},
                                                         {"enteredSsn", std::move(entered)}});
    }
    void script(int status, const std::string& body, int delay_ms = 0) {
        ASSERT_TRUE(fake_sidecar::script(state->sidecar_slot->get(), "/drake/capture-1040", status, body, delay_ms));
    }
    void place(const std::string& where) {
        ASSERT_TRUE(fake_sidecar::control(state->sidecar_slot->get(), "/__fake/capture", {{"place", where}}));
    }
    std::vector<json> capture_bodies() { return fake_sidecar::bodies(state->sidecar_slot->get(), "/drake/capture-1040"); }
    std::size_t focus_requests() const {
        std::size_t n = 0;
        for (const auto& call : desktop.window_calls("main")) n += call.op == "set_focus";
        return n;
    }
    std::vector<fs::path> files_below(const fs::path& folder) const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
            if (!it->is_directory()) out.push_back(it->path());
        return out;
    }
    static Json skip(const std::string& reason, const std::string& message) {
        return {{"outcome", "skipped"}, {"reason", reason}, {"message", message}, {"bytes", nullptr}};
    }
};

TEST_F(DrakeCapture, ACaptureAnswersTheImageAndDeletesItsFile) {
    auto answer = capture();
    ASSERT_TRUE(answer) << answer.error().dump();
    EXPECT_TRUE(platform::json_wire_text(*answer).starts_with(R"({"outcome":"captured","reason":null,"message":"","bytes":[137,80,)"))
        << "keys in order, the image as byte numbers";
    EXPECT_EQ((*answer)["message"], "");
    const auto& bytes = (*answer)["bytes"].get_binary();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kPng);
    EXPECT_TRUE(files_below(captures).empty()) << "the file is gone";
    EXPECT_EQ(capture_bodies(), (std::vector<json>{{{"platform", "drake_desktop"},
                                                    {"ssn", kSsn},
                                                    {"first_name", "Jane"},
                                                    {"last_name", "Doe"},
                                                    {"tax_year", 2025},
                                                    {"out_dir", captures.string()}}}));
    EXPECT_EQ(focus_requests(), 1u);
    const auto logged = logs->with_message("Drake 1040 capture");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].target, commands::drake_capture::kLogTarget);
    EXPECT_EQ(logged[0].field("outcome"), "captured");
    EXPECT_EQ(logged[0].field("bytes"), std::to_string(kPng.size()));

    // A typed SSN goes out as typed; one of blanks only is no SSN at all.
    ASSERT_TRUE(capture("123 45 6789"));
    ASSERT_TRUE(capture("   "));
    const auto bodies = capture_bodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[1]["ssn"], "123 45 6789");
    EXPECT_EQ(bodies[2]["ssn"], kSsn);
}

TEST_F(DrakeCapture, WithoutAnSsnNothingHappens) {
    EXPECT_EQ(capture(nullptr, "nobody|"), commands::ok(skip("no_ssn", "No SSN for this client.")));
    EXPECT_EQ(capture("  ", "nobody|"), commands::ok(skip("no_ssn", "No SSN for this client.")));
    EXPECT_FALSE(state->sidecar_slot->get().port) << "the sidecar was not even started";
    EXPECT_EQ(focus_requests(), 0u);
    EXPECT_TRUE(logs->with_message("Drake 1040 capture").empty());

    files->set_app_data(std::nullopt, std::nullopt);
    const auto no_folder = capture();
    ASSERT_FALSE(no_folder);
    EXPECT_EQ((*no_folder.error().find("kind")), "Internal");
    EXPECT_EQ(focus_requests(), 0u);
}

TEST_F(DrakeCapture, ImagesAnywhereButThePlainFileOfTheCaptureFolderAreLeftAlone) {
    ASSERT_TRUE(call("start_sidecar"));
    struct Case {
        std::string place;
        std::string message;
    };
    const Case cases[] = {
        {"subfolder", "The capture was written outside the capture folder."},
        {"outside", "The capture was written outside the capture folder."},
        {"link", std::string(commands::drake_capture::kNotPlainFileMessage)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        place(c.place);
        const auto before = files_below(local).size();
        EXPECT_EQ(capture(), commands::ok(skip("capture_failed", c.message)));
        EXPECT_EQ(files_below(local).size(), before + (c.place == "link" ? 2 : 1)) << "nothing deleted";
    }
    // A reply that says captured but names no file passes through.
    place("no_file_path");
    EXPECT_EQ(capture(), commands::ok(Json{{"outcome", "captured"}, {"reason", nullptr}, {"message", ""}, {"bytes", nullptr}}));
    EXPECT_EQ(focus_requests(), 4u);
}

TEST_F(DrakeCapture, SidecarAnswersBecomeSkipsOrErrors) {
    ASSERT_TRUE(call("start_sidecar"));
    for (const char* reason : {"no_ssn", "ssn_mismatch", "drake_not_running", "drake_busy", "create_failed", "no_1040", "capture_failed"}) {
        script(200, json{{"outcome", "skipped"}, {"reason", reason}, {"message", std::string("skipped: ") + reason}}.dump());
        EXPECT_EQ(capture(), commands::ok(skip(reason, std::string("skipped: ") + reason)));
    }
    script(409, R"({"detail":"Drake is busy: a run is active"})");
    EXPECT_EQ(capture(), commands::ok(skip("drake_busy", "Drake 1040 capture failed: 409 Conflict \u2014 Drake is busy: a run is active")));

    struct Failure {
        int status;
        std::string body;
        AppError error;
    };
    const Failure failures[] = {
        {422, R"({"detail":"out_dir is required"})", AppError::sidecar("Drake 1040 capture failed: 422 Unprocessable Entity \u2014 out_dir is required")},
        {500, "<html>oops</html>", error::sidecar_response_error("Drake 1040 capture failed", 500, "<html>oops</html>")},
        {200, R"({"message":"no outcome"})", AppError::sidecar("Malformed Drake 1040 capture reply: missing field `outcome`")},
    };
    for (const auto& f : failures) {
        script(f.status, f.body);
        EXPECT_EQ(capture(), tl::unexpected(Json(f.error.wire()))) << f.body;
    }
    EXPECT_EQ(focus_requests(), 11u) << "after every attempt at the sidecar";
}

TEST_F(DrakeCapture, AReplySlowerThanTheBudgetTimesOut) {
    ASSERT_TRUE(call("start_sidecar"));
    // 180 s of the fixture's clock is 3.6 s of real time; the fake answers after 6 s.
    script(0, "", 6'000);
    EXPECT_EQ(capture(), tl::unexpected(Json(AppError::sidecar("Drake 1040 capture timed out after 180 seconds").wire())));
    EXPECT_EQ(focus_requests(), 1u);
}

}  // namespace drake_capture_test
