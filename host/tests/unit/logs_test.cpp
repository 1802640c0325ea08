#include "commands/logs.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "support/env.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/running_host.hpp"

namespace lumenook_desktop_lib::commands::logs {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempFolder;
using testing::LogCapture;
using testing::RunningHost;

void write_bytes(const fs::path& path, std::size_t count, char fill = 'x', bool append = false) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << std::string(count, fill);
}

// One read through the blocking part, as the command makes it.
SidecarLogChunk read(const fs::path& path, std::optional<std::uint64_t> cursor, std::optional<std::uint64_t> max_bytes,
                     LogCursorMemory& memory) {
    auto chunk = read_log_chunk(path, cursor, read_limit(max_bytes), LogSource::Sidecar, memory);
    EXPECT_TRUE(chunk.has_value()) << (chunk ? "" : chunk.error());
    return chunk ? *chunk : SidecarLogChunk{};
}

TEST(ReadLogChunk, CursorsSizesAndLimits) {
    TempFolder dir;
    const auto file = dir.path() / "sidecar.log";
    LogCursorMemory memory;
    write_bytes(file, 100'000);

    // The end of the file without a cursor.
    auto tail = read(file, std::nullopt, std::nullopt, memory);
    EXPECT_EQ(tail.text.size(), 65'536u);
    EXPECT_EQ(tail.cursor, 100'000u);
    EXPECT_TRUE(tail.truncated);
    EXPECT_FALSE(tail.rotated);
    EXPECT_TRUE(tail.exists);

    // Cursor at the size: nothing new.
    auto idle = read(file, 100'000, std::nullopt, memory);
    EXPECT_EQ(idle.text, "");
    EXPECT_EQ(idle.cursor, 100'000u);
    EXPECT_FALSE(idle.truncated);
    EXPECT_FALSE(idle.rotated);

    // The file grows; the same cursor gets just the new bytes.
    write_bytes(file, 200, 'y', /*append=*/true);
    auto grown = read(file, 100'000, std::nullopt, memory);
    EXPECT_EQ(grown.text, std::string(200, 'y'));
    EXPECT_EQ(grown.cursor, 100'200u);
    EXPECT_FALSE(grown.truncated);

    // A zero limit below the size reads nothing and keeps the cursor.
    auto zero = read(file, 50'000, 0, memory);
    EXPECT_EQ(zero.text, "");
    EXPECT_EQ(zero.cursor, 50'000u);
    EXPECT_TRUE(zero.truncated);

    EXPECT_EQ(read_limit(10'000'000), 262'144u);
    EXPECT_EQ(read_limit(std::nullopt), 65'536u);
    EXPECT_EQ(read_limit(10), 10u);
    auto capped = read(file, 0, 10'000'000, memory);
    EXPECT_EQ(capped.text.size(), 100'200u);  // under the cap: the whole file
}

TEST(ReadLogChunk, RotationByShrinkingAndByANewFileGrownPastTheCursor) {
    TempFolder dir;
    const auto file = dir.path() / "sidecar.log";
    LogCursorMemory memory;

    // Rotated to a smaller live file.
    write_bytes(file, 100'000);
    ASSERT_EQ(read(file, std::nullopt, std::nullopt, memory).cursor, 100'000u);
    fs::rename(file, dir.path() / "sidecar.log.1");
    write_bytes(file, 3'000, 'n');
    auto rotated = read(file, 100'000, std::nullopt, memory);
    EXPECT_TRUE(rotated.rotated);
    EXPECT_EQ(rotated.text, std::string(3'000, 'n'));
    EXPECT_EQ(rotated.cursor, 3'000u);

    // Rotated again, and the new file is already larger than the cursor the page holds: the cursor
    // belongs to the previous file, so reading starts again at the beginning.
    fs::rename(file, dir.path() / "sidecar.log.2");
    write_bytes(file, 5'000, 'm');
    auto past = read(file, 3'000, std::nullopt, memory);
    EXPECT_TRUE(past.rotated);
    EXPECT_EQ(past.text, std::string(5'000, 'm'));
    EXPECT_EQ(past.cursor, 5'000u);

    // The same file read on: not rotated.
    auto same = read(file, 5'000, std::nullopt, memory);
    EXPECT_FALSE(same.rotated);

    // A cursor this host never answered falls back to the size rule.
    auto unknown = read(file, 1'234, std::nullopt, memory);
    EXPECT_FALSE(unknown.rotated);
    EXPECT_EQ(unknown.text.size(), 5'000u - 1'234u);
}

TEST(ReadLogChunk, ACharacterSplitAtTheLimitIsReplacedOnBothSides) {
    TempFolder dir;
    const auto file = dir.path() / "frontend.log";
    LogCursorMemory memory;
    {
        std::ofstream out(file, std::ios::binary);
        out << "a\xE2\x82\xAC" << "b";  // "a€b": the euro sign is three bytes
    }
    auto first = read(file, 0, 2, memory);
    EXPECT_EQ(first.text, "a\xEF\xBF\xBD");
    EXPECT_EQ(first.cursor, 2u);
    EXPECT_TRUE(first.truncated);
    auto second = read(file, 2, std::nullopt, memory);
    EXPECT_EQ(second.text, "\xEF\xBF\xBD\xEF\xBF\xBD" "b");
    EXPECT_EQ(second.cursor, 5u);
}

TEST(LogViewerSwitch, TrimmedCaseInsensitiveWords) {
    struct Case {
        std::optional<std::string_view> value;
        bool on;
    };
    for (const auto& c : {Case{" Yes ", true}, Case{"1", true}, Case{"ON", true}, Case{"true\n", true},
                          Case{"enabled", false}, Case{"", false}, Case{"0", false}, Case{std::nullopt, false},
                          Case{"\xFF", false}}) {
        EXPECT_EQ(log_viewer_switch_value(c.value), c.on) << (c.value ? std::string(*c.value) : "unset");
    }
}

class LogCommands : public ::testing::Test {
protected:
    TempFolder local;
    ScopedEnv local_app_data{"LOCALAPPDATA", local.path().c_str()};
    ScopedEnv no_override{"SIDECAR_LOG_FILE", nullptr};
    ScopedEnv channel{"LUMENOOK_DESKTOP_CHANNEL", nullptr};
};

TEST_F(LogCommands, SourcesResolveToTheirFilesAndMissingFilesAnswerNotExisting) {
    ScopedEnv viewer("LUMENOOK_DESKTOP_LOG_VIEWER", nullptr);
    RunningHost host;
    ASSERT_TRUE(host.started());
    const auto logs = local.path() / "Lumenook Desktop" / "logs";

    const auto process = host.call("read_sidecar_log_since", {{"request", {{"source", "process"}, {"cursor", 17}}}});
    ASSERT_TRUE(process.ok) << process.value.dump();
    EXPECT_EQ(process.value, (Json{{"path", (logs / "lumenook-sidecar.out.log").string()},
                                   {"exists", false},
                                   {"cursor", 17},
                                   {"text", ""},
                                   {"truncated", false},
                                   {"rotated", false}}));

    fs::create_directories(logs);
    const auto frontend = logs / "lumenook-desktop-frontend-prod.log";
    write_bytes(frontend, 10, 'f');
    const auto read = host.call("read_sidecar_log_since", {{"request", {{"source", "frontend"}, {"extra", 1}}}});
    ASSERT_TRUE(read.ok) << read.value.dump();
    EXPECT_EQ(read.value["path"], frontend.string());
    EXPECT_EQ(read.value["text"], std::string(10, 'f'));
    EXPECT_EQ(read.value["exists"], true);
}

TEST_F(LogCommands, BadRequestsAreRefusedBeforeAnyRead) {
    RunningHost host;
    for (const Json& request : {Json{{"cursor", 1}}, Json{{"source", "kernel"}}, Json{{"source", "host"}, {"cursor", -1}},
                                Json{{"source", "host"}, {"maxBytes", 1.5}}, Json("host")}) {
        const auto answer = host.call("read_sidecar_log_since", {{"request", request}});
        EXPECT_FALSE(answer.ok) << request.dump();
        EXPECT_TRUE(answer.value.is_string()) << answer.value.dump();
    }
}

TEST_F(LogCommands, WithoutALogFolderTheHostLogCannotBeResolved) {
    ScopedEnv unset("LOCALAPPDATA", nullptr);
    RunningHost host;
    const auto answer = host.call("read_sidecar_log_since", {{"request", {{"source", "host"}}}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, (Json{{"kind", "Internal"}, {"message", "Could not resolve sidecar log path"}}));
}

TEST_F(LogCommands, ViewerAndPathsNeedTheSwitch) {
    ScopedEnv viewer("LUMENOOK_DESKTOP_LOG_VIEWER", "no");
    RunningHost host;
    for (const char* command : {"get_sidecar_log_paths", "show_sidecar_log_viewer"}) {
        const auto answer = host.call(command);
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_EQ(answer.value["message"], std::string(kViewerDisabled)) << command;
    }
    EXPECT_FALSE(host.desktop().window_state(kLogViewerLabel).has_value());

    auto logs = LogCapture::install();
    const auto hide = host.call("hide_sidecar_log_viewer");
    EXPECT_TRUE(hide.ok);
    EXPECT_TRUE(hide.value.is_null());
    EXPECT_TRUE(logs->with_message("hide_sidecar_log_viewer: viewer closed").empty());
}

TEST_F(LogCommands, SwitchedOnTheSetupOpensTheViewerAndShowingTwiceKeepsOneWindow) {
    ScopedEnv viewer("LUMENOOK_DESKTOP_LOG_VIEWER", " Yes ");
    auto logs = LogCapture::install();
    RunningHost host;
    ASSERT_TRUE(host.started());
    EXPECT_EQ(logs->with_message("Sidecar log viewer window opened (LUMENOOK_DESKTOP_LOG_VIEWER)").size(), 1u);
    const auto state = host.desktop().window_state(kLogViewerLabel);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->config.title, "Lumenook Sidecar Logs");
    EXPECT_EQ(state->config.url, "index.html");
    EXPECT_EQ(state->inner_size, (platform::PhysicalSize{960, 640}));
    EXPECT_EQ(state->min_size, (platform::PhysicalSize{640, 400}));

    ASSERT_TRUE(host.call("hide_sidecar_log_viewer").ok);
    host.desktop().sync();
    EXPECT_FALSE(host.desktop().window(kLogViewerLabel));
    for (int i = 0; i < 2; ++i) {
        const auto shown = host.call("show_sidecar_log_viewer");
        ASSERT_TRUE(shown.ok) << shown.value.dump();
    }
    const auto calls = host.desktop().window_calls(kLogViewerLabel);
    const auto count = [&](const std::string& op) {
        return std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.op == op; });
    };
    EXPECT_EQ(count("build"), 2);  // the setup's window and, after the close, one more
    EXPECT_EQ(count("show"), 2);
    EXPECT_EQ(count("set_focus"), 2);
    EXPECT_TRUE(host.desktop().window_state(kLogViewerLabel)->focused);

    const auto paths = host.call("get_sidecar_log_paths");
    ASSERT_TRUE(paths.ok);
    const auto logs_dir = local.path() / "Lumenook Desktop" / "logs";
    EXPECT_EQ(paths.value, (Json{{"sidecarLogPath", (logs_dir / "lumenook-sidecar-prod.log").string()},
                                 {"processLogPath", (logs_dir / "lumenook-sidecar.out.log").string()}}));
}

}  // namespace
}  // namespace lumenook_desktop_lib::commands::logs
