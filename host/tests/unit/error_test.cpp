#include "error.hpp"

#include <gtest/gtest.h>

#include <common/http_status.hpp>

#include "../support/log_capture.hpp"

namespace lumenook_desktop_lib::error {
namespace {

TEST(AppError, WireAndDisplayFormsOfEveryKind) {
    struct Case {
        AppErrorKind kind;
        const char* name;
        const char* display;
    };
    const Case cases[] = {
        {AppErrorKind::Auth, "Auth", "Authentication failed: m"},
        {AppErrorKind::Network, "Network", "Network error: m"},
        {AppErrorKind::Sidecar, "Sidecar", "Sidecar error: m"},
        {AppErrorKind::SidecarBusy, "SidecarBusy", "Sidecar busy: m"},
        {AppErrorKind::Device, "Device", "Device error: m"},
        {AppErrorKind::Run, "Run", "Run error: m"},
        {AppErrorKind::Store, "Store", "Store error: m"},
        {AppErrorKind::VersionMismatch, "VersionMismatch", "Version mismatch: m"},
        {AppErrorKind::Internal, "Internal", "Internal error: m"},
    };
    int expected_order = 0;
    for (const auto& c : cases) {
        const AppError e{c.kind, "m"};
        EXPECT_EQ(static_cast<int>(c.kind), expected_order++);
        EXPECT_EQ(e.display(), c.display);
        // Exactly two members, "kind" then "message", the message without the prefix.
        EXPECT_EQ(e.wire().dump(), std::string(R"({"kind":")") + c.name + R"(","message":"m"})");
    }
}

TEST(AppError, FixedSentenceKeepsItsText) {
    const auto e = AppError::device("Device not initialized \u2014 login first");
    EXPECT_EQ(e.wire().dump(), "{\"kind\":\"Device\",\"message\":\"Device not initialized \u2014 login first\"}");
    EXPECT_EQ(e.display(), "Device error: Device not initialized \u2014 login first");
    EXPECT_EQ(e.debug(), "Device(\"Device not initialized \u2014 login first\")");
}

TEST(SidecarResponseError, EveryReplyShape) {
    struct Case {
        const char* name;
        int status;
        std::optional<std::string> body;
        AppErrorKind kind;
        std::string message;
    };
    const std::string ctx = "Drake Portals sync failed";
    const Case cases[] = {
        {"busy with detail", 409, R"({"detail":"Drake is busy with another operation"})", AppErrorKind::SidecarBusy,
         ctx + ": 409 Conflict \u2014 Drake is busy with another operation"},
        {"plain text body", 500, "boom\nat line 3", AppErrorKind::Sidecar, ctx + ": 500 Internal Server Error \u2014 boom\nat line 3"},
        {"validation list", 422, R"({"detail":[{"loc":["body"],"msg":"field required"}]})", AppErrorKind::Sidecar,
         ctx + R"(: 422 Unprocessable Entity — {"detail":[{"loc":["body"],"msg":"field required"}]})"},
        {"numeric detail", 400, R"({"detail":5})", AppErrorKind::Sidecar, ctx + R"(: 400 Bad Request — {"detail":5})"},
        {"json array body", 500, "[1,2]", AppErrorKind::Sidecar, ctx + ": 500 Internal Server Error \u2014 [1,2]"},
        {"empty body", 500, "", AppErrorKind::Sidecar, ctx + ": 500 Internal Server Error"},
        {"blank body", 500, " \r\n\t ", AppErrorKind::Sidecar, ctx + ": 500 Internal Server Error"},
        {"blank detail", 500, R"({"detail":"   "})", AppErrorKind::Sidecar, ctx + ": 500 Internal Server Error"},
        {"unreadable body", 404, std::nullopt, AppErrorKind::Sidecar, ctx + ": 404 Not Found"},
        {"detail kept untrimmed", 409, R"({"detail":"  busy  "})", AppErrorKind::SidecarBusy, ctx + ": 409 Conflict \u2014   busy  "},
        {"unknown status", 599, "x", AppErrorKind::Sidecar, ctx + ": 599 <unknown status code> \u2014 x"},
    };
    for (const auto& c : cases) {
        const auto e = sidecar_response_error(ctx, c.status,
                                              c.body ? std::optional<std::string_view>(*c.body) : std::nullopt);
        EXPECT_EQ(e.kind, c.kind) << c.name;
        EXPECT_EQ(e.message, c.message) << c.name;
    }
}

TEST(SidecarResponseError, BusyDisplayStartsWithItsPrefix) {
    const auto e = sidecar_response_error("Opening Drake Documents failed", 409, R"({"detail":"held"})");
    EXPECT_EQ(e.display(), "Sidecar busy: Opening Drake Documents failed: 409 Conflict \u2014 held");
    EXPECT_EQ(e.wire()["message"], "Opening Drake Documents failed: 409 Conflict \u2014 held");
}

TEST(BackendResponseError, EveryReplyShapeIsARunErrorAndIsLoggedAsItCame) {
    struct Case {
        const char* name;
        int status;
        std::optional<std::string> body;
        std::string message;
    };
    const std::string ctx = "Failed to create run for print-form";
    const Case cases[] = {
        {"message wins over detail", 400, R"({"message":"Client not found","detail":"other"})", "Client not found"},
        {"detail when there is no message", 409, R"({"detail":"Another run is active"})", "Another run is active"},
        {"blank message falls to detail", 422, R"({"message":"  ","detail":"bad tax year"})", "bad tax year"},
        {"numeric message falls to detail", 422, R"({"message":7,"detail":"bad"})", "bad"},
        {"message kept untrimmed", 400, R"({"message":"  spaced  "})", "  spaced  "},
        {"neither member usable", 500, R"({"message":"","detail":[1]})",
         ctx + R"(: 500 Internal Server Error — {"message":"","detail":[1]})"},
        {"plain text body", 502, "upstream down", ctx + ": 502 Bad Gateway \u2014 upstream down"},
        {"json array body", 500, R"(["message"])", ctx + R"(: 500 Internal Server Error — ["message"])"},
        {"blank body", 503, " \n ", ctx + ": 503 Service Unavailable"},
        {"unreadable body", 401, std::nullopt, ctx + ": 401 Unauthorized"},
        {"unknown status", 599, "x", ctx + ": 599 <unknown status code> \u2014 x"},
    };
    for (const auto& c : cases) {
        auto logs = testing::LogCapture::install();
        const auto e = backend_response_error(ctx, c.status, c.body ? std::optional<std::string_view>(*c.body) : std::nullopt);
        EXPECT_EQ(e.kind, AppErrorKind::Run) << c.name;
        EXPECT_EQ(e.message, c.message) << c.name;
        // The reply as it came, whatever the error text took from it.
        const auto warned = logs->matching([](const testing::CapturedEvent& event) {
            return event.level == logging::Level::Warn && event.target == "lumenook_desktop_lib::error";
        });
        ASSERT_EQ(warned.size(), 1u) << c.name;
        EXPECT_EQ(warned[0].message, ctx + ": " + lumenook::common::http_status_display(c.status) + " \u2014 " +
                                         c.body.value_or(""))
            << c.name;
    }
    logging::set_sink(nullptr);
}

}  // namespace
}  // namespace lumenook_desktop_lib::error
