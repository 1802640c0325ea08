#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <testing/temp_folder.hpp>

#include "../support/log_capture.hpp"
#include "lumenook_desktop/logging.hpp"
#include "lumenook_desktop/server/config.hpp"

namespace fs = std::filesystem;
using namespace lumenook_desktop;
using Env = std::map<std::string, std::string>;

namespace {

server::config::EnvLookup lookup(const Env& env) {
    return [env](std::string_view name) -> std::optional<std::string> {
        const auto it = env.find(std::string(name));
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
}

// The file's content, read with the file closed again at once: Windows removes no open file.
std::string logged_text(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(EntrySettings, RefusesWhatMustNotServe) {
    struct Case {
        Env env;
        std::string refusal;  // empty: starts
    };
    const std::vector<Case> cases = {
        {{{"SIDECAR_TOKEN", "t"}}, ""},
        {{{"SIDECAR_TOKEN", "t"}, {"SIDECAR_BIND", "0.0.0.0"}}, "Sidecar must bind to 127.0.0.1, got '0.0.0.0' — aborting"},
        {{{"SIDECAR_TOKEN", "t"}, {"SIDECAR_BIND", "localhost"}},
         "Sidecar must bind to 127.0.0.1, got 'localhost' — aborting"},
        {{}, "SIDECAR_TOKEN not set — aborting for security"},
        {{{"SIDECAR_TOKEN", ""}}, "SIDECAR_TOKEN not set — aborting for security"},
        {{{"SIDECAR_TOKEN", "t"}, {"SIDECAR_PORT", "80a"}},
         "SIDECAR_PORT must be a port number from 0 to 65535, got '80a' — aborting"},
        {{{"SIDECAR_TOKEN", "t"}, {"SIDECAR_LOG_LEVEL", "loud"}},
         "SIDECAR_LOG_LEVEL must be DEBUG, INFO, WARNING, ERROR or CRITICAL, got 'loud' — aborting"},
    };
    for (const auto& c : cases) {
        const auto settings = server::config::read_entry_settings(lookup(c.env));
        if (c.refusal.empty()) {
            ASSERT_TRUE(settings.has_value());
            EXPECT_EQ(settings->bind, "127.0.0.1");
            EXPECT_EQ(settings->port, 0);
        } else {
            ASSERT_FALSE(settings.has_value()) << c.refusal;
            EXPECT_EQ(settings.error().message, c.refusal);
        }
    }
}

TEST(EntrySettings, LevelNamesAndPayloadSettings) {
    using logging::Level;
    const std::vector<std::pair<std::string, std::optional<Level>>> levels = {
        {"debug", Level::Debug}, {"Info", Level::Info},         {"WARN", Level::Warning}, {"warning", Level::Warning},
        {"error", Level::Error}, {"FATAL", Level::Critical},    {"NOTSET", Level::Debug}, {"verbose", std::nullopt}};
    for (const auto& [name, level] : levels) EXPECT_EQ(logging::parse_level(name), level) << name;

    EXPECT_TRUE(server::config::log_payloads_enabled(lookup({{"SIDECAR_LOG_PAYLOADS", " Raw "}})));
    EXPECT_FALSE(server::config::log_payloads_enabled(lookup({{"SIDECAR_LOG_PAYLOADS", "2"}})));
    EXPECT_EQ(server::config::log_payload_max_chars(lookup({})), 20000);
    EXPECT_EQ(server::config::log_payload_max_chars(lookup({{"SIDECAR_LOG_PAYLOAD_MAX_CHARS", "10"}})), 1000);
    EXPECT_EQ(server::config::log_payload_max_chars(lookup({{"SIDECAR_LOG_PAYLOAD_MAX_CHARS", "x"}})), 20000);
    EXPECT_EQ(server::config::log_payload_max_chars(lookup({{"SIDECAR_LOG_PAYLOAD_MAX_CHARS", "5000"}})), 5000);
}

TEST(LogFilePath, ChosenFromTheEnvironment) {
    const fs::path cwd = "/srv/here";
    struct Case {
        Env env;
        bool shipped;
        std::optional<fs::path> expected;
    };
    const std::vector<Case> cases = {
        {{}, true, std::nullopt},
        {{{"SIDECAR_LOG_FILE", ""}}, true, std::nullopt},
        {{{"SIDECAR_LOG_FILE", "/x/a.log"}}, true, "/x/a.log"},
        {{{"SIDECAR_FILE_LOGS", "2"}, {"LOCALAPPDATA", "/L"}}, true, std::nullopt},
        {{{"SIDECAR_FILE_LOGS", " TRUE "}, {"LOCALAPPDATA", "/L"}}, true,
         "/L/Lumenook Desktop/logs/lumenook-sidecar-local.log"},
        {{{"SIDECAR_FILE_LOGS", "on"}, {"LOCALAPPDATA", "/L"}, {"LUMENOOK_DESKTOP_CHANNEL", "production"}}, true,
         "/L/Lumenook Desktop/logs/lumenook-sidecar-prod.log"},
        {{{"SIDECAR_FILE_LOGS", "1"}, {"LOCALAPPDATA", "/L"}, {"LUMENOOK_DESKTOP_CHANNEL", "dev"}}, true,
         "/L/Lumenook Desktop/logs/lumenook-sidecar-local.log"},
        {{{"SIDECAR_FILE_LOGS", "yes"}, {"LOCALAPPDATA", "/L"}, {"LUMENOOK_DESKTOP_CHANNEL", "beta/2!"}}, true,
         "/L/Lumenook Desktop/logs/lumenook-sidecar-beta2.log"},
        {{{"SIDECAR_FILE_LOGS", "yes"}, {"LOCALAPPDATA", "/L"}, {"LUMENOOK_DESKTOP_CHANNEL", "!?/"}}, true,
         "/L/Lumenook Desktop/logs/lumenook-sidecar-local.log"},
        {{{"SIDECAR_FILE_LOGS", "yes"}}, true, "/srv/here/logs/lumenook-sidecar.log"},
        {{{"SIDECAR_FILE_LOGS", "yes"}, {"LOCALAPPDATA", "/L"}}, false, "/srv/here/logs/lumenook-sidecar.log"},
    };
    for (const auto& c : cases) {
        const logging::LoggingEnvironment env{lookup(c.env), c.shipped, cwd};
        EXPECT_EQ(logging::resolve_log_file(env), c.expected);
    }
}

TEST(LogLine, UtcShapeWithMilliseconds) {
    // 02:58:13 UTC on 31 July 2026, plus 13 ms.
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1785466693)) +
                      std::chrono::milliseconds(13);
    EXPECT_EQ(logging::UtcLogFormatter{}.format(when, "lumenook_desktop.server.app", logging::Level::Warning, "hi"),
              "2026-07-31T02:58:13.013Z lumenook_desktop.server.app WARNING hi\n");
}

// Messages quote text from outside (a platform name, a request field): a newline cannot forge a second
// line and no escape sequence reaches the console, in the formatted line and in the file alike.
TEST(LogLine, ControlCharactersAreEscapedSoEachCallIsOneLine) {
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1785466693));
    const std::string prefix = "2026-07-31T02:58:13.000Z lumenook_desktop.server.routes INFO ";
    struct Case {
        std::string message;
        std::string written;
    };
    const Case cases[] = {
        {"preflight: starting platform=win\n2026-07-31T02:58:14.000Z lumenook_desktop.server.app ERROR forged",
         "preflight: starting platform=win\\n2026-07-31T02:58:14.000Z lumenook_desktop.server.app ERROR forged"},
        {"a\r\tb\x1b[2J\x07" "c", "a\\r\\tb\\x1b[2J\\x07c"},
        {"del\x7f nul" + std::string(1, '\0') + "end", "del\\x7f nul\\x00end"},
        {"c1 \xc2\x9b" "31m", "c1 \\x9b31m"},
        {"caf\xc3\xa9 C:\\drop \xe2\x80\x94 kept", "caf\xc3\xa9 C:\\drop \xe2\x80\x94 kept"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logging::UtcLogFormatter{}.format(when, "lumenook_desktop.server.routes", logging::Level::Info,
                                                    c.message),
                  prefix + c.written + "\n");
    }

    const lumenook::testing::TempFolder folder("lumenook_sidecar_escape");
    const auto& dir = folder.path();
    const auto path = dir / "side.log";
    logging::configure_logging({lookup({{"SIDECAR_LOG_FILE", path.string()}}), true, dir});
    logging::Logger("lumenook_desktop.tests").info("platform={}", "x\ny\x1b[0m");
    logging::configure_logging({lookup({}), true, dir});  // back to the defaults for other tests
    const auto content = logged_text(path);
    EXPECT_NE(content.find(" lumenook_desktop.tests INFO platform=x\\ny\\x1b[0m\n"), std::string::npos) << content;
    EXPECT_EQ(content.find('\x1b'), std::string::npos);
}

TEST(RotatingFile, RotatesAtTheLimitKeepingFiveGenerations) {
    const lumenook::testing::TempFolder folder("lumenook_sidecar_rotate");
    const auto& dir = folder.path();
    const auto path = dir / "nested" / "side.log";
    std::string error;
    auto file = logging::RotatingFile::open(path, error);
    ASSERT_TRUE(file) << error;
    // Opened for appending: a restart continues the same file.
    file->write("x\n");
    file = logging::RotatingFile::open(path, error);
    file->write("y\n");
    EXPECT_EQ(fs::file_size(path), 4u);
    fs::resize_file(path, 0);
    file = logging::RotatingFile::open(path, error);
    const std::string line(400'000, 'a');
    // 5 lines fill 2,000,000 exactly: the fifth reaches the limit and starts a new file.
    for (int i = 0; i < 4 * 7; ++i) file->write(line + "\n");
    EXPECT_LT(fs::file_size(path), logging::RotatingFile::kMaxBytes);
    for (int n = 1; n <= 5; ++n) EXPECT_TRUE(fs::exists(path.string() + "." + std::to_string(n))) << n;
    EXPECT_FALSE(fs::exists(path.string() + ".6"));
    EXPECT_EQ(fs::file_size(path.string() + ".1"), 4 * 400'001u);

    // A line longer than the limit goes whole into a fresh file.
    const std::string huge(2'100'000, 'b');
    file->write(huge);
    EXPECT_EQ(fs::file_size(path), huge.size());
    file.reset();
}

TEST(ConfigureLogging, ThresholdFileAndUnwritableFolder) {
    const lumenook::testing::TempFolder folder("lumenook_sidecar_configure");
    const auto& dir = folder.path();
    const auto path = dir / "logs" / "sidecar.log";
    {
        test_support::LogCapture capture;
        const auto setup = logging::configure_logging(
            {lookup({{"SIDECAR_LOG_FILE", path.string()}, {"SIDECAR_LOG_LEVEL", "warning"}}), true, dir});
        EXPECT_EQ(setup.file, path);
        const logging::Logger logger("lumenook_desktop.tests");
        logger.info("not written");
        logger.warning("written");
        EXPECT_TRUE(capture.matching(logging::Level::Info, "not written").empty());
        EXPECT_EQ(capture.matching(logging::Level::Warning, "written").size(), 1u);
    }
    const auto content = logged_text(path);
    EXPECT_NE(content.find(" lumenook_desktop.tests WARNING written\n"), std::string::npos);
    EXPECT_EQ(content.find("not written"), std::string::npos);

    // A file where the folder should be: stream logging only.
    std::ofstream(dir / "blocker") << "x";
    test_support::LogCapture capture;
    const auto setup = logging::configure_logging({lookup({{"SIDECAR_LOG_FILE", (dir / "blocker" / "a.log").string()}}),
                                                   true, dir});
    EXPECT_FALSE(setup.file.has_value());
    EXPECT_EQ(capture.matching(logging::Level::Info, "Sidecar file logging disabled; stream logging only").size(), 1u);
    logging::configure_logging({lookup({}), true, dir});  // back to the defaults for other tests
}
