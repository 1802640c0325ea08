#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <regex>

#include <gtest/gtest.h>
#include <httplib.h>

#include "../support/sidecar_process.hpp"

namespace fs = std::filesystem;
using lumenook_desktop::test_support::read_text;
using lumenook_desktop::test_support::scratch_folder;
using lumenook_desktop::test_support::SidecarProcess;

TEST(SidecarProgram, RefusesToStartWithoutASafeBindOrAToken) {
    const auto scratch = scratch_folder("refuse");
    const auto& dir = scratch.path();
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
        // A blank token could never be matched: every request would be refused.
        {{{"SIDECAR_TOKEN", " "}}, "SIDECAR_TOKEN not set — aborting for security"},
        {{{"SIDECAR_TOKEN", " \t "}}, "SIDECAR_TOKEN not set — aborting for security"},
    };
    for (const auto& c : cases) {
        SidecarProcess process(c.env, dir / "stderr.txt");
        ASSERT_GT(process.pid(), 0);
        EXPECT_EQ(process.wait_exit(), 1) << c.line;
        EXPECT_EQ(process.error_stream(), c.line + "\n");  // bare text: logging is not configured yet
    }
}

TEST(SidecarProgram, ServesOnLoopbackAndLogsToTheStreamAndTheFile) {
    const auto scratch = scratch_folder("serve");
    const auto& dir = scratch.path();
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
}

// A stop asked for while the program is still starting (before its accept loop runs) ends it all the
// same: such a stop used to be spent on a server not yet listening, and the program served on.
TEST(SidecarProgram, ATerminationDuringTheStartStillEndsIt) {
    const auto scratch = scratch_folder("early_stop");
    const auto& dir = scratch.path();
    lumenook::common::RealClock clock;
    for (int delay_ms = 0; delay_ms < 120; delay_ms += 8) {
        SidecarProcess process({{"SIDECAR_TOKEN", "s3cret-token"}, {"SIDECAR_PORT", "0"}}, dir / "stderr.txt");
        ASSERT_GT(process.pid(), 0);
        clock.sleep_for(std::chrono::milliseconds(delay_ms));
        ::kill(process.pid(), SIGTERM);
        // Ended by the signal itself before the program masks it, or by its own clean stop after.
        const auto status = process.wait_exit_within(std::chrono::milliseconds(10000));
        ASSERT_TRUE(status.has_value()) << "still running after a SIGTERM sent " << delay_ms << " ms after the start";
        EXPECT_TRUE(*status == 0 || *status == 128 + SIGTERM) << *status;
    }
}

// Clients that open connections and send their headers slowly, or send a huge body without the token,
// hold neither the request threads nor the memory.
TEST(SidecarProgram, HeldConnectionsAndAnUnauthenticatedHugeBodyDoNotStopTheHealthCheck) {
    const auto scratch = scratch_folder("held");
    const auto& dir = scratch.path();
    SidecarProcess process({{"SIDECAR_TOKEN", "s3cret-token"}, {"SIDECAR_PORT", "0"}, {"SIDECAR_LOG_LEVEL", "info"}},
                           dir / "stderr.txt");
    const auto port = process.wait_listening();
    ASSERT_TRUE(port.has_value()) << process.error_stream();

    std::vector<int> held;
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(*port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        const std::string partial = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        ASSERT_EQ(::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL), static_cast<ssize_t>(partial.size()));
        held.push_back(fd);
    }
    httplib::Client client("127.0.0.1", *port);
    client.set_read_timeout(3, 0);  // the held connections used to keep every request thread for 5 s
    const auto health = client.Get("/health", {{"Authorization", "Bearer s3cret-token"}});
    ASSERT_TRUE(health) << httplib::to_string(health.error());
    EXPECT_EQ(health->status, 200);

    // The head of a 600 MB body without the token is refused at once, before any of the body is read.
    httplib::Client huge("127.0.0.1", *port);
    huge.set_read_timeout(3, 0);
    const auto refused = huge.Post("/handshake", {{"Content-Length", "600000000"}}, "", "application/json");
    ASSERT_TRUE(refused) << httplib::to_string(refused.error());
    EXPECT_EQ(refused->status, 401);

    for (const int fd : held) ::close(fd);
    EXPECT_EQ(process.terminate(), 0);
}
