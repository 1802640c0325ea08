#include <fcntl.h>

#include <regex>

#include <gtest/gtest.h>
#include <httplib.h>

#include "../support/sidecar_process.hpp"

namespace fs = std::filesystem;
using lumenook_desktop::test_support::read_text;
using lumenook_desktop::test_support::SidecarProcess;

namespace {

fs::path scratch(const std::string& name) {
    const auto dir = fs::temp_directory_path() / ("lumenook_sidecar_it_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace

TEST(SidecarProgram, RefusesToStartWithoutASafeBindOrAToken) {
    const auto dir = scratch("refuse");
    struct Case {
        std::map<std::string, std::string> env;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{{"SIDECAR_TOKEN", "t"}, {"SIDECAR_BIND", "0.0.0.0"}}, "Sidecar must bind to 127.0.0.1, got '0.0.0.0' — aborting"},
        {{{"SIDECAR_TOKEN", "t"}, {"SIDECAR_BIND", "localhost"}},
         "Sidecar must bind to 127.0.0.1, got 'localhost' — aborting"},
        {{}, "SIDECAR_TOKEN not set — aborting for security"},
        {{{"SIDECAR_TOKEN", ""}}, "SIDECAR_TOKEN not set — aborting for security"},
    };
    for (const auto& c : cases) {
        SidecarProcess process(c.env, dir / "stderr.txt");
        ASSERT_GT(process.pid(), 0);
        EXPECT_EQ(process.wait_exit(), 1) << c.line;
        EXPECT_EQ(process.error_stream(), c.line + "\n");  // bare text: logging is not configured yet
    }
    fs::remove_all(dir);
}

TEST(SidecarProgram, ServesOnLoopbackAndLogsToTheStreamAndTheFile) {
    const auto dir = scratch("serve");
    const auto log_file = dir / "logs" / "sidecar.log";
    SidecarProcess process({{"SIDECAR_TOKEN", "s3cret-token"}, {"SIDECAR_PORT", "0"}, {"SIDECAR_LOG_LEVEL", "info"},
                            {"SIDECAR_LOG_FILE", log_file.string()}},
                           dir / "stderr.txt");
    const auto port = process.wait_listening();
    ASSERT_TRUE(port.has_value()) << process.error_stream();

    httplib::Client client("127.0.0.1", *port);
    auto health = client.Get("/health", {{"Authorization", "Bearer s3cret-token"}});
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_NE(health->body.find(R"("status":"ok")"), std::string::npos);
    auto wrong = client.Get("/health", {{"Authorization", "Bearer s3cret-tokem"}});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
    EXPECT_EQ(wrong->body, R"({"detail":"Invalid sidecar token"})");

    EXPECT_EQ(process.terminate(), 0);
    const std::regex listening_line(
        R"((^|\n)\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z lumenook_desktop\.server\.app INFO Sidecar listening on 127\.0\.0\.1:\d+\n)");
    for (const auto& text : {process.error_stream(), read_text(log_file)}) {
        EXPECT_TRUE(std::regex_search(text, listening_line)) << text;
        EXPECT_NE(text.find("Lumenook sidecar starting — version=0.1.0 protocol=1 uia=False "
                            "adapters=['drake_desktop', 'drake_documents'] commit="),
                  std::string::npos);
        EXPECT_NE(text.find("INFO Lumenook sidecar shutting down"), std::string::npos);
        EXPECT_EQ(text.find("s3cret-token"), std::string::npos);
    }
    fs::remove_all(dir);
}
