#include "commands/diagnostics.hpp"

#include <openssl/evp.h>

#include <sstream>

#include <gtest/gtest.h>

#include "logging/pipeline.hpp"
#include "support/log_capture.hpp"
#include "support/running_host.hpp"

namespace lumenook_desktop_lib::commands::diagnostics {
namespace {

using logging::Level;
using platform::Monitor;
using testing::CapturedEvent;
using testing::LogCapture;
using testing::RunningHost;

std::string base64_decode(const std::string& text) {
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // The decoder counts the padding as zero bytes.
    const auto pad = std::count(text.end() - std::min<std::size_t>(2, text.size()), text.end(), '=');
    out.resize(static_cast<std::size_t>(n) - static_cast<std::size_t>(pad));
    return out;
}

std::uint32_t be32(const std::string& s, std::size_t at) {
    return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

bool is_watchdog_warning(const CapturedEvent& e) {
    return e.level == Level::Warn && e.target == kLogTarget;
}
// Start-up also builds the hidden run overlay, whose page has a watchdog of its own.
bool is_main_watchdog_warning(const CapturedEvent& e) {
    return is_watchdog_warning(e) && e.field("webview_label") == "main";
}

TEST(FrontendLevel, ExactLowerCaseWords) {
    struct Case {
        const char* word;
        Level level;
    };
    for (const auto& c : {Case{"error", Level::Error}, Case{"warn", Level::Warn}, Case{"debug", Level::Debug},
                          Case{"info", Level::Info}, Case{"trace", Level::Info}, Case{"WARN", Level::Info},
                          Case{"Error", Level::Info}, Case{"loud", Level::Info}, Case{"", Level::Info}}) {
        EXPECT_EQ(frontend_level(c.word), c.level) << c.word;
    }
}

TEST(LogFrontend, ForwardsWithScopeAndLevel) {
    auto logs = LogCapture::install();
    RunningHost host;
    ASSERT_TRUE(host.started());
    struct Case {
        Json args;
        Level level;
        std::string message;
    };
    const Case cases[] = {
        {{{"level", "warn"}, {"message", "chunk failed"}}, Level::Warn, "[app] chunk failed"},
        {{{"level", "WARN"}, {"scope", "upload"}, {"message", "m1"}}, Level::Info, "[upload] m1"},
        {{{"level", "debug"}, {"scope", nullptr}, {"message", "m2"}}, Level::Debug, "[app] m2"},
    };
    for (const auto& c : cases) {
        const auto answer = host.call("log_frontend", c.args);
        EXPECT_TRUE(answer.ok);
        EXPECT_TRUE(answer.value.is_null());
        const auto seen = logs->with_message(c.message);
        ASSERT_EQ(seen.size(), 1u) << c.message;
        EXPECT_EQ(seen[0].target, "frontend");
        EXPECT_EQ(seen[0].level, c.level) << c.message;
    }
}

TEST(LogFrontend, MissingArgumentIsRefusedAndNothingIsLogged) {
    auto logs = LogCapture::install();
    RunningHost host;
    for (const auto& [args, key] : {std::pair{Json{{"level", "info"}}, "message"}, std::pair{Json{{"message", "m"}}, "level"}}) {
        const auto answer = host.call("log_frontend", args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, fmt::format("invalid args `{0}` for command `log_frontend`: command log_frontend missing "
                                            "required key {0}",
                                            key));
    }
    EXPECT_TRUE(logs->matching([](const CapturedEvent& e) { return e.target == "frontend"; }).empty());
    const auto missing_label = host.call("webview_mounted", Json::object());
    EXPECT_EQ(missing_label.value,
              "invalid args `label` for command `webview_mounted`: command webview_mounted missing required key label");
}

// A page's text cannot forge a host line nor steer the terminal: every call is one line on the console
// (as in the files, which share the format), its control characters escaped.
TEST(LogFrontend, ControlCharactersAreEscapedSoEachCallIsOneLine) {
    std::ostringstream console;
    logging::PipelineOptions options;
    options.console = &console;
    options.console_filter = logging::LevelFilter::parse("trace").value();
    logging::set_sink(std::make_shared<logging::LogPipeline>(std::move(options)));
    struct Case {
        std::optional<std::string> scope;
        std::string message;
        std::string written;  // the line after "frontend: "
    };
    const Case cases[] = {
        {std::nullopt, "upload failed\n2025-06-01T08:15:30.123456Z ERROR lumenook_desktop_lib: forged",
         "[app] upload failed\\n2025-06-01T08:15:30.123456Z ERROR lumenook_desktop_lib: forged"},
        {"up\nload", "m", "[up\\nload] m"},
        {"ui", "\x1b[2J\x1b]0;title\x07" "cleared", "[ui] \\x1b[2J\\x1b]0;title\\x07cleared"},
        {"\r\t", "del\x7f nul" + std::string(1, '\0') + "end", "[\\r\\t] del\\x7f nul\\x00end"},
        {"ui", "c1 \xc2\x9b" "31m and \xc2\x85 next", "[ui] c1 \\x9b31m and \\x85 next"},
        {"ui", "caf\xc3\xa9 C:\\drop\\f.pdf \xe2\x80\x94 kept", "[ui] caf\xc3\xa9 C:\\drop\\f.pdf \xe2\x80\x94 kept"},
    };
    for (const auto& c : cases) {
        console.str("");
        log_frontend("error", c.scope, c.message);
        const auto line = console.str();
        ASSERT_FALSE(line.empty()) << c.written;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        const auto start = line.find("frontend: ");
        ASSERT_NE(start, std::string::npos) << line;
        EXPECT_EQ(line.substr(start + 10, line.size() - start - 11), c.written);
    }
    logging::set_sink(nullptr);
}

// A runaway page cannot fill the disk or the memory through its log: a forwarded text is cut to its
// bound before it is formatted, at a character boundary, with a marker that gives its length.
TEST(LogFrontend, AnOversizedMessageOrScopeIsCutToItsBoundWithAMarker) {
    const std::size_t limit = kMaxFrontendMessageBytes;
    const std::string euro = "\xe2\x82\xac";  // three bytes
    struct Case {
        const char* name;
        std::optional<std::string> scope;
        std::string message;
        std::string logged;
    };
    const std::string huge(8 * 1024 * 1024, 'x');
    // A three-byte character that would be split by the bound is left out whole.
    const std::string straddling = std::string(limit - 1, 'a') + euro + "tail";
    const Case cases[] = {
        {"exactly the bound", std::nullopt, std::string(limit, 'm'), "[app] " + std::string(limit, 'm')},
        {"eight MiB", std::nullopt, huge,
         "[app] " + std::string(limit, 'x') + " \u2026 [cut: " + std::to_string(huge.size()) + " bytes in all]"},
        {"a character on the bound", std::nullopt, straddling,
         "[app] " + std::string(limit - 1, 'a') + " \u2026 [cut: " + std::to_string(straddling.size()) + " bytes in all]"},
        {"an oversized scope", std::string(10'000, 's'), "m",
         "[" + std::string(kMaxFrontendScopeBytes, 's') + " \u2026 [cut: 10000 bytes in all]] m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto logs = LogCapture::install();
        log_frontend("info", c.scope, c.message);
        const auto seen = logs->matching([](const CapturedEvent& e) { return e.target == "frontend"; });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].message.size(), c.logged.size());
        EXPECT_TRUE(seen[0].message == c.logged) << seen[0].message.substr(0, 80);
    }
}

TEST(MountWatchdog, WarnsOnceWhenMainNeverMounts) {
    auto logs = LogCapture::install();
    auto clock = std::make_shared<lumenook::common::ManualClock>();
    testing::RunningHostOptions o;
    o.clock = clock;
    RunningHost host(o);
    ASSERT_TRUE(clock->wait_for_sleepers(2));  // the watchdogs armed by start-up (main, the overlay)
    clock->advance(std::chrono::seconds(14));
    EXPECT_TRUE(logs->matching(is_watchdog_warning).empty());
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(logs->wait_for(is_main_watchdog_warning));
    const auto warnings = logs->matching(is_main_watchdog_warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].field("webview_label"), "main");
    EXPECT_EQ(warnings[0].field("webview_url"), "index.html");
    EXPECT_EQ(warnings[0].field("timeout_secs"), "15");
    EXPECT_EQ(host.exit(0), 0);
}

TEST(MountWatchdog, MountReportInTimeKeepsItQuiet) {
    auto logs = LogCapture::install();
    auto clock = std::make_shared<lumenook::common::ManualClock>();
    testing::RunningHostOptions o;
    o.clock = clock;
    RunningHost host(o);
    ASSERT_TRUE(clock->wait_for_sleepers(2));
    ASSERT_TRUE(host.call("webview_mounted", {{"label", "main"}}).ok);
    EXPECT_EQ(logs->with_message("webview mounted: main").at(0).level, Level::Debug);
    clock->advance(std::chrono::seconds(15));
    // Once the watchdog has left its sleep it checks the set; run() finishes that task before it returns.
    for (int i = 0; i < 10'000 && clock->sleepers() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(clock->sleepers(), 0);
    EXPECT_EQ(host.exit(0), 0);
    EXPECT_TRUE(logs->matching(is_main_watchdog_warning).empty());
}

TEST(MountWatchdog, ArmingForgetsAnEarlierReport) {
    auto logs = LogCapture::install();
    lumenook::common::ManualClock clock;
    webview_mounted("run-overlay");
    EXPECT_TRUE(webview_has_mounted("run-overlay"));
    lumenook::common::TaskRuntime runtime(std::shared_ptr<lumenook::common::Clock>(&clock, [](auto*) {}));
    platform::headless::HeadlessDesktop desktop;
    AppHandle app(desktop, runtime, {});
    spawn_webview_mount_watchdog(app, "run-overlay");
    EXPECT_FALSE(webview_has_mounted("run-overlay"));
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(std::chrono::seconds(15));
    ASSERT_TRUE(logs->wait_for(is_watchdog_warning));
    EXPECT_EQ(logs->matching(is_watchdog_warning).at(0).field("webview_label"), "run-overlay");
}

TEST(MountWatchdog, WaitsWithoutHoldingAWorkerOfThePool) {
    auto logs = LogCapture::install();
    lumenook::common::ManualClock clock;
    // As on a two-core machine: the pool has two workers, one for each window's watchdog.
    lumenook::common::TaskRuntime runtime(std::shared_ptr<lumenook::common::Clock>(&clock, [](auto*) {}),
                                          {.workers = 2, .blocking_threads = 1});
    platform::headless::HeadlessDesktop desktop;
    AppHandle app(desktop, runtime, {});
    spawn_webview_mount_watchdog(app, "main");
    spawn_webview_mount_watchdog(app, "run-overlay");
    ASSERT_TRUE(clock.wait_for_sleepers(2));
    // While both wait, a command's work still gets a worker.
    auto work = runtime.run([] { return 7; });
    EXPECT_EQ(work.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    clock.advance(std::chrono::seconds(15));
}

TEST(Screenshot, TheAppsShownWindowAsBase64PngOfItsOwnSize) {
    platform::headless::HeadlessOptions options;
    // The first monitor is not the primary one (the primary holds (0, 0)).
    options.monitors = {Monitor{"SIDE", {{1920, 0}, {800, 600}}, {{1920, 0}, {800, 560}}, 1.0},
                        Monitor{"PRIMARY", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}, 1.0}};
    testing::RunningHostOptions o;
    o.desktop = options;
    RunningHost host(o);
    auto main = host.desktop().window("main");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(main->set_size(platform::PhysicalSize{640, 480}));
    ASSERT_TRUE(main->set_position(platform::PhysicalPosition{100, 50}));
    const auto answer = host.call("capture_app_screenshot");
    ASSERT_TRUE(answer.ok) << answer.value;
    const auto text = answer.value.get<std::string>();
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="), std::string::npos);
    const auto png = base64_decode(text);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(png, 16), 640u);
    EXPECT_EQ(be32(png, 20), 480u);
    EXPECT_EQ(png[24], 8);  // bits per channel
    EXPECT_EQ(png[25], 6);  // RGBA

    // Hidden, the window is in no picture.
    ASSERT_TRUE(main->hide());
    EXPECT_EQ(host.call("capture_app_screenshot").value, kNoWindowText);
}

platform::WindowImage filled(platform::PhysicalPosition at, std::uint32_t width, std::uint32_t height,
                             std::uint8_t shade) {
    platform::WindowImage shot{at, {width, height, {}}};
    for (std::uint32_t i = 0; i < width * height; ++i)
        shot.image.pixels.insert(shot.image.pixels.end(), {shade, shade, shade, 0xFF});
    return shot;
}

// The canvas as rows of shades, "." where it is transparent.
std::vector<std::string> shades(const platform::RgbaImage& image) {
    std::vector<std::string> rows;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::string row;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const auto* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
            row += p[3] == 0 ? '.' : char('0' + p[0]);
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(Screenshot, TheWindowsAreLaidInTheirOrderOnACanvasCutToTheMonitors) {
    using platform::PhysicalPosition;
    const std::vector<Monitor> monitors = {Monitor{"A", {{0, 0}, {6, 4}}, {{0, 0}, {6, 4}}, 1.0},
                                           Monitor{"B", {{6, 0}, {4, 4}}, {{6, 0}, {4, 4}}, 1.0}};
    struct Case {
        std::string what;
        std::vector<platform::WindowImage> windows;
        std::vector<std::string> expected;  // empty: no window on a monitor
    };
    const std::vector<Case> cases = {
        {"one window", {filled({1, 1}, 2, 2, 1)}, {"11", "11"}},
        {"the later one in front, nothing between them",
         {filled({0, 0}, 3, 2, 1), filled({2, 1}, 2, 2, 2), filled({5, 3}, 1, 1, 3)},
         {"111...", "1122..", "..22..", ".....3"}},
        {"across two monitors", {filled({4, 0}, 4, 1, 4)}, {"4444"}},
        {"partly off the desktop",
         {filled({-2, 2}, 4, 4, 5), filled({9, -1}, 3, 2, 6)},
         {".........6", "..........", "55........", "55........"}},
        {"wholly off the desktop", {filled({20, 20}, 2, 2, 7)}, {}},
        {"no window", {}, {}},
    };
    for (const auto& c : cases) {
        const auto image = compose_own_windows(monitors, c.windows);
        if (c.expected.empty()) {
            ASSERT_FALSE(image) << c.what;
            EXPECT_EQ(image.error(), kNoWindowText) << c.what;
            continue;
        }
        ASSERT_TRUE(image) << c.what << ": " << image.error();
        EXPECT_EQ(shades(*image), c.expected) << c.what;
    }
    platform::WindowImage broken = filled({0, 0}, 2, 2, 1);
    broken.image.pixels.pop_back();
    EXPECT_FALSE(compose_own_windows(monitors, {broken}));
}

TEST(Screenshot, FailuresArePlainTexts) {
    RunningHost host;
    host.desktop().set_monitors({});
    EXPECT_EQ(host.call("capture_app_screenshot").value, "No monitor available for screenshot");
    host.desktop().fail_monitor_enumeration("EnumDisplayMonitors failed");
    auto answer = host.call("capture_app_screenshot");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "EnumDisplayMonitors failed");
    host.desktop().fail_monitor_enumeration(std::nullopt);
    host.desktop().set_monitors({Monitor{"M", {{0, 0}, {10, 10}}, {{0, 0}, {10, 10}}, 1.0}});
    host.desktop().fail_capture("BitBlt failed");
    EXPECT_EQ(host.call("capture_app_screenshot").value, "BitBlt failed");
}

TEST(Screenshot, PngEncoderRefusesAMismatchedBuffer) {
    platform::RgbaImage image{2, 2, std::vector<std::uint8_t>(3)};
    EXPECT_FALSE(encode_png(image).has_value());
}

}  // namespace
}  // namespace lumenook_desktop_lib::commands::diagnostics
